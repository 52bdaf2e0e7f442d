// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The telescope's control thread against a scripted mount drive: the state machine as a
// table of (state, event, the drive's answers) -> (calls on the drive, next state), and
// the requests, the record, the approach search, hand control and the thread's recovery.
// The drive records every command it gets and answers from its script; the thread runs
// as in the program, the test calls its requests.

#include "mount/telescope.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "foundation/application.h"
#include "foundation/log.h"
#include "foundation/os_clock.h"
#include "mount/telescope_control_task.h"
#include "mount/telescope_seams.h"
#include "pointing/alignment.h"
#include "pointing/numerics.h"
#include "tests/foundation/log_lines.h"
#include "tests/foundation/scratch.h"
#include "tests/mount/telescope_printers.h"

namespace {

using Telescope::Command;
using Telescope::State;
using Telescope::Control_Task::Event;
using Telescope::Control_Task::Task_State;
using Calls = std::vector<std::string>;

constexpr Time::Ut Second{1'000'000'000};

// A drive that records the commands it gets and answers from its script.
class Scripted_Drive final : public Telescope::Control_Task::Drive {
 public:
  // The answers.
  Time::Ut synchronize{};
  bool synchronize_fails = false;
  bool synch_position = true;
  Time::Ut arriving{};            // every arrival estimate, once Arrivals is empty
  Time::Ut arriving_step{};       // added to Arriving after every estimate
  std::deque<Time::Ut> arrivals;  // the first estimates
  int at_limit_on = 0;            // the estimate (counted from the last Taken) that raises At_Limit
  bool link_gone = false;         // positioning finds the controller link gone
  bool loss_is_garbled = false;   // a Disconnected came from a report the link does not know
  std::atomic<bool> holds{true};  // the device the link speaks to is known to be the controller
  bool approach = true;
  bool following = true;
  int following_fails = 0;  // the next Followings that fail, before Following answers
  bool following_at_limit = false;
  Time::Ut when_parked{};
  Time::Ut when_positioned{};
  Time::Ut when_at{};
  // When set, every arrival estimate: the arrival for the target at the position.
  std::function<Time::Ut(const Motor::Position&)> arriving_at;
  // The last approach planned: the target's position, and the arrival time it is planned
  // by, the last estimate's as in the mount drive.
  Motor::Position approached{};
  Time::Ut approached_by{};
  Motor::Position synched{};  // the position of the last synch

  Calls Taken() {
    std::lock_guard guard(lock_);
    Calls result;
    result.swap(calls_);
    return result;
  }
  void Record(const std::string& call) {
    std::lock_guard guard(lock_);
    calls_.push_back(call);
  }
  int Count_Of(const std::string& call) {
    std::lock_guard guard(lock_);
    return static_cast<int>(std::count(calls_.begin(), calls_.end(), call));
  }

  void Open_Communication(Motor::State_Handler_Access) override {}
  void Close_Communication() override {}
  void Initialize() override { Record("Initialize"); }
  void Define_Positions() override { Record("Define_Positions"); }
  void Synch_Park_Position() override { Record("Synch_Park_Position"); }
  bool Synch_Position(const Motor::Position& the_position) override {
    Record("Synch_Position");
    synched = the_position;
    return synch_position;
  }
  Time::Ut Synchronize() override {
    Record("Synchronize");
    if (synchronize_fails) {
      throw Motor::Driver_Closing("no time line");
    }
    return synchronize;
  }
  void Update_Positions() override { Record("Update_Positions"); }
  void Synchronize_Positions() override { Record("Synchronize_Positions"); }
  void Change_Time(Time::Ut) override { Record("Change_Time"); }
  void Update() override {
    Record("Update");
    if (update_failure) std::rethrow_exception(update_failure);
  }
  std::exception_ptr update_failure;  // what the next slices fail with
  Time::Ut Arriving_Time(const Motor::Position& at_position, const Motor::Speed&) override {
    if (Count_Of("Arriving_Time") + 1 == at_limit_on) {
      Record("Arriving_Time");
      throw Motor::At_Limit("scripted");
    }
    Record("Arriving_Time");
    Time::Ut result = arriving;
    if (arriving_at) {
      result = arriving_at(at_position);
    } else if (!arrivals.empty()) {
      result = arrivals.front();
      arrivals.pop_front();
    } else {
      arriving += arriving_step;
    }
    if (result != Telescope::Control_Task::Never) {
      estimated_ = result;
    }
    return result;
  }
  Time::Ut Time_When_At(const Motor::Position&) override {
    Record("Time_When_At");
    return when_at;
  }
  bool Approach_Target_At(const Motor::Position& the_position, const Motor::Speed&) override {
    Record("Approach_Target_At");
    approached = the_position;
    approached_by = estimated_;
    return approach;
  }
  bool Following(const Motor::Position&, const Motor::Speed&, Time::Ut, Motor::Beyond_Limits beyond) override {
    Record(beyond == Motor::Beyond_Limits::Told ? "Following" : "Following untold");
    if (following_at_limit) {
      throw Motor::At_Limit("scripted");
    }
    if (following_fails > 0) {
      --following_fails;
      return false;
    }
    return following;
  }
  Time::Ut Time_When_Parked() override {
    Record("Time_When_Parked");
    return when_parked;
  }
  Time::Ut Time_When_Positioned(const Motor::Position&) override {
    Record("Time_When_Positioned");
    if (link_gone) {
      throw Motor::Driver_Closing("scripted");
    }
    return when_positioned;
  }
  void Allow_Inversion() override { Record("Allow_Inversion"); }
  void Direct(Device::Drive d, Angle::Signed speed) override {
    Record("Direct " + Image_Of(d, speed));
    last_speed = speed;
  }
  void Adjust(Device::Drive d, Angle::Signed speed) override {
    Record("Adjust " + Image_Of(d, speed));
    last_speed = speed;
  }
  std::atomic<Angle::Signed> last_speed{0};
  void Stop() override { Record("Stop"); }
  Motor::Position_Data Positions() override { return {}; }
  bool Is_Inverse() override { return false; }
  bool Last_Loss_Is_Garbled() override { return loss_is_garbled; }
  bool Holds_The_Controller() override { return holds; }
  Device::Port_Finding At_The_Port() override { return Device::Port_Finding::Nothing_Known; }

  static std::string Image_Of(Device::Drive d, Angle::Signed speed) {
    return std::string(d == Device::D1 ? "D1 " : "D2 ") + (speed > 0 ? "+" : speed < 0 ? "-" : "0");
  }

 private:
  std::mutex lock_;
  Calls calls_;
  Time::Ut estimated_{};  // the last arrival estimate, the time an approach is planned by
};

// A star that stays where it is among the stars.
const Space::Direction Star = Space::Direction_Of(Angle::Of_Degrees(38.78), Angle::Of_Degrees(279.23));

Space::Direction Fixed_Star(const Name::Id&, Time::Ut) { return Star; }

class Scripted_Telescope : public testing::Test {
 protected:
  void SetUp() override {
    Application::Start();
    Fixture::Scratch& s = scratch;
    std::ofstream(Application::Composure("Log", "ini"))
        << "[File]\nName = " << s.Path("telescope.log") << "\nFlush = True\n[Filter]\nCategories = Telescope, Debug\n";
    Log::Start();
    Telescope::Use_Drive(&drive);
    Telescope::Set_Goto_Handler([this] { drive.Record("Goto"); });
    Telescope::Set_Landmark_Access(
        [](const Name::Id&) { return Earth::Direction_Of(Angle::Of_Degrees(10.0), Angle::Of_Degrees(200.0), false); });
    Telescope::Start([this] { ++updates; });
    Telescope::Inspect([](Task_State& t) {
      // 6"/s, 1'/s, 10'/s and 6 degrees/s.
      Telescope::Control_Task::Define_Speeds({Angle::Of_Degrees(6.0 / 3600), Angle::Of_Degrees(1.0 / 60),
                                              Angle::Of_Degrees(10.0 / 60), Angle::Of_Degrees(6.0)});
      t.The_State = State::Disconnected;
    });
    drive.synchronize = T0;
    drive.arriving = T0 + 10 * Second;
    drive.when_parked = T0 + 20 * Second;
    drive.when_positioned = T0 + 15 * Second;
    drive.when_at = T0 + 5 * Second;
  }
  void TearDown() override {
    Telescope::Close();
    Telescope::Reset_For_Tests();
    Log::Stop();
  }

  // The texts of the log lines written so far.
  std::vector<std::string> Lines() { return Fixture::Log_Lines(scratch.Path("telescope.log")); }
  bool Logged(const std::string& text) {
    const std::vector<std::string> lines = Lines();
    return std::find(lines.begin(), lines.end(), text) != lines.end();
  }

  bool Logged_Containing(const std::string& text) {
    return Fixture::Content_Of(scratch.Path("telescope.log")).find(text) != std::string::npos;
  }

  static State State_Now() {
    State result{};
    Telescope::Inspect([&result](Task_State& t) { result = t.The_State; });
    return result;
  }

  // Time control running with the next slice at T0 + 0.5 s, the star handed over and taken.
  static void Tracking_Star(State the_state) {
    Telescope::Define_Space_Access(&Fixed_Star, Name::No_Id);
    Telescope::Inspect([the_state](Task_State& t) {
      t.The_State = the_state;
      t.The_Current_Time = T0;
      t.Get_Direction = &Fixed_Star;
      t.Id = Name::No_Id;
      t.Follow_Target = {&Fixed_Star, Name::No_Id};
    });
  }

  static constexpr Time::Ut T0{827'000'000'000'000'000};  // 2026
  Fixture::Scratch scratch;
  Os::Clock::Manual clock{Os::Clock::Utc(2026, 3, 20, 21, 0, 0)};
  Os::Clock::Scoped_Source source{clock};
  Scripted_Drive drive;
  std::atomic<int> updates{0};
};

// ---- the state machine table ----------------------------------------------------------

// What the drive answers and what waits in the thread when the event comes.
struct Script {
  bool target = false;                 // a target is handed over and followed
  Event after_stop = Event::No_Event;  // a sequel waiting for the end of a stop
  bool due = false;                    // the arrival or the end of the move has come
  bool following = true;               // Following plans the slice
  bool approach = true;                // Approach_Target_At plans the approach
  bool aligning = false;               // an Align waits for the tick
  bool at_park = false;                // the mount stands at the park position
  bool line_runs = false;              // at rest, a follow waits for the first tick of its time line
  bool line_ended = false;             // under way, a stop the thread asked for has ended the time line
  bool set_up_due = false;             // the controller reported an error: set it up at rest
  Command command = Command::Move_Up;  // of a User_Command
  Telescope::Control_Task::Adjusting_Kind adjusting = Telescope::Control_Task::Adjusting_Kind::Second_Adjusting;
};

struct Row {
  State from;
  Event event;
  Script script;
  Calls calls;
  State to;
  Event after_stop = Event::No_Event;  // the sequel waiting afterwards
};

std::string Name_Of(const Row& row) {
  return Telescope::Image_Of(row.from) + " " + Telescope::Control_Task::Image_Of(row.event);
}

// The request that produces the event.
void Raise(Event e, Command command) {
  switch (e) {
    case Event::No_Event:
      break;
    case Event::Align:
      Telescope::Align();
      break;
    case Event::Halt:
      Telescope::Halt();
      break;
    case Event::Synch_On_Target:
      Telescope::Synch_On_Target();
      break;
    case Event::Synch_Park_Position:
      Telescope::Synch_Park_Position();
      break;
    case Event::Park:
      Telescope::Park();
      break;
    case Event::Follow:
      Telescope::Follow(Time::Ut{});
      break;
    case Event::Position:
      Telescope::Position_To(Name::No_Id);
      break;
    case Event::User_Command:
      Telescope::Execute(command);
      break;
    case Event::Motor_Disconnected:
      Telescope::Motor_State_Handler(Motor::State::Disconnected);
      break;
    case Event::Motor_Fault:
      Telescope::Motor_State_Handler(Motor::State::Fault);
      break;
    case Event::Motor_Startup:
      Telescope::Motor_State_Handler(Motor::State::Startup);
      break;
    case Event::Motor_Ready:
      Telescope::Motor_State_Handler(Motor::State::Ready);
      break;
    case Event::Motor_Parked:
      Telescope::Motor_State_Handler(Motor::State::Parked);
      break;
    case Event::Motor_Parking:
      Telescope::Motor_State_Handler(Motor::State::Parking);
      break;
    case Event::Motor_Positioned:
      Telescope::Motor_State_Handler(Motor::State::Positioned);
      break;
    case Event::Motor_Positioning:
      Telescope::Motor_State_Handler(Motor::State::Positioning);
      break;
    case Event::Motor_Directing:
      Telescope::Motor_State_Handler(Motor::State::Directing);
      break;
    case Event::Time_Increment:
      Telescope::Motor_State_Handler(Motor::State::Update);
      break;
  }
}

// The commands of the tick, a follow and a goto that meets the target.
const Calls Tick{"Change_Time"};
const Calls Goto{"Arriving_Time", "Arriving_Time", "Approach_Target_At"};
const Calls Follow{"Allow_Inversion", "Arriving_Time", "Arriving_Time", "Approach_Target_At"};
// The later meetings tried when the earliest cannot be approached.
// Each tried without a word on a target beyond the limits: the search tells its outcome once.
const Calls Later_Meetings(5, "Following untold");

Calls operator+(Calls left, const Calls& right) {
  left.insert(left.end(), right.begin(), right.end());
  return left;
}
Calls operator+(Calls left, const char* call) {
  left.push_back(call);
  return left;
}

using S = State;
using E = Event;
const Script Target{.target = true};
const Script Due_Target{.target = true, .due = true};
// No meeting at all: neither at the earliest moment nor later.
const Script No_Approach{.target = true, .following = false, .approach = false};
const Script Due_No_Approach{.target = true, .due = true, .following = false, .approach = false};
// No approach to the earliest meeting, but to a later one.
const Script Met_Later{.target = true, .approach = false};
const Script Lost_Track{.target = true, .due = true, .following = false};
const Script Lost_Track_No_Approach{.target = true, .due = true, .following = false, .approach = false};
const Script After_Park{.after_stop = E::Park};
const Script Follow_Waits{.target = true, .line_runs = true};
const Script After_Follow{.after_stop = E::Follow};
const Script After_Position{.after_stop = E::Position};
const Script After_Synch{.target = true, .after_stop = E::Synch_On_Target};
const Script Aligning{.target = true, .aligning = true};
const Script At_Park{.at_park = true};
const Script End_Move{.command = Command::End_Move};
const Script End_Change{.command = Command::End_Change};
const Script Move_Left{.command = Command::Move_Left};
const Script Set_Up_Due{.set_up_due = true};
const Script Line_Ended{.line_ended = true};

// Every row of the state machine: each event that does something in a state.
const std::vector<Row> Rows = {
    // A starting controller.
    {S::Disconnected, E::Motor_Startup, {}, {"Initialize"}, S::Startup},
    {S::Disconnected, E::Motor_Ready, {}, {"Define_Positions"}, S::Ready},
    {S::Disconnected, E::Motor_Parked, After_Park, {}, S::Parked},
    {S::Disconnected, E::Motor_Positioned, {}, {}, S::Stopped},
    {S::Disconnected, E::Motor_Positioned, Set_Up_Due, {"Define_Positions"}, S::Stopped},
    {S::Disconnected, E::Park, After_Park, {"Stop"}, S::Disconnected},
    {S::Startup, E::Motor_Startup, {}, {"Initialize"}, S::Startup},
    {S::Startup, E::Motor_Ready, {}, {"Define_Positions"}, S::Ready},
    {S::Startup, E::Motor_Parked, {}, {}, S::Parked},
    {S::Startup, E::Motor_Positioned, {}, {}, S::Stopped},
    // Ready: the axis positions are not established yet.
    {S::Ready, E::Synch_On_Target, Target, {"Synch_Position", "Goto"}, S::Stopped},
    {S::Ready, E::Synch_Park_Position, {}, {"Synch_Park_Position"}, S::Ready},
    {S::Ready, E::Park, {}, {"Time_When_Parked"}, S::Parking},
    {S::Ready, E::User_Command, {}, {"Direct D2 +"}, S::Ready},
    {S::Ready, E::Motor_Parked, {}, {}, S::Parked},
    {S::Ready, E::Motor_Parking, {}, {}, S::Parking},
    {S::Ready, E::Motor_Directing, {}, {}, S::Directing},
    // Parked.
    {S::Parked, E::Synch_On_Target, Target, {"Synch_Position", "Goto"}, S::Stopped},
    {S::Parked, E::Synch_Park_Position, {}, {"Synch_Park_Position"}, S::Parked},
    {S::Parked, E::Park, {}, {"Time_When_Parked"}, S::Parking},
    {S::Parked, E::Park, At_Park, {"Time_When_Parked"}, S::Parked},
    {S::Parked, E::Follow, Target, {"Synchronize"}, S::Parked},
    {S::Parked, E::Follow, Follow_Waits, {}, S::Parked},  // its tick takes the newer target
    {S::Parked, E::Position, {}, {"Time_When_Positioned"}, S::Positioning},
    {S::Parked, E::User_Command, Move_Left, {"Direct D1 -"}, S::Parked},
    {S::Parked, E::Motor_Ready, {}, {}, S::Ready},
    {S::Parked, E::Motor_Parking, {}, {}, S::Parking},
    {S::Parked, E::Motor_Positioning, {}, {}, S::Positioning},
    {S::Parked, E::Motor_Directing, {}, {}, S::Directing},
    {S::Parked, E::Motor_Fault, {}, {"Define_Positions"}, S::Parked},  // the controller is set up again
    {S::Parked, E::Time_Increment, Target, Tick + Follow + "Update", S::Approaching},
    {S::Parked, E::Time_Increment, No_Approach, Tick + Follow + Later_Meetings + "Stop", S::Parked},
    {S::Parked, E::Time_Increment, Met_Later, Tick + Follow + "Following untold" + "Update", S::Approaching},
    // Parking.
    {S::Parking, E::Halt, {}, {"Stop"}, S::Stopping},
    {S::Parking, E::Motor_Fault, {}, {"Stop"}, S::Stopping},
    {S::Parking, E::Motor_Parked, {}, {}, S::Parked},
    {S::Parking, E::Motor_Positioned, {}, {}, S::Stopped},
    // Stopped.
    {S::Stopped, E::Synch_On_Target, Target, {"Synch_Position", "Goto"}, S::Stopped},
    {S::Stopped, E::Synch_Park_Position, {}, {"Synch_Park_Position"}, S::Stopped},
    {S::Stopped, E::Park, {}, {"Time_When_Parked"}, S::Parking},
    {S::Stopped, E::Follow, Target, {"Synchronize"}, S::Stopped},
    {S::Stopped, E::Follow, Follow_Waits, {}, S::Stopped},
    {S::Stopped, E::Position, {}, {"Time_When_Positioned"}, S::Positioning},
    {S::Stopped, E::User_Command, End_Move, {"Stop"}, S::Stopped},
    {S::Stopped, E::Motor_Parked, {}, {}, S::Parked},
    {S::Stopped, E::Motor_Parking, {}, {}, S::Parking},
    {S::Stopped, E::Motor_Positioned, {}, {}, S::Stopped},
    {S::Stopped, E::Motor_Positioning, {}, {}, S::Positioning},
    {S::Stopped, E::Motor_Directing, {}, {}, S::Directing},
    {S::Stopped, E::Motor_Fault, {}, {"Define_Positions"}, S::Stopped},
    {S::Stopped, E::Time_Increment, Target, Tick + Follow + "Update", S::Approaching},
    // Stopping: the sequel runs when the mount has come to rest.
    {S::Stopping, E::Halt, After_Park, {}, S::Stopping},
    {S::Stopping, E::Follow, After_Park, {}, S::Stopping, E::Follow},  // followed once at rest
    {S::Stopping, E::Motor_Ready, After_Follow, {}, S::Ready},         // the sequel ends with the stop
    {S::Stopping, E::Motor_Parked, After_Follow, {}, S::Parked},
    {S::Stopping, E::Motor_Parking, After_Position, {}, S::Parking},
    {S::Stopping, E::Motor_Positioned, {}, {}, S::Stopped},
    {S::Stopping, E::Motor_Positioned, After_Park, {"Time_When_Parked"}, S::Parking},
    {S::Stopping, E::Motor_Positioned, After_Follow, {"Synchronize"}, S::Stopped},
    {S::Stopping, E::Motor_Positioned, After_Position, {"Time_When_Positioned"}, S::Positioning},
    {S::Stopping, E::Motor_Positioned, After_Synch, {"Synch_Position", "Goto"}, S::Stopped},
    {S::Stopping, E::Motor_Positioned, Set_Up_Due, {"Define_Positions"}, S::Stopped},
    {S::Stopping, E::Motor_Fault, After_Park, {}, S::Stopping},   // no sequel for a controller in error
    {S::Stopping, E::Time_Increment, Target, Tick, S::Stopping},  // a tick of the ending time line
    // Directing: only End_Move and Halt end a hand move.
    {S::Directing, E::Halt, {}, {"Stop"}, S::Directing},
    {S::Directing, E::Motor_Fault, {}, {"Stop"}, S::Directing},
    {S::Directing, E::User_Command, End_Move, {"Stop"}, S::Directing},
    {S::Directing, E::User_Command, Move_Left, {}, S::Directing},
    {S::Directing, E::Motor_Ready, {}, {}, S::Ready},
    {S::Directing, E::Motor_Parked, {}, {}, S::Parked},
    {S::Directing, E::Motor_Positioned, {}, {}, S::Stopped},
    // Positioning.
    {S::Positioning, E::Halt, {}, {"Stop"}, S::Stopping},
    {S::Positioning, E::Halt, After_Park, {}, S::Stopping},
    {S::Positioning, E::Park, {}, {"Stop"}, S::Stopping, E::Park},
    {S::Positioning, E::Follow, {}, {"Stop"}, S::Stopping, E::Follow},
    {S::Positioning, E::Position, {}, {"Stop"}, S::Stopping, E::Position},
    {S::Positioning, E::Motor_Fault, {}, {"Stop"}, S::Stopping},
    {S::Positioning, E::Motor_Parked, {}, {}, S::Parked},
    {S::Positioning, E::Motor_Positioned, {}, {}, S::Stopped},
    {S::Positioning, E::Time_Increment, Target, Tick + Follow + "Update", S::Approaching},
    // Preparing: moving to where a satellite's pass will begin.
    {S::Preparing, E::Halt, {}, {"Stop"}, S::Stopping},
    {S::Preparing, E::Park, {}, {"Stop"}, S::Stopping, E::Park},
    {S::Preparing, E::Position, {}, {"Stop"}, S::Stopping, E::Position},
    {S::Preparing, E::Follow, Target, Follow, S::Approaching},
    {S::Preparing, E::Follow, No_Approach, Follow + Later_Meetings + "Stop", S::Stopping},
    {S::Preparing, E::Motor_Fault, {}, {"Stop"}, S::Stopping},
    {S::Preparing, E::Motor_Positioning, {}, {}, S::Stopping},
    {S::Preparing, E::Motor_Positioned, Line_Ended, {}, S::Stopped},
    // The controller stopped on its own while the time line ran: it is set up again.
    {S::Preparing, E::Motor_Positioned, {}, {"Define_Positions"}, S::Stopped},
    {S::Preparing, E::Motor_Ready, {}, {"Define_Positions"}, S::Ready},
    {S::Preparing, E::Motor_Parked, {}, {"Define_Positions"}, S::Parked},
    {S::Preparing, E::Time_Increment, Target, Tick + "Update", S::Preparing},
    {S::Preparing, E::Time_Increment, Due_Target, Tick + "Update", S::Waiting},
    // Waiting for the pass.
    {S::Waiting, E::Halt, {}, {"Stop"}, S::Stopping},
    {S::Waiting, E::Park, {}, {"Stop"}, S::Stopping, E::Park},
    {S::Waiting, E::Position, {}, {"Stop"}, S::Stopping, E::Position},
    {S::Waiting, E::Follow, Target, Follow, S::Approaching},
    {S::Waiting, E::Follow, No_Approach, Follow + Later_Meetings + "Stop", S::Stopped},
    {S::Waiting, E::Motor_Fault, {}, {"Stop"}, S::Stopping},
    {S::Waiting, E::Motor_Positioning, {}, {}, S::Stopping},
    {S::Waiting, E::Motor_Positioned, Line_Ended, {}, S::Stopped},
    {S::Waiting, E::Motor_Positioned, {}, {"Define_Positions"}, S::Stopped},
    {S::Waiting, E::Motor_Ready, {}, {"Define_Positions"}, S::Ready},
    {S::Waiting, E::Motor_Parked, {}, {"Define_Positions"}, S::Parked},
    {S::Waiting, E::Time_Increment, Target, Tick + "Update", S::Waiting},
    {S::Waiting, E::Time_Increment, Due_Target, Tick + Goto + "Update", S::Approaching},
    {S::Waiting, E::Time_Increment, Due_No_Approach, Tick + Goto + Later_Meetings + "Stop", S::Stopped},
    // Approaching the meeting point.
    {S::Approaching, E::Halt, {}, {"Stop"}, S::Stopping},
    {S::Approaching, E::Park, {}, {"Stop"}, S::Stopping, E::Park},
    {S::Approaching, E::Position, {}, {"Stop"}, S::Stopping, E::Position},
    {S::Approaching, E::Follow, Target, Follow, S::Approaching},
    {S::Approaching, E::Follow, No_Approach, Follow + Later_Meetings + "Stop", S::Stopping},
    {S::Approaching, E::Motor_Fault, {}, {"Stop"}, S::Stopping},
    {S::Approaching, E::Motor_Positioning, {}, {}, S::Stopping},
    {S::Approaching, E::Motor_Positioned, Line_Ended, {}, S::Stopped},
    {S::Approaching, E::Motor_Positioned, {}, {"Define_Positions"}, S::Stopped},
    {S::Approaching, E::Motor_Ready, {}, {"Define_Positions"}, S::Ready},
    {S::Approaching, E::Motor_Parked, {}, {"Define_Positions"}, S::Parked},
    {S::Approaching, E::Time_Increment, Target, Tick + "Update", S::Approaching},
    {S::Approaching, E::Time_Increment, Due_Target, Tick + "Following" + "Update", S::Tracking},
    {S::Approaching, E::Time_Increment, Lost_Track, Tick + "Following" + Goto + "Update", S::Approaching},
    {S::Approaching, E::Time_Increment, Lost_Track_No_Approach, Tick + "Following" + Goto + Later_Meetings + "Stop",
     S::Stopping},
    // Tracking.
    {S::Tracking, E::Align, Target, {}, S::Tracking},
    {S::Tracking, E::Halt, {}, {"Stop"}, S::Stopping},
    {S::Tracking, E::Synch_On_Target, {}, {"Stop"}, S::Stopping, E::Synch_On_Target},
    {S::Tracking, E::Park, {}, {"Stop"}, S::Stopping, E::Park},
    {S::Tracking, E::Position, {}, {"Stop"}, S::Stopping, E::Position},
    {S::Tracking, E::Follow, Target, Follow, S::Approaching},
    {S::Tracking, E::Follow, No_Approach, Follow + Later_Meetings + "Stop", S::Stopping},
    {S::Tracking, E::Follow, Met_Later, Follow + "Following untold", S::Approaching},
    {S::Tracking, E::User_Command, {}, {"Adjust D2 +"}, S::Adjusting},
    {S::Tracking, E::Motor_Fault, {}, {"Stop"}, S::Stopping},
    {S::Tracking, E::Motor_Positioning, {}, {}, S::Stopping},
    {S::Tracking, E::Motor_Positioned, Line_Ended, {}, S::Stopped},
    {S::Tracking, E::Motor_Positioned, {}, {"Define_Positions"}, S::Stopped},
    {S::Tracking, E::Motor_Ready, {}, {"Define_Positions"}, S::Ready},
    {S::Tracking, E::Motor_Parked, {}, {"Define_Positions"}, S::Parked},
    {S::Tracking, E::Time_Increment, Target, Tick + "Following" + "Update", S::Tracking},
    {S::Tracking, E::Time_Increment, Aligning, Tick + "Following" + "Update" + "Update_Positions", S::Tracking},
    {S::Tracking, E::Time_Increment, Lost_Track, Tick + "Following" + Goto + "Update", S::Approaching},
    {S::Tracking, E::Time_Increment, Lost_Track_No_Approach, Tick + "Following" + Goto + Later_Meetings + "Stop",
     S::Stopping},
    // Adjusting: tracking while a hand correction runs.
    {S::Adjusting, E::Halt, {}, {"Stop"}, S::Adjusting},
    {S::Adjusting, E::Park, {}, {"Stop"}, S::Stopping, E::Park},
    {S::Adjusting, E::Position, {}, {"Stop"}, S::Stopping, E::Position},
    {S::Adjusting, E::Follow, Target, Follow, S::Approaching},
    {S::Adjusting, E::Follow, No_Approach, Follow + Later_Meetings + "Stop", S::Stopping},
    {S::Adjusting, E::User_Command, End_Move, {"Adjust D2 0"}, S::Tracking},
    {S::Adjusting, E::User_Command, End_Change, {"Adjust D2 0"}, S::Tracking},
    {S::Adjusting, E::User_Command, Move_Left, {}, S::Adjusting},
    {S::Adjusting, E::Motor_Fault, {}, {"Stop"}, S::Stopping},
    {S::Adjusting, E::Motor_Positioning, {}, {}, S::Stopping},
    {S::Adjusting, E::Motor_Positioned, Line_Ended, {}, S::Stopped},
    {S::Adjusting, E::Motor_Positioned, {}, {"Define_Positions"}, S::Stopped},
    {S::Adjusting, E::Motor_Ready, {}, {"Define_Positions"}, S::Ready},
    {S::Adjusting, E::Motor_Parked, {}, {"Define_Positions"}, S::Parked},
    {S::Adjusting, E::Time_Increment, Target, Tick + "Following" + "Update", S::Adjusting},
    {S::Adjusting, E::Time_Increment, Lost_Track, Tick + "Following" + Goto + "Update", S::Approaching},
    {S::Adjusting, E::Time_Increment, Lost_Track_No_Approach, Tick + "Following" + Goto + Later_Meetings + "Stop",
     S::Stopping},
};

class State_Machine : public Scripted_Telescope {
 protected:
  // Puts the thread in the row's state with the row's script, raises the event and
  // returns the drive's commands.
  Calls Run(State from, Event event, const Script& script) {
    Prepare(from, event, script);
    drive.Taken();
    Raise(event, script.command);
    return drive.Taken();
  }
  // Puts the thread in the state with the script, for the event to come.
  void Prepare(State from, Event event, const Script& script) {
    Telescope::Define_Space_Access(script.target ? Telescope::Get_Space_Access(&Fixed_Star) : nullptr, Name::No_Id);
    drive.following = script.following;
    drive.approach = script.approach;
    drive.when_parked = script.at_park ? Time::Ut{} : T0 + 20 * Second;
    Telescope::Inspect([&](Task_State& t) {
      t.The_State = from;
      t.Event_After_Stop = script.after_stop;
      t.Is_Aligning = script.aligning;
      t.Set_Up_Is_Due = script.set_up_due;
      // A resting mount runs no time line, but for the one a follow has started for its
      // first tick, nor does one whose link was lost. The next tick's slice starts at
      // T0 + 0.5 s.
      const bool resting = from <= S::Ready || from == S::Parked || from == S::Stopped;
      const bool line_runs = resting ? event == E::Time_Increment || script.line_runs : !script.line_ended;
      t.The_Current_Time = line_runs ? T0 : Time::Ut{};
      t.The_Next_Arriving_Time = Time::Ut{};
      t.The_Arriving_Time = script.due ? T0 : T0 + 60 * Second;
      t.The_Time_When_Stopped = script.due ? T0 : T0 + 60 * Second;
      t.Get_Direction = script.target ? Telescope::Get_Space_Access(&Fixed_Star) : nullptr;
      t.Id = Name::No_Id;
      t.Follow_Target = {t.Get_Direction, Name::No_Id};  // a follow waiting for the tick took it
      Telescope::Control_Task::Undefine_Slice_Positions();
      t.The_Adjusting_Kind = script.adjusting;
      // A synch waiting for the end of the stop took its target when it came.
      t.Synch_Target = script.after_stop == E::Synch_On_Target ? t.Follow_Target : Telescope::Control_Task::Hand_Over{};
    });
  }
  Event After_Stop() {
    Event result{};
    Telescope::Inspect([&result](Task_State& t) { result = t.Event_After_Stop; });
    return result;
  }
};

TEST_F(State_Machine, EveryRowCallsTheDriveAndMovesOnAsTheTableSays) {
  for (const Row& row : Rows) {
    SCOPED_TRACE(Name_Of(row));
    EXPECT_EQ(Run(row.from, row.event, row.script), row.calls);
    EXPECT_EQ(State_Now(), row.to);
    EXPECT_EQ(After_Stop(), row.after_stop);
  }
}

// Every event a state has no row for changes nothing there (the tick still moves the
// planning time on); a disconnected controller stops the mount in every state.
TEST_F(State_Machine, EveryOtherEventIsIgnoredExceptThatADisconnectedMountIsStopped) {
  std::set<std::pair<State, Event>> rows;
  for (const Row& row : Rows) {
    rows.insert({row.from, row.event});
  }
  int ignored = 0;
  for (std::uint8_t s = 0; s <= Telescope::State_Last; ++s) {
    for (std::uint8_t e = 1; e <= Telescope::Control_Task::Event_Last; ++e) {
      const auto from = static_cast<State>(s);
      const auto event = static_cast<Event>(e);
      if (rows.contains({from, event})) {
        continue;
      }
      SCOPED_TRACE(Telescope::Image_Of(from) + " " + Telescope::Control_Task::Image_Of(event));
      const Calls calls = Run(from, event, After_Park);
      const bool no_event = event == E::User_Command && from <= S::Startup;
      if (event == E::Motor_Disconnected || (from == S::Disconnected && !no_event)) {
        EXPECT_EQ(calls, (event == E::Time_Increment ? Tick : Calls{}) + "Stop");
        EXPECT_EQ(State_Now(), S::Disconnected);
        EXPECT_EQ(After_Stop(), E::No_Event);
      } else {
        EXPECT_EQ(calls, event == E::Time_Increment ? Tick : Calls{});
        EXPECT_EQ(State_Now(), from);
        EXPECT_EQ(After_Stop(), E::Park);
        ++ignored;
      }
    }
  }
  EXPECT_GT(ignored, 100);
}

// The follow answers whether the mount will carry it out: a link's goto is answered so.
TEST_F(State_Machine, AFollowAnswersWhetherTheMountWillCarryItOut) {
  struct Case {
    State from;
    Script script;
    bool is_carried_out;
  };
  const Case cases[] = {
      {S::Parked, Target, true},         // from the first tick of the time line started now
      {S::Stopped, Follow_Waits, true},  // from the first tick of the time line that runs
      {S::Positioning, {}, true},        // once stopped
      {S::Stopping, After_Park, true},   {S::Approaching, Target, true}, {S::Tracking, Target, true},
      {S::Tracking, No_Approach, false},  // and the mount stops
      {S::Disconnected, Target, false},  {S::Startup, Target, false},    {S::Ready, Target, false},
      {S::Parking, Target, false},       {S::Directing, Target, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Telescope::Image_Of(c.from));
    Prepare(c.from, E::Follow, c.script);
    EXPECT_EQ(Telescope::Follow(Time::Ut{}), c.is_carried_out);
  }
  drive.synchronize_fails = true;  // a time line that does not start
  Prepare(S::Stopped, E::Follow, Target);
  EXPECT_FALSE(Telescope::Follow(Time::Ut{}));
}

// A park answers whether the mount will carry it out: the window tells one that it does
// not. In Ready with the park position standing in for a position not known, nothing
// moves; nor while the link holds no controller (a device found at a port opened again is
// being set up), whatever the state.
TEST_F(State_Machine, AParkAnswersWhetherTheMountWillCarryItOut) {
  struct Case {
    State from;
    Script script;
    bool is_carried_out;
    bool holds = true;
  };
  const Case cases[] = {
      {S::Ready, {}, true},  // from a position known (a record read)
      {S::Ready, At_Park, false},
      {S::Stopped, {}, true},
      {S::Parked, At_Park, true},          // it stands parked
      {S::Tracking, Target, true},         // once stopped
      {S::Stopping, After_Park, true},     // the stop under way parks already
      {S::Stopping, After_Follow, false},  // a stop is no park
      {S::Disconnected, {}, false},
      {S::Startup, {}, false},
      {S::Directing, {}, false},
      {S::Parked, At_Park, false, false},
      {S::Stopped, {}, false, false},
      {S::Ready, {}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Telescope::Image_Of(c.from) + (c.holds ? "" : " without a controller"));
    Prepare(c.from, E::Park, c.script);
    drive.holds = c.holds;
    EXPECT_EQ(Telescope::Park(), c.is_carried_out);
    if (!c.holds) {
      EXPECT_EQ(State_Now(), c.from) << "nothing moves";
    }
  }
  EXPECT_TRUE(Logged("<W> Telescope - PARK - no controller"));
}

// The record tells what became of the last follow: one that waits for the first tick of
// its time line, or for the end of a stop, is planned or has failed only later.
TEST_F(State_Machine, TheRecordTellsWhetherTheLastFollowWasPlanned) {
  using O = Telescope::Follow_Outcome;
  struct Step {
    Event event;
    O outcome;
  };
  struct Case {
    State from;
    Script script;
    O at_follow;
    std::vector<Step> then;
  };
  const Case cases[] = {
      {S::Parked, Target, O::Waiting, {{E::Time_Increment, O::Planned}}},
      {S::Stopped, No_Approach, O::Waiting, {{E::Time_Increment, O::Failed}}},
      {S::Parked, Target, O::Waiting, {{E::Halt, O::Failed}}},
      {S::Stopped, Target, O::Waiting, {{E::Motor_Disconnected, O::Failed}}},
      {S::Positioning,
       Target,
       O::Waiting,
       {{E::Time_Increment, O::Waiting}, {E::Motor_Positioned, O::Waiting}, {E::Time_Increment, O::Planned}}},
      {S::Stopping, After_Park, O::Waiting, {{E::Motor_Parked, O::Failed}}},  // the sequel ends with the stop
      {S::Tracking, Target, O::Planned, {}},
      {S::Tracking, No_Approach, O::Failed, {}},
      {S::Ready, Target, O::Failed, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Telescope::Image_Of(c.from));
    Prepare(c.from, E::Follow, c.script);
    Telescope::Follow(Time::Ut{});
    EXPECT_EQ(Telescope::Information().Last_Follow, c.at_follow);
    for (const Step& step : c.then) {
      SCOPED_TRACE(Telescope::Control_Task::Image_Of(step.event));
      Raise(step.event, Command::Move_Up);
      EXPECT_EQ(Telescope::Information().Last_Follow, step.outcome);
    }
  }
  // A follow whose first planning failed is over: a later tick of its time line does not
  // plan it after all.
  Prepare(S::Stopped, E::Follow, No_Approach);
  Telescope::Follow(Time::Ut{});
  Raise(E::Time_Increment, Command::Move_Up);
  drive.Taken();
  drive.approach = true;
  Raise(E::Time_Increment, Command::Move_Up);
  EXPECT_EQ(drive.Taken(), Calls{});
  EXPECT_EQ(State_Now(), S::Stopped);
  EXPECT_EQ(Telescope::Information().Last_Follow, O::Failed);
}

// A link's follow carries a claim: withdrawn by the link (its answer's limit came first),
// the follow is neither taken nor planned later, and the mount stays as it was; committed
// at its first planning, the link can no longer withdraw it.
TEST_F(State_Machine, AFollowWithdrawnByItsLinkNeverMovesTheMount) {
  using O = Telescope::Follow_Outcome;
  enum class Withdrawn : std::uint8_t { Before_The_Follow, Before_Its_Tick, Never };
  struct Case {
    State from;
    Withdrawn withdrawn;
    bool is_taken;
    Calls calls;  // from the follow on, through the next tick
    O outcome;
  };
  const Case cases[] = {
      {S::Parked, Withdrawn::Before_The_Follow, false, {}, O::Failed},  // no time line started, no tick
      {S::Tracking, Withdrawn::Before_The_Follow, false, Tick + "Following" + "Update", O::Failed},
      {S::Parked, Withdrawn::Before_Its_Tick, true, Calls{"Synchronize"} + Tick + "Stop", O::Failed},
      {S::Parked, Withdrawn::Never, true, Calls{"Synchronize"} + Tick + Follow + "Update", O::Planned},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Telescope::Image_Of(c.from) + " " + std::to_string(static_cast<int>(c.withdrawn)));
    Prepare(c.from, E::Follow, Target);
    drive.Taken();
    const auto claim = std::make_shared<Telescope::Follow_Claim>();
    if (c.withdrawn == Withdrawn::Before_The_Follow) {
      EXPECT_TRUE(claim->Withdraw());
    }
    EXPECT_EQ(Telescope::Follow(Time::Ut{}, claim), c.is_taken);
    if (c.withdrawn == Withdrawn::Before_Its_Tick) {
      EXPECT_TRUE(claim->Withdraw());
    }
    if (c.is_taken || c.from == S::Tracking) Raise(E::Time_Increment, Command::Move_Up);
    EXPECT_EQ(drive.Taken(), c.calls);
    EXPECT_EQ(State_Now(), c.outcome == O::Planned ? S::Approaching : c.from);
    EXPECT_EQ(Telescope::Information().Last_Follow, c.outcome);
    EXPECT_EQ(claim->Withdraw(), c.withdrawn != Withdrawn::Never) << "committed at its first planning";
  }
}

// Two follows wait for one first tick: a window's or a link's goto from rest, then a link's
// goto whose direction replaced the first one's as the target. The tick plans the later
// follow's target, and only if its link has not withdrawn it. Withdrawn, the earlier one is
// given up as well (its target was replaced; the telescope keeps no other), so that its
// link is told it is not carried out, and the mount stays. A later follow its link withdrew
// before the telescope took it leaves the earlier one waiting with its own target.
TEST_F(State_Machine, OfTwoWaitingFollowsTheLaterOneDecidesWhereTheMountGoes) {
  using O = Telescope::Follow_Outcome;
  enum class Withdrawn : std::uint8_t { First_Before_The_Tick, Second_Before_The_Tick, Second_Before_Its_Follow };
  struct Case {
    const char* what;
    Withdrawn withdrawn;
    std::optional<Space::Direction> planned;  // none: the mount stays
    bool first_commits;                       // the earlier claim counts as carried out
    bool second_commits;
  };
  const Space::Direction first = Space::Direction_Of(Angle::Of_Degrees(20.0), Angle::Of_Degrees(100.0));
  const Space::Direction second = Space::Direction_Of(Angle::Of_Degrees(-10.0), Angle::Of_Degrees(200.0));
  const Case cases[] = {
      {"the later one withdrawn", Withdrawn::Second_Before_The_Tick, std::nullopt, false, false},
      {"the earlier one withdrawn", Withdrawn::First_Before_The_Tick, second, false, true},
      {"the later one withdrawn before it was taken", Withdrawn::Second_Before_Its_Follow, first, true, false},
  };
  const auto towards = [](const Space::Direction& direction) {
    return [direction](const Name::Id&, Time::Ut) { return direction; };
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Prepare(S::Parked, E::Follow, Target);
    drive.Taken();
    const auto claim_1 = std::make_shared<Telescope::Follow_Claim>();
    const auto claim_2 = std::make_shared<Telescope::Follow_Claim>();
    Telescope::Define_Space_Access(towards(first), Name::No_Id);
    EXPECT_TRUE(Telescope::Follow(Time::Ut{}, claim_1));
    Telescope::Define_Space_Access(towards(second), Name::No_Id);
    if (c.withdrawn == Withdrawn::Second_Before_Its_Follow) {
      EXPECT_TRUE(claim_2->Withdraw());
    }
    EXPECT_EQ(Telescope::Follow(Time::Ut{}, claim_2), c.withdrawn != Withdrawn::Second_Before_Its_Follow);
    EXPECT_EQ(Telescope::Information().Last_Follow, O::Waiting);
    if (c.withdrawn == Withdrawn::First_Before_The_Tick) {
      EXPECT_TRUE(claim_1->Withdraw());
    } else if (c.withdrawn == Withdrawn::Second_Before_The_Tick) {
      EXPECT_TRUE(claim_2->Withdraw());
    }
    Raise(E::Time_Increment, Command::Move_Up);
    EXPECT_EQ(drive.Taken(), Calls{"Synchronize"} + Tick + (c.planned ? Follow + "Update" : Calls{"Stop"}));
    EXPECT_EQ(State_Now(), c.planned ? S::Approaching : S::Parked);
    const Telescope::Data record = Telescope::Information();
    EXPECT_EQ(record.Last_Follow, c.planned ? O::Planned : O::Failed);
    if (c.planned) {
      EXPECT_EQ(record.Target_Direction, *c.planned);
    }
    // A claim the telescope has decided keeps its decision: committed, the link can no
    // longer withdraw it.
    EXPECT_EQ(claim_1->Commit(), c.first_commits);
    EXPECT_EQ(claim_2->Commit(), c.second_commits);
  }
}

TEST_F(State_Machine, EachHandledEventIsLoggedWithTheStateItMetAndSignalled) {
  Run(S::Parked, E::Park, {});
  EXPECT_TRUE(Logged("Telescope - state => PARKED - event => PARK"));
  const int before = updates;
  // Neither an ignored Execute nor Set produces an event, a log line or a second handling.
  Run(S::Startup, E::User_Command, {});
  Telescope::Set(Telescope::Orientation::Rotated);
  EXPECT_TRUE(Logged("Telescope - orientation => ROTATED"));
  EXPECT_FALSE(Logged("Telescope - state => STARTUP - event => USER_COMMAND"));
  EXPECT_EQ(updates, before);
  // Every motor state signals an update, even one that does nothing here.
  Run(S::Parked, E::Motor_Fault, {});
  EXPECT_EQ(updates, before + 1);
  EXPECT_TRUE(Logged("Telescope - state => PARKED - event => MOTOR_FAULT"));
}

// Time control ends with a fault or an unexpected move while following; a fault while
// positioning leaves it as it is.
TEST_F(State_Machine, AFaultEndsTheTimeControlOnlyWhileFollowing) {
  for (const State from : {S::Preparing, S::Waiting, S::Approaching, S::Tracking, S::Adjusting, S::Positioning}) {
    SCOPED_TRACE(Telescope::Image_Of(from));
    Run(from, E::Motor_Fault, {});
    Time::Ut current{};
    Telescope::Inspect([&current](Task_State& t) { current = t.The_Current_Time; });
    EXPECT_EQ(current, from == S::Positioning ? T0 : Time::Ut{});
  }
}

// A follow or a tick that fails stops the mount with its time line. Once the controller has
// reported its rest, the next follow starts a new line: it does not wait for a tick of the
// old one, which no longer comes.
TEST_F(State_Machine, AFollowAfterAFailedOneStartsANewTimeLine) {
  struct Case {
    State from;
    Event event;
    Script script;
    State at_rest;
  };
  const Case cases[] = {
      {S::Parked, E::Time_Increment, No_Approach, S::Parked},  // the first tick of a follow
      {S::Stopped, E::Time_Increment, No_Approach, S::Stopped},
      {S::Waiting, E::Follow, No_Approach, S::Stopped},  // a new follow while waiting for a pass
      {S::Waiting, E::Time_Increment, Due_No_Approach, S::Stopped},
      {S::Tracking, E::Follow, No_Approach, S::Stopped},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Name_Of({c.from, c.event, c.script, {}, c.at_rest}));
    const Calls calls = Run(c.from, c.event, c.script);
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back(), "Stop");
    if (c.at_rest != S::Parked) {
      Raise(E::Motor_Positioned, c.script.command);
    }
    EXPECT_EQ(State_Now(), c.at_rest);
    EXPECT_EQ(drive.Taken(), Calls{});  // the controller is not in error
    Telescope::Define_Space_Access(&Fixed_Star, Name::No_Id);
    EXPECT_TRUE(Telescope::Follow(Time::Ut{}));
    EXPECT_EQ(drive.Taken(), Calls{"Synchronize"});
  }
}

