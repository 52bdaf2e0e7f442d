// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The hand box's commands on the control thread. While the mount rests they drive an
// axis at the selected directing speed until the key is released; while it tracks they
// add a guiding correction at the selected adjusting speed to one axis (signed by the
// image orientation), or, for a satellite, shift the time at which the target's position
// is taken by 0.05 s per second the key is held.

#include <cmath>
#include <string>

#include "mount/telescope_control_task.h"

namespace Telescope::Control_Task {

namespace {

Task_State& T() { return Task(); }
Drive& Mount() { return The_Drive(); }

int First() { return 0; }
int Last() { return static_cast<int>(T().Moving_Speeds.size()) - 1; }

Angle::Value Speed_At(int index) {
  if (index < 0 || index > Last()) {
    throw Program_Error("Telescope: no moving speed " + std::to_string(index));
  }
  return T().Moving_Speeds[static_cast<std::size_t>(index)];
}

std::string Speed_Image(int index) { return Angle::Image_Of(Speed_At(index), Angle::Units::In_Degrees, 3, true); }

// Selects Index within First .. Upper; an index outside is held at the bound silently.
void Select(int& selection, int index, int upper, const char* line) {
  if (index < First()) {
    selection = First();
  } else if (index > upper) {
    selection = upper;
  } else {
    selection = index;
    Trace.Write(line + Speed_Image(index));
  }
}

void Set_Speed(bool directing, int index) {
  if (directing) {
    Set_Directing_Speed(index);
  } else {
    Set_Adjusting_Speed(index);
  }
}

// The rate commands, the same at rest and while tracking; false for any other command.
bool Rate_Command(Command c, bool directing) {
  switch (c) {
    case Command::Set_Guiding_Rate:
      Set_Speed(directing, First());
      return true;
    case Command::Set_Centering_Rate:
      Set_Speed(directing, First() + 1);
      return true;
    case Command::Set_Finding_Rate:
      Set_Speed(directing, Last() - 1);
      return true;
    case Command::Set_Slewing_Rate:
      Set_Speed(directing, Last());
      return true;
    default:
      return false;
  }
}

// Speed times a sign of +1 or -1, wrapping like every angle.
Angle::Signed Signed_Times(Angle::Value speed, int factor) {
  return factor < 0 ? Angle::Negated(speed) : Angle::Signed_Of(speed);
}

void Adjust_Axis(Device::Drive d, Angle::Signed the_speed, Adjusting_Kind kind) {
  Mount().Adjust(d, the_speed);
  T().The_Adjusting_Kind = kind;
  T().The_State = State::Adjusting;
}

void Adjust_First(int sign) {
  const Angle::Value speed = Speed_At(T().Adjusting_Index);
  Adjust_Axis(Device::D1, Signed_Times(speed, sign * T().First_Adjust_Factor), Adjusting_Kind::First_Adjusting);
}

void Adjust_Second(int sign) {
  const Angle::Value speed = Speed_At(T().Adjusting_Index);
  Adjust_Axis(Device::D2, Signed_Times(speed, sign * T().Second_Adjust_Factor), Adjusting_Kind::Second_Adjusting);
}

void Adjust_Time(Time::Ut factor) {
  T().The_Time_Adjusting_Factor = factor;
  T().The_Adjusting_Start_Time = Time::Universal();
  T().The_Adjusting_End_Time = Never;
  T().The_Adjusting_Kind = Adjusting_Kind::Time_Adjusting;
  T().The_State = State::Adjusting;
}

}  // namespace

void Define_Speeds(const Angle::Values& moving_speeds) {
  T().Moving_Speeds = moving_speeds;
  T().Directing_Index = Last() - 1;
  T().Adjusting_Index = First() + 1;
}

void Set_Orientation(Orientation the_orientation) {
  switch (the_orientation) {
    case Orientation::Correct:
      T().First_Adjust_Factor = 1;
      T().Second_Adjust_Factor = 1;
      break;
    case Orientation::Upside_Down:
      T().First_Adjust_Factor = 1;
      T().Second_Adjust_Factor = -1;
      break;
    case Orientation::Backwards:
      T().First_Adjust_Factor = -1;
      T().Second_Adjust_Factor = 1;
      break;
    case Orientation::Rotated:
      T().First_Adjust_Factor = -1;
      T().Second_Adjust_Factor = -1;
      break;
  }
  Trace.Write("orientation => " + Image_Of(the_orientation));
}

void Set_Directing_Speed(int index) { Select(T().Directing_Index, index, Last(), "set directing speed => "); }

// The fastest speed of the list is never a guiding speed.
void Set_Adjusting_Speed(int index) { Select(T().Adjusting_Index, index, Last() - 1, "set adjusting speed => "); }

void Direct_Handling() {
  const Command c = T().The_User_Command;
  if (Rate_Command(c, true)) {
    return;
  }
  switch (c) {
    case Command::Move_Left:
      Mount().Direct(Device::D1, Angle::Negated(Speed_At(T().Directing_Index)));
      break;
    case Command::Move_Right:
      Mount().Direct(Device::D1, Angle::Signed_Of(Speed_At(T().Directing_Index)));
      break;
    case Command::Move_Up:
      Mount().Direct(Device::D2, Angle::Signed_Of(Speed_At(T().Directing_Index)));
      break;
    case Command::Move_Down:
      Mount().Direct(Device::D2, Angle::Negated(Speed_At(T().Directing_Index)));
      break;
    case Command::End_Move:
      Mount().Stop();
      break;
    case Command::Increase:
      Set_Directing_Speed(T().Directing_Index + 1);
      break;
    case Command::Decrease:
      Set_Directing_Speed(T().Directing_Index - 1);
      break;
    default:  // End_Change
      break;
  }
}

void Adjust_Handling() {
  const Command c = T().The_User_Command;
  if (Rate_Command(c, false)) {
    return;
  }
  switch (c) {
    case Command::Move_Left:
      Adjust_First(-1);
      break;
    case Command::Move_Right:
      Adjust_First(+1);
      break;
    case Command::Move_Up:
      Adjust_Second(+1);
      break;
    case Command::Move_Down:
      Adjust_Second(-1);
      break;
    case Command::End_Move:
    case Command::End_Change:
      End_Adjust();
      break;
    case Command::Increase:
      if (T().Is_Fast_Tracking) {
        Adjust_Time(Time_Adjusting_Factor);
      } else {
        Set_Adjusting_Speed(T().Adjusting_Index + 1);
      }
      break;
    case Command::Decrease:
      if (T().Is_Fast_Tracking) {
        Adjust_Time(-Time_Adjusting_Factor);
      } else {
        Set_Adjusting_Speed(T().Adjusting_Index - 1);
      }
      break;
    default:
      break;
  }
}

void End_Adjust() {
  if (T().The_Adjusting_Kind) {
    switch (*T().The_Adjusting_Kind) {
      case Adjusting_Kind::First_Adjusting:
        Mount().Adjust(Device::D1, Adjusting_Stopped);
        break;
      case Adjusting_Kind::Second_Adjusting:
        Mount().Adjust(Device::D2, Adjusting_Stopped);
        break;
      case Adjusting_Kind::Time_Adjusting:
        T().The_Adjusting_End_Time = Time::Universal();
        break;
    }
  }
  T().The_State = State::Tracking;
}

void Increment_Offset() {
  Task_State& t = T();
  if (t.The_Adjusting_Start_Time == Never) {
    return;
  }
  Time::Ut elapsed;
  if (t.The_Adjusting_End_Time == Never) {  // the key is still held
    const Time::Ut now = Time::Universal();
    elapsed = now - t.The_Adjusting_Start_Time;
    t.The_Adjusting_Start_Time = now;
  } else {
    elapsed = t.The_Adjusting_End_Time - t.The_Adjusting_Start_Time;
    t.The_Adjusting_Start_Time = Never;
    t.The_Adjusting_End_Time = Never;
  }
  if (t.The_Adjusting_Kind == Adjusting_Kind::Time_Adjusting) {
    // Seconds held times seconds of shift per second: 10 s of Increase shift 0.5 s.
    const long double shift = static_cast<long double>(elapsed.count()) * t.The_Time_Adjusting_Factor.count() / 1e9L;
    t.The_Time_Adjustment += Time::Ut{std::llround(shift)};
  }
}

}  // namespace Telescope::Control_Task
