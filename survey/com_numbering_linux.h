// Linux has no COM numbers of its own, so each kernel port family owns a
// fixed block of them. A port keeps its number across runs and re-plugging
// for as long as the kernel keeps its name.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace survey::linux_ports {

// "ttyUSB0" -> 33; nothing for a family outside the table or an index >= 32.
std::optional<int> ComNumberOf(std::string_view kernelName);

// 33 -> "ttyUSB0"; nothing for a number no family owns.
std::optional<std::string> KernelNameOf(int comNumber);

// "COM33" -> "ttyUSB0"; nothing unless the name is "COM" and such a number.
std::optional<std::string> KernelNameOfPort(std::string_view portName);

// The table itself, for --help and documentation.
std::string DescribeNumbering();

}  // namespace survey::linux_ports
