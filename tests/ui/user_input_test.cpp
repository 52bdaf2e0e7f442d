// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The input queue: its rule table (who may end what), its input thread and what it
// writes to the log.

#include "ui/user_input.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/ui/window_fixture.h"
#include "ui/user.h"
#include "ui/user_seams.h"

namespace {

using Device::Command;
using User::Input::Source;
namespace Input = User::Input;

// ---- the rule table -------------------------------------------------------------------------

// One step of a case: "put <COMMAND> <SOURCE>" offers a command, "take <COMMAND>" takes
// the waiting command, "none" checks that none waits, "active"/"idle" ask In_Action,
// "finish" closes the queue.
struct Rule_Case {
  // The suite's name generator passes this on as the test's name, so it must be unique among the
  // cases and hold only letters, digits and underscores.
  const char* name;
  // Run in order on one queue, so each step starts from what the earlier ones left waiting or
  // running.
  std::vector<std::string> steps;
};

// Inverts Image_Of by trying every value up to and including Command_Last. A misspelt name in the
// table throws, which fails the case instead of quietly offering some other command.
Command Command_Named(const std::string& name) {
  for (std::uint8_t value = 0; value <= Device::Command_Last; ++value) {
    if (Device::Image_Of(static_cast<Command>(value)) == name) return static_cast<Command>(value);
  }
  throw std::invalid_argument(name);
}

// The same search over the sources. A "put" step that names no source reaches it with an empty
// string, so it needs both words.
Source Source_Named(const std::string& name) {
  for (std::uint8_t value = 0; value <= User::Input::Source_Last; ++value) {
    if (Input::Image_Of(static_cast<Source>(value)) == name) return static_cast<Source>(value);
  }
  throw std::invalid_argument(name);
}

// Needs no window and no input thread: the cases call the queue directly, so what waits at each
// step depends on the step order alone and not on timing.
class Rule_Table : public testing::TestWithParam<Rule_Case> {};

TEST_P(Rule_Table, ServesTheCommandsThatTheRulesLetThrough) {
  Input::Monitor queue;
  int step_number = 0;
  for (const std::string& step : GetParam().steps) {
    // Numbers the steps from 1 and adds the step's text to a failure, since all the steps of a
    // case share the same few assertions.
    SCOPED_TRACE("step " + std::to_string(++step_number) + ": " + step);
    std::istringstream words(step);
    std::string verb, first, second;
    // Words a step lacks stay empty: "take STOP" leaves second empty, and "none" leaves both
    // empty.
    words >> verb >> first >> second;
    if (verb == "put") {
      queue.Set(Command_Named(first), Source_Named(second));
    } else if (verb == "take") {
      // Ends the case here when nothing waits, so that Take is only called with a command to hand
      // over.
      ASSERT_TRUE(queue.Has_Command());
      EXPECT_EQ(Input::Image_Of(queue.Take()), first);
    } else if (verb == "none") {
      EXPECT_FALSE(queue.Has_Command());
    } else if (verb == "active") {
      EXPECT_TRUE(queue.In_Action());
    } else if (verb == "idle") {
      EXPECT_FALSE(queue.In_Action());
    } else if (verb == "finish") {
      queue.Finish();
    } else {
      // A misspelt verb fails the case; otherwise the step would be skipped and the case could
      // pass without its check.
      FAIL() << "unknown step";
    }
  }
}

// A release is served as END_MOVE or END_CHANGE, depending on what its source started. In
// ReleaseBeforeTheMoveWasTaken the END_MOVE takes the place of the waiting MOVE_LEFT, so one take
// empties the queue. In OtherSourcesCannotTakeOverARunningMove even the mover's own second move is
// refused, and only its release gets through. STOP displaces a waiting END_CHANGE or ENTER, while
// an ENTER offered after a waiting STOP is dropped.
INSTANTIATE_TEST_SUITE_P(
    Cases, Rule_Table,
    testing::Values(
        Rule_Case{"NoCommandOnAnIdleQueue", {"put NO_COMMAND HANDBOX", "put NO_COMMAND KEYPAD", "none"}},
        Rule_Case{"PressAndRelease",
                  {"put MOVE_LEFT HANDBOX", "take MOVE_LEFT", "active", "put NO_COMMAND HANDBOX", "take END_MOVE",
                   "idle", "put MOVE_UP KEYPAD", "take MOVE_UP"}},
        Rule_Case{"ReleaseBeforeTheMoveWasTaken",
                  {"put MOVE_LEFT HANDBOX", "active", "put NO_COMMAND HANDBOX", "take END_MOVE", "none", "idle"}},
        Rule_Case{"OtherSourcesCannotTakeOverARunningMove",
                  {"put MOVE_RIGHT HANDBOX", "take MOVE_RIGHT", "put MOVE_UP KEYPAD", "put NO_COMMAND KEYPAD",
                   "put NO_COMMAND LX200", "put MOVE_LEFT HANDBOX", "none", "active", "put NO_COMMAND HANDBOX",
                   "take END_MOVE"}},
        Rule_Case{"StopFromAnySourceEndsAMove",
                  {"put MOVE_DOWN LX200", "take MOVE_DOWN", "put STOP ASCOM", "take STOP", "idle",
                   "put NO_COMMAND LX200", "none"}},
        Rule_Case{
            "StopReplacesAWaitingEnd",
            {"put INCREASE KEYPAD", "take INCREASE", "put NO_COMMAND KEYPAD", "put STOP BUTTON", "take STOP", "none"}},
        Rule_Case{"RateChange", {"put DECREASE LX200", "take DECREASE", "put NO_COMMAND LX200", "take END_CHANGE"}},
        Rule_Case{"SecondEnterWhileTheFirstWaits", {"put ENTER KEYPAD", "put ENTER KEYPAD", "take ENTER", "none"}},
        Rule_Case{"EnterAfterTheFirstWasTaken", {"put ENTER KEYPAD", "take ENTER", "put ENTER KEYPAD", "take ENTER"}},
        Rule_Case{"StopWhileStopWaits", {"put STOP BUTTON", "put STOP ASCOM", "put ENTER KEYPAD", "take STOP", "none"}},
        Rule_Case{"StopReplacesAWaitingEnter", {"put ENTER KEYPAD", "put STOP ASCOM", "take STOP", "none"}},
        Rule_Case{"RateChoiceIsOneShot",
                  {"put SET_SLEWING_RATE LX200", "put SET_GUIDING_RATE LX200", "take SET_SLEWING_RATE", "idle",
                   "put SET_GUIDING_RATE HANDBOX", "take SET_GUIDING_RATE"}},
        Rule_Case{"CloseOverridesAndStays",
                  {"put MOVE_LEFT KEYPAD", "take MOVE_LEFT", "finish", "put STOP BUTTON", "put NO_COMMAND KEYPAD",
                   "take CLOSE", "none"}}),
    [](const testing::TestParamInfo<Rule_Case>& info) { return info.param.name; });

// ---- the input thread ---------------------------------------------------------------------

// What the input thread carried out, in order.
class Recorder {
 public:
  // The callables keep a pointer to this recorder, so it must outlive the input thread that calls
  // them. Their order is that of the Executor's members.
  Input::Executor Executor() {
    return {[this](Input::Command item) { Note(Input::Image_Of(item)); },
            [this](Input::Source from) { Note("ENTER_HANDLING " + Input::Image_Of(from)); },
            [this] { Note("PERFORM_STOP"); }};
  }
  void Note(const std::string& what) {
    const std::lock_guard<std::mutex> guard(lock_);
    done_.push_back(what);
    // Wakes a test waiting in First, which then checks the count again under the lock.
    changed_.notify_all();
  }
  // The first Count entries, waiting up to a few seconds for them.
  std::vector<std::string> First(std::size_t count) {
    // The copy returned is the whole record: shorter than count after a timeout, longer if more
    // was carried out. Tests that compare its size or content therefore notice extra entries as
    // well as missing ones.
    std::unique_lock<std::mutex> guard(lock_);
    changed_.wait_for(guard, std::chrono::seconds(5), [&] { return done_.size() >= count; });
    return done_;
  }

