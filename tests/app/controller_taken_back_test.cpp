// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The serial controller's cable is pulled while the mount moves, and the controller keeps its
// power: it runs on with what it was handed (a park handed whole, a hand move's cruise, the
// slices of a goto) until the cable is back, a moment or many seconds later. Whatever it did
// meanwhile, it is ours: the program takes it back within a few seconds of its rest, stops it
// at once if it still moves with nothing the program wants of it (and says so), never lets it
// move on unasked, and a park broken off, or a goto after a synch, is carried out.
//
// The port's name is a symbolic link the test points at the emulated controller's end of the
// line, as udev names an adapter.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "app/lx200.h"
#include "tests/app/whole_road.h"
#include "tests/comms/pseudo_terminal.h"
#include "ui/user_input.h"

namespace {

using namespace Road;

enum class Motion : std::uint8_t {
  Park,       // from tracking a star, the window's Park; cut 2 s in
  Hand_Move,  // an LX200 client's move east at the slewing rate; cut at the top speed
  Goto,       // an LX200 client's goto some 100 degrees away on the second axis; cut at top speed
};

struct Cut_Case {
  const char* name;
  Motion motion;
  const char* acceleration;  // of both axes, as the parameter file writes it
  std::chrono::milliseconds out;
  bool released_while_out = false;  // the hand move's key; else it is released once it is back
  bool moves_when_back = true;      // it still moves when it is back
  // The status line once it is back: a move it still runs is stopped and told; a time line
  // that ran out of slices stops on its own.
  const char* told = "STOPPED - found moving after the link was lost";
  friend void PrintTo(const Cut_Case& c, std::ostream* out) { *out << c.name; }
};

class Taken_Back : public Whole_Road, public testing::WithParamInterface<Cut_Case> {
 protected:
  void SetUp() override {
    Start(Line::Serial);
    // As the program's start-up wires the LX200 client's moves.
    Lx200::Define_Input([](Device::Command command) { User::Input::Put(command, User::Input::Source::Lx200); });
    User::Input::Open();
  }
  void TearDown() override {
    User::Input::Close();
    Lx200::Define_Input({});
    Whole_Road::TearDown();
    User::Input::Reset_For_Tests();
  }
  std::string Parameters() override {
    std::string text = Whole_Road::Parameters();
    for (const std::string key : {"First Acceleration = ", "Second Acceleration = "}) {
      const std::string three = key + "3\u00B0/s";
      text.replace(text.find(three), three.size(), key + GetParam().acceleration);
    }
    return text;
  }
  Serial_Io::Port Serial_Port() override {
    link_.Point_At(serial_->Port().Device());
    return Serial_Io::Port(link_.Path());
  }

  static double Steps_Per_Degree() { return Parameter::Steps_Per_Revolution()[Device::D2] / 360.0; }
  // Degrees between two of the controller's positions, the larger axis's.
  static double Degrees_Between(const Motor::Io::Step_Positions& a, const Motor::Io::Step_Positions& b) {
    return std::max(std::abs(a.M1 - b.M1), std::abs(a.M2 - b.M2)) / Steps_Per_Degree();
  }
  // Program time passes (real time, at most 60 s) until the condition holds.
  template <typename Condition>
  static bool Pass_Time_Until(Condition condition) {
    return Eventually([&condition] {
      Os::Clock::Sleep_For(100ms);
      std::this_thread::sleep_for(1ms);
      return condition();
    });
  }
  // The cable is pulled once the condition holds: the name goes and the line is replaced; the
  // controller runs on. Every look holds the clock, so that the controller cannot run on
  // between the look and the pull however busy the host.
  template <typename Condition>
  void Cut_When(Condition condition) {
    ASSERT_TRUE(Eventually([&] {
      return clock_.Holding([&] {
        if (!condition()) return false;
        link_.Remove();
        serial_->Replace_Line();
        return true;
      });
    }));
  }
  // How many lines of the log begin with the text.
  static long Logged(const std::string& beginning) {
    const std::vector<std::string> lines = Fixture::Log_Lines(Application::Composure("test", "log"));
    return std::count_if(lines.begin(), lines.end(),
                         [&beginning](const std::string& line) { return line.rfind(beginning, 0) == 0; });
  }
  std::string Port_Warning(const std::string& what) const { return "<W> Serial - port " + link_.Path() + " " + what; }