// A target lost while tracking stops the mount; the controller's rest that follows is the
// stop asked for, not a controller that stopped on its own.
TEST_F(State_Machine, ATargetLostWhileTrackingStopsTheMountWithoutAControllerError) {
  Prepare(S::Tracking, E::Time_Increment, Target);
  Telescope::Inspect(
      [](Task_State& t) { t.Get_Direction = [](const Name::Id&, Time::Ut) { return Space::Unknown_Direction; }; });
  drive.Taken();
  Telescope::Motor_State_Handler(Motor::State::Update);
  EXPECT_EQ(drive.Taken(), Tick + "Stop");
  Telescope::Motor_State_Handler(Motor::State::Positioned);
  EXPECT_EQ(drive.Taken(), Calls{});
  EXPECT_EQ(State_Now(), S::Stopped);
  EXPECT_EQ(Telescope::Information().Stopped_By, Telescope::Stop_Cause::None);
  EXPECT_FALSE(Logged_Containing("controller error"));
}

// A Disconnected that came from a report the link does not know is the controller's error:
// the line was there. It is told as a lost link is told, by its own name: after a move,
// until the user's next request; at rest, while the controller is away.
TEST_F(State_Machine, ALossFromAReportTheLinkDoesNotKnowIsTheControllersError) {
  using Telescope::Stop_Cause;
  const auto cause_now = [] { return Telescope::Information().Stopped_By; };
  for (const bool is_garbled : {false, true}) {
    SCOPED_TRACE(is_garbled ? "garbled" : "lost");
    const Stop_Cause cause = is_garbled ? Stop_Cause::Controller_Error : Stop_Cause::Link_Lost;
    drive.loss_is_garbled = is_garbled;
    Prepare(S::Tracking, E::Motor_Disconnected, Target);
    drive.Taken();
    Raise(E::Motor_Disconnected, {});
    EXPECT_EQ(cause_now(), cause);
    Raise(E::Motor_Positioned, {});
    EXPECT_EQ(State_Now(), S::Stopped);
    EXPECT_EQ(cause_now(), cause);
    EXPECT_EQ(drive.Taken(), (Calls{"Stop", "Define_Positions"}));  // set up again at rest
    Telescope::Halt();
    EXPECT_EQ(cause_now(), Stop_Cause::None);

    Prepare(S::Parked, E::Motor_Disconnected, {});
    Raise(E::Motor_Disconnected, {});
    EXPECT_EQ(cause_now(), cause);
    Raise(E::Motor_Parked, {});
    EXPECT_EQ(State_Now(), S::Parked);
    EXPECT_EQ(cause_now(), Stop_Cause::None);
  }
  EXPECT_TRUE(Logged("<E> Telescope - link to the controller lost - mount stopped"));
  EXPECT_TRUE(Logged("<E> Telescope - link to the controller lost"));
  EXPECT_TRUE(Logged("<E> Telescope - controller error - mount stopped"));
  EXPECT_TRUE(Logged("<E> Telescope - controller error"));
}