 private:
  // Guards done_, which the input thread appends to while the test's thread reads it.
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<std::string> done_;
};

class Input_Thread : public Fixture::Window {
 protected:
  // Also ends the thread when an ASSERT leaves a test early, before the recorder it writes to is
  // destroyed. After a test that has closed the input itself this is a second Close.
  void TearDown() override { Input::Close(); }
  Recorder recorder;
};

TEST_F(Input_Thread, CarriesOutEachCommandAndLogsIt) {
  // Set before Open, so that the thread has the recorder from its first command on.
  Input::Set_Executor_For_Tests(recorder.Executor());
  Input::Open();
  Input::Put(Command::Move_Left, Source::Handbox);
  // Waits until the move is carried out. A release put while MOVE_LEFT still waited would replace
  // it, and the record would start with END_MOVE.
  ASSERT_EQ(recorder.First(1).size(), 1u);
  Input::Put(Command::No_Command, Source::Keypad);  // not the mover: dropped
  Input::Put(Command::No_Command, Source::Handbox);
  ASSERT_EQ(recorder.First(2).size(), 2u);
  Input::Put(Command::Enter, Source::Keypad);
  ASSERT_EQ(recorder.First(3).size(), 3u);
  Input::Put(Command::Enter, Source::Lx200);  // an LX200 client's synch
  ASSERT_EQ(recorder.First(4).size(), 4u);
  Input::Put(Command::Stop, Source::Ascom);
  EXPECT_EQ(recorder.First(5), (std::vector<std::string>{"MOVE_LEFT", "END_MOVE", "ENTER_HANDLING KEYPAD",
                                                         "ENTER_HANDLING LX200", "PERFORM_STOP"}));
  // Closed before the log is read, because the CLOSE and Terminated lines are written only as the
  // thread ends.
  Input::Close();
  const std::vector<std::string> lines = Log_Lines();
  // The "Command =>" lines tell what was offered, even when the queue drops it as with the
  // keypad's NO_COMMAND; the "Manager.Execute" lines tell what was served. Each line is looked for
  // on its own, so their order is not checked.
  for (const char* line : {"Input - Started", "Input - Command => MOVE_LEFT from HANDBOX",
                           "Input - Manager.Execute MOVE_LEFT", "Input - Command => NO_COMMAND from KEYPAD",
                           "Input - Manager.Execute END_MOVE", "Input - Command => STOP from ASCOM",
                           "Input - Manager.Execute STOP", "Input - Manager.Execute CLOSE", "Input - Terminated"}) {
    EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;
  }
}

TEST_F(Input_Thread, GoesOnAfterAFailedCommandSoThatStopStillWorks) {
  Input::Executor executor = recorder.Executor();
  // Only this callable is replaced; stops still go to the recorder.
  executor.Telescope_Execute = [this](Input::Command item) {
    // Noted before the throw, so that the test can wait for the failed attempt.
    recorder.Note("TRIED " + Input::Image_Of(item));
    throw std::runtime_error("the telescope refused");
  };
  Input::Set_Executor_For_Tests(executor);
  Input::Open();
  Input::Put(Command::Move_Up, Source::Lx200);
  ASSERT_EQ(recorder.First(1).size(), 1u);
  // MOVE_UP has had no release, so this stop comes while the queue still counts the move as
  // running.
  Input::Put(Command::Stop, Source::Lx200);
  EXPECT_EQ(recorder.First(2), (std::vector<std::string>{"TRIED MOVE_UP", "PERFORM_STOP"}));
  Input::Close();
  const std::string log = Fixture::Content_Of(Log_Name());
  EXPECT_NE(log.find("<T> Input"), std::string::npos) << log;
  EXPECT_NE(log.find("the telescope refused"), std::string::npos) << log;
}

TEST_F(Input_Thread, CloseEndsTheThreadWithoutEndingAMove) {
  Input::Set_Executor_For_Tests(recorder.Executor());
  Input::Open();
  Input::Put(Command::Move_Right, Source::Keypad);
  ASSERT_EQ(recorder.First(1).size(), 1u);
  EXPECT_TRUE(Input::Is_Active());
  Input::Close();
  // Put after the close, this must reach no executor.
  Input::Put(Command::Stop, Source::Button);
  // One entry is already there, so this returns without waiting. An END_MOVE recorded during Close
  // would make the list longer and fail the comparison.
  EXPECT_EQ(recorder.First(1), std::vector<std::string>{"MOVE_RIGHT"});
}

// A Stop that follows a hand-box move is never taken for a double click on an earlier
// Stop: the move would go on.
TEST_F(Input_Thread, StopAfterAHandMoveIsNoRepeat) {
  std::vector<User::Action> signalled;
  // The handler runs on the input thread, so the list it fills needs a lock of its own.
  std::mutex lock;
  User::Set_Action_Handler_For_Tests([&](User::Action item) {
    const std::lock_guard<std::mutex> guard(lock);
    signalled.push_back(item);
  });
  Input::Executor executor = recorder.Executor();
  // Runs the window's real stop, which decides what is a repeat. The note comes after it, so once
  // First returns, that stop has been dealt with completely.
  executor.Perform_Stop = [this] {
    User::Perform_Stop();
    recorder.Note("PERFORM_STOP");
  };
  Input::Set_Executor_For_Tests(executor);
  Input::Open();
  Input::Put(Command::Stop, Source::Lx200);
  ASSERT_EQ(recorder.First(1).size(), 1u);
  // The test moves the clock by hand: the stops come at 0, 200 and 300 ms. The second is signalled
  // because a move lies between; the third follows 100 ms later with nothing between and is
  // dropped.
  clock_.Advance(std::chrono::milliseconds(100));
  Input::Put(Command::Move_Right, Source::Lx200);
  ASSERT_EQ(recorder.First(2).size(), 2u);
  clock_.Advance(std::chrono::milliseconds(100));
  Input::Put(Command::Stop, Source::Lx200);
  ASSERT_EQ(recorder.First(3).size(), 3u);
  clock_.Advance(std::chrono::milliseconds(100));
  Input::Put(Command::Stop, Source::Lx200);  // a true double click: dropped
  ASSERT_EQ(recorder.First(4).size(), 4u);
  Input::Close();
  const std::lock_guard<std::mutex> guard(lock);
  // Three stops were carried out but only two signalled, so the repeat was dropped in Perform_Stop
  // and not by the queue.
  EXPECT_EQ(signalled, (std::vector<User::Action>{User::Action::Stop, User::Action::Stop}));
}

}  // namespace
