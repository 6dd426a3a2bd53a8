#pragma once

namespace vcl::qt {

// Qt takes its own options (-platform, -display, …) from the command line,
// so the entry hands them over before the application is initialised.
void SetArguments(int argc, char** argv);

}  // namespace vcl::qt
