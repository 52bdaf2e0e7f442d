// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The main window with the telescope thread and the simulated controller, served by a
// small stand-in of the program's manager and target threads: to look at the window
// while the mount moves, and to take pictures of its pages.
//
//   user_demo                        runs until the window is closed
//   user_demo --shots <folder>       goes to a Messier object, and once the mount tracks it
//                                    saves control.png, display.png and setup.png, then ends
//
// The data folder is the user's as always ($HOME/.Silver Pelican/Quorvale): run it with
// HOME pointing at a scratch folder. It writes a parameter file there (expert mode, the
// simulated controller) unless one exists.

#include <QApplication>
#include <QPixmap>
#include <QWidget>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

#include "foundation/application.h"
#include "foundation/log.h"
#include "mount/motor.h"
#include "mount/telescope.h"
#include "pointing/alignment.h"
#include "pointing/numerics.h"
#include "pointing/parameter.h"
#include "pointing/sky_line.h"
#include "pointing/stellarium.h"
#include "sky/data.h"
#include "sky/name.h"
#include "ui/gui.h"
#include "ui/user.h"
#include "ui/user_seams.h"

namespace {

// ---- the stand-in manager: takes the window's actions and the telescope's updates ----

std::mutex Lock;
std::condition_variable Changed;
std::deque<User::Action> Pending;
bool Has_Update = false;
bool Is_Closing = false;
Name::Id_List Targets;  // the target thread's list

void Post(User::Action item) {
  const std::lock_guard<std::mutex> guard(Lock);
  Pending.push_back(item);
  Changed.notify_all();
}

void Telescope_Updated() {
  const std::lock_guard<std::mutex> guard(Lock);
  Has_Update = true;
  Changed.notify_all();
}

// The visible objects of the chosen catalog, as the target thread finds them.
void Define_Targets() {
  User::Clear_Targets();
  Targets = Name::Actual_List();
  const Time::Ut now = Time::Universal();
  for (std::int32_t index = 0; index < Targets.Last; ++index) {
    Name::Id& item = Targets.Ids[static_cast<std::size_t>(index)];
    bool visible = false;
    if (Name::Kind_Of(item) == Name::Object_Kind::Sky_Object) {
      visible = Sky_Line::Is_Above(Name::Direction_Of(item, now), Time::Lmst());
    }
    Name::Visibility_Changed_For(item, visible);
  }
  Name::Clear_History_For(Targets);
  User::Define(&Targets);
}

void Carry_Out(User::Action item) {
  switch (item) {
    case User::Action::Define_Catalog:
    case User::Action::Update:
      Define_Targets();
      break;
    case User::Action::Define_Target: {
      const Name::Id id = Name::Item_Of(Targets, User::Target_Name());
      if (Name::Is_Known(id))
        Telescope::Define_Space_Access([](const Name::Id& item, Time::Ut ut) { return Name::Direction_Of(item, ut); },
                                       id);
      break;
    }
    case User::Action::Go_To:
      Telescope::Follow(Time::Ut{0});
      break;
    case User::Action::Park:
      Telescope::Park();
      break;
    case User::Action::Stop:
      Telescope::Halt();
      break;
    case User::Action::Synch:
      Telescope::Synch_Park_Position();
      break;
    case User::Action::Align:
      Telescope::Align();
      break;
    case User::Action::Set_Orientation:
      Telescope::Set(User::Image_Orientation());
      break;
    case User::Action::Close:
      break;
  }
}

void Manager() {
  for (;;) {
    std::deque<User::Action> actions;
    bool update = false;
    {
      std::unique_lock<std::mutex> guard(Lock);
      Changed.wait_for(guard, std::chrono::milliseconds(500),
                       [] { return Is_Closing || Has_Update || !Pending.empty(); });
      if (Is_Closing) return;
      actions.swap(Pending);
      update = Has_Update;
      Has_Update = false;
    }
    try {
      for (const User::Action item : actions) Carry_Out(item);
      const Telescope::Data data = Telescope::Information();
      if (update || actions.empty()) User::Show(data);
      if (data.Status == Telescope::State::Approaching && data.Arriving_Time > data.Universal_Time) {
        const double left = std::chrono::duration<double>(data.Arriving_Time - data.Universal_Time).count();
        User::Show(User::Percent(std::max(0.0, 100.0 - left * 10.0)));
      } else if (data.Status == Telescope::State::Tracking) {
        User::Show(User::Percent{100});
      }
    } catch (...) {
      Log::Write("demo manager", std::current_exception());
    }
  }
}

// ---- the pictures ----------------------------------------------------------------------

std::string Folder;

void Save(const std::string& name) {
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // a report or two on the page
  QPixmap picture;
  QMetaObject::invokeMethod(
      qApp,
      [&picture] {
        for (QWidget* window : QApplication::topLevelWidgets()) {
          if (window->isVisible() && window->inherits("QMainWindow")) picture = window->grab();
        }
      },
      Qt::BlockingQueuedConnection);
  const std::string file = Folder + "/" + name;
  std::cout << (picture.save(QString::fromStdString(file), "PNG") ? "saved " : "could not save ") << file << std::endl;
}

void Take_Pictures() {
  User::Catalog_Handler(Data::Kind::Messier);
  std::this_thread::sleep_for(std::chrono::seconds(2));
  // The brightest visible object a little away from the park position.
  User::Click_Row_For_Tests(3);
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  User::Perform_Goto_Or_Park();
  for (int wait = 0; wait < 240; ++wait) {
    if (Telescope::Information().Status == Telescope::State::Tracking) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  Save("control.png");
  Gui::Select_Page(User::Page_For_Tests(User::Page::Is_Display));
  Save("display.png");
  Gui::Select_Page(User::Page_For_Tests(User::Page::Is_Setup));
  Save("setup.png");
  Gui::Close();
}

void Write_Parameters() {
  const std::string name = Parameter::Filename();
  if (std::filesystem::exists(name)) return;
  std::ofstream(name, std::ios::binary)
      << "[Localization]\nLanguage = English\n[Telescope]\nName = R-Seven\nIP Address = None\n"
         "First Steps Per Revolution = 1232086\nSecond Steps Per Revolution = 1232086\n"
         "Clocks Per Second = 5000000\nPark Azimuth = +180\xC2\xB0\nPark Altitude = +0\xC2\xB0\n"
         "Meridian Flip Offset = 30\xC2\xB0\nMoving Speed List = 6\"/s, 1'/s, 10'/s, 6\xC2\xB0/s\n"
         "First Acceleration = 3\xC2\xB0/s\xC2\xB2\nSecond Acceleration = 3\xC2\xB0/s\xC2\xB2\n"
         "Synch On Targets = True\nExpert Mode = True\n[Lx200]\nPort = 4030\n[Stellarium]\nPort = 10001\n"
         "[Site]\nLongitude = +2\xC2\xB0"
         "26'55.680\"\nLatitude = +48\xC2\xB0"
         "51'12.240\"\nAltitude = 42m\n";
}

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  for (int index = 1; index + 1 < argc; ++index) {
    if (std::strcmp(argv[index], "--shots") == 0) Folder = argv[index + 1];
  }
  Application::Start();
  Log::Start();
  Stellarium::Start();
  Write_Parameters();
  Motor::Start();
  Parameter::Read();
  Time::Set(Parameter::Longitude());
  Alignment::Start();
  Sky_Line::Start();
  Sky_Line::Read();
  Data::Start();
  User::Start();
  const Motor::Position park =
      Numerics::Position_Of(Earth::Direction_Of(Parameter::Park_Altitude(), Parameter::Park_Azimuth(), false));
  Motor::Define(Parameter::First_Acceleration(), Parameter::Second_Acceleration(), Parameter::Maximum_Speed(), park,
                Parameter::Pole_Height(), Parameter::Meridian_Flip_Offset());
  Telescope::Start(Telescope_Updated);

  std::thread manager;
  std::thread pictures;
  User::Execute(
      [&] {
        manager = std::thread(Manager);
        if (!Folder.empty()) pictures = std::thread(Take_Pictures);
      },
      Post,
      [&] {
        {
          const std::lock_guard<std::mutex> guard(Lock);
          Is_Closing = true;
          Changed.notify_all();
        }
        if (manager.joinable()) manager.join();
        Telescope::Close();
      });
  if (pictures.joinable()) pictures.join();
  User::Finish();
  Motor::Finish();
  Log::Stop();
  return 0;
}