  Fixture::Device_Name link_{"serial"};
};

TEST_P(Taken_Back, OurControllerIsTakenBackAndMovesOnlyWhenAsked) {
  const Cut_Case& c = GetParam();
  ASSERT_TRUE(Eventually([] { return Control::Manager::Last_State() == State::Parked; }));
  const Space::Direction star = Star(-3.5, 40);
  const Motor::Io::Step_Positions parked = serial_->Step_Data().Positions;
  const auto moved = [&] { return Degrees_Between(serial_->Step_Data().Positions, parked); };
  switch (c.motion) {
    case Motion::Park: {
      ASSERT_EQ(Goto(star), "0");
      ASSERT_TRUE(Eventually([&star] { return Tracks(star); }));
      Control::User_Action_Handler(User::Action::Park);
      ASSERT_TRUE(Eventually([] { return Telescope::Information().Status == State::Parking; }));
      const Time::Ut cut_at = Time::Universal() + 2 * Second;
      Cut_When([&] { return Time::Universal() >= cut_at; });
      break;
    }
    case Motion::Hand_Move: {
      // The slewing rate, and once the input queue has taken it, the move.
      EXPECT_EQ(Lx200::Answer_Of(":RS#"), "");
      ASSERT_TRUE(Eventually([] { return !User::Input::Manager().Has_Command(); }));
      EXPECT_EQ(Lx200::Answer_Of(":Me#"), "");
      ASSERT_TRUE(Eventually([] { return Telescope::Information().Status == State::Directing; }));
      // At its top speed: six degrees in the last second of program time.
      Motor::Io::Step_Positions second_ago = serial_->Step_Data().Positions;
      Time::Ut looked = Time::Universal();
      Cut_When([&] {
        if (Time::Universal() < looked + Second) return false;
        const Motor::Io::Step_Positions now = serial_->Step_Data().Positions;
        const double speed =
            Degrees_Between(now, second_ago) / std::chrono::duration<double>(Time::Universal() - looked).count();
        second_ago = now;
        looked = Time::Universal();
        return speed > 5.9;
      });
      if (c.released_while_out) {
        EXPECT_EQ(Lx200::Answer_Of(":Qe#"), "");
      }
      break;
    }
    case Motion::Goto:
      ASSERT_EQ(Goto(star), "0");
      Cut_When([&] { return moved() > 40.0; });
      ASSERT_LT(moved(), 60.0);
      break;
  }
  ASSERT_TRUE(Eventually([] { return User::View_For_Tests().Status_Line == "DISCONNECTED - link lost"; }))
      << User::View_For_Tests().Status_Line;
  // Out as long as the case says; the program clock passes as much.
  serial_->Run_On(c.out);
  ASSERT_TRUE(Fixture::Wait_Until(Time::Universal() + Time::Ut{c.out}));
  ASSERT_EQ(serial_->State() != Device::State::Stopped, c.moves_when_back);
  link_.Point_At(serial_->Port().Device());

  // Taken back within a few seconds of its rest: still moving, it is stopped at once.
  const auto holds = [] { return Control::Manager::Last_State() != State::Disconnected; };
  ASSERT_TRUE(Pass_Time_Until(holds)) << User::View_For_Tests().Status_Line;
  EXPECT_EQ(Logged(Port_Warning("open again")), 1);
  EXPECT_EQ(Logged(Port_Warning("answers as another controller")), 0);
  const bool is_found_moving = std::string(c.told).ends_with("found moving after the link was lost");
  EXPECT_EQ(Logged("<W> Telescope - controller found moving - stopped"), is_found_moving ? 1 : 0);
  EXPECT_EQ(User::View_For_Tests().Status_Line, c.told);
  if (c.motion == Motion::Hand_Move && !c.released_while_out) {
    EXPECT_EQ(Lx200::Answer_Of(":Qe#"), "");
  }
  // It moves no more unasked.
  const Motor::Io::Step_Positions rests = serial_->Step_Data().Positions;
  ASSERT_TRUE(Fixture::Wait_Until(Time::Universal() + 5 * Second));
  EXPECT_EQ(serial_->Step_Data().Positions, rests);
  EXPECT_EQ(serial_->State(), Device::State::Stopped);

  // Asked, it parks (a park broken off is carried out anew); a goto arrives, and after a synch
  // on its star another.
  if (Control::Manager::Last_State() != State::Parked) {
    Control::User_Action_Handler(User::Action::Park);
    ASSERT_TRUE(Pass_Time_Until([] { return Control::Manager::Last_State() == State::Parked; }))
        << User::View_For_Tests().Status_Line;
  }
  EXPECT_LT(Degrees_Between(serial_->Step_Data().Positions, parked), 0.01);
  const Space::Direction first = Star(1.0, 40);
  EXPECT_EQ(Goto(first), "0");
  ASSERT_TRUE(Eventually([&first] { return Tracks(first); })) << User::View_For_Tests().Status_Line;
  Synch_On(first);
  const Space::Direction second = Star(2.0, 30);
  EXPECT_EQ(Goto(second), "0");
  EXPECT_TRUE(Eventually([&second] { return Tracks(second); })) << User::View_For_Tests().Status_Line;
  EXPECT_EQ(Logged("<E> Serial - position out of reach"), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cuts, Taken_Back,
    testing::Values(
        Cut_Case{.name = "ParkBackAfterHalfASecond", .motion = Motion::Park, .acceleration = "3\u00B0/s", .out = 500ms},
        Cut_Case{.name = "ParkBackAfterTwentySeconds",
                 .motion = Motion::Park,
                 .acceleration = "3\u00B0/s",
                 .out = 20s,
                 .moves_when_back = false,
                 .told = "PARKED - link lost"},
        Cut_Case{.name = "SlowParkBackAfterHalfASecond",
                 .motion = Motion::Park,
                 .acceleration = "0\u00B012'/s",
                 .out = 500ms},
        Cut_Case{.name = "SlowParkBackAfterTwentySeconds",
                 .motion = Motion::Park,
                 .acceleration = "0\u00B012'/s",
                 .out = 20s},
        Cut_Case{.name = "HandMoveReleasedWhileOut",
                 .motion = Motion::Hand_Move,
                 .acceleration = "3\u00B0/s",
                 .out = 10s,
                 .released_while_out = true},
        Cut_Case{
            .name = "HandMoveReleasedOnceBack", .motion = Motion::Hand_Move, .acceleration = "3\u00B0/s", .out = 10s},
        Cut_Case{.name = "SlowHandMoveReleasedWhileOut",
                 .motion = Motion::Hand_Move,
                 .acceleration = "0\u00B012'/s",
                 .out = 10s,
                 .released_while_out = true},
        Cut_Case{.name = "SlowHandMoveReleasedOnceBack",
                 .motion = Motion::Hand_Move,
                 .acceleration = "0\u00B012'/s",
                 .out = 10s},
        Cut_Case{.name = "GotoBackAfterTenSeconds",
                 .motion = Motion::Goto,
                 .acceleration = "3\u00B0/s",
                 .out = 10s,
                 .moves_when_back = false,
                 .told = "STOPPED - link lost"},
        Cut_Case{.name = "SlowGotoBackAfterTenSeconds",
                 .motion = Motion::Goto,
                 .acceleration = "0\u00B012'/s",
                 .out = 10s,
                 .told = "STOPPED - link lost"}),
    [](const testing::TestParamInfo<Cut_Case>& info) { return std::string(info.param.name); });

}  // namespace
