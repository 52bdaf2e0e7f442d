// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// A serial controller that answers late, as a busy adapter or a long line does: moved by hand
// some degrees from the park position (an LX200 client's move east at the slewing rate), the
// mount is declared parked with the window's Synch while what the controller sends reaches the
// program half a second to a second and a half late. Its reports of where it stood come first,
// then those of the positions set: both are its own. The synch holds (the mount is PARKED, the
// controller at the park position's steps), nothing is refused as out of reach, and with a
// prompt line again a goto arrives. The cable is the one of tests/app/serial_cable.h.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ostream>
#include <string>
#include <thread>

#include "app/lx200.h"
#include "tests/app/serial_cable.h"

namespace {

using namespace Road;

struct Late_Case {
  const char* name;
  double held;  // seconds of the program clock the hand key is held
  std::chrono::milliseconds late;
  friend void PrintTo(const Late_Case& c, std::ostream* out) { *out << c.name; }
};

class Late_Synch : public Serial_Cable, public testing::WithParamInterface<Late_Case> {
 protected:
  static double Degrees_Between(const Motor::Io::Step_Positions& a, const Motor::Io::Step_Positions& b) {
    const double steps_per_degree = Parameter::Steps_Per_Revolution()[Device::D1] / 360.0;
    return std::max(std::abs(a.M1 - b.M1), std::abs(a.M2 - b.M2)) / steps_per_degree;
  }
};

TEST_P(Late_Synch, TheSynchHoldsAndAGotoArrives) {
  const Late_Case& c = GetParam();
  ASSERT_TRUE(Eventually([] { return Control::Manager::Last_State() == State::Parked; }));
  const Motor::Io::Step_Positions parked = serial_->Step_Data().Positions;

  EXPECT_EQ(Lx200::Answer_Of(":RS#"), "");
  ASSERT_TRUE(Eventually([] { return !User::Input::Manager().Has_Command(); }));
  EXPECT_EQ(Lx200::Answer_Of(":Me#"), "");
  ASSERT_TRUE(Eventually([] { return Telescope::Information().Status == State::Directing; }));
  const Time::Ut pressed = Time::Universal();
  ASSERT_TRUE(Fixture::Wait_Until(pressed + Time::Ut{std::llround(c.held * 1e9)}));
  EXPECT_EQ(Lx200::Answer_Of(":Qe#"), "");
  ASSERT_TRUE(Pass_Seconds_Until([] { return Control::Manager::Last_State() == State::Stopped; }))
      << User::View_For_Tests().Status_Line;
  const double away = Degrees_Between(serial_->Step_Data().Positions, parked);
  ASSERT_GT(away, 2.0);

  // Late from here on, and reports of where it stands on their way; the window's Synch
  // declares the park position. A line a second late or more falls silent for as long once,
  // and the controller is set up again when it is heard: the synch comes once it is.
  serial_->Set_Line_Delay(c.late);
  std::this_thread::sleep_for(2 * c.late);
  ASSERT_TRUE(Eventually([] { return Control::Manager::Last_State() == State::Stopped; })) << Why();
  Control::User_Action_Handler(User::Action::Synch);
  const auto refused = [] {
    return Logged("<E> Serial - position out of reach") > 0 || Logged("<E> Telescope - controller error") > 0;
  };
  const auto settled = [&] {
    return Control::Manager::Last_State() == State::Parked && serial_->Step_Data().Positions == parked;
  };
  EXPECT_TRUE(Eventually([&] { return refused() || settled(); }))
      << Why() << "\nthe controller's positions: " << serial_->Step_Data().Positions.M1 << ", "
      << serial_->Step_Data().Positions.M2 << " (parked: " << parked.M1 << ", " << parked.M2 << ")";
  // The reports on their way reach the program, and more of the positions set.
  std::this_thread::sleep_for(3 * c.late);
  EXPECT_FALSE(refused()) << "a synch " << away << " degrees away, answered " << c.late.count() << " ms late";
  EXPECT_EQ(Control::Manager::Last_State(), State::Parked) << Why();
  EXPECT_EQ(serial_->Step_Data().Positions, parked);

  serial_->Set_Line_Delay(std::chrono::milliseconds(0));
  const Space::Direction star = Star(1.0, 40);
  EXPECT_EQ(Goto(star), "0");
  EXPECT_TRUE(Comes([&star] { return Tracks(star); })) << User::View_For_Tests().Status_Line;
  EXPECT_EQ(Logged("<E> Serial - position out of reach"), 0);
}

using namespace std::chrono_literals;

INSTANTIATE_TEST_SUITE_P(Cases, Late_Synch,
                         testing::Values(Late_Case{"HeldOneSecondOneAndAHalfSecondsLate", 1.0, 1500ms},
                                         Late_Case{"HeldOneAndAHalfSecondsHalfASecondLate", 1.5, 500ms},
                                         Late_Case{"HeldTwoSecondsOneSecondLate", 2.0, 1000ms},
                                         Late_Case{"HeldThreeSecondsOneAndAHalfSecondsLate", 3.0, 1500ms}),
                         [](const testing::TestParamInfo<Late_Case>& info) { return std::string(info.param.name); });

}  // namespace
