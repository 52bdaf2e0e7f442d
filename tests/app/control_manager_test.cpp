// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/control_manager.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/control_action_handler.h"
#include "app/control_target_handler.h"
#include "app/lx200.h"
#include "app/os_ascom.h"
#include "app/stellarium_server.h"
#include "pointing/sky_line.h"
#include "sky/solar_system.h"
#include "tests/app/control_fixture.h"
#include "tests/comms/loopback.h"

namespace Control_Tests {
namespace {

using Telescope::State;

class Manager_Test : public Control_Test {
 protected:
  // Starts the manager and waits until it has taken what the window signals while it is
  // built (the orientation).
  void Start_Manager() {
    Control::Manager::Start();
    ASSERT_TRUE(calls_.Wait_For("Set"));
  }
  // Starts the manager with the Favorites catalog in the list: the park position, then a
  // star that never sets.
  void Start_Manager_With_A_Star() {
    Favorites(
        "Star | star | 3h00m00s | +85\xC2\xB0"
        "00'\n");
    Start_Manager();
    User::Catalog_Handler(Data::Kind::Favorites);
    ASSERT_TRUE(calls_.Wait_For("Define"));
    ASSERT_EQ(User::View_For_Tests().Rows.size(), 2u);
  }
  // The telescope's information changes to State; waits until the manager has fetched it.
  void Report(State state) {
    Set_Data(State_Data(state));
    Report();
  }
  // The second fetch begins only after the first has been handled whole.
  void Report() {
    for (int fetch = 0; fetch < 2; ++fetch) {
      const int before = calls_.Count("Information");
      Control::Information_Update_Handler();
      ASSERT_TRUE(calls_.Wait_For("Information", before + 1));
    }
  }
  // Waits until the manager has handled everything put so far: a report put last is
  // handed out after every other kind.
  void Settle() { Report(); }
  void Stop_Manager() {
    Control::User_Action_Handler(User::Action::Close);
    Control::Action_Handler::Wait_For_Termination();
    Control::Manager::Join();
  }
};

TEST_F(Manager_Test, StopThenParkBeforeTheManagerTakesEitherParksOnly) {
  Control::User_Action_Handler(User::Action::Stop);
  Control::User_Action_Handler(User::Action::Park);
  Start_Manager();
  ASSERT_TRUE(calls_.Wait_For("Park"));
  Settle();
  EXPECT_EQ(calls_.Count("Halt"), 0);
  EXPECT_EQ(calls_.Count("Park"), 1);
}

// A controller that takes the request to start its time line but never starts it holds
// the telescope thread, and with it the manager. The links' gotos, one waiting behind the
// other, are answered all the same within the limit: an LX200 client (INDI's driver) gives
// a goto up after five seconds without an answer, and its later replies shift by the late
// one. Neither can be told carried out then: both are refused, and neither moves the mount
// later (the first one's claim is withdrawn, the second is never handed over).
TEST_F(Manager_Test, LinkGotosAreRefusedInTimeWhileTheTelescopeIsHeld) {
  struct Hold {
    std::mutex lock;
    std::condition_variable changed;
    bool is_released = false;
  };
  const auto hold = std::make_shared<Hold>();
  std::atomic<bool> held_to_the_end = false;
  Control::Seams::Outside outside = Control::Seams::The_Outside();
  outside.Follow = [this, hold, &held_to_the_end](Time::Ut, const Telescope::Claim& claim) {
    calls_.Add("Follow");
    std::unique_lock guard(hold->lock);
    held_to_the_end = !hold->changed.wait_for(guard, 60s, [&hold] { return hold->is_released; });
    // Took the follow, as the telescope does unless its claim is withdrawn.
    return !(claim && claim->Is_Withdrawn());
  };
  Control::Seams::Use(outside);
  Control::Set_Goto_Answer_Limit_For_Tests(200ms);
  Start_Manager();
  Report(State::Stopped);
  auto first = std::async(std::launch::async, [] { return Control::Goto_Handler(Space::Direction_Of(20.0, 100.0)); });
  ASSERT_TRUE(calls_.Wait_For("Follow"));  // the manager is held
  const bool second_answer = Control::Goto_Handler(Space::Direction_Of(30.0, 120.0));
  const bool first_answer = first.get();
  {
    std::lock_guard guard(hold->lock);
    hold->is_released = true;
  }
  hold->changed.notify_all();
  EXPECT_FALSE(first_answer);
  EXPECT_FALSE(second_answer);
  Settle();
  EXPECT_FALSE(held_to_the_end) << "answered only once the telescope let the manager go";
  EXPECT_EQ(calls_.Count("Follow"), 1);               // the second never reaches the telescope
  EXPECT_EQ(Target_Now(), Space::Unknown_Direction);  // neither leaves its direction behind
  EXPECT_TRUE(Logged("<E> Control - goto withdrawn - not taken in time"));
  EXPECT_TRUE(Logged("<E> Control - goto not executed"));  // the first, told once the manager is free
}

TEST_F(Manager_Test, AGotoWhileReadyIsRefusedAndLaterOnesAreFollowed) {
  Start_Manager();
  Report(State::Ready);
  const Space::Direction first = Space::Direction_Of(20.0, 100.0);
  EXPECT_FALSE(Control::Goto_Handler(first));
  Settle();
  EXPECT_TRUE(Logged("<E> Control - goto not executed"));
  EXPECT_EQ(calls_.Count("Define_Space_Access"), 0);  // the target stays as it was
  EXPECT_EQ(calls_.Count("Follow 0"), 0);

  Report(State::Stopped);
  const Space::Direction second = Space::Direction_Of(-10.0, 200.0);
  EXPECT_TRUE(Control::Goto_Handler(second));
  ASSERT_TRUE(calls_.Wait_For("Follow 0"));
  EXPECT_EQ(Target_Now(), second);
  Telescope::Get_Space_Access followed;
  {
    std::lock_guard guard(data_lock_);
    followed = access_;
  }
  // A newer goto hands its own direction over, with its own follow; the target handed over
  // before keeps its direction (a follow being planned must not change target under way).
  const Space::Direction third = Space::Direction_Of(30.0, 300.0);
  EXPECT_TRUE(Control::Goto_Handler(third));
  EXPECT_EQ(calls_.Count("Follow 0"), 2);
  EXPECT_EQ(Target_Now(), third);
  EXPECT_EQ(followed(Name::No_Id, Time::Universal()), second);
}

// Up to Ready no goto is carried out: a star clicked in the list falls back to the park
// position, and a link's goto is refused. The user clicks a star and presses the Goto/Park
// button at once, or a little later, or after a link's goto: at every step it reads Park,
// and pressed it parks.
TEST_F(Manager_Test, InReadyTheGotoParkButtonReadsParkAndParks) {
  ASSERT_NO_FATAL_FAILURE(Start_Manager_With_A_Star());
  // The first report chooses the park position, the second shows it (whole once the
  // next has begun).
  Report(State::Ready);
  Settle();
  const auto button = [] { return User::View_For_Tests().Goto_Park.Text; };
  EXPECT_EQ(button(), "Park");
  int parks = 0;
  const auto press = [&] {
    const std::string text = button();
    User::Perform_Goto_Or_Park();
    ++parks;
    ASSERT_TRUE(calls_.Wait_For("Park", parks)) << "it read " << text;
    Settle();
    EXPECT_EQ(text, "Park");
  };

  User::Click_Row_For_Tests(2);
  EXPECT_EQ(button(), "Park");
  press();  // at once, before the manager may have taken the click
  EXPECT_EQ(button(), "Park");

  clock_.Advance(1s);  // no double click
  User::Click_Row_For_Tests(2);
  EXPECT_EQ(button(), "Park");
  Settle();  // the manager has taken the click, and the next report has come
  EXPECT_EQ(button(), "Park");
  press();

  clock_.Advance(1s);
  EXPECT_FALSE(Control::Goto_Handler(Space::Direction_Of(20.0, 100.0)));
  EXPECT_EQ(button(), "Park");
  EXPECT_EQ(User::View_For_Tests().Status_Line, "READY - goto not executed");
  Settle();
  EXPECT_EQ(button(), "Park");
  press();
  EXPECT_EQ(calls_.Count("Follow 0"), 0);
}

// Up to Ready the park position is the target, from the click on: a star clicked in the
// list and Synch pressed at once synch on the park position, never on the star, and the
// target box and the buttons show it so throughout.
TEST_F(Manager_Test, InReadyASynchPressedRightAfterAClickSynchsOnTheParkPosition) {
  ASSERT_NO_FATAL_FAILURE(Start_Manager_With_A_Star());
  Report(State::Ready);
  Settle();
  const std::string park = User::View_For_Tests().Target;
  ASSERT_EQ(User::View_For_Tests().The_Target_Selection, User::Target_Selection::Park_Position);
  const auto expect_park_and_synch = [&park] {
    const User::Window_View view = User::View_For_Tests();
    EXPECT_EQ(view.Target, park);
    EXPECT_EQ(view.Goto_Park, (User::Button_View{"Park", true}));
    EXPECT_EQ(view.Stop_Synch, (User::Button_View{"Synch", true}));
  };
  User::Click_Row_For_Tests(2);
  expect_park_and_synch();
  User::Perform_Stop_Or_Synch();  // at once, before the manager may have taken the click
  ASSERT_TRUE(calls_.Wait_For("Synch_Park_Position"));
  Settle();
  expect_park_and_synch();
  EXPECT_EQ(calls_.Count("Synch_On_Target"), 0);
}

// A link's goto refused in Ready does not leave its direction as the target: the park
// position is the target at once, and the window's synch pressed right after it is the
// park position's, as it reads.
TEST_F(Manager_Test, InReadyASynchRightAfterARefusedLinkGotoSynchsOnTheParkPosition) {
  Start_Manager();
  Report(State::Ready);
  Settle();
  EXPECT_FALSE(Control::Goto_Handler(Space::Direction_Of(20.0, 100.0)));
  EXPECT_EQ(User::View_For_Tests().Stop_Synch, (User::Button_View{"Synch", true}));
  User::Perform_Stop_Or_Synch();
  ASSERT_TRUE(calls_.Wait_For("Synch_Park_Position"));
  Settle();
  EXPECT_EQ(calls_.Count("Synch_On_Target"), 0);
  EXPECT_EQ(User::View_For_Tests().The_Target_Selection, User::Target_Selection::Park_Position);
}

// A synch raises the window's goto; a link's goto that comes right after it is no double
// click of it, and is carried out as well.
TEST_F(Manager_Test, ALinksGotoRightAfterTheGotoOfASynchIsCarriedOut) {
  Start_Manager();
  Report(State::Stopped);
  User::Perform_Goto();
  EXPECT_TRUE(Control::Goto_Handler(Space::Direction_Of(30.0, 300.0)));
  ASSERT_TRUE(calls_.Wait_For("Follow 0", 2));
}

// A goto the telescope does not take is refused to its link, logged and told to the user.
TEST_F(Manager_Test, AGotoTheTelescopeDoesNotTakeIsRefusedAndShown) {
  Start_Manager();
  Report(State::Parking);
  follows_ = false;
  EXPECT_FALSE(Control::Goto_Handler(Space::Direction_Of(30.0, 300.0)));
  EXPECT_EQ(calls_.Count("Follow 0"), 1);
  EXPECT_TRUE(Logged("<E> Control - goto not executed"));
  EXPECT_EQ(User::View_For_Tests().Status_Line, "PARKING - goto not executed");
  // It stays until the user's next action.
  Report(State::Parking);
  EXPECT_EQ(User::View_For_Tests().Status_Line, "PARKING - goto not executed");
  User::Signal_Action(User::Action::Stop);
  Report(State::Parked);
  EXPECT_EQ(User::View_For_Tests().Status_Line, "PARKED");
}

// A goto from rest waits for the first planning of its follow, told by a later record; the
// manager goes on meanwhile. Failed, it is refused to its link, logged and shown, as the
// window's own goto is, and a link's leaves the target as it was before it. Still waiting
// when its link's limit comes, it is refused and its claim withdrawn: the telescope will
// not plan it.
TEST_F(Manager_Test, AGotoWhoseFollowWaitsIsAnsweredByItsFirstPlanning) {
  using O = Telescope::Follow_Outcome;
  struct Case {
    O outcome;
    bool by_link;
    bool is_carried_out;
  };
  const Case cases[] = {{O::Planned, true, true}, {O::Failed, true, false}, {O::Failed, false, false}};
  Start_Manager();
  int refusals = 0;
  double declination = 30.0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(static_cast<int>(c.outcome)) + (c.by_link ? " by a link" : " by the window"));
    Telescope::Data data = State_Data(State::Parked);
    data.Last_Follow = O::Waiting;
    Set_Data(data);
    Report();
    const int follows = calls_.Count("Follow 0");
    const Space::Direction before = Target_Now();
    const Space::Direction direction = Space::Direction_Of(declination += 1.0, 300.0);
    std::future<bool> answer;
    if (c.by_link) {
      answer = std::async(std::launch::async, [direction] { return Control::Goto_Handler(direction); });
    } else {
      User::Signal_Action(User::Action::Go_To);
    }
    ASSERT_TRUE(calls_.Wait_For("Follow 0", follows + 1));
    Report();  // handled while the goto waits
    if (c.by_link) {
      EXPECT_EQ(answer.wait_for(0s), std::future_status::timeout);
    }
    EXPECT_EQ(User::View_For_Tests().Status_Line, "PARKED");