// A loss from a report the link did not know, and then, the mount still Disconnected, the
// link finds that the line no longer speaks the protocol (a run of such reports): the loss
// is the line's, and told as any loss is. A cause told before the loss stays.
TEST_F(State_Machine, ALossFoundLaterToBeTheLinesIsToldAsLost) {
  using Telescope::Stop_Cause;
  const auto cause_now = [] { return Telescope::Information().Stopped_By; };
  struct Case {
    State from;
    Script script;
    bool error_before;  // the controller reported an error before the loss
    Stop_Cause told;
    Event heard_at_rest;
    Stop_Cause told_at_rest;
  };
  const Case cases[] = {
      {S::Tracking, Target, false, Stop_Cause::Link_Lost, E::Motor_Positioned, Stop_Cause::Link_Lost},
      {S::Parked, {}, false, Stop_Cause::Link_Lost, E::Motor_Parked, Stop_Cause::None},
      {S::Tracking, Target, true, Stop_Cause::Controller_Error, E::Motor_Positioned, Stop_Cause::Controller_Error},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Telescope::Image_Of(c.from) + (c.error_before ? ", an error before" : ""));
    Prepare(c.from, E::Motor_Disconnected, c.script);
    if (c.error_before) Raise(E::Motor_Fault, {});
    drive.loss_is_garbled = true;
    Raise(E::Motor_Disconnected, {});
    drive.loss_is_garbled = false;
    Raise(E::Motor_Disconnected, {});
    EXPECT_EQ(State_Now(), S::Disconnected);
    EXPECT_EQ(cause_now(), c.told);
    Raise(c.heard_at_rest, {});
    EXPECT_EQ(cause_now(), c.told_at_rest);
    Telescope::Halt();
  }
  EXPECT_TRUE(Logged("<E> Telescope - link to the controller lost"));
}

