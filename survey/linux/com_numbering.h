// Linux has no COM numbers of its own, so each common kernel port family
// owns a fixed block of them, and a port keeps its number across runs and
// re-plugging for as long as the kernel keeps its name. The numbers the
// blocks leave go to the ports of every other family (the UARTs of most
// embedded boards) in a fixed order, as far as they reach.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace survey::linux_ports {

inline constexpr int kFirstSpareNumber = 225;
inline constexpr int kLastNumber = 255;

// "ttyUSB0" -> 33; nothing for a family outside the table or an index >= 32.
std::optional<int> ComNumberOf(std::string_view kernelName);

// 33 -> "ttyUSB0"; nothing for a number no family owns.
std::optional<std::string> KernelNameOf(int comNumber);

// The COM number of each of the kernel names listed together, in their
// order: the table's where it has one, then COM225 to COM255 for the rest
// by family name in byte order and index as a number; 0 for those left
// over.
std::vector<int> NumberPorts(const std::vector<std::string>& kernelNames);

// What a port is listed as: "COM33". A port left without a number is still
// counted, so it gets a name too, but one from whose fourth character on no
// row number can be read: it must never take another port's row.
std::string PortNameOf(std::string_view kernelName, int comNumber);

// sysfs spells a '/' in a device name as '!': "ttyS!1" is /dev/ttyS/1.
std::string NodeNameOf(std::string_view kernelName);
std::string KernelNameOfNode(std::string_view nodeName);

// The kernel name each number of the table stands for, indexed by number
// (0 to 255); empty for the numbers no family owns.
std::vector<std::string> FixedNames();

// The rule, for --help and documentation.
std::string DescribeNumbering();

}  // namespace survey::linux_ports
