#include "vcl/qt/qt_call_queue.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

#include "vcl/sysutils.h"

namespace vcl::qt {

void CallQueue::Open() {
  if (notifier_ != nullptr) return;
  // A semaphore: each read takes one call's count, and the descriptor stays
  // readable, so the loop keeps coming back, while calls are left.
  const int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK | EFD_SEMAPHORE);
  if (wake < 0) {
    throw Exception(std::string("The window cannot be woken by its own threads: ") +
                    std::strerror(errno));
  }
  notifier_ = std::make_unique<QSocketNotifier>(wake, QSocketNotifier::Read);
  QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { RunOldest(); });
  const std::lock_guard<std::mutex> hold(lock_);
  wake_ = wake;
}

void CallQueue::Close() {
  notifier_.reset();
  int wake = -1;
  std::deque<std::function<void()>> dropped;
  {
    const std::lock_guard<std::mutex> hold(lock_);
    std::swap(wake, wake_);
    dropped.swap(calls_);
  }
  if (wake >= 0) ::close(wake);
  // What the dropped calls hold goes here, outside the lock: a call may hold
  // something whose end queues another.
}

void CallQueue::Add(std::function<void()> call) {
  const std::lock_guard<std::mutex> hold(lock_);
  if (wake_ < 0) return;
  const std::uint64_t one = 1;
  // Only a count at its very top (2^64 - 2 calls waiting) refuses a write.
  if (::write(wake_, &one, sizeof one) != static_cast<ssize_t>(sizeof one)) return;
  calls_.push_back(std::move(call));
}

void CallQueue::RunOldest() {
  std::function<void()> call;
  {
    const std::lock_guard<std::mutex> hold(lock_);
    std::uint64_t count = 0;
    if (wake_ < 0 || ::read(wake_, &count, sizeof count) != static_cast<ssize_t>(sizeof count)) {
      return;
    }
    if (calls_.empty()) return;
    call = std::move(calls_.front());
    calls_.pop_front();
  }
  call();
}

}  // namespace vcl::qt
