#pragma once

#include <functional>
#include <optional>

#include "entry_platform.h"

// The program's entry, called by the platform's start-up code. It returns 0
// after the main window has been closed, and 1 when start-up failed (the
// error was shown in the error box and the window never was).
int WINAPI WinMain(HINSTANCE instance, HINSTANCE previousInstance, LPSTR commandLine, int show);

// The body of WinMain around a given way of creating the main form, so that
// tests can start the program with fixture forms.
int RunApplication(const std::function<void()>& createMainForm);

// Reads the program's command line where the platform hands it over;
// an exit status when it asked for no window (--help, a usage error).
std::optional<int> TakeCommandLine();
