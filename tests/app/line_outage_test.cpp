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
  ASSERT_TRUE(Eventually([] { return Control::Manager::Last_State() == State::Disconnected; }));
  const Time::Ut silent_from = Time::Universal();
  ASSERT_TRUE(Eventually([&silent_from] {
    Os::Clock::Sleep_For(100ms);
    return Time::Universal() - silent_from >= 12 * Second;
  }));
  Set_Silent(false);
  ASSERT_TRUE(Eventually([] { return Control::Manager::Last_State() > State::Ready; }));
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

INSTANTIATE_TEST_SUITE_P(Lines, Line_Outage,
                         testing::Values(Outage{Line::Serial, false}, Outage{Line::Serial, true},
                                         Outage{Line::Udp, false}),
                         Name_Of);

}  // namespace
