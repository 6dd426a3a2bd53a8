#include "app/winmain.h"

#include "ui/Unit1.h"
#include "vcl/forms.h"

namespace {

constexpr int kClosedNormally = 0;
// A start-up that failed must not look like success to whoever started us.
constexpr int kStartupFailed = 1;

}  // namespace

int RunApplication(const std::function<void()>& createMainForm) {
  try {
    Application->Initialize();
    createMainForm();
    Application->Run();
  } catch (const Exception& error) {
    Application->ShowException(error);
    return kStartupFailed;
  } catch (...) {
    // Whatever else escaped carries no message we can trust to show.
    Application->ShowException(Exception(""));
    return kStartupFailed;
  }
  return kClosedNormally;
}

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  if (const std::optional<int> ended = TakeCommandLine()) return *ended;
  return RunApplication([] { Application->CreateForm(&Form1); });
}