    data.Last_Follow = c.outcome;
    Set_Data(data);
    Report();
    if (c.by_link) {
      EXPECT_EQ(answer.get(), c.is_carried_out);
    }
    if (!c.is_carried_out) ++refusals;
    EXPECT_EQ(User::View_For_Tests().Status_Line, c.is_carried_out ? "PARKED" : "PARKED - goto not executed");
    EXPECT_EQ(Target_Now(), c.by_link && c.is_carried_out ? direction : before);
    const std::vector<std::string> lines = Log_Lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "<E> Control - goto not executed"), refusals);
  }

  Control::Set_Goto_Answer_Limit_For_Tests(100ms);
  Telescope::Data data = State_Data(State::Stopped);
  data.Last_Follow = O::Waiting;
  Set_Data(data);
  Report();
  EXPECT_FALSE(Control::Goto_Handler(Space::Direction_Of(30.0, 300.0)));
  const Telescope::Claim claim = Last_Claim();
  ASSERT_TRUE(claim);
  EXPECT_TRUE(claim->Is_Withdrawn());
  EXPECT_FALSE(claim->Commit()) << "the telescope's first tick would plan it after all";
}

// The user has tracked a star, stopped, chosen the park position and parked; while the
// mount parks, a link's goto is refused. It leaves nothing behind: the target box and the
// buttons are as they were before it, the telescope has the star handed over again, and
// at Parked neither button acts on the refused direction, nor do the window's goto and
// synch raised all the same.
TEST_F(Manager_Test, AGotoRefusedWhileParkingLeavesTheTargetAndTheButtonsAsTheyWere) {
  ASSERT_NO_FATAL_FAILURE(Start_Manager_With_A_Star());
  Report(State::Stopped);
  User::Click_Row_For_Tests(2);
  Settle();
  const Space::Direction star = Target_Now();
  ASSERT_TRUE(star.Is_Known);
  clock_.Advance(1s);
  User::Click_Row_For_Tests(1);
  Settle();
  ASSERT_EQ(User::View_For_Tests().The_Target_Selection, User::Target_Selection::Park_Position);
  User::Perform_Goto_Or_Park();
  ASSERT_TRUE(calls_.Wait_For("Park"));
  Report(State::Parking);
  follows_ = false;  // a parking mount takes no follow
  const User::Window_View before = User::View_For_Tests();
  const Space::Direction refused = Space::Direction_Of(38.78, 279.23);
  EXPECT_FALSE(Control::Goto_Handler(refused));
  User::Window_View view = User::View_For_Tests();
  EXPECT_EQ(view.Status_Line, "PARKING - goto not executed");
  EXPECT_EQ(view.Target, before.Target);
  EXPECT_EQ(view.The_Target_Selection, before.The_Target_Selection);
  EXPECT_EQ(view.Goto_Park, before.Goto_Park);
  EXPECT_EQ(view.Stop_Synch, before.Stop_Synch);
  EXPECT_EQ(Target_Now(), star);

  follows_ = true;
  Report(State::Parked);
  view = User::View_For_Tests();
  EXPECT_EQ(view.Target, before.Target);
  EXPECT_FALSE(view.Goto_Park.Is_Enabled);
  EXPECT_FALSE(view.Stop_Synch.Is_Enabled);
  clock_.Advance(1s);
  User::Signal_Action(User::Action::Synch);
  ASSERT_TRUE(calls_.Wait_For("Synch_Park_Position"));
  clock_.Advance(1s);
  User::Signal_Action(User::Action::Go_To);
  ASSERT_TRUE(calls_.Wait_For("Follow 0", 2));
  Settle();
  EXPECT_EQ(calls_.Count("Synch_On_Target"), 0);
  EXPECT_EQ(Target_Now(), star);
}

