// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The main window without a display: a site, a standing clock, a log, a recorder of the
// actions the window signals to the manager, and a target list as the target thread
// keeps it.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "mount/telescope.h"
#include "pointing/parameter.h"
#include "sky/name.h"
#include "tests/sky/site.h"
#include "ui/user.h"
#include "ui/user_input.h"
#include "ui/user_seams.h"

namespace User {
inline void PrintTo(const Button_View& view, std::ostream* out) {
  *out << '"' << view.Text << "\" " << (view.Is_Enabled ? "enabled" : "disabled");
}
}  // namespace User

namespace Fixture {

class Window : public At_Site {
 protected:
  Window() {
    Enter();
    Start_Log("User, Input, Refraction, Debug");
    User::Set_Message_Box_For_Tests([](const std::string&) {});  // the text is in the view's Last_Error
    User::Set_Action_Handler_For_Tests([this](User::Action item) {
      const std::lock_guard<std::mutex> guard(lock_);
      actions_.push_back(item);
    });
  }
  ~Window() override { User::Input::Close(); }

  // The parameter file with Expert Mode and Synch On Targets as given.
  void Enter_With(bool expert_mode, bool synch_on_targets) {
    std::string text = Parameter_File_For(Site_Values{});
    text.replace(text.find("Synch On Targets = True"), 23,
                 synch_on_targets ? "Synch On Targets = True" : "Synch On Targets = False");
    text.replace(text.find("Expert Mode = False"), 19, expert_mode ? "Expert Mode = True" : "Expert Mode = False");
    std::ofstream(Parameter::Filename(), std::ios::binary) << text;
    Parameter::Read();
    User::Set_Expert_Mode_For_Tests(expert_mode);
  }

  // The actions signalled since the last call.
  std::vector<User::Action> Signalled() {
    const std::lock_guard<std::mutex> guard(lock_);
    std::vector<User::Action> result;
    result.swap(actions_);
    return result;
  }

  // The catalog's list as the target thread holds it, with the ids of these numbers
  // visible, shown in the window.
  void Show_List(Data::Kind kind, std::initializer_list<std::uint32_t> visible) {
    Name::Define(kind);
    *targets_ = Name::Actual_List();
    for (const std::uint32_t number : visible) Set_Visible(number, true);
    User::Define(targets_.get());
  }
  // Changes an id's visibility in the target thread's list (the window learns it with
  // Update_Targets).
  void Set_Visible(std::uint32_t number, bool visible) {
    for (std::int32_t index = 0; index < targets_->Last; ++index) {
      Name::Id& item = targets_->Ids[static_cast<std::size_t>(index)];
      if (item.Element_Number == number) {
        Name::Visibility_Changed_For(item, visible);
        return;
      }
    }
    FAIL() << "no id " << number;
  }
  Name::Id Id_Of(std::uint32_t number) const {
    for (std::int32_t index = 0; index < targets_->Last; ++index) {
      if (targets_->Ids[static_cast<std::size_t>(index)].Element_Number == number) return targets_->Ids[index];
    }
    return Name::No_Id;
  }

  // A report of the state, with a known local direction and no hand adjustment.
  static Telescope::Data Report(Telescope::State status) {
    Telescope::Data data;
    data.Status = status;
    data.Local_Direction = Earth::Direction_Of(Angle::Of_Degrees(40.0), Angle::Of_Degrees(120.0), false);
    return data;
  }

  // Makes the window's target the park position (the first report does).
  void Choose_Park_Position() { User::Show(Report(Telescope::State::Ready)); }

  static bool Contains(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }

  std::unique_ptr<Name::Id_List> targets_ = std::make_unique<Name::Id_List>();

 private:
  std::mutex lock_;
  std::vector<User::Action> actions_;
};

}  // namespace Fixture
