// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The mount drive with a data folder and a log of its own: the stored mount state in
// Telescope.bin, and what the drive's units write to the log.

#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "foundation/application.h"
#include "foundation/error.h"
#include "foundation/log.h"
#include "foundation/persistent.h"
#include "mount/motor_io.h"
#include "mount/motor_io_planner.h"
#include "mount/motor_io_protocol.h"
#include "mount/motor_io_protocol_serial.h"
#include "mount/motor_io_protocol_simulation.h"
#include "mount/motor_io_protocol_udp.h"
#include "mount/motor_seams.h"
#include "tests/foundation/log_lines.h"
#include "tests/foundation/scratch.h"
#include "tests/mount/controller_emulator.h"
#include "tests/mount/mount_fixture.h"

namespace {

using Device::D1;
using Device::D2;
namespace Simulation = Motor::Io::Protocol::Simulation;
namespace Udp = Motor::Io::Protocol::Udp;
namespace Serial = Motor::Io::Protocol::Serial;

class Logged : public testing::Test {
 protected:
  void Start_Log(const std::string& categories) {
    Application::Start();
    std::ofstream(Application::Composure("Log", "ini"))
        << "[File]\nName = " << Log_Name() << "\nFlush = True\n[Filter]\nCategories = " << categories << "\n";
    Log::Start();
  }
  ~Logged() override { Log::Stop(); }

  static std::string Log_Name() { return Application::Composure("test", "log"); }
  static std::string Telescope_File() { return Application::Composure("Data") + "/Telescope.bin"; }

  // The texts of the log lines (what follows "=> "), header lines left out.
  static std::vector<std::string> Lines() { return Fixture::Log_Lines(Log_Name()); }
  // The times of the lines with the text, in seconds of the day as the log writes them.
  static std::vector<double> Times_Of(const std::string& text) {
    std::ifstream file(Log_Name());
    std::vector<double> result;
    std::string line;
    while (std::getline(file, line)) {
      const std::size_t arrow = line.find(") => ");
      if (arrow != std::string::npos && line.substr(arrow + 5) == text) {
        result.push_back(std::stod(line.substr(0, line.find(" ("))));
      }
    }
    return result;
  }
  // Whether a line begins with the text and ends with the end.
  static bool Has_Line(const std::string& text, const std::string& end = "") {
    for (const std::string& line : Lines()) {
      if (line.size() >= text.size() + end.size() && line.compare(0, text.size(), text) == 0 &&
          line.compare(line.size() - end.size(), end.size(), end) == 0) {
        return true;
      }
    }
    return false;
  }
  static void Define_Steps() {
    Device::Steps_Per_Revolution steps;
    steps[D1] = 3'600'000;
    steps[D2] = 3'600'000;
    Motor::Values epsilon;
    Motor::Io::Define(8'000'000, steps, {2.0, 1.0, D1}, {2.0, 1.0, D2}, epsilon);
  }

  // The UDP link against an emulated controller on a jumping program clock, started and
  // told its counts and positions; the link is finished when the run ends, also when a check
  // ends the test early.
  struct Udp_Run {
    Udp_Run() {
      Define_Steps();
      Udp::Set_Autoguiding_Rate(0);
      // The test is the host, and it hands over no slices but those it names: at every
      // other tick the controller runs on without one, as a real one does.
      emulator.Bound_Holds(Emulator::Stalled_Host_Hold);
      emulator.Connected();
      Udp::Start();
      states.Start(Udp::Actual_Stepper_State);
      Udp::Set_Initial_Count(10'000, 20'000);
      Udp::Set_Step_Positions({1000, -1000});
    }
    ~Udp_Run() { Udp::Finish(); }
    Udp_Run(const Udp_Run&) = delete;
    Udp_Run& operator=(const Udp_Run&) = delete;

    Fixture::Jumping_Clock clock{Os::Clock::Utc(2026, 3, 20, 21, 0, 20)};
    Os::Clock::Scoped_Source source{clock};
    Emulator::Udp_Controller emulator{1'000'000};
    Fixture::Link_States states;
  };

