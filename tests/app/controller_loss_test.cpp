// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// A serial controller that goes away while the mount tracks, as an unplugged USB-serial
// adapter does, and comes back on the same port name: the program stays up and tells
// why the mount stopped, refuses gotos meanwhile, opens the port again and sets the
// returning controller up as at the start; after a synch a goto arrives. Meanwhile the
// name may point at another device or another controller in use, which the program only
// polls and lets go as it found it. A controller that sends a byte that is no event is
// dropped for a moment as well, but the line is there: the program names the
// controller's error. The cable is the one of tests/app/serial_cable.h.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "mount/motor_io_protocol_serial.h"
#include "tests/app/serial_cable.h"
#include "tests/app/whole_road.h"
#include "tests/comms/pseudo_terminal.h"
#include "tests/comms/terminal.h"
#include "ui/user_input.h"

namespace {

using namespace Road;
namespace Serial = Motor::Io::Protocol::Serial;

using Controller_Loss = Serial_Cable;

TEST_F(Controller_Loss, TheProgramStaysUpAndSetsTheReturningControllerUp) {
  Space::Direction first;
  ASSERT_NO_FATAL_FAILURE(Track_From_Park(first));

  Unplug();
  // The window shows the record the manager has just taken.
  ASSERT_TRUE(Eventually([] { return User::View_For_Tests().Status_Line == "DISCONNECTED - link lost"; }))
      << User::View_For_Tests().Status_Line;
  // Some seconds on, the program still runs and answers the links: the position is unknown, and a goto
  // is refused.
  Pass_Seconds(5);
  EXPECT_EQ(Lx200::Answer_Of(":GR#"), "00:00:00#");
  EXPECT_EQ(Goto(Star(2.0, 30)), "2not reachable#");
  EXPECT_EQ(Logged("Exception: <T> Control"), 0) << "the manager has ended";
  // The port that failed, and why, once.
  EXPECT_EQ(Logged("<E> Serial - port " + link_.Path() + " lost - "), 1);

  // Plugged in again: the new controller is set up as at the start. Its position is not
  // established (it starts at its own zero), so a synch declares where the mount points.
  Plug_In_Again();
  Pass_Seconds(3);  // the port is opened again every 2 s
  ASSERT_TRUE(Eventually([] { return Control::Manager::Last_State() == State::Ready; }));
  Synch_On(first);
  ASSERT_TRUE(Comes([&first] { return Tracks(first); }));
  const Space::Direction second = Star(2.0, 30);
  EXPECT_EQ(Goto(second), "0");
  EXPECT_TRUE(Comes([&second] { return Tracks(second); }));
}

// A byte that is no event while the mount tracks: the link cannot trust what comes next
// and drops the controller, and the mount stops. The line never went away: the window and
// the log name the controller's error, not a lost link. The controller is set up again
// at rest, and the next goto arrives.
TEST_F(Controller_Loss, AnUnknownEventIsTheControllersErrorNotALostLink) {
  Space::Direction first;
  ASSERT_NO_FATAL_FAILURE(Track_From_Park(first));

  // The program lets the controller's time line go without a word to it, and waits for it to
  // rest: it runs on without its slices, as a real one does.
  serial_->Bound_Holds(Emulator::Stalled_Host_Hold);
  // The controller falls silent after the byte for a moment: the link hands on only its
  // latest state, and the controller's next report could take the place of this one.
  serial_->Set_Silent(true, false);
  serial_->Send_Raw({0x55});
  ASSERT_TRUE(Eventually([] { return Control::Manager::Last_State() == State::Disconnected; }));
  serial_->Set_Silent(false);
  ASSERT_TRUE(Eventually([] { return User::View_For_Tests().Status_Line == "STOPPED - controller error"; }))
      << User::View_For_Tests().Status_Line;
  EXPECT_EQ(Logged("<E> Telescope - controller error - mount stopped"), 1);
  EXPECT_EQ(Logged("<E> Telescope - link to the controller lost"), 0);

  const Space::Direction second = Star(2.0, 30);
  EXPECT_EQ(Goto(second), "0");
  EXPECT_TRUE(Comes([&second] { return Tracks(second); }));
  EXPECT_TRUE(Eventually([] { return User::View_For_Tests().Status_Line == "TRACKING"; }))
      << User::View_For_Tests().Status_Line;
}

// Bytes that are no events, one after another, while the mount tracks (noise, another
// device in the controller's place): the first is the controller's error, the run shows
// that the line no longer speaks the protocol. It is let go and told as any lost link is;
// the controller heard there again is set up again, and the next goto arrives.
TEST_F(Controller_Loss, ALineThatSpeaksNoMoreIsToldAsALostLink) {
  Space::Direction first;
  ASSERT_NO_FATAL_FAILURE(Track_From_Park(first));

  serial_->Set_Silent(true, false);
  serial_->Send_Raw({0x55});
  ASSERT_TRUE(Eventually([] { return User::View_For_Tests().Status_Line == "DISCONNECTED - controller error"; }))
      << User::View_For_Tests().Status_Line;
  serial_->Send_Raw(std::vector<std::uint8_t>(63, 0x55));
  ASSERT_TRUE(Eventually([this] { return Logged("<E> Serial - port " + link_.Path() + " lost - ") == 1; }));
  EXPECT_TRUE(Eventually([] { return User::View_For_Tests().Status_Line == "DISCONNECTED - link lost"; }))
      << User::View_For_Tests().Status_Line;

  serial_->Set_Silent(false);
  ASSERT_TRUE(Pass_Seconds_Until([] { return Control::Manager::Last_State() == State::Stopped; }))
      << User::View_For_Tests().Status_Line;
  EXPECT_TRUE(Eventually([] { return User::View_For_Tests().Status_Line == "STOPPED - link lost"; }))
      << User::View_For_Tests().Status_Line;
  const Space::Direction second = Star(2.0, 30);
  EXPECT_EQ(Goto(second), "0");
  EXPECT_TRUE(Comes([&second] { return Tracks(second); }));
}

// Unplugged while the mount rests: the status line tells the loss while it lasts.
TEST_F(Controller_Loss, ALossAtRestIsToldWhileItLasts) {
  ASSERT_TRUE(Eventually([] { return Control::Manager::Last_State() == State::Parked; }));
  Unplug();
  ASSERT_TRUE(Eventually([] { return User::View_For_Tests().Status_Line == "DISCONNECTED - link lost"; }))
      << User::View_For_Tests().Status_Line;
  Plug_In_Again();
  Pass_Seconds(3);  // the port is opened again every 2 s
  // Given the position it had, the controller stands at the park position.
  ASSERT_TRUE(Eventually([] { return Control::Manager::Last_State() == State::Parked; }));
  ASSERT_TRUE(Eventually([] { return User::View_For_Tests().Status_Line == "PARKED"; }))
      << User::View_For_Tests().Status_Line;
}

// A synch right before the line goes: the controller took the positions, and its report of
// them went with the line. Found there again, far from where it was heard last, it is still
// ours and is taken up where the synch put it.
TEST_F(Controller_Loss, AControllerSynchedRightBeforeTheLossIsStillOurs) {
  ASSERT_TRUE(Eventually([] { return Control::Manager::Last_State() == State::Parked; }));
  const Motor::Io::Step_Positions heard = serial_->Step_Data().Positions;
  serial_->Silent_After(static_cast<std::uint8_t>(Serial::Command::Set_Position_2));
  Synch_On(Star(-3.0, 60));
  const auto synched = [this, &heard] {
    const Motor::Io::Step_Positions now = serial_->Step_Data().Positions;
    return std::max(std::abs(now.M1 - heard.M1), std::abs(now.M2 - heard.M2)) >
           Parameter::Steps_Per_Revolution()[Device::D1] / 8;
  };
  ASSERT_TRUE(Eventually(synched)) << "an eighth of a turn away: beyond the reach of a few seconds";
  Unplug_Kept_Running();
  serial_->Set_Silent(false);
  Plug_Back_In();
  ASSERT_TRUE(Pass_Seconds_Until([this] { return Logged(Port_Warning("open again")) == 1; }));
  EXPECT_EQ(Logged(Port_Warning("answers as another controller")), 0);
  ASSERT_TRUE(Pass_Seconds_Until([] { return Control::Manager::Last_State() == State::Stopped; }))
      << User::View_For_Tests().Status_Line;
  const Space::Direction star = Star(1.0, 40);
  EXPECT_EQ(Goto(star), "0");
  EXPECT_TRUE(Comes([&star] { return Tracks(star); }));
}

// A goto from the park position, and the line goes right as the controller starts its
// time line: its report of the start goes with the line, and the program never hears that
// the line started. The controller runs on without slices until it stops in error, and
// from then on drops every action it is sent until its positions are set. Back at its
// name, it is set up again, and the first goto after the return arrives.
TEST_F(Controller_Loss, AControllerLostAsItStartsItsTimeLineIsSetUpOnItsReturn) {
  ASSERT_TRUE(Eventually([] { return Control::Manager::Last_State() == State::Parked; }));
  serial_->Silent_After(static_cast<std::uint8_t>(Serial::Command::Synchronize));
  const Space::Direction star = Star(1.0, 40);
  Goto(star);
  ASSERT_TRUE(Eventually([] { return User::View_For_Tests().Status_Line == "DISCONNECTED - link lost"; }))
      << User::View_For_Tests().Status_Line;
  // The controller's time line has run out of slices: it stands, in error.
  ASSERT_TRUE(Eventually([this] { return serial_->State() == Device::State::Stopped; }));
  Unplug_Kept_Running();
  serial_->Set_Silent(false);
  Plug_Back_In();
  ASSERT_TRUE(Pass_Seconds_Until([] { return Control::Manager::Last_State() == State::Parked; }))
      << User::View_For_Tests().Status_Line;
  EXPECT_EQ(Goto(star), "0");
  EXPECT_TRUE(Comes([&star] { return Tracks(star); }));
  EXPECT_EQ(Logged("<E> Telescope - controller stopped on its own"), 0);
}

// Another device at the far end of a pseudo-terminal that a thread of the test holds, as
// the program that shares it does, with that program's settings. It reads what is written
// into it, and counts how often it was held exclusively and let go. It is silent, sends
// noise at a byte rate, an NMEA sentence once a second (a GPS's "$" is a controller's
// report of a running time line), or plays a recording of a controller's bytes over and
// over, a tenth of a second at a time, whatever is written into it; or it answers every
// poll as a controller just switched on, and nothing else.
class Foreign_Device {
 public:
  enum class Talk : std::uint8_t { Silent, Noise, Nmea, Replay, Switched_On };
  using Recording = std::vector<std::vector<std::uint8_t>>;

