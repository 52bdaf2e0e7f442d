// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The value types of the mount drive (unit Motor): mount positions and speeds, motor
// states, controller versions and board temperatures, and the records of the motion
// planning of the two axes. They live here, below the mount drive, because the
// sky-to-mount conversion returns them. No behaviour beyond a few field accessors.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "astronomy/angle.h"
#include "astronomy/time.h"
#include "foundation/exceptions.h"
#include "pointing/device.h"

namespace Motor {

// A quantity of the motion planning: degrees, degrees per second or per second squared.
using Value = double;
using Values = Device::Per_Drive<Value>;

struct Parameters {
  Value Vm = 0.0;  // maximum speed
  Value Am = 0.0;  // maximum acceleration
  Device::Drive D = Device::D1;
};

// The two axis angles as the mount would have them on its normal pier side: First is the
// hour angle plus 180 degrees, Second the declination.
struct Position {
  Angle::Value First{};
  Angle::Value Second{};
  bool Is_Defined = false;
  friend bool operator==(const Position&, const Position&) = default;
};

struct Position_Data {
  Position Positions{};   // actual axis positions (normal-side convention)
  Position Offsets{};     // guiding offsets the controller has added
  bool Inverted = false;  // the mount stands on the other pier side
  friend bool operator==(const Position_Data&, const Position_Data&) = default;
};

// The angle each axis turns per second.
struct Speed {
  Angle::Signed First = 0;
  Angle::Signed Second = 0;
  friend bool operator==(const Speed&, const Speed&) = default;
};
inline constexpr Speed Resting{0, 0};

// Whether a plan to follow a target logs one beyond the axis limits as an error: not for
// one of the moments a search tries, which tells its own outcome.
enum class Beyond_Limits : std::uint8_t { Told, Untold };

enum class State : std::uint8_t {
  Disconnected = 0,
  Fault = 1,
  Startup = 2,
  Ready = 3,
  Parked = 4,
  Parking = 5,
  Directing = 6,
  Positioned = 7,
  Positioning = 8,
  Update = 9,
  Terminated = 10,
};
std::string Image_Of(State item);

// Called on the motor receiver thread with every new motor state.
using State_Handler_Access = std::function<void(State)>;

enum class Hardware_Version : std::uint8_t {
  Stepper_Version_0 = 0,
  Stepper_Version_1 = 1,
  Unknown = 2,
  Undefined = 3,
};

// A board temperature in steps of 1/16 degree Celsius, -273.25 .. 3276.75.
class Celsius {
 public:
  static constexpr std::int32_t Raw_First = -4372;
  static constexpr std::int32_t Raw_Last = 52428;
  // Constraint_Error outside the range.
  constexpr explicit Celsius(std::int32_t sixteenths = Raw_First) : raw_(Checked(sixteenths)) {}
  static Celsius Of_Degrees(double degrees);  // rounded to 1/16 degree
  constexpr std::int32_t Raw() const { return raw_; }
  constexpr double Degrees() const { return raw_ / 16.0; }
  std::string Image() const;  // one decimal: "21.5"
  friend constexpr bool operator==(Celsius, Celsius) = default;

 private:
  static constexpr std::int32_t Checked(std::int32_t raw) {
    if (raw < Raw_First || raw > Raw_Last) {
      throw Constraint_Error("Motor.Celsius out of range");
    }
    return raw;
  }
  std::int32_t raw_;
};
// The controller reports no temperature.
inline constexpr Celsius Unknown_Board_Temperature{Celsius::Raw_First};

// What the running point-to-point move is for.
enum class Movement : std::uint8_t { Directing = 0, Parking = 1, Positioning = 2 };

// No representation of a target lies within the axis limits (or more than one).
QV_DECLARE_EXCEPTION(At_Limit, "Motor.At_Limit");
// A query reached a controller link whose thread has ended.
QV_DECLARE_EXCEPTION(Driver_Closing, "Motor.Driver_Closing");
// A slice the stepper layer could not plan (an action a controller would refuse, a count
// beyond 32 bits): nothing of it is sent.
QV_DECLARE_EXCEPTION(Not_Planned, "Motor.Not_Planned");
// An axis the stepper layer planned beyond its bound from the profile at the end of every
// slot of a slice: nothing of the slice is sent.
QV_DECLARE_EXCEPTION(Drive_Behind, "Motor.Drive_Behind");

// Accessors of a position.
constexpr Position Position_Of(Angle::Value first, Angle::Value second) { return {first, second, true}; }
constexpr bool Is_Defined(const Position& item) { return item.Is_Defined; }
constexpr Angle::Value First_Of(const Position& item) { return item.First; }
constexpr Angle::Value Second_Of(const Position& item) { return item.Second; }
constexpr void Set_Undefined(Position& item) { item.Is_Defined = false; }

// Per axis the difference modulo the full circle; defined when both are.
constexpr Position operator-(const Position& left, const Position& right) {
  return {left.First - right.First, left.Second - right.Second, left.Is_Defined && right.Is_Defined};
}
// Per axis the signed difference the shorter way (-180 <= d < 180 degrees).
constexpr Speed Speed_Of(const Position& left, const Position& right) {
  return {Angle::Signed_Difference(left.First, right.First), Angle::Signed_Difference(left.Second, right.Second)};
}

// ---- motion planning records ----------------------------------------------------------

// One axis's planned motion: from Tb to Tm the speed changes from Vb at rate A, from Tm to
// Td it is V, from Td to Tf it changes at rate -A, from Tf on it is Ve; Se is reached at Te.
struct Profile {
  Value Sb = 0.0;
  Value Se = 0.0;
  Time::Ut Tb{};
  Time::Ut Tm{};
  Time::Ut Td{};
  Time::Ut Tf{};
  Time::Ut Te{};
  Value V = 0.0;
  Value Vb = 0.0;
  Value Ve = 0.0;
  Value A = 0.0;
  Value E = 0.0;  // speed tolerance; always 0
};

// One slice of a profile as the stepper layer gets it; durations in nanoseconds from the
// slice's start.
struct Delta_Profile {
  Value Sb = 0.0;
  Value Vb = 0.0;
  Value V = 0.0;
  Value A = 0.0;
  Value Se = 0.0;
  Value Ve = 0.0;
  Time::Ut Dtm{};
  Time::Ut Dtd{};
  Time::Ut Dtf{};
};
using Update_Profile = Device::Per_Drive<Delta_Profile>;

// Axis positions and guiding offsets in degrees, as the stepper layer reports them.
struct Information {
  Values Positions{};
  Values Offsets{};
};

}  // namespace Motor
