// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// A serial controller that goes away while the mount tracks, as an unplugged USB-serial
// adapter does, and comes back on the same port name: the program stays up and tells
// why the mount stopped, refuses gotos meanwhile, opens the port again and sets the
// returning controller up as at the start; after a synch a goto arrives. Meanwhile the
// name may point at another device, which the program lets go. A controller that sends a
// byte that is no event is dropped for a moment as well, but the line is there: the
// program names the controller's error.
//
// The port's name is a symbolic link under /dev that the test points at the far end of
// each emulated controller's pseudo-terminal, as udev names an adapter: it goes with the
// adapter and comes back with it. A terminal the test has let go may be handed to any
// other program at once; the name never points at one.

#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

#include "tests/app/whole_road.h"

namespace {

using namespace Road;

std::atomic<int> link_count{0};

class Controller_Loss : public Whole_Road {
 protected:
  void SetUp() override {
    link_ = "/dev/shm/quorvale-serial-" + std::to_string(::getpid()) + "-" + std::to_string(++link_count);
    Start(Line::Serial);
  }
  void TearDown() override {
    Whole_Road::TearDown();
    std::error_code ignored;
    std::filesystem::remove(link_, ignored);
  }
  Serial_Io::Port Serial_Port() override {
    Point_Link_At(serial_->Port().Device());
    return Serial_Io::Port(link_);
  }
  // Points the port's name at a device, in one step.
  void Point_Link_At(const std::string& device) {
    const std::string next = link_ + ".next";
    std::filesystem::remove(next);
    std::filesystem::create_symlink(device, next);
    std::filesystem::rename(next, link_);
  }
  // Nothing else moves the program clock while no controller runs.
  static void Pass_Seconds(int seconds) {
    for (int tenth = 0; tenth < 10 * seconds; ++tenth) {
      Os::Clock::Sleep_For(100ms);
      std::this_thread::sleep_for(1ms);
    }
  }
  // Program time passes until the condition holds (real time, at most 60 s).
  template <typename Condition>
  static bool Pass_Seconds_Until(Condition condition) {
    return Eventually([&condition] {
      Pass_Seconds(1);
      return condition();
    });
  }
  // Unplugged: the name goes, then the far end of the line closes.
  void Unplug() {
    std::filesystem::remove(link_);
    serial_.reset();
  }
  // A new controller at the far end of a new line, reached through the same name.
  void Plug_In_Again() {
    serial_ = std::make_unique<Emulator::Serial_Controller>(Parameter::Clocks_Per_Second());
    Point_Link_At(serial_->Port().Device());
  }
  // How many lines of the log begin with the text.
  static long Logged(const std::string& beginning) {
    const std::vector<std::string> lines = Fixture::Log_Lines(Application::Composure("test", "log"));
    return std::count_if(lines.begin(), lines.end(),
                         [&beginning](const std::string& line) { return line.rfind(beginning, 0) == 0; });
  }

