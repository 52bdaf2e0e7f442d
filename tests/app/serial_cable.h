// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The whole road to a serial controller behind a cable that a test pulls and plugs in
// again. The port's name is a symbolic link under /dev that the test points at the far end
// of each emulated controller's pseudo-terminal, as udev names an adapter: it goes with the
// adapter and comes back with it. A terminal the test has let go may be handed to any other
// program at once; the name never points at one. The LX200 link's hand-box commands reach
// the input queue, as the program's start-up wires them.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/lx200.h"
#include "tests/app/whole_road.h"
#include "tests/comms/pseudo_terminal.h"
#include "ui/user_input.h"

namespace Road {

class Serial_Cable : public Whole_Road {
 protected:
  // The LX200 link's hand-box commands reach the input queue, and its thread carries them
  // out, as the program's start-up wires them.
  void SetUp() override {
    Start(Line::Serial);
    Lx200::Define_Input([](Device::Command command) { User::Input::Put(command, User::Input::Source::Lx200); });
    User::Input::Open();
  }
  void TearDown() override {
    User::Input::Reset_For_Tests();
    Lx200::Define_Input(nullptr);
    Whole_Road::TearDown();
  }
  Serial_Io::Port Serial_Port() override {
    link_.Point_At(serial_->Port().Device());
    return Serial_Io::Port(link_.Path());
  }
  // From the park position, a goto to a star an hour east of the meridian is answered "0"
  // and the mount tracks it.
  static void Track_From_Park(Space::Direction& star) {
    ASSERT_TRUE(Eventually([] { return Control::Manager::Last_State() == State::Parked; }));
    star = Star(1.0, 40);
    ASSERT_EQ(Goto(star), "0");
    ASSERT_TRUE(Comes([&star] { return Tracks(star); }));
  }
  // Nothing else moves the program clock while no controller runs.
  static void Pass_Seconds(int seconds) {
    for (int tenth = 0; tenth < 10 * seconds; ++tenth) {
      Os::Clock::Sleep_For(100ms);
      std::this_thread::sleep_for(1ms);
    }
  }
  // Program time passes until the condition holds (real time, at most 60 s). Once the mount
  // has stopped with a controller error since the wait began, nothing but a request brings it
  // on: the wait fails at once, and names what happened.
  template <typename Condition>
  static testing::AssertionResult Pass_Seconds_Until(Condition condition) {
    const int errors = controller_errors_;
    const auto end = std::chrono::steady_clock::now() + 60s;
    for (;;) {
      Pass_Seconds(1);
      if (condition()) {
        return testing::AssertionSuccess();
      }
      if (controller_errors_ > errors) {
        return testing::AssertionFailure() << "the mount stopped with a controller error: " << Why();
      }
      if (std::chrono::steady_clock::now() > end) {
        return testing::AssertionFailure() << "not within 60 s; the mount: " << Why();
      }
    }
  }
  // Unplugged: the name goes, then the far end of the line closes.
  void Unplug() {
    link_.Remove();
    serial_.reset();
  }
  // Unplugged while the controller keeps its power: the name goes, and the line is
  // replaced. The controller runs on; Plug_Back_In gives the name back.
  void Unplug_Kept_Running() {
    link_.Remove();
    serial_->Replace_Line();
  }
  void Plug_Back_In() { link_.Point_At(serial_->Port().Device()); }
  // A new controller at the far end of a new line, reached through the same name. It
  // booted while nobody held the line: it is heard only once polled, and what it sends
  // reaches the program after the line's delay.
  void Plug_In_Again(std::chrono::milliseconds line_delay = 0ms) {
    serial_ = std::make_unique<Emulator::Serial_Controller>(Parameter::Clocks_Per_Second(), Emulator::Pacing::Lock_Step,
                                                            Emulator::Boot::Unheard);
    serial_->Set_Line_Delay(line_delay);
    Plug_Back_In();
  }
  // How many lines of the log begin with the text.
  static long Logged(const std::string& beginning) {
    const std::vector<std::string> lines = Fixture::Log_Lines(Application::Composure("test", "log"));
    return std::count_if(lines.begin(), lines.end(),
                         [&beginning](const std::string& line) { return line.rfind(beginning, 0) == 0; });
  }
  // The serial link's warning about the port: "open again", "answers as another
  // controller", ...
  std::string Port_Warning(const std::string& what) const { return "<W> Serial - port " + link_.Path() + " " + what; }

  Fixture::Device_Name link_{"serial"};
};

}  // namespace Road
