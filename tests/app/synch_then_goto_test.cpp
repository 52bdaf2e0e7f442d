// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// Gotos of the links on the whole road the program gives them: the links' handlers, the
// manager, the telescope thread, the mount drive and a controller. The controller is the
// simulated one, the UDP controller emulated with the reply time of a real network, or
// the serial controller emulated at the far end of a pseudo-terminal. The program clock
// jumps to the end of every sleep and the controllers run in lock step, so a slew of half
// a minute takes a fraction of a second.
//
// A synch from the ASCOM driver and, a moment later, a goto from an LX200 client: the
// mount, parked, is synchronised on the zenith; the goto asks for a star an hour east of
// the meridian at +40 degrees (some 70 degrees up). Whatever the gap between the two,
// also while the mount still moves onto the zenith, the goto is answered as carried out
// and the mount arrives at the star, and every position the controller reports and every
// position the telescope plans stays within the axis limits and above the horizon.
//
// A goto from rest to a star above the horizon that the mount's axis limits keep out of
// reach on both pier sides: refused to the LX200 client and to the driver, and shown.

#include <gtest/gtest.h>

#include "tests/app/whole_road.h"

namespace {

using namespace Road;

struct Case {
  Line line;
  double gap;  // seconds of the program clock from the synch to the goto
};

std::string Name_Of(const testing::TestParamInfo<Case>& info) {
  char name[64];
  const char* const line = info.param.line == Line::Udp      ? "Udp"
                           : info.param.line == Line::Serial ? "Serial"
                                                             : "Simulated";
  std::snprintf(name, sizeof name, "%s_%dms", line, static_cast<int>(std::lround(info.param.gap * 1000)));
  return name;
}

// A goto watched on the control thread.
class Goto_Watch : public Whole_Road {
 protected:
  // While the time line runs, where the controller stands and where the telescope has
  // planned the mount to be at the end of the slice it sent last, and to arrive.
  void Look() override {
    const Telescope::Control_Task::Task_State& t = Telescope::Control_Task::Task();
    if (t.The_Current_Time == Time::Ut{} || !Motor::Io::Position_Is_Known()) {
      return;
    }
    const Motor::Values reported = Motor::Io::Actual_Data().Positions;
    const Motor::Values planned = Axes(Motor::M1().Sb, Motor::M2().Sb);
    const Motor::Values arriving = Axes(Motor::M1().Se, Motor::M2().Se);
    std::lock_guard guard(lock_);
    Check("reported", reported, t.Tb);
    Check("planned", planned, t.Tb);
    Check("planned arrival", arriving, t.Tb);
    // The program clock races while the mount rests (the simulation runs as fast as it
    // can then): the slew is timed by the time line, from its first slice towards the star.
    if (goto_ && t.Get_Direction && t.Get_Direction(t.Id, t.Tb) == *goto_) {
      if (t.The_State == State::Approaching && !approaching_from_) approaching_from_ = t.Tb;
      if (t.The_State == State::Tracking && !tracking_from_) tracking_from_ = t.Tb;
    }
  }
  // Axis angles: within the limits, and the tube above the horizon. Whatever the pier
  // side, the altitude follows from the mount frame (pole height, hour angle = first
  // axis - 180 degrees, declination = second axis).
  void Check(const char* what, const Motor::Values& axes, Time::Ut at) {
    constexpr double Radians = M_PI / 180.0;
    const double phi = Angle::Degrees_Of(Angle::Signed_Of(Parameter::Pole_Height())) * Radians;
    const double a1 = axes[Device::D1] * Radians;
    const double a2 = axes[Device::D2] * Radians;
    const double altitude =
        std::asin(std::sin(phi) * std::sin(a2) + std::cos(phi) * std::cos(a2) * std::cos(a1 - M_PI)) / Radians;
    lowest_ = std::min(lowest_, altitude);
    if ((altitude < Horizon || !Motor::In_Limits(axes)) && ++faults_ <= 3) {
      ADD_FAILURE() << what << " axes (" << axes[Device::D1] << ", " << axes[Device::D2] << ") at "
                    << Time::Image_Of(at, false) << ": altitude " << altitude << " degrees"
                    << (Motor::In_Limits(axes) ? "" : ", beyond the limits");
    }
  }