  Foreign_Device(Talk talk, speed_t rate, int bytes_per_second = 0, Recording recording = {})
      : line_(Fixture::Open_Pseudo_Terminal()), recording_(std::move(recording)) {
    Fixture::Set_Terminal(line_.slave, rate, talk == Talk::Silent || talk == Talk::Nmea);
    holder_ = std::thread([this, talk, bytes_per_second] { Hold(talk, bytes_per_second); });
  }
  ~Foreign_Device() {
    stop_ = true;
    holder_.join();
    ::close(line_.master);
    ::close(line_.slave);
  }
  const std::string& Device() const { return line_.device; }
  Fixture::Terminal_Settings Settings() const { return Fixture::Terminal_Settings(line_.slave); }
  std::string Written() {
    std::lock_guard guard(lock_);
    return written_;
  }
  int Times_Let_Go() const { return times_let_go_; }
  bool Is_Held() const { return is_held_; }

 private:
  void Hold(Talk talk, int bytes_per_second) {
    std::mt19937 noise(36);
    std::size_t played = 0;
    auto next = std::chrono::steady_clock::now();
    while (!stop_) {
      char buffer[256];
      std::string restarts;
      for (ssize_t count; (count = ::read(line_.master, buffer, sizeof buffer)) > 0;) {
        std::lock_guard guard(lock_);
        written_.append(buffer, static_cast<std::size_t>(count));
        if (talk == Talk::Switched_On) restarts.append(std::count(buffer, buffer + count, '\x0A'), '\x49');
      }
      [[maybe_unused]] const auto answered = ::write(line_.master, restarts.data(), restarts.size());
      const bool held = Fixture::Is_Held_Exclusively(line_.slave);
      if (is_held_ && !held) ++times_let_go_;
      is_held_ = held;
      if (talk != Talk::Silent && talk != Talk::Switched_On && std::chrono::steady_clock::now() >= next) {
        std::string bytes;
        if (talk == Talk::Noise) {
          next += 10ms;
          for (int n = 0; n < bytes_per_second / 100; ++n) bytes += static_cast<char>(noise() & 0xFF);
        } else if (talk == Talk::Replay) {
          next += 100ms;
          const std::vector<std::uint8_t>& tenth = recording_[played++ % recording_.size()];
          bytes.assign(tenth.begin(), tenth.end());
        } else {
          next += 1s;
          bytes = "$GPGGA,210000.00,4722.000,N,00832.000,E,1,08,0.9,408.0,M,,,,*5B\r\n";
        }
        [[maybe_unused]] const auto written = ::write(line_.master, bytes.data(), bytes.size());  // dropped when full
      }
      std::this_thread::sleep_for(1ms);
    }
  }

