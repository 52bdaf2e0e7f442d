// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The mount drive against the simulated controller, with the receiver and simulation
// threads running. The program clock jumps to the end of every sleep and the simulation
// runs in lock step with the receiver, so controller time runs as fast as the host
// answers and no test waits out the seconds of a motion.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "foundation/application.h"
#include "foundation/log.h"
#include "foundation/os_clock.h"
#include "mount/motor_io.h"
#include "mount/motor_io_protocol.h"
#include "mount/motor_io_protocol_simulation.h"
#include "mount/motor_seams.h"
#include "pointing/numerics.h"
#include "pointing/parameter.h"
#include "tests/foundation/scratch.h"
#include "tests/mount/jumping_clock.h"
#include "tests/mount/mount_fixture.h"

namespace {

using Device::D1;
using Device::D2;
using Fixture::Jumping_Clock;
using Fixture::Wait_Until;
namespace Simulation = Motor::Io::Protocol::Simulation;

constexpr double Step = 0.0001;  // degrees per step on both axes
constexpr std::int32_t Frequency = 8'000'000;
constexpr std::int32_t Steps_Per_Revolution = 3'600'000;
constexpr Time::Ut Second{1'000'000'000};

Motor::Position Position_Of_Degrees(double first, double second) {
  return Motor::Position_Of(Angle::Of_Degrees(first), Angle::Of_Degrees(second));
}

Angle::Signed Speed_Of(double degrees_per_second) { return Angle::Signed_Of_Degrees(degrees_per_second); }

class Simulated_Mount : public testing::Test {
 protected:
  virtual std::optional<Motor::Stored_Data> Stored() const { return std::nullopt; }
  void SetUp() override {
    Motor::Set_Stored_Data(Stored());
    // The parameters' start value of the controller connection is the simulation.
    ASSERT_EQ(Parameter::Telescope_Connection().Kind, Parameter::Connection_Kind::Is_Simulated);
    Motor::Connect_Communication();
    Device::Steps_Per_Revolution steps;
    steps[D1] = Steps_Per_Revolution;
    steps[D2] = Steps_Per_Revolution;
    // 2 degrees/s at most, accelerations 1 and 0.5 degrees/s**2, park at (90, 40).
    Motor::Define(Angle::Of_Degrees(1.0), Angle::Of_Degrees(0.5), Angle::Of_Degrees(2.0), Position_Of_Degrees(90, 40),
                  Angle::Of_Degrees(50.0), Angle::Of_Degrees(10.0), Frequency, steps);
    Simulation::Set_Pacing(Simulation::Pacing::Lock_Step);
    Motor::Open_Communication([this](Motor::State s) { recorder.Handle(s); });
  }
  void TearDown() override {
    Motor::Close_Communication();
    Simulation::Set_Pacing(Simulation::Pacing::Real_Time);
    EXPECT_GE(recorder.Wait_For(Motor::State::Terminated), 0);
  }
  // Initialises the controller and gives it the stored position: the mount is parked.
  void Connect() { Fixture::Connect_Parked(recorder); }
  void Expect_At(double first, double second) {
    const Motor::Information now = Motor::Io::Actual_Data();
    EXPECT_NEAR(now.Positions[D1], first, Step * 1.0001);
    EXPECT_NEAR(now.Positions[D2], second, Step * 1.0001);
  }

  // The end of a move is reported with the next half-second report, or with the one after
  // it when the arrival falls just before a report. The recording thread reads the program
  // clock a moment after the report, and another thread's sleep may have moved it on by a
  // few microseconds by then.
  static void Expect_Reported_After_Arrival(Time::Ut reported, Time::Ut predicted) {
    const double late = std::chrono::duration<double>(reported - predicted).count();
    EXPECT_GT(late, -1.0);
    EXPECT_LE(late, 1.0 + 0.001);
  }
  Jumping_Clock clock{Os::Clock::Utc(2026, 3, 20, 21, 0, 0)};
  Os::Clock::Scoped_Source source{clock};
  Fixture::Recorder recorder;
};

TEST_F(Simulated_Mount, DefineAndConnectFindTheMountParked) {
  Connect();
  const Motor::Position_Data data = Motor::Positions();
  ASSERT_TRUE(data.Positions.Is_Defined);
  EXPECT_NEAR(Angle::Degrees_Of(data.Positions.First), 90.0, Step);
  EXPECT_NEAR(Angle::Degrees_Of(data.Positions.Second), 40.0, Step);
  EXPECT_FALSE(data.Inverted);
  EXPECT_TRUE(Motor::Stored_State().Is_Parked);
  EXPECT_EQ(Motor::Version(), Motor::Hardware_Version::Unknown);
  EXPECT_FALSE(Motor::Board_Temperature_Is_Known());
  EXPECT_EQ(Motor::Synch_State(), Device::Time_Synch_State::Idle);
}

TEST_F(Simulated_Mount, PositionsToADirectionAndStopsThereWithinOneStep) {
  Connect();
  const std::size_t before = recorder.Count();
  const Time::Ut start = Time::Universal();
  const Time::Ut predicted = clock.Holding([] { return Motor::Time_When_Positioned(Position_Of_Degrees(100, 45)); });
  const Time::Ut after = Time::Universal();
  // 10 degrees at 2 degrees/s and 1 degree/s**2: 7 s; 5 degrees at 0.5 degrees/s**2: 6.3 s.
  EXPECT_GE(predicted - 7 * Second, start - Second / 100);
  EXPECT_LE(predicted - 7 * Second, after + Second / 100);
  const int moving = recorder.Wait_For(Motor::State::Positioning, before);
  ASSERT_GE(moving, 0);
  const int done = recorder.Wait_For(Motor::State::Positioned, static_cast<std::size_t>(moving));
  ASSERT_GE(done, 0);
  Expect_At(100.0, 45.0);
  Expect_Reported_After_Arrival(recorder.At(done), predicted);
  EXPECT_FALSE(Motor::Stored_State().Is_Parked);
}

TEST_F(Simulated_Mount, PredictsTheDurationOfAMove) {
  Connect();
  // vm = 2 degrees/s, am = 1 degree/s**2: 1 degree is a triangle of 2 s.
  std::size_t before = recorder.Count();
  Time::Ut start = Time::Universal();
  Time::Ut predicted = clock.Holding([] { return Motor::Time_When_Positioned(Position_Of_Degrees(91, 40)); });
  EXPECT_GE(predicted - 2 * Second, start - Second / 100);
  EXPECT_LE(predicted - 2 * Second, Time::Universal() + Second / 100);
  int moving = recorder.Wait_For(Motor::State::Positioning, before);
  ASSERT_GE(moving, 0);
  int done = recorder.Wait_For(Motor::State::Positioned, static_cast<std::size_t>(moving));
  ASSERT_GE(done, 0);
  Expect_Reported_After_Arrival(recorder.At(done), predicted);
  Expect_At(91.0, 40.0);
}

TEST_F(Simulated_Mount, PositionsBeyondTheMeridianOnTheOtherPierSideAndParks) {
  Connect();
  std::size_t before = recorder.Count();
  Motor::Time_When_Positioned(Position_Of_Degrees(185, 30));
  // The pier side changes as the move is commanded: a report of the resting controller
  // that crosses the command reads as the end of a move, so wait for the move first.
  int moving = recorder.Wait_For(Motor::State::Positioning, before);
  ASSERT_GE(moving, 0);
  ASSERT_GE(recorder.Wait_For(Motor::State::Positioned, static_cast<std::size_t>(moving)), 0);
  EXPECT_TRUE(Motor::Is_Inverse());
  Expect_At(5.0, 150.0);  // the controller counts the axes on the present side
  const Motor::Position_Data data = Motor::Positions();
  EXPECT_NEAR(Angle::Degrees_Of(data.Positions.First), 185.0, Step * 1.0001);
  EXPECT_NEAR(Angle::Degrees_Of(data.Positions.Second), 30.0, Step * 1.0001);
  before = recorder.Count();
  Motor::Time_When_Parked();
  moving = recorder.Wait_For(Motor::State::Parking, before);
  ASSERT_GE(moving, 0);
  ASSERT_GE(recorder.Wait_For(Motor::State::Parked, static_cast<std::size_t>(moving)), 0);
  EXPECT_FALSE(Motor::Is_Inverse());
  Expect_At(90.0, 40.0);
  EXPECT_TRUE(Motor::Stored_State().Is_Parked);
}

TEST_F(Simulated_Mount, SynchronisesOnATargetBeyondTheMeridian) {
  Connect();
  const std::size_t before = recorder.Count();
  Motor::Synch_Position(Position_Of_Degrees(200, 30));  // taken on the other pier side
  EXPECT_TRUE(Motor::Is_Inverse());
  Expect_At(20.0, 150.0);
  ASSERT_GE(recorder.Wait_For(Motor::State::Positioned, before), 0);
  // The next report of the controller confirms the stored position.
  ASSERT_TRUE(Wait_Until(Time::Universal() + Second));
  EXPECT_NEAR(Motor::Stored_State().Actual_Position[D1], 20.0, Step);
  EXPECT_NEAR(Motor::Stored_State().Actual_Position[D2], 150.0, Step);
}

TEST_F(Simulated_Mount, AControllerThatFailsEndsItsLinkAndTheDriveStillShutsDown) {
  Connect();
  // A deceleration with no ramp position left for its second step is a controller fault.
  Motor::Io::Action_List bad;
  bad.Append({0, 100, 5, Motor::Io::Acceleration_Kind::Decelerate, Motor::Io::Step_Direction::Forward});
  Motor::Io::Protocol::Transfer(bad, Motor::Io::No_Actions);
  bool closed = false;
  for (int attempt = 0; attempt < 2000 && !closed; ++attempt) {
    try {
      Motor::Io::Actual_Data();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    } catch (const Motor::Driver_Closing&) {
      closed = true;
    }
  }
  EXPECT_TRUE(closed);
  // TearDown closes the drive: the receiver leaves its loop and reports Terminated.
}

TEST_F(Simulated_Mount, MovesByHandAndStops) {
  Connect();
  const std::size_t before = recorder.Count();
  Motor::Direct(D1, Speed_Of(1.0));
  const int moving = recorder.Wait_For(Motor::State::Directing, before);
  ASSERT_GE(moving, 0);
  ASSERT_TRUE(Wait_Until(Time::Universal() + 5 * Second));
  Motor::Stop();
  ASSERT_GE(recorder.Wait_For(Motor::State::Positioned, static_cast<std::size_t>(moving)), 0);
  const Motor::Information stopped = Motor::Io::Actual_Data();
  // At least 1 s of ramp up, 4 s at 1 degree/s and 1 s of ramp down.
  EXPECT_GT(stopped.Positions[D1], 90.0 + 4.5);
  EXPECT_NEAR(stopped.Positions[D2], 40.0, Step / 2);
  ASSERT_TRUE(Wait_Until(Time::Universal() + 2 * Second));
  EXPECT_EQ(Motor::Io::Actual_Data().Positions[D1], stopped.Positions[D1]);
}

TEST_F(Simulated_Mount, MovesBackwardByHand) {
  Connect();
  const std::size_t before = recorder.Count();
  Motor::Direct(D2, Speed_Of(-0.5));
  const int moving = recorder.Wait_For(Motor::State::Directing, before);
  ASSERT_GE(moving, 0);
  ASSERT_TRUE(Wait_Until(Time::Universal() + 3 * Second));
  Motor::Stop();
  ASSERT_GE(recorder.Wait_For(Motor::State::Positioned, static_cast<std::size_t>(moving)), 0);
  EXPECT_LT(Motor::Io::Actual_Data().Positions[D2], 40.0 - 1.0);
}

// A mount that was left standing on the other pier side, not parked.
class Unparked_Mount : public Simulated_Mount {
 protected:
  std::optional<Motor::Stored_Data> Stored() const override {
    Motor::Values position;
    position[D1] = 20.0;
    position[D2] = 150.0;
    return Motor::Stored_Data{false, true, position};
  }
};

TEST_F(Unparked_Mount, ReportsItsPositionOnTheNormalSideAndIsReadyAfterAMove) {
  ASSERT_GE(recorder.Wait_For(Motor::State::Startup), 0);
  Motor::Initialize();
  ASSERT_GE(recorder.Wait_For(Motor::State::Ready), 0);
  Motor::Define_Positions();
  for (int attempt = 0; attempt < 2000 && !Motor::Io::Position_Is_Known(); ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  const Motor::Position_Data data = Motor::Positions();
  ASSERT_TRUE(data.Positions.Is_Defined);
  EXPECT_TRUE(data.Inverted);
  EXPECT_NEAR(Angle::Degrees_Of(data.Positions.First), 200.0, Step);
  EXPECT_NEAR(Angle::Degrees_Of(data.Positions.Second), 30.0, Step);
  EXPECT_FALSE(Motor::Was_Parked());
  // Never parked in this run: the end of a move is Ready, not Positioned.
  const std::size_t before = recorder.Count();
  Motor::Time_When_Positioned(Position_Of_Degrees(120, 30));
  const int moving = recorder.Wait_For(Motor::State::Positioning, before);
  ASSERT_GE(moving, 0);
  EXPECT_GE(recorder.Wait_For(Motor::State::Ready, static_cast<std::size_t>(moving)), 0);
  EXPECT_FALSE(recorder.Has(Motor::State::Positioned, before));
  Expect_At(120.0, 30.0);
}

// The telescope thread's part in a tracking run against the simulated controller.
class Tracking : public Simulated_Mount {
 protected:
  void Run(Fixture::Tracker::Target_Function target, Time::Ut duration, bool with_goto) {
    tracker.Run(std::move(target), duration, with_goto, [this] { Connect(); });
  }
  Fixture::Tracker::Target_Function Moving_At(double rate) { return tracker.Moving_At(rate); }
  double Mean_Error(Time::Ut from, Time::Ut to) { return tracker.Mean_Error(from, to); }

  Fixture::Tracker tracker{recorder, [] { return Simulation::Controller_Time(); }, Frequency, Step};
};

TEST_F(Tracking, FollowsTheSiderealRateForTenMinutesWithoutDrift) {
  Run(Moving_At(360.0 / 86164.0905), 600 * Second, false);
  EXPECT_NEAR(Mean_Error(Second, 60 * Second), Mean_Error(540 * Second, 600 * Second), 0.1);
}

// Half a degree per second: ramps at the start, then hundreds of steps per action.
TEST_F(Tracking, FollowsAFastTargetWithoutLosingTicks) {
  Run(Moving_At(0.5), 30 * Second, false);
  EXPECT_NEAR(Mean_Error(2 * Second, 10 * Second), Mean_Error(20 * Second, 30 * Second), 0.1);
}

// Tracking with the drive's trace on: the receiver traces the mean period of the
// controller's half-second reports while they come one after another.
class Traced_Tracking : public Tracking {
 protected:
  void SetUp() override {
    Application::Start();
    std::ofstream(Application::Composure("Log", "ini"))
        << "[File]\nName = " << Log_Name() << "\nFlush = True\n[Filter]\nCategories = Motor\n";
    Log::Start();
    Tracking::SetUp();
  }
  void TearDown() override {
    Tracking::TearDown();
    Log::Stop();
  }
  static std::string Log_Name() { return Application::Composure("test", "log"); }
  // The texts of the log lines that begin with the label, the label left out.
  static std::vector<std::string> Traced(const std::string& label) {
    std::ifstream file(Log_Name());
    std::vector<std::string> result;
    std::string line;
    while (std::getline(file, line)) {
      const std::size_t at = line.find(") => Motor - " + label);
      if (at != std::string::npos) {
        result.push_back(line.substr(at + 13 + label.size()));
      }
    }
    return result;
  }
  Fixture::Scratch scratch;
};

TEST_F(Traced_Tracking, TracesTheMeanPeriodOfTheReports) {
  Run(Moving_At(0.0), 5 * Second, false);
  Motor::Close_Communication();
  const std::vector<std::string> counters = Traced("<COUNTER>");
  const std::vector<std::string> durations = Traced("<DURATION>");
  ASSERT_GE(counters.size(), 20u);
  ASSERT_EQ(durations.size(), counters.size());
  // The first report of the run starts the period; each later one counts. The test's
  // clock lets single periods come out a clock step or two long or short (or, the first,
  // even close to zero while the controller catches up), so only the mean over the whole
  // run is checked against the half second.
  for (std::size_t index = 0; index < counters.size(); ++index) {
    EXPECT_EQ(counters[index], " " + std::to_string(index + 1));
  }
  EXPECT_NEAR(std::stod(durations.back()), 0.5, 0.03);
}

// A star through the sky-to-mount conversion (a site on the equator at the parameters'
// start values): a goto of 60 degrees from the park position, then ten minutes on it.
TEST_F(Tracking, GoesToAStarAndFollowsItThroughTheSkyToMountConversion) {
  Run(
      [this](Time::Ut at) {
        // Thirty degrees east of the meridian when the track starts.
        const Angle::Value ra = Time::Lmst_Of(tracker.Start()) + Angle::Of_Degrees(30.0);
        return Numerics::Position_Of(Space::Direction_Of(Angle::Of_Degrees(20.0), ra), Space::Unknown_Direction, at,
                                     Motor::Is_Inverse());
      },
      660 * Second, true);
  EXPECT_NEAR(Mean_Error(60 * Second, 120 * Second), Mean_Error(600 * Second, 660 * Second), 0.1);
}

// Without a fast clock: the periodic reports come every half second of real time. Each gap
// is timed on the test thread, which a busy machine may hold up now and then: a held-up
// fetch lengthens one gap and shortens the next, so the pace is the gaps' median.
TEST(Simulation_Pace, ReportsEveryHalfSecondOfRealTime) {
  Device::Steps_Per_Revolution steps;
  steps[D1] = Steps_Per_Revolution;
  steps[D2] = Steps_Per_Revolution;
  Motor::Values epsilon;
  Motor::Io::Define(Frequency, steps, {2.0, 1.0, D1}, {2.0, 1.0, D2}, epsilon);
  Simulation::Set_Pacing(Simulation::Pacing::Real_Time);
  Simulation::Start();
  EXPECT_EQ(Simulation::Actual_Stepper_State(), Device::State::Startup);
  Simulation::Actual_Stepper_State();  // the first periodic report, after the first clock step
  constexpr std::size_t Timed_Gaps = 5;
  std::vector<double> gaps;
  auto last = std::chrono::steady_clock::now();
  while (gaps.size() < Timed_Gaps) {
    Simulation::Actual_Stepper_State();
    const auto now = std::chrono::steady_clock::now();
    gaps.push_back(std::chrono::duration<double>(now - last).count());
    last = now;
  }
  Simulation::Finish();
  EXPECT_NEAR(Fixture::Median_Of(gaps), 0.5, 0.1);
  EXPECT_THROW(Simulation::Actual_Stepper_State(), Motor::Driver_Closing);
}

}  // namespace