  // The serial link against an emulated controller on a jumping program clock that sends
  // only the bytes the test gives it, and answers a poll as restarted; the link is finished
  // when the run ends, also when a check ends the test early.
  struct Serial_Run {
    Serial_Run() {
      Define_Steps();
      emulator.Set_Silent(true);
      emulator.Set_Poll_Answer(std::vector<std::uint8_t>{0x49});
      Serial::Connect_Device(emulator.Port());
      Serial::Start();
      states.Start(Serial::Actual_Stepper_State);
    }
    ~Serial_Run() {
      Serial::Finish();
      states.Join();
    }
    Serial_Run(const Serial_Run&) = delete;
    Serial_Run& operator=(const Serial_Run&) = delete;

    Fixture::Jumping_Clock clock{Os::Clock::Utc(2026, 3, 20, 21, 0, 20)};
    Os::Clock::Scoped_Source source{clock};
    Emulator::Serial_Controller emulator{1'000'000};
    Fixture::Link_States states;
  };

  static int Count_Of(const std::string& text) {
    int count = 0;
    for (const std::string& line : Lines()) {
      count += line == text ? 1 : 0;
    }
    return count;
  }

  static void Define() {
    Device::Steps_Per_Revolution steps;
    steps[D1] = 36000;
    steps[D2] = 36000;
    Motor::Define(Angle::Of_Degrees(1.0), Angle::Of_Degrees(0.5), Angle::Of_Degrees(2.0),
                  Motor::Position_Of(Angle::Of_Degrees(90.0), Angle::Of_Degrees(40.0)), Angle::Of_Degrees(50.0),
                  Angle::Of_Degrees(10.0), 1'000'000, steps);
  }

