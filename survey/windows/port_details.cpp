#include "survey/windows/port_details.h"

// initguid.h makes devguid.h and devpkey.h define the GUIDs and keys they
// declare (each marked so that another definition does not clash), so it
// must come first.
// clang-format off
#include <windows.h>
#include <initguid.h>
#include <cfgmgr32.h>
#include <devguid.h>
#include <devpkey.h>
#include <setupapi.h>
// clang-format on

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

#include "survey/usb_instance_id.h"
#include "survey/windows/device_tree.h"
#include "survey/windows/reserved_numbers.h"
#include "survey/windows/wide_text.h"

namespace survey {

namespace {

// GUID_DEVINTERFACE_COMPORT: the interface a COM port's driver registers,
// which some ports have outside the Ports class.
constexpr GUID kComPortInterface = {
    0x86e0d1e0, 0x8089, 0x11d0, {0x9c, 0xe4, 0x08, 0x00, 0x3e, 0x30, 0x1f, 0x73}};

// Longer than any name or description a driver writes; more is not read.
constexpr DWORD kLongestText = 1024;
// Windows limits a port name to far less.
constexpr DWORD kLongestPortName = 256;
// Deeper than any device tree above a port.
constexpr int kDeepestWalk = 8;

using windows_ports::DeviceTree;

struct DeviceListCloser {
  const DeviceTree* tree;
  void operator()(HDEVINFO list) const { tree->destroyDeviceInfoList(list); }
};
using DeviceList = std::unique_ptr<void, DeviceListCloser>;

DeviceList ListDevices(const DeviceTree& tree, const GUID& guid, DWORD flags) {
  const HDEVINFO list = tree.getClassDevs(&guid, nullptr, nullptr, DIGCF_PRESENT | flags);
  return DeviceList(list == INVALID_HANDLE_VALUE ? nullptr : list, DeviceListCloser{&tree});
}

// UTF-16 text from a buffer the system filled, up to its first NUL and never
// past the buffer; nothing when empty.
std::optional<std::string> TextOf(const std::wstring& buffer) {
  const std::wstring_view text(buffer.c_str());
  if (text.empty()) return std::nullopt;
  return Utf8FromWide(text);
}

std::optional<std::string> RegistryProperty(const DeviceTree& tree, HDEVINFO list,
                                            SP_DEVINFO_DATA& device, DWORD property) {
  std::wstring buffer(kLongestText, L'\0');
  DWORD type = REG_NONE;
  if (!tree.getDeviceRegistryProperty(list, &device, property, &type,
                                      reinterpret_cast<BYTE*>(buffer.data()),
                                      (kLongestText - 1) * sizeof(wchar_t), nullptr) ||
      type != REG_SZ) {
    return std::nullopt;
  }
  return TextOf(buffer);
}

std::optional<std::string> StringProperty(const DeviceTree& tree, DEVINST node,
                                          const DEVPROPKEY& key) {
  std::wstring buffer(kLongestText, L'\0');
  DEVPROPTYPE type = DEVPROP_TYPE_EMPTY;
  ULONG size = (kLongestText - 1) * sizeof(wchar_t);
  if (tree.getDevNodeProperty(node, &key, &type, reinterpret_cast<BYTE*>(buffer.data()), &size,
                              0) != CR_SUCCESS ||
      type != DEVPROP_TYPE_STRING) {
    return std::nullopt;
  }
  return TextOf(buffer);
}

// PortName in the device's hardware key, where the port's driver writes it.
std::optional<std::string> PortNameOf(const DeviceTree& tree, HDEVINFO list,
                                      SP_DEVINFO_DATA& device) {
  const HKEY key =
      tree.openDevRegKey(list, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_QUERY_VALUE);
  if (key == INVALID_HANDLE_VALUE) return std::nullopt;
  std::wstring buffer(kLongestPortName, L'\0');
  DWORD type = REG_NONE;
  DWORD size = (kLongestPortName - 1) * sizeof(wchar_t);
  const LONG result = RegQueryValueExW(key, L"PortName", nullptr, &type,
                                       reinterpret_cast<BYTE*>(buffer.data()), &size);
  RegCloseKey(key);
  if (result != ERROR_SUCCESS || type != REG_SZ) return std::nullopt;
  return TextOf(buffer);
}

// Port names compare as Windows compares device names: without regard to
// case. They are ASCII in practice; other bytes are compared as they are.
std::string Upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  });
  return text;
}