// A controller heard again after a loss may have taken frames whose reports went with the
// link: the start of a time line, say, which it then ran without slices into its error.
// Whatever the mount did when the link went, the controller kept running is set up again
// once it is heard at rest, and one that has restarted is set up as at the start, once. One
// never heard before is taken up as at the start.
TEST_F(State_Machine, AControllerHeardAgainAfterALossIsSetUpWhateverTheMountDid) {
  struct Case {
    State from;
    Script script;
    Event heard_at_rest;  // the controller kept running
    State to;
  };
  const Case cases[] = {
      {S::Disconnected, {}, E::Motor_Positioned, S::Stopped},
      {S::Startup, {}, E::Motor_Positioned, S::Stopped},
      {S::Ready, {}, E::Motor_Parked, S::Parked},
      {S::Parked, {}, E::Motor_Parked, S::Parked},
      {S::Parked, Follow_Waits, E::Motor_Parked, S::Parked},
      {S::Stopped, {}, E::Motor_Positioned, S::Stopped},
      {S::Stopped, Follow_Waits, E::Motor_Positioned, S::Stopped},
      {S::Parking, {}, E::Motor_Positioned, S::Stopped},
      {S::Directing, {}, E::Motor_Ready, S::Ready},
      {S::Positioning, {}, E::Motor_Positioned, S::Stopped},
      {S::Tracking, Target, E::Motor_Positioned, S::Stopped},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Telescope::Image_Of(c.from) + (c.script.line_runs ? ", its time line started" : ""));
    const bool was_heard = c.from != S::Disconnected;
    Prepare(c.from, E::Motor_Disconnected, c.script);
    Raise(E::Motor_Disconnected, {});
    drive.Taken();
    Raise(c.heard_at_rest, {});
    EXPECT_EQ(drive.Taken(), was_heard || c.heard_at_rest == E::Motor_Ready ? Calls{"Define_Positions"} : Calls{});
    EXPECT_EQ(State_Now(), c.to);

    Prepare(c.from, E::Motor_Disconnected, c.script);
    Raise(E::Motor_Disconnected, {});
    drive.Taken();
    Raise(E::Motor_Startup, {});
    Raise(E::Motor_Ready, {});
    Raise(E::Motor_Parked, {});
    EXPECT_EQ(drive.Taken(), (Calls{"Initialize", "Define_Positions"})) << "restarted";
    EXPECT_EQ(State_Now(), S::Parked) << "restarted";
  }
}

