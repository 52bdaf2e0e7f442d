// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// A serial controller that goes away while the mount tracks, as an unplugged USB-serial
// adapter does, and comes back on the same port name: the program stays up and tells
// why the mount stopped, refuses gotos meanwhile, opens the port again and sets the
// returning controller up as at the start; after a synch a goto arrives.
//
// The port's name is a symbolic link under /dev that the test points at the far end of
// each emulated controller's pseudo-terminal, as udev names an adapter.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>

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
  // A new controller at the far end of a new line, reached through the same name.
  void Plug_In_Again() {
    serial_ = std::make_unique<Emulator::Serial_Controller>(Parameter::Clocks_Per_Second());
    Point_Link_At(serial_->Port().Device());
  }

  std::string link_;
};

TEST_F(Controller_Loss, TheProgramStaysUpAndSetsTheReturningControllerUp) {
  ASSERT_TRUE(Eventually([] { return Control::Manager::Last_State() == State::Parked; }));
  const Space::Direction first = Star(1.0, 40);
  ASSERT_EQ(Goto(first), "0");
  ASSERT_TRUE(Eventually([&first] { return Tracks(first); }));

  // Unplugged: the far end of the line closes.
  serial_.reset();
  // The window shows the record the manager has just taken.
  ASSERT_TRUE(Eventually([] { return User::View_For_Tests().Status_Line == "DISCONNECTED - link lost"; }))
      << User::View_For_Tests().Status_Line;
  // Some seconds on, the program still runs and answers the links: the position is unknown, and a goto
  // is refused.
  Pass_Seconds(5);
  EXPECT_EQ(Lx200::Answer_Of(":GR#"), "00:00:00#");
  EXPECT_EQ(Goto(Star(2.0, 30)), "2not reachable#");
  const std::vector<std::string> lines = Fixture::Log_Lines(Application::Composure("test", "log"));
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "Exception: <T> Control"), 0) << "the manager has ended";
  // The port that failed, and why, once.
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [this](const std::string& line) {
                            return line.rfind("<E> Serial - port " + link_ + " lost - ", 0) == 0;
                          }),
            1);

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

// Unplugged while the mount rests: the status line tells the loss while it lasts.
TEST_F(Controller_Loss, ALossAtRestIsToldWhileItLasts) {
  ASSERT_TRUE(Eventually([] { return Control::Manager::Last_State() == State::Parked; }));
  serial_.reset();
  ASSERT_TRUE(Eventually([] { return User::View_For_Tests().Status_Line == "DISCONNECTED - link lost"; }))
      << User::View_For_Tests().Status_Line;
  Plug_In_Again();
  Pass_Seconds(3);  // the port is opened again every 2 s
  // Given the position it had, the controller stands at the park position.
  ASSERT_TRUE(Eventually([] { return Control::Manager::Last_State() == State::Parked; }));
  ASSERT_TRUE(Eventually([] { return User::View_For_Tests().Status_Line == "PARKED"; }))
      << User::View_For_Tests().Status_Line;
}

}  // namespace