  Fixture::Scratch scratch;
};

std::string Bytes_Of(const Motor::Stored_Image& image) { return {image.begin(), image.end()}; }

TEST_F(Logged, TelescopeBinRestoresTheMountAndIsWrittenBack) {
  Start_Log("Debug");
  std::filesystem::create_directories(Application::Composure("Data"));
  Motor::Values position;
  position[D1] = 10.5;
  position[D2] = 45.0;
  std::ofstream(Telescope_File(), std::ios::binary) << Bytes_Of(Motor::Image_Of({true, false, position}));
  Motor::Start();
  Define();
  EXPECT_EQ(Count_Of("Telescope data initialized"), 1);
  Motor::Stored_Data state = Motor::Stored_State();
  EXPECT_TRUE(state.Is_Parked);
  EXPECT_FALSE(state.Is_Inverted);
  EXPECT_EQ(state.Actual_Position, position);

  Motor::Set_Stored_Data(Motor::Stored_Data{false, true, position});
  Motor::Finish();
  std::ifstream file(Telescope_File(), std::ios::binary);
  const std::string written((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_EQ(written, Bytes_Of(Motor::Image_Of({false, true, position})));
  EXPECT_EQ(written.size(), 18u);
}

// Telescope.bin as this program never writes it: where the mount stands is not known. It
// is not taken to stand parked (a first run's assumption, which only a missing file
// makes), the file is told to the program, and, the position never established in the
// run, it stays as it was found.
TEST_F(Logged, ADamagedTelescopeBinLeavesThePositionUnknownAndIsKept) {
  namespace fs = std::filesystem;
  Start_Log("Debug");
  const std::string data = Application::Composure("Data");
  const std::string telescope = Telescope_File();
  const auto record = [](bool parked, bool inverted, double first, double second) {
    Motor::Values position;
    position[D1] = first;
    position[D2] = second;
    return Bytes_Of(Motor::Image_Of({parked, inverted, position}));
  };
  std::string flag_2 = record(true, false, 10.5, 45.0);
  flag_2[1] = 2;
  // 18 bytes as a random generator gave them.
  const std::string random("\x9c\x3b\xe1\x07\x5a\xd2\x44\x8f\x01\xb6\x6e\x29\xf3\x90\x1d\x77\xc4\x58", 18);
  enum class Told : std::uint8_t { Damaged, Unreadable };
  struct Case {
    const char* what;
    std::function<void()> put;  // what stands there
    Told told;
  };
  const auto file_of = [&telescope](const std::string& bytes) {
    return [&telescope, bytes] { std::ofstream(telescope, std::ios::binary) << bytes; };
  };
  const Case cases[] = {
      {"empty", file_of(""), Told::Damaged},
      {"1 byte", file_of("\x01"), Told::Damaged},
      {"9 bytes", file_of(record(true, false, 10.5, 45.0).substr(0, 9)), Told::Damaged},
      {"19 bytes", file_of(record(true, false, 10.5, 45.0) + "x"), Told::Damaged},
      {"18 random bytes", file_of(random), Told::Damaged},
      {"a flag of 2", file_of(flag_2), Told::Damaged},
      {"not a number", file_of(record(true, false, NAN, 45.0)), Told::Damaged},
      {"infinite", file_of(record(false, false, 10.5, -INFINITY)), Told::Damaged},
      {"outside the limits", file_of(record(true, false, 500.0, 45.0)), Told::Damaged},
      {"a link that leads nowhere", [&telescope] { fs::create_symlink("nowhere.bin", telescope); }, Told::Unreadable},
      {"Data a plain file",
       [&data] {
         fs::remove_all(data);
         std::ofstream(data, std::ios::binary) << "x";
       },
       Told::Unreadable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Persistent_Storage::Reset_For_Tests();
    fs::remove_all(data);
    fs::create_directories(data);
    c.put();
    const auto as_found = [&] {
      std::error_code error;
      const fs::path stands = fs::is_regular_file(fs::symlink_status(data, error)) ? data : telescope;
      const fs::file_status status = fs::symlink_status(stands, error);
      return std::pair(status.type(),
                       fs::is_symlink(status) ? fs::read_symlink(stands).string() : Fixture::Content_Of(stands));
    };
    const auto found = as_found();
    Motor::Start();
    Define();
    const Motor::Stored_Data state = Motor::Stored_State();
    EXPECT_FALSE(Motor::Position_Is_Known());
    EXPECT_FALSE(state.Is_Parked);
    EXPECT_FALSE(Motor::Was_Parked());
    EXPECT_TRUE(Motor::In_Limits(state.Actual_Position));  // the park position stands in
    const std::vector<std::string> told = {telescope};
    EXPECT_EQ(Persistent_Storage::Damaged(), c.told == Told::Damaged ? told : std::vector<std::string>{});
    EXPECT_EQ(Persistent_Storage::Unreadable(), c.told == Told::Unreadable ? told : std::vector<std::string>{});
    EXPECT_TRUE(Has_Line("<E> Persistent - cannot read " + telescope));
    Motor::Finish();
    EXPECT_EQ(as_found(), found);
  }
  // Only a missing file is a first run: the mount stands parked.
  Persistent_Storage::Reset_For_Tests();
  fs::remove_all(data);
  Motor::Start();
  Define();
  EXPECT_TRUE(Motor::Position_Is_Known());
  EXPECT_TRUE(Motor::Stored_State().Is_Parked);
  EXPECT_TRUE(Persistent_Storage::Damaged().empty());
  EXPECT_TRUE(Persistent_Storage::Unreadable().empty());
  Motor::Finish();
  EXPECT_EQ(Fixture::Content_Of(telescope).size(), Motor::Stored_Data_Size);
}

// Once the position is established (the user has synched the mount), the state is written
// anew, and the damaged file is kept beside it.
TEST_F(Logged, ADamagedTelescopeBinIsKeptBesideTheNewOne) {
  Start_Log("Debug");
  std::filesystem::create_directories(Application::Composure("Data"));
  std::ofstream(Telescope_File(), std::ios::binary) << "damaged";
  Motor::Start();
  Define();
  ASSERT_FALSE(Motor::Position_Is_Known());
  Motor::Values position;
  position[D1] = 90.0;
  position[D2] = 40.0;
  Motor::Set_Stored_Data(Motor::Stored_Data{true, false, position});  // as a synch on the park position leaves it
  Motor::Finish();
  EXPECT_EQ(Fixture::Content_Of(Telescope_File()), Bytes_Of(Motor::Image_Of({true, false, position})));
  EXPECT_EQ(Fixture::Content_Of(Telescope_File() + ".damaged"), "damaged");
}

TEST_F(Logged, TransferTracesEveryActionOfD1ThenD2) {
  Start_Log("Protocol");
  Motor::Values epsilon;
  Device::Steps_Per_Revolution steps;
  steps[D1] = 36000;
  steps[D2] = 36000;
  Motor::Io::Define(8'000'000, steps, {2.0, 1.0, D1}, {2.0, 1.0, D2}, epsilon);
  Motor::Io::Protocol::Do_Connect(Parameter::Connection_Kind::Is_Simulated);
  Simulation::Set_Pacing(Simulation::Pacing::Lock_Step);
  Simulation::Start();
  Motor::Io::Action_List m1;
  Motor::Io::Action_List m2;
  for (int index = 0; index < 8; ++index) {
    m1.Append({0, 1000, 5, Motor::Io::Acceleration_Kind::Keep_Speed, Motor::Io::Step_Direction::Forward});
    m2.Append({3, 0, 7, Motor::Io::Acceleration_Kind::Decelerate, Motor::Io::Step_Direction::Backward});
  }
  Motor::Io::Protocol::Transfer(m1, m2);
  Simulation::Finish();
  Simulation::Set_Pacing(Simulation::Pacing::Real_Time);
  std::vector<std::string> traced;
  for (const std::string& line : Lines()) {
    if (line.rfind("Protocol - ", 0) == 0) {
      traced.push_back(line);
    }
  }
  ASSERT_EQ(traced.size(), 144u);
  EXPECT_EQ(traced[0], "Protocol - ====================");
  EXPECT_EQ(traced[1], "Protocol - ++ D1");
  EXPECT_EQ(traced[3], "Protocol - ++ K => KEEP_SPEED");
  EXPECT_EQ(traced[4], "Protocol - ++ D => FORWARD");
  EXPECT_EQ(traced[5], "Protocol - ++ C => 1000");
  EXPECT_EQ(traced[6], "Protocol - ++ S => 5");
  EXPECT_EQ(traced[7], "Protocol - ++ N => 0");
  EXPECT_EQ(traced[64], "Protocol - ++ D1");
  EXPECT_EQ(traced[73], "Protocol - ++ D2");
  EXPECT_EQ(traced[75], "Protocol - ++ K => DECELERATE");
  EXPECT_EQ(traced[143], "Protocol - ====================");
}

TEST_F(Logged, ThePlanningOfASliceIsTracedWhenEnabled) {
  Start_Log("All");
  Define();
  Motor::Update_Profile profile;
  profile[D1] = {90.0, 0.0, 0.0, 0.0, 90.0, 0.0, {}, {}, {}};
  profile[D2] = {40.0, 0.0, 0.0, 0.0, 40.0, 0.0, {}, {}, {}};
  Motor::Io::Action_List m1;
  Motor::Io::Action_List m2;
  Motor::Io::Planner::Plan(profile, m1, m2);
  // Both axes stand: sixteen pauses.
  EXPECT_EQ(Count_Of("Stepper - ## append case 1"), 16);
  EXPECT_EQ(Count_Of("Stepper - ## A.K => KEEP_SPEED"), 16);
  EXPECT_EQ(Count_Of("Stepper - ## A.D => UNDEFINED"), 16);
  EXPECT_EQ(Count_Of("Stepper - ==> Sr: 0"), 16);
  EXPECT_EQ(Count_Of("Stepper - define"), 1);
}

TEST_F(Logged, AReceiverWhoseLinkFailsAgainAndAgainPausesBetweenItsQuestions) {
  Start_Log("Debug");
  Define();
  Motor::Io::Protocol::Do_Connect(Parameter::Connection_Kind::Is_Simulated);
  Motor::Open_Communication([](Motor::State) {});
  // From now on every question of the receiver fails at once.
  EXPECT_THROW(Motor::Io::Protocol::Do_Connect(Parameter::Connection_Kind::Is_Udp), Error::Occurred);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (Count_Of("Exception: <T> Motor") < 4 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  Motor::Io::Protocol::Do_Connect(Parameter::Connection_Kind::Is_Simulated);
  Motor::Close_Communication();
  // Each failure is logged at least the pause of 50 ms after the one before.
  const std::vector<double> times = Times_Of("Exception: <T> Motor");
  ASSERT_GE(times.size(), 4u);
  int short_gaps = 0;
  for (std::size_t index = 1; index < times.size(); ++index) {
    double gap = times[index] - times[index - 1];
    if (gap < 0.0) {
      gap += 86400.0;  // past midnight
    }
    short_gaps += gap < 0.0495 ? 1 : 0;
  }
  EXPECT_EQ(short_gaps, 0) << "of " << times.size() - 1;
}

TEST_F(Logged, AFullActionRingRefusesWithAnError) {
  Start_Log("Debug");
  Simulation::Controller model{10'000};
  for (int count = 0; count < Simulation::Ring_Size; ++count) {
    model.Update(D2, {0, 100, 1, Motor::Io::Acceleration_Kind::Keep_Speed, Motor::Io::Step_Direction::Forward});
  }
  EXPECT_EQ(Count_Of("<E> Simulation - action ring full - D2 action refused"), 0);
  EXPECT_FALSE(model.Update(D2, {}));
  EXPECT_EQ(Count_Of("<E> Simulation - action ring full - D2 action refused"), 1);
}

TEST_F(Logged, AnAxisThatRunsOutOfActionsIsReported) {
  Start_Log("Debug");
  Simulation::Controller model{10'000};
  model.Set_Initial_Count(4000, 4000);
  model.Set_Positions({0, 0});
  model.Synchronize();
  while (model.The_Time() <= 5100) {
    model.Advance();
  }
  EXPECT_EQ(Count_Of("<E> Simulation - no actions received"), 2);
}

// What the UDP link writes, line by line, through a run with a lost link and the start of
// a time line.
TEST_F(Logged, TheUdpLinkLogsItsExchanges) {
  Start_Log("Udp, Debug");
  Udp_Run run;
  Emulator::Udp_Controller& emulator = run.emulator;
  Fixture::Link_States& states = run.states;
  ASSERT_GE(states.Wait_For(Device::State::Stopped), 0);
  EXPECT_TRUE(Udp::Step_Position_Known());
  Udp::Actual_Step_Data();
  // A request waits in its slot until the one before it of the same slot has gone out.
  const auto sent = [&emulator](Udp::Command the_command) {
    return Fixture::Eventually([&] {
      for (const Emulator::Request& r : emulator.Requests()) {
        if (r.Command == static_cast<std::uint8_t>(the_command)) return true;
      }
      return false;
    });
  };
  ASSERT_TRUE(sent(Udp::Command::Set_Autoguiding));
  Udp::Adjust(D1, -3);
  Udp::Update_Step_Positions({5, -6});
  emulator.Set_Silent(true);
  const int lost = states.Wait_For(Device::State::Disconnected, states.Count(), 3.0);
  ASSERT_GE(lost, 0);
  emulator.Set_Silent(false);
  ASSERT_GE(states.Wait_For(Device::State::Stopped, static_cast<std::size_t>(lost)), 0);
  Udp::Synchronize_Start_Time();
  const int line = states.Wait_For(Device::State::Synchronised);
  ASSERT_GE(line, 0);
  ASSERT_GE(states.Wait_For(Device::State::Synchronised, static_cast<std::size_t>(line) + 1), 0);  // a tick
  Udp::Transfer_Actions(Motor::Io::No_Actions, Motor::Io::No_Actions);
  ASSERT_TRUE(sent(Udp::Command::Update));
  Udp::Stop_All();
  ASSERT_TRUE(sent(Udp::Command::Stop));
  Udp::Finish();
  states.Join();
  for (const char* text : {
           "Udp - Connected Quorvaler protocol version 2.4.1",
           "Udp - start",
           "Udp - set initial count: C0_1 => 10000; C0_2 => 20000",
           "Udp - define autoguiding - rate => 0%",
           "Udp - set step position: P1 => 1000; P2 =>-1000",
           "Udp - $$$ NEW STATE:STOPPED",
           "Udp - actual stepper state => STOPPED",
           "Udp -           position 1 => 1000; position 2 =>-1000; offset 1 => 0; offset 2 => 0",
           "Udp -           left => FALSE; right => FALSE; up => FALSE; down => FALSE",
           "Udp - step position known => TRUE",
           "Udp - actual step data",
           "Udp - adjust D1 - Offset:-3",
           "Udp - update step position: O1 => 5; O2 =>-6",
           "Udp - $$$ RECEIVE TIMEOUT",
           "Udp - actual stepper state => DISCONNECTED",
           "Udp - synchronize time",
           "Udp - $$$ NEW STATE:SYNCHRONISED",
           "Udp - transfer actions",
           "Udp - stop all",
           "Udp - finish",
       }) {
    EXPECT_EQ(Count_Of(text) > 0, true) << text;
  }
  const std::pair<std::string, std::string> framed[] = {
      {"Udp - transmit ", " - sentinel => 5156C0DE"},  // the first request of every chain
      {"Udp - transmit GET_DATA - sentinel => ", ""},
      {"Udp - transmit SET_AUTOGUIDING - sentinel => ", ""},
      {"Udp - transmit UPDATE_DIRECTIONS - sentinel => ", ""},
      {"Udp - transmit ADJUST_1 - sentinel => ", ""},
      {"Udp - transmit SYNCHRONIZE - sentinel => ", ""},
      {"Udp - transmit UPDATE - sentinel => ", ""},
      {"Udp - transmit STOP - sentinel => ", ""},
      {"Udp - received: actual state => STOPPED; sentinel => ", ""},
      {"Udp -           synch => IDLE; Clocks => 60000000; time => ", "; temperature => 2932"},
      {"Udp -   - actual time => 20.3.2026 21:", ""},
      {"Udp - $$$ START TIME:20.3.2026 21:", ""},
      {"Udp -   - start time => 20.3.2026 21:", ""},
      {"Udp - $$$ UPDATE TIME:20.3.2026 21:", ""},
  };
  for (const auto& [text, end] : framed) {
    EXPECT_TRUE(Has_Line(text, end)) << text << "..." << end;
  }
}

// An error the UDP controller reports is an error line; that it has cleared (here: its
// positions are set again) is information.
TEST_F(Logged, TheUdpLinkLogsAControllerErrorAsAnErrorAndItsClearingAsInformation) {
  Start_Log("Udp, Debug");
  Udp_Run run;
  Emulator::Udp_Controller& emulator = run.emulator;
  Fixture::Link_States& states = run.states;
  ASSERT_GE(states.Wait_For(Device::State::Stopped), 0);
  emulator.Set_Error(Udp::Error_State::No_Action_Provided);
  ASSERT_TRUE(Fixture::Eventually([] { return Count_Of("<E> Udp - NO_ACTION_PROVIDED") == 1; }));
  Udp::Set_Step_Positions({1000, -1000});
  ASSERT_TRUE(Fixture::Eventually([&emulator] { return emulator.Error_State() == Udp::Error_State::No_Error; }));
  EXPECT_TRUE(Fixture::Eventually([] { return Count_Of("Udp - NO_ERROR") == 1; }));
  Udp::Finish();
  states.Join();
  EXPECT_EQ(Count_Of("<E> Udp - NO_ERROR"), 0);
  EXPECT_EQ(Count_Of("<E> Udp - NO_ACTION_PROVIDED"), 1);
}

// A program clock through which the UDP link's thread, when the test says so, is held up
// at its next reading of the clock for a while of real time: as a thread that writes a log
// line is held up by a busy machine or a slow disk. Every other reading passes through.
class Holding_Clock final : public Os::Clock::Source {
 public:
  using Moment = std::chrono::system_clock::time_point;
  struct Hold {
    Moment From;
    Moment Until;
  };

  explicit Holding_Clock(Os::Clock::Source& clock) : clock_(clock) {}
  Os::Clock::Time_Point Now() override {
    std::optional<std::chrono::milliseconds> span;
    if (Is_Link_Thread()) {
      std::lock_guard guard(lock_);
      span = armed_;
      armed_.reset();
    }
    if (span) {
      const Moment from = std::chrono::system_clock::now();
      std::this_thread::sleep_for(*span);
      std::lock_guard guard(lock_);
      hold_ = Hold{from, std::chrono::system_clock::now()};
    }
    return clock_.Now();
  }
  std::chrono::seconds Utc_Offset(Os::Clock::Time_Point at) override { return clock_.Utc_Offset(at); }
  void Sleep_Until(Os::Clock::Time_Point until) override { clock_.Sleep_Until(until); }

  // Holds the link's thread at its next reading for the span.
  void Hold_Link_Thread(std::chrono::milliseconds span) {
    std::lock_guard guard(lock_);
    armed_ = span;
    hold_.reset();
  }
  // The hold, once it is over.
  std::optional<Hold> Last_Hold() {
    std::lock_guard guard(lock_);
    return hold_;
  }

 private:
  static bool Is_Link_Thread() {
    char name[16] = {};
    return pthread_getname_np(pthread_self(), name, sizeof name) == 0 && std::string(name) == "the_control";
  }

  Os::Clock::Source& clock_;
  std::mutex lock_;
  std::optional<std::chrono::milliseconds> armed_;
  std::optional<Hold> hold_;
};

// Where the UDP link's thread is held up in an exchange.
enum class Held_Up { Before_The_Request, After_The_Wait };

class Logged_Hold : public Logged, public testing::WithParamInterface<Held_Up> {};

// The UDP link's thread held up on its way past the resend window, while the controller's
// reply (later than the link's receive time-out, well within the window) came: the link
// takes it and keeps the controller. The window measures how long the controller was
// silent: held up before the request went, the link still gives it the whole window;
// held up when its wait has run out, it finds the reply in its socket.
TEST_P(Logged_Hold, AUdpLinkThreadHeldUpPastItsWindowKeepsAControllerThatAnswered) {
  using namespace std::chrono_literals;
  constexpr auto Late = 250ms;  // the receive time-out is 0.1 s, the window 0.5 s
  constexpr auto Held = 600ms;
  constexpr int Attempts = 5;  // a busy machine may let the link read the clock first
  const bool before = GetParam() == Held_Up::Before_The_Request;
  Start_Log("Udp, Debug");
  Udp_Run run;
  ASSERT_GE(run.states.Wait_For(Device::State::Stopped), 0);
  run.emulator.Set_Next_Delay(100'000);  // a poll every tenth of a second
  Holding_Clock holding{run.clock};
  Os::Clock::Set_Source(&holding);
  struct Back {
    Os::Clock::Source& clock;
    ~Back() { Os::Clock::Set_Source(&clock); }
  } back{run.clock};
  const std::size_t reports = run.states.Count();
  std::optional<std::size_t> held_request;  // the request whose exchange the hold fell into
  for (int attempt = 0; attempt < Attempts && !held_request; ++attempt) {
    const std::size_t from = run.emulator.Requests().size();
    // Before the request: once the reply to a request has been taken and logged, the link's
    // next reading of the clock is the line of its next request, before that goes. After
    // the wait: once a request has gone, its next reading is the line that its wait for
    // the reply has run out.
    run.emulator.Set_Reply_Time(before ? 0ms : Late);
    ASSERT_TRUE(Fixture::Eventually([&] {
      const std::vector<Emulator::Request> requests = run.emulator.Requests();
      return requests.size() > from && (!before || requests[from].Reply_Left_Before != Holding_Clock::Moment{});
    }));
    if (before) {
      std::this_thread::sleep_for(20ms);
      run.emulator.Set_Reply_Time(Late);
    }
    holding.Hold_Link_Thread(Held);
    ASSERT_TRUE(Fixture::Eventually([&] { return holding.Last_Hold().has_value(); }));
    const Holding_Clock::Hold hold = *holding.Last_Hold();
    const std::size_t request = before ? from + 1 : from;
    ASSERT_TRUE(Fixture::Eventually([&] {
      const std::vector<Emulator::Request> requests = run.emulator.Requests();
      return requests.size() > request && requests[request].Reply_Left_Before != Holding_Clock::Moment{};
    }));
    const Emulator::Request r = run.emulator.Requests()[request];
    // Held at the reading meant: right before the request went, or after it had gone and
    // before its reply came.
    if (before ? r.Sent_At >= hold.Until && r.Sent_At - hold.Until < 50ms
               : hold.From > r.Sent_At && hold.From < r.Reply_Left_After) {
      held_request = request;
    }
  }
  ASSERT_TRUE(held_request.has_value());
  run.emulator.Set_Reply_Time(0ms);
  const std::size_t after = run.emulator.Requests().size();
  ASSERT_TRUE(Fixture::Eventually([&] { return run.emulator.Requests().size() > after + 3; }));
  const std::vector<Emulator::Request> requests = run.emulator.Requests();
  // The controller answered within the window.
  EXPECT_LT(requests[*held_request].Reply_Left_Before - requests[*held_request].Sent_At, 500ms);
  // Kept: no new chain, and no loss told.
  for (std::size_t n = *held_request; n < requests.size(); ++n) {
    EXPECT_NE(requests[n].The_Sentinel, Udp::Start_Sentinel) << n;
  }
  const std::vector<Device::State> states = run.states.States();
  EXPECT_EQ(
      std::count(states.begin() + static_cast<std::ptrdiff_t>(reports), states.end(), Device::State::Disconnected), 0);
  EXPECT_TRUE(Udp::Step_Position_Known());
  Udp::Finish();
  run.states.Join();
  EXPECT_GE(Count_Of("Udp - $$$ RECEIVE TIMEOUT"), 1);
}

INSTANTIATE_TEST_SUITE_P(Held_Up, Logged_Hold, testing::Values(Held_Up::Before_The_Request, Held_Up::After_The_Wait),
                         [](const testing::TestParamInfo<Held_Up>& info) {
                           return info.param == Held_Up::Before_The_Request ? "BeforeTheRequest" : "AfterTheWait";
                         });

// What the serial link writes about the controller's events.
TEST_F(Logged, TheSerialLinkLogsTheControllersEvents) {
  Start_Log("Serial, Debug");
  Serial_Run run;
  Emulator::Serial_Controller& emulator = run.emulator;
  Fixture::Link_States& states = run.states;
  ASSERT_GE(states.Wait_For(Device::State::Startup), 0);
  emulator.Set_Poll_Answer(std::nullopt);
  emulator.Send_Raw({0x24, 0x24, 0x24});
  ASSERT_TRUE(Fixture::Eventually([] { return Has_Line("Serial - TIME_SPAN 2 -> "); }));
  std::size_t mark = states.Count();
  emulator.Send_Raw({0x3F, 0x07});
  ASSERT_GE(states.Wait_For(Device::State::Fault, mark), 0);
  mark = states.Count();
  emulator.Send_Raw({0x55});
  ASSERT_GE(states.Wait_For(Device::State::Disconnected, mark), 0);
  Motor::Io::Action_List pause;
  pause.Append({0, 0, 0, Motor::Io::Acceleration_Kind::Keep_Speed, Motor::Io::Step_Direction::Undefined});
  Serial::Transfer_Actions(pause, Motor::Io::No_Actions);
  mark = states.Count();
  ASSERT_GE(states.Wait_For(Device::State::Disconnected, mark, 3.0), 0);  // a quiet second
  Serial::Finish();
  states.Join();
  for (const char* text : {
           "Serial - Device_Is_Available",
           "Serial - Device => Startup",
           "<E> Serial - error code => 7",
           "<E> Serial - unknown event => 85",
           "<E> Serial - transfer actions => S = N = 0",
       }) {
    EXPECT_EQ(Count_Of(text), 1) << text;
  }
  EXPECT_GE(Count_Of("<W> Serial - receiver timeout"), 1);
  EXPECT_TRUE(Has_Line("Serial - TIME_SPAN 1 -> ")) << "the mean interval after the second update";
}

// Unknown events are logged at most once a second, with how many came meanwhile; a run of
// them is a line lost, told once.
TEST_F(Logged, TheSerialLinkLogsUnknownEventsAtMostOnceASecondWithTheirCount) {
  Start_Log("Serial, Debug");
  Serial_Run run;
  ASSERT_GE(run.states.Wait_For(Device::State::Startup), 0);
  // Stray bytes, each followed by an event: the line still speaks the protocol. An error
  // event marks the end.
  std::vector<std::uint8_t> stray;
  for (int n = 0; n < 50; ++n) {
    stray.insert(stray.end(), {0x55, 0x92});
  }
  stray.insert(stray.end(), {0x3F, 0x07});
  const Os::Clock::Time_Point sent = Os::Clock::Now();
  run.emulator.Send_Raw(stray);
  ASSERT_TRUE(Fixture::Eventually([] { return Count_Of("<E> Serial - error code => 7") == 1; }));
  ASSERT_LT(Os::Clock::Now() - sent, std::chrono::seconds(1));
  EXPECT_EQ(Count_Of("<E> Serial - unknown event => 85"), 1);
  run.clock.Advance(std::chrono::seconds(1));
  run.emulator.Send_Raw({0x55});
  EXPECT_TRUE(Fixture::Eventually(
      [] { return Count_Of("<E> Serial - unknown event => 85 - 50 unknown events since the last line") == 1; }));
  // Within the same second: a run of unknown events is told as the loss of the line alone.
  run.emulator.Send_Raw(std::vector<std::uint8_t>(40, 0x55));
  const std::string lost = "<E> Serial - port " + run.emulator.Port().Image() +
                           " lost - 32 unknown events in a row - opened again every 2 s";
  EXPECT_TRUE(Fixture::Eventually([&lost] { return Count_Of(lost) == 1; }));
  int told = 0;
  for (const std::string& line : Lines()) {
    told += line.rfind("<E> Serial - unknown event", 0) == 0 ? 1 : 0;
  }
  EXPECT_EQ(told, 2);
}

}  // namespace
