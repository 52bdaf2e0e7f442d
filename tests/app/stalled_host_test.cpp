// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// A host held up right as the time line of a goto starts: the whole process is paused from
// outside for a second and a half, as a loaded machine or a debugger holds a program up.
// Every thread stands, the emulated controller's too, while real time runs on. Taken up
// again, the mount arrives at the star and tracks it: the controller in lock step waits for
// the host's slices however long the host takes, and no wait of the test counts the pause
// against the road.

#include <gtest/gtest.h>

#include "tests/app/whole_road.h"

namespace {

using namespace Road;

std::string Name_Of(const testing::TestParamInfo<Line>& info) { return info.param == Line::Udp ? "Udp" : "Serial"; }

class Stalled_Host : public Whole_Road, public testing::WithParamInterface<Line> {
 protected:
  void SetUp() override { Start(GetParam()); }
};

TEST_P(Stalled_Host, AGotoPausedAsItsTimeLineStartsArrives) {
  ASSERT_TRUE(Eventually([] { return Control::Manager::Last_State() == State::Parked; }));
  const Space::Direction star = Star(1.0, 40);
  ASSERT_EQ(Goto(star), "0");  // answered at the first tick of its time line
  ASSERT_NO_FATAL_FAILURE(Fixture::Pause_Process(1500ms));
  EXPECT_TRUE(Comes([&star] { return Tracks(star); }));
  const std::vector<std::string> lines = Fixture::Log_Lines(Application::Composure("test", "log"));
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "<E> Telescope - controller error - mount stopped"), 0);
}

INSTANTIATE_TEST_SUITE_P(Lines, Stalled_Host, testing::Values(Line::Udp, Line::Serial), Name_Of);

}  // namespace
