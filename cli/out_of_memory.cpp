#include <cxxabi.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>
#include <thread>
#include <typeinfo>

#include "cli/exit_codes.h"
#include "cli/start_up.h"

namespace cli {

namespace {

std::terminate_handler gLibraryEnding = nullptr;

// Asked of the exception's type alone: rethrowing it to catch it would ask
// for memory again.
bool EndingForMemory() {
  if (const std::type_info* type = abi::__cxa_current_exception_type()) {
    return *type == typeid(std::bad_alloc) || *type == typeid(std::bad_array_new_length);
  }
  // No exception is current when the one thrown could not even be made: a
  // small allocation that fails now says that is why.
  void* room = std::malloc(256);
  std::free(room);
  return room == nullptr;
}

[[noreturn]] void OnEnding() {
  if (EndingForMemory()) {
    static std::atomic_flag said = ATOMIC_FLAG_INIT;
    // Said once, by the first thread to run out; the others wait for the end.
    if (!said.test_and_set()) {
      std::fputs(kOutOfMemoryText, stderr);
      std::_Exit(kOutOfMemory);
    }
    for (;;) std::this_thread::yield();
  }
  if (gLibraryEnding != nullptr) gLibraryEnding();
  std::abort();
}

}  // namespace

void EndOutOfMemoryAsSaid() { gLibraryEnding = std::set_terminate(OnEnding); }

}  // namespace cli
