// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The whole program, as main runs it, in a scratch home with the simulated controller:
// its window on the offscreen platform, its servers on free loopback ports. Clients of
// the three links drive it while it runs; then its window is closed as the user does,
// and what it leaves behind is looked at. One more test runs the installed form of the
// program, the executable itself, and ends it with SIGTERM.

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QThreadPool>
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "app/control.h"
#include "app/control_manager.h"
#include "app/main_procedure.h"
#include "astronomy/angle.h"
#include "astronomy/time.h"
#include "comms/network_tcp.h"
#include "foundation/application.h"
#include "foundation/os_process.h"
#include "foundation/persistent.h"
#include "mount/motor.h"
#include "mount/motor_io_protocol_serial.h"
#include "mount/motor_seams.h"
#include "mount/telescope.h"
#include "pointing/parameter.h"
#include "tests/app/control_fixture.h"
#include "tests/app/indi_client.h"
#include "tests/app/links.h"
#include "tests/app/whole_road.h"
#include "tests/comms/loopback.h"
#include "tests/comms/pseudo_terminal.h"
#include "tests/foundation/scratch.h"
#include "tests/mount/controller_emulator.h"
#include "tests/sky/site.h"
#include "ui/user_seams.h"

namespace {

using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

Network::Port_Number Free_Port() {
  const Network::Tcp::Listener_Socket probe = Network::Tcp::Create_Socket_For(0, Network::Tcp::Protocol::Raw);
  const Network::Port_Number port = Network::Tcp::Port_Of(probe);
  Network::Tcp::Close(probe);
  return port;
}

// Calls Condition every 20 ms until it holds, at most Limit; whether it held.
bool Eventually(const std::function<bool()>& condition, Steady::duration limit = 30s) {
  const auto end = Steady::now() + limit;
  while (!condition()) {
    if (Steady::now() > end) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

// Ends the program with SIGTERM, as a desktop session or kill does: its exit status once it
// has ended by itself within the limit; none when it was ended by a signal or had to be
// killed because it hung.
std::optional<int> Ended_By_Sigterm(pid_t child, Steady::duration limit = 30s) {
  ::kill(child, SIGTERM);
  int status = -1;
  if (!Eventually([&] { return ::waitpid(child, &status, WNOHANG) == child; }, limit)) {
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    return std::nullopt;
  }
  if (!WIFEXITED(status)) return std::nullopt;
  return WEXITSTATUS(status);
}

// Whether the process has taken SIGTERM up: its main thread blocks it (the program reads it
// through a descriptor of its own). Until then a SIGTERM ends it as a signal ends a program.
bool Takes_Sigterm_Up(pid_t process) {
  std::ifstream status("/proc/" + std::to_string(process) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("SigBlk:")) {
      return (std::stoull(line.substr(7), nullptr, 16) >> (SIGTERM - 1) & 1) != 0;
    }
  }
  return false;
}

// Whether the process holds a lock taken with flock, as /proc/locks tells.
bool Holds_A_Flock(pid_t process) {
  std::ifstream locks("/proc/locks");
  for (std::string line; std::getline(locks, line);) {
    std::istringstream words(line);
    std::string number, kind, mode, access;
    long holder = 0;
    if (words >> number >> kind >> mode >> access >> holder && kind == "FLOCK" && holder == process) return true;
  }
  return false;
}

// A plain TCP client on loopback with bounded waits.
class Tcp_Client {
 public:
  explicit Tcp_Client(Network::Port_Number port) {
    handle_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(handle_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      ::close(handle_);
      handle_ = -1;
    }
  }
  ~Tcp_Client() {
    if (handle_ >= 0) ::close(handle_);
  }
  Tcp_Client(const Tcp_Client&) = delete;
  Tcp_Client& operator=(const Tcp_Client&) = delete;
  bool Is_Connected() const { return handle_ >= 0; }
  void Send(const std::string& data) const { ::send(handle_, data.data(), data.size(), MSG_NOSIGNAL); }
  // Receives until Count bytes, or until a byte Terminator has come; at most two seconds.
  std::string Receive(std::size_t count, std::optional<char> terminator = std::nullopt) const {
    std::string data;
    const auto end = Steady::now() + 2s;
    while (data.size() < count && Steady::now() < end) {
      pollfd item{handle_, POLLIN, 0};
      if (::poll(&item, 1, 100) <= 0) continue;
      char byte = 0;
      if (::recv(handle_, &byte, 1, 0) != 1) break;
      data += byte;
      if (terminator && byte == *terminator) break;
    }
    return data;
  }

 private:
  int handle_ = -1;
};

// The planetarium's goto frame: length, type, time, right ascension (2**32 = 24 h),
// declination (2**30 = 90 degrees), all little-endian.
std::string Goto_Frame(const Space::Direction& to) {
  std::string frame(20, '\0');
  const auto put = [&frame](std::size_t at, std::uint64_t value, int bytes) {
    for (int n = 0; n < bytes; ++n) frame[at + n] = static_cast<char>(value >> (8 * n));
  };
  put(0, 20, 2);
  put(12, Angle::Unsigned_Of(to.Ra), 4);
  put(16, static_cast<std::uint32_t>(Angle::Signed_Of(to.Dec)), 4);
  return frame;
}

// "HH:MM:SS#" and "sDD*MM'SS#" (or with ':' for the seconds) in degrees.
double Lx200_Degrees(const std::string& image, double unit) {
  int a = 0, b = 0, c = 0;
  char sign = '+';
  const char* text = image.c_str();
  if (*text == '+' || *text == '-') sign = *text++;
  if (std::sscanf(text, "%d%*c%d%*c%d", &a, &b, &c) != 3) return NAN;
  const double value = (a + b / 60.0 + c / 3600.0) * unit;
  return sign == '-' ? -value : value;
}

double Difference(double left, double right) { return std::remainder(left - right, 360.0); }

// The mount reports where its tube points, refraction included (1.5' at the test's 33 degrees
// of altitude), and the LX200 images have whole seconds.
constexpr double Tolerance = 0.05;  // degrees

bool Near(const Space::Direction& left, const Space::Direction& right) {
  return std::abs(Difference(Angle::Degrees_Of(left.Ra), Angle::Degrees_Of(right.Ra))) < Tolerance &&
         std::abs(Angle::Degrees_Of(Angle::Signed_Of(left.Dec)) - Angle::Degrees_Of(Angle::Signed_Of(right.Dec))) <
             Tolerance;
}

class Program_Test : public testing::Test {
 protected:
  Program_Test() {
    Control_Tests::Make_Window_Application();
    // Clients that wait as long as the machine needs: a goto is answered with what the program
    // makes of it, also where the host stalls between the goto and the manager's next look.
    Control::Set_Goto_Answer_Limit_For_Tests(60s);
    scratch_.Remember("STELLARIUM_DATA_PATH");
    ::setenv("STELLARIUM_DATA_PATH", scratch_.Path("planetarium").c_str(), 1);
    std::filesystem::create_directories(scratch_.Path("planetarium"));
    Application::Start();
    lx200_port_ = Free_Port();
    stellarium_port_ = Free_Port();
    std::string parameters = Fixture::Parameter_File_For(Fixture::Site_Values{});
    const auto replace = [&parameters](const std::string& from, const std::string& to) {
      parameters.replace(parameters.find(from), from.size(), to);
    };
    // Parked 30 degrees up in the south; brisk axes, so that a short slew takes seconds.
    replace("Park Altitude = +0\xC2\xB0", "Park Altitude = +30\xC2\xB0");
    replace("First Acceleration = 3", "First Acceleration = 10");
    replace("Second Acceleration = 3", "Second Acceleration = 10");
    replace("Port = 4030", "Port = " + std::to_string(lx200_port_));
    replace("Port = 10001", "Port = " + std::to_string(stellarium_port_));
    std::ofstream(Parameter::Filename(), std::ios::binary) << parameters;
    std::ofstream(Application::Composure("Log", "ini"))
        << "[File]\nName = " << Application::Composure("program", "log") << "\nFlush = True\n[Filter]\n"
        << "Categories = Control, Telescope, Stellarium, Lx200, Ascom, Debug\n";
    Application::Reset_For_Tests();  // the program starts its data folder itself
  }

  // Runs the program on this thread (the window thread) while Driver runs on another;
  // Driver ends by closing the window. Whether the program ran until it was closed.
  bool Run_Program(const std::function<void()>& driver) {
    std::thread driving([&driver] {
      driver();
      Control::Request_Termination();
    });
    const bool has_run = Main_Procedure::Run();
    driving.join();
    return has_run;
  }

  // Waits until the telescope reports a state beyond Ready, then returns the direction a
  // little up and east of the park position (a slew of a few degrees).
  static Space::Direction Near_Target() {
    // The manager carries a goto out once it has seen such a state.
    EXPECT_TRUE(Eventually([] { return Control::Manager::Last_State() > Telescope::State::Ready; }))
        << "the telescope never got ready";
    const double park_dec = 30.0 - (90.0 - Angle::Degrees_Of(Angle::Signed_Of(Parameter::Latitude())));
    return Space::Direction_Of(Angle::Of_Degrees(park_dec + 3.0), Time::Lmst() - Angle::Of_Hours(0.2));
  }
  // Waits until the mount tracks; once it has stopped by itself or lost its link, nothing
  // brings that: the wait fails at once, and names what happened.
  static testing::AssertionResult Comes_To_Track() {
    Telescope::Data data;
    const bool has_ended = Eventually([&data] {
      data = Telescope::Information();
      return data.Status == Telescope::State::Tracking || Road::Has_Stopped_By_Itself(data.Stopped_By, data.Status);
    });
    if (data.Status == Telescope::State::Tracking) return testing::AssertionSuccess();
    return testing::AssertionFailure() << (has_ended ? "the mount stopped by itself: " : "not within 30 s; the mount: ")
                                       << Road::Status_Of(data);
  }

  static std::string Data_File(const std::string& name) { return Persistent_Storage::Filename_Of(name); }

  // Starts the program itself (Command), offscreen, in the scratch home; its process, or
  // 0 when it could not be started. Its standard error goes to the file Errors when one
  // is named, and its standard input comes from the descriptor Input when there is one; the
  // variables Settings ("NAME=value") replace those of this process.
  static pid_t Spawned(std::vector<std::string> command, const std::string& errors = "",
                       std::vector<std::string> settings = {"QT_QPA_PLATFORM=offscreen"}, int input = -1) {
    std::vector<std::string> environment = settings;
    const auto is_set = [&settings](const std::string& entry) {
      const std::string name = entry.substr(0, entry.find('=') + 1);
      return std::any_of(settings.begin(), settings.end(),
                         [&name](const std::string& s) { return s.starts_with(name); });
    };
    for (char** entry = environ; *entry != nullptr; ++entry) {
      if (!is_set(*entry)) environment.emplace_back(*entry);
    }
    std::vector<char*> variables;
    for (std::string& entry : environment) variables.push_back(entry.data());
    variables.push_back(nullptr);
    std::vector<char*> arguments;
    for (std::string& argument : command) arguments.push_back(argument.data());
    arguments.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    if (!errors.empty()) {
      ::posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    }
    if (input >= 0) ::posix_spawn_file_actions_adddup2(&actions, input, 0);
    pid_t child = 0;
    const int failure = ::posix_spawn(&child, arguments[0], &actions, nullptr, arguments.data(), variables.data());
    ::posix_spawn_file_actions_destroy(&actions);
    return failure == 0 ? child : 0;
  }
  // The messages the program shows (User::Show_Error) from now on, instead of their boxes.
  std::vector<std::string> Shown() {
    std::lock_guard guard(shown_lock_);
    return shown_;
  }
  void Record_Messages() {
    User::Set_Message_Box_For_Tests([this](const std::string& text) {
      std::lock_guard guard(shown_lock_);
      shown_.push_back(text);
    });
  }
  std::mutex shown_lock_;
  std::vector<std::string> shown_;

  Fixture::Scratch scratch_;
  Network::Port_Number lx200_port_ = 0;
  Network::Port_Number stellarium_port_ = 0;
};

TEST_F(Program_Test, AGotoFromThePlanetariumIsTrackedAndReportedByEveryLink) {
  QThreadPool::globalInstance()->waitForDone();  // what runs before counts as well
  (void)Loop::Threads_Before_Any();              // a sanitizer's own thread is there before the count
  const std::set<std::string> threads = Loop::Thread_Ids();
  const int descriptors = Loop::Open_Descriptors();
  Space::Direction target{};
  std::optional<Space::Direction> lx200, pipe, planetarium;
  Telescope::State arrival_state = Telescope::State::Disconnected;
  const bool has_run = Run_Program([&] {
    target = Near_Target();
    Tcp_Client planetarium_client(stellarium_port_);
    ASSERT_TRUE(planetarium_client.Is_Connected());
    planetarium_client.Send(Goto_Frame(target));
    EXPECT_TRUE(Comes_To_Track());
    arrival_state = Telescope::Information().Status;

    // The links hear of the arrival with the manager's next report.
    Tcp_Client lx200_client(lx200_port_);
    EXPECT_TRUE(Eventually(
        [&] {
          lx200_client.Send(":GR#");
          const double ra = Lx200_Degrees(lx200_client.Receive(16, '#'), 15.0);
          lx200_client.Send(":GD#");
          const double dec = Lx200_Degrees(lx200_client.Receive(16, '#'), 1.0);
          lx200 = Space::Direction_Of(dec, ra);
          return Near(*lx200, target);
        },
        5s));

    Links::Ascom_Driver driver;
    driver.Send("r");
    const double pipe_ra = std::stod(driver.Next().value_or("nan")) * 15.0;
    driver.Send("d");
    pipe = Space::Direction_Of(std::stod(driver.Next().value_or("nan")), pipe_ra);

    // The position frames the planetarium gets while the mount tracks.
    EXPECT_TRUE(Eventually(
        [&] {
          const std::string bytes = planetarium_client.Receive(24);
          if (bytes.size() != 24) return false;
          const auto field = [&bytes](int at) {
            std::uint32_t value = 0;
            for (int n = 3; n >= 0; --n) value = value << 8 | static_cast<std::uint8_t>(bytes[at + n]);
            return value;
          };
          planetarium = Space::Direction{Angle::Value_Of(static_cast<Angle::Signed>(field(16))),
                                         Angle::Value_Of(static_cast<Angle::Unsigned>(field(12))), true};
          return Near(*planetarium, target);
        },
        5s));
  });
  EXPECT_TRUE(has_run);
  EXPECT_EQ(arrival_state, Telescope::State::Tracking);
  const double ra = Angle::Degrees_Of(target.Ra);
  const double dec = Angle::Degrees_Of(Angle::Signed_Of(target.Dec));
  for (const auto& [link, direction] : {std::pair{"LX200", lx200}, {"ASCOM", pipe}, {"planetarium", planetarium}}) {
    ASSERT_TRUE(direction) << link;
    EXPECT_NEAR(Difference(Angle::Degrees_Of(direction->Ra), ra), 0.0, Tolerance) << link;
    EXPECT_NEAR(Angle::Degrees_Of(Angle::Signed_Of(direction->Dec)) - dec, 0.0, Tolerance) << link;
  }
  for (const char* name : {"Telescope", "Matrix", "Setup", "Display", "Metrics"}) {
    EXPECT_TRUE(std::filesystem::exists(Data_File(name))) << name;
  }
  // Qt's pooled threads, and the descriptors of their event loops, end with the pool.
  QThreadPool::globalInstance()->waitForDone();
  EXPECT_EQ(Loop::Threads_Left_Since(threads), std::vector<std::string>{});
  // The lock that keeps a second copy out stays held while the process lives.
  EXPECT_EQ(Loop::Open_Descriptors(), descriptors + 1);
}

TEST_F(Program_Test, TheLx200BasicDriverOfIndiDrivesTheWholeProgram) {
  const std::string missing = Indi::Missing_Program();
  if (!missing.empty()) GTEST_SKIP() << missing << " is not installed (Debian package indi-bin)";
  const bool has_run = Run_Program([this] {
    const Space::Direction target = Near_Target();
    Indi::Client client;
    ASSERT_TRUE(client.Connect_To(lx200_port_)) << client.Last_Read();
    client.Set("ON_COORD_SET.TRACK=Off;SLEW=On;SYNC=Off");
    client.Set("EQUATORIAL_EOD_COORD.RA;DEC=" + std::to_string(Angle::Hours_Of(target.Ra)) + ";" +
               std::to_string(Angle::Degrees_Of(Angle::Signed_Of(target.Dec))));
    EXPECT_TRUE(Comes_To_Track());
    // The driver polls the position every second: it reads the target's hours.
    EXPECT_TRUE(client.Reads_Near("EQUATORIAL_EOD_COORD.RA", Angle::Hours_Of(target.Ra), Tolerance / 15, 24, 10))
        << client.Last_Read();
  });
  EXPECT_TRUE(has_run);
}

// Also: clients of the three links that stay connected do not hold the end up; a process
// that may not raise its priority runs at the priority it has, the refusal is logged.
TEST_F(Program_Test, SigtermEndsTheProgramAsClosingItsWindowDoes) {
  // Without the capability to raise priorities, also when the tests run as root, and at
  // the usual priority (a child inherits its parent's).
  Os::Process::Set_Priority_Class(Os::Process::Priority_Class::Normal);
  std::vector<std::string> command{QUORVALE_PROGRAM};
  if (::access("/usr/bin/setpriv", X_OK) == 0) {
    command.insert(command.begin(), {"/usr/bin/setpriv", "--bounding-set", "-sys_nice", "--"});
  }
  const pid_t child = Spawned(command);
  ASSERT_GT(child, 0);
  // Running: its window is up and the manager works.
  const std::string log_name = Application::Data_Directory() + "/program.log";
  EXPECT_TRUE(
      Eventually([&] { return Fixture::Content_Of(log_name).find("Control - manager start") != std::string::npos; }));
  // A client of each link stays connected while the program ends.
  Tcp_Client lx200_client(lx200_port_);
  lx200_client.Send(":GR#");
  EXPECT_EQ(lx200_client.Receive(16, '#').size(), 9u);
  Tcp_Client planetarium_client(stellarium_port_);
  EXPECT_TRUE(planetarium_client.Is_Connected());
  Links::Ascom_Driver driver;
  driver.Send("r");
  EXPECT_TRUE(driver.Next());
  EXPECT_EQ(Ended_By_Sigterm(child), 0);
  for (const char* name : {"Telescope", "Matrix", "Setup", "Display", "Metrics"}) {
    EXPECT_TRUE(std::filesystem::exists(Data_File(name))) << name;
  }
  const std::string log = Fixture::Content_Of(log_name);
  EXPECT_NE(log.find("Control - SIGTERM - the program ends"), std::string::npos);
  if (command.size() > 1 || ::geteuid() != 0) {
    EXPECT_NE(log.find("Set_Priority_Class to nice -20 refused"), std::string::npos);
  }
}

// A FIFO in the data folder in place of the parameter file or of the favorites never holds
// the program: it shows why it cannot go on, and SIGTERM (nobody is there to click the
// message away) ends it with the status of a failed start. The FIFO stays as it is.
TEST_F(Program_Test, AFifoInTheDataFolderNeverHoldsTheProgram) {
  const std::string folder = Application::Data_Directory();
  const std::string parameters_name = folder + "/Quorvale.ini";
  const std::string parameters = Fixture::Content_Of(parameters_name);
  const std::string log_name = folder + "/program.log";
  for (const std::string& name : {parameters_name, folder + "/Favorites.txt"}) {
    SCOPED_TRACE(name);
    std::filesystem::remove(name);
    std::filesystem::remove(log_name);
    ASSERT_EQ(::mkfifo(name.c_str(), 0600), 0);
    const pid_t child = Spawned({QUORVALE_PROGRAM});
    ASSERT_GT(child, 0);
    // It shows why it cannot go on (a request to end before would end the start as such).
    EXPECT_TRUE(Eventually(
        [&] {
          return Fixture::Content_Of(log_name).find("start-up failed - cannot read " + name) != std::string::npos;
        },
        20s));
    EXPECT_EQ(Ended_By_Sigterm(child, 20s), EXIT_FAILURE) << "the program waited";
    EXPECT_TRUE(std::filesystem::is_fifo(name));
    std::filesystem::remove(name);
    std::ofstream(parameters_name, std::ios::binary) << parameters;
  }
}

// A state file that stands there but cannot be read (here a folder in place of
// Telescope.bin) is named when the program starts, and the mount's position is then not
// taken as established: it is not parked, and no report at rest makes it so. A position
// never established is not written back: the folder stays as it was.
TEST_F(Program_Test, AStateFileThatCannotBeReadIsNamedAndTheMountIsNotTakenToBeParked) {
  Record_Messages();
  const std::string telescope = Data_File("Telescope");
  std::filesystem::create_directories(telescope);
  bool is_parked = true;
  bool is_known = true;
  const bool has_run = Run_Program([&] {
    // The telescope thread runs.
    EXPECT_TRUE(Eventually([] { return Control::Manager::Last_State() >= Telescope::State::Ready; }));
    is_parked = Motor::Stored_State().Is_Parked;
    is_known = Motor::Position_Is_Known();
  });
  EXPECT_TRUE(has_run);
  EXPECT_EQ(Shown(), std::vector<std::string>{"cannot read " + telescope + "\n" + Control::Position_Not_Known});
  EXPECT_FALSE(is_parked);
  EXPECT_FALSE(is_known);
  EXPECT_TRUE(std::filesystem::is_directory(telescope));
  EXPECT_TRUE(std::filesystem::is_empty(telescope));
}

// A Telescope.bin that is not what the program writes (9 bytes of a record) is told when
// the program starts, with what establishes the position; the mount is not taken to stand
// parked: it is Ready, and a park, which would move nothing, is told not executed. The
// position never established, the file is left as it was found.
TEST_F(Program_Test, ADamagedTelescopeBinIsToldAndTheMountIsNotTakenToBeParked) {
  Record_Messages();
  const std::string telescope = Data_File("Telescope");
  std::filesystem::create_directories(Persistent_Storage::Data_Directory());
  const std::string damaged("\x01\x00\x00\x00\x00\x00\x00\x80\x56", 9);
  std::ofstream(telescope, std::ios::binary) << damaged;
  std::vector<Telescope::State> states;
  std::string status_line;
  const bool has_run = Run_Program([&] {
    EXPECT_TRUE(Eventually([] { return Control::Manager::Last_State() >= Telescope::State::Ready; }));
    EXPECT_TRUE(Eventually([] { return User::View_For_Tests().Goto_Park == User::Button_View{"Park", true}; }));
    states.push_back(Control::Manager::Last_State());
    User::Perform_Goto_Or_Park();
    EXPECT_TRUE(Eventually([&status_line] {
      status_line = User::View_For_Tests().Status_Line;
      return status_line == "READY - park not executed";
    })) << status_line;
    states.push_back(Control::Manager::Last_State());
  });
  EXPECT_TRUE(has_run);
  EXPECT_EQ(Shown(),
            std::vector<std::string>{"cannot read " + telescope + " - damaged\n" + Control::Position_Not_Known});
  EXPECT_EQ(states, std::vector<Telescope::State>(2, Telescope::State::Ready));
  EXPECT_EQ(Fixture::Content_Of(telescope), damaged);
}

// A state file that cannot be written when the user closes the window (here Telescope.bin
// turned into a folder while the program ran) is told in a message and logged, and the
// run counts as failed.
TEST_F(Program_Test, AStateFileThatCannotBeWrittenIsToldAndTheRunFails) {
  Record_Messages();
  const std::string telescope = Data_File("Telescope");
  const bool has_run = Run_Program([&] {
    (void)Near_Target();  // the mount stands parked, its position established
    std::filesystem::remove(telescope);
    std::filesystem::create_directories(telescope);
  });
  EXPECT_FALSE(has_run);
  EXPECT_EQ(Shown(), std::vector<std::string>{"cannot write " + telescope});
  const std::string log = Fixture::Content_Of(Application::Data_Directory() + "/program.log");
  EXPECT_NE(log.find("<E> Persistent - cannot write " + telescope), std::string::npos);
  EXPECT_TRUE(std::filesystem::is_directory(telescope));
  // The others are written.
  for (const char* name : {"Matrix", "Setup", "Display", "Metrics"}) {
    EXPECT_TRUE(std::filesystem::is_regular_file(Data_File(name))) << name;
  }
}

// State files behind symbolic links that cannot be read, or written, are told with where
// the links lead and why: Telescope.bin into a folder that is not there (a drive not
// mounted), Setup.bin into a folder where no file can be made (/sys, whoever the user).
// What cannot be written is told with what to do. Once "cannot read <file>" and
// "cannot write <file>" named the links alone.
TEST_F(Program_Test, AStateFileBehindALinkIsToldWithWhereItLeadsAndWhy) {
  if (!std::filesystem::is_directory("/sys")) GTEST_SKIP() << "no /sys";
  Record_Messages();
  const std::string telescope = Data_File("Telescope");
  const std::string setup = Data_File("Setup");
  std::filesystem::create_directories(Persistent_Storage::Data_Directory());
  std::filesystem::create_symlink("../Removed/Telescope.bin", telescope);
  std::filesystem::create_symlink("/sys/Setup.bin", setup);
  const bool has_run = Run_Program(
      [] { EXPECT_TRUE(Eventually([] { return Control::Manager::Last_State() >= Telescope::State::Ready; })); });
  EXPECT_FALSE(has_run);
  const std::string removed = Persistent_Storage::Data_Directory() + "/../Removed/Telescope.bin";
  EXPECT_EQ(Shown(), (std::vector<std::string>{
                         "cannot read " + telescope + " - link to " + removed + ": no such folder\ncannot read " +
                             setup + " - link to /sys/Setup.bin: no such file\n" + Control::Position_Not_Known,
                         "cannot write " + setup +
                             " - link to /sys/Setup.bin: permission denied - make it lead where the file can be "
                             "written, or remove it"}));
  EXPECT_TRUE(std::filesystem::is_symlink(setup));
}

// The very first start fails (a damaged Favorites.txt): it leaves no state behind, so that
// the start after the repair finds the mount parked, where a first start takes it to be.
TEST_F(Program_Test, AFailedStartLeavesTheStoredStateAsItFoundIt) {
  const std::string folder = Application::Data_Directory();
  const std::string log_name = folder + "/program.log";
  const std::string favorites = folder + "/Favorites.txt";
  std::ofstream(favorites, std::ios::binary) << "Venus\nAlpha Centauri\n";
  // The program itself (a copy of it in this process would keep the next one out); its
  // message is clicked away by SIGTERM.
  const pid_t child = Spawned({QUORVALE_PROGRAM});
  ASSERT_GT(child, 0);
  EXPECT_TRUE(Eventually([&] {
    return Fixture::Content_Of(log_name).find("start-up failed - Unknown object in " + favorites) != std::string::npos;
  }));
  EXPECT_EQ(Ended_By_Sigterm(child), EXIT_FAILURE);
  EXPECT_FALSE(std::filesystem::exists(Persistent_Storage::Data_Directory()));
  std::ofstream(favorites, std::ios::binary) << "Venus\n";
  Telescope::State state = Telescope::State::Disconnected;
  const bool has_run = Run_Program([&] {
    EXPECT_TRUE(Eventually([] { return Control::Manager::Last_State() > Telescope::State::Ready; }));
    state = Control::Manager::Last_State();
  });
  EXPECT_TRUE(has_run);
  EXPECT_EQ(state, Telescope::State::Parked);
}

// One copy of the program runs in a data folder, whatever runtime folder (XDG_RUNTIME_DIR)
// another copy has, or none: a second copy ends with its message before it touches a file
// of the first's. Once it got past the lock, emptied the running copy's log, deleted a new
// file the running copy was writing, and only then failed on a port the first held.
TEST_F(Program_Test, ASecondCopyWithAnotherRuntimeFolderLeavesTheFirstAlone) {
  Record_Messages();
  const std::string folder = Application::Data_Directory();
  const std::string log_name = folder + "/program.log";
  const pid_t first = Spawned({QUORVALE_PROGRAM});
  ASSERT_GT(first, 0);
  EXPECT_TRUE(
      Eventually([&] { return Fixture::Content_Of(log_name).find("Control - manager start") != std::string::npos; }));
  // A write of the running copy under way.
  std::filesystem::create_directories(Persistent_Storage::Data_Directory());
  const std::string writing = Persistent_Storage::Data_Directory() + "/Setup.bin.Qx7pL2.quorvale-new";
  std::ofstream(writing, std::ios::binary) << "half";
  const std::string other_runtime_folder = scratch_.Path("other-run");
  std::filesystem::create_directories(other_runtime_folder);
  for (const std::optional<std::string>& runtime_folder :
       {std::optional(other_runtime_folder), std::optional<std::string>()}) {
    SCOPED_TRACE(runtime_folder.value_or("no runtime folder"));
    if (runtime_folder) {
      ::setenv("XDG_RUNTIME_DIR", runtime_folder->c_str(), 1);
    } else {
      ::unsetenv("XDG_RUNTIME_DIR");
    }
    shown_.clear();
    const std::string log = Fixture::Content_Of(log_name);
    EXPECT_FALSE(Main_Procedure::Run());
    EXPECT_EQ(Shown(), std::vector<std::string>{"Quorvale already running"});
    // The first copy goes on writing its log.
    const std::string later = Fixture::Content_Of(log_name);
    EXPECT_TRUE(later.starts_with(log));
    EXPECT_EQ(later.find('\0'), std::string::npos);
    EXPECT_EQ(Fixture::Content_Of(writing), "half");
  }
  EXPECT_EQ(Ended_By_Sigterm(first), EXIT_SUCCESS);
}

// Two copies started at the same moment (both wait for one line on a pipe and then start,
// well within 10 ms of each other), each with a runtime folder of its own: exactly one
// runs; the other ends with its reason and touches no file. The running copy's log holds
// one start, without a hole, and the refused copy's runtime folder stays empty. Asked to
// end (SIGTERM) while its message waits for a click nobody gives, the refused copy says
// why on standard error, and ends with the status of a failed start.
TEST_F(Program_Test, OfTwoCopiesStartedTogetherExactlyOneRuns) {
  const std::string log_name = Application::Data_Directory() + "/program.log";
  int release[2];
  ASSERT_EQ(::pipe2(release, O_CLOEXEC), 0);
  std::array<pid_t, 2> copies{};
  std::array<std::string, 2> errors, runtime_folders;
  for (std::size_t n = 0; n < copies.size(); ++n) {
    errors[n] = scratch_.Path("errors-" + std::to_string(n) + ".txt");
    runtime_folders[n] = scratch_.Path("run-" + std::to_string(n));
    std::filesystem::create_directories(runtime_folders[n]);
    std::filesystem::permissions(runtime_folders[n], std::filesystem::perms::owner_all);
    copies[n] = Spawned({"/bin/sh", "-c", "read line && exec \"$0\"", QUORVALE_PROGRAM}, errors[n],
                        {"QT_QPA_PLATFORM=offscreen", "XDG_RUNTIME_DIR=" + runtime_folders[n]}, release[0]);
    ASSERT_GT(copies[n], 0);
  }
  ::close(release[0]);
  EXPECT_EQ(::write(release[1], "\n\n", 2), 2);
  ::close(release[1]);
  EXPECT_TRUE(
      Eventually([&] { return Fixture::Content_Of(log_name).find("Control - manager start") != std::string::npos; }));
  // The copy that is refused waits to say why until the end is asked: on a loaded machine its
  // start may not have taken signals up yet.
  EXPECT_TRUE(Eventually([&] { return Takes_Sigterm_Up(copies[0]) && Takes_Sigterm_Up(copies[1]); }));
  // The copy without the lock is asked to end first: it may still be on its way to the lock,
  // which refuses it only while the other copy runs.
  EXPECT_TRUE(Eventually([&] { return Holds_A_Flock(copies[0]) != Holds_A_Flock(copies[1]); }));
  const std::size_t running = Holds_A_Flock(copies[0]) ? 0 : 1;
  std::array<std::optional<int>, 2> statuses;
  for (const std::size_t n : {1 - running, running}) statuses[n] = Ended_By_Sigterm(copies[n]);
  ASSERT_TRUE(statuses[0] && statuses[1]) << "a copy did not end by itself";
  EXPECT_EQ(std::min(*statuses[0], *statuses[1]), EXIT_SUCCESS);
  EXPECT_EQ(std::max(*statuses[0], *statuses[1]), EXIT_FAILURE);
  const std::size_t refused = *statuses[0] == EXIT_FAILURE ? 0 : 1;
  // The window toolkit may add lines of its own.
  EXPECT_NE(Fixture::Content_Of(errors[refused]).find("Quorvale: Quorvale already running\n"), std::string::npos)
      << Fixture::Content_Of(errors[refused]);
  EXPECT_EQ(Fixture::Content_Of(errors[1 - refused]).find("already running"), std::string::npos);
  EXPECT_TRUE(std::filesystem::is_empty(runtime_folders[refused]));
  const std::string log = Fixture::Content_Of(log_name);
  const auto count = [&log](const std::string& text) {
    std::size_t found = 0;
    for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++found;
    return found;
  };
  EXPECT_EQ(count("Quorvale version"), 1u) << log;
  EXPECT_EQ(count("Control - manager start"), 1u) << log;
  EXPECT_EQ(log.find('\0'), std::string::npos);
}

// A write that a crash, SIGKILL or a power cut ended midway leaves its new file beside the
// old one, marked; the next start deletes it and says so. The copies a user made stay,
// whatever their names look like, beside their files and in folders of the user's: once
// six of these went.
TEST_F(Program_Test, WhatUnfinishedWritesLeftIsDeletedAtTheNextStart) {
  const std::string folder = Application::Data_Directory();
  const std::string data = Persistent_Storage::Data_Directory();
  std::filesystem::create_directories(data);
  const std::vector<std::string> left = {folder + "/Quorvale.ini.k3Jq9Z.quorvale-new",
                                         data + "/Telescope.bin.Qx7pL2.quorvale-new"};
  for (const std::string& name : left) std::ofstream(name, std::ios::binary) << "[Telescope]\n";
  const std::vector<std::pair<std::string, std::string>> files = {
      {"Favorites.txt", "Venus\n"}, {"Sky Line/Horizon.csv", "0, 0\n180, 0\n"}, {"MyStuff/photo.jpg", "x"}};
  for (const auto& [name, content] : files) {
    std::filesystem::create_directories(std::filesystem::path(folder + "/" + name).parent_path());
    std::ofstream(folder + "/" + name, std::ios::binary) << content;
  }
  const std::vector<std::string> copies = {"Quorvale.ini.BackUp",         "Data/Telescope.bin.OldOne",
                                           "Favorites.txt.myList",        "Favorites.txt.Zq8Lm2",
                                           "Sky Line/Horizon.csv.12June", "MyStuff/photo.jpg.v2edit"};
  for (const std::string& name : copies) std::ofstream(folder + "/" + name, std::ios::binary) << "mine\n";
  const bool has_run = Run_Program(
      [] { EXPECT_TRUE(Eventually([] { return Control::Manager::Last_State() >= Telescope::State::Ready; })); });
  EXPECT_TRUE(has_run);
  const std::string log = Fixture::Content_Of(folder + "/program.log");
  for (const std::string& name : left) {
    EXPECT_FALSE(std::filesystem::exists(name)) << name;
    EXPECT_NE(log.find("left by an unfinished write, deleted: " + name + "\n"), std::string::npos) << name;
  }
  for (const std::string& name : copies) EXPECT_EQ(Fixture::Content_Of(folder + "/" + name), "mine\n") << name;
  EXPECT_EQ(log.find("deleted: " + folder + "/MyStuff"), std::string::npos);
}

// When a signal ends the program, nobody may be there to click a message away: a state
// file that cannot be written is told on standard error, and the program ends with the
// status of a failure.
TEST_F(Program_Test, AStateFileThatCannotBeWrittenAfterSigtermIsToldOnStandardError) {
  const std::string folder = Application::Data_Directory();
  const std::string log_name = folder + "/program.log";
  const std::string errors = scratch_.Path("errors.txt");
  const pid_t child = Spawned({QUORVALE_PROGRAM}, errors);
  ASSERT_GT(child, 0);
  EXPECT_TRUE(
      Eventually([&] { return Fixture::Content_Of(log_name).find("Control - manager start") != std::string::npos; }));
  const std::string setup = Data_File("Setup");
  std::filesystem::remove(setup);
  std::filesystem::create_directories(setup);
  EXPECT_EQ(Ended_By_Sigterm(child), EXIT_FAILURE);
  EXPECT_NE(Fixture::Content_Of(errors).find("Quorvale: cannot write " + setup + "\n"), std::string::npos)
      << Fixture::Content_Of(errors);
  EXPECT_TRUE(std::filesystem::is_regular_file(Data_File("Telescope")));
}

// The program asks the window system for its window before anything else. One that takes
// the connection and never answers (a hung X server, a forwarding that went away) holds
// the start where no request reaches it; SIGTERM still ends the program, without a trace
// in the data folder.
TEST_F(Program_Test, SigtermEndsAStartThatTheWindowSystemHolds) {
  // An X server at 127.0.0.1 display N listens on TCP port 6000 + N.
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  int port = 6100;
  for (; port < 7000; ++port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) break;
  }
  ASSERT_LT(port, 7000);
  ASSERT_EQ(::listen(listener, 4), 0);
  const std::string errors = scratch_.Path("errors.txt");
  const std::string data = Application::Data_Directory();
  std::filesystem::remove_all(data);
  const pid_t child =
      Spawned({QUORVALE_PROGRAM}, errors, {"QT_QPA_PLATFORM=xcb", "DISPLAY=127.0.0.1:" + std::to_string(port - 6000)});
  ASSERT_GT(child, 0);
  // The program has reached the window system.
  pollfd waiting{listener, POLLIN, 0};
  EXPECT_EQ(::poll(&waiting, 1, 20'000), 1) << "no connection";
  const int connection = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  EXPECT_EQ(Ended_By_Sigterm(child, 20s), EXIT_SUCCESS) << "the program waited";
  ::close(connection);
  ::close(listener);
  EXPECT_NE(Fixture::Content_Of(errors).find("Quorvale: the start-up did not end on request - the program ends\n"),
            std::string::npos)
      << Fixture::Content_Of(errors);
  EXPECT_FALSE(std::filesystem::exists(data));
}

// An X server of the test's own (Xvfb, on a display it picks itself), ended with the test.
class Own_X_Server {
 public:
  Own_X_Server() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, ends[1], Display_Descriptor);
    std::vector<std::string> command{
        "Xvfb", "-displayfd", std::to_string(Display_Descriptor), "-screen", "0", "640x480x24", "-nolisten", "tcp"};
    std::vector<char*> arguments;
    for (std::string& argument : command) arguments.push_back(argument.data());
    arguments.push_back(nullptr);
    if (::posix_spawnp(&process_, "Xvfb", &actions, nullptr, arguments.data(), environ) != 0) process_ = 0;
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(ends[1]);
    // The server writes its display number once it takes connections.
    std::string number;
    const auto end = Steady::now() + 20s;
    while (process_ != 0 && Steady::now() < end && (number.empty() || number.back() != '\n')) {
      pollfd item{ends[0], POLLIN, 0};
      if (::poll(&item, 1, 100) <= 0) continue;
      char byte = 0;
      if (::read(ends[0], &byte, 1) != 1) break;
      number += byte;
    }
    ::close(ends[0]);
    if (!number.empty() && number.back() == '\n') display_ = ":" + number.substr(0, number.size() - 1);
  }
  ~Own_X_Server() {
    if (process_ == 0) return;
    ::kill(process_, SIGCONT);
    ::kill(process_, SIGTERM);
    ::waitpid(process_, nullptr, 0);
  }
  Own_X_Server(const Own_X_Server&) = delete;
  Own_X_Server& operator=(const Own_X_Server&) = delete;

  bool Is_Started() const { return process_ != 0; }
  // ":<n>"; empty when the server does not take connections.
  const std::string& Display() const { return display_; }
  // The server stops answering, as a hung X server or a suspended session does.
  void Stop() const { ::kill(process_, SIGSTOP); }

 private:
  static constexpr int Display_Descriptor = 3;
  pid_t process_ = 0;
  std::string display_;
};

// The window system stops answering while the program runs (a hung X server, a
// suspended remote session): while the window thread still draws the new window, later,
// when it waits in the window system's calls as the window goes, or while the mount slews
// to an LX200 goto, when the window thread repaints the progress bar for the manager and
// the manager waits for it. SIGTERM still ends the program as closing its window does:
// the end waits on the window system a second, and three more at most (a slewing mount is
// stopped first, which adds at most its braking), the state is written, and the status is
// that of an end on request. Once it waited for ever, and wrote no state file; while the
// mount slewed it waited for ever even after that.
TEST_F(Program_Test, SigtermEndsAShutDownThatTheWindowSystemHolds) {
  constexpr auto Timer_Allowance = 1500ms;
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "X's libraries are not built for ThreadSanitizer";
#endif
  const std::string log_name = Application::Data_Directory() + "/program.log";
  const std::string errors = scratch_.Path("errors.txt");
  const auto logged = [&log_name](const std::string& text) {
    return Fixture::Content_Of(log_name).find(text) != std::string::npos;
  };
  const struct {
    const char* when;
    std::chrono::milliseconds running;  // after the window showed
    bool slews;                         // to an LX200 goto, as the window system stops
  } cases[] = {
      {"as the window showed", 0ms, false},
      {"1.5 s after the window showed", 1500ms, false},
      {"while the mount slews", 0ms, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.when);
    const Own_X_Server server;
    if (!server.Is_Started()) GTEST_SKIP() << "Xvfb is not installed (package xvfb)";
    ASSERT_FALSE(server.Display().empty()) << "Xvfb did not take connections";
    std::filesystem::remove_all(Persistent_Storage::Data_Directory());
    std::filesystem::remove(log_name);
    const pid_t child = Spawned({QUORVALE_PROGRAM}, errors, {"QT_QPA_PLATFORM=xcb", "DISPLAY=" + server.Display()});
    ASSERT_GT(child, 0);
    // Its window is up and the manager works.
    EXPECT_TRUE(Eventually([&] { return logged("Control - manager start"); }));
    std::this_thread::sleep_for(c.running);
    if (c.slews) {
      // A few degrees from the park position, where the mount stands.
      Tcp_Client lx200_client(lx200_port_);
      std::string ra, dec;
      EXPECT_TRUE(Eventually([&] {
        lx200_client.Send(":GR#");
        ra = lx200_client.Receive(9, '#');
        lx200_client.Send(":GD#");
        dec = lx200_client.Receive(10, '#');
        return ra.size() == 9 && ra != "00:00:00#" && dec.size() == 10;
      }));
      const auto image = [](double value, const char* separator, bool is_signed) {
        const long seconds = std::lround(std::abs(value) * 3600.0);
        char text[32];
        std::snprintf(text, sizeof text, "%s%02ld%s%02ld:%02ld", is_signed ? (value < 0 ? "-" : "+") : "",
                      seconds / 3600, separator, seconds / 60 % 60, seconds % 60);
        return std::string(text);
      };
      lx200_client.Send(":Sr" + image(std::fmod(Lx200_Degrees(ra, 1.0) + 23.5, 24.0), ":", false) + "#");
      EXPECT_EQ(lx200_client.Receive(1), "1");
      lx200_client.Send(":Sd" + image(Lx200_Degrees(dec, 1.0) + 5.0, "*", true) + "#");
      EXPECT_EQ(lx200_client.Receive(1), "1");
      lx200_client.Send(":MS#");
      EXPECT_EQ(lx200_client.Receive(1), "0");
      EXPECT_TRUE(Eventually([&] { return logged("Telescope - state => APPROACHING"); }));
    }
    server.Stop();
    // The manager's next report, a moment later, moves the progress bar of a slew.
    if (c.slews) std::this_thread::sleep_for(1s);
    const Steady::time_point asked = Steady::now();
    EXPECT_EQ(Ended_By_Sigterm(child, 20s), EXIT_SUCCESS) << "the program waited\n" << Fixture::Content_Of(errors);
    // The window given up after a second, three more at most, and for a slewing mount its
    // braking: its top speed (6°/s, the last of the parameters' speeds) over its
    // acceleration (10°/s²). A busy machine may add to the timers.
    const auto braking = std::chrono::duration<double>(c.slews ? 6.0 / 10.0 : 0.0);
    EXPECT_LE(std::chrono::duration<double>(Steady::now() - asked), 1s + 3s + braking + Timer_Allowance);
    std::vector<std::string> files{"Telescope", "Matrix", "Setup", "Display"};
    // The window's place is kept once the parts are closed: here they never are.
    if (!c.slews) files.emplace_back("Metrics");
    for (const std::string& name : files) {
      EXPECT_TRUE(std::filesystem::is_regular_file(Data_File(name))) << name;
    }
    EXPECT_TRUE(logged("Control - SIGTERM - the program ends"));
    // Kept as it stood: parked, or away from the park position after the goto.
    Motor::Start();
    EXPECT_EQ(Motor::Stored_State().Is_Parked, !c.slews);
    Motor::Reset_For_Tests();
    if (c.slews) {
      // It tracks the goto's star: it is stopped before its position is kept.
      const std::string log = Fixture::Content_Of(log_name);
      const std::size_t halt = log.find("Control - halt before close");
      EXPECT_NE(halt, std::string::npos);
      EXPECT_LT(halt, log.find("Telescope data finalized"));
    }
  }
}

// Files from outside that once held the start: a FIFO in place of the planetarium's
// config.ini or user_locations.txt (opened the plain way, it waits for a writer for
// ever), and a line of 10 MB in the alignment data or the horizon (its message, the whole
// line, took minutes to lay out). The program comes through its start at once and SIGTERM
// ends it: a running one as closing its window does, one whose start failed (nobody is
// there to click its message away) with the status of a failed start.
TEST_F(Program_Test, AFileFromOutsideNeverHoldsTheStart) {
  const std::string folder = Application::Data_Directory();
  const std::string log_name = folder + "/program.log";
  const std::string planetarium = scratch_.Path("planetarium");
  const std::string long_line = std::string(10'000'000, '1') + "\n";
  const struct {
    std::string name;
    std::string content;  // none: a FIFO
    int status;
    std::string logged;
  } cases[] = {
      {planetarium + "/config.ini", "", EXIT_SUCCESS, "<E> Stellarium - cannot read " + planetarium + "/config.ini"},
      {planetarium + "/data/user_locations.txt", "", EXIT_SUCCESS,
       "<E> Stellarium - cannot read " + planetarium + "/data/user_locations.txt"},
      {folder + "/AlignmentData/Data.txt", "N 100 200 -5 7\n" + long_line, EXIT_FAILURE,
       "<E> Control - start-up failed - Line 2 too long in " + folder + "/AlignmentData/Data.txt"},
      {folder + "/Sky Line/Horizon.csv", "0, 2\n" + long_line, EXIT_FAILURE,
       "<E> Control - start-up failed - Line 2 too long in " + folder + "/Sky Line/Horizon.csv"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(log_name);
    std::filesystem::create_directories(std::filesystem::path(c.name).parent_path());
    if (c.content.empty()) {
      ASSERT_EQ(::mkfifo(c.name.c_str(), 0600), 0);
    } else {
      std::ofstream(c.name, std::ios::binary) << c.content;
    }
    const pid_t child = Spawned({QUORVALE_PROGRAM});
    ASSERT_GT(child, 0);
    // Its log has started: the program has taken its signals over and begun to start.
    EXPECT_TRUE(
        Eventually([&] { return Fixture::Content_Of(log_name).find("Log created") != std::string::npos; }, 20s));
    EXPECT_TRUE(Eventually([&] { return Fixture::Content_Of(log_name).find(c.logged) != std::string::npos; }, 20s))
        << "the start waited";
    EXPECT_EQ(Ended_By_Sigterm(child, 20s), c.status) << "the program waited";
    std::filesystem::remove(c.name);
  }
}

// The program drives a serial controller that goes away, as an unplugged USB-serial
// adapter does, and comes back on the same port name (a symbolic link that goes and comes
// with the adapter, as udev gives). Meanwhile the program runs on and answers its links;
// it opens the port again and sets the returning controller up, and SIGTERM still ends it
// at once, its state written.
TEST_F(Program_Test, ASerialControllerThatGoesAwayLeavesTheProgramRunning) {
  const Fixture::Device_Name port_name("program");
  const std::string& port = port_name.Path();
  const std::string parameters_name = Application::Data_Directory() + "/Quorvale.ini";
  std::string parameters = Fixture::Content_Of(parameters_name);
  parameters.replace(parameters.find("IP Address = None"), 17, "IP Address = None\nSerial Port = " + port);
  std::ofstream(parameters_name, std::ios::binary) << parameters;
  constexpr Motor::Io::Natural Frequency = 5'000'000;  // the parameters' clocks per second
  auto controller = std::make_unique<Emulator::Serial_Controller>(Frequency, Emulator::Pacing::Real_Time);
  port_name.Point_At(controller->Port().Device());

  const pid_t child = Spawned({QUORVALE_PROGRAM});
  ASSERT_GT(child, 0);
  const std::string log_name = Application::Data_Directory() + "/program.log";
  const auto logged = [&log_name](const std::string& text) {
    return Fixture::Content_Of(log_name).find(text) != std::string::npos;
  };
  const auto runs = [child] { return ::waitpid(child, nullptr, WNOHANG) == 0; };
  std::optional<Tcp_Client> lx200_client;
  const auto position = [this, &lx200_client]() -> std::string {
    if (!lx200_client || !lx200_client->Is_Connected()) lx200_client.emplace(lx200_port_);
    lx200_client->Send(":GR#");
    return lx200_client->Receive(16, '#');
  };
  // Parked: the links are told where the mount points.
  EXPECT_TRUE(Eventually([&] { return !position().empty() && position() != "00:00:00#"; }, 20s));

  port_name.Remove();
  controller.reset();
  EXPECT_TRUE(Eventually([&] { return logged("<E> Serial - port " + port + " lost - "); }, 10s));
  EXPECT_TRUE(Eventually([&] { return position() == "00:00:00#"; }, 5s));
  std::this_thread::sleep_for(1s);
  EXPECT_TRUE(runs()) << "the program has ended with its controller";

  // It booted while the port was closed: its start report is lost, it answers the polls.
  controller =
      std::make_unique<Emulator::Serial_Controller>(Frequency, Emulator::Pacing::Real_Time, Emulator::Boot::Unheard);
  port_name.Point_At(controller->Port().Device());
  EXPECT_TRUE(Eventually([&] { return logged("<W> Serial - port " + port + " open again"); }, 10s));
  // Set up as at the start, and parked again where it stood: the links are told where it points.
  const auto is_set_up = [&controller] {
    const std::vector<Emulator::Frame> frames = controller->Frames();
    return std::any_of(frames.begin(), frames.end(), [](const Emulator::Frame& frame) {
      return frame.Bytes.front() ==
             static_cast<std::uint8_t>(Motor::Io::Protocol::Serial::Command::Set_Initial_Count_2);
    });
  };
  EXPECT_TRUE(Eventually(is_set_up, 20s));
  EXPECT_TRUE(Eventually([&] { return position() != "00:00:00#"; }, 20s));
  EXPECT_TRUE(runs());

  EXPECT_EQ(Ended_By_Sigterm(child, 10s), 0);
  EXPECT_TRUE(std::filesystem::exists(Data_File("Telescope")));
}

}  // namespace