TEST_F(State_Machine, AnAlignmentWhileTrackingWaitsForTheNextTickAndRecomputesTheSlice) {
  Run(S::Tracking, E::Align, Target);
  bool aligning = false;
  Telescope::Inspect([&aligning](Task_State& t) { aligning = t.Is_Aligning; });
  EXPECT_TRUE(aligning);
  drive.Taken();
  Telescope::Motor_State_Handler(Motor::State::Update);  // Pb, Pe and Pn are computed afresh
  EXPECT_EQ(drive.Taken(), Tick + "Following" + "Update" + "Update_Positions");
  Telescope::Inspect([&aligning](Task_State& t) {
    aligning = t.Is_Aligning;
    EXPECT_FALSE(Motor::Is_Defined(t.Pb) || Motor::Is_Defined(t.Pe) || Motor::Is_Defined(t.Pn));
  });
  EXPECT_FALSE(aligning);
}

// ---- the requests and the record ---------------------------------------------------------

TEST(Telescope_Requests, FailBeforeStartExceptTheHandOver) {
  Telescope::Reset_For_Tests();
  EXPECT_THROW(Telescope::Information(), Constraint_Error);
  EXPECT_THROW(Telescope::Motor_State_Handler(Motor::State::Ready), Constraint_Error);
  EXPECT_THROW(Telescope::Halt(), Constraint_Error);
  EXPECT_THROW(Telescope::Close(), Constraint_Error);
  EXPECT_NO_THROW(Telescope::Define_Space_Access(&Fixed_Star, Name::No_Id));
  Telescope::Reset_For_Tests();
}

TEST_F(Scripted_Telescope, ClosingEndsTheThreadAndLaterRequestsFail) {
  Telescope::Close();
  EXPECT_TRUE(Logged("Telescope - end"));
  EXPECT_THROW(Telescope::Park(), Constraint_Error);
  EXPECT_THROW(Telescope::Motor_State_Handler(Motor::State::Update), Constraint_Error);
  // The fixture's TearDown closes again: a telescope can be started anew after a close.
  Telescope::Start(nullptr);
}

TEST_F(Scripted_Telescope, AnUnexpectedEndOfTheReceiverFailsItsOwnCallOnly) {
  Telescope::Inspect([](Task_State& t) { t.The_State = S::Tracking; });
  EXPECT_THROW(Telescope::Motor_State_Handler(Motor::State::Terminated), Telescope::Control_Task::Program_Error);
  EXPECT_EQ(State_Now(), S::Tracking);
  EXPECT_EQ(drive.Taken(), Calls{});
}

