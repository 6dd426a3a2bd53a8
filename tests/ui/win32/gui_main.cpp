#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <exception>
#include <string>

#include "vcl/forms.h"

namespace {

// The case running now, for a program that dies inside one: what it prints
// then names the case, which no output of GoogleTest's would after it.
std::string gRunning;
char gProgram[MAX_PATH] = "the window tests";

class RunningCase : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo& test) override {
    gRunning = std::string(test.test_suite_name()) + "." + test.name();
  }
  void OnTestEnd(const ::testing::TestInfo&) override { gRunning.clear(); }
};

const char* Running() { return gRunning.empty() ? "no case (between cases)" : gRunning.c_str(); }

// Said, then left to Wine's debugger, which prints where it happened.
LONG WINAPI SayCrash(EXCEPTION_POINTERS* crash) {
  std::fprintf(stderr, "%s: exception 0x%08lX during %s\n", gProgram,
               crash->ExceptionRecord->ExceptionCode, Running());
  std::fflush(stderr);
  return EXCEPTION_CONTINUE_SEARCH;
}

void SayEnd() {
  if (!gRunning.empty()) std::fprintf(stderr, "%s: ended during %s\n", gProgram, Running());
}

}  // namespace

// The windows are real Win32 windows, in process. Under Wine they need an X
// display; without one no window can be made, and every test would fail for
// that one reason, so it is said once, up front.
int main(int argc, char** argv) {
  // Nothing printed is held back in a buffer that a dying program loses.
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  GetModuleFileNameA(nullptr, gProgram, sizeof gProgram);
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::UnitTest::GetInstance()->listeners().Append(new RunningCase);
  SetUnhandledExceptionFilter(&SayCrash);
  std::set_terminate([] {
    std::fprintf(stderr, "%s: std::terminate during %s\n", gProgram, Running());
    std::abort();
  });
  std::atexit(&SayEnd);
  const HWND probe = CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                                     GetModuleHandleA(nullptr), nullptr);
  if (probe == nullptr) {
    std::fprintf(stderr,
                 "No window can be created here (under Wine: is there an X display? "
                 "Run under xvfb-run).\n");
    return 1;
  }
  DestroyWindow(probe);
  Application->Initialize();
  return RUN_ALL_TESTS();
}