  std::mutex lock_;  // the fields below, written on the control thread
  std::optional<Space::Direction> goto_;
  std::optional<Time::Ut> approaching_from_;
  std::optional<Time::Ut> tracking_from_;
  double lowest_ = 90.0;
  int faults_ = 0;
};

class Synch_Then_Goto : public Goto_Watch, public testing::WithParamInterface<Case> {
 protected:
  void SetUp() override { Start(GetParam().line); }
};

TEST_P(Synch_Then_Goto, TheGotoIsCarriedOutAndTheMountArrivesOnAPathAboveTheHorizon) {
  ASSERT_TRUE(Eventually([] { return Control::Manager::Last_State() == State::Parked; }));

  // The driver synchronises on the zenith.
  const Space::Direction zenith = Space::Direction_Of(Parameter::Latitude(), Time::Lmst());
  Os::Ascom::Session pipe;
  pipe.Handle("RA:" + Number(Angle::Hours_Of(zenith.Ra)));
  pipe.Handle("DEC:" + Number(Angle::Degrees_Of(Angle::Signed_Of(zenith.Dec))));
  const Time::Ut synch_sent = Time::Universal();
  pipe.Handle("Sy");
  ASSERT_TRUE(Fixture::Wait_Until(synch_sent + Time::Ut{std::llround(GetParam().gap * 1e9)}));

  // The client asks for a star an hour east of the meridian, in whole seconds.
  const long ra_seconds = std::lround((Angle::Hours_Of(Time::Lmst()) + 1.0) * 3600.0) % 86400;
  const Space::Direction star = Space::Direction_Of(Angle::Of_Degrees(40.0), Angle::Of_Hours(ra_seconds / 3600.0));
  {
    std::lock_guard guard(lock_);
    goto_ = star;
  }
  EXPECT_EQ(Lx200::Answer_Of(":Sr" + Ra_Of(star) + "#"), "1");
  EXPECT_EQ(Lx200::Answer_Of(":Sd+40*00:00#"), "1");
  EXPECT_EQ(Lx200::Answer_Of(":MS#"), "0");

  Telescope::Data data;
  const testing::AssertionResult arrives = Comes([&data, &star] {
    data = Telescope::Information();
    return data.Status == State::Tracking && Near(data.Target_Direction, star) && Near(data.Actual_Direction, star);
  });
  EXPECT_TRUE(arrives) << "the mount " << Telescope::Image_Of(data.Status) << " at "
                       << Angle::Degrees_Of(data.Actual_Direction.Ra) << ", "
                       << Angle::Degrees_Of(Angle::Signed_Of(data.Actual_Direction.Dec));
  std::lock_guard guard(lock_);
  if (arrives) {
    ASSERT_TRUE(approaching_from_ && tracking_from_);
    // Across the meridian, or not: at 6 degrees/s and 3 degrees/s**2 half a turn takes 32 s.
    EXPECT_LT(*tracking_from_ - *approaching_from_, 40 * Second);
  }
  EXPECT_EQ(faults_, 0) << "lowest altitude " << lowest_;
}

// A drive of the parameter file's range, as the user writes it; a 60 degree goto and the
// time its profile takes (up to the top speed and down again, and the cruise between).
struct Drive_Case {
  const char* name;
  const char* clock;         // Clocks Per Second
  const char* steps;         // steps per revolution of both axes
  const char* top_speed;     // the last of the Moving Speed List
  const char* acceleration;  // of both axes
  double profile;            // seconds
  friend void PrintTo(const Drive_Case& c, std::ostream* out) { *out << c.name; }
};

// Synchronised on the zenith, the mount is sent 60 degrees east (four hours of right
// ascension at the zenith's declination). It arrives within its profile's time and a few
// seconds more for the drive's whole steps, its first-step period and the time line's half
// seconds; it is never TRACKING while far off.
class Drive_Goto : public Goto_Watch, public testing::WithParamInterface<Drive_Case> {
 protected:
  void SetUp() override { Start(Line::Simulated); }
  std::string Parameters() override {
    const Drive_Case& c = GetParam();
    std::string text = Whole_Road::Parameters();
    const std::pair<std::string, std::string> changes[] = {
        {"First Steps Per Revolution = 1232086", std::string("First Steps Per Revolution = ") + c.steps},
        {"Second Steps Per Revolution = 1232086", std::string("Second Steps Per Revolution = ") + c.steps},
        {"Clocks Per Second = 5000000", std::string("Clocks Per Second = ") + c.clock},
        {"10'/s, 6\u00B0/s", std::string("10'/s, ") + c.top_speed},
        {"First Acceleration = 3\u00B0/s", std::string("First Acceleration = ") + c.acceleration},
        {"Second Acceleration = 3\u00B0/s", std::string("Second Acceleration = ") + c.acceleration}};
    for (const auto& [from, to] : changes) {
      const std::size_t at = text.find(from);
      EXPECT_NE(at, std::string::npos) << from;
      if (at != std::string::npos) {
        text.replace(at, from.size(), to);
      }
    }
    return text;
  }
  // Where the controller stands while the telescope tracks: at the planned position.
  void Look() override {
    Goto_Watch::Look();
    const Telescope::Control_Task::Task_State& t = Telescope::Control_Task::Task();
    if (t.The_State != State::Tracking || !Motor::Io::Position_Is_Known()) {
      return;
    }
    const Motor::Values reported = Motor::Io::Actual_Data().Positions;
    const double off = std::max(std::abs(std::remainder(reported[Device::D1] - Motor::M1().Sb, 360.0)),
                                std::abs(std::remainder(reported[Device::D2] - Motor::M2().Sb, 360.0)));
    std::lock_guard guard(lock_);
    farthest_tracking_ = std::max(farthest_tracking_, off);
  }

