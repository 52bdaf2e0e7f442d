// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "foundation/os_clock.h"
#include "mount/motor.h"
#include "mount/motor_io_protocol_simulation.h"

namespace {

using Motor::Io::Acceleration_Kind;
using Motor::Io::Action;
using Motor::Io::Step_Direction;
using Motor::Io::Protocol::Simulation::Action_State;
using Motor::Io::Protocol::Simulation::Controller;
constexpr auto Keep_Speed = Acceleration_Kind::Keep_Speed;
constexpr auto Forward = Step_Direction::Forward;
constexpr auto Backward = Step_Direction::Backward;
constexpr auto Undefined = Step_Direction::Undefined;

// 10000 ticks per second: a clock step of 10 ms is 100 ticks, half a second 5000.
constexpr Motor::Io::Natural Frequency = 10'000;
constexpr Motor::Io::Natural C0 = 4000;
const Action Long_Pause{1'000'000, 0, 0, Keep_Speed, Undefined};

class Simulated_Controller : public testing::Test {
 protected:
  // Initialised, positions set, clock synchronised; the reports of these steps are taken.
  void Synchronise() {
    model.Set_Initial_Count(C0, C0);
    model.Set_Positions({0, 0});
    model.Synchronize();
    EXPECT_EQ(model.Take_Report(), Device::State::Synchronised);
  }
  // Advances the clock until it has passed the given controller time.
  void Run_Until(std::int64_t ticks) {
    while (model.The_Time() <= ticks) {
      model.Advance();
    }
  }
  // The moments at which the axis acts next, recorded at every clock step until a time.
  std::vector<std::int64_t> Next_Steps_Until(Device::Drive d, std::int64_t ticks) {
    std::vector<std::int64_t> result;
    while (model.The_Time() <= ticks) {
      model.Advance();
      if (result.empty() || result.back() != model.Axis(d).Next_Step) {
        result.push_back(model.Axis(d).Next_Step);
      }
    }
    return result;
  }
  Controller model{Frequency};
};

TEST_F(Simulated_Controller, ReportsEachRequestAtOnceAndThenEveryHalfSecond) {
  ASSERT_TRUE(model.Report_Is_Due());
  EXPECT_EQ(model.Take_Report(), Device::State::Startup);
  EXPECT_FALSE(model.Report_Is_Due());
  model.Advance();
  EXPECT_FALSE(model.Report_Is_Due());
  model.Advance();  // the clock has moved on since the start
  EXPECT_TRUE(model.Report_Is_Due());
  model.Set_Initial_Count(C0, C0);
  EXPECT_EQ(model.Take_Report(), Device::State::Initialized);
  model.Set_Positions({10, -20});
  EXPECT_EQ(model.Take_Report(), Device::State::Stopped);
  EXPECT_TRUE(model.Position_Known());
  model.Update(Device::D1, Long_Pause);
  model.Update(Device::D2, Long_Pause);
  model.Synchronize();
  EXPECT_EQ(model.Take_Report(), Device::State::Synchronised);
  int reports = 0;
  while (model.The_Time() < 10 * Frequency) {
    model.Advance();
    if (model.Report_Is_Due()) {
      EXPECT_EQ(model.Take_Report(), Device::State::Synchronised);
      ++reports;
    }
  }
  EXPECT_EQ(reports, 19);  // at 0.51 s, 1.01 s, ... 9.51 s
  EXPECT_EQ(model.Step_Data().Positions, (Motor::Io::Step_Positions{10, -20}));
}

TEST_F(Simulated_Controller, KeepSpeedSpreadsTheExtraTicksOverTheSteps) {
  Synchronise();
  model.Update(Device::D1, {2, 100, 3, Keep_Speed, Forward});
  model.Update(Device::D1, Long_Pause);
  model.Update(Device::D2, Long_Pause);
  const auto next = Next_Steps_Until(Device::D1, Frequency / 2 + 400);
  // Steps at 5000, 5100, 5201; the next action starts 302 ticks after the first step.
  ASSERT_GE(next.size(), 4u);
  EXPECT_EQ(next[0], 5000);
  EXPECT_EQ(next[1], 5100);
  EXPECT_EQ(next[2], 5201);
  EXPECT_EQ(next[3], 5302);
  EXPECT_EQ(model.Step_Data().Positions.M1, 3);
}

TEST_F(Simulated_Controller, GuidingOffsetFoldsIntoTheCruise) {
  Synchronise();
  model.Define_For(Device::D1, 2);
  model.Update(Device::D1, {0, 100, 3, Keep_Speed, Backward});  // 3 backward less 2: 1 step in 300 ticks
  model.Update(Device::D1, {0, 100, 2, Keep_Speed, Backward});  // 2 backward less 2: a pause of 200 ticks
  model.Update(Device::D1, Long_Pause);
  model.Update(Device::D2, Long_Pause);
  Run_Until(Frequency / 2);
  EXPECT_EQ(model.Axis(Device::D1).Next_Step, 5300);
  EXPECT_EQ(model.Step_Data().Positions.M1, -1);
  Run_Until(5300);
  model.Define_For(Device::D1, 0);
  EXPECT_EQ(model.Axis(Device::D1).Next_Step, 5500);
  Run_Until(6000);
  EXPECT_EQ(model.Step_Data().Positions.M1, -1);
  EXPECT_EQ(model.Step_Data().Offsets.M1, 4);
}

TEST_F(Simulated_Controller, UpdatePositionsReplacesTheGuidingOffset) {
  Synchronise();
  model.Define_For(Device::D1, 7);
  model.Update(Device::D1, {700, 0, 0, Keep_Speed, Undefined});  // a pause becomes 7 steps forward
  model.Update(Device::D1, Long_Pause);
  model.Update(Device::D2, Long_Pause);
  Run_Until(Frequency / 2);
  model.Define_For(Device::D1, 0);
  Run_Until(Frequency / 2 + 800);
  ASSERT_EQ(model.Step_Data().Offsets.M1, 7);
  ASSERT_EQ(model.Step_Data().Positions.M1, 7);
  model.Update_Positions({5, -5});
  EXPECT_EQ(model.Step_Data().Positions, (Motor::Io::Step_Positions{5, -5}));
  EXPECT_EQ(model.Step_Data().Offsets, (Motor::Io::Step_Positions{0, 0}));
}

TEST_F(Simulated_Controller, MissingActionsHaltBothAxesAndDropLaterOnes) {
  Synchronise();
  Run_Until(Frequency / 2 + 100);
  EXPECT_EQ(model.Axis(Device::D1).State, Action_State::Halted);
  EXPECT_EQ(model.Axis(Device::D2).State, Action_State::Halted);
  EXPECT_TRUE(model.Has_Error());
  ASSERT_TRUE(model.Report_Is_Due());
  EXPECT_EQ(model.Take_Report(), Device::State::Stopped);
  model.Update(Device::D1, {0, 100, 5, Keep_Speed, Forward});
  Run_Until(Frequency);
  EXPECT_EQ(model.Step_Data().Positions.M1, 0);
  model.Set_Positions({0, 0});
  EXPECT_FALSE(model.Has_Error());
  model.Update(Device::D1, {0, C0, 5, Keep_Speed, Forward});  // slow: it halts at once when done
  Run_Until(4 * Frequency);
  EXPECT_EQ(model.Step_Data().Positions.M1, 5);
}

TEST_F(Simulated_Controller, PauseWithoutTicksIsAnError) {
  Synchronise();
  model.Update(Device::D1, {0, 0, 0, Keep_Speed, Undefined});
  model.Update(Device::D1, Long_Pause);
  model.Update(Device::D2, Long_Pause);
  Run_Until(Frequency / 2);
  EXPECT_TRUE(model.Has_Error());
}

TEST_F(Simulated_Controller, PointToPointListEndsAtItsTargetAndStops) {
  model.Set_Initial_Count(C0, C0);
  model.Set_Positions({0, 0});
  model.Take_Report();
  for (const Action& a : Motor::Io::Action_List_For(100, C0, 1000)) {
    model.Update(Device::D1, a);
  }
  for (const Action& a : Motor::Io::Action_List_For(-37, C0, 1000)) {
    model.Update(Device::D2, a);
  }
  // The first gap of a ramp from standstill is c0 - 2 c0 div 5.
  model.Advance();
  EXPECT_EQ(model.Axis(Device::D1).Next_Step, C0 - 2 * C0 / 5);
  Device::State last = Device::State::Stopped;
  while (model.The_Time() < 20 * Frequency) {
    model.Advance();
    if (model.Report_Is_Due()) {
      last = model.Take_Report();
    }
  }
  EXPECT_EQ(last, Device::State::Stopped);
  EXPECT_EQ(model.Step_Data().Positions, (Motor::Io::Step_Positions{100, -37}));
  EXPECT_EQ(model.Axis(Device::D1).State, Action_State::Halted);
  EXPECT_FALSE(model.Has_Error());
}

TEST_F(Simulated_Controller, StopRampRunsInTheDirectionOfMotion) {
  model.Set_Initial_Count(C0, C0);
  model.Set_Positions({0, 0});
  // Ten steps forward at a quarter of C0, then nothing: the axis runs out of actions at
  // speed, and the stop ramp is built in a slot that was never written (it holds Backward).
  model.Update(Device::D1, {0, C0 / 4, 10, Keep_Speed, Forward});
  Run_Until(9500);
  ASSERT_EQ(model.Step_Data().Positions.M1, 10);
  Run_Until(3 * Frequency);
  // From a quarter of C0 the ramp is (3 x 4)**2 div 16 = 9 steps, still forward.
  EXPECT_EQ(model.Step_Data().Positions.M1, 19);
  EXPECT_EQ(model.Axis(Device::D1).State, Action_State::Halted);
  EXPECT_EQ(model.The_Event(), Device::State::Stopped);
}

TEST_F(Simulated_Controller, StopAllRampsDownARunningAxis) {
  model.Set_Initial_Count(C0, C0);
  model.Set_Positions({0, 0});
  model.Update(Device::D1, {0, C0 / 4, 1000, Keep_Speed, Backward});
  Run_Until(9500);
  ASSERT_EQ(model.Step_Data().Positions.M1, -10);
  model.Stop_All();
  Run_Until(3 * Frequency);
  EXPECT_EQ(model.Step_Data().Positions.M1, -19);
  EXPECT_EQ(model.Axis(Device::D1).State, Action_State::Halted);
  EXPECT_FALSE(model.Has_Error());
}

TEST_F(Simulated_Controller, StopAllWhileSynchronisedReportsStopping) {
  Synchronise();
  model.Update(Device::D1, {0, C0 / 4, 1000, Keep_Speed, Forward});  // fast: it ramps down
  model.Update(Device::D2, Long_Pause);
  Run_Until(Frequency / 2 + 100);
  if (model.Report_Is_Due()) {
    model.Take_Report();
  }
  model.Stop_All();
  ASSERT_TRUE(model.Report_Is_Due());
  EXPECT_EQ(model.Take_Report(), Device::State::Stopping);
}

TEST_F(Simulated_Controller, RingRefusesToOverwriteAnActionNotYetRun) {
  model.Set_Initial_Count(C0, C0);
  const Action first{0, 100, 1, Keep_Speed, Forward};
  EXPECT_TRUE(model.Update(Device::D1, first));
  for (int count = 1; count < Motor::Io::Protocol::Simulation::Ring_Size; ++count) {
    ASSERT_TRUE(model.Update(Device::D1, {0, 200, 2, Keep_Speed, Backward}));
  }
  EXPECT_FALSE(model.Update(Device::D1, {0, 300, 3, Keep_Speed, Backward}));
  EXPECT_EQ(model.Axis(Device::D1).Count, Motor::Io::Protocol::Simulation::Ring_Size);
  EXPECT_EQ(model.Axis(Device::D1).Ring[0], first);
}

}  // namespace

