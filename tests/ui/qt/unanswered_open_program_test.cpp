// The quillmere program itself, on a virtual X server, seeing a fixture
// /sys, /dev and lock directory in place of the real ones (private mount and
// network namespaces), with a port whose open never answers. It is driven as
// a user drives it: the pointer clicks Find, and the window is closed as a
// window manager closes it. No character device raises permission events:
// the open is held where the probe opens the port's lock file, just before
// it opens the port, with the port's node in hand; every lock file names a
// dead process, so that the ports would then be opened. Root only.
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "descriptors_on.h"
#include "fixture_machine.h"
#include "held_opens.h"
#include "process_end.h"
#include "sanitized_build.h"
#include "stand_ins.h"
#include "survey/port_answer.h"

namespace {

using namespace std::chrono_literals;
using testing_support::DescriptorsOn;
using testing_support::EndsWithin;
using testing_support::FixtureMachine;
using testing_support::Joined;

// Only a program that hangs, or a server that never shows its window, takes
// this long.
constexpr auto kGuard = 30s;
// Find's place in the window's client area, as the form describes it.
constexpr int kFindLeft = 304;
constexpr int kFindTop = 32;
constexpr int kFindWidth = 57;
constexpr int kFindHeight = 25;

// The X server the test runs under, as a user's hand and a window manager
// reach it.
class Screen {
 public:
  Screen() : connection_(xcb_connect(nullptr, nullptr)) {
    if (xcb_connection_has_error(connection_) != 0) return;
    root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
  }
  ~Screen() { xcb_disconnect(connection_); }
  Screen(const Screen&) = delete;
  Screen& operator=(const Screen&) = delete;

  bool Open() const { return xcb_connection_has_error(connection_) == 0; }

  // The shown top-level window titled `title`, once there is one.
  std::optional<xcb_window_t> AwaitWindow(const std::string& title) {
    const auto giveUp = std::chrono::steady_clock::now() + kGuard;
    while (std::chrono::steady_clock::now() < giveUp) {
      if (const auto found = Shown(title)) return found;
      std::this_thread::sleep_for(20ms);
    }
    return std::nullopt;
  }

  // Moves the pointer to `x`, `y` of `window` and clicks there, as a hand
  // on the mouse does.
  void Click(xcb_window_t window, int x, int y) {
    const auto place = std::unique_ptr<xcb_translate_coordinates_reply_t, decltype(&std::free)>(
        xcb_translate_coordinates_reply(
            connection_,
            xcb_translate_coordinates(connection_, window, root_, static_cast<int16_t>(x),
                                      static_cast<int16_t>(y)),
            nullptr),
        &std::free);
    if (!place) return;
    xcb_test_fake_input(connection_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root_, place->dst_x,
                        place->dst_y, 0);
    xcb_test_fake_input(connection_, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(connection_, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_flush(connection_);
  }

  // What a window manager sends when the user closes the window.
  void Close(xcb_window_t window) {
    xcb_client_message_event_t close{};
    close.response_type = XCB_CLIENT_MESSAGE;
    close.format = 32;
    close.window = window;
    close.type = Atom("WM_PROTOCOLS");
    close.data.data32[0] = Atom("WM_DELETE_WINDOW");
    close.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(connection_, 0, window, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char*>(&close));
    xcb_flush(connection_);
  }

 private:
  xcb_atom_t Atom(const char* name) {
    const auto reply = std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)>(
        xcb_intern_atom_reply(
            connection_,
            xcb_intern_atom(connection_, 0, static_cast<uint16_t>(std::strlen(name)), name),
            nullptr),
        &std::free);
    return reply ? reply->atom : XCB_NONE;
  }

  std::optional<xcb_window_t> Shown(const std::string& title) {
    const auto tree = std::unique_ptr<xcb_query_tree_reply_t, decltype(&std::free)>(
        xcb_query_tree_reply(connection_, xcb_query_tree(connection_, root_), nullptr), &std::free);
    if (!tree) return std::nullopt;
    const xcb_window_t* windows = xcb_query_tree_children(tree.get());
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
      const auto attributes =
          std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&std::free)>(
              xcb_get_window_attributes_reply(
                  connection_, xcb_get_window_attributes(connection_, windows[i]), nullptr),
              &std::free);
      if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE) continue;
      const auto name = std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)>(
          xcb_get_property_reply(connection_,
                                 xcb_get_property(connection_, 0, windows[i], XCB_ATOM_WM_NAME,
                                                  XCB_GET_PROPERTY_TYPE_ANY, 0, 256),
                                 nullptr),
          &std::free);
      if (!name) continue;
      const std::string shown(static_cast<const char*>(xcb_get_property_value(name.get())),
                              static_cast<std::size_t>(xcb_get_property_value_length(name.get())));
      if (shown == title) return windows[i];
    }
    return std::nullopt;
  }

  xcb_connection_t* connection_;
  xcb_window_t root_ = XCB_NONE;
};