  double farthest_tracking_ = 0.0;  // degrees from the planned position while TRACKING
};

TEST_P(Drive_Goto, ASixtyDegreeGotoArrivesWithinItsProfilesTime) {
  ASSERT_TRUE(Eventually([] { return Control::Manager::Last_State() == State::Parked; }));
  const Space::Direction zenith = Space::Direction_Of(Parameter::Latitude(), Time::Lmst());
  Synch_On(zenith);
  ASSERT_TRUE(Comes([&zenith] { return Tracks(zenith); }));

  const long ra_seconds = std::lround((Angle::Hours_Of(Time::Lmst()) + 4.0) * 3600.0) % 86400;
  const long dec = std::lround(Angle::Degrees_Of(Angle::Signed_Of(zenith.Dec)));
  const Space::Direction star =
      Space::Direction_Of(Angle::Of_Degrees(static_cast<double>(dec)), Angle::Of_Hours(ra_seconds / 3600.0));
  {
    std::lock_guard guard(lock_);
    goto_ = star;
  }
  EXPECT_EQ(Lx200::Answer_Of(":Sr" + Ra_Of(star) + "#"), "1");
  char dec_command[32];
  std::snprintf(dec_command, sizeof dec_command, ":Sd%+03ld*00:00#", dec);
  EXPECT_EQ(Lx200::Answer_Of(dec_command), "1");
  EXPECT_EQ(Lx200::Answer_Of(":MS#"), "0");

  EXPECT_TRUE(Comes([&star] { return Tracks(star); }));
  std::lock_guard guard(lock_);
  ASSERT_TRUE(approaching_from_ && tracking_from_);
  EXPECT_LT(*tracking_from_ - *approaching_from_, Time::Ut{std::llround((GetParam().profile + 6.0) * 1e9)});
  EXPECT_LT(farthest_tracking_, 0.5) << "degrees from the planned position while TRACKING";
  EXPECT_EQ(faults_, 0) << "lowest altitude " << lowest_;
}

INSTANTIATE_TEST_SUITE_P(Drives, Drive_Goto,
                         testing::Values(
                             // A coarse drive whose first step from rest (C0, some 0.11 s) is longer than a sixteenth
                             // of a second: it used to creep a step a slot, and the status line said TRACKING while
                             // the mount was still some 60 degrees short. 60 degrees at 0.6 degrees/s**2: 20 s.
                             Drive_Case{"Coarse", "2017933", "44537", "6\u00B026'/s", "0\u00B036'/s", 20.0},
                             // The file's clock and steps at 1 degree/s**2, the file's 10 MHz and 5,000,000 steps,
                             // and 16 MHz with 10,000,000 steps, each at 6 degrees/s: refused at the start once.
                             Drive_Case{"FileClockAtOneDegree", "5000000", "1232086", "6\u00B0/s", "1\u00B0/s", 16.0},
                             Drive_Case{"TenMegahertz", "10000000", "5000000", "6\u00B0/s", "3\u00B0/s", 12.0},
                             Drive_Case{"SixteenMegahertz", "16000000", "10000000", "6\u00B0/s", "3\u00B0/s", 12.0}),
                         [](const testing::TestParamInfo<Drive_Case>& info) { return std::string(info.param.name); });

// The mount parked low in the east, with the limits of a pole 60 degrees high: on either
// pier side its second axis reaches no further south than 30 degrees below the equator.
class Goto_Beyond_The_Limits : public Whole_Road {
 protected:
  void SetUp() override {
    Start(Line::Simulated, Earth::Direction_Of(Angle::Of_Degrees(0.0), Angle::Of_Degrees(90.0), false),
          Angle::Of_Degrees(60.0));
  }
};

// Accepted from rest, such a goto used to fail at the first tick of its time line, and
// its client had been told it was carried out.
TEST_F(Goto_Beyond_The_Limits, IsRefusedToTheLinksAndShownAndTheMountStays) {
  ASSERT_TRUE(Eventually([] { return Control::Manager::Last_State() == State::Parked; }));
  const Motor::Values parked = Motor::Io::Actual_Data().Positions;
  const bool side = Motor::Is_Inverse();
  // On the meridian at -35 degrees: some 6 degrees up, above the horizon of 2 degrees.
  const Space::Direction star = Space::Direction_Of(Angle::Of_Degrees(-35.0), Time::Lmst());
  ASSERT_TRUE(Sky_Line::Is_Above(star, Time::Lmst()));

  EXPECT_EQ(Lx200::Answer_Of(":Sr" + Ra_Of(star) + "#"), "1");
  EXPECT_EQ(Lx200::Answer_Of(":Sd-35*00:00#"), "1");
  EXPECT_EQ(Lx200::Answer_Of(":MS#"), "2not reachable#");
  EXPECT_EQ(User::View_For_Tests().Status_Line, "PARKED - goto not executed");
  EXPECT_EQ(Motor::Is_Inverse(), side);

  Os::Ascom::Session pipe;
  pipe.Handle("RA:" + Number(Angle::Hours_Of(star.Ra)));
  pipe.Handle("DEC:-35.0");
  pipe.Handle("Sl");
  EXPECT_EQ(pipe.Handle("i"), "false");

  const std::vector<std::string> lines = Fixture::Log_Lines(Application::Composure("test", "log"));
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "<E> Control - goto not executed"), 2);
  // Nothing has moved, nor moves.
  ASSERT_TRUE(Fixture::Wait_Until(Time::Universal() + 3 * Second));
  const Motor::Values now = Motor::Io::Actual_Data().Positions;
  EXPECT_EQ(now[Device::D1], parked[Device::D1]);
  EXPECT_EQ(now[Device::D2], parked[Device::D2]);
  EXPECT_EQ(Telescope::Information().Status, State::Parked);
  // Nor has the pier side the drive keeps for the mount changed: the park position is
  // recognised by it (a later start would otherwise take the parked mount as stopped), and
  // the next goto would try the other side first.
  EXPECT_EQ(Motor::Is_Inverse(), side);
}

