// The main window on the system's own sources under Wine: SERIALCOMM in the
// registry and the devices SetupAPI holds, both written by the test.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "device_fixture.h"
#include "numbers_fixture.h"
#include "registry_fixture.h"
#include "ui/Unit1.h"

namespace {

using testing_support::FixtureDevice;

// Adds a writer of wide value names to the SERIALCOMM fixture, so that a test can store names in
// any script whatever the ANSI code page.
class SystemWindow : public testing_support::SerialCommTest {
 protected:
  void SetName(const std::wstring& name, const std::wstring& port) {
    // REG_SZ data is measured in bytes, with its closing null counted: "COM3" is (4 + 1) * 2 = 10
    // bytes.
    testing_support::Check(RegSetValueExW(SerialComm().Handle(), name.c_str(), 0, REG_SZ,
                                          reinterpret_cast<const BYTE*>(port.c_str()),
                                          static_cast<DWORD>((port.size() + 1) * sizeof(wchar_t))),
                           "writing a value");
  }
};

TEST_F(SystemWindow, ListsNamesAsWindowsHoldsThemAndTellsWhatEachPortIs) {
  SetName(
      L"\\Device\\\u4e32\u53e3"
      L"0",
      L"COM3");
  SetName(L"\u03a9", L"COM5");
  SetName(L"\\Device\\S\u00e9rial0", L"COM1");
  const FixtureDevice arduino({L"USB\\VID_2341&PID_0043\\75033303031351", L"COM3",
                               L"USB\\VID_2341&PID_0043&REV_0001", L"Arduino Uno (COM3)",
                               L"Arduino LLC", L"usbser", L"Arduino Uno"});

  // The names and the device are written before the form is made, because the caption and cells
  // are read straight after construction, with no Find or F5 in between.
  const auto form = std::make_unique<TForm1>(Application);
  const TStringGrid& grid = *form->StringGrid1;
  EXPECT_EQ(form->Label1->Caption(), "3 COM Ports");
  EXPECT_EQ(grid.Cell(1, 1), "\\Device\\S\xc3\xa9rial0");
  // The literal is split before the 0 because a \x escape takes all the hex digits that follow:
  // joined, "\xa30" would be one escape and not a byte and a digit.
  EXPECT_EQ(grid.Cell(1, 3),
            "\\Device\\\xe4\xb8\xb2\xe5\x8f\xa3"
            "0");
  EXPECT_EQ(grid.Cell(1, 5), "\xce\xa9");

  // The serial number is the last part of the instance id, and the USB ID joins its VID_2341 and
  // PID_0043.
  EXPECT_EQ(grid.CellHint(1, 3),
            "Name: Arduino Uno (COM3)\n"
            "Product: Arduino Uno\n"
            "Manufacturer: Arduino LLC\n"
            "Serial number: 75033303031351\n"
            "USB ID: 2341:0043\n"
            "Driver: usbser");
  EXPECT_EQ(grid.CellHint(1, 1), "Details: none known")
      << "a port with no device has nothing more to tell, and says so";
}

TEST_F(SystemWindow, AnEmptyRowsTipTellsWhatHoldsItsNumberAndTheCountsTheNextNumber) {
  SetName(L"\\Device\\Serial0", L"COM1");
  SetName(L"\\Device\\VCP0", L"COM3");
  // Declared before the form, so the devices are there when it reads them and outlive it.
  const testing_support::SeenDevices seen;

  const auto form = std::make_unique<TForm1>(Application);
  const TStringGrid& grid = *form->StringGrid1;
  // COM1 and COM3 are listed and COM2 is marked taken, so 4 is the lowest free number. Only that
  // row says so: 7 and 8 hold nothing either, but their tips stay empty.
  const struct {
    int row;
    const char* tip;
  } rows[] = {
      {5, "COM5 is kept for USB-SERIAL CH340 (1a86:7523), not plugged in"},
      {6, "COM6 is kept for USB Serial Port (0403:6015), not plugged in"},
      {9, "COM9 is marked taken by Windows; no device is known for it"},
      {2, "COM2 is marked taken by Windows; no device is known for it"},
      {4, "COM4 is free: a new device would get it"},
      {7, "" /* its key's PortName is malformed: it keeps nothing */},
      {8, ""},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(grid.Cell(0, r.row), "") << "row " << r.row << " stays empty";
    EXPECT_EQ(grid.CellHint(1, r.row), r.tip) << "row " << r.row;
  }
  EXPECT_EQ(form->Label1->Hint(),
            "F5 reads the ports again\n"
            "Ctrl+Down and Ctrl+Up go to the next and the previous port\n"
            "A new device would get COM4");
}

}  // namespace
