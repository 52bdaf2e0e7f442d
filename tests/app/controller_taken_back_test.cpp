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
// The cable is the one of tests/app/serial_cable.h.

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
#include "tests/app/serial_cable.h"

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

class Taken_Back : public Serial_Cable, public testing::WithParamInterface<Cut_Case> {
 protected:
  std::string Parameters() override {
    std::string text = Whole_Road::Parameters();
    for (const std::string key : {"First Acceleration = ", "Second Acceleration = "}) {
      const std::string three = key + "3\u00B0/s";
      text.replace(text.find(three), three.size(), key + GetParam().acceleration);
    }
    return text;
  }

  static double Steps_Per_Degree() { return Parameter::Steps_Per_Revolution()[Device::D2] / 360.0; }
  // Degrees between two of the controller's positions, the larger axis's.
  static double Degrees_Between(const Motor::Io::Step_Positions& a, const Motor::Io::Step_Positions& b) {
    return std::max(std::abs(a.M1 - b.M1), std::abs(a.M2 - b.M2)) / Steps_Per_Degree();
  }
  // The cable is pulled, the controller running on, once the condition holds. Every look
  // holds the clock, so that the controller cannot run on between the look and the pull
  // however busy the host.
  template <typename Condition>
  void Cut_When(Condition condition) {
    ASSERT_TRUE(Eventually([&] {
      return clock_.Holding([&] {
        if (!condition()) return false;
        Unplug_Kept_Running();
        return true;
      });
    })) << Why();
  }
};

TEST_P(Taken_Back, OurControllerIsTakenBackAndMovesOnlyWhenAsked) {
  const Cut_Case& c = GetParam();
  ASSERT_TRUE(Eventually([] { return Control::Manager::Last_State() == State::Parked; })) << Why();
  const Space::Direction star = Star(-3.5, 40);
  const Motor::Io::Step_Positions parked = serial_->Step_Data().Positions;
  const auto moved = [&] { return Degrees_Between(serial_->Step_Data().Positions, parked); };
  switch (c.motion) {
    case Motion::Park: {
      ASSERT_EQ(Goto(star), "0");
      ASSERT_TRUE(Comes([&star] { return Tracks(star); }));
      Control::User_Action_Handler(User::Action::Park);
      ASSERT_TRUE(Eventually([] { return Telescope::Information().Status == State::Parking; })) << Why();
      const Time::Ut cut_at = Time::Universal() + 2 * Second;
      Cut_When([&] { return Time::Universal() >= cut_at; });
      break;
    }
    case Motion::Hand_Move: {
      // The slewing rate, and once the input queue has taken it, the move.
      EXPECT_EQ(Lx200::Answer_Of(":RS#"), "");
      ASSERT_TRUE(Eventually([] { return !User::Input::Manager().Has_Command(); })) << Why();
      EXPECT_EQ(Lx200::Answer_Of(":Me#"), "");
      ASSERT_TRUE(Eventually([] { return Telescope::Information().Status == State::Directing; })) << Why();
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
  ASSERT_TRUE(Eventually([] { return User::View_For_Tests().Status_Line == "DISCONNECTED - link lost"; })) << Why();
  // Out as long as the case says; the program clock passes as much. The controller makes
  // those steps at once and its clock thread passes them to the program clock at its next
  // step, maybe before the test reads the clock again: the end is read first.
  const Time::Ut back_at = Time::Universal() + Time::Ut{c.out};
  serial_->Run_On(c.out);
  ASSERT_TRUE(Fixture::Wait_Until(back_at)) << Why();
  ASSERT_EQ(serial_->State() != Device::State::Stopped, c.moves_when_back);
  Plug_Back_In();

  // Taken back within a few seconds of its rest: still moving, it is stopped at once.
  const auto holds = [] { return Control::Manager::Last_State() != State::Disconnected; };
  ASSERT_TRUE(Pass_Seconds_Until(holds));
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
  ASSERT_TRUE(Fixture::Wait_Until(Time::Universal() + 5 * Second)) << Why();
  EXPECT_EQ(serial_->Step_Data().Positions, rests);
  EXPECT_EQ(serial_->State(), Device::State::Stopped);

  // Asked, it parks (a park broken off is carried out anew); a goto arrives, and after a synch
  // on its star another.
  if (Control::Manager::Last_State() != State::Parked) {
    // The controller runs the park: its clock and the program's move the program clock. A
    // test that pushed the clock on besides would outrun a controller held up by a loaded
    // machine, and the program would rightly find it behind every reckoning.
    Park();
    ASSERT_TRUE(Comes([] { return Control::Manager::Last_State() == State::Parked; }));
  }
  EXPECT_LT(Degrees_Between(serial_->Step_Data().Positions, parked), 0.01);
  const Space::Direction first = Star(1.0, 40);
  EXPECT_EQ(Goto(first), "0");
  ASSERT_TRUE(Comes([&first] { return Tracks(first); })) << User::View_For_Tests().Status_Line;
  Synch_On(first);
  const Space::Direction second = Star(2.0, 30);
  EXPECT_EQ(Goto(second), "0");
  EXPECT_TRUE(Comes([&second] { return Tracks(second); })) << User::View_For_Tests().Status_Line;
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
