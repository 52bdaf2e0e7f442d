// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QApplication>
#include <QDialog>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "app/control.h"
#include "app/main_procedure.h"
#include "app/os_ascom.h"
#include "app/stellarium_server.h"
#include "comms/network_tcp.h"
#include "comms/os_pipe.h"
#include "foundation/application.h"
#include "foundation/os_application.h"
#include "foundation/os_process.h"
#include "foundation/persistent.h"
#include "pointing/alignment.h"
#include "pointing/sky_line.h"
#include "sky/favorites.h"
#include "tests/app/control_fixture.h"
#include "tests/foundation/damaged_files.h"
#include "ui/user.h"

namespace Control {

void PrintTo(Outcome outcome, std::ostream* stream) {
  static const char* const images[] = {"Closed", "Interrupted", "Not_Started", "Failed"};
  *stream << images[static_cast<int>(outcome)];
}

}  // namespace Control

namespace Control_Tests {
namespace {

// Whether a driver could connect to the ASCOM link's pipe now.
bool Pipe_Is_Open() {
  const std::string path = Os::Pipe::Pipe_Name_Of(Os::Ascom::Pipe_Name);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  const int handle = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  const bool is_open = ::connect(handle, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  ::close(handle);
  return is_open;
}

class Start_Test : public Control_Test {
 protected:
  // A parameter file whose servers listen on these ports.
  static void Ports(long lx200, long stellarium) {
    std::string text = Fixture::Parameter_File_For(Fixture::Site_Values{});
    text.replace(text.find("Port = 4030"), 11, "Port = " + std::to_string(lx200));
    text.replace(text.find("Port = 10001"), 12, "Port = " + std::to_string(stellarium));
    std::ofstream(Parameter::Filename(), std::ios::binary) << text;
  }
  // A port taken by another program.
  Network::Port_Number Taken() {
    taken_ = Network::Tcp::Create_Socket_For(0, Network::Tcp::Protocol::Raw);
    return Network::Tcp::Port_Of(taken_);
  }
  static Network::Port_Number Free() {
    const Network::Tcp::Listener_Socket probe = Network::Tcp::Create_Socket_For(0, Network::Tcp::Protocol::Raw);
    const Network::Port_Number port = Network::Tcp::Port_Of(probe);
    Network::Tcp::Close(probe);
    return port;
  }
  ~Start_Test() override {
    Network::Tcp::Close(taken_);
    // Start raised the priority of the whole test process where it could.
    Os::Process::Set_Priority_Class(Os::Process::Priority_Class::Normal);
  }

  Network::Tcp::Listener_Socket taken_;
};

TEST_F(Start_Test, ALx200PortInUseClosesTheLinksStartedBeforeAndSaysWhich) {
  const Network::Port_Number port = Taken();
  Ports(port, Free());
  EXPECT_EQ(Control::Start(), Control::Outcome::Not_Started);
  EXPECT_EQ(calls_.Calls(),
            std::vector<std::string>{"Show_Error Quorvale - TCP port " + std::to_string(port) + " for Lx200 in use"});
  EXPECT_EQ(Stellarium::Server_Port(), 0);
  EXPECT_FALSE(Pipe_Is_Open());
}

TEST_F(Start_Test, AStellariumPortInUseEndsTheStartUpBeforeAnyLinkRuns) {
  const Network::Port_Number port = Taken();
  Ports(Free(), port);
  EXPECT_EQ(Control::Start(), Control::Outcome::Not_Started);
  EXPECT_EQ(calls_.Calls(), std::vector<std::string>{"Show_Error Quorvale - TCP port " + std::to_string(port) +
                                                     " for Stellarium in use"});
  EXPECT_FALSE(Pipe_Is_Open());
}

TEST_F(Start_Test, AnErrorInTheParameterFileIsShownAsItIs) {
  Ports(70000, Free());
  EXPECT_EQ(Control::Start(), Control::Outcome::Not_Started);
  EXPECT_EQ(calls_.Calls(), std::vector<std::string>{"Show_Error Lx200 port number out of range"});
}

// What is wrong with the parameter file, or with the address the servers are to listen on,
// is said with the file's name or the address.
TEST_F(Start_Test, AFileOrAnAddressThatCannotServeIsNamed) {
  const std::string name = Parameter::Filename();
  const std::string file = Fixture::Parameter_File_For(Fixture::Site_Values{});
  // 192.0.2.1 lies in a block kept for documentation: no computer has it.
  const struct {
    std::string content;
    std::string message;
  } cases[] = {
      {"", name + " is no parameter file"},
      {file + "[Network]\nServer Address = 192.0.2.1\n", "192.0.2.1 is not an address of this computer"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    calls_.Clear();
    std::ofstream(name, std::ios::binary) << c.content;
    EXPECT_EQ(Control::Start(), Control::Outcome::Not_Started);
    EXPECT_EQ(calls_.Calls(), std::vector<std::string>{"Show_Error " + c.message});
    EXPECT_EQ(Stellarium::Server_Port(), 0);
    EXPECT_FALSE(Pipe_Is_Open());
  }
}

// A damaged data folder: a FIFO, a folder or a file without read permission in place of
// a file the start reads. The start says which file it cannot read, comes back (a FIFO
// opened the plain way waits for its other end for ever), and leaves what stands there as
// it is. The rows without read permission drop the superuser's right to read anyway.
TEST_F(Start_Test, ADamagedDataFolderIsNamedKeptAndNeverHoldsTheStart) {
  using Fixture::Damage;
  // A bad line of the alignment data is quoted as it is.
  const std::string alignment = Alignment::Alignment_Filename();
  Ports(Free(), Free());
  std::filesystem::create_directories(std::filesystem::path(alignment).parent_path());
  std::ofstream(alignment, std::ios::binary) << "I 1 2 3\n";
  EXPECT_EQ(Control::Start(), Control::Outcome::Not_Started);
  EXPECT_EQ(calls_.Calls(), std::vector<std::string>{"Show_Error Incorrect Line <I 1 2 3> in " + alignment});
  const struct {
    std::string name;
    std::string content;  // of the file without read permission
  } files[] = {
      {Parameter::Filename(), Fixture::Parameter_File_For(Fixture::Site_Values{})},
      {Alignment::Alignment_Filename(), "N 100 200 -5 7\n"},
      {Sky_Line::Actual_Filename(), "0, 2\n"},
      {Favorites::Filename(), "Mars\n"},
  };
  for (const auto& file : files) {
    for (const Damage damage : {Damage::Fifo, Damage::Folder, Damage::Unreadable}) {
      SCOPED_TRACE(file.name + ": " + Fixture::Image_Of(damage));
      calls_.Clear();
      Ports(Free(), Free());
      Fixture::Damage_File(file.name, damage, file.content);
      bool binds = false;
      Control::Outcome outcome = Control::Outcome::Closed;
      EXPECT_TRUE(Fixture::Returns_Within(20s, {file.name}, [&] {
        binds = Fixture::Permissions_Bind_This_Thread();
        outcome = Control::Start();
      })) << "the start waited";
      if (damage != Damage::Unreadable || binds) {
        EXPECT_EQ(outcome, Control::Outcome::Not_Started);
        EXPECT_EQ(calls_.Calls(), std::vector<std::string>{"Show_Error cannot read " + file.name});
      }
      EXPECT_TRUE(Fixture::Is_Kept_And_Removed(file.name, damage, file.content));
      EXPECT_EQ(Stellarium::Server_Port(), 0);
    }
  }
}

// Whatever ends the program, the user is told before it ends, not only the log: a failure
// of the start that is no error of the user's, and a manager that fails once the window is
// up (which closes it).
TEST_F(Start_Test, AFailureThatIsNoErrorOfTheUserIsShownToo) {
  Make_Window_Application();
  const Control::Seams::Outside stand_in = Control::Seams::The_Outside();
  struct Case {
    bool in_manager;  // else in the start
    Control::Outcome outcome;
    std::string message;
  };
  const Case cases[] = {
      {false, Control::Outcome::Not_Started, "Quorvale - start-up failed (std::runtime_error: no telescope)"},
      {true, Control::Outcome::Failed, "Quorvale - ended after a failure (std::runtime_error: no telescope)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    Control::Reset_For_Tests();
    calls_.Clear();
    Ports(Free(), Free());
    Control::Seams::Outside outside = stand_in;
    const auto fail = [](auto&&...) { throw std::runtime_error("no telescope"); };
    if (c.in_manager) {
      outside.Set = fail;
    } else {
      outside.Start = fail;
    }
    Control::Seams::Use(outside);
    EXPECT_EQ(Control::Start(), c.outcome);
    std::vector<std::string> shown = calls_.Calls();
    std::erase_if(shown, [](const std::string& call) { return call.rfind("Show_Error ", 0) != 0; });
    EXPECT_EQ(shown, std::vector<std::string>{"Show_Error " + c.message});
    EXPECT_EQ(Stellarium::Server_Port(), 0);
    EXPECT_FALSE(Pipe_Is_Open());
  }
}

TEST_F(Start_Test, ASecondCopyIsToldThatOneRuns) {
  ASSERT_TRUE(Os::Application::Is_First_Instance());
  EXPECT_FALSE(Control::Is_First_Instance());
  EXPECT_EQ(calls_.Calls(), std::vector<std::string>{"Show_Error Quorvale already running"});
}

TEST_F(Start_Test, ASecondCopyOfTheProgramNeitherReadsNorWritesAStateFile) {
  ASSERT_TRUE(Os::Application::Is_First_Instance());
  const std::string damaged = Persistent_Storage::Filename_Of("Telescope");
  std::filesystem::create_directories(Persistent_Storage::Data_Directory());
  std::ofstream(damaged, std::ios::binary) << "x";  // a reader would delete it
  EXPECT_FALSE(Main_Procedure::Run());
  EXPECT_EQ(calls_.Calls(), std::vector<std::string>{"Show_Error Quorvale already running"});
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(Persistent_Storage::Data_Directory())) {
    files.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(files, std::vector<std::string>{"Telescope.bin"});
  EXPECT_EQ(Fixture::Content_Of(damaged), "x");
}

// The copy that runs writes its log (Log.ini switches it on): a second start leaves it as
// it is. Once the second start emptied it, and the first copy went on writing behind a
// run of NUL bytes.
TEST_F(Start_Test, ASecondCopyOfTheProgramLeavesTheLogOfTheFirstAsItIs) {
  ASSERT_TRUE(Os::Application::Is_First_Instance());
  const std::string log_name = Application::Composure("Quorvale", "log");
  const std::string settings = "[File]\nName = " + log_name + "\n[Filter]\nCategories = All\n";
  std::ofstream(Application::Composure("Log", "ini"), std::ios::binary) << settings;
  const std::string first_log =
      "\xEF\xBB\xBF"
      "64 bit Quorvale version 1.5.3\n 1.0000 (00000001) => Control - manager start\n";
  std::ofstream(log_name, std::ios::binary) << first_log;
  EXPECT_FALSE(Main_Procedure::Run());
  EXPECT_EQ(calls_.Calls(), std::vector<std::string>{"Show_Error Quorvale already running"});
  EXPECT_EQ(Fixture::Content_Of(log_name), first_log);
  EXPECT_EQ(Fixture::Content_Of(Application::Composure("Log", "ini")), settings);
}

// A copy that cannot take the lock in its data folder says why, with what to do, and
// touches nothing there: no log, no state file read (a reader deletes a damaged one).
// Once it ran with a lock in its runtime folder, or said "already running" for a file
// system without locks.
TEST_F(Start_Test, ACopyThatCannotTakeTheLockSaysWhyAndTouchesNothing) {
  const std::string folder = Application::Data_Directory();
  const std::string lock = Application::Composure("Quorvale", "lock");
  std::ofstream(Application::Composure("Log", "ini"), std::ios::binary)
      << "[File]\nName = " << Application::Composure("Quorvale", "log") << "\n[Filter]\nCategories = All\n";
  std::filesystem::create_directories(Persistent_Storage::Data_Directory());
  std::ofstream(Persistent_Storage::Filename_Of("Telescope"), std::ios::binary) << "x";
  struct Case {
    const char* what;
    std::function<void()> make;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"a symbolic link", [&] { std::filesystem::create_symlink("/nowhere/Quorvale.lock", lock); },
       "cannot lock " + lock + " - link to /nowhere/Quorvale.lock: not followed - remove the link"},
      {"no locks in the file system (the lock file an earlier run there made)",
       [&] {
         std::ofstream(lock, std::ios::binary) << "";
         Os::Application::Set_Lock_For_Tests([](int) {
           errno = ENOLCK;
           return -1;
         });
       },
       "cannot lock " + lock + ": no locks available - the file system of " + folder +
           " takes no locks (a network home without its lock service): start that service, or keep the home on a "
           "local disk"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    calls_.Clear();
    std::filesystem::remove(lock);
    c.make();
    std::vector<std::string> before;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
      before.push_back(entry.path().string());
    }
    EXPECT_FALSE(Main_Procedure::Run());
    EXPECT_EQ(calls_.Calls(), std::vector<std::string>{"Show_Error " + c.message});
    std::vector<std::string> after;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
      after.push_back(entry.path().string());
    }
    EXPECT_EQ(after, before);
    EXPECT_EQ(Fixture::Content_Of(Persistent_Storage::Filename_Of("Telescope")), "x");
    Os::Application::Set_Lock_For_Tests(nullptr);
  }
}

// Nobody may be there to click a message away once the program is asked to end (a
// terminal's Ctrl-C): a refusal then goes to standard error, and no box waits.
TEST_F(Start_Test, ARefusalAfterARequestToEndGoesToStandardError) {
  ASSERT_TRUE(Os::Application::Is_First_Instance());
  Control::Request_Termination();
  testing::internal::CaptureStderr();
  EXPECT_FALSE(Control::Is_First_Instance());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Quorvale: Quorvale already running\n");
  EXPECT_TRUE(calls_.Calls().empty());
}

TEST_F(Start_Test, ARequestToEndBeforeTheWindowEndsTheStartUpQuietly) {
  Ports(Free(), Free());
  Control::Request_Termination();
  EXPECT_EQ(Control::Start(), Control::Outcome::Interrupted);
  EXPECT_TRUE(calls_.Calls().empty());
  EXPECT_EQ(Stellarium::Server_Port(), 0);
  EXPECT_TRUE(Logged("Control - start-up ended on request"));
}

// SIGTERM while the message of a failed start-up is shown: nobody may be there to click
// it away (a terminal's Ctrl-C, the end of a session), so the message closes and the
// program ends.
TEST_F(Start_Test, ARequestToEndClosesTheMessageOfAFailedStartUp) {
  Make_Window_Application();
  Ports(70000, Free());
  Control::Seams::Outside outside = Control::Seams::The_Outside();
  outside.Show_Error = [this](const std::string& text) {
    calls_.Add("Show_Error " + text);
    // The request comes as the message is shown: it waits for the message.
    Control::Request_Termination();
    User::Show_Error(text);  // the real message box
  };
  Control::Seams::Use(outside);
  // Should the message stay, it is closed after a while, so that the test fails instead
  // of hanging.
  std::mutex lock;
  std::condition_variable changed;
  bool has_returned = false;
  std::atomic<bool> had_to_close{false};
  std::thread watchdog([&] {
    std::unique_lock guard(lock);
    if (changed.wait_for(guard, 20s, [&] { return has_returned; })) return;
    had_to_close = true;
    QMetaObject::invokeMethod(
        qApp,
        [] {
          for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* dialog = qobject_cast<QDialog*>(widget); dialog != nullptr && dialog->isVisible()) {
              dialog->reject();
            }
          }
        },
        Qt::QueuedConnection);
  });
  EXPECT_EQ(Control::Start(), Control::Outcome::Not_Started);
  {
    std::lock_guard guard(lock);
    has_returned = true;
  }
  changed.notify_all();
  watchdog.join();
  EXPECT_FALSE(had_to_close) << "the message waited for a click";
  EXPECT_EQ(calls_.Calls(), std::vector<std::string>{"Show_Error Lx200 port number out of range"});
}

}  // namespace
}  // namespace Control_Tests