namespace {

// The program clock set an hour forward: the simulation goes on from the new time instead
// of running through the hour's 360000 clock steps at once.
TEST(Simulation_Thread, FollowsAClockSetForwardWithoutCatchingUp) {
  namespace Simulation = Motor::Io::Protocol::Simulation;
  Os::Clock::Manual clock{Os::Clock::Utc(2026, 3, 20, 21, 0, 0)};
  Os::Clock::Scoped_Source source{clock};
  Device::Steps_Per_Revolution steps;
  steps[Device::D1] = 36000;
  steps[Device::D2] = 36000;
  Motor::Values epsilon;
  Motor::Io::Define(Frequency, steps, {2.0, 1.0, Device::D1}, {2.0, 1.0, Device::D2}, epsilon);
  Simulation::Set_Pacing(Simulation::Pacing::Real_Time);
  Simulation::Start();
  auto wait_for_step = [](std::int64_t beyond) {
    for (int attempt = 0; attempt < 2000 && Simulation::Controller_Time() <= beyond; ++attempt) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return Simulation::Controller_Time();
  };
  const std::int64_t before = wait_for_step(0);  // the first clock step, at the start
  clock.Advance(std::chrono::hours(1));
  EXPECT_GT(wait_for_step(before), before);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_LE(Simulation::Controller_Time(), before + 2 * Frequency / 100);
  // The thread sleeps on the program clock: keep it going until it has finished.
  std::atomic<bool> finished{false};
  std::thread ticker([&] {
    while (!finished) {
      clock.Advance(std::chrono::milliseconds(10));
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  Simulation::Finish();
  finished = true;
  ticker.join();
}

}  // namespace

namespace {

// A clock that moves on two seconds every time it is read, as if the reading thread were
// held up between its readings; it records what it is asked to wait for.
class Late_Clock final : public Os::Clock::Source {
 public:
  Os::Clock::Time_Point Now() override {
    now_ += std::chrono::seconds(2);
    return now_;
  }
  std::chrono::seconds Utc_Offset(Os::Clock::Time_Point) override { return std::chrono::seconds(0); }
  void Sleep_Until(Os::Clock::Time_Point until) override {
    longest_wait = std::max(longest_wait, until - now_);
    now_ = std::max(now_, until);
  }
  Os::Clock::Duration longest_wait{0};

 private:
  Os::Clock::Time_Point now_ = Os::Clock::Utc(2026, 3, 20, 21, 0, 0);
};

// A start time that has passed by the time the thread looks again is not waited for.
TEST(Simulation_Start_Time, ALateThreadDoesNotWaitForAStartThatHasPassed) {
  namespace Simulation = Motor::Io::Protocol::Simulation;
  Late_Clock clock;
  Os::Clock::Scoped_Source source{clock};
  EXPECT_THROW(Simulation::Synchronize_Start_Time(), Motor::Driver_Closing);  // the simulation is not running
  EXPECT_LE(clock.longest_wait, Os::Clock::Duration{0});
}

}  // namespace
