// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The telescope as the program runs it: the control thread, the mount drive, its
// receiver thread and the simulated controller, with the parameters of a default
// parameter file (latitude 48.85 degrees, a 1,232,086-step axis, 6 degrees/s). The
// simulation runs in lock step on a program clock that jumps to the end of every sleep,
// so ten minutes of tracking take a fraction of a second.
//
// At every tick while the mount tracks, the controller's position at the report is
// checked against where the planned path puts the target then, and against where the
// sidereal time alone puts it.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <numbers>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "foundation/application.h"
#include "foundation/log.h"
#include "mount/motor.h"
#include "mount/motor_io.h"
#include "mount/motor_io_protocol_simulation.h"
#include "mount/motor_seams.h"
#include "mount/telescope.h"
#include "mount/telescope_control_task.h"
#include "mount/telescope_seams.h"
#include "pointing/alignment.h"
#include "pointing/numerics.h"
#include "pointing/parameter.h"
#include "pointing/stellarium.h"
#include "tests/foundation/scratch.h"
#include "tests/mount/jumping_clock.h"
#include "tests/mount/program_start.h"
#include "tests/mount/telescope_printers.h"

namespace {

using Fixture::Wait_Until;
using Telescope::State;
using Telescope::Control_Task::Event;
using Telescope::Control_Task::Task_State;
namespace Simulation = Motor::Io::Protocol::Simulation;

constexpr Time::Ut Second{1'000'000'000};

class Simulated_Telescope : public testing::Test {
 protected:
  void SetUp() override {
    Fixture::Start_Program(scratch, Log_Name(), "Debug");
    ASSERT_EQ(Parameter::Telescope_Connection().Kind, Parameter::Connection_Kind::Is_Simulated);
    if (is_unreadable) {
      Motor::Set_Stored_Data_Unknown();
    } else {
      Motor::Set_Stored_Data(stored);  // none: the mount stands parked
    }
    Motor::Connect_Communication();
    Fixture::Define_Mount();
    step = 360.0 / Parameter::Steps_Per_Revolution()[Device::D1];
    Simulation::Set_Pacing(Simulation::Pacing::Lock_Step);
    Telescope::Set_Goto_Handler([this] { ++gotos; });
    Telescope::Start([this] { On_Update(); });
    ASSERT_TRUE(Wait_For(first_state));
  }
  void TearDown() override {
    clock.Let_Go();  // held still by a test that failed on the way
    Telescope::Close();
    Telescope::Reset_For_Tests();
    Simulation::Set_Pacing(Simulation::Pacing::Real_Time);
    Log::Stop();
  }

  // A star at a fixed right ascension and declination: Hour_Angle degrees west of the
  // meridian now.
  static Space::Direction Star_At(double hour_angle, double declination) {
    return Space::Direction_Of(Angle::Of_Degrees(declination),
                               Time::Lmst_Of(Time::Universal()) - Angle::Of_Degrees(hour_angle));
  }
  void Follow(const Space::Direction& star, Time::Ut arriving_time = Time::Ut{}) {
    Telescope::Define_Space_Access([this, star](const Name::Id&, Time::Ut at) { return Target_At(star, at); },
                                   Name::No_Id);
    Telescope::Follow(arriving_time);
  }
  Space::Direction Target_At(const Space::Direction& star, Time::Ut at) {
    {
      // On the control thread: held here while the host stalls.
      std::unique_lock guard(gate_lock);
      if (hold) {
        held = true;
        gate.notify_all();
        gate.wait(guard, [this] { return !hold; });
        held = false;
      }
    }
    std::lock_guard guard(target_lock);
    return at >= lost_from ? Space::Unknown_Direction : star;
  }

  // The host stalls for the span (a busy computer): the control thread stands in the middle
  // of a tick of the followed target while the controller runs on.
  void Stall_For(std::chrono::milliseconds span) {
    {
      std::unique_lock guard(gate_lock);
      hold = true;
      ASSERT_TRUE(gate.wait_for(guard, std::chrono::seconds(20), [this] { return held; }));
    }
    Simulation::Run_Ahead(span);
    {
      std::lock_guard guard(gate_lock);
      hold = false;
    }
    gate.notify_all();
  }
  // Checks the tracking of the next follow from its first tick on.
  void Check_Next_Follow(Time::Ut span) {
    Track_For(span);
    std::lock_guard guard(lock);
    check_from = Time::Ut{};
  }
  void Check_Nothing() {
    std::lock_guard guard(lock);
    check_from = Time::In_The_Future;
  }

  // The states the thread has been in, in order; waits (real time, at most 20 s) until
  // the state has been entered after the given number of updates.
  bool Wait_For(State the_state, std::size_t from = 0) {
    std::unique_lock guard(lock);
    return changed.wait_for(guard, std::chrono::seconds(20), [&] {
      for (std::size_t index = from; index < states.size(); ++index) {
        if (states[index] == the_state) {
          return true;
        }
      }
      return false;
    });
  }
  std::size_t Updates() {
    std::lock_guard guard(lock);
    return states.size();
  }
  // The ticks checked are those of a window of the thread's own time line, fixed on the
  // thread itself: in lock step the simulation runs on however slowly this test's thread
  // goes (on a busy host by hours, and a star sets meanwhile).
  //
  // The window of the tracking of the next follow: from its first tick for the given span.
  void Track_For(Time::Ut span) {
    std::lock_guard guard(lock);
    track_for = span;
  }
  // The window from Begin after the slice the controller runs now, for the given span: the
  // slices planned until then may still hold a hand correction, or the time shift before
  // its last increment.
  void Check_Window(Time::Ut begin, Time::Ut span) {
    Telescope::Inspect([&](Task_State& t) {
      std::lock_guard guard(lock);
      check_from = t.The_Current_Time + begin;
      check_until = check_from + span;
      state_at_end.reset();
    });
  }
  // Waits (real time, at most 20 s) until the window has ended, and tells whether the
  // thread tracked at its end.
  bool Tracks_Through() {
    std::unique_lock guard(lock);
    return changed.wait_for(guard, std::chrono::seconds(20), [&] { return state_at_end.has_value(); }) &&
           *state_at_end == State::Tracking;
  }
  static bool State_Is(State the_state) { return Telescope::Information().Status == the_state; }

  // The test's thread holds the program clock from the first update on which the condition
  // holds: a key is pressed or released at a moment the thread has seen, not hours of the
  // simulation later (in lock step it runs on as fast as the host answers, and a star sets).
  void Hold_Clock_When(std::function<bool(const Task_State&)> condition) {
    std::lock_guard guard(lock);
    hold_when = std::move(condition);
    clock_is_held = false;
  }
  // Waits (real time, at most 20 s) until the clock is held for the test's thread.
  bool Clock_Is_Held() {
    std::unique_lock guard(lock);
    return changed.wait_for(guard, std::chrono::seconds(20), [this] { return clock_is_held; });
  }

  // On the control thread, after every handled change.
  void On_Update() {
    const Task_State& t = Telescope::Control_Task::Task();
    std::lock_guard guard(lock);
    states.push_back(t.The_State);
    if (hold_when && hold_when(t)) {
      hold_when = nullptr;
      clock.Hold_For(test_thread);
      clock_is_held = true;
    }
    if (t.The_State == State::Tracking && lose_after_tracking != Time::Ut{}) {
      std::lock_guard target_guard(target_lock);
      lost_from = t.Tb + lose_after_tracking;
      lose_after_tracking = Time::Ut{};
    }
    if (t.The_Event == Event::Follow) {
      window = track_for;
      track_for = Time::Ut{};
      check_until = Time::In_The_Future;
      state_at_end.reset();
    } else if (t.The_Event == Event::Time_Increment) {
      if (t.The_State == State::Tracking && window != Time::Ut{}) {
        check_until = t.Tb + window;
        window = Time::Ut{};
      }
      if (t.Tb >= check_until && !state_at_end) {
        state_at_end = t.The_State;
      }
      if (t.The_State == State::Tracking && t.Tb <= check_until) {
        Check(t);
      }
    }
    changed.notify_all();
  }

  // The controller's position, less its guiding offsets, at the report that started this
  // tick against the planned path at that moment. The host rounds the planned angle at
  // every action end to a whole step and the controller makes a step when it falls due:
  // in the direction of motion an axis leads the path by less than a step and a half and
  // lags it by at most half a step; a standing axis is within half a step. The report at the
  // arrival itself is not checked: a deceleration onto the path that has not reached a speed
  // the drive may stop at goes on into the first slice of tracking rather than asking more
  // than the axis's acceleration, and may leave the axis a step or two behind just then.
  void Check(const Task_State& t) {
    const Time::Ut report = t.Tb - Telescope::Control_Task::Half_Second;
    if (report <= t.The_Arriving_Time || report < check_from) {
      return;  // the approach is still under way
    }
    const Time::Ut at = report + t.The_Time_Adjustment;
    const Space::Direction direction = t.Get_Direction(t.Id, at);
    if (!direction.Is_Known) {
      return;
    }
    const bool inverse = Motor::Is_Inverse();
    auto planned = [&](Time::Ut when) {
      Motor::Values v;
      const Motor::Position p = Numerics::Position_Of(direction, Alignment::Corrections(), when, inverse);
      v[Device::D1] = Angle::Degrees_Of(p.First);
      v[Device::D2] = Angle::Degrees_Of(Angle::Signed_Of(p.Second));
      if (inverse) {
        Motor::Invert(v);
      }
      return v;
    };
    const Motor::Values path = planned(at);
    const Motor::Values later = planned(at + Second / 100);
    const Motor::Information now = Motor::Io::Actual_Data();
    ++checked;
    for (const auto d : Device::Drives) {
      const double actual = now.Positions[d] - now.Offsets[d];
      const double error = std::remainder(actual - path[d], 360.0) / step;
      const double moving = std::remainder(later[d] - path[d], 360.0);
      const double lead = moving > 0 ? error : moving < 0 ? -error : 0.0;
      worst = std::max(worst, std::abs(error));
      // The path itself is known to 2**-32 of a turn, a thousandth of a step.
      constexpr double Exact = 0.001;
      if (lead < -0.5 - Exact || lead >= 1.5 || (moving == 0 && std::abs(error) > 0.5 + Exact)) {
        ++off_path;
        if (off_path < 5) {
          ADD_FAILURE() << "off by " << error << " steps on axis " << static_cast<int>(d) + 1 << " at "
                        << Time::Image_Of(report, false);
        }
      }
    }
    // The path against the sky, by the sidereal time alone: the first axis stands at the
    // hour angle plus 180 degrees, the second at the declination (as on the normal pier
    // side). Refraction lifts a star at least 33 degrees up by no more than 1.5 arcminutes,
    // which moves either axis by less than 0.03 degrees. (The stars here start higher, but
    // this test's own thread may fall behind the simulation by hours on a busy host.)
    const Angle::Value hour_angle = Time::Lmst_Of(at) - direction.Ra;
    constexpr double Radians = std::numbers::pi / 180.0;
    const double phi = Angle::Degrees_Of(Angle::Signed_Of(Parameter::Latitude())) * Radians;
    const double delta = Angle::Degrees_Of(Angle::Signed_Of(direction.Dec)) * Radians;
    const double tau = Angle::Degrees_Of(Angle::Signed_Of(hour_angle)) * Radians;
    const double altitude =
        std::asin(std::sin(phi) * std::sin(delta) + std::cos(phi) * std::cos(delta) * std::cos(tau)) / Radians;
    if (altitude < 33.0) {
      return;
    }
    Motor::Values sky;
    sky[Device::D1] = Angle::Degrees_Of(hour_angle + Angle::Of_Degrees(180.0));
    sky[Device::D2] = Angle::Degrees_Of(direction.Dec);
    if (inverse) {
      Motor::Invert(sky);
    }
    for (const auto d : Device::Drives) {
      const double off = std::abs(std::remainder(now.Positions[d] - now.Offsets[d] - sky[d], 360.0));
      worst_sky = std::max(worst_sky, off);
      if (off > 0.03 && ++off_sky < 5) {
        ADD_FAILURE() << "off the sky by " << off << " degrees on axis " << static_cast<int>(d) + 1 << " at "
                      << Time::Image_Of(report, false);
      }
    }
  }

  std::string Log_Name() { return scratch.Path("telescope.log"); }

  Motor::Values Controller_Position() { return Motor::Io::Actual_Data().Positions; }

  // Stops the mount under way: the thread comes to rest in the state, and the mount stays
  // where it stopped.
  void Halt_Into(State at_rest) {
    const std::size_t before = Updates();
    Telescope::Halt();
    ASSERT_TRUE(Wait_For(at_rest, before));
    const Motor::Values stopped = Controller_Position();
    ASSERT_TRUE(Wait_Until(Time::Universal() + 5 * Second));
    EXPECT_EQ(Controller_Position()[Device::D1], stopped[Device::D1]);
    EXPECT_EQ(Controller_Position()[Device::D2], stopped[Device::D2]);
    EXPECT_TRUE(State_Is(at_rest));
  }

  std::optional<Motor::Stored_Data> stored;  // of an earlier run
  bool is_unreadable = false;                // Telescope.bin stood there but could not be read
  State first_state = State::Parked;         // once the controller has started
  Fixture::Scratch scratch;
  Fixture::Jumping_Clock clock{Os::Clock::Utc(2026, 3, 20, 21, 0, 0)};
  Os::Clock::Scoped_Source source{clock};
  double step = 0.0;
  std::atomic<int> gotos{0};

  std::mutex lock;
  std::condition_variable changed;
  std::vector<State> states;
  std::function<bool(const Task_State&)> hold_when;  // Hold_Clock_When
  bool clock_is_held = false;
  const std::thread::id test_thread = std::this_thread::get_id();
  Time::Ut track_for{};                        // the window of the next follow
  Time::Ut window{};                           // the window of the follow under way
  Time::Ut check_until = Time::In_The_Future;  // the end of the window
  std::optional<State> state_at_end;           // at the tick that ended it
  std::mutex gate_lock;                        // holds the control thread
  std::condition_variable gate;
  bool hold = false;
  bool held = false;
  std::mutex target_lock;  // from when the stars are lost
  Time::Ut lost_from = Time::In_The_Future;
  // The target is lost this long after the thread first tracks, fixed on the thread itself
  // (under lock, like the window).
  Time::Ut lose_after_tracking{};
  Time::Ut check_from{};
  int checked = 0;
  int off_path = 0;
  double worst = 0.0;
  int off_sky = 0;  // ticks on which the mount was not where the sky puts the target
  double worst_sky = 0.0;
};

TEST_F(Simulated_Telescope, FollowsAStarForTenMinutesWithinAStepOfItsPlannedPath) {
  EXPECT_TRUE(Motor::Is_Inverse());                    // the park position lies on the meridian
  const Space::Direction star = Star_At(-30.0, 20.0);  // east of it: on the normal side
  Track_For(600 * Second);
  Follow(star);
  ASSERT_TRUE(Wait_For(State::Approaching));
  ASSERT_TRUE(Wait_For(State::Tracking));
  EXPECT_FALSE(Motor::Is_Inverse());
  ASSERT_TRUE(Tracks_Through());
  std::lock_guard guard(lock);
  EXPECT_GE(checked, 2 * 600 - 2);  // every tick but the one in flight
  EXPECT_EQ(off_path, 0) << "worst " << worst << " steps";
  EXPECT_EQ(off_sky, 0) << "worst " << worst_sky << " degrees";
}

TEST_F(Simulated_Telescope, AGotoAcrossTheMeridianFlipsThePierSideAndTracksOnTheOtherSide) {
  Follow(Star_At(-20.0, 10.0));
  ASSERT_TRUE(Wait_For(State::Tracking));
  EXPECT_FALSE(Motor::Is_Inverse());
  const std::size_t before = Updates();
  const Space::Direction west = Star_At(45.0, 30.0);  // beyond the meridian and its flip offset of 30 degrees
  Track_For(60 * Second);
  Follow(west);
  // The follow is handled before it returns: the tracking of the first star has ended.
  const std::size_t approach = Updates();
  ASSERT_TRUE(Wait_For(State::Approaching, before));
  ASSERT_TRUE(Wait_For(State::Tracking, approach));
  EXPECT_TRUE(Motor::Is_Inverse());
  ASSERT_TRUE(Tracks_Through());
  std::lock_guard guard(lock);
  EXPECT_GE(checked, 2 * 60 - 2);
  EXPECT_EQ(off_path, 0) << "worst " << worst << " steps";
  EXPECT_EQ(off_sky, 0) << "worst " << worst_sky << " degrees";
}

TEST_F(Simulated_Telescope, AStopDuringASlewLeavesTheMountStandingStillAndAParkFollows) {
  Follow(Star_At(-60.0, 60.0));
  ASSERT_TRUE(Wait_For(State::Approaching));
  ASSERT_TRUE(Wait_Until(Time::Universal() + 2 * Second));
  ASSERT_NO_FATAL_FAILURE(Halt_Into(State::Stopped));
  EXPECT_EQ(Telescope::Information().Arriving_Time, Time::Ut{});
  // From rest it parks; while it parks the record shows when it will be there.
  const std::size_t parking = Updates();
  const Telescope::Data parked_then = clock.Holding([] {
    Telescope::Park();
    return Telescope::Information();
  });
  EXPECT_EQ(parked_then.Status, State::Parking);
  EXPECT_GT(parked_then.Arriving_Time, parked_then.Universal_Time);
  ASSERT_TRUE(Wait_For(State::Parked, parking));
  EXPECT_TRUE(Motor::Stored_State().Is_Parked);
}

// A park ordered during a slew waits for the stop; the park position is reached.
TEST_F(Simulated_Telescope, AParkDuringASlewParksAfterTheStop) {
  const Motor::Values park = Controller_Position();
  // Park once so that the drive's last point-to-point move was a park.
  Follow(Star_At(-30.0, 0.0));
  ASSERT_TRUE(Wait_For(State::Tracking));
  std::size_t before = Updates();
  Telescope::Park();
  ASSERT_TRUE(Wait_For(State::Parking, before));
  ASSERT_TRUE(Wait_For(State::Parked, before));
  Follow(Star_At(-60.0, 60.0));
  ASSERT_TRUE(Wait_For(State::Approaching, before));
  ASSERT_TRUE(Wait_Until(Time::Universal() + 2 * Second));  // under way
  before = Updates();
  Telescope::Park();
  ASSERT_TRUE(Wait_For(State::Stopping, before));
  ASSERT_TRUE(Wait_For(State::Parking, before));
  ASSERT_TRUE(Wait_For(State::Parked, before));
  EXPECT_NEAR(Controller_Position()[Device::D1], park[Device::D1], step);
  EXPECT_NEAR(Controller_Position()[Device::D2], park[Device::D2], step);
  EXPECT_TRUE(Motor::Stored_State().Is_Parked);
}

TEST_F(Simulated_Telescope, ASynchOnATargetMakesItTheMountsPositionAndRaisesTheGoto) {
  const Space::Direction star = Star_At(-40.0, 25.0);
  Telescope::Define_Space_Access([star](const Name::Id&, Time::Ut) { return star; }, Name::No_Id);
  // The program clock stands still while the synch reads it.
  const Time::Ut before = clock.Holding([] {
    Telescope::Synch_On_Target();
    return Time::Universal();
  });
  EXPECT_TRUE(State_Is(State::Stopped));
  EXPECT_EQ(gotos, 1);
  // The controller stands where the star was at the synch.
  const Motor::Position expected = Numerics::Position_Of(star, Alignment::Corrections(), before, false);
  const Motor::Position_Data now = Motor::Positions();
  EXPECT_FALSE(now.Inverted);
  EXPECT_NEAR(Angle::Degrees_Difference(now.Positions.First, expected.First), 0.0, step);
  EXPECT_NEAR(Angle::Degrees_Difference(now.Positions.Second, expected.Second), 0.0, step);
  // The goto the window raises comes back as a follow: the mount is on the target at once.
  Follow(star);
  ASSERT_TRUE(Wait_For(State::Tracking));
}

TEST_F(Simulated_Telescope, GuidingCorrectionsMoveOneAxisWhileTheTrackContinues) {
  Follow(Star_At(-30.0, 20.0));
  ASSERT_TRUE(Wait_For(State::Tracking));
  Telescope::Inspect([](Task_State& t) { t.Adjusting_Index = 2; });  // 10'/s
  {
    std::lock_guard guard(lock);
    check_from = Time::In_The_Future;  // the path does not hold the correction
  }
  const Time::Ut pressed_before = Time::Universal();
  Telescope::Execute(Telescope::Command::Move_Right);
  const Time::Ut pressed_after = Time::Universal();
  EXPECT_TRUE(State_Is(State::Adjusting));
  ASSERT_TRUE(Wait_Until(pressed_after + 5 * Second));
  const Time::Ut released_before = Time::Universal();
  Telescope::Execute(Telescope::Command::End_Move);
  const Time::Ut released_after = Time::Universal();
  EXPECT_TRUE(State_Is(State::Tracking));
  Check_Window(2 * Second, 10 * Second);
  ASSERT_TRUE(Tracks_Through());
  // The controller adds the correction to the cruise actions that start while it runs,
  // from the report after the command to the one after the release, within a slice. Each
  // of the 16 actions a second adds a whole number of steps, within half a step of the
  // speed's share (on a busy host the key may be held much longer than 5 s).
  const Motor::Information now = Motor::Io::Actual_Data();
  constexpr double Speed = 10.0 / 60;
  const auto seconds = [](Time::Ut t) { return std::chrono::duration<double>(t).count(); };
  const double least = seconds(released_before - pressed_after) - 0.5;
  const double most = seconds(released_after - pressed_before) + 0.5;
  EXPECT_GE(now.Offsets[Device::D1], least * (Speed - 8 * step));
  EXPECT_LE(now.Offsets[Device::D1], most * (Speed + 8 * step));
  EXPECT_EQ(now.Offsets[Device::D2], 0.0);
  std::lock_guard guard(lock);
  EXPECT_GE(checked, 5);
  EXPECT_EQ(off_path, 0) << "worst " << worst << " steps";
  EXPECT_EQ(off_sky, 0) << "worst " << worst_sky << " degrees";
}

TEST_F(Simulated_Telescope, ATimeAdjustmentShiftsTheTrackOfASatellite) {
  // A satellite's pass that began a minute ago: Increase, pressed as the mount starts to
  // track, shifts its time; the key is released some 2 s later.
  Hold_Clock_When([](const Task_State& t) { return t.The_State == State::Tracking; });
  Follow(Star_At(-30.0, 20.0), Time::Universal() - 60 * Second);
  ASSERT_TRUE(Clock_Is_Held());
  {
    std::lock_guard guard(lock);
    check_from = Time::In_The_Future;  // until the shift has settled
  }
  const Time::Ut pressed_before = Time::Universal();
  Telescope::Execute(Telescope::Command::Increase);
  const Time::Ut pressed_after = Time::Universal();
  EXPECT_TRUE(State_Is(State::Adjusting));
  Hold_Clock_When([pressed_after](const Task_State&) { return Time::Universal() >= pressed_after + 2 * Second; });
  clock.Let_Go();
  ASSERT_TRUE(Clock_Is_Held());
  const Time::Ut released_before = Time::Universal();
  Telescope::Execute(Telescope::Command::End_Change);
  const Time::Ut released_after = Time::Universal();
  Check_Window(2 * Second, 30 * Second);
  clock.Let_Go();
  ASSERT_TRUE(Tracks_Through());
  const Time::Ut adjustment = Telescope::Information().Time_Adjustment;
  EXPECT_GE(adjustment, (released_before - pressed_after) / 20);
  EXPECT_LE(adjustment, (released_after - pressed_before) / 20);
  std::lock_guard guard(lock);
  EXPECT_EQ(off_path, 0) << "worst " << worst << " steps";  // on the shifted path
  EXPECT_EQ(off_sky, 0) << "worst " << worst_sky << " degrees";
}

TEST_F(Simulated_Telescope, ATargetLostWhileTrackingStopsTheMount) {
  {
    std::lock_guard guard(lock);
    lose_after_tracking = 10 * Second;
  }
  Follow(Star_At(-30.0, 20.0));
  ASSERT_TRUE(Wait_For(State::Tracking));
  ASSERT_TRUE(Wait_For(State::Stopped));
  const Telescope::Data first = Telescope::Information();
  const Telescope::Data second = Telescope::Information();
  EXPECT_TRUE(first.Target_Lost);
  EXPECT_EQ(first.Status, State::Stopped);
  EXPECT_EQ(first.Stopped_By, Telescope::Stop_Cause::None);  // the stop was asked for
  EXPECT_FALSE(second.Target_Lost);
  const Motor::Values stopped = Controller_Position();
  ASSERT_TRUE(Wait_Until(Time::Universal() + 3 * Second));
  EXPECT_EQ(Controller_Position()[Device::D1], stopped[Device::D1]);
  EXPECT_NE(Fixture::Content_Of(Log_Name()).find("<W> Telescope - increment time: Target_Lost"), std::string::npos);
  // The next target is followed as ever.
  const Space::Direction next = Star_At(-40.0, 30.0);
  Telescope::Define_Space_Access([next](const Name::Id&, Time::Ut) { return next; }, Name::No_Id);
  const std::size_t resting = Updates();
  Telescope::Follow(Time::Ut{});
  ASSERT_TRUE(Wait_For(State::Tracking, resting));
}

// A goto the mount cannot carry out (its target has no direction) stops it at its first
// tick; the next goto arrives.
TEST_F(Simulated_Telescope, AGotoAfterOneThatFailedFromRestArrives) {
  {
    std::lock_guard guard(target_lock);
    lost_from = Time::Ut{};
  }
  Follow(Star_At(-30.0, 20.0));
  ASSERT_TRUE(Fixture::Wait_Until(Time::Universal() + 3 * Second));
  EXPECT_TRUE(State_Is(State::Parked));
  EXPECT_NE(Fixture::Content_Of(Log_Name()).find("<W> Telescope - target lost"), std::string::npos);
  {
    std::lock_guard guard(target_lock);
    lost_from = Time::In_The_Future;
  }
  const std::size_t before = Updates();
  Follow(Star_At(-30.0, 20.0));
  ASSERT_TRUE(Wait_For(State::Tracking, before));
}

// The host stalls while the mount tracks: the controller runs out of the slices it was sent,
// stops its axes and drops every action until its positions are set again. The mount stops,
// tells why, sets the controller up again, and the next goto arrives and tracks.
TEST_F(Simulated_Telescope, AHostThatStallsWhileTrackingStopsTheMountAndTheNextGotoArrives) {
  Follow(Star_At(-30.0, 20.0));
  ASSERT_TRUE(Wait_For(State::Tracking));
  Check_Nothing();  // the mount leaves the path
  const std::size_t before = Updates();
  ASSERT_NO_FATAL_FAILURE(Stall_For(std::chrono::seconds(1)));
  ASSERT_TRUE(Wait_For(State::Stopped, before));
  const std::string log = Fixture::Content_Of(Log_Name());
  EXPECT_NE(log.find("<E> Simulation - no actions received"), std::string::npos);
  EXPECT_NE(log.find("<E> Telescope - controller error - mount stopped"), std::string::npos);
  EXPECT_NE(log.find("<W> Telescope - controller set up again"), std::string::npos);
  EXPECT_EQ(Telescope::Information().Stopped_By, Telescope::Stop_Cause::Controller_Error);
  Check_Next_Follow(30 * Second);
  const std::size_t resting = Updates();
  Follow(Star_At(-50.0, 40.0));
  EXPECT_EQ(Telescope::Information().Stopped_By, Telescope::Stop_Cause::None);
  ASSERT_TRUE(Wait_For(State::Tracking, resting));
  ASSERT_TRUE(Tracks_Through());
  std::lock_guard guard(lock);
  EXPECT_GE(checked, 2 * 30 - 2);
  EXPECT_EQ(off_path, 0) << "worst " << worst << " steps";
  EXPECT_EQ(off_sky, 0) << "worst " << worst_sky << " degrees";
}

// A mount that an earlier run left standing away from the park position: its axis
// positions count as established only once it has been synchronised or parked.
class Unparked_Telescope : public Simulated_Telescope {
 protected:
  Unparked_Telescope() {
    Motor::Stored_Data earlier;
    earlier.Actual_Position[Device::D1] = 150.0;  // 30 degrees east of the meridian
    earlier.Actual_Position[Device::D2] = 20.0;
    stored = earlier;
    first_state = State::Ready;
  }
  // Makes the star the mount's position.
  void Synch_On(const Space::Direction& star) {
    Telescope::Define_Space_Access([star](const Name::Id&, Time::Ut) { return star; }, Name::No_Id);
    Telescope::Synch_On_Target();
    ASSERT_TRUE(State_Is(State::Stopped));
  }
};

// A park asked for while it tracks ends with the stop: the stopped controller reports that
// its positions are no longer established. The park it could not make must not linger:
// the next stop during a slew still stops the motors.
TEST_F(Unparked_Telescope, AStopDuringASlewAfterAParkThatCouldNotBeMadeStopsTheMount) {
  const Space::Direction star = Star_At(-30.0, 20.0);
  Synch_On(star);
  Follow(star);
  ASSERT_TRUE(Wait_For(State::Tracking));
  std::size_t before = Updates();
  Telescope::Park();
  ASSERT_TRUE(Wait_For(State::Stopping, before));
  ASSERT_TRUE(Wait_For(State::Ready, before));
  Synch_On(star);
  before = Updates();
  Follow(Star_At(-60.0, 60.0));
  ASSERT_TRUE(Wait_For(State::Approaching, before));
  ASSERT_TRUE(Wait_Until(Time::Universal() + 2 * Second));  // under way
  Halt_Into(State::Ready);                                  // at rest, and again without established positions
}

// The host stalls while it tracks: the mount stops, again without established positions,
// and tells why; the controller is set up again, so that it parks.
TEST_F(Unparked_Telescope, AHostThatStallsWhileTrackingStopsTheMountAndSetsTheControllerUpAgain) {
  const Space::Direction star = Star_At(-30.0, 20.0);
  Synch_On(star);
  Follow(star);
  ASSERT_TRUE(Wait_For(State::Tracking));
  Check_Nothing();
  std::size_t before = Updates();
  ASSERT_NO_FATAL_FAILURE(Stall_For(std::chrono::seconds(1)));
  ASSERT_TRUE(Wait_For(State::Ready, before));
  EXPECT_EQ(Telescope::Information().Stopped_By, Telescope::Stop_Cause::Controller_Error);
  before = Updates();
  Telescope::Park();
  ASSERT_TRUE(Wait_For(State::Parked, before));
  EXPECT_TRUE(Motor::Stored_State().Is_Parked);
}

// A mount whose stored state could not be read: where it stands is not known. It is not
// taken to stand parked, though the park position stands in for its position: nothing
// at rest (a start, a park that moves nothing and says so, a move by hand and back) makes
// it Parked until the user declares it there.
class Unknown_Telescope : public Simulated_Telescope {
 protected:
  Unknown_Telescope() {
    is_unreadable = true;
    first_state = State::Ready;
  }
  // Waits a while on the program clock; whether the thread never came to Parked.
  bool Stays_Unparked(std::size_t from) {
    if (!Wait_Until(Time::Universal() + 5 * Second)) return false;
    std::lock_guard guard(lock);
    return std::find(states.begin() + static_cast<std::ptrdiff_t>(from), states.end(), State::Parked) == states.end();
  }
};

TEST_F(Unknown_Telescope, IsParkedOnlyOnceDeclaredToStandThere) {
  EXPECT_FALSE(Motor::Position_Is_Known());
  EXPECT_FALSE(Motor::Stored_State().Is_Parked);
  EXPECT_FALSE(Motor::Was_Parked());
  EXPECT_TRUE(Stays_Unparked(0));
  std::size_t before = Updates();
  EXPECT_FALSE(Telescope::Park()) << "told as carried out";
  EXPECT_TRUE(Stays_Unparked(before));
  EXPECT_TRUE(State_Is(State::Ready));
  EXPECT_FALSE(Motor::Stored_State().Is_Parked);
  before = Updates();
  Telescope::Synch_Park_Position();
  ASSERT_TRUE(Wait_For(State::Parked, before));
  EXPECT_TRUE(Motor::Position_Is_Known());
  EXPECT_TRUE(Motor::Stored_State().Is_Parked);
}

}  // namespace