TEST_F(Scripted_Telescope, ARecordNeverFilledHasNothingKnown) {
  const Telescope::Data d = Telescope::Information();
  EXPECT_EQ(d.Status, S::Disconnected);
  EXPECT_FALSE(d.Target_Direction.Is_Known);
  EXPECT_FALSE(d.Actual_Direction.Is_Known);
  EXPECT_FALSE(d.Local_Direction.Is_Known);
  EXPECT_FALSE(d.Alignment_Offsets.Is_Known);
  EXPECT_FALSE(d.Motor_Positions.Positions.Is_Defined);
  EXPECT_FALSE(d.Target_Lost);
  EXPECT_EQ(d.Arriving_Time, Time::Ut{});
  EXPECT_EQ(d.Time_Adjustment, Time::Ut{});
  EXPECT_EQ(d.Universal_Time, Time::Universal());
}

TEST_F(Scripted_Telescope, TheRecordShowsTheEndOfTheRunningMoveOnlyWhileItRuns) {
  const struct {
    State state;
    Time::Ut arriving;
  } cases[] = {
      {S::Parking, T0 + 7 * Second},     {S::Positioning, T0 + 7 * Second}, {S::Preparing, T0 + 7 * Second},
      {S::Approaching, T0 + 9 * Second}, {S::Waiting, Time::Ut{}},          {S::Tracking, Time::Ut{}},
      {S::Stopped, Time::Ut{}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Telescope::Image_Of(c.state));
    Telescope::Inspect([&c](Task_State& t) {
      t.The_State = c.state;
      t.The_Current_Time = T0;
      t.The_Time_When_Stopped = T0 + 7 * Second;
      t.The_Arriving_Time = T0 + 9 * Second;
    });
    EXPECT_EQ(Telescope::Information().Arriving_Time, c.arriving);
  }
}

TEST_F(Scripted_Telescope, WhileFollowingTheRecordDescribesTheRunningSlice) {
  Tracking_Star(S::Tracking);
  const Telescope::Data d = Telescope::Information();
  EXPECT_EQ(d.Universal_Time, T0 - Second / 2);
  EXPECT_EQ(d.Target_Direction, Star);
  EXPECT_FALSE(d.Alignment_Offsets.Is_Known);  // no correction grid
  Telescope::Inspect([](Task_State& t) { t.The_State = S::Stopped; });
  EXPECT_EQ(Telescope::Information().Universal_Time, Time::Universal());
}

TEST_F(Scripted_Telescope, ANewHandOverWaitsForTheNextFollow) {
  Tracking_Star(S::Tracking);
  const Space::Direction other = Space::Direction_Of(Angle::Of_Degrees(-20.0), Angle::Of_Degrees(10.0));
  Telescope::Define_Space_Access([other](const Name::Id&, Time::Ut) { return other; }, Name::No_Id);
  Telescope::Motor_State_Handler(Motor::State::Update);
  EXPECT_EQ(Telescope::Information().Target_Direction, Star);
  Telescope::Follow(Time::Ut{});
  EXPECT_EQ(Telescope::Information().Target_Direction, other);
}

TEST_F(Scripted_Telescope, ATargetLostDuringATickStopsTheMountAndIsReportedOnce) {
  std::atomic<bool> lost{false};
  Tracking_Star(S::Tracking);
  Telescope::Inspect([&lost](Task_State& t) {
    t.Get_Direction = [&lost](const Name::Id&, Time::Ut) { return lost ? Space::Unknown_Direction : Star; };
  });
  Telescope::Motor_State_Handler(Motor::State::Update);
  EXPECT_EQ(drive.Taken(), Tick + "Following" + "Update");
  lost = true;
  const int before = updates;
  Telescope::Motor_State_Handler(Motor::State::Update);
  EXPECT_EQ(drive.Taken(), Tick + "Stop");
  EXPECT_EQ(updates, before + 1);
  EXPECT_TRUE(Logged("<W> Telescope - increment time: Target_Lost"));
  const std::vector<std::string> lines = Lines();
  const auto handled =
      std::count(lines.begin(), lines.end(), "Telescope - state => TRACKING - event => TIME_INCREMENT");
  EXPECT_EQ(handled, 1);  // the lost tick is no event
  Telescope::Data first;
  Telescope::Inspect([](Task_State& t) { t.Get_Direction = &Fixed_Star; });
  first = Telescope::Information();
  EXPECT_TRUE(first.Target_Lost);
  EXPECT_FALSE(Telescope::Information().Target_Lost);
}

// ---- synch, the time line and recovery ------------------------------------------------

// A synch that fails goes on with nothing: no goto, and the state stays, so that a mount
// whose positions are not established (Ready) does not count as established afterwards.
TEST_F(Scripted_Telescope, ASynchThatFailsIsAnErrorAndLeavesTheMountAsItWas) {
  const Telescope::Get_Space_Access no_direction = [](const Name::Id&, Time::Ut) { return Space::Unknown_Direction; };
  const struct {
    Telescope::Get_Space_Access target;
    bool assigned;
    Calls calls;
    std::string error;
  } failures[] = {
      {nullptr, true, {}, "<E> Telescope - undefined synch target"},
      {no_direction, true, {}, "<E> Telescope - undefined synch target direction"},
      {&Fixed_Star, false, {"Synch_Position"}, "<E> Telescope - synch on target not possible"},
  };
  for (const State from : {S::Ready, S::Parked, S::Stopped}) {
    for (const auto& f : failures) {
      SCOPED_TRACE(Telescope::Image_Of(from) + " " + f.error);
      Telescope::Inspect([from](Task_State& t) { t.The_State = from; });
      Telescope::Define_Space_Access(f.target, Name::No_Id);
      drive.synch_position = f.assigned;
      drive.Taken();
      Telescope::Synch_On_Target();
      EXPECT_EQ(drive.Taken(), f.calls);
      EXPECT_EQ(State_Now(), from);
      EXPECT_TRUE(Logged(f.error));
    }
  }
}

// A synch while tracking waits for the mount to stop. A link's goto that comes hard on its
// heels (plate solving: synch on where the mount points, then slew to the object) hands its
// target over before the stop ends: the synch still declares the mount at the star it was
// asked for, and the goto then follows its own, whichever of the goto and the controller's
// report of the rest the thread takes first.
TEST_F(Scripted_Telescope, ASynchWhileTrackingHoldsOnItsOwnStarWhenAGotoComesBeforeTheStopEnds) {
  const Space::Direction other = Space::Direction_Of(Angle::Of_Degrees(20.0), Angle::Of_Degrees(120.0));
  const Telescope::Get_Space_Access other_star = [other](const Name::Id&, Time::Ut) { return other; };
  const Motor::Position at_star = Numerics::Position_Of(Star, Alignment::Corrections(), Time::Universal(), false);
  for (const bool follow_first : {false, true}) {
    SCOPED_TRACE(follow_first ? "the goto first" : "the report of the rest first");
    Tracking_Star(S::Tracking);
    drive.Taken();
    Telescope::Synch_On_Target();
    EXPECT_EQ(drive.Taken(), Calls{"Stop"});
    Telescope::Define_Space_Access(other_star, Name::No_Id);  // the goto's target
    if (follow_first) {
      EXPECT_TRUE(Telescope::Follow(Time::Ut{}));
    }
    Telescope::Motor_State_Handler(Motor::State::Positioned);
    // Taken after the rest, the goto starts the time line; taken during the stop, the synch
    // starts it, as the goto's own follow.
    const Calls after_rest = follow_first ? Calls{"Synch_Position", "Synchronize"} : Calls{"Synch_Position", "Goto"};
    EXPECT_EQ(drive.Taken(), after_rest);
    EXPECT_EQ(drive.synched, at_star);
    if (!follow_first) {
      EXPECT_TRUE(Telescope::Follow(Time::Ut{}));
    }
    Telescope::Motor_State_Handler(Motor::State::Update);
    EXPECT_EQ(drive.Taken(), (follow_first ? Calls{} : Calls{"Synchronize"}) + Tick + Follow + "Update");
    Telescope::Inspect([&other](Task_State& t) {
      ASSERT_TRUE(t.Get_Direction);
      EXPECT_EQ(t.Get_Direction(t.Id, Time::Universal()).Ra, other.Ra);
    });
  }
}

TEST_F(Scripted_Telescope, AControllerWhoseTimeLineDoesNotStartLeavesTheMountAtRest) {
  Tracking_Star(S::Parked);
  Telescope::Inspect([](Task_State& t) { t.The_Current_Time = Time::Ut{}; });  // at rest, no time line
  drive.synchronize_fails = true;
  EXPECT_FALSE(Telescope::Follow(Time::Ut{}));  // returns: no hung caller, and no follow
  EXPECT_EQ(drive.Taken(), Calls{"Synchronize"});
  EXPECT_EQ(State_Now(), S::Parked);
  Time::Ut current{1};
  Telescope::Inspect([&current](Task_State& t) { current = t.The_Current_Time; });
  EXPECT_EQ(current, Time::Ut{});
  EXPECT_TRUE(Logged("<E> Telescope - time line not started: Motor.Driver_Closing"));
}

TEST_F(Scripted_Telescope, AFailingActionLeavesTheMountStoppedAndTheThreadServing) {
  // Tracking without a target function: the tick's plan is a program error.
  Telescope::Inspect([](Task_State& t) {
    t.The_State = S::Tracking;
    t.The_Current_Time = T0;
  });
  Telescope::Motor_State_Handler(Motor::State::Update);
  EXPECT_EQ(drive.Taken(), Tick + "Stop");
  EXPECT_EQ(State_Now(), S::Stopped);
  EXPECT_TRUE(Logged_Containing("<T> Telescope"));
  // A controller link that has gone leaves it disconnected.
  drive.link_gone = true;
  Telescope::Position_To(Name::No_Id);
  EXPECT_EQ(State_Now(), S::Disconnected);
  EXPECT_EQ(Telescope::Information().Status, S::Disconnected);
}

// A slice the stepper layer cannot plan, or plans with an axis far behind its motion, is not
// sent: the mount stops, and the record says why until the user's next request.
TEST_F(Scripted_Telescope, ASliceThatIsNotPlannedStopsTheMountAndTellsWhy) {
  const std::vector<std::pair<std::exception_ptr, Telescope::Stop_Cause>> cases{
      {std::make_exception_ptr(Motor::Not_Planned("scripted")), Telescope::Stop_Cause::Not_Planned},
      {std::make_exception_ptr(Motor::Drive_Behind("scripted")), Telescope::Stop_Cause::Drive_Behind}};
  for (const auto& [failure, cause] : cases) {
    Tracking_Star(S::Tracking);
    Telescope::Inspect([](Task_State& t) { t.Stopped_By = Telescope::Stop_Cause::None; });
    drive.update_failure = failure;
    Telescope::Motor_State_Handler(Motor::State::Update);
    EXPECT_EQ(drive.Taken(), Tick + "Following" + "Update" + "Stop");
    EXPECT_EQ(State_Now(), S::Stopped);
    EXPECT_EQ(Telescope::Information().Stopped_By, cause);
    drive.update_failure = nullptr;
  }
}

// ---- the approach search --------------------------------------------------------------

class Approach : public Scripted_Telescope {
 protected:
  // A follow from the tracking state: a new target, met at once. Script sets the drive's
  // answers once the tick before it has been tracked.
  Calls New_Follow(const std::function<void(Scripted_Drive&)>& script = nullptr) {
    Tracking_Star(S::Tracking);
    Telescope::Motor_State_Handler(Motor::State::Update);
    if (script) script(drive);
    drive.Taken();
    Telescope::Follow(Time::Ut{});
    return drive.Taken();
  }
  int Count_Of(const std::string& call, const Calls& calls) {
    return static_cast<int>(std::count(calls.begin(), calls.end(), call));
  }
};