// Two links' gotos wait for one first planning, each having made its direction the target;
// the planning fails (the later one was withdrawn): both are refused, and the target is
// the star chosen before the first of them, in the window and at the telescope.
TEST_F(Manager_Test, WaitingGotosRefusedTogetherLeaveTheTargetOfBeforeTheFirst) {
  ASSERT_NO_FATAL_FAILURE(Start_Manager_With_A_Star());
  Telescope::Data data = State_Data(State::Parked);
  Set_Data(data);
  Report();
  User::Click_Row_For_Tests(2);
  Settle();
  const Space::Direction star = Target_Now();
  const User::Window_View before = User::View_For_Tests();
  ASSERT_EQ(before.Target, "Star");
  data.Last_Follow = Telescope::Follow_Outcome::Waiting;
  Set_Data(data);
  std::future<bool> first =
      std::async(std::launch::async, [] { return Control::Goto_Handler(Space::Direction_Of(20.0, 100.0)); });
  ASSERT_TRUE(calls_.Wait_For("Follow 0"));
  std::future<bool> second =
      std::async(std::launch::async, [] { return Control::Goto_Handler(Space::Direction_Of(30.0, 120.0)); });
  ASSERT_TRUE(calls_.Wait_For("Follow 0", 2));
  Report();
  EXPECT_EQ(User::View_For_Tests().Target, "");  // a link's direction, while its goto waits
  data.Last_Follow = Telescope::Follow_Outcome::Failed;
  Set_Data(data);
  Report();
  EXPECT_FALSE(first.get());
  EXPECT_FALSE(second.get());
  const User::Window_View view = User::View_For_Tests();
  EXPECT_EQ(view.Target, before.Target);
  EXPECT_EQ(view.The_Target_Selection, before.The_Target_Selection);
  EXPECT_EQ(view.Goto_Park, before.Goto_Park);
  EXPECT_EQ(view.Stop_Synch, before.Stop_Synch);
  EXPECT_EQ(Target_Now(), star);
}

