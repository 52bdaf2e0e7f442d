// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// Helpers of the application control's tests: a site with its own data folder, log and
// standing clock (Fixture::At_Site), the window without a window (User works on its own
// state), a favorites file of the test's choosing, and a telescope that records the
// manager's requests and answers the information record the test sets.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "app/control.h"
#include "app/control_seams.h"
#include "sky/favorites.h"
#include "sky/name.h"
#include "tests/sky/site.h"
#include "ui/user.h"
#include "ui/user_seams.h"

namespace Control_Tests {

using namespace std::chrono_literals;

// As main does: the window thread's application exists before the program runs (on the
// test's main thread), and stays for the life of the process.
inline void Make_Window_Application() {
  if (QCoreApplication::instance() != nullptr) return;
  static int argc = 1;
  static char name[] = "test_app";
  static char* argv[] = {name, nullptr};
  new QApplication(argc, argv);
}

// Records every call the control makes of the telescope and the target list.
class Recorder {
 public:
  void Add(const std::string& call) {
    {
      std::lock_guard guard(lock_);
      calls_.push_back(call);
    }
    changed_.notify_all();
  }
  std::vector<std::string> Calls() {
    std::lock_guard guard(lock_);
    return calls_;
  }
  int Count(const std::string& call) {
    std::lock_guard guard(lock_);
    return static_cast<int>(std::count(calls_.begin(), calls_.end(), call));
  }
  // Waits at most ten seconds (a loaded machine) until Call has been made Times times.
  bool Wait_For(const std::string& call, int times = 1) {
    std::unique_lock guard(lock_);
    return changed_.wait_for(guard, 10s, [&] { return std::count(calls_.begin(), calls_.end(), call) >= times; });
  }
  void Clear() {
    std::lock_guard guard(lock_);
    calls_.clear();
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<std::string> calls_;
};

class Control_Test : public Fixture::At_Site {
 protected:
  Control_Test() : At_Site(Os::Clock::Utc(2026, 3, 20, 21, 0, 0.2)) {
    Start_Log("Control, Lx200, Stellarium, Debug");
    Enter();
    Control::Seams::Outside outside = Control::Seams::Program_Outside();
    outside.Start = [this](Telescope::Information_Update_Handler) { calls_.Add("Start"); };
    outside.Close = [this] { calls_.Add("Close"); };
    outside.Information = [this] {
      calls_.Add("Information");
      std::lock_guard guard(data_lock_);
      return data_;
    };
    outside.Define_Space_Access = [this](Telescope::Get_Space_Access access, const Name::Id& id) {
      {
        std::lock_guard guard(data_lock_);
        access_ = std::move(access);
        access_id_ = id;
      }
      calls_.Add("Define_Space_Access");
    };
    outside.Set = [this](Telescope::Orientation) { calls_.Add("Set"); };
    outside.Halt = [this] { calls_.Add("Halt"); };
    outside.Park = [this] {
      calls_.Add("Park");
      return parks_.load();
    };
    outside.Align = [this] { calls_.Add("Align"); };
    outside.Synch_On_Target = [this] { calls_.Add("Synch_On_Target"); };
    outside.Synch_Park_Position = [this] { calls_.Add("Synch_Park_Position"); };
    // As the telescope, it takes no follow whose link has withdrawn it.
    outside.Follow = [this](Time::Ut arrival, const Telescope::Claim& claim) {
      calls_.Add("Follow " + std::to_string(arrival.count()));
      {
        std::lock_guard guard(data_lock_);
        claim_ = claim;
      }
      return follows_.load() && !(claim && claim->Is_Withdrawn());
    };
    outside.Position_To = [this](const Name::Id&) { calls_.Add("Position_To"); };
    outside.Clear_Targets = [this] {
      User::Clear_Targets();
      calls_.Add("Clear_Targets");
    };
    outside.Update_Targets = [this] {
      User::Update_Targets();
      calls_.Add("Update_Targets");
    };
    outside.Define = [this](Name::Id_List_Access targets) {
      User::Define(targets);
      calls_.Add("Define");
    };
    outside.Show_Error = [this](const std::string& text) { calls_.Add("Show_Error " + text); };
    Control::Seams::Use(outside);
    User::Set_Action_Handler_For_Tests(Control::User_Action_Handler);
  }
  // The stand-in telescope is at rest when the manager closes: it would wait for a moving
  // one to stop on the standing clock.
  ~Control_Test() override {
    Set_Data(State_Data(Telescope::State::Stopped));
    Control::Reset_For_Tests();
  }

  // The favorites file, read as start-up reads it.
  static void Favorites(const std::string& lines) {
    std::ofstream(Favorites::Filename(), std::ios::binary) << lines;
    Name::Read_Favorites();
  }

  void Set_Data(const Telescope::Data& data) {
    std::lock_guard guard(data_lock_);
    data_ = data;
  }
  Telescope::Data State_Data(Telescope::State state) {
    Telescope::Data data;
    data.Status = state;
    data.Actual_Direction = Space::Direction_Of(10.0, 45.0);
    data.Universal_Time = Time::Universal();
    return data;
  }
  // The claim of the follow asked for last.
  Telescope::Claim Last_Claim() {
    std::lock_guard guard(data_lock_);
    return claim_;
  }
  // The position function the telescope was handed last, asked now.
  Space::Direction Target_Now() {
    std::lock_guard guard(data_lock_);
    return access_ ? access_(access_id_, Time::Universal()) : Space::Unknown_Direction;
  }

  // Advances the clock to the manager's next wake-up and waits until it has refreshed.
  void Next_Wake_Up() {
    const int before = calls_.Count("Information");
    clock_.Advance(500ms);
    ASSERT_TRUE(calls_.Wait_For("Information", before + 1));
  }

  Recorder calls_;
  std::atomic<bool> follows_{true};  // what the stand-in telescope answers a follow
  std::atomic<bool> parks_{true};    // what it answers a park
  std::mutex data_lock_;
  Telescope::Data data_{};
  Telescope::Get_Space_Access access_;
  Name::Id access_id_{};
  Telescope::Claim claim_;
};

}  // namespace Control_Tests
