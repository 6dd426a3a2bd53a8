// The window over the real Linux probe, when a port goes between the
// listing and Find, as a USB adapter pulled while the window is open.
#include <gtest/gtest.h>

#include "device_number.h"
#include "fixture_form.h"
#include "problem_printing.h"
#include "survey/linux/port_probe.h"
#include "survey/listing.h"
#include "temp_dir.h"
#include "ui/Unit1.h"
#include "unpluggable_pty.h"
#include "window_driver.h"

namespace {

namespace fs = std::filesystem;
using gui_testing::DismissBoxesDuring;
using testing_support::TempDir;
using testing_support::UnpluggablePty;

// Lists the same ports every time.
class SameListing final : public survey::Lister {
 public:
  explicit SameListing(std::vector<survey::PortRecord> ports) : ports_(std::move(ports)) {}
  survey::Listing List() override {
    survey::Listing listing;
    listing.problem.reset();
    listing.count = static_cast<int>(ports_.size());
    listing.ports = ports_;
    return listing;
  }

 private:
  std::vector<survey::PortRecord> ports_;
};

TEST(MainWindow, FindAfterAPortWentMarksItInUseAndTheWindowCarriesOn) {
  UnpluggablePty staying;
  UnpluggablePty going;
  const TempDir devDir;
  const TempDir lockDir;
  const TempDir ttyClass;
  fs::create_symlink(staying.slave(), devDir.path() / "ttyUSB0");
  fs::create_symlink(going.slave(), devDir.path() / "ttyUSB1");
  const std::string staysAt = (devDir.path() / "ttyUSB0").string();
  const std::string wentFrom = (devDir.path() / "ttyUSB1").string();
  testing_support::AddTtyEntry(ttyClass.path(), "ttyUSB0", staying.slave());
  testing_support::AddTtyEntry(ttyClass.path(), "ttyUSB1", going.slave());
  TForm1 form(
      Application,
      std::make_unique<SameListing>(std::vector<survey::PortRecord>{
          {33, "COM33", staysAt, "ttyUSB0"}, {34, "COM34", wentFrom, "ttyUSB1"}}),
      std::make_unique<survey::LinuxPortProbe>(survey::LinuxProbeRoots{
          .lockDirs = {lockDir.path()}, .procDir = "/proc", .ttyClassDir = ttyClass.path()}));
  const TStringGrid& grid = *form.StringGrid1;
  ASSERT_EQ(grid.Cell(1, 34), wentFrom);

  going.Unplug();
  for (const char* find : {"the first Find", "another Find"}) {
    SCOPED_TRACE(find);
    const auto boxes = DismissBoxesDuring([&] { gui_testing::FindAndWait(form); });
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Completed!!");
    EXPECT_EQ(grid.Cell(2, 33), "is free");
    EXPECT_EQ(grid.Cell(2, 34), "in used");
    // A note on what the pass could not see may follow, as the machine has it.
    EXPECT_TRUE(grid.CellHint(1, 34).starts_with(
        "In use: its device is gone, or something else stands in its place"))
        << grid.CellHint(1, 34);
    EXPECT_EQ(grid.Cell(1, 34), wentFrom) << "the table is not re-read";
  }
}

}  // namespace
