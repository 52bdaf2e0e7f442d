// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The main window: the keyboard as a hand box. Arrow keys (and the keypad's 2, 4, 6, 8)
// move the mount while held, + and - (Page Up, Page Down) change the rate, Backspace stops,
// Enter confirms. A leading key (*, / or Tab) starts a number; digits follow, and Enter
// makes the numbered object of the target list the target and slews to it (0 parks).

#include <cstdint>
#include <limits>
#include <mutex>
#include <string>
#include <utility>

#include "foundation/exceptions.h"
#include "ui/user_input.h"
#include "ui/user_private.h"
#include "ui/user_seams.h"

namespace User {

namespace {

namespace Keys = Gui::Key_Codes;
using Private::Window_State;

bool Is_Entering_Number() {
  return Private::With_State([](Window_State& state) { return state.Is_Entering_Number; });
}

// A keypad command for the input queue; dropped while a number is typed, except Stop.
void Put(Device::Command the_command) {
  if (the_command != Device::Command::Stop && Is_Entering_Number()) return;
  Input::Put(the_command, Input::Source::Keypad);
}

void Start_New_Number(Name::Selector number_id) {
  if (Input::Is_Active()) return;  // not while a move or rate change runs
  Private::With_State([number_id](Window_State& state) {
    state.The_Number_Id = number_id;
    state.Is_Entering_Number = true;
    state.The_Number = 0;
  });
}

void Handle_Number(int digit) {
  Private::With_State([digit](Window_State& state) {
    if (!state.Is_Entering_Number) return;
    const std::int64_t number = std::int64_t{state.The_Number} * 10 + digit;
    if (number > std::numeric_limits<std::int32_t>::max()) {
      state.Is_Entering_Number = false;
    } else {
      state.The_Number = static_cast<std::int32_t>(number);
    }
  });
}

void Abandon_Number() {
  Private::With_State([](Window_State& state) { state.Is_Entering_Number = false; });
}

// A motion key: the command while held; its release ends it and counts as its digit.
void Motion_Key(Gui::Key_Event key_event, Device::Command the_command, int digit) {
  if (key_event == Gui::Key_Event::Key_Pressed) {
    Put(the_command);
  } else {
    Put(Device::Command::No_Command);
    if (digit >= 0) Handle_Number(digit);
  }
}

bool Is_Motion_Key(Gui::Key_Code key_code) {
  switch (key_code) {
    case Keys::Kp_Left:
    case Keys::Kp_Right:
    case Keys::Kp_Up:
    case Keys::Kp_Down:
    case Keys::Kp_2:
    case Keys::Kp_4:
    case Keys::Kp_6:
    case Keys::Kp_8:
    case Keys::K_Left:
    case Keys::K_Right:
    case Keys::K_Up:
    case Keys::K_Down:
    case Keys::Kp_Add:
    case Keys::Kp_Subtract:
    case Keys::K_Page_Up:
    case Keys::K_Page_Down:
      return true;
    default:
      return false;
  }
}

}  // namespace

void Key_Handler(Gui::Key_Event key_event, Gui::Key_Code key_code) {
  try {
    const bool is_press = key_event == Gui::Key_Event::Key_Pressed;
    const auto [page, ignore_next] =
        Private::With_State([](Window_State& state) { return std::pair(state.The_Page, state.Ignore_Next); });
    if (page == Page::Is_Setup) {
      // The page's boxes take the keys; a move whose key was held when the page came up
      // still ends with the key's release.
      if (!is_press && key_code == Keys::K_Menu) {
        Private::With_State([](Window_State& state) { state.Ignore_Next = false; });
      }
      if (!is_press && Is_Motion_Key(key_code)) Input::Put(Device::Command::No_Command, Input::Source::Keypad);
      return;
    }
    if (is_press && ignore_next) return;
    Private::Log(std::string(is_press ? "Key pressed: " : "Key released: ") + " " + std::to_string(key_code));
    switch (key_code) {
      case Keys::Kp_Left:
      case Keys::Kp_4:
      case Keys::K_Left:
        Motion_Key(key_event, Device::Command::Move_Left, 4);
        break;
      case Keys::Kp_Right:
      case Keys::Kp_6:
      case Keys::K_Right:
        Motion_Key(key_event, Device::Command::Move_Right, 6);
        break;
      case Keys::Kp_Up:
      case Keys::Kp_8:
      case Keys::K_Up:
        Motion_Key(key_event, Device::Command::Move_Up, 8);
        break;
      case Keys::Kp_Down:
      case Keys::Kp_2:
      case Keys::K_Down:
        Motion_Key(key_event, Device::Command::Move_Down, 2);
        break;
      case Keys::Kp_Add:
      case Keys::K_Page_Up:
        Motion_Key(key_event, Device::Command::Increase, -1);
        break;
      case Keys::Kp_Subtract:
      case Keys::K_Page_Down:
        Motion_Key(key_event, Device::Command::Decrease, -1);
        break;
      case Keys::K_Back:
        if (is_press) {
          Put(Device::Command::Stop);
        } else {
          Abandon_Number();
        }
        break;
      case Keys::Kp_Enter:
      case Keys::K_Return:
        if (is_press) {
          Input::Put(Device::Command::Enter, Input::Source::Keypad);
        } else {
          Put(Device::Command::No_Command);
        }
        break;
      case Keys::Kp_0:
      case Keys::Kp_1:
      case Keys::Kp_3:
      case Keys::Kp_5:
      case Keys::Kp_7:
      case Keys::Kp_9:
        if (!is_press) Handle_Number(static_cast<int>(key_code - Keys::Kp_0));
        break;
      case Keys::Kp_Multiply:
        if (!is_press) Start_New_Number(Name::Selector::Enumerated);
        break;
      case Keys::K_Tab:
      case Keys::K_Delete:
        if (!is_press) Start_New_Number(Name::Selector::Caldwell);
        break;
      case Keys::Kp_Divide:
        if (!is_press) Start_New_Number(Name::Selector::Messier);
        break;
      case Keys::Kp_Decimal:
        if (!is_press) {
          const bool is_next_or_clear = Private::With_State(
              [](Window_State& state) { return state.Is_Expert_Mode && state.Next_Clear_Button.Is_Enabled; });
          if (is_next_or_clear) {
            Private::Run_As_Action(Handle_Next_Or_Clear);
          } else {
            Abandon_Number();
          }
        }
        break;
      case Keys::K_Menu:
        Private::With_State([is_press](Window_State& state) { state.Ignore_Next = is_press; });
        break;
      default:
        if (!is_press) Abandon_Number();
        break;
    }
  } catch (...) {
    Private::Error("Key_Handler failed");
  }
}

void Enter_Handling(bool is_a_synch) {
  const std::lock_guard<std::recursive_mutex> guard(Private::Window_Lock());
  const auto [adds_or_adjusts, number] = Private::With_State([](Window_State& state) {
    const bool adds = state.Is_Expert_Mode && state.Operation_Button.Is_Enabled;
    std::optional<std::pair<Name::Selector, std::int32_t>> typed;
    if (!adds && state.Is_Entering_Number) {
      typed = std::pair(state.The_Number_Id, state.The_Number);
      state.Is_Entering_Number = false;
    }
    return std::pair(adds, typed);
  });
  if (adds_or_adjusts) {
    // The operation button, pressed as the user would: on the toolkit's action thread, so
    // that a long computation there never holds up the input queue's Stop.
    Private::Run_As_Action(Handle_Add_Or_Adjust);
    return;
  }
  if (number) {
    const auto [number_id, value] = *number;
    if (value == 0) {
      Private::Set_Park_Position();
      Signal_Action(Action::Define_Target);
      Signal_Action(Action::Park);
      return;
    }
    for (const Name::Id& item : Private::Target_Ids()) {
      if (Name::Matches(item, number_id, static_cast<std::uint32_t>(value))) {
        Private::Choose_Object(item);
        Signal_Action(Action::Define_Target);
        Signal_Action(Action::Go_To);
        return;
      }
    }
    return;
  }
  const auto [goes, has_no_controller] = Private::With_State([](Window_State& state) {
    return std::pair(state.The_Target_Selection == Target_Selection::Target_Object && state.Goto_Park.Is_Enabled,
                     state.The_Status <= Telescope::State::Startup);
  });
  if (goes) {
    Signal_Action(Action::Go_To);
  } else if (is_a_synch && has_no_controller) {
    // A client's synch while no controller is taken is told as the window's own is.
    Private::Error(Synch_Not_Executed);
    Show_Notice(Synch_Not_Executed);
  }
}

namespace Private {

void Reset_Keyboard() {
  With_State([](Window_State& state) {
    state.Is_Entering_Number = false;
    state.The_Number = 0;
    state.The_Number_Id = Name::Selector::Enumerated;
    state.Ignore_Next = false;
  });
}

}  // namespace Private

}  // namespace User
