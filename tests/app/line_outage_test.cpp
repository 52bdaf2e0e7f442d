// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The line to the controller dead both ways for twelve seconds while the mount tracks:
// the controller, silent, runs out of the slices it was sent meanwhile. Once it is heard
// again, the next goto (no synch before it) is either carried out and arrives, or
// refused and the mount stays: never answered as carried out and then dropped.

#include <gtest/gtest.h>

#include "tests/app/whole_road.h"

namespace {

using namespace Road;

struct Outage {
  Line line;
  bool drops_pending;  // what is on its way when the line goes dead is lost
};

std::string Name_Of(const testing::TestParamInfo<Outage>& info) {
  return std::string(info.param.line == Line::Udp ? "Udp" : "Serial") + (info.param.drops_pending ? "_Cut" : "_Silent");
}

class Line_Outage : public Whole_Road, public testing::WithParamInterface<Outage> {
 protected:
  void SetUp() override { Start(GetParam().line); }

  void Set_Silent(bool is_silent) {
    if (serial_) {
      serial_->Set_Silent(is_silent, GetParam().drops_pending);
    } else {
      udp_->Set_Silent(is_silent);
    }
  }
};

TEST_P(Line_Outage, TheFirstGotoAfterwardsIsCarriedOutOrRefusedNeverDropped) {
  ASSERT_TRUE(Eventually([] { return Control::Manager::Last_State() == State::Parked; }));
  const Space::Direction first = Star(1.0, 40);
  ASSERT_EQ(Goto(first), "0");
  ASSERT_TRUE(Comes([&first] { return Tracks(first); }));

  Set_Silent(true);
  ASSERT_TRUE(Eventually([] { return Control::Manager::Last_State() == State::Disconnected; })) << Why();
  const Time::Ut silent_from = Time::Universal();
  ASSERT_TRUE(Eventually([&silent_from] {
    Os::Clock::Sleep_For(100ms);
    return Time::Universal() - silent_from >= 12 * Second;
  }));
  Set_Silent(false);
  ASSERT_TRUE(Heard_Again([] { return Control::Manager::Last_State() > State::Ready; }));
  const State heard = Control::Manager::Last_State();
  const Motor::Values before = Motor::Io::Actual_Data().Positions;

  const Space::Direction second = Star(2.0, 30);
  const std::string answer = Goto(second);
  if (answer == "0") {
    EXPECT_TRUE(Comes([&second] { return Tracks(second); }))
        << "answered as carried out, from " << Telescope::Image_Of(heard) << ", and now "
        << Telescope::Image_Of(Telescope::Information().Status);
  } else {
    EXPECT_EQ(answer, "2not reachable#");
    ASSERT_TRUE(Fixture::Wait_Until(Time::Universal() + 3 * Second));
    const Motor::Values now = Motor::Io::Actual_Data().Positions;
    EXPECT_EQ(now[Device::D1], before[Device::D1]);
    EXPECT_EQ(now[Device::D2], before[Device::D2]);
  }
}

// The line dead both ways while the mount parks: the stop the program writes as it finds the
// controller silent never reaches it, and the controller runs its park, handed whole, to the
// end. Heard again, it is ours all the same: taken back at rest in the park position.
class Outage_While_Parking : public Whole_Road, public testing::WithParamInterface<bool> {
 protected:
  void SetUp() override { Start(Line::Serial); }
};

TEST_P(Outage_While_Parking, TheControllerThatParkedMeanwhileIsTakenBack) {
  ASSERT_TRUE(Eventually([] { return Control::Manager::Last_State() == State::Parked; }));
  const Motor::Io::Step_Positions parked = serial_->Step_Data().Positions;
  const Space::Direction star = Star(-3.5, 40);
  ASSERT_EQ(Goto(star), "0");
  ASSERT_TRUE(Comes([&star] { return Tracks(star); }));
  Control::User_Action_Handler(User::Action::Park);
  ASSERT_TRUE(Eventually([] { return Telescope::Information().Status == State::Parking; }));
  const Time::Ut silent_at = Time::Universal() + 2 * Second;
  ASSERT_TRUE(Eventually([&] {
    return clock_.Holding([&] {
      if (Time::Universal() < silent_at) return false;
      serial_->Set_Silent(true, GetParam());
      return true;
    });
  }));
  ASSERT_TRUE(Eventually([] { return Control::Manager::Last_State() == State::Disconnected; })) << Why();
  // Out for a minute, on the controller's clock and the program's: the park has long ended.
  serial_->Run_On(std::chrono::minutes(1));
  clock_.Advance(std::chrono::minutes(1));
  ASSERT_EQ(serial_->Step_Data().Positions, parked);
  serial_->Set_Silent(false);
  ASSERT_TRUE(Heard_Again([] { return Control::Manager::Last_State() != State::Disconnected; }));
  EXPECT_EQ(Telescope::Image_Of(Control::Manager::Last_State()), Telescope::Image_Of(State::Parked)) << Why();
}

INSTANTIATE_TEST_SUITE_P(Lines, Outage_While_Parking, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Cut" : "Silent"; });

INSTANTIATE_TEST_SUITE_P(Lines, Line_Outage,
                         testing::Values(Outage{Line::Serial, false}, Outage{Line::Serial, true},
                                         Outage{Line::Udp, false}),
                         Name_Of);

}  // namespace
