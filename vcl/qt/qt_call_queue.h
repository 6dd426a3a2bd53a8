// The calls other threads hand to the thread that runs the Qt loop.
#pragma once

#include <QSocketNotifier>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace vcl::qt {

// The calls, and their order, are kept here under a lock that every thread
// takes, so a call is handed over whole with everything it holds; Qt only
// learns that there is one to run. The loop is woken through an eventfd
// counting one for each call, which a notifier on the loop's thread watches:
// every loop on that thread dispatches it, a box's included, and each count
// runs the oldest call, so a call that runs a loop of its own leaves the rest
// to that loop.
class CallQueue {
 public:
  CallQueue() = default;
  CallQueue(const CallQueue&) = delete;
  CallQueue& operator=(const CallQueue&) = delete;

  // On the loop's thread, once the application is up; an Exception when the
  // system gives no descriptor to wake the loop with.
  void Open();
  // On the loop's thread, before the application goes: what is still queued
  // never runs, and what is queued from now on is dropped.
  void Close();

  // From any thread.
  void Add(std::function<void()> call);

 private:
  void RunOldest();

  std::mutex lock_;
  int wake_ = -1;
  std::deque<std::function<void()>> calls_;
  // The loop's thread's alone.
  std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace vcl::qt