// The Target box shows no name (a link's direction was followed): no button acts on what
// it does not show. Goto is not offered, nor a synch on the target; Stop is while the mount
// moves.
TEST_F(Manager_Test, WithNoTargetShownNeitherGotoNorSynchIsOffered) {
  Start_Manager();
  Report(State::Tracking);
  EXPECT_TRUE(Control::Goto_Handler(Space::Direction_Of(20.0, 100.0)));
  Report(State::Tracking);
  User::Window_View view = User::View_For_Tests();
  EXPECT_EQ(view.Target, "");
  EXPECT_FALSE(view.Goto_Park.Is_Enabled);
  EXPECT_EQ(view.Stop_Synch, (User::Button_View{"Stop", true}));
  Report(State::Stopped);
  view = User::View_For_Tests();
  EXPECT_FALSE(view.Goto_Park.Is_Enabled);
  EXPECT_FALSE(view.Synchronizing_Is_Enabled);
  clock_.Advance(1s);            // no double click of the link's goto
  User::Perform_Goto_Or_Park();  // as the button would, were it offered
  Settle();
  EXPECT_EQ(calls_.Count("Follow 0"), 1);
}

// Up to Ready the mount's position may not be established (a damaged Telescope.bin, a
// lost link): a park then moves nothing. It is told as a refused goto is.
TEST_F(Manager_Test, AParkTheTelescopeDoesNotCarryOutIsToldNotExecuted) {
  Start_Manager();
  Report(State::Ready);
  parks_ = false;
  User::Perform_Goto_Or_Park();
  ASSERT_TRUE(calls_.Wait_For("Park"));
  Settle();
  EXPECT_EQ(User::View_For_Tests().Status_Line, "READY - park not executed");
  EXPECT_TRUE(Logged("<E> Control - park not executed"));
  parks_ = true;
  clock_.Advance(1s);
  User::Perform_Goto_Or_Park();
  ASSERT_TRUE(calls_.Wait_For("Park", 2));
  Report(State::Parking);
  EXPECT_EQ(User::View_For_Tests().Status_Line, "PARKING");
}