// While the mount tracks, such a goto is refused as well (the planetarium's link checks
// neither the horizon nor the limits), and the pier side the drive keeps stays the side the
// mount stands on: turned, the position reported would be mirrored and the next goto
// planned from the wrong side.
TEST_F(Goto_Beyond_The_Limits, WhileTrackingIsRefusedAndThePierSideStays) {
  ASSERT_TRUE(Eventually([] { return Control::Manager::Last_State() == State::Parked; }));
  const Space::Direction reachable = Star(1.0, 40);
  ASSERT_EQ(Goto(reachable), "0");
  ASSERT_TRUE(Comes([&reachable] { return Tracks(reachable); }));
  const bool side = Motor::Is_Inverse();

  const Space::Direction beyond = Space::Direction_Of(Angle::Of_Degrees(-35.0), Time::Lmst());
  EXPECT_FALSE(Control::Goto_Handler(beyond));
  EXPECT_EQ(Motor::Is_Inverse(), side);
  ASSERT_TRUE(Eventually([] { return Control::Manager::Last_State() == State::Stopped; }));
  EXPECT_EQ(Motor::Is_Inverse(), side);
  // Where the mount stopped, it points near the star it tracked: not mirrored.
  const Telescope::Data data = Telescope::Information();
  EXPECT_LT(std::abs(Angle::Degrees_Of(Angle::Signed_Of(data.Actual_Direction.Dec)) - 40.0), 1.0)
      << Angle::Degrees_Of(Angle::Signed_Of(data.Actual_Direction.Dec));
  const Space::Direction next = Star(2.0, 30);
  EXPECT_EQ(Goto(next), "0");
  EXPECT_TRUE(Comes([&next] { return Tracks(next); }));
}

