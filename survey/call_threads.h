// The threads a Find pass runs its ports' opens on. An open may never come
// back, so a pass cannot wait for one; yet a thread started for each port
// costs more than the port's whole probe, and a detached thread is not
// always run at all (under Wine some never start). So the threads are kept
// and reused, each joinable, and the set is bounded.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace survey {

class CallThreads {
 public:
  // How a thread is started; tests stand in a system that has none to give.
  using Starter = std::function<std::thread(std::function<void()>)>;

  // Every COM number a listing can hold with one open pending on it (a
  // pass starts no second open of a port whose open is pending), and one
  // more for the port being tried.
  static constexpr std::size_t kMostThreads = 256;

  explicit CallThreads(std::size_t most = kMostThreads, Starter starter = {});
  // Ends and joins the threads that are idle. A thread still in an open
  // is not waited for, since it may never come back: it ends when the open
  // does, or with the process, whose end closes whatever it holds.
  ~CallThreads();
  CallThreads(const CallThreads&) = delete;
  CallThreads& operator=(const CallThreads&) = delete;

  // The process's own, made at first use and closed at its end. Threads do
  // not survive fork(): a child forked after a pass must make its own set.
  static std::shared_ptr<CallThreads> Shared();

  // Runs `work` on an idle thread, or on a new one while there are fewer
  // than the bound. `work` must raise nothing. When no thread can be had,
  // nothing runs, and what kept it from us is returned.
  std::optional<std::string> Run(std::function<void()> work);

  // Called by a work about to say it is done: its thread counts as idle
  // from then on, so that work queued once it has said so (the next pass's)
  // goes to it rather than to a new thread. Nothing on other threads.
  static void Done();

  // Threads started so far, and those still running something.
  std::size_t Started() const;
  std::size_t Busy() const;

  struct State;

 private:
  // Outlives this object while a thread still runs: such a thread may come
  // back from its open at any time, and must find its state where it was.
  State* state_;
};

}  // namespace survey
