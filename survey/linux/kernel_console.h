// The kernel's console: the kernel writes its messages to the ports named
// on its command line (console=ttyS0) without any process holding them, so
// no look at /proc shows it, and a program that opens such a port shares it
// with the kernel's messages, and often with a login prompt.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace survey::linux_ports {

// The ports the kernel's console writes to, as the tty class's
// console/active lists them ("tty0 ttyS0"); empty when it cannot be read.
std::vector<std::string> ConsolePorts(const std::filesystem::path& ttyClassDir);

// Whether `kernelName` (a tty class entry's name, where "!" stands for a
// "/" of the kernel's) is among `consoles`.
bool IsConsole(const std::vector<std::string>& consoles, std::string_view kernelName);

}  // namespace survey::linux_ports