// The earliest meeting cannot be approached (an axis that moves fast towards the target
// can use no more time than its own arrival takes): later ones are met, 3 s apart.
TEST_F(Approach, AnEarliestMeetingOutOfReachIsMetLater) {
  drive.arriving = T0 + 20 * Second;
  drive.approach = false;
  EXPECT_EQ(New_Follow([](Scripted_Drive& d) { d.following_fails = 1; }),
            Follow + "Following untold" + "Following untold");
  EXPECT_EQ(State_Now(), S::Approaching);
  EXPECT_EQ(Telescope::Information().Arriving_Time, T0 + 26 * Second);
  EXPECT_TRUE(Logged("<W> Telescope - met 6 s later"));
}

TEST_F(Approach, ASearchWithoutAnyMeetingEndsAfterFiveLaterOnes) {
  drive.approach = false;
  EXPECT_EQ(New_Follow([](Scripted_Drive& d) { d.following = false; }), Follow + Later_Meetings + "Stop");
  EXPECT_EQ(State_Now(), S::Stopping);
  EXPECT_TRUE(Logged("<W> Telescope - not met up to 15 s later either"));
  EXPECT_TRUE(Logged("<W> Telescope - approach failed"));
}

TEST_F(Approach, WithoutAnArrivalTheNextTrialIsThreeSecondsLater) {
  std::mutex asked_lock;
  std::set<Time::Ut> asked;
  Tracking_Star(S::Tracking);
  Telescope::Motor_State_Handler(Motor::State::Update);  // Te = T0 + 1 s
  Telescope::Define_Space_Access(
      [&](const Name::Id&, Time::Ut at) {
        std::lock_guard guard(asked_lock);
        asked.insert(at);
        return Star;
      },
      Name::No_Id);
  drive.arrivals = {Telescope::Control_Task::Never};
  drive.arriving = T0 + 30 * Second;
  drive.Taken();
  Telescope::Follow(Time::Ut{});
  EXPECT_EQ(drive.Taken(),
            (Calls{"Allow_Inversion", "Arriving_Time", "Arriving_Time", "Arriving_Time", "Approach_Target_At"}));
  EXPECT_EQ(State_Now(), S::Approaching);
  std::lock_guard guard(asked_lock);
  EXPECT_TRUE(asked.contains(T0 + 4 * Second));
  EXPECT_TRUE(asked.contains(T0 + 30 * Second));
}

TEST_F(Approach, AnEstimateAtTheLimitIsTriedAgainThreeSecondsLater) {
  // The first estimate gives T0 + 20 s; the estimate there raises At_Limit, the one 3 s
  // later gives T0 + 23 s, which agrees with its trial time.
  drive.arrivals = {T0 + 20 * Second, T0 + 23 * Second};
  drive.at_limit_on = 2;
  EXPECT_EQ(New_Follow(),
            (Calls{"Allow_Inversion", "Arriving_Time", "Arriving_Time", "Arriving_Time", "Approach_Target_At"}));
  EXPECT_TRUE(Logged("<W> Telescope - speed too high (try later)"));
  EXPECT_EQ(State_Now(), S::Approaching);
}

TEST_F(Approach, TheSearchWarnsFromItsTwentySecondIterationAndEndsAtFortyTwo) {
  for (const int converging : {21, 22}) {
    SCOPED_TRACE(converging);
    drive.arrivals.clear();
    for (int estimate = 1; estimate < converging; ++estimate) {
      drive.arrivals.push_back(T0 + (10 + estimate) * Second);
    }
    drive.arriving = T0 + (10 + converging - 1) * Second;  // the converging estimate repeats the last one
    drive.arriving_step = Time::Ut{};
    EXPECT_EQ(Count_Of("Arriving_Time", New_Follow()), converging);
    EXPECT_EQ(State_Now(), S::Approaching);
    EXPECT_EQ(Logged("<W> Telescope - count => 22"), converging == 22);
  }
  drive.arrivals.clear();
  drive.arriving = T0 + 10 * Second;
  drive.arriving_step = Second;  // never agrees
  const Calls calls = New_Follow();
  EXPECT_EQ(Count_Of("Arriving_Time", calls), 1 + 42);  // the first estimate and one per iteration
  EXPECT_EQ(Count_Of("Approach_Target_At", calls), 0);
  EXPECT_EQ(State_Now(), S::Stopping);
  EXPECT_TRUE(Logged("<W> Telescope - approching target not possible"));
}

// Arrival times are half-second slots: where the arrival moves earlier as the trial moves
// later, the search comes back to a slot it has tried. The target is met at the latest slot
// of the cycle, where the mount is in time, by that slot.
TEST_F(Approach, ASearchBackAtATriedSlotMeetsTheTargetAtTheLatestSlotOfItsCycle) {
  using Telescope::Control_Task::Half_Second;
  using Telescope::Control_Task::Never;
  const auto at = [](double seconds) {  // seconds after T0
    return T0 + std::chrono::duration_cast<Time::Ut>(std::chrono::duration<double>(seconds));
  };
  // The arrival for an unrounded one, rounded as the mount drive does.
  const auto slot = [&](double seconds) { return Time::Synchronized_Universal_Of(at(seconds), Half_Second); };
  // Arrivals by trial, both in seconds after T0.
  const auto table = [&](std::map<double, double> arrivals) {
    return [=](double trial) { return arrivals.contains(trial) ? at(arrivals.at(trial)) : Never; };
  };
  struct Case {
    const char* name;
    std::function<Time::Ut(double)> arrival;  // for a trial in seconds after T0
    double meeting;
  };
  const Case cases[] = {
      // 21.8 s unrounded at the trial 22 s, half a second earlier per second later: the
      // trials 1, 33, 17, 25, 21, 23, 22, 22.5 and 22 again.
      {"a slot boundary straddled", [&](double trial) { return slot(21.8 - 0.5 * (trial - 22)); }, 22.5},
      {"three slots", table({{1, 22}, {22, 23}, {23, 22.5}, {22.5, 22}}), 23},
      {"back at the latest slot", table({{1, 22.5}, {22.5, 22}, {22, 22.5}}), 22.5},
  };
  // The target's positions at the trial times: every half second up to 50 s.
  std::vector<std::pair<Motor::Position, double>> trials;
  Tracking_Star(S::Tracking);
  Telescope::Inspect([&trials](Task_State&) {
    for (int half = 0; half <= 100; ++half) {
      trials.emplace_back(Telescope::Control_Task::Position_At(T0 + half * Half_Second), half / 2.0);
    }
  });
  int cycles = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    drive.arriving_at = [&](const Motor::Position& position) {
      for (const auto& [trial_position, trial] : trials) {
        if (trial_position == position) return c.arrival(trial);
      }
      ADD_FAILURE() << "a trial off the slots";
      return Never;
    };
    EXPECT_EQ(Count_Of("Approach_Target_At", New_Follow()), 1);
    EXPECT_EQ(State_Now(), S::Approaching);
    const Time::Ut meeting = at(c.meeting);
    EXPECT_EQ(drive.approached, trials[static_cast<std::size_t>(2 * c.meeting)].first);
    EXPECT_EQ(drive.approached_by, meeting);
    EXPECT_EQ(Telescope::Information().Arriving_Time, meeting);
    const std::vector<std::string> lines = Lines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) { return line.starts_with("<W> Telescope - search cycle"); }),
              ++cycles);
    EXPECT_TRUE(Logged("<W> Telescope - search cycle => " + Time::Image_Of(meeting, false)));
  }
  drive.arriving_at = nullptr;
}

TEST_F(Approach, ATargetBeyondTheLimitsEndsTheFollow) {
  drive.at_limit_on = 1;
  EXPECT_EQ(New_Follow(), (Calls{"Allow_Inversion", "Arriving_Time", "Stop"}));
  EXPECT_TRUE(Logged("<W> Telescope - Goto_Target: at limit"));
  EXPECT_EQ(State_Now(), S::Stopping);
}

TEST_F(Approach, APassThatBeginsLaterIsAwaitedAtItsStartingPoint) {
  Tracking_Star(S::Parked);
  Telescope::Follow(T0 + 60 * Second);
  drive.Taken();
  Telescope::Motor_State_Handler(Motor::State::Update);
  EXPECT_EQ(drive.Taken(), Tick + "Allow_Inversion" + "Time_When_At" + "Approach_Target_At" + "Update");
  EXPECT_EQ(State_Now(), S::Preparing);
  EXPECT_EQ(Telescope::Information().Arriving_Time, T0 + 5 * Second);  // when the mount stands there
  EXPECT_TRUE(Logged("Telescope - follow from PARKED after " + Time::Image_Of(T0 + 60 * Second, false)));
}

TEST_F(Approach, APassWhoseStartHasNoDirectionStopsTheMountAndIsReported) {
  Telescope::Define_Space_Access([](const Name::Id&, Time::Ut) { return Space::Unknown_Direction; }, Name::No_Id);
  Telescope::Inspect([](Task_State& t) {
    t.The_State = S::Parked;
    t.The_Current_Time = T0;
  });
  Telescope::Follow(T0 + 60 * Second);
  drive.Taken();
  Telescope::Motor_State_Handler(Motor::State::Update);
  EXPECT_EQ(drive.Taken(), Tick + "Allow_Inversion" + "Stop");
  EXPECT_TRUE(Logged("<W> Telescope - target lost"));
  EXPECT_TRUE(Telescope::Information().Target_Lost);
}

// ---- hand control ---------------------------------------------------------------------

class Hand_Control : public Scripted_Telescope {
 protected:
  static void Speeds(std::initializer_list<double> degrees_per_second) {
    Angle::Values speeds;
    for (const double d : degrees_per_second) {
      speeds.push_back(Angle::Of_Degrees(d));
    }
    Telescope::Inspect([&speeds](Task_State&) { Telescope::Control_Task::Define_Speeds(speeds); });
  }
  static std::pair<int, int> Selections() {
    std::pair<int, int> result;
    Telescope::Inspect([&result](Task_State& t) { result = {t.Directing_Index, t.Adjusting_Index}; });
    return result;
  }
};

TEST_F(Hand_Control, WithTwoSpeedsTheFirstDirectsTheSecondGuidesAndSlewingRateGuidesWithTheFirst) {
  Speeds({1.0, 2.0});
  EXPECT_EQ(Selections(), std::make_pair(0, 1));
  Tracking_Star(S::Tracking);
  Telescope::Execute(Command::Set_Slewing_Rate);
  EXPECT_EQ(Selections(), std::make_pair(0, 0));
  Telescope::Execute(Command::Move_Right);
  EXPECT_EQ(drive.last_speed, Angle::Signed_Of_Degrees(1.0));
}

TEST_F(Hand_Control, TheSpeedSelectionStopsSilentlyAtTheEndsOfTheList) {
  Telescope::Inspect([](Task_State& t) { t.The_State = S::Stopped; });
  Telescope::Execute(Command::Increase);  // from the third of four speeds to the fastest
  EXPECT_EQ(Selections().first, 3);
  EXPECT_TRUE(Logged("Telescope - set directing speed => " +
                     Angle::Image_Of(Angle::Of_Degrees(6.0), Angle::Units::In_Degrees, 3, true)));
  const std::size_t lines = Lines().size();
  Telescope::Execute(Command::Increase);
  EXPECT_EQ(Selections().first, 3);
  Telescope::Execute(Command::Set_Guiding_Rate);
  EXPECT_EQ(Selections().first, 0);
  Telescope::Execute(Command::Decrease);
  EXPECT_EQ(Selections().first, 0);
  // Each request logs its event; only the guiding rate logs a speed.
  EXPECT_EQ(Lines().size(), lines + 3 + 1);
}