// A UDP controller that takes the request to start its time line and does not start it,
// while the program clock stands (nothing decides the goto before its client's limit): the
// client is told the goto is refused, and it is never carried out later. Once the
// controller starts its lines again, a goto arrives.
class Held_Controller : public Whole_Road {
 protected:
  void SetUp() override {
    Start(Line::Udp);
    Control::Set_Goto_Answer_Limit_For_Tests(300ms);
  }
};

TEST_F(Held_Controller, AGotoFromRestIsRefusedInTimeAndNeverMovesTheMount) {
  ASSERT_TRUE(Eventually([] { return Control::Manager::Last_State() == State::Parked; }));
  const Motor::Values parked = Motor::Io::Actual_Data().Positions;
  udp_->Set_Line_Refused(true);
  const Space::Direction star = Star(1.0, 40);
  EXPECT_EQ(clock_.Holding([&star] { return Goto(star); }), "2not reachable#");
  ASSERT_TRUE(Eventually([] { return User::View_For_Tests().Status_Line == "PARKED - goto not executed"; }))
      << User::View_For_Tests().Status_Line;
  // The telescope has given the follow up; some ticks' time on, nothing has moved.
  ASSERT_TRUE(Fixture::Wait_Until(Time::Universal() + 2 * Second));
  const Motor::Values now = Motor::Io::Actual_Data().Positions;
  EXPECT_EQ(now[Device::D1], parked[Device::D1]);
  EXPECT_EQ(now[Device::D2], parked[Device::D2]);
  EXPECT_EQ(Telescope::Information().Status, State::Parked);
  const std::vector<std::string> lines = Fixture::Log_Lines(Application::Composure("test", "log"));
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "<E> Control - goto refused after it was answered as carried out"),
            0);

  udp_->Set_Line_Refused(false);
  Control::Set_Goto_Answer_Limit_For_Tests(60s);
  EXPECT_EQ(Goto(star), "0");
  EXPECT_TRUE(Comes([&star] { return Tracks(star); }));
}

