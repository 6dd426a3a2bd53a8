// Port details held in memory, for tests: by location, as the device map
// names the ports.
#pragma once

#include <map>
#include <string>

#include "survey/listing.h"
#include "survey/port_details.h"

namespace testing_support {

class MemoryDetails final : public survey::ListingDetails {
 public:
  explicit MemoryDetails(std::map<std::string, survey::PortDetails> byLocation = {})
      : byLocation_(std::move(byLocation)) {}

  survey::PortDetails Of(const survey::PortRecord& port) override {
    ++asked;
    const auto it = byLocation_.find(port.location);
    return it == byLocation_.end() ? survey::PortDetails() : it->second;
  }

  survey::ReservedNumbers Reserved() override { return reserved; }

  int asked = 0;
  // What the system would keep of COM numbers; none unless the test says.
  survey::ReservedNumbers reserved;

 private:
  std::map<std::string, survey::PortDetails> byLocation_;
};

// An FTDI adapter as a Linux machine describes it, with every field known.
inline survey::PortDetails FtdiAdapter() {
  survey::UsbDetails usb;
  usb.vendorId = "0403";
  usb.productId = "6001";
  usb.manufacturer = "FTDI";
  usb.product = "FT232R USB UART";
  usb.serialNumber = "A50285BI";
  usb.interfaceNumber = 0;
  return {"ftdi_sio",
          usb,
          {"/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0"},
          {"/dev/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0-port0"}};
}

}  // namespace testing_support
