// The port list when parts of sysfs cannot be read: the listing must still be made,
// list what it cannot rule out, and never stall on what stands in a file's
// place.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "stand_ins.h"
#include "survey/linux/lister.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;

// A tty class whose entries the unprivileged user may look through.
class TtyClass {
 public:
  TtyClass() : dir_(root_.path() / "sys/class/tty"), device_(root_.path() / "sys/devices/uart") {
    fs::create_directories(dir_);
    fs::create_directories(device_);
    for (fs::path at = dir_; at != root_.path().parent_path(); at = at.parent_path()) {
      fs::permissions(at, fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
    }
  }

  // An entry with a device behind it; a UART's type is given as written.
  fs::path Port(const std::string& name, const char* type = nullptr) {
    const fs::path entry = dir_ / name;
    fs::create_directories(entry);
    fs::create_directory_symlink(device_, entry / "device");
    if (type != nullptr) std::ofstream(entry / "type") << type;
    return entry;
  }

  // "location=name" for each port listed, in its order.
  std::string Listing() const {
    const survey::Listing listed = survey::SysfsLister(dir_, "/dev").List();
    if (!listed.Listed()) return "not listed";
    std::string listing;
    for (const survey::PortRecord& port : listed.ports) {
      listing += port.location + "=" + port.name + "\n";
    }
    return listing;
  }

 private:
  testing_support::TempDir root_;
  fs::path dir_;
  fs::path device_;
};

// Run as root, every file reads; the unprivileged user meets the modes.
TEST(SysfsLister, AnUnprivilegedUserListsWhatCannotBeReadAsPresent) {
  if (::geteuid() != 0) GTEST_SKIP() << "files the user may not read need root to set up";
  TtyClass sysfs;
  sysfs.Port("ttyS0", "4\n");
  sysfs.Port("ttyS1", "0\n");  // a slot the kernel keeps with no UART behind it
  const fs::path hidden = sysfs.Port("ttyS2", "0\n");
  fs::permissions(hidden / "type", fs::perms::none);
  const fs::path dangling = sysfs.Port("ttyUSB0");
  fs::remove(dangling / "device");
  fs::create_directory_symlink(dangling / "no-such-device", dangling / "device");
  const fs::path closed = sysfs.Port("ttyUSB1");
  fs::permissions(closed, fs::perms::none);

  const std::string listing =
      stand_ins::RunInChild(/*asNobody=*/true, [&] { return sysfs.Listing(); });
  EXPECT_EQ(listing,
            "/dev/ttyS0=COM1\n"
            "/dev/ttyS2=COM3\n"
            "/dev/ttyUSB0=COM33\n"
            "/dev/ttyUSB1=COM34\n");
  // The same tree read by root, who may read the hidden type: the entry is
  // left out for what it says, not for being unreadable.
  EXPECT_EQ(sysfs.Listing(),
            "/dev/ttyS0=COM1\n"
            "/dev/ttyUSB0=COM33\n"
            "/dev/ttyUSB1=COM34\n");
}

// sysfs has no FIFOs, but a fixture tree, or a tree a user points the map
// at, may; nothing writes to it, so reading it would wait for good.
TEST(SysfsLister, AFifoUnderAnAttributesNameDoesNotStallTheListing) {
  TtyClass sysfs;
  sysfs.Port("ttyS0", "4\n");
  const fs::path fifo = sysfs.Port("ttyS1") / "type";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);

  const std::string listing =
      stand_ins::RunInChild(/*asNobody=*/false, [&] { return sysfs.Listing(); });
  EXPECT_EQ(listing,
            "/dev/ttyS0=COM1\n"
            "/dev/ttyS1=COM2\n");
}

}  // namespace