// The mount was left away from its park position (READY at the start): the driver
// synchronises on the star it points at, and an LX200 client asks for another one a
// moment later. Whatever the gap, the goto is either carried out and arrives, or
// refused while the mount stays on the synch's star: a refused goto never moves it.
class Synch_Then_Goto_From_Ready : public Whole_Road, public testing::WithParamInterface<double> {
 protected:
  void SetUp() override {
    // On the meridian at +40 degrees (hour angle = first axis - 180 degrees).
    stored_ = Motor::Stored_Data{false, false, Axes(180.0, 40.0)};
    Start(Line::Simulated);
  }
};

TEST_P(Synch_Then_Goto_From_Ready, ARefusedGotoNeverMovesTheMount) {
  ASSERT_TRUE(Eventually([] { return Control::Manager::Last_State() == State::Ready; }));
  const Space::Direction synched = Star(0.0, 40);
  const Space::Direction other = Star(1.0, 30);
  const Time::Ut synch_sent = Time::Universal();
  Synch_On(synched);
  ASSERT_TRUE(Fixture::Wait_Until(synch_sent + Time::Ut{std::llround(GetParam() * 1e9)}));
  const std::string answer = Goto(other);
  if (answer == "0") {
    EXPECT_TRUE(Comes([&other] { return Tracks(other); }));
    return;
  }
  EXPECT_EQ(answer, "2not reachable#");
  // The mount follows the synch's star, and goes on doing so.
  ASSERT_TRUE(Comes([&synched] { return Tracks(synched); }));
  ASSERT_TRUE(Fixture::Wait_Until(Time::Universal() + 20 * Second));
  EXPECT_TRUE(Tracks(synched)) << "the refused goto moved the mount: "
                               << Telescope::Image_Of(Telescope::Information().Status);
}

INSTANTIATE_TEST_SUITE_P(Gaps, Synch_Then_Goto_From_Ready, testing::Values(0.0, 0.05, 0.1, 0.2),
                         [](const testing::TestParamInfo<double>& info) {
                           return std::to_string(static_cast<int>(std::lround(info.param * 1000))) + "ms";
                         });

constexpr double Gaps[] = {0.0, 0.05, 0.2, 0.4, 0.7, 1.0, 2.0, 3.0};

INSTANTIATE_TEST_SUITE_P(Simulated, Synch_Then_Goto,
                         testing::Values(Case{Line::Simulated, Gaps[0]}, Case{Line::Simulated, Gaps[1]},
                                         Case{Line::Simulated, Gaps[2]}, Case{Line::Simulated, Gaps[3]},
                                         Case{Line::Simulated, Gaps[4]}, Case{Line::Simulated, Gaps[5]},
                                         Case{Line::Simulated, Gaps[6]}, Case{Line::Simulated, Gaps[7]}),
                         Name_Of);
INSTANTIATE_TEST_SUITE_P(Udp, Synch_Then_Goto,
                         testing::Values(Case{Line::Udp, Gaps[0]}, Case{Line::Udp, Gaps[1]}, Case{Line::Udp, Gaps[2]},
                                         Case{Line::Udp, Gaps[3]}, Case{Line::Udp, Gaps[4]}, Case{Line::Udp, Gaps[5]},
                                         Case{Line::Udp, Gaps[6]}, Case{Line::Udp, Gaps[7]}),
                         Name_Of);
INSTANTIATE_TEST_SUITE_P(Serial, Synch_Then_Goto,
                         testing::Values(Case{Line::Serial, Gaps[0]}, Case{Line::Serial, Gaps[1]},
                                         Case{Line::Serial, Gaps[2]}, Case{Line::Serial, Gaps[3]},
                                         Case{Line::Serial, Gaps[4]}, Case{Line::Serial, Gaps[5]},
                                         Case{Line::Serial, Gaps[6]}, Case{Line::Serial, Gaps[7]}),
                         Name_Of);

}  // namespace