TEST_F(Manager_Test, ASynchWhileReadyBecomesTheWindowsSynchOnTheReceivedDirection) {
  Start_Manager();
  Report(State::Startup);
  EXPECT_FALSE(Control::Synch_Handler(Space::Direction_Of(1.0, 2.0)));
  Settle();
  EXPECT_TRUE(Logged("<E> Control - synch not executed"));
  Report(State::Ready);
  const Space::Direction on = Space::Direction_Of(5.0, 60.0);
  EXPECT_TRUE(Control::Synch_Handler(on));
  ASSERT_TRUE(calls_.Wait_For("Synch_On_Target"));
  EXPECT_EQ(Target_Now(), on);
  EXPECT_EQ(calls_.Count("Synch_Park_Position"), 0);
}

TEST_F(Manager_Test, AnUnknownTargetSelectsTheParkPositionAndASynchSynchsOnIt) {
  Start_Manager();
  Report(State::Stopped);
  Control::User_Action_Handler(User::Action::Define_Target);
  Settle();
  EXPECT_EQ(User::View_For_Tests().The_Target_Selection, User::Target_Selection::Park_Position);
  Control::User_Action_Handler(User::Action::Synch);
  ASSERT_TRUE(calls_.Wait_For("Synch_Park_Position"));
  EXPECT_EQ(calls_.Count("Synch_On_Target"), 0);
}

TEST_F(Manager_Test, WithoutASignalTheWindowIsRefreshedEveryHalfSecond) {
  Start_Manager();
  EXPECT_EQ(calls_.Count("Information"), 0);
  // The first wake-up is the next whole second (the clock stands at .2).
  clock_.Advance(std::chrono::milliseconds(799));
  Settle();  // signals: two fetches
  EXPECT_EQ(calls_.Count("Information"), 2);
  clock_.Advance(std::chrono::milliseconds(1));
  // That wake-up only clears the mark of the handled signal; the next one refreshes.
  Next_Wake_Up();
  EXPECT_EQ(calls_.Count("Information"), 3);
  Next_Wake_Up();
  EXPECT_EQ(calls_.Count("Information"), 4);
}