// The device and those above it, nearest first, each with its instance ID.
std::vector<std::pair<DEVINST, std::string>> DevicesUpFrom(const DeviceTree& tree, DEVINST node) {
  std::vector<std::pair<DEVINST, std::string>> chain;
  for (int depth = 0; depth < kDeepestWalk; ++depth) {
    std::array<wchar_t, MAX_DEVICE_ID_LEN + 1> id{};
    if (tree.getDeviceId(node, id.data(), MAX_DEVICE_ID_LEN, 0) != CR_SUCCESS) break;
    chain.emplace_back(node, Utf8FromWide(id.data()));
    DEVINST parent = 0;
    if (tree.getParent(&parent, node, 0) != CR_SUCCESS) break;
    node = parent;
  }
  return chain;
}

PortDetails DetailsOfDevice(const DeviceTree& tree, HDEVINFO list, SP_DEVINFO_DATA& device) {
  PortDetails details;
  details.friendlyName = RegistryProperty(tree, list, device, SPDRP_FRIENDLYNAME);
  details.driver = RegistryProperty(tree, list, device, SPDRP_SERVICE);
  const auto manufacturer = RegistryProperty(tree, list, device, SPDRP_MFG);

  const auto chain = DevicesUpFrom(tree, device.DevInst);
  std::vector<std::string> ids;
  for (const auto& [node, id] : chain) ids.push_back(id);
  if (auto identity = UsbIdentityOf(ids)) {
    details.usb = std::move(identity->usb);
    details.usb->manufacturer = manufacturer;
    // What the device itself reported as its product; where the walk did not
    // reach the device, what the port's own node reported.
    const DEVINST reporter = chain[identity->deviceAt.value_or(0)].first;
    details.usb->product = StringProperty(tree, reporter, DEVPKEY_Device_BusReportedDeviceDesc);
  } else {
    details.manufacturer = manufacturer;
  }
  return details;
}

}  // namespace

PortDetails SetupApiPortDetails::Of(const PortRecord& port) {
  if (!byPortName_) {
    byPortName_.emplace();
    const DeviceTree* tree = windows_ports::LoadDeviceTree();
    if (tree == nullptr) return {};  // a Windows without them tells no details
    const std::array lists = {ListDevices(*tree, GUID_DEVCLASS_PORTS, 0),
                              ListDevices(*tree, GUID_DEVCLASS_MODEM, 0),
                              ListDevices(*tree, kComPortInterface, DIGCF_DEVICEINTERFACE)};
    for (const DeviceList& list : lists) {
      if (!list) continue;
      SP_DEVINFO_DATA device{};
      device.cbSize = sizeof device;
      for (DWORD index = 0; tree->enumDeviceInfo(list.get(), index, &device); ++index) {
        const auto name = PortNameOf(*tree, list.get(), device);
        // The first device that claims a name keeps it: the Ports class is
        // asked first, as Windows's own tools do.
        if (!name || byPortName_->contains(Upper(*name))) continue;
        byPortName_->emplace(Upper(*name), DetailsOfDevice(*tree, list.get(), device));
      }
    }
  }
  const auto it = byPortName_->find(Upper(port.name));
  return it == byPortName_->end() ? PortDetails() : it->second;
}

ReservedNumbers SetupApiPortDetails::Reserved() { return windows_ports::ReadReservedNumbers(); }

}  // namespace survey
