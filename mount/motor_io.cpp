// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "mount/motor_io.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "foundation/exceptions.h"
#include "foundation/integer_image.h"
#include "foundation/log.h"
#include "foundation/real_image.h"
#include "mount/motor_io_planner.h"
#include "mount/motor_io_protocol.h"
#include "pointing/parameter.h"

namespace Motor::Io {

namespace {

Log::Traces Trace{"Stepper"};

// Zero stands for not defined; Freq refuses it, so a tick conversion made before Define throws
// instead of giving zero periods.
Natural the_frequency = 0;
Device::Steps_Per_Revolution the_nspr{};
// The first-step and cruise periods of each axis at its maximum acceleration and speed, in ticks.
// Define works them out once, and Move, Direct and Startup_Initialization use them from here.
Device::Per_Drive<Natural> the_c0{};
Device::Per_Drive<Natural> the_cm{};

[[noreturn]] void Internal_Error(const char* what) { throw Constraint_Error(std::string("Motor.Io: ") + what); }

// Rounded throws first for anything that is not finite or exceeds 32 bits, so just the sign is
// left to check. A value such as -0.4 rounds to 0 and passes.
Natural Natural_Of(double x) {
  const std::int32_t result = Rounded(x);
  if (result < 0) {
    throw Constraint_Error("Motor.Io: negative period");
  }
  return result;
}

double Spr(Device::Drive d) { return static_cast<double>(Nspr_Of(d)); }

}  // namespace

// Narrows a 64-bit count, throwing where a plain cast would silently change the value.
std::int32_t Checked_32(std::int64_t value) {
  if (value < std::numeric_limits<std::int32_t>::min() || value > Natural_Last) {
    throw Constraint_Error("Motor.Io: step or tick count beyond 32 bits");
  }
  return static_cast<std::int32_t>(value);
}

Natural Checked_Natural(std::int64_t value) {
  if (value < 0 || value > Natural_Last) {
    throw Constraint_Error("Motor.Io: value outside 0 .. 2**31 - 1");
  }
  return static_cast<Natural>(value);
}

std::string Image_Of(Step_Direction item) {
  switch (item) {
    case Step_Direction::Backward:
      return "BACKWARD";
    case Step_Direction::Forward:
      return "FORWARD";
    case Step_Direction::Undefined:
      return "UNDEFINED";
  }
  // Reached only when the value is none of the enumerators.
  return "?";
}

std::string Image_Of(Acceleration_Kind item) {
  switch (item) {
    case Acceleration_Kind::Accelerate:
      return "ACCELERATE";
    case Acceleration_Kind::Decelerate:
      return "DECELERATE";
    case Acceleration_Kind::Keep_Speed:
      return "KEEP_SPEED";
  }
  return "?";
}

void Set_Controller_Thread(const char* name, const char* trace_category) {
  // Linux takes thread names of at most 15 characters plus the terminator and rejects longer ones
  // whole, so the name is cut to keep it from being lost.
  pthread_setname_np(pthread_self(), std::string(name).substr(0, 15).c_str());
  // Priority 30 of the real-time range: below the system's interrupt threads, above
  // every ordinary thread.
  sched_param parameter{};
  parameter.sched_priority = 30;
  const int result = pthread_setschedparam(pthread_self(), SCHED_FIFO, &parameter);
  // The call returns its error number instead of setting errno. A refusal, as for a process
  // without real-time rights, is logged and the thread goes on at its ordinary priority.
  if (result != 0) {
    Log::Traces trace{trace_category};
    trace.Write(std::string(name) + ": real-time priority refused (" + std::strerror(result) + ")");
  }
}

// A full list throws and stays unchanged. An empty cruise is logged as an error but still stored,
// so the count grows by one either way.
void Action_List::Append(const Action& item) {
  if (count_ >= Capacity) {
    throw Constraint_Error("Motor.Io: more than 16 actions in one list");
  }
  if (item.K == Acceleration_Kind::Keep_Speed && item.S == 0 && item.N == 0) {
    Trace.Error("action list for => S = N = 0");
  }
  items_[static_cast<std::size_t>(count_++)] = item;
}

const Action& Action_List::operator[](int index) const {
  if (index < 0 || index >= count_) {
    throw Constraint_Error("Motor.Io: action index");
  }
  return items_[static_cast<std::size_t>(index)];
}

Action& Action_List::operator[](int index) {
  if (index < 0 || index >= count_) {
    throw Constraint_Error("Motor.Io: action index");
  }
  return items_[static_cast<std::size_t>(index)];
}

bool operator==(const Action_List& left, const Action_List& right) {
  // The counts are compared first, which keeps std::equal from reading past the end of the right
  // list.
  return left.count_ == right.count_ && std::equal(left.begin(), left.end(), right.begin());
}

// Rounds to the nearest integer, halves away from zero. Both checks come before the cast because
// converting a NaN or an out-of-range double to an integer is undefined in C++.
std::int32_t Rounded(double x) {
  if (!std::isfinite(x)) {
    throw Constraint_Error("Motor.Io: not a finite number");
  }
  const double r = std::round(x);
  if (r < -2147483648.0 || r > 2147483647.0) {
    throw Constraint_Error("Motor.Io: value beyond 32 bits");
  }
  return static_cast<std::int32_t>(r);
}

Natural Freq() {
  if (the_frequency <= 0) {
    Internal_Error("controller frequency not defined");
  }
  return the_frequency;
}

Device::Step_Number Nspr_Of(Device::Drive the_drive) { return the_nspr[the_drive]; }

// From rest, one step of 360 / Spr degrees takes sqrt(2 * 360 / (Spr * a)) seconds, hence the 720.
// With 36,000 steps per revolution and 2 degrees/s² that is sqrt(0.01) = 0.1 s, or 100,000 ticks
// at 1 MHz before First_Step_Factor is applied. An acceleration of zero gives no finite number and
// throws.
Natural C0_Of(Motor::Value a, Device::Drive d) {
  return Natural_Of(Freq() * First_Step_Factor * std::sqrt(720.0 / (Spr(d) * std::abs(a))));
}

// Ticks between two steps at speed v, without its sign; the direction has to be carried
// separately. At 1 MHz and 36,000 steps per revolution, 1 or -1 degree/s gives 10,000 ticks, and
// speeds below about 0.0000047 degrees/s give Infinite. So does a speed of zero, whose division is
// not finite.
Natural Dt_Of(Motor::Value v, Device::Drive d) {
  try {
    // A speed too slow for a 32-bit period stands still. An axis that tracks at almost no
    // speed meets this many times a second, so the range is checked here rather than left
    // to Rounded's exception.
    const double r = std::round(Freq() * 360.0 / (Spr(d) * v));
    // The lower bound is excluded as well, because the absolute value of -2**31 does not fit in 32
    // bits.
    if (!std::isfinite(r) || r <= -2147483648.0 || r > 2147483647.0) {
      return Infinite;
    }
    // A speed high enough to round to less than half a tick gives 0 here, which Action_List_For
    // treats as a move without ramps.
    return std::abs(static_cast<std::int32_t>(r));
  } catch (const Constraint_Error&) {
    // Freq throws while the frequency is undefined; that too is answered with Infinite.
    return Infinite;
  }
}

// Degrees to the nearest whole step, so converting back with S_Of can differ by up to half a step.
// A result beyond 32 bits is logged with the offending angle and the exception passed on, since no
// step count could stand in for it.
std::int32_t N_Of(Motor::Value s, Device::Drive d) {
  try {
    return Rounded(Spr(d) * s / 360.0);
  } catch (const Constraint_Error&) {
    Trace.Error("S =>" + Real_Image::Image_Of(s));
    throw;
  }
}

Motor::Value S_Of(std::int32_t n, Device::Drive d) { return n * 360.0 / Spr(d); }

// The inverse of Dt_Of apart from the sign: the speed returned is a magnitude, and Infinite maps
// back to standstill.
Motor::Value V_Of(Natural c, Device::Drive d) {
  if (c == Infinite) {
    return 0.0;
  }
  return Freq() * 360.0 / (Spr(d) * c);
}

std::int64_t Ticks_Of(Time::Ut t) {
  // f x t exactly: the product of ticks per second and nanoseconds, rounded to whole ticks,
  // halves outward.
  const __int128 product = static_cast<__int128>(Freq()) * t.count();
  const __int128 billion = 1'000'000'000;
  __int128 q = product / billion;
  const __int128 r = product % billion;
  // Division truncates toward zero and the remainder takes the sign of the product, so its
  // magnitude decides the rounding. At 1 MHz, 1,500 ns is 1.5 ticks and becomes 2, and -1,500 ns
  // becomes -2.
  if (2 * (r < 0 ? -r : r) >= billion) {
    q += product < 0 ? -1 : 1;
  }
  if (q < std::numeric_limits<std::int64_t>::min() || q > std::numeric_limits<std::int64_t>::max()) {
    throw Constraint_Error("Motor.Io: ticks beyond 64 bits");
  }
  return static_cast<std::int64_t>(q);
}

Natural C_Of(Time::Ut t) {
  const std::int64_t ticks = Ticks_Of(t);
  if (ticks < 0 || ticks > Natural_Last) {
    throw Constraint_Error("Motor.Io: ticks beyond 32 bits");
  }
  return static_cast<Natural>(ticks);
}

// The same first-step formula for a ramp given by its duration: t ticks from rest to ve mean an
// acceleration of |ve| / (t / f), which is put in place of a.
Natural C0_Of(Natural t, Motor::Value ve, Device::Drive d) {
  const double f = Freq();
  return Natural_Of(f * First_Step_Factor * std::sqrt(720.0 * (t / f) / (Spr(d) * std::abs(ve))));
}

// The number of steps a ramp from rest would need to reach v, at the acceleration that leads from
// v to ve in dt ticks. With 36,000 steps per revolution, v = 1, ve = 3 and one second, the
// acceleration is 2 degrees/s², the way 0.25 degrees and the result 25 steps. Equal speeds divide
// by zero and end at Maximum_N, as do larger counts.
Natural N_Of(Natural dt, Motor::Value v, Motor::Value ve, Device::Drive d) {
  const double n = std::round(dt * v * v / Freq() * Spr(d) / (std::abs(ve - v) * 720.0));
  if (!std::isfinite(n) || n < 0.0 || n > Maximum_N) {
    return Maximum_N;
  }
  return static_cast<Natural>(n);
}

// The shorter way round the circle in steps: whole revolutions are taken off until the result lies
// within half a revolution, with exactly half left as it is. With 36,000 steps, going from 1,000
// to 35,000 is 34,000 forward, one revolution too far, so the result is -2,000. The difference is
// taken in 64 bits because two 32-bit positions can lie further apart than 32 bits hold.
std::int32_t Distance(std::int32_t from, std::int32_t to, Device::Drive d) {
  const std::int64_t spr = Nspr_Of(d);
  const std::int64_t half = spr / 2;
  std::int64_t result = std::int64_t{to} - from;
  if (result > half) {
    result -= (result - half + spr - 1) / spr * spr;
  } else if (result < -half) {
    result += (-half - result + spr - 1) / spr * spr;
  }
  return Checked_32(result);
}

Natural C0(Device::Drive d) { return the_c0[d]; }
Natural Cm(Device::Drive d) { return the_cm[d]; }

void Define(Natural frequency, const Device::Steps_Per_Revolution& steps, const Motor::Parameters& parameters_1,
            const Motor::Parameters& parameters_2, Motor::Values& the_epsilon) {
  // The arguments are checked before anything is stored, so a rejected frequency or step count
  // leaves the previous definition in force.
  if (frequency <= 0) {
    throw Constraint_Error("Motor.Io: controller frequency must be positive");
  }
  for (const auto d : Device::Drives) {
    if (!Device::Is_Step_Number(steps[d])) {
      throw Constraint_Error("Motor.Io: steps per revolution out of range");
    }
  }
  // Frequency and step counts must be stored before the periods below are computed, because C0_Of
  // and Dt_Of read them from here.
  the_frequency = frequency;
  the_nspr = steps;
  // The comparison tolerance handed back to the caller is one step, in degrees.
  the_epsilon[Device::D1] = 360.0 / steps[Device::D1];
  the_epsilon[Device::D2] = 360.0 / steps[Device::D2];
  the_c0[Device::D1] = C0_Of(parameters_1.Am, Device::D1);
  the_c0[Device::D2] = C0_Of(parameters_2.Am, Device::D2);
  the_cm[Device::D1] = Dt_Of(parameters_1.Vm, Device::D1);
  the_cm[Device::D2] = Dt_Of(parameters_2.Vm, Device::D2);
  Planner::Reset();
  Trace.Write("define");
  if (Trace.Is_Enabled()) {
    Trace.Write("  frequency  =>" + Integer_Image::Image_Of(the_frequency));
    Trace.Write("  steps1/rev =>" + Integer_Image::Image_Of(the_nspr[Device::D1]));
    Trace.Write("  steps2/rev =>" + Integer_Image::Image_Of(the_nspr[Device::D2]));
    Trace.Write("  C1 minimum =>" + Integer_Image::Image_Of(Planner::Data_Of(Device::D1).Cmin));
    Trace.Write("  C1 maximum =>" + Integer_Image::Image_Of(Planner::Data_Of(Device::D1).Cmax));
    Trace.Write("  C2 minimum =>" + Integer_Image::Image_Of(Planner::Data_Of(Device::D2).Cmin));
    Trace.Write("  C2 maximum =>" + Integer_Image::Image_Of(Planner::Data_Of(Device::D2).Cmax));
  }
}

void Define(const Motor::Parameters& parameters_1, const Motor::Parameters& parameters_2, Motor::Values& the_epsilon) {
  Define(Parameter::Clocks_Per_Second(), Parameter::Steps_Per_Revolution(), parameters_1, parameters_2, the_epsilon);
}

// Splits a move of s steps into a ramp up, a cruise and a ramp down of equal length. With c_0 =
// 40,000 and c_m = 1,000 a ramp takes 900 steps: a move of 3,000 becomes 900, 1,200 and 900, while
// one of 1,000 is too short for full speed and becomes 500 and 500 without a cruise. Zero steps
// give an empty list.
Action_List Action_List_For(std::int32_t s, Natural c_0, Natural c_m) {
  // Ramp length 9 c0^2 / (16 cm^2), in 64 bits; 0 when it cannot be computed.
  std::int64_t n = 0;
  if (c_m > 0) {
    const std::int64_t cm2 = std::int64_t{c_m} * c_m;
    std::int64_t c02 = 0;
    std::int64_t nine_c02 = 0;
    // Below 2**59 the divisor 16 * cm2 still fits in 64 bits. The products in the numerator are
    // checked for overflow, which leaves n at 0.
    if (cm2 < (std::int64_t{1} << 59) && !__builtin_mul_overflow(std::int64_t{c_0}, std::int64_t{c_0}, &c02) &&
        !__builtin_mul_overflow(c02, std::int64_t{9}, &nine_c02)) {
      n = nine_c02 / (16 * cm2);
      if (n > Natural_Last) {
        n = 0;
      }
    }
  }
  Action_List result;
  if (s == 0) {
    return result;
  }
  // The absolute value of this one number does not fit in 32 bits.
  if (s == std::numeric_limits<std::int32_t>::min()) {
    throw Constraint_Error("Motor.Io: step count out of range");
  }
  const Step_Direction direction = s > 0 ? Step_Direction::Forward : Step_Direction::Backward;
  const Natural steps = std::abs(s);
  // Without a usable ramp length the whole move runs at the constant period c_m, starting and
  // ending without ramps.
  if (n <= 0) {
    result.Append({0, c_m, steps, Acceleration_Kind::Keep_Speed, direction});
    return result;
  }
  Natural m = static_cast<Natural>(n);
  if (steps < 2 * n) {
    m = steps / 2;
  }
  // Halving an odd count leaves one step over, which becomes a cruise of one step, so the total
  // stays exact.
  const Natural r = steps - 2 * m;
  result.Append({0, c_0, m, Acceleration_Kind::Accelerate, direction});
  if (r > 0) {
    result.Append({0, 0, r, Acceleration_Kind::Keep_Speed, direction});
  }
  result.Append({m, 0, m, Acceleration_Kind::Decelerate, direction});
  return result;
}

void Connect() { Protocol::Do_Connect(); }

void Open() {
  Trace.Write("open");
  Protocol::Do_Open_Communication();
}

// Hands over the first-step periods that Define computed, so Define has to come first.
void Startup_Initialization() {
  Trace.Write("startup initialization");
  Protocol::Initialize(the_c0[Device::D1], the_c0[Device::D2]);
}

Motor::Hardware_Version Device_Version() { return Protocol::Connected_Device_Version(); }

void Set_Autoguiding(Device::Autoguiding_Rate the_rate) { Protocol::Do_Set_Autoguiding_Rate(the_rate); }

Device::State Actual_State() { return Protocol::Actual_Device_State(); }

Device::Time_Synch_State Actual_Synch_State() { return Protocol::Actual_Device_Synch_State(); }

// Both angles are converted before the call is made, so one that does not fit in 32 bits throws
// without either axis being redefined.
void Set_Positions(const Motor::Values& the_positions) {
  Protocol::Define_Positions(
      {N_Of(the_positions[Device::D1], Device::D1), N_Of(the_positions[Device::D2], Device::D2)});
}

void Update_Positions(const Motor::Values& offsets) {
  Protocol::Update_Positions({N_Of(offsets[Device::D1], Device::D1), N_Of(offsets[Device::D2], Device::D2)});
}

bool Position_Is_Known() { return Protocol::Position_Known(); }

bool Last_Loss_Is_Garbled() { return Protocol::Last_Loss_Is_Garbled(); }

Motor::Information Actual_Data() {
  // Positions and offsets are taken from one call, so the result is not pieced together from two
  // separate readings.
  const Step_Information data = Protocol::Stepper_Data();
  Motor::Information result;
  result.Positions[Device::D1] = S_Of(data.Positions.M1, Device::D1);
  result.Positions[Device::D2] = S_Of(data.Positions.M2, Device::D2);
  result.Offsets[Device::D1] = S_Of(data.Offsets.M1, Device::D1);
  result.Offsets[Device::D2] = S_Of(data.Offsets.M2, Device::D2);
  return result;
}

Motor::Celsius Actual_Board_Temperature() { return Protocol::Hardware_Board_Temperature(); }

Time::Ut Synchronize_Time() {
  Trace.Write("synchronize time");
  const Time::Ut start = Protocol::Do_Synchronize_Time();
  // The planner starts afresh once the synchronization has returned; if that throws, the planner
  // keeps its state.
  Planner::Reset();
  return start;
}

void Update(const Motor::Update_Profile& profile) {
  Action_List m1;
  Action_List m2;
  Planner::Plan(profile, m1, m2);
  Protocol::Transfer(m1, m2);
}
// The distances are relative. An axis asked for less than half a step rounds to zero and gets an
// empty list. Each axis has its own ramps, so the two may finish at different times.
void Move(const Motor::Values& the_distance) {
  const Action_List m1 =
      Action_List_For(N_Of(the_distance[Device::D1], Device::D1), the_c0[Device::D1], the_cm[Device::D1]);
  const Action_List m2 =
      Action_List_For(N_Of(the_distance[Device::D2], Device::D2), the_c0[Device::D2], the_cm[Device::D2]);
  Trace.Write("move");
  Protocol::Transfer(m1, m2);
}

void Direct(Device::Drive the_drive, Motor::Value with_speed) {
  const Natural period = Dt_Of(with_speed, the_drive);
  // Motion without a target is a move of 2**31 - 1 steps in the direction of the speed. The
  // negative count stops one short of the 32-bit minimum, which Action_List_For refuses.
  const Action_List list = Action_List_For(with_speed > 0.0 ? 2147483647 : -2147483647, the_c0[the_drive], period);
  Trace.Write("direct " + Device::Image_Of(the_drive) + " with speed" + Real_Image::Image_Of(with_speed));
  if (the_drive == Device::D1) {
    Protocol::Transfer(list, No_Actions);
  } else {
    Protocol::Transfer(No_Actions, list);
  }
}

// A sixteenth of n, rounded to nearest with halves outward, but at least one step in the direction
// of n so that a small correction is not lost: 24 gives 2, 23 gives 1, 3 gives 1 and -24 gives -2.
// Widening first keeps the added 8 from overflowing.
Step_Count Offset_Per_Action(std::int32_t n) {
  const std::int64_t steps = n;
  if (steps > 0) {
    return static_cast<Step_Count>(std::max<std::int64_t>((steps + 8) / 16, 1));
  }
  if (steps < 0) {
    return static_cast<Step_Count>(std::min<std::int64_t>((steps - 8) / 16, -1));
  }
  return 0;
}

void Adjust(Device::Drive the_drive, Motor::Value with_speed) {
  Trace.Write("adjust " + Device::Image_Of(the_drive) + " with speed" + Real_Image::Image_Of(with_speed));
  // N_Of applied to degrees per second gives steps per second, which are then divided into the
  // offset for one action.
  Protocol::Do_Adjust(the_drive, Offset_Per_Action(N_Of(with_speed, the_drive)));
}

void Halt() {
  Trace.Write("halt");
  Protocol::Do_Stop();
}

void Close() {
  Trace.Write("close");
  Protocol::Do_Close_Communication();
}

}  // namespace Motor::Io