TEST_F(Manager_Test, TheProgressBarShowsTheRemainingShareOfAMove) {
  Start_Manager();
  Telescope::Data moving = State_Data(State::Approaching);
  moving.Arriving_Time = Time::Universal() + std::chrono::seconds(10);
  Set_Data(moving);
  User::Show(User::Percent{42});
  Report();  // the first report of the move records its duration only
  EXPECT_EQ(User::View_For_Tests().Progress, 42);
  clock_.Advance(std::chrono::milliseconds(2000));
  Report();
  EXPECT_EQ(User::View_For_Tests().Progress, 80);
  clock_.Advance(std::chrono::milliseconds(7500));
  Report();
  EXPECT_EQ(User::View_For_Tests().Progress, 5);
  clock_.Advance(std::chrono::milliseconds(1000));  // the end time has passed
  Report();
  EXPECT_EQ(User::View_For_Tests().Progress, 5);
  Report(State::Tracking);
  EXPECT_EQ(User::View_For_Tests().Progress, 0);
}

// A move cut short (the link lost during a slew, the controller started again) leaves no
// progress behind: the bar is empty through DISCONNECTED and READY, and the next move is
// measured from its own start.
TEST_F(Manager_Test, AMoveCutShortLeavesNoProgressBehind) {
  Start_Manager();
  const auto move = [this](State state, int seconds_left) {
    Telescope::Data data = State_Data(state);
    data.Arriving_Time = Time::Universal() + std::chrono::seconds(seconds_left);
    Set_Data(data);
    Report();
  };
  move(State::Approaching, 20);  // its start
  move(State::Approaching, 10);
  ASSERT_EQ(User::View_For_Tests().Progress, 50);
  Report(State::Disconnected);
  EXPECT_EQ(User::View_For_Tests().Progress, 0);
  Report(State::Ready);
  EXPECT_EQ(User::View_For_Tests().Progress, 0);
  move(State::Parking, 4);  // shorter than what was left of the last one
  EXPECT_EQ(User::View_For_Tests().Progress, 0);
  move(State::Parking, 1);
  EXPECT_EQ(User::View_For_Tests().Progress, 25);
}

TEST(Control_Manager, ProgressIsRoundedHalvesAwayFromZero) {
  using std::chrono::milliseconds;
  EXPECT_EQ(Control::Manager::Progress_Of(milliseconds(1000), milliseconds(8000)), 13);  // 12.5
  EXPECT_EQ(Control::Manager::Progress_Of(milliseconds(1), milliseconds(1000)), 0);      // 0.1
  EXPECT_EQ(Control::Manager::Progress_Of(milliseconds(999), milliseconds(1000)), 100);  // 99.9
}

TEST(Control_Manager, TheFirstWakeUpIsTheNextWholeSecond) {
  const auto at = Os::Clock::Utc(2026, 3, 20, 23, 59, 59.75);
  EXPECT_EQ(Control::Manager::Synchronized_Clock(at), Os::Clock::Utc(2026, 3, 21));
  EXPECT_EQ(Control::Manager::Synchronized_Clock(Os::Clock::Utc(2026, 3, 21)), Os::Clock::Utc(2026, 3, 21, 0, 0, 1));
}

// Until the axis positions are established, and again once they are not (the controller
// has started again), the links answer as before the first position: no stale one.
TEST_F(Manager_Test, TheLinksGetTheMountsDirectionOnlyBeyondReady) {
  Stellarium::Start(0);
  const int planetarium = Loop::Connect(Stellarium::Server_Port());
  Start_Manager();
  Os::Ascom::Session pipe;
  const auto expect_unknown = [&] {
    EXPECT_EQ(Lx200::Answer_Of(":GR#"), "00:00:00#");
    EXPECT_EQ(Lx200::Answer_Of(":GD#"), "+00:00:00#");
    EXPECT_EQ(pipe.Handle("r"), "Unknown Target");
    EXPECT_EQ(pipe.Handle("d"), "Unknown Target");
    // What went out before is read; nothing more comes, not even a repeat.
    Loop::Available(planetarium, 0);
    EXPECT_EQ(Loop::Available(planetarium, 2 * Stellarium::Report_Interval.count()), "");
  };
  Report(State::Ready);
  expect_unknown();
  const Space::Direction actual = State_Data(State::Tracking).Actual_Direction;
  // The server takes the client on in its own time.
  std::string frames;
  for (int n = 0; n < 100 && frames.empty(); ++n) {
    Report(State::Tracking);
    frames = Loop::Available(planetarium, 20);
  }
  EXPECT_FALSE(frames.empty());
  EXPECT_EQ(Lx200::Answer_Of(":GR#"), Lx200::Hours_Image_Of(actual.Ra));
  EXPECT_EQ(Lx200::Answer_Of(":GD#"), Lx200::Degrees_Image_Of(actual.Dec));
  EXPECT_NE(pipe.Handle("r"), "Unknown Target");
  for (const State state : {State::Disconnected, State::Startup, State::Ready}) {
    SCOPED_TRACE(Telescope::Image_Of(state));
    Report(State::Tracking);
    Report(state);
    expect_unknown();
  }
  ::close(planetarium);
}

