// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// A goto whose second axis barely moves, on the whole road the program gives an LX200
// client: the links' handlers, the manager, the telescope thread, the mount drive and a
// controller (the UDP controller emulated with the reply time of a real network, the
// serial controller emulated at the far end of a pseudo-terminal, the simulated one). The
// program clock jumps to the end of every sleep and the controllers run in lock step.
//
// Paris, 4 October 2026 shortly after 21:12 UTC. The mount tracks a star under the pole
// (RA 11:17:36, Dec +51.425, 11 degrees high), which it came to from a star 1.4 degrees
// south of it: the declination axis slewed last, and then stood. The client asks for
// another star (RA 12:36:03, Dec +51.341, 14.5 degrees high): the hour axis turns some 20
// degrees, the declination axis only about a tenth of a degree. It creeps all through the
// slew, a few steps in every sixteenth of a second, and those actions must last their half
// second: a controller that runs out of them stops the mount (the UDP controller with
// NO_ACTION_PROVIDED), and the mount never arrives.

#include <gtest/gtest.h>

#include "tests/app/whole_road.h"

namespace {

using namespace Road;

std::string Name_Of(const testing::TestParamInfo<Line>& info) {
  return info.param == Line::Udp ? "Udp" : info.param == Line::Serial ? "Serial" : "Simulated";
}

Space::Direction Star_At(int ra_h, int ra_m, int ra_s, double declination) {
  return Space::Direction_Of(Angle::Of_Degrees(declination), Angle::Of_Hours(ra_h + ra_m / 60.0 + ra_s / 3600.0));
}

class Slow_Second_Axis : public Whole_Road, public testing::WithParamInterface<Line> {
 protected:
  Slow_Second_Axis() : Whole_Road(Os::Clock::Utc(2026, 10, 4, 21, 12, 0)) {}
  void SetUp() override { Start(GetParam()); }

  // Whether the mount tracks a star and points at it: this low, the refraction the mount
  // points with parts the two by some minutes of arc.
  static bool Tracks(const Space::Direction& star) {
    const Telescope::Data data = Telescope::Information();
    const double ra = std::remainder(Angle::Degrees_Of(data.Actual_Direction.Ra) - Angle::Degrees_Of(star.Ra), 360.0);
    const double dec =
        Angle::Degrees_Of(Angle::Signed_Of(data.Actual_Direction.Dec)) - Angle::Degrees_Of(Angle::Signed_Of(star.Dec));
    return data.Status == State::Tracking && Near(data.Target_Direction, star) && std::abs(ra) < 0.3 &&
           std::abs(dec) < 0.3;
  }

  // The client's goto to RA and Dec as it sends them.
  static std::string Goto(const std::string& ra, const std::string& dec) {
    EXPECT_EQ(Lx200::Answer_Of(":Sr" + ra + "#"), "1");
    EXPECT_EQ(Lx200::Answer_Of(":Sd" + dec + "#"), "1");
    return Lx200::Answer_Of(":MS#");
  }
};

TEST_P(Slow_Second_Axis, TheGotoArrivesAndTheControllerNeverRunsOutOfActions) {
  ASSERT_TRUE(Eventually([] { return Control::Manager::Last_State() == State::Parked; }));
  const Space::Direction south = Star_At(11, 17, 36, 50.0);
  ASSERT_EQ(Goto("11:17:36", "+50*00:00"), "0");
  ASSERT_TRUE(Comes([&south] { return Tracks(south); }));
  const Space::Direction first = Star_At(11, 17, 36, 51.425);
  ASSERT_EQ(Goto("11:17:36", "+51*25:30"), "0");
  ASSERT_TRUE(Comes([&first] { return Tracks(first); }));
  // The declination axis stands while the mount tracks.
  ASSERT_TRUE(Fixture::Wait_Until(Time::Universal() + 3 * Second));
  ASSERT_TRUE(Tracks(first));

  const Space::Direction second = Star_At(12, 36, 3, 51.341);
  ASSERT_EQ(Goto("12:36:03", "+51*20:28"), "0");
  Telescope::Data data;
  EXPECT_TRUE(Eventually([&data, &second] {
    data = Telescope::Information();
    return Tracks(second) || data.Status == State::Stopped;
  }));
  EXPECT_TRUE(Tracks(second)) << "the mount " << Telescope::Image_Of(data.Status) << " at "
                              << Angle::Degrees_Of(data.Actual_Direction.Ra) << ", "
                              << Angle::Degrees_Of(Angle::Signed_Of(data.Actual_Direction.Dec));
  EXPECT_EQ(data.Stopped_By, Telescope::Stop_Cause::None);
  const std::vector<std::string> lines = Fixture::Log_Lines(Application::Composure("test", "log"));
  for (const char* line : {"<E> Udp - NO_ACTION_PROVIDED", "<E> Simulation - no actions received",
                           "<E> Telescope - controller error - mount stopped"}) {
    EXPECT_EQ(std::count(lines.begin(), lines.end(), line), 0) << line;
  }
}

INSTANTIATE_TEST_SUITE_P(Lines, Slow_Second_Axis, testing::Values(Line::Udp, Line::Serial, Line::Simulated), Name_Of);

}  // namespace
