// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/control_action_handler.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "foundation/exceptions.h"
#include "foundation/os_clock.h"

namespace {

using Control::Command;
namespace Mailbox = Control::Action_Handler;
using Request = Mailbox::Request;

const Os::Clock::Time_Point The_Start = Os::Clock::Utc(2026, 3, 20, 21, 0, 0.25);

// Everything pending now, in the order the manager would get it.
std::vector<Request> Drain() {
  std::vector<Request> requests;
  while (auto request = Mailbox::Get(Os::Clock::Time_Point{})) requests.push_back(*request);
  return requests;
}

Space::Direction Direction(double dec, double ra) { return Space::Direction_Of(dec, ra); }

TEST(Control_Action_Handler, HandsOutEveryKindOnceInThePriorityOrder) {
  Os::Clock::Manual clock(The_Start);
  Os::Clock::Scoped_Source source(clock);
  const Space::Direction to = Direction(10.0, 20.0);
  const Space::Direction on = Direction(-5.0, 300.0);
  // Put in the reverse of the priority order (a goto and a synch keep the order they came in).
  Mailbox::Put(Command::Align);
  Mailbox::Signal_New_Telescope_Data();
  const Mailbox::Goto_Ticket ticket = Mailbox::Put_Goto(to);
  Mailbox::Put_Synch(on);
  Mailbox::Put(Command::Define_Target);
  Mailbox::Put(Command::Update);
  Mailbox::Put(Command::Define_Catalog);
  const std::vector<Request> expected{{Command::Define_Catalog, {}},
                                      {Command::Update, {}},
                                      {Command::Define_Target, {}},
                                      {Command::New_Goto_Direction, to, ticket},
                                      {Command::New_Synch_Direction, on},
                                      {Command::New_Telescope_Information, {}},
                                      {Command::Align, {}}};
  EXPECT_EQ(Drain(), expected);
}

TEST(Control_Action_Handler, ANewerPlainCommandReplacesOneNotYetTaken) {
  Mailbox::Put(Command::Stop);
  Mailbox::Put(Command::Park);
  EXPECT_EQ(Drain(), (std::vector<Request>{{Command::Park, {}}}));
}

TEST(Control_Action_Handler, RequestsOfOneKindWaitingTogetherAreHandedOutOnce) {
  const Space::Direction first = Direction(1.0, 2.0);
  const Space::Direction second = Direction(3.0, 4.0);
  for (int n = 0; n < 3; ++n) {
    Mailbox::Put(Command::Update);
    Mailbox::Signal_New_Telescope_Data();
  }
  const Mailbox::Goto_Ticket replaced = Mailbox::Put_Goto(first);
  const Mailbox::Goto_Ticket ticket = Mailbox::Put_Goto(second);
  EXPECT_EQ(Drain(), (std::vector<Request>{{Command::Update, {}},
                                           {Command::New_Goto_Direction, second, ticket},
                                           {Command::New_Telescope_Information, {}}}));
  // The goto replaced before the manager took it is not carried out; its link hears so at once.
  EXPECT_FALSE(Mailbox::Wait_For_Goto(replaced));
}

// Of a goto and a synch waiting together, the one that came first is handed out first: a
// synch and the goto that follows it must not change places.
TEST(Control_Action_Handler, AGotoAndASynchArrivingTogetherKeepTheirDirectionsAndTheirOrder) {
  const Space::Direction to = Direction(45.0, 90.0);
  const Space::Direction on = Direction(-45.0, 270.0);
  Mailbox::Goto_Ticket ticket = Mailbox::Put_Goto(to);
  Mailbox::Put_Synch(on);
  EXPECT_EQ(Drain(),
            (std::vector<Request>{{Command::New_Goto_Direction, to, ticket}, {Command::New_Synch_Direction, on}}));
  Mailbox::Put_Synch(on);
  ticket = Mailbox::Put_Goto(to);
  EXPECT_EQ(Drain(),
            (std::vector<Request>{{Command::New_Synch_Direction, on}, {Command::New_Goto_Direction, to, ticket}}));
}

TEST(Control_Action_Handler, AGotoIsAnsweredOnceTheManagerHasHandledIt) {
  for (const bool is_carried_out : {true, false}) {
    const Mailbox::Goto_Ticket ticket = Mailbox::Put_Goto(Direction(10.0, 20.0));
    auto answer = std::async(std::launch::async, [ticket] { return Mailbox::Wait_For_Goto(ticket); });
    EXPECT_EQ(answer.wait_for(std::chrono::milliseconds(20)), std::future_status::timeout);
    const auto request = Mailbox::Get(Os::Clock::Time_Point{});
    ASSERT_TRUE(request);
    EXPECT_EQ(request->Ticket, ticket);
    Mailbox::Complete_Goto(ticket, is_carried_out);
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(answer.get(), is_carried_out);
  }
}

// A link's limit decides a goto the manager has not answered yet: one the manager has not
// taken is taken back and refused; one it has taken is carried out only when its follow has
// been planned (its claim committed), else refused with its claim withdrawn, so that the
// telescope never plans it. The manager's answer that comes later is dropped.
TEST(Control_Action_Handler, AtItsLimitAGotoIsDecidedByItsClaim) {
  enum class Then : std::uint8_t { Not_Taken, Taken, Planned };
  for (const Then then : {Then::Not_Taken, Then::Taken, Then::Planned}) {
    SCOPED_TRACE(static_cast<int>(then));
    const Mailbox::Goto_Ticket ticket = Mailbox::Put_Goto(Direction(10.0, 20.0));
    Telescope::Claim claim;
    if (then != Then::Not_Taken) {
      const auto request = Mailbox::Get(Os::Clock::Time_Point{});
      ASSERT_TRUE(request && request->Claim);
      claim = request->Claim;
      if (then == Then::Planned) {
        EXPECT_TRUE(claim->Commit());
      }
    }
    EXPECT_EQ(Mailbox::Wait_For_Goto(ticket, std::chrono::milliseconds(1)), then == Then::Planned);
    EXPECT_FALSE(Mailbox::Get(Os::Clock::Time_Point{})) << "handed out after it was decided";
    if (claim) {
      EXPECT_EQ(claim->Is_Withdrawn(), then == Then::Taken);
    }
    Mailbox::Complete_Goto(ticket, then == Then::Planned);
  }
}

// A link that waits for its answer must not hold the program's end up.
TEST(Control_Action_Handler, NoGotoIsCarriedOutOnceTheManagerEnds) {
  const Mailbox::Goto_Ticket waiting = Mailbox::Put_Goto(Direction(10.0, 20.0));
  auto answer = std::async(std::launch::async, [waiting] { return Mailbox::Wait_For_Goto(waiting); });
  EXPECT_EQ(answer.wait_for(std::chrono::milliseconds(20)), std::future_status::timeout);
  Mailbox::Refuse_Gotos();
  ASSERT_EQ(answer.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_FALSE(answer.get());
  EXPECT_FALSE(Mailbox::Wait_For_Goto(Mailbox::Put_Goto(Direction(10.0, 20.0))));
  Mailbox::Reset_For_Tests();
  Mailbox::Put(Command::Close);
  EXPECT_FALSE(Mailbox::Wait_For_Goto(Mailbox::Put_Goto(Direction(10.0, 20.0))));
}

TEST(Control_Action_Handler, CloseComesFirstAndStaysWhateverArrivesLater) {
  Mailbox::Put(Command::Update);
  Mailbox::Put(Command::Close);
  Mailbox::Put(Command::Park);
  Mailbox::Put_Goto(Direction(1.0, 1.0));
  Mailbox::Signal_New_Telescope_Data();
  const auto first = Mailbox::Get(Os::Clock::Time_Point{});
  ASSERT_TRUE(first);
  EXPECT_EQ(first->The_Command, Command::Close);
  // The update that waited before Close is still set, so Close is handed out again.
  const auto second = Mailbox::Get(Os::Clock::Time_Point{});
  ASSERT_TRUE(second);
  EXPECT_EQ(second->The_Command, Command::Close);
}

TEST(Control_Action_Handler, AfterCloseNewRequestsSetNoFlag) {
  Mailbox::Put(Command::Close);
  ASSERT_EQ(Drain().size(), 1u);
  Mailbox::Put(Command::Define_Catalog);
  Mailbox::Put_Synch(Direction(1.0, 1.0));
  Mailbox::Signal_New_Telescope_Data();
  EXPECT_TRUE(Drain().empty());
}

TEST(Control_Action_Handler, OnlyWindowActionsArePut) {
  for (const Command kind :
       {Command::New_Goto_Direction, Command::New_Synch_Direction, Command::New_Telescope_Information}) {
    EXPECT_THROW(Mailbox::Put(kind), Constraint_Error) << Control::Image_Of(kind);
  }
  EXPECT_TRUE(Drain().empty());
}

TEST(Control_Action_Handler, GetEndsWhenTheClockReachesTheTimeGiven) {
  Os::Clock::Manual clock(The_Start);
  Os::Clock::Scoped_Source source(clock);
  auto waiting = std::async(std::launch::async, [] { return Mailbox::Get(The_Start + std::chrono::seconds(1)); });
  EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  clock.Advance(std::chrono::milliseconds(999));
  EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  clock.Advance(std::chrono::milliseconds(1));
  ASSERT_EQ(waiting.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_FALSE(waiting.get());
}

TEST(Control_Action_Handler, GetWakesOnARequestFromAnotherThread) {
  Os::Clock::Manual clock(The_Start);
  Os::Clock::Scoped_Source source(clock);
  auto waiting = std::async(std::launch::async, [] { return Mailbox::Get(The_Start + std::chrono::hours(1)); });
  EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(20)), std::future_status::timeout);
  std::thread([] { Mailbox::Put(Command::Go_To); }).join();
  ASSERT_EQ(waiting.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(waiting.get(), (Request{Command::Go_To, {}}));
}

TEST(Control_Action_Handler, GetWaitsOnTheRealClockUntilItsTime) {
  const auto begin = std::chrono::steady_clock::now();
  EXPECT_FALSE(Mailbox::Get(Os::Clock::Now() + std::chrono::milliseconds(30)));
  EXPECT_GE(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(30));
}

TEST(Control_Action_Handler, WaitForTerminationReturnsOnceTerminationIsEnabled) {
  auto waiting = std::async(std::launch::async, [] { Mailbox::Wait_For_Termination(); });
  EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(20)), std::future_status::timeout);
  Mailbox::Enable_Termination();
  EXPECT_EQ(waiting.wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

}  // namespace