TEST_F(Manager_Test, PlutoIsADwarfPlanetAndMarsAPlanet) {
  Favorites("Mars\nPluto\n");
  // An hour at which both stand above the horizon.
  const auto is_up = [](const char* name) {
    const Name::Id id = Name::Item_Of(Name::Actual_List(), name);
    return Sky_Line::Is_Above(Solar_System::Direction_Of(id, Time::Universal()), Time::Lmst());
  };
  Name::Define(Data::Kind::Favorites);
  for (int hour = 0; hour < 24 * 200 && !(is_up("Mars") && is_up("Pluto")); ++hour)
    clock_.Advance(std::chrono::hours(1));
  ASSERT_TRUE(is_up("Mars") && is_up("Pluto"));
  Start_Manager();
  User::Catalog_Handler(Data::Kind::Favorites);
  ASSERT_TRUE(calls_.Wait_For("Define"));
  ASSERT_EQ(User::View_For_Tests().Rows.size(), 3u);  // park position, Mars, Pluto
  for (const auto& [row, description] : {std::pair{2, "Planet"}, std::pair{3, "Dwarf Planet"}}) {
    User::Click_Row_For_Tests(row);
    Settle();
    EXPECT_EQ(User::View_For_Tests().Description, description) << User::View_For_Tests().Target;
  }
  Control::User_Action_Handler(User::Action::Go_To);
  EXPECT_TRUE(calls_.Wait_For("Follow 0"));
}

TEST_F(Manager_Test, ATargetThreadThatDiesIsStartedAgainAndTheProgramGoesOn) {
  Control::Seams::Outside outside = Control::Seams::The_Outside();
  auto define = outside.Define;
  auto fails = std::make_shared<std::atomic<bool>>(true);
  outside.Define = [define, fails](Name::Id_List_Access targets) {
    if (fails->exchange(false)) throw std::runtime_error("list display failed");
    define(targets);
  };
  Control::Seams::Use(outside);
  Start_Manager();
  Control::User_Action_Handler(User::Action::Define_Catalog);
  for (int n = 0; n < 1000 && !Control::Target_Handler::Has_Ended(); ++n) std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(Control::Target_Handler::Has_Ended());
  Control::User_Action_Handler(User::Action::Update);
  ASSERT_TRUE(calls_.Wait_For("Define"));
  EXPECT_TRUE(Logged("<E> Control - target handler ended - started again"));
  Control::User_Action_Handler(User::Action::Park);
  EXPECT_TRUE(calls_.Wait_For("Park"));
  EXPECT_FALSE(Control::Target_Handler::Has_Ended());
}

TEST_F(Manager_Test, CloseShutsEverythingDownInOrderAndReleasesTheTermination) {
  Stellarium::Start(0);
  Lx200::Start(0);
  Start_Manager();
  auto termination = std::async(std::launch::async, [] { Control::Action_Handler::Wait_For_Termination(); });
  Control::User_Action_Handler(User::Action::Close);
  ASSERT_EQ(termination.wait_for(10s), std::future_status::ready);
  Control::Manager::Join();
  EXPECT_EQ(calls_.Count("Close"), 1);
  EXPECT_EQ(Stellarium::Server_Port(), 0);
  std::vector<std::string> order;
  for (const std::string& line : Log_Lines()) {
    if (line == "Control - target handler end" || line == "Stellarium - end" || line == "Lx200 - end" ||
        line == "Control - manager end") {
      order.push_back(line);
    }
  }
  EXPECT_EQ(order, (std::vector<std::string>{"Control - target handler end", "Stellarium - end", "Lx200 - end",
                                             "Control - manager end"}));
}

// A mount that moves when the program ends is halted, and closed once it is at rest; one
// stopping already is waited for, one at rest closed at once.
struct Halt_Case {
  State state;
  bool is_halted;
  bool is_waited_for;
};

class Manager_Halt_Test : public Manager_Test, public testing::WithParamInterface<Halt_Case> {};