  const Fixture::Pseudo_Terminal line_;
  const Recording recording_;
  std::atomic<bool> stop_{false};
  std::mutex lock_;
  std::string written_;  // guarded by lock_
  std::atomic<int> times_let_go_{0};
  std::atomic<bool> is_held_{false};
  std::thread holder_;
};

// What the port's name points at after the controller went away.
enum class At_The_Name : std::uint8_t {
  Restarted,         // a new controller, silent until polled: its start report was lost
  Kept_Running,      // the same controller, only its line closed and opened again
  Silent,            // a terminal another program holds at 9,600 baud
  Noise_115200,      // noise at 11,520 bytes a second
  Noise_9600,        // noise at 960 bytes a second
  Nmea,              // a GPS at 4,800 baud, a sentence a second
  Other_Controller,  // another controller in use, its positions set by another host
  Replay,            // 12 s of what our controller sent as the mount tracked, played over and over
  Switched_On,       // a terminal at 19,200 baud that answers every poll as a restarted controller
};

struct Return_Case {
  const char* name;
  At_The_Name device;
  bool is_tried_twice = false;              // a device let go: opened again later, let go again, told once
  std::chrono::milliseconds line_delay{0};  // of what the restarted controller sends
  // The line goes as the mount slews at its top speed, with accelerations of a twelfth of it
  // (a stop takes 12 s), not as it tracks; the name is gone this long.
  std::optional<std::chrono::milliseconds> slewing_out = std::nullopt;
  // The line goes 2 s into a park from the star tracked, its move handed whole.
  bool parking = false;
  // Back: the window's synch on the park position in READY (none is followed by a goto),
  // then as many synchs back to back, the last on the star the mount tracked.
  bool synchs_on_park = false;
  int synchs = 1;
  friend void PrintTo(const Return_Case& c, std::ostream* out) { *out << c.name; }
};

class Controller_Return : public Controller_Loss, public testing::WithParamInterface<Return_Case> {
 protected:
  std::string Parameters() override {
    std::string text = Controller_Loss::Parameters();
    if (GetParam().slewing_out) {
      for (const std::string key : {"First Acceleration = ", "Second Acceleration = "}) {
        const std::string three = key + "3\u00B0/s";
        text.replace(text.find(three), three.size(), key + "0\u00B030'/s");
      }
    }
    return text;
  }
  // From the park position, a goto of some 100 degrees on the second axis to the star: it
  // is on its way at its top speed of 6 degrees a second, past the 36 degrees it takes to
  // reach it and before the stop at the end.
  void Slew_At_Top_Speed(const Space::Direction& star) {
    ASSERT_TRUE(Eventually([] { return Control::Manager::Last_State() == State::Parked; }));
    const Motor::Io::Step_Position from = serial_->Step_Data().Positions.M2;
    const double per_degree = Parameter::Steps_Per_Revolution()[Device::D2] / 360.0;
    const auto moved = [this, from, per_degree] {
      return std::abs(serial_->Step_Data().Positions.M2 - from) / per_degree;
    };
    ASSERT_EQ(Goto(star), "0");
    // Past 40 degrees it is unplugged at once: every look holds the clock, so that the
    // controller cannot run on between the look and the unplugging however busy the host.
    ASSERT_TRUE(Eventually([this, &moved] {
      return clock_.Holding([this, &moved] {
        if (moved() <= 40.0) {
          return false;
        }
        Unplug_Kept_Running();
        return true;
      });
    }));
    ASSERT_LT(moved(), 60.0);
  }
  // A controller that another host has set up: its counts given and its positions set.
  static void Set_Up_By_Another_Host(Emulator::Serial_Controller& controller, const Motor::Io::Step_Positions& at) {
    const int line = ::open(controller.Port().Device().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(line, 0);
    for (const auto& frame : {Serial::Value_Frame_Of(Serial::Command::Set_Initial_Count_1, 1000),
                              Serial::Value_Frame_Of(Serial::Command::Set_Initial_Count_2, 1000),
                              Serial::Value_Frame_Of(Serial::Command::Set_Position_1, at.M1),
                              Serial::Value_Frame_Of(Serial::Command::Set_Position_2, at.M2)}) {
      ASSERT_EQ(::write(line, frame.data(), frame.size()), static_cast<ssize_t>(frame.size()));
    }
    EXPECT_TRUE(Eventually([&] { return controller.Step_Data().Positions == at; }));
    ::tcflush(line, TCIFLUSH);  // what it answered that host
    ::close(line);
  }
  // Program time passes until the condition holds (real time, at most 60 s): while the port
  // is let go as fast as the tests go, while the program holds the device at the pace of
  // real time, as a user's device on trial meets it.
  template <typename Held, typename Condition>
  static bool Pass_Time_Until(Held is_held, Condition condition) {
    return Eventually([&] {
      if (is_held()) {
        Os::Clock::Sleep_For(10ms);
        std::this_thread::sleep_for(10ms);
      } else {
        Os::Clock::Sleep_For(100ms);
        std::this_thread::sleep_for(1ms);
      }
      return condition();
    });
  }
  // What our controller sent in the 12 s up to where it stands, as the mount tracked: its
  // positions a tenth of a second apart, and every half second the report of its time line.
  static Foreign_Device::Recording Tracking_Up_To(const Motor::Io::Step_Positions& ours) {
    const double steps_per_tenth = Parameter::Steps_Per_Revolution()[Device::D1] / 861'641.0;  // a sidereal day
    Foreign_Device::Recording result;
    for (int tenth = -119; tenth <= 0; ++tenth) {
      const auto tracked = static_cast<Motor::Io::Step_Position>(std::lround(tenth * steps_per_tenth));
      std::vector<std::uint8_t> bytes = Emulator::Position_Events_Of({{ours.M1 + tracked, ours.M2}, {}});
      if (tenth % 5 == 0) {
        bytes.push_back(Serial::Update_Id);
      }
      result.push_back(std::move(bytes));
    }
    return result;
  }
  // A device taken that the program has not set up in the time of a trial.
  static constexpr const char* Not_Set_Up = "answers, not set up within 3 s";
  static bool Is_Taken(At_The_Name device) {
    return device == At_The_Name::Restarted || device == At_The_Name::Kept_Running;
  }
};

// The controller goes away while the mount tracks (or slews at its top speed), and the name
// is given to what the case says. Our controller is taken up, restarted or kept running,
// late on its line or still moving; anything else is only polled (or set up, when it
// answers as restarted) and let go as it was found, told once per loss, and meanwhile the
// window shows DISCONNECTED and says so, and tells a synch pressed that it is not carried
// out. Once our controller answers at the name, the program is READY (STOPPED where it
// stood, for the controller kept running), and after a synch a goto arrives; nothing it
// reported was refused.
TEST_P(Controller_Return, OnlyOurControllerIsTakenUpAndAGotoArrives) {
  const Return_Case& c = GetParam();
  const At_The_Name at = c.device;
  // The star the mount tracks, or slews to; back, a synch declares the mount at it.
  Space::Direction first = Star(-3.5, 40);
  if (c.slewing_out) {
    ASSERT_NO_FATAL_FAILURE(Slew_At_Top_Speed(first));
  } else {
    ASSERT_NO_FATAL_FAILURE(Track_From_Park(first));
  }
  if (c.parking) {
    Control::User_Action_Handler(User::Action::Park);
    ASSERT_TRUE(Eventually([] { return Telescope::Information().Status == State::Parking; }));
    ASSERT_TRUE(Fixture::Wait_Until(Time::Universal() + 2 * Second));
  }
  const Motor::Io::Step_Positions ours = serial_->Step_Data().Positions;
  const Device::Step_Number half_turn = Parameter::Steps_Per_Revolution()[Device::D1] / 2;
  const Motor::Io::Step_Positions theirs{ours.M1 + half_turn, ours.M2 - half_turn};

  if (at == At_The_Name::Kept_Running && !c.slewing_out) {
    Unplug_Kept_Running();
  } else if (at != At_The_Name::Kept_Running) {
    Unplug();
  }
  ASSERT_TRUE(Eventually([] { return User::View_For_Tests().Status_Line == "DISCONNECTED - link lost"; }))
      << User::View_For_Tests().Status_Line;
  std::optional<Foreign_Device> device;
  std::unique_ptr<Emulator::Serial_Controller> other;
  std::size_t set_up_frames = 0;
  switch (at) {
    case At_The_Name::Restarted:
      Plug_In_Again(c.line_delay);
      break;
    case At_The_Name::Kept_Running:
      if (c.slewing_out) {
        // The controller runs on meanwhile, as the program clock passes.
        ASSERT_TRUE(Fixture::Wait_Until(Time::Universal() + Time::Ut{*c.slewing_out}));
      }
      Plug_Back_In();
      break;
    case At_The_Name::Silent:
      device.emplace(Foreign_Device::Talk::Silent, B9600);
      break;
    case At_The_Name::Noise_115200:
      device.emplace(Foreign_Device::Talk::Noise, B115200, 11'520);
      break;
    case At_The_Name::Noise_9600:
      device.emplace(Foreign_Device::Talk::Noise, B9600, 960);
      break;
    case At_The_Name::Nmea:
      device.emplace(Foreign_Device::Talk::Nmea, B4800);
      break;
    case At_The_Name::Replay:
      device.emplace(Foreign_Device::Talk::Replay, B19200, 0, Tracking_Up_To(ours));
      break;
    case At_The_Name::Switched_On:
      device.emplace(Foreign_Device::Talk::Switched_On, B19200);
      break;
    case At_The_Name::Other_Controller:
      other = std::make_unique<Emulator::Serial_Controller>(Parameter::Clocks_Per_Second(), Emulator::Pacing::Lock_Step,
                                                            Emulator::Boot::Unheard);
      Set_Up_By_Another_Host(*other, theirs);
      set_up_frames = other->Frames().size();
      link_.Point_At(other->Port().Device());
      break;
  }
  const std::string open_again = Port_Warning("open again");
  if (!Is_Taken(at)) {
    std::optional<Fixture::Terminal_Settings> before;
    if (device) {
      before = device->Settings();
      link_.Point_At(device->Device());
    }
    const bool is_set_up = at == At_The_Name::Replay || at == At_The_Name::Switched_On;
    const std::string told = Port_Warning(other       ? "answers as another controller"
                                          : is_set_up ? Not_Set_Up
                                                      : "opened again, no controller answers");
    const auto is_held = [&] { return device ? device->Is_Held() : other->Is_Held(); };
    // It is not the mount: the window shows no state but DISCONNECTED, and so offers none
    // of the buttons that act on a mount.
    std::vector<std::string> shown;
    const auto is_disconnected = [&shown] {
      const User::Window_View view = User::View_For_Tests();
      if (view.Status_Line.rfind("DISCONNECTED", 0) != 0 || view.Goto_Park.Is_Enabled || view.Stop_Synch.Is_Enabled) {
        shown.push_back(view.Status_Line);
      }
      return true;
    };
    ASSERT_TRUE(Pass_Time_Until(is_held, [&] { return is_disconnected() && Logged(told) > 0; }));
    // Once let go, the window says what the log says: a port where nothing answered, or a
    // device that answered, but not as the controller.
    const std::string port_note = at == At_The_Name::Silent
                                      ? "DISCONNECTED - no controller answers at the port"
                                      : "DISCONNECTED - a device answers at the port, but not as the controller";
    EXPECT_TRUE(Pass_Time_Until(is_held, [&] { return User::View_For_Tests().Status_Line == port_note; }))
        << User::View_For_Tests().Status_Line;
    // A synch meanwhile, pressed or sent by a client (LX200, ASCOM), is told in the status line
    // and the log; the next action ends the notice, and the note is back.
    const auto is_told = [](const std::string& line, long times) {
      return Eventually([&] {
        return Logged(line) == times && User::View_For_Tests().Status_Line == "DISCONNECTED - synch not executed";
      });
    };
    const auto end_notice = [&] {
      User::Signal_Action(User::Action::Update);
      EXPECT_TRUE(Pass_Time_Until(is_held, [&] { return User::View_For_Tests().Status_Line == port_note; }))
          << User::View_For_Tests().Status_Line;
    };
    Control::User_Action_Handler(User::Action::Synch);
    EXPECT_TRUE(is_told("<E> Control - synch not executed", 1)) << User::View_For_Tests().Status_Line;
    end_notice();
    EXPECT_EQ(Lx200::Answer_Of(":CM#"), "#");
    EXPECT_TRUE(is_told("<E> User - synch not executed", 1)) << User::View_For_Tests().Status_Line;
    end_notice();
    Synch_On(first);
    EXPECT_TRUE(is_told("<E> Control - synch not executed", 2)) << User::View_For_Tests().Status_Line;
    if (device) {
      // Let go as it was found: its settings back, no longer held.
      EXPECT_TRUE(Eventually([&] { return !device->Is_Held() && device->Times_Let_Go() >= 1; }));
      EXPECT_TRUE(device->Settings() == *before);
      if (GetParam().is_tried_twice) {
        ASSERT_TRUE(Pass_Time_Until(is_held, [&] { return is_disconnected() && device->Times_Let_Go() >= 2; }));
      }
      const std::string written = device->Written();
      EXPECT_GE(written.size(), 15u) << "polled through a trial";
      // One that answers as a restarted controller is set up as one.
      if (at != At_The_Name::Switched_On) {
        EXPECT_EQ(written.find_first_not_of('\x0A'), std::string::npos) << "only polls";
      }
    } else {
      EXPECT_TRUE(Eventually([&] { return !other->Is_Held(); }));
      if (GetParam().is_tried_twice) {
        ASSERT_TRUE(Pass_Time_Until(is_held, is_held));
        EXPECT_TRUE(Eventually([&] { return !other->Is_Held(); }));
      }
      const std::vector<Emulator::Frame> frames = other->Frames();
      EXPECT_GE(frames.size(), set_up_frames + 2) << "two polls answered";
      EXPECT_TRUE(
          std::all_of(frames.begin() + static_cast<std::ptrdiff_t>(set_up_frames), frames.end(),
                      [](const Emulator::Frame& frame) { return frame.Bytes == std::vector<std::uint8_t>{10}; }))
          << "only polls";
      EXPECT_EQ(other->Step_Data().Positions, theirs);
    }
    EXPECT_EQ(Logged(told), 1);
    EXPECT_EQ(Logged(open_again), 0);
    EXPECT_EQ(Control::Manager::Last_State(), State::Disconnected);
    EXPECT_TRUE(shown.empty()) << shown.front();
    link_.Remove();
    device.reset();
    other.reset();
    Plug_In_Again();
  }
  // A restarted controller starts at its own zero: the mount's position is to be declared.
  // One kept running still knows it, and stands where it stopped; one that slewed comes to
  // rest as the program clock passes with it.
  const State back = at == At_The_Name::Kept_Running ? State::Stopped : State::Ready;
  const auto is_back = [back] { return Control::Manager::Last_State() == back; };
  ASSERT_TRUE(c.slewing_out ? testing::AssertionResult(Eventually(is_back)) : Pass_Seconds_Until(is_back))
      << User::View_For_Tests().Status_Line;
  // Each synch is far from where the controller stood: its positions reach the program
  // after the line's delay, those it reported before until then, and both are its own.
  if (c.synchs_on_park) {
    Control::User_Action_Handler(User::Action::Synch);
    ASSERT_TRUE(Eventually([] { return Control::Manager::Last_State() == State::Parked; }))
        << User::View_For_Tests().Status_Line;
  }
  if (c.synchs > 1) {
    // Sent back to back while the telescope is busy (with a look of the test's), once the
    // manager has taken the first: the last replaces those between, and the two are carried
    // out one right after the other. A manager that was itself waiting for the telescope (its
    // look at the telescope's information) takes the first only once the test's look ends: it
    // is carried out then, and the test tries again.
    bool taken_while_busy = false;
    while (!taken_while_busy) {
      Telescope::Inspect([&](Telescope::Control_Task::Task_State&) {
        const long taken = Logged("Control - command NEW_SYNCH_DIRECTION");
        Synch_On(Star(3.0, 60));
        const auto until = std::chrono::steady_clock::now() + 2s;
        while (Logged("Control - command NEW_SYNCH_DIRECTION") == taken) {
          if (std::chrono::steady_clock::now() > until) return;
          std::this_thread::sleep_for(1ms);
        }
        taken_while_busy = true;
        for (int synch = 2; synch < c.synchs; ++synch) Synch_On(Star(-1.0, 20));
        Synch_On(first);
      });
    }
  } else {
    Synch_On(first);
  }
  serial_->Set_Line_Delay(0ms);  // the rest at the pace of a prompt line
  // With accelerations of a twelfth of the top speed every approach is planned at length:
  // there the mount is seen to follow the star.
  const auto follows = [&c](const Space::Direction& star) {
    const Telescope::Data data = Telescope::Information();
    return c.slewing_out ? data.Status >= State::Approaching && Near(data.Target_Direction, star) : Tracks(star);
  };
  ASSERT_TRUE(Comes([&] { return follows(first); }));
  const Space::Direction second = Star(2.0, 30);
  EXPECT_EQ(Goto(second), "0");
  EXPECT_TRUE(Comes([&] { return follows(second); }));
  EXPECT_EQ(Logged(open_again), 1);
  EXPECT_EQ(Logged(Port_Warning(Not_Set_Up)), at == At_The_Name::Replay || at == At_The_Name::Switched_On ? 1 : 0)
      << "ours is set up in time";
  if (Is_Taken(at)) {
    EXPECT_EQ(Logged(Port_Warning("answers as another controller")), 0);
  }
  // Nothing ours reported was refused.
  EXPECT_EQ(Logged("<E> Serial - position out of reach"), 0);
  EXPECT_EQ(Logged("<E> Telescope - controller error"), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Returns, Controller_Return,
    testing::Values(
        Return_Case{.name = "Restarted", .device = At_The_Name::Restarted},
        Return_Case{.name = "SlowRestarted", .device = At_The_Name::Restarted, .line_delay = 300ms},
        Return_Case{
            .name = "LateRestarted", .device = At_The_Name::Restarted, .line_delay = 1000ms, .synchs_on_park = true},
        Return_Case{.name = "ThreeSynchs", .device = At_The_Name::Restarted, .line_delay = 50ms, .synchs = 3},
        Return_Case{.name = "KeptRunning", .device = At_The_Name::Kept_Running},
        Return_Case{.name = "KeptSlewingOutHalfASecond", .device = At_The_Name::Kept_Running, .slewing_out = 500ms},
        Return_Case{.name = "KeptSlewingOutTwoSeconds", .device = At_The_Name::Kept_Running, .slewing_out = 2000ms},
        Return_Case{.name = "KeptSlewingOutFiveSeconds", .device = At_The_Name::Kept_Running, .slewing_out = 5000ms},
        Return_Case{.name = "Silent", .device = At_The_Name::Silent, .is_tried_twice = true},
        Return_Case{.name = "Noise115200", .device = At_The_Name::Noise_115200},
        Return_Case{.name = "Noise9600", .device = At_The_Name::Noise_9600},
        Return_Case{.name = "Nmea", .device = At_The_Name::Nmea},
        Return_Case{.name = "Replay", .device = At_The_Name::Replay, .is_tried_twice = true},
        Return_Case{.name = "SwitchedOn", .device = At_The_Name::Switched_On, .is_tried_twice = true},
        Return_Case{.name = "OtherController", .device = At_The_Name::Other_Controller, .is_tried_twice = true},
        // Far from the path of the park handed to ours, and from its stop.
        Return_Case{.name = "OtherControllerWhileParking",
                    .device = At_The_Name::Other_Controller,
                    .is_tried_twice = true,
                    .parking = true}),
    [](const testing::TestParamInfo<Return_Case>& info) { return std::string(info.param.name); });

// Unplugged and plugged in again, as udev does it, ten times over while the mount tracks:
// each time the restarted controller is taken up and a goto arrives.
TEST_F(Controller_Loss, TenReturnsAreEachTakenUpAndAGotoArrivesAfterEach) {
  ASSERT_TRUE(Eventually([] { return Control::Manager::Last_State() == State::Parked; }));
  Space::Direction star = Star(1.0, 40);
  ASSERT_EQ(Goto(star), "0");
  for (int cycle = 0; cycle < 10; ++cycle) {
    ASSERT_TRUE(Comes([&star] { return Tracks(star); })) << cycle;
    Unplug();
    ASSERT_TRUE(Eventually([] { return Control::Manager::Last_State() == State::Disconnected; })) << cycle;
    Plug_In_Again();
    ASSERT_TRUE(Pass_Seconds_Until([] { return Control::Manager::Last_State() == State::Ready; })) << cycle;
    Synch_On(star);
    ASSERT_TRUE(Comes([&star] { return Tracks(star); })) << cycle;
    star = Star(1.0 + 0.5 * (cycle % 2 == 0 ? 1 : -1), 40 - cycle);
    ASSERT_EQ(Goto(star), "0") << cycle;
  }
  EXPECT_TRUE(Comes([&star] { return Tracks(star); }));
  EXPECT_EQ(Logged(Port_Warning("open again")), 10);
}

}  // namespace