TEST(UnansweredOpenProgram, ClosingTheWindowDuringAPassEndsTheProgramAndLeavesNothingOnThePort) {
  // The leak check stops every thread of the program as it ends, and the one
  // a permission event holds never stops: the sanitized program never ends.
  if (testing_support::kSanitizedBuild) {
    GTEST_SKIP() << "a sanitizer build cannot end while a thread of it is held";
  }
  if (::geteuid() != 0) GTEST_SKIP() << "binding trees and holding opens (fanotify) need root";
  Screen screen;
  ASSERT_TRUE(screen.Open()) << "no X server to show the window on";
  FixtureMachine machine(2);
  machine.LockAll(stand_ins::DeadPid());
  // Let go only when the test ends, long after the program.
  testing_support::HeldOpens held(machine.LockDir() / "LCK..ttyUSB0");
  stand_ins::Child program = stand_ins::Child::Start([&] {
    ::syscall(SYS_close_range, 3U, ~0U, 0U);
    if (!machine.Enter()) return 20;
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    char* const argv[] = {const_cast<char*>(QUILLMERE_PROGRAM), nullptr};
    ::execv(QUILLMERE_PROGRAM, argv);
    return 127;
  });

  const std::optional<xcb_window_t> window = screen.AwaitWindow("Quillmere");
  ASSERT_TRUE(window) << "the program showed no window titled Quillmere in " << kGuard.count()
                      << " s" << (EndsWithin(program.pid(), 0ms) ? "; it had ended" : "");
  screen.Click(*window, kFindLeft + kFindWidth / 2, kFindTop + kFindHeight / 2);
  ASSERT_TRUE(held.AwaitOpen()) << "Find's pass never reached COM33's lock file";
  // COM33's call began no later than this, and with it the port's deadline.
  const auto heldFrom = std::chrono::steady_clock::now();
  // The check below sees what the call holds: the port's node, not opened.
  const std::vector<std::string> whileHeld = DescriptorsOn(machine.Node(0));
  EXPECT_EQ(whileHeld.size(), 1u) << "descriptors on COM33 while its open is held: "
                                  << Joined(whileHeld);

  screen.Close(*window);
  const auto closed = std::chrono::steady_clock::now();
  const bool ended = EndsWithin(program.pid(), kGuard);
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - closed);
  ASSERT_TRUE(ended) << "the program was still running " << kGuard.count()
                     << " s after its window was closed, with COM33's open held all that time";
  ::testing::Test::RecordProperty("ms_from_close_to_end", static_cast<int>(took.count()));
  // Not a measure of speed but of what came first: a program that waits on
  // the port ends no sooner than the port's deadline, which began when its
  // open was held.
  const auto heldFor = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - heldFrom);
  EXPECT_LT(heldFor, survey::kPortDeadline)
      << "the program ended " << took.count() << " ms after its window was closed and "
      << heldFor.count() << " ms after COM33's open was held: it waited on COM33";
  EXPECT_EQ(program.Wait(), 0) << "a normal close";
  for (int port = 0; port < 2; ++port) {
    EXPECT_EQ(Joined(DescriptorsOn(machine.Node(port))), "none")
        << "descriptors left on COM" << 33 + port << " after the program ended";
  }
  EXPECT_EQ(held.LetAllGo(), 1) << "opens of COM33's lock file";
}

}  // namespace