  std::string link_;
};

TEST_F(Controller_Loss, TheProgramStaysUpAndSetsTheReturningControllerUp) {
  ASSERT_TRUE(Eventually([] { return Control::Manager::Last_State() == State::Parked; }));
  const Space::Direction first = Star(1.0, 40);
  ASSERT_EQ(Goto(first), "0");
  ASSERT_TRUE(Eventually([&first] { return Tracks(first); }));

  Unplug();
  // The window shows the record the manager has just taken.
  ASSERT_TRUE(Eventually([] { return User::View_For_Tests().Status_Line == "DISCONNECTED - link lost"; }))
      << User::View_For_Tests().Status_Line;
  // Some seconds on, the program still runs and answers the links: the position is unknown, and a goto
  // is refused.
  Pass_Seconds(5);
  EXPECT_EQ(Lx200::Answer_Of(":GR#"), "00:00:00#");
  EXPECT_EQ(Goto(Star(2.0, 30)), "2not reachable#");
  EXPECT_EQ(Logged("Exception: <T> Control"), 0) << "the manager has ended";
  // The port that failed, and why, once.
  EXPECT_EQ(Logged("<E> Serial - port " + link_ + " lost - "), 1);

  // Plugged in again: the new controller is set up as at the start. Its position is not
  // established (it starts at its own zero), so a synch declares where the mount points.
  Plug_In_Again();
  Pass_Seconds(3);  // the port is opened again every 2 s
  ASSERT_TRUE(Eventually([] { return Control::Manager::Last_State() == State::Ready; }));
  Synch_On(first);
  ASSERT_TRUE(Eventually([&first] { return Tracks(first); }));
  const Space::Direction second = Star(2.0, 30);
  EXPECT_EQ(Goto(second), "0");
  EXPECT_TRUE(Eventually([&second] { return Tracks(second); }));
}

// A byte that is no event while the mount tracks: the link cannot trust what comes next
// and drops the controller, and the mount stops. The line never went away: the window and
// the log name the controller's error, not a lost link. The controller is set up again
// at rest, and the next goto arrives.
TEST_F(Controller_Loss, AnUnknownEventIsTheControllersErrorNotALostLink) {
  ASSERT_TRUE(Eventually([] { return Control::Manager::Last_State() == State::Parked; }));
  const Space::Direction first = Star(1.0, 40);
  ASSERT_EQ(Goto(first), "0");
  ASSERT_TRUE(Eventually([&first] { return Tracks(first); }));

  // The controller falls silent after the byte for a moment: the link hands on only its
  // latest state, and the controller's next report could take the place of this one.
  serial_->Set_Silent(true, false);
  serial_->Send_Raw({0x55});
  ASSERT_TRUE(Eventually([] { return Control::Manager::Last_State() == State::Disconnected; }));
  serial_->Set_Silent(false);
  ASSERT_TRUE(Eventually([] { return User::View_For_Tests().Status_Line == "STOPPED - controller error"; }))
      << User::View_For_Tests().Status_Line;
  EXPECT_EQ(Logged("<E> Telescope - controller error - mount stopped"), 1);
  EXPECT_EQ(Logged("<E> Telescope - link to the controller lost"), 0);

  const Space::Direction second = Star(2.0, 30);
  EXPECT_EQ(Goto(second), "0");
  EXPECT_TRUE(Eventually([&second] { return Tracks(second); }));
  EXPECT_TRUE(Eventually([] { return User::View_For_Tests().Status_Line == "TRACKING"; }))
      << User::View_For_Tests().Status_Line;
}

// Unplugged while the mount rests: the status line tells the loss while it lasts.
TEST_F(Controller_Loss, ALossAtRestIsToldWhileItLasts) {
  ASSERT_TRUE(Eventually([] { return Control::Manager::Last_State() == State::Parked; }));
  Unplug();
  ASSERT_TRUE(Eventually([] { return User::View_For_Tests().Status_Line == "DISCONNECTED - link lost"; }))
      << User::View_For_Tests().Status_Line;
  Plug_In_Again();
  Pass_Seconds(3);  // the port is opened again every 2 s
  // Given the position it had, the controller stands at the park position.
  ASSERT_TRUE(Eventually([] { return Control::Manager::Last_State() == State::Parked; }));
  ASSERT_TRUE(Eventually([] { return User::View_For_Tests().Status_Line == "PARKED"; }))
      << User::View_For_Tests().Status_Line;
}

// Another device at the far end of a pseudo-terminal that the test holds, silent or
// talking as a GPS receiver does (its "$" is a controller's report of a running time line).
class Foreign_Device {
 public:
  explicit Foreign_Device(bool talks) {
    char name[256] = {};
    if (::openpty(&master_, &slave_, name, nullptr, nullptr) != 0) throw std::runtime_error("no pseudo-terminal");
    device_ = name;
    if (talks) {
      talker_ = std::thread([this] {
        const std::string sentence = "$GPGGA,210000.00,4722.000,N,00832.000,E,1,08,0.9,408.0,M,,,,*5B\r\n";
        while (!stop_) {
          [[maybe_unused]] const auto written = ::write(master_, sentence.data(), sentence.size());
          std::this_thread::sleep_for(20ms);
        }
      });
    }
  }
  ~Foreign_Device() {
    stop_ = true;
    if (talker_.joinable()) talker_.join();
    ::close(master_);
    ::close(slave_);
  }
  const std::string& Device() const { return device_; }

 private:
  int master_ = -1;
  int slave_ = -1;
  std::string device_;
  std::atomic<bool> stop_{false};
  std::thread talker_;
};

class Controller_Loss_To_Another_Device : public Controller_Loss, public testing::WithParamInterface<bool> {};

// Unplugged, and the name given meanwhile to another device: the program never takes that
// one for its controller; it lets it go and follows the name to the returning controller.
TEST_P(Controller_Loss_To_Another_Device, IsLetGoAndTheReturningControllerIsReached) {
  ASSERT_TRUE(Eventually([] { return Control::Manager::Last_State() == State::Parked; }));
  Unplug();
  ASSERT_TRUE(Eventually([] { return Control::Manager::Last_State() == State::Disconnected; }));
  {
    const Foreign_Device other(GetParam());
    Point_Link_At(other.Device());
    const std::string stranger = "<W> Serial - port " + link_ + " opened again, no controller answers";
    ASSERT_TRUE(Pass_Seconds_Until([&stranger] { return Logged(stranger) > 0; }));
    // Opened and let go again, told once.
    Pass_Seconds(6);
    EXPECT_EQ(Logged(stranger), 1);
    EXPECT_EQ(Control::Manager::Last_State(), State::Disconnected);
    EXPECT_EQ(Logged("<W> Serial - port " + link_ + " open again"), 0);
    std::filesystem::remove(link_);
  }
  Plug_In_Again();
  ASSERT_TRUE(Pass_Seconds_Until([] { return Control::Manager::Last_State() == State::Parked; }));
  EXPECT_EQ(Logged("<W> Serial - port " + link_ + " open again"), 1);
  const Space::Direction star = Star(1.0, 40);
  EXPECT_EQ(Goto(star), "0");
  EXPECT_TRUE(Eventually([&star] { return Tracks(star); }));
}

INSTANTIATE_TEST_SUITE_P(Devices, Controller_Loss_To_Another_Device, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Talking" : "Silent"; });

}  // namespace
