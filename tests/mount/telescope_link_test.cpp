// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The telescope over the UDP controller link, as the program runs it with a controller:
// the control thread, the mount drive and its receiver thread, the link thread, and an
// emulated controller in lock step on a program clock that jumps to the end of every
// sleep. Here the link fails under way: replies are lost, the controller falls silent.

#include <gtest/gtest.h>

#include <cmath>
#include <condition_variable>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "foundation/application.h"
#include "foundation/log.h"
#include "mount/motor.h"
#include "mount/motor_io.h"
#include "mount/motor_io_protocol.h"
#include "mount/motor_seams.h"
#include "mount/telescope.h"
#include "mount/telescope_seams.h"
#include "pointing/alignment.h"
#include "pointing/numerics.h"
#include "pointing/parameter.h"
#include "pointing/stellarium.h"
#include "tests/foundation/scratch.h"
#include "tests/mount/controller_emulator.h"
#include "tests/mount/jumping_clock.h"
#include "tests/mount/mount_fixture.h"
#include "tests/mount/program_start.h"
#include "tests/mount/telescope_printers.h"

namespace {

using Telescope::State;
namespace Udp = Motor::Io::Protocol::Udp;

constexpr Time::Ut Second{1'000'000'000};

class Linked_Telescope : public testing::Test {
 protected:
  void SetUp() override {
    Fixture::Start_Program(scratch, Log_Name(), "Telescope, Debug");
    Motor::Set_Stored_Data(std::nullopt);  // the mount stands parked
    controller = std::make_unique<Emulator::Udp_Controller>(Parameter::Clocks_Per_Second());
    controller->Connected(Motor::Io::Protocol::Do_Connect);
    Fixture::Define_Mount();
    Telescope::Start([this] { On_Update(); });
    ASSERT_TRUE(Wait_For(State::Parked));
  }
  void TearDown() override {
    Telescope::Close();
    Telescope::Reset_For_Tests();
    controller.reset();
    Log::Stop();
  }

  std::string Log_Name() { return scratch.Path("telescope.log"); }
  bool Logged(const std::string& line) { return Fixture::Content_Of(Log_Name()).find(line) != std::string::npos; }

  // A star at a fixed right ascension and declination: Hour_Angle degrees west of the
  // meridian now.
  static Space::Direction Star_At(double hour_angle, double declination) {
    return Space::Direction_Of(Angle::Of_Degrees(declination),
                               Time::Lmst_Of(Time::Universal()) - Angle::Of_Degrees(hour_angle));
  }
  static void Follow(const Space::Direction& star) {
    Telescope::Define_Space_Access([star](const Name::Id&, Time::Ut) { return star; }, Name::No_Id);
    Telescope::Follow(Time::Ut{});
  }

  // Waits (real time, at most 20 s) until the state has been entered after the given
  // number of updates; the number of updates up to that entry, none if it did not come.
  std::optional<std::size_t> Updates_Until(State the_state, std::size_t from = 0) {
    std::unique_lock guard(lock);
    std::optional<std::size_t> result;
    changed.wait_for(guard, std::chrono::seconds(20), [&] {
      const auto entry = std::find(states.begin() + static_cast<std::ptrdiff_t>(std::min(from, states.size())),
                                   states.end(), the_state);
      if (entry != states.end()) result = static_cast<std::size_t>(entry - states.begin()) + 1;
      return result.has_value();
    });
    return result;
  }
  bool Wait_For(State the_state, std::size_t from = 0) { return Updates_Until(the_state, from).has_value(); }
  std::size_t Updates() {
    std::lock_guard guard(lock);
    return states.size();
  }
  // On the control thread, after every handled change.
  void On_Update() {
    const State state = Telescope::Control_Task::Task().The_State;
    std::lock_guard guard(lock);
    states.push_back(state);
    changed.notify_all();
  }

  // How far the mount points from its target now, in degrees.
  static double Distance_To_Target() {
    const Telescope::Data data = Telescope::Information();
    if (!data.Actual_Direction.Is_Known || !data.Target_Direction.Is_Known) return 360.0;
    const double dec = Angle::Degrees_Of(Angle::Signed_Of(data.Actual_Direction.Dec - data.Target_Direction.Dec));
    const double ra = Angle::Degrees_Of(Angle::Signed_Of(data.Actual_Direction.Ra - data.Target_Direction.Ra));
    return std::hypot(
        dec, ra * std::cos(Angle::Degrees_Of(Angle::Signed_Of(data.Target_Direction.Dec)) * std::numbers::pi / 180.0));
  }

  // A goto after a stop the mount made by itself: the mount arrives and tracks on the
  // target, and the cause of the stop is no longer told.
  void Expect_The_Next_Goto_Arrives() {
    const std::size_t before = Updates();
    Follow(Star_At(-50.0, 40.0));
    EXPECT_EQ(Telescope::Information().Stopped_By, Telescope::Stop_Cause::None);
    ASSERT_TRUE(Wait_For(State::Tracking, before));
    ASSERT_TRUE(Fixture::Wait_Until(Time::Universal() + 5 * Second));
    EXPECT_EQ(Telescope::Information().Status, State::Tracking);
    EXPECT_LT(Distance_To_Target(), 0.1);
  }

  Fixture::Scratch scratch;
  Fixture::Jumping_Clock clock{Os::Clock::Utc(2026, 3, 20, 21, 0, 0)};
  Os::Clock::Scoped_Source source{clock};
  std::unique_ptr<Emulator::Udp_Controller> controller;

  std::mutex lock;
  std::condition_variable changed;
  std::vector<State> states;
};

// The controller falls silent while the mount tracks; meanwhile it runs out of actions,
// and from then on it drops every action it is sent until its positions are set again.
TEST_F(Linked_Telescope, AControllerThatRanOutOfActionsWhileSilentIsSetUpAgain) {
  Follow(Star_At(-30.0, 20.0));
  ASSERT_TRUE(Wait_For(State::Tracking));
  std::size_t before = Updates();
  controller->Set_Silent(true);
  ASSERT_TRUE(Wait_For(State::Disconnected, before));
  ASSERT_TRUE(
      Fixture::Eventually([this] { return controller->Error_State() == Udp::Error_State::No_Action_Provided; }));
  before = Updates();
  controller->Set_Silent(false);
  ASSERT_TRUE(Wait_For(State::Stopped, before));
  ASSERT_TRUE(Fixture::Eventually([this] { return controller->Error_State() == Udp::Error_State::No_Error; }));
  // The first cause is told: the controller's error followed from the silence.
  EXPECT_EQ(Telescope::Information().Stopped_By, Telescope::Stop_Cause::Link_Lost);
  EXPECT_TRUE(Logged("<E> Udp - NO_ACTION_PROVIDED"));
  EXPECT_TRUE(Logged("<E> Telescope - controller error - mount stopped"));
  EXPECT_TRUE(Logged("<W> Telescope - controller set up again"));
  Expect_The_Next_Goto_Arrives();
}

// The controller stops executing actions during a goto and goes on with its time line, its
// axes standing: the mount stops instead of approaching for ever, whether the controller
// tells its error or not.
TEST_F(Linked_Telescope, AControllerErrorDuringAGotoStopsTheMountAndSetsTheControllerUpAgain) {
  for (const bool is_hidden : {false, true}) {
    SCOPED_TRACE(is_hidden ? "error not told" : "error told");
    controller->Set_Error_Hidden(is_hidden);
    std::size_t before = Updates();
    Follow(Star_At(is_hidden ? 60.0 : -60.0, 60.0));
    ASSERT_TRUE(Wait_For(State::Approaching, before));
    before = Updates();
    controller->Set_Error(Udp::Error_State::No_Action_Provided);
    ASSERT_TRUE(Wait_For(State::Stopped, before));
    ASSERT_TRUE(Fixture::Eventually([this] { return controller->Error_State() == Udp::Error_State::No_Error; }));
    EXPECT_EQ(Telescope::Information().Stopped_By, Telescope::Stop_Cause::Controller_Error);
    EXPECT_EQ(Logged("<E> Telescope - controller makes no progress"), is_hidden);
    EXPECT_TRUE(Logged("<E> Telescope - controller error - mount stopped"));
    EXPECT_TRUE(Logged("<W> Telescope - controller set up again"));
    Expect_The_Next_Goto_Arrives();
  }
}

// The link goes right as the controller starts its time line from the park position: the
// reply to the start is lost, and the controller runs its line on without slices into its
// error, which it keeps to itself. Heard again at rest it is set up again, and the first
// goto after the return arrives.
TEST_F(Linked_Telescope, AControllerLostAsItStartsItsTimeLineIsSetUpOnItsReturn) {
  controller->Set_Error_Hidden(true);
  controller->Inject(Emulator::Fault::Falls_Silent, 1, Udp::Command::Synchronize);
  Follow(Star_At(-30.0, 20.0));
  ASSERT_TRUE(Wait_For(State::Disconnected));
  // Away until its line has run out.
  ASSERT_TRUE(Fixture::Eventually([this] {
    return controller->Error_State() == Udp::Error_State::No_Action_Provided &&
           Telescope::Information().Status == State::Disconnected;
  }));
  const std::size_t before = Updates();
  controller->Set_Silent(false);
  ASSERT_TRUE(Wait_For(State::Parked, before));
  Expect_The_Next_Goto_Arrives();
  EXPECT_FALSE(Logged("<E> Telescope - controller makes no progress"));
}

// Replies are lost until the resend window runs out: the link is lost for a moment and
// the mount stops. Why is told until the user's next request.
TEST_F(Linked_Telescope, ALinkLostWhileTrackingIsToldUntilTheNextRequest) {
  Follow(Star_At(-30.0, 20.0));
  ASSERT_TRUE(Wait_For(State::Tracking));
  const std::size_t before = Updates();
  controller->Inject(Emulator::Fault::Lost, 8);
  ASSERT_TRUE(Wait_For(State::Disconnected, before));
  ASSERT_TRUE(Wait_For(State::Stopped, before));
  EXPECT_EQ(Telescope::Information().Stopped_By, Telescope::Stop_Cause::Link_Lost);
  EXPECT_TRUE(Logged("<E> Telescope - link to the controller lost - mount stopped"));
  Expect_The_Next_Goto_Arrives();
}

}  // namespace
