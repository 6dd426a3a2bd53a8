// What a port is called in one line: the same rule for every place that
// names a device briefly.
#include <gtest/gtest.h>

#include "survey/port_details.h"

namespace {

// The USB details are present even when every argument is nullopt. The return fills PortDetails by
// position, so it depends on the order of that struct's members.
survey::PortDetails Usb(std::optional<std::string> driver, std::optional<std::string> manufacturer,
                        std::optional<std::string> product, std::optional<std::string> vid,
                        std::optional<std::string> pid) {
  survey::UsbDetails usb;
  usb.vendorId = std::move(vid);
  usb.productId = std::move(pid);
  usb.manufacturer = std::move(manufacturer);
  usb.product = std::move(product);
  return {std::move(driver), usb, {}, {}};
}

// A product string stands alone, without IDs. The USB maker or the driver is followed by
// vendor:product, but only if both are known: a product ID of 0043 without a vendor leaves just
// "Arduino".
TEST(Description, IsTheProductElseTheMakerWithItsUsbIdElseWindowsNameElseTheDriver) {
  survey::PortDetails legacy;
  legacy.driver = "Serial";
  legacy.friendlyName = "Communications Port (COM1)";
  // This maker belongs to the port and not to a USB device, and it does not displace the friendly
  // name.
  legacy.manufacturer = "(Standard port types)";
  survey::PortDetails windowsCdc = Usb("usbser", "Microsoft", std::nullopt, "2341", "0043");
  // Set so that two names compete: the USB maker must win over it.
  windowsCdc.friendlyName = "USB Serial Device (COM3)";
  survey::PortDetails builtIn;
  builtIn.driver = "serial8250";
  struct Case {
    const char* what;
    survey::PortDetails details;
    const char* description;
  };
  // The last row has no details at all and must give an empty text, not a placeholder.
  const Case cases[] = {
      {"a product", Usb("ftdi_sio", "FTDI", "FT232R USB UART", "0403", "6001"), "FT232R USB UART"},
      {"an Uno without a product string",
       Usb("cdc_acm", "Arduino (www.arduino.cc)", std::nullopt, "2341", "0043"),
       "Arduino (www.arduino.cc) 2341:0043"},
      {"a maker whose IDs are unknown",
       Usb("cdc_acm", "Arduino", std::nullopt, std::nullopt, "0043"), "Arduino"},
      {"Windows's maker before its name", windowsCdc, "Microsoft 2341:0043"},
      {"no maker, no product", Usb("ch341", std::nullopt, std::nullopt, "1a86", "7523"),
       "ch341 1a86:7523"},
      {"Windows's name for a port not on USB", legacy, "Communications Port (COM1)"},
      {"the driver alone", builtIn, "serial8250"},
      {"nothing known", {}, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(survey::DescriptionOf(c.details), c.description) << c.what;
  }
}

}  // namespace
