// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The mount drive end to end over each real controller link, against an emulated
// controller that executes the action lists like the simulated one: connect, gotos,
// stops and tracking. The program clock jumps to the end of every sleep and the
// controller runs in lock step with the host.

#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "mount/motor.h"
#include "mount/motor_io.h"
#include "mount/motor_io_protocol.h"
#include "mount/motor_seams.h"
#include "tests/mount/controller_emulator.h"
#include "tests/mount/mount_fixture.h"

namespace {

using Device::D1;
using Device::D2;

constexpr double Step = 0.0001;  // degrees per step on both axes
constexpr std::int32_t Frequency = 8'000'000;
constexpr std::int32_t Steps_Per_Revolution = 3'600'000;
constexpr Time::Ut Second{1'000'000'000};

enum class Line { Udp, Serial };

Motor::Position Position_Of_Degrees(double first, double second) {
  return Motor::Position_Of(Angle::Of_Degrees(first), Angle::Of_Degrees(second));
}

class Linked_Mount : public testing::TestWithParam<Line> {
 protected:
  void SetUp() override {
    Motor::Set_Stored_Data(std::nullopt);
    if (GetParam() == Line::Udp) {
      udp_ = std::make_unique<Emulator::Udp_Controller>(Frequency);
      emulator_ = udp_.get();
      udp_->Connected(Motor::Io::Protocol::Do_Connect);
    } else {
      serial_ = std::make_unique<Emulator::Serial_Controller>(Frequency);
      emulator_ = serial_.get();
      Parameter::Connection connection;
      connection.Kind = Parameter::Connection_Kind::Is_Serial;
      connection.Port = serial_->Port();
      Motor::Io::Protocol::Do_Connect(connection);
    }
    Device::Steps_Per_Revolution steps;
    steps[D1] = Steps_Per_Revolution;
    steps[D2] = Steps_Per_Revolution;
    // 2 degrees/s at most, accelerations 1 and 0.5 degrees/s**2, park at (90, 40).
    Motor::Define(Angle::Of_Degrees(1.0), Angle::Of_Degrees(0.5), Angle::Of_Degrees(2.0), Position_Of_Degrees(90, 40),
                  Angle::Of_Degrees(50.0), Angle::Of_Degrees(10.0), Frequency, steps);
    Motor::Open_Communication([this](Motor::State s) { recorder.Handle(s); });
  }
  void TearDown() override {
    Motor::Close_Communication();
    EXPECT_GE(recorder.Wait_For(Motor::State::Terminated), 0);
  }
  // Initialises the controller and gives it the stored position: the mount is parked.
  void Connect() { Fixture::Connect_Parked(recorder); }
  // Where the program and the controller see the axes.
  void Expect_At(double first, double second) {
    const Motor::Information now = Motor::Io::Actual_Data();
    EXPECT_NEAR(now.Positions[D1], first, Step * 1.0001);
    EXPECT_NEAR(now.Positions[D2], second, Step * 1.0001);
    const Motor::Io::Step_Information steps = emulator_->Step_Data();
    EXPECT_EQ(Motor::Io::N_Of(now.Positions[D1], D1), steps.Positions.M1);
    EXPECT_EQ(Motor::Io::N_Of(now.Positions[D2], D2), steps.Positions.M2);
  }

  Fixture::Jumping_Clock clock{Os::Clock::Utc(2026, 3, 20, 21, 0, 0)};
  Os::Clock::Scoped_Source source{clock};
  Fixture::Recorder recorder;
  Emulator::Controller* emulator_ = nullptr;
  std::unique_ptr<Emulator::Udp_Controller> udp_;

 private:
  std::unique_ptr<Emulator::Serial_Controller> serial_;
};

TEST_P(Linked_Mount, ConnectsAndFindsTheMountParked) {
  Connect();
  const Motor::Position_Data data = Motor::Positions();
  ASSERT_TRUE(data.Positions.Is_Defined);
  EXPECT_NEAR(Angle::Degrees_Of(data.Positions.First), 90.0, Step);
  EXPECT_NEAR(Angle::Degrees_Of(data.Positions.Second), 40.0, Step);
  EXPECT_TRUE(Motor::Stored_State().Is_Parked);
  if (GetParam() == Line::Udp) {
    EXPECT_EQ(Motor::Version(), Motor::Hardware_Version::Stepper_Version_1);
    EXPECT_EQ(Motor::Board_Temperature().Raw(), 319);
  } else {
    EXPECT_EQ(Motor::Version(), Motor::Hardware_Version::Unknown);
    EXPECT_FALSE(Motor::Board_Temperature_Is_Known());
  }
  EXPECT_EQ(Motor::Synch_State(), Device::Time_Synch_State::Idle);
}

TEST_P(Linked_Mount, GoesToADirectionAndStopsThereWithinOneStep) {
  Connect();
  const std::size_t before = recorder.Count();
  clock.Holding([] { return Motor::Time_When_Positioned(Position_Of_Degrees(100, 45)); });
  const int moving = recorder.Wait_For(Motor::State::Positioning, before);
  ASSERT_GE(moving, 0);
  ASSERT_GE(recorder.Wait_For(Motor::State::Positioned, static_cast<std::size_t>(moving)), 0);
  Expect_At(100.0, 45.0);
  EXPECT_FALSE(Motor::Stored_State().Is_Parked);
}

TEST_P(Linked_Mount, StopsAMoveByHand) {
  Connect();
  const std::size_t before = recorder.Count();
  Motor::Direct(D1, Angle::Signed_Of_Degrees(1.0));
  const int moving = recorder.Wait_For(Motor::State::Directing, before);
  ASSERT_GE(moving, 0);
  ASSERT_TRUE(Fixture::Wait_Until(Time::Universal() + 3 * Second));
  Motor::Stop();
  ASSERT_GE(recorder.Wait_For(Motor::State::Positioned, static_cast<std::size_t>(moving)), 0);
  const Motor::Information stopped = Motor::Io::Actual_Data();
  // At least 1 s of ramp up, then 1 degree/s, and 1 s of ramp down.
  EXPECT_GT(stopped.Positions[D1], 90.0 + 2.5);
  EXPECT_NEAR(stopped.Positions[D2], 40.0, Step / 2);
  ASSERT_TRUE(Fixture::Wait_Until(Time::Universal() + Second));
  Expect_At(stopped.Positions[D1], 40.0);
}

// Half a degree per second: ramps at the start, then hundreds of steps per action.
TEST_P(Linked_Mount, FollowsAFastTargetWithoutLosingTicks) {
  Fixture::Tracker tracker(
      recorder, [this] { return emulator_->Controller_Time(); }, Frequency, Step);
  tracker.Run(tracker.Moving_At(0.5), 20 * Second, false, [this] { Connect(); });
  EXPECT_NEAR(tracker.Mean_Error(2 * Second, 8 * Second), tracker.Mean_Error(14 * Second, 20 * Second), 0.1);
}

// A goto to a target that moves at the sidereal rate, then a minute on it.
TEST_P(Linked_Mount, GoesToASiderealTargetAndFollowsIt) {
  Fixture::Tracker tracker(
      recorder, [this] { return emulator_->Controller_Time(); }, Frequency, Step);
  const double rate = 360.0 / 86164.0905;
  tracker.Run(
      [&tracker, rate](Time::Ut at) {
        const double s = std::chrono::duration<double>(at - tracker.Start()).count();
        return Position_Of_Degrees(100.0 + rate * s, 45.0);
      },
      70 * Second, true, [this] { Connect(); });
  EXPECT_NEAR(tracker.Mean_Error(20 * Second, 40 * Second), tracker.Mean_Error(50 * Second, 70 * Second), 0.1);
}

// The UDP controller, answering as on a real network, milliseconds after each request.
using Linked_Udp_Mount = Linked_Mount;

// A synch gives the controller its position, and the follow it raises starts the time
// line at once. The position goes out before the start of the line, and the slices of the
// line start where the controller then stands, however late its answers come.
TEST_P(Linked_Udp_Mount, ATimeLineStartedRightAfterASynchStartsFromTheSynchedPosition) {
  Connect();
  udp_->Set_Reply_Time(std::chrono::milliseconds(50));
  // The synch comes while a poll waits for its answer: its position waits in the link.
  const std::size_t requests = udp_->Requests().size();
  ASSERT_TRUE(Fixture::Eventually([&] { return udp_->Requests().size() > requests; }));
  ASSERT_TRUE(Motor::Synch_Position(Position_Of_Degrees(120, 60)));
  Motor::Synchronize();
  EXPECT_NEAR(Motor::M1().Sb, 120.0, Step);
  EXPECT_NEAR(Motor::M2().Sb, 60.0, Step);
  Expect_At(120.0, 60.0);
}

std::string Name_Of_Line(const testing::TestParamInfo<Line>& info) {
  return info.param == Line::Udp ? "Udp" : "Serial";
}

INSTANTIATE_TEST_SUITE_P(Udp, Linked_Udp_Mount, testing::Values(Line::Udp), Name_Of_Line);

INSTANTIATE_TEST_SUITE_P(Lines, Linked_Mount, testing::Values(Line::Udp, Line::Serial), Name_Of_Line);

}  // namespace