TEST_F(Hand_Control, GuidingFollowsTheImageOrientationButDirectMovesDoNot) {
  Telescope::Set(Telescope::Orientation::Upside_Down);
  Telescope::Inspect([](Task_State& t) { t.The_State = S::Stopped; });
  Telescope::Execute(Command::Move_Up);
  EXPECT_EQ(drive.Taken(), Calls{"Direct D2 +"});
  EXPECT_EQ(drive.last_speed, Angle::Signed_Of(Angle::Of_Degrees(10.0 / 60)));
  Tracking_Star(S::Tracking);
  Telescope::Execute(Command::Move_Up);
  EXPECT_EQ(drive.Taken(), Calls{"Adjust D2 -"});
  EXPECT_EQ(drive.last_speed, Angle::Negated(Angle::Of_Degrees(1.0 / 60)));
  EXPECT_EQ(State_Now(), S::Adjusting);
  Telescope::Set(Telescope::Orientation::Backwards);
  Telescope::Execute(Command::End_Move);
  Telescope::Execute(Command::Move_Left);
  EXPECT_EQ(drive.Taken(), (Calls{"Adjust D2 0", "Adjust D1 +"}));
}

TEST_F(Hand_Control, HoldingIncreaseWhileFollowingASatelliteShiftsItsTime) {
  std::vector<Time::Ut> asked;
  std::mutex asked_lock;
  Tracking_Star(S::Tracking);
  Telescope::Inspect([&](Task_State& t) {
    t.The_Next_Arriving_Time = T0 - 60 * Second;  // a satellite's pass, begun a minute ago
    t.Get_Direction = [&](const Name::Id&, Time::Ut at) {
      std::lock_guard guard(asked_lock);
      asked.push_back(at);
      return Star;
    };
  });
  Telescope::Execute(Command::Increase);
  EXPECT_EQ(State_Now(), S::Adjusting);
  clock.Advance(std::chrono::seconds(2));
  Telescope::Execute(Command::End_Change);
  EXPECT_EQ(State_Now(), S::Tracking);
  Telescope::Motor_State_Handler(Motor::State::Update);
  // The program clock is read to a fraction of a microsecond.
  constexpr double Microsecond = 1000.0;
  const Time::Ut adjustment = Telescope::Information().Time_Adjustment;
  EXPECT_NEAR(adjustment.count(), (Second / 10).count(), Microsecond);
  std::lock_guard guard(asked_lock);
  // The tick took the slice's three positions 0.1 s later.
  ASSERT_GE(asked.size(), 3u);
  EXPECT_EQ(asked[0], T0 + Second / 2 + adjustment);
  EXPECT_EQ(asked[2], T0 + 3 * Second / 2 + adjustment);
}

// The time shift belongs to the satellite it was made for: the next target is followed
// without it.
TEST_F(Hand_Control, ANewTargetIsFollowedWithoutTheTimeShiftOfTheOldOne) {
  Tracking_Star(S::Tracking);
  Telescope::Inspect([](Task_State& t) {
    t.The_Next_Arriving_Time = T0 - 60 * Second;
    t.The_Time_Adjustment = Second / 10;
  });
  std::mutex asked_lock;
  std::vector<Time::Ut> asked;
  Telescope::Define_Space_Access(
      [&](const Name::Id&, Time::Ut at) {
        std::lock_guard guard(asked_lock);
        asked.push_back(at);
        return Star;
      },
      Name::No_Id);
  Telescope::Follow(Time::Ut{});
  EXPECT_EQ(State_Now(), S::Approaching);
  EXPECT_EQ(Telescope::Information().Time_Adjustment, Time::Ut{});
  std::lock_guard guard(asked_lock);
  ASSERT_FALSE(asked.empty());
  for (const Time::Ut at : asked) {  // the slice times and the meeting times, all on the half second
    EXPECT_EQ((at - T0) % (Second / 2), Time::Ut{}) << Time::Image_Of(at, false);
  }
}

TEST_F(Hand_Control, AnUnfinishedTimeAdjustmentEndsWithTheTracking) {
  Tracking_Star(S::Tracking);
  Telescope::Inspect([](Task_State& t) { t.The_Next_Arriving_Time = T0; });
  Telescope::Execute(Command::Decrease);
  clock.Advance(std::chrono::seconds(2));
  Telescope::Halt();  // stops the motors; the state stays Adjusting
  EXPECT_EQ(State_Now(), S::Adjusting);
  Telescope::Motor_State_Handler(Motor::State::Positioned);
  EXPECT_EQ(State_Now(), S::Stopped);
  Telescope::Motor_State_Handler(Motor::State::Update);
  Time::Ut start{};
  Telescope::Inspect([&start](Task_State& t) { start = t.The_Adjusting_Start_Time; });
  EXPECT_EQ(start, Telescope::Control_Task::Never);
  EXPECT_EQ(Telescope::Information().Time_Adjustment, Time::Ut{});
}

// A synch on a target is followed by a goto at once: the controller's report of the synch
// may come after the follow has started the time line, and must not end it.
TEST_F(Scripted_Telescope, ALateReportOfTheRestingControllerKeepsAStartedFollow) {
  Tracking_Star(S::Stopped);
  Telescope::Inspect([](Task_State& t) { t.The_Current_Time = Time::Ut{}; });
  Telescope::Follow(Time::Ut{});
  Telescope::Motor_State_Handler(Motor::State::Positioned);
  drive.Taken();
  Telescope::Motor_State_Handler(Motor::State::Update);
  EXPECT_EQ(drive.Taken(), Tick + Follow + "Update");
  EXPECT_EQ(State_Now(), S::Approaching);
}

TEST_F(Scripted_Telescope, ATickWithoutATimeLinePlansNothing) {
  Tracking_Star(S::Stopped);
  Telescope::Inspect([](Task_State& t) { t.The_Current_Time = Time::Ut{}; });
  const int before = updates;
  Telescope::Motor_State_Handler(Motor::State::Update);
  EXPECT_EQ(drive.Taken(), Calls{});
  EXPECT_EQ(State_Now(), S::Stopped);
  EXPECT_EQ(updates, before + 1);
}

// A follow asked of a resting mount starts the controller's time line and waits for its
// first tick. A request that comes in between ends that follow: the tick after it must
// not set the mount moving towards the target.
TEST_F(Scripted_Telescope, ARequestBeforeTheFirstTickOfAFollowEndsThatFollow) {
  const struct {
    State from;
    Event request;
    Calls calls;  // of the request
    State to;
  } cases[] = {
      {S::Parked, E::Halt, {"Stop"}, S::Parked},
      {S::Stopped, E::Halt, {"Stop"}, S::Stopped},
      {S::Stopped, E::Park, {"Stop", "Time_When_Parked"}, S::Parking},
      {S::Parked, E::Position, {"Stop", "Time_When_Positioned"}, S::Positioning},
      {S::Stopped, E::User_Command, {"Stop", "Direct D2 +"}, S::Stopped},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Telescope::Image_Of(c.from) + " " + Telescope::Control_Task::Image_Of(c.request));
    Tracking_Star(c.from);
    Telescope::Inspect([](Task_State& t) { t.The_Current_Time = Time::Ut{}; });
    Telescope::Follow(Time::Ut{});
    EXPECT_EQ(drive.Taken(), Calls{"Synchronize"});
    Raise(c.request, Command::Move_Up);
    EXPECT_EQ(drive.Taken(), c.calls);
    Telescope::Motor_State_Handler(Motor::State::Update);
    EXPECT_EQ(drive.Taken(), Calls{});
    EXPECT_EQ(State_Now(), c.to);
  }
}

// A satellite followed last has left its track; a new target asked for from rest must
// still be followed: its first tick must not take the old target's positions.
TEST_F(Scripted_Telescope, AFollowFromRestAfterALostTargetFollowsTheNewOne) {
  Telescope::Inspect([](Task_State& t) {
    t.The_State = S::Stopped;
    t.Get_Direction = [](const Name::Id&, Time::Ut) { return Space::Unknown_Direction; };
  });
  Telescope::Define_Space_Access(&Fixed_Star, Name::No_Id);
  Telescope::Follow(Time::Ut{});
  drive.Taken();
  Telescope::Motor_State_Handler(Motor::State::Update);
  EXPECT_EQ(drive.Taken(), Tick + Follow + "Update");
  EXPECT_EQ(State_Now(), S::Approaching);
  EXPECT_FALSE(Telescope::Information().Target_Lost);
}

// A stop that ends other than at a resting position (the park position, or a controller
// that has lost its positions) leaves no sequel behind: a later stop must still stop the
// motors, and a later move must not end in that old sequel.
TEST_F(Scripted_Telescope, AStopThatEndsElsewhereDropsItsSequel) {
  for (const Motor::State report : {Motor::State::Parked, Motor::State::Ready, Motor::State::Parking}) {
    SCOPED_TRACE(static_cast<int>(report));
    Tracking_Star(S::Approaching);
    Telescope::Park();
    Telescope::Motor_State_Handler(report);
    drive.Taken();
    Tracking_Star(S::Approaching);
    Telescope::Halt();
    EXPECT_EQ(drive.Taken(), Calls{"Stop"});
    Telescope::Inspect([](Task_State& t) { t.The_State = S::Positioning; });
    Telescope::Motor_State_Handler(Motor::State::Positioned);
    EXPECT_EQ(drive.Taken(), Calls{});
    EXPECT_EQ(State_Now(), S::Stopped);
  }
}

// A stop while a guiding correction runs leaves the state Adjusting until the controller
// reports the stop; a tick already on its way must not send the next slice.
TEST_F(Scripted_Telescope, AStopDuringAGuidingCorrectionSendsNoFurtherSlice) {
  Tracking_Star(S::Tracking);
  Telescope::Execute(Command::Move_Up);
  Telescope::Halt();
  EXPECT_EQ(State_Now(), S::Adjusting);
  EXPECT_EQ(Telescope::Information().Universal_Time, Time::Universal());  // no slice runs
  drive.Taken();
  Telescope::Motor_State_Handler(Motor::State::Update);
  EXPECT_EQ(drive.Taken(), Calls{});
  Telescope::Motor_State_Handler(Motor::State::Positioning);
  Telescope::Motor_State_Handler(Motor::State::Positioned);
  EXPECT_EQ(State_Now(), S::Stopped);
}

TEST_F(Scripted_Telescope, AHandlerThatCallsBackFailsInsteadOfWaitingForItself) {
  std::atomic<bool> refused{false};
  Telescope::Set_Goto_Handler([&refused] {
    try {
      Telescope::Follow(Time::Ut{});
    } catch (const Constraint_Error&) {
      refused = true;
    }
  });
  Telescope::Inspect([](Task_State& t) { t.The_State = S::Stopped; });
  Telescope::Define_Space_Access(&Fixed_Star, Name::No_Id);
  Telescope::Synch_On_Target();
  EXPECT_TRUE(refused);
}

// The manager hands over targets while the control thread reads them: a reader never
// sees the function of one hand-over with the identifier of another.
TEST_F(Scripted_Telescope, TheHandOverIsReadAsOnePair) {
  std::atomic<bool> done{false};
  std::thread manager([&done] {
    for (std::uint32_t n = 1; n <= 2000; ++n) {
      Name::Id id;
      id.Data_Id = Data::Kind::Hip;
      id.Element_Number = n;
      Telescope::Define_Space_Access(
          [n](const Name::Id&, Time::Ut) { return Space::Direction_Of(Angle::Value{n}, Angle::Value{n}); }, id);
    }
    done = true;
  });
  int mismatches = 0;
  int reads = 0;
  while (!done || reads == 0) {
    const Telescope::Control_Task::Hand_Over pair = Telescope::Control_Task::Handed_Over();
    if (pair.Get_Direction) {
      ++reads;
      mismatches += pair.Get_Direction(pair.Id, Time::Ut{}).Dec.Units == pair.Id.Element_Number ? 0 : 1;
    }
  }
  manager.join();
  EXPECT_GT(reads, 0);
  EXPECT_EQ(mismatches, 0);
}

}  // namespace