TEST_P(Manager_Halt_Test, AMovingMountIsHaltedAndAtRestBeforeTheTelescopeCloses) {
  const Halt_Case c = GetParam();
  // The mount comes to rest 0.3 s after the halt (or after the close, when stopping).
  auto rest_at = std::make_shared<std::atomic<Time::Ut>>(Time::Universal() + Time::Ut{300'000'000});
  if (c.state != State::Stopping) *rest_at = Time::Ut::max();
  Control::Seams::Outside outside = Control::Seams::The_Outside();
  outside.Information = [this, rest_at, inner = outside.Information] {
    if (Time::Universal() >= rest_at->load()) Set_Data(State_Data(State::Stopped));
    return inner();
  };
  outside.Halt = [this, rest_at] {
    *rest_at = Time::Universal() + Time::Ut{300'000'000};
    calls_.Add("Halt");
  };
  Control::Seams::Use(outside);
  Set_Data(State_Data(c.state));
  Start_Manager();
  const int before = calls_.Count("Information");
  auto termination = std::async(std::launch::async, [] { Control::Action_Handler::Wait_For_Termination(); });
  Control::User_Action_Handler(User::Action::Close);
  // The clock stands until the manager waits: it looks twice before its first pause.
  if (c.is_waited_for) {
    ASSERT_TRUE(calls_.Wait_For("Information", before + 2));
  }
  while (termination.wait_for(1ms) != std::future_status::ready) clock_.Advance(100ms);
  Control::Manager::Join();
  std::vector<std::string> order;
  for (const std::string& call : calls_.Calls()) {
    if (call == "Halt" || call == "Close") order.push_back(call);
  }
  const std::vector<std::string> expected =
      c.is_halted ? std::vector<std::string>{"Halt", "Close"} : std::vector<std::string>{"Close"};
  EXPECT_EQ(order, expected);
  EXPECT_EQ(Logged("Control - halt before close"), c.is_waited_for);
  EXPECT_FALSE(Logged("<E> Control - mount not at rest before close"));
}

INSTANTIATE_TEST_SUITE_P(
    States, Manager_Halt_Test,
    testing::Values(Halt_Case{State::Tracking, true, true}, Halt_Case{State::Approaching, true, true},
                    Halt_Case{State::Parking, true, true}, Halt_Case{State::Waiting, true, true},
                    Halt_Case{State::Adjusting, true, true}, Halt_Case{State::Stopping, false, true},
                    Halt_Case{State::Stopped, false, false}, Halt_Case{State::Parked, false, false},
                    Halt_Case{State::Ready, false, false}),
    [](const testing::TestParamInfo<Halt_Case>& info) { return Telescope::Image_Of(info.param.state); });

// A mount that does not come to rest holds the shut-down ten seconds, no longer.
TEST_F(Manager_Test, AMountThatDoesNotComeToRestIsClosedAfterTenSeconds) {
  Set_Data(State_Data(State::Tracking));
  Start_Manager();
  auto termination = std::async(std::launch::async, [] { Control::Action_Handler::Wait_For_Termination(); });
  Control::User_Action_Handler(User::Action::Close);
  ASSERT_TRUE(calls_.Wait_For("Halt"));
  // Program time goes on to ten seconds after the halt and stands there: the shut-down
  // must not end before, and must end without any more of it. It stands a moment just
  // short of the limit first, so that a look at the mount falls before the limit and the
  // wait after it ends on it.
  const Os::Clock::Time_Point limit = Os::Clock::Now() + 10s;
  while (Os::Clock::Now() + 100ms < limit) {
    ASSERT_NE(termination.wait_for(1ms), std::future_status::ready) << "closed before ten seconds";
    clock_.Advance(100ms);
  }
  clock_.Set(limit - 1ns);
  ASSERT_NE(termination.wait_for(10ms), std::future_status::ready) << "closed before ten seconds";
  clock_.Set(limit);
  const bool ends_on_the_limit = termination.wait_for(30s) == std::future_status::ready;
  clock_.Advance(1s);  // a shut-down that missed the limit ends, and with it the test
  ASSERT_TRUE(ends_on_the_limit);
  Control::Manager::Join();
  EXPECT_EQ(calls_.Count("Close"), 1);
  EXPECT_TRUE(Logged("<E> Control - mount not at rest before close"));
}

TEST_F(Manager_Test, AManagerThatFailsClosesEverythingAndTheWindow) {
  Control::Seams::Outside outside = Control::Seams::The_Outside();
  outside.Park = []() -> bool { throw std::runtime_error("the mount drive failed"); };
  Control::Seams::Use(outside);
  Start_Manager();
  auto termination = std::async(std::launch::async, [] { Control::Action_Handler::Wait_For_Termination(); });
  Control::User_Action_Handler(User::Action::Park);
  ASSERT_EQ(termination.wait_for(10s), std::future_status::ready);
  Control::Manager::Join();
  EXPECT_EQ(calls_.Count("Close"), 1);
  EXPECT_FALSE(Control::Target_Handler::Has_Ended());
  EXPECT_TRUE(Logged("Control - target handler end"));
  EXPECT_FALSE(Logged("Control - manager end"));
}

}  // namespace
}  // namespace Control_Tests
