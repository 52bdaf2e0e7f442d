// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "mount/motor.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <istream>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <thread>

#include "foundation/exceptions.h"
#include "foundation/integer_image.h"
#include "foundation/log.h"
#include "foundation/persistent.h"
#include "foundation/real_image.h"
#include "mount/motor_io.h"
#include "mount/motor_io_protocol.h"
#include "mount/motor_seams.h"
#include "pointing/alignment.h"
#include "pointing/parameter.h"

namespace Motor {

namespace {

Log::Traces Trace{"Motor"};

// ---- time arithmetic with overflow checks ----

Time::Ut Sum(Time::Ut left, Time::Ut right) {
  std::int64_t result;
  if (__builtin_add_overflow(left.count(), right.count(), &result)) {
    throw Constraint_Error("Motor: time overflow");
  }
  return Time::Ut{result};
}

Time::Ut Difference(Time::Ut left, Time::Ut right) {
  std::int64_t result;
  if (__builtin_sub_overflow(left.count(), right.count(), &result)) {
    throw Constraint_Error("Motor: time overflow");
  }
  return Time::Ut{result};
}

// A duration in nanoseconds as seconds.
double Seconds(Time::Ut duration) { return static_cast<double>(static_cast<long double>(duration.count()) * 1e-9L); }

// The seconds from x to y.
double Dt(Time::Ut x, Time::Ut y) { return Seconds(Difference(y, x)); }

// Seconds as whole nanoseconds, halves away from zero.
Time::Ut Ns(double seconds) {
  const long double product = static_cast<long double>(seconds) * 1e9L;
  if (!std::isfinite(static_cast<double>(product))) {
    throw Constraint_Error("Motor: duration overflow");
  }
  const long double rounded = std::round(product);
  if (rounded < -9.2233720368547758e18L || rounded >= 9.2233720368547758e18L) {
    throw Constraint_Error("Motor: duration overflow");
  }
  return Time::Ut{static_cast<std::int64_t>(rounded)};
}

std::string Time_Image(Time::Ut t) { return Time::Image_Of(t, false); }

std::string Boolean_Image(bool item) { return item ? "TRUE" : "FALSE"; }

// ---- the unit's state ----

Parameters p1;
Parameters p2;
Values epsilon{};
Values vm{};
Values am{};
Values ll{};
Values ul{};
Values pp{};
Profile m1;
Profile m2;
Profile m1_n;
Profile m2_n;
Time::Ut tb{};
Time::Ut te{};
bool inversion_is_enabled = false;
// The pier side the mount stood on when its time line started, or when a new target's plan
// began while the line ran, until a slice goes out. A plan may turn the stored side over (a
// target beyond the limits of the present side); one that fails before a slice of it went
// out must not leave it turned: the mount stands, or stops, on the side it was on.
std::optional<bool> side_at_line_start;

std::atomic<Movement> the_movement{Movement::Directing};
std::atomic<bool> is_closing{false};
State_Handler_Access the_state_handler;
std::thread the_receiver;

// The stored mount state and Was_Parked, shared by the receiver and the telescope thread.
class Stored_State_Object {
 public:
  Stored_Data Get() const {
    std::lock_guard guard(lock_);
    return data_;
  }
  void Set(const Stored_Data& item) {
    std::lock_guard guard(lock_);
    data_ = item;
  }
  bool Is_Inverted() const {
    std::lock_guard guard(lock_);
    return data_.Is_Inverted;
  }
  void Set_Inverted(bool item) {
    std::lock_guard guard(lock_);
    data_.Is_Inverted = item;
  }
  Values Ap() const {
    std::lock_guard guard(lock_);
    return data_.Actual_Position;
  }
  void Set_Ap(const Values& item) {
    std::lock_guard guard(lock_);
    data_.Actual_Position = item;
  }
  void Set_Parked(bool item) {
    std::lock_guard guard(lock_);
    data_.Is_Parked = item;
    if (item) {
      was_parked_ = true;
    }
  }
  bool Was_Parked() const {
    std::lock_guard guard(lock_);
    return was_parked_;
  }
  void Set_Was_Parked(bool item) {
    std::lock_guard guard(lock_);
    was_parked_ = item;
  }
  bool Was_Read() const {
    std::lock_guard guard(lock_);
    return was_read_;
  }
  void Set_Read(bool item) {
    std::lock_guard guard(lock_);
    was_read_ = item;
  }
  bool Is_Known() const {
    std::lock_guard guard(lock_);
    return is_known_;
  }
  void Set_Known(bool item) {
    std::lock_guard guard(lock_);
    is_known_ = item;
  }

 private:
  mutable std::mutex lock_;
  Stored_Data data_{};
  bool was_parked_ = false;
  bool was_read_ = false;
  bool is_known_ = true;  // the position: false while a state that could not be read stands for it
};

Stored_State_Object& Stored() {
  static Stored_State_Object the_object;
  return the_object;
}

double Unsigned_Degrees(Angle::Value item) { return Angle::Degrees_Of(item); }
double Signed_Degrees(Angle::Value item) { return Angle::Degrees_Of(Angle::Signed_Of(item)); }
double Signed_Degrees(Angle::Signed item) { return Angle::Degrees_Of(item); }

std::string Angle_Image(Value degrees) { return Real_Image::Image_Of(degrees); }

}  // namespace

// ---- stored mount state -------------------------------------------------------------

Stored_Image Image_Of(const Stored_Data& item) {
  Stored_Image image{};
  image[0] = item.Is_Parked ? 1 : 0;
  image[1] = item.Is_Inverted ? 1 : 0;
  std::size_t offset = 2;
  for (const auto d : Device::Drives) {
    std::uint64_t bits;
    std::memcpy(&bits, &item.Actual_Position[d], sizeof bits);
    for (int index = 0; index < 8; ++index) {
      image[offset++] = static_cast<std::uint8_t>(bits >> (8 * index));
    }
  }
  return image;
}

std::optional<Stored_Data> Stored_Data_Of(const Stored_Image& image) {
  if (image[0] > 1 || image[1] > 1) {
    return std::nullopt;
  }
  Stored_Data result;
  result.Is_Parked = image[0] == 1;
  result.Is_Inverted = image[1] == 1;
  std::size_t offset = 2;
  for (const auto d : Device::Drives) {
    std::uint64_t bits = 0;
    for (int index = 0; index < 8; ++index) {
      bits |= std::uint64_t{image[offset++]} << (8 * index);
    }
    double value;
    std::memcpy(&value, &bits, sizeof value);
    if (!std::isfinite(value)) {
      return std::nullopt;
    }
    result.Actual_Position[d] = value;
  }
  return result;
}

// The record's binary form in Telescope.bin; a flag other than 0 or 1 or a position
// that is not a finite number makes the file damaged.
void Write_Binary(std::ostream& stream, const Stored_Data& item) {
  const Stored_Image image = Image_Of(item);
  stream.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
}

void Read_Binary(std::istream& stream, Stored_Data& item) {
  Stored_Image image{};
  if (!stream.read(reinterpret_cast<char*>(image.data()), static_cast<std::streamsize>(image.size()))) {
    QV_RAISE(Binary::End_Error);
  }
  const std::optional<Stored_Data> data = Stored_Data_Of(image);
  if (!data) {
    throw Constraint_Error("Telescope.bin: damaged mount state");
  }
  item = *data;
}

namespace {

std::unique_ptr<Persistent<Stored_Data>> the_telescope;

}  // namespace

void Start() {
  Parameter::Set_Connect_Communication(&Connect_Communication);
  the_telescope.reset();
  the_telescope = std::make_unique<Persistent<Stored_Data>>("Telescope");
  if (the_telescope->Storage_Is_Unreadable()) {
    Set_Stored_Data_Unknown();
  } else if (the_telescope->Storage_Is_Empty()) {
    Set_Stored_Data(std::nullopt);
  } else {
    Set_Stored_Data(the_telescope->Storage);
  }
}

void Finish(Persistent_Storage::Ending ending) {
  if (!the_telescope) return;
  if (ending == Persistent_Storage::Ending::Keep) {
    the_telescope->Discard();
  } else if (!Stored().Is_Known()) {
    // Written, the stand-in position would be taken for the mount's at the next start.
    Trace.Warning("position never established - Telescope.bin left as it was");
    the_telescope->Discard();
  } else {
    the_telescope->Storage = Stored().Get();
  }
  the_telescope.reset();  // writes Telescope.bin unless discarded
}

void Set_Stored_Data(const std::optional<Stored_Data>& item) {
  Stored().Set(item.value_or(Stored_Data{}));
  Stored().Set_Read(item.has_value());
  Stored().Set_Known(true);
}

void Set_Stored_Data_Unknown() {
  Stored().Set(Stored_Data{});
  Stored().Set_Read(false);
  Stored().Set_Known(false);
}

bool Position_Is_Known() { return Stored().Is_Known(); }

void Reset_For_Tests() {
  if (the_telescope) the_telescope->Discard();
  the_telescope.reset();
  Set_Stored_Data(std::nullopt);
  Stored().Set_Was_Parked(false);
}

Stored_Data Stored_State() { return Stored().Get(); }

bool Was_Parked() { return Stored().Was_Parked(); }

// ---- limits, comparisons, profiles ----------------------------------------------------

namespace {

template <typename Io_Define>
void Define_With(Angle::Value first_acceleration, Angle::Value second_acceleration, Angle::Value maximum_speed,
                 const Position& park_position, Angle::Value pole_height, Angle::Value meridian_flip_offset,
                 Io_Define io_define) {
  const double ph = Unsigned_Degrees(pole_height);
  const double mfo = Unsigned_Degrees(meridian_flip_offset);
  p1 = {Unsigned_Degrees(maximum_speed), Unsigned_Degrees(first_acceleration), Device::D1};
  p2 = {Unsigned_Degrees(maximum_speed), Unsigned_Degrees(second_acceleration), Device::D2};
  io_define();
  Trace.Write("Epsilon_1 =>" + Real_Image::Image_Of(epsilon[Device::D1]));
  Trace.Write("Epsilon_2 =>" + Real_Image::Image_Of(epsilon[Device::D2]));
  am[Device::D1] = p1.Am;
  am[Device::D2] = p2.Am;
  vm[Device::D1] = p1.Vm;
  vm[Device::D2] = p2.Vm;
  ll[Device::D1] = -mfo;
  ul[Device::D1] = 180.0 + mfo;
  ll[Device::D2] = ph - 90.0 - epsilon[Device::D2];
  ul[Device::D2] = 270.0 - ph + epsilon[Device::D2];
  pp[Device::D1] = Unsigned_Degrees(park_position.First);
  pp[Device::D2] = Signed_Degrees(park_position.Second);
  Trace.Write("Lower Limit - M1:" + Angle_Image(ll[Device::D1]));
  Trace.Write("            - M2:" + Angle_Image(ll[Device::D2]));
  Trace.Write("Upper Limit - M1:" + Angle_Image(ul[Device::D1]));
  Trace.Write("            - M2:" + Angle_Image(ul[Device::D2]));
  Trace.Write("Park Posit. - M1:" + Angle_Image(pp[Device::D1]));
  Trace.Write("            - M2:" + Angle_Image(pp[Device::D2]));
  m1 = Profile{};
  m2 = Profile{};
  m1_n = Profile{};
  m2_n = Profile{};
  tb = Time::Ut{};
  te = Time::Ut{};
  inversion_is_enabled = false;
  side_at_line_start.reset();
  // A stored position outside the limits cannot be where the mount stands: the file is
  // damaged, and where the mount stands is not known.
  Stored_Data data = Stored().Get();
  bool was_read = Stored().Was_Read();
  if (was_read && !In_Limits(data.Actual_Position)) {
    Trace.Warning("stored position outside the limits - position not known");
    was_read = false;
    Stored().Set_Known(false);
    if (the_telescope) the_telescope->Mark_Damaged();
  }
  if (!was_read) {
    data.Is_Inverted = pp[Device::D1] >= 180.0;
    data.Actual_Position = pp;
    if (data.Is_Inverted) {
      Invert(data.Actual_Position);
    }
    // A state that could not be read tells nothing: the park position stands in for the
    // mount's, which is not taken as established (nothing moves from it before a synch).
    data.Is_Parked = Stored().Is_Known();
  }
  Stored().Set(data);
  Stored().Set_Read(was_read);
  Stored().Set_Was_Parked(data.Is_Parked);
}

}  // namespace

void Define(Angle::Value first_acceleration, Angle::Value second_acceleration, Angle::Value maximum_speed,
            const Position& park_position, Angle::Value pole_height, Angle::Value meridian_flip_offset) {
  Define_With(first_acceleration, second_acceleration, maximum_speed, park_position, pole_height, meridian_flip_offset,
              [] { Io::Define(p1, p2, epsilon); });
}

void Define(Angle::Value first_acceleration, Angle::Value second_acceleration, Angle::Value maximum_speed,
            const Position& park_position, Angle::Value pole_height, Angle::Value meridian_flip_offset,
            std::int32_t clocks_per_second, const Device::Steps_Per_Revolution& steps_per_revolution) {
  Define_With(first_acceleration, second_acceleration, maximum_speed, park_position, pole_height, meridian_flip_offset,
              [&] { Io::Define(clocks_per_second, steps_per_revolution, p1, p2, epsilon); });
}

Values Epsilon() { return epsilon; }
Values Lower_Limit() { return ll; }
Values Upper_Limit() { return ul; }
Values Park_Position() { return pp; }
Parameters P1() { return p1; }
Parameters P2() { return p2; }

void Invert(Values& the_position) {
  the_position[Device::D1] = the_position[Device::D1] - 180.0;
  if (the_position[Device::D1] < 0.0) {
    the_position[Device::D1] += 360.0;
  }
  the_position[Device::D2] = 180.0 - the_position[Device::D2];
}

bool In_Limits(Value item, Device::Drive d) { return ll[d] <= item && item < ul[d]; }

bool In_Limits(const Values& item) {
  return In_Limits(item[Device::D1], Device::D1) && In_Limits(item[Device::D2], Device::D2);
}

Value Distance(Value from, Value to, Device::Drive d) {
  if (!std::isfinite(from) || !std::isfinite(to)) {
    throw Constraint_Error("Motor.Distance: not a number");
  }
  const double quotient = std::round((Stored().Ap()[d] - from) / 360.0);
  if (quotient < -2147483648.0 || quotient > 2147483647.0) {
    throw Constraint_Error("Motor.Distance: overflow");
  }
  const double r = quotient;
  const double fp = from + 360.0 * r;
  if (Trace.Is_Enabled()) {
    Trace.Write("Distance ");
    Trace.Write("  From:" + Angle_Image(from));
    Trace.Write("  To  :" + Angle_Image(to));
  }
  double tp = to + 360.0 * (r + 1.0);
  if ((tp - fp) / 360.0 > 1.0e6) {
    throw Constraint_Error("Motor.Distance: overflow");
  }
  while (tp > fp) {
    tp -= 360.0;
  }
  const double tpl = tp;
  const double tpu = tp + 360.0;
  if (tpu >= ul[d]) {
    if (tpl < ll[d]) {
      QV_RAISE(At_Limit);
    }
    return tpl - fp;
  }
  if (tpl < ll[d]) {
    return tpu - fp;
  }
  QV_RAISE(At_Limit);
}

bool Assigned(Values& the_values, const Position& the_position) {
  const double v1 = Unsigned_Degrees(the_position.First);
  double v2 = Unsigned_Degrees(the_position.Second);
  if (v2 > ul[Device::D2] + epsilon[Device::D2]) {
    v2 -= 360.0;
  }
  bool is_inverted = Stored().Is_Inverted();
  if (Trace.Is_Enabled()) {
    Trace.Write("Assigned - V1:" + Angle_Image(v1) + " - V2:" + Angle_Image(v2) +
                " - INV: " + Boolean_Image(is_inverted));
  }
  Values se;
  se[Device::D1] = v1;
  se[Device::D2] = v2;
  the_values = se;
  if (is_inverted) {
    Invert(se);
  }
  if (!In_Limits(se)) {
    if (!inversion_is_enabled) {
      return false;
    }
    is_inverted = !is_inverted;
    Stored().Set_Inverted(is_inverted);
  }
  if (is_inverted) {
    Invert(the_values);
  }
  return true;
}

bool Assigned(const Position& the_position, const Speed& the_speed) {
  Values values;
  if (!Assigned(values, the_position)) {
    return false;
  }
  m1.Se = values[Device::D1];
  m1.Ve = Signed_Degrees(the_speed.First);
  m2.Se = values[Device::D2];
  m2.Ve = Signed_Degrees(the_speed.Second);
  if (Stored().Is_Inverted()) {
    m2.Ve = -m2.Ve;
  }
  return true;
}

bool Is_Equal(Value left, Value right, Device::Drive d) { return std::abs(left - right) < epsilon[d]; }

bool Is_Equal(const Values& left, const Values& right) {
  return Is_Equal(left[Device::D1], right[Device::D1], Device::D1) &&
         Is_Equal(left[Device::D2], right[Device::D2], Device::D2);
}

bool Is_Zero(const Values& item) {
  return std::abs(item[Device::D1]) < epsilon[Device::D1] && std::abs(item[Device::D2]) < epsilon[Device::D2];
}

Values Difference_Of(const Values& left, const Values& right) {
  Values result;
  result[Device::D1] = left[Device::D1] - right[Device::D1];
  result[Device::D2] = left[Device::D2] - right[Device::D2];
  return result;
}

void Initialize_Profile(Time::Ut t, Value s, Value v, Profile& m) {
  m.Tb = t;
  m.Tm = t;
  m.Td = t;
  m.Tf = t;
  m.Te = Sum(t, Time_Delta);
  m.Sb = s;
  m.Se = s;
  m.Vb = v;
  m.Ve = v;
  m.V = v;
  m.A = 0.0;
}

void Split(Profile& m, Profile& mn) {
  const Profile old = m;
  mn = m;
  mn.Te = te;
  m.Tb = te;
  const double sb = old.Sb;
  const double vb = old.Vb;
  const double v = old.V;
  const double a = old.A;
  if (te < old.Tm) {
    mn.Ve = vb + a * Dt(tb, te);
    mn.Se = sb + Dt(tb, te) * (mn.Ve + vb) / 2.0;
    mn.Tm = te;
    mn.Td = te;
    mn.Tf = te;
    mn.V = mn.Ve;
  } else if (te <= old.Td) {
    mn.Ve = v;
    mn.Se = sb + Dt(tb, old.Tm) * (vb + v) / 2.0 + v * Dt(old.Tm, te);
    mn.Td = te;
    mn.Tf = te;
    m.Tm = te;
  } else if (te < old.Tf) {
    mn.Ve = v - a * Dt(old.Td, te);
    mn.Se = sb + Dt(tb, old.Tm) * (vb + v) / 2.0 + v * Dt(old.Tm, old.Td) + Dt(old.Td, te) * (mn.Ve + v) / 2.0;
    mn.Tf = te;
    m.Tm = te;
    m.Td = te;
    m.V = mn.Ve;
  } else if (te < old.Te) {
    mn.Ve = old.Ve;
    mn.Se = sb + Dt(tb, old.Tm) * (vb + v) / 2.0 + v * Dt(old.Tm, old.Td) + Dt(old.Td, old.Tf) * (v + old.Ve) / 2.0 +
            old.Ve * Dt(old.Tf, te);
    m.Tm = te;
    m.Td = te;
    m.Tf = te;
  } else {
    mn.Ve = old.Ve;
    mn.Se = old.Se;
    m.Tm = te;
    m.Td = te;
    m.Tf = te;
    m.V = old.Ve;
  }
  m.Sb = mn.Se;
  m.Vb = mn.Ve;
}

Get_Result Get(Time::Ut t, Time::Ut t_begin, Delta_Profile& p) {
  Time::Ut dtn = Difference(t, t_begin);
  if (dtn.count() == 0) {
    return {p.Sb, p.Vb, t_begin};
  }
  if (p.Dtm.count() != 0) {
    if (dtn < p.Dtm) {
      const double dt = Seconds(dtn);
      const double w = p.Vb + p.A * dt;
      return {p.Sb + (p.Vb + w) * dt / 2.0, w, t_begin};
    }
    p.Sb = p.Sb + (p.V + p.Vb) * Seconds(p.Dtm) / 2.0;
    p.Dtd = Difference(p.Dtd, p.Dtm);
    p.Dtf = Difference(p.Dtf, p.Dtm);
    t_begin = Sum(t_begin, p.Dtm);
    dtn = Difference(t, t_begin);
    p.Dtm = Time::Ut{};
    p.Vb = p.V;
  }
  if (p.Dtd.count() != 0) {
    if (dtn < p.Dtd) {
      return {p.Sb + p.V * Seconds(dtn), p.V, t_begin};
    }
    p.Sb = p.Sb + p.V * Seconds(p.Dtd);
    p.Dtf = Difference(p.Dtf, p.Dtd);
    t_begin = Sum(t_begin, p.Dtd);
    dtn = Difference(t, t_begin);
    p.Dtd = Time::Ut{};
    p.Vb = p.V;
  }
  if (p.Dtf.count() != 0) {
    if (dtn < p.Dtf) {
      const double dt = Seconds(dtn);
      const double w = p.V - p.A * dt;
      return {p.Sb + (p.V + w) * dt / 2.0, w, t_begin};
    }
    p.Sb = p.Sb + (p.Ve + p.V) * Seconds(p.Dtf) / 2.0;
    t_begin = Sum(t_begin, p.Dtf);
    dtn = Difference(t, t_begin);
    p.Dtf = Time::Ut{};
    p.Vb = p.Ve;
  }
  return {p.Sb + p.Ve * Seconds(dtn), p.Ve, t_begin};
}

void Change_Time(Time::Ut t) {
  tb = Sum(t, Time_Delta);
  te = Sum(t, 2 * Time_Delta);
  if (Trace.Is_Enabled()) {
    Trace.Write("change time => " + Time_Image(t));
    Trace.Write("Tb => " + Time_Image(tb));
    Trace.Write("Te => " + Time_Image(te));
  }
}

Delta_Profile Delta_Of(const Profile& slice) {
  return {slice.Sb,
          slice.Vb,
          slice.V,
          slice.A,
          slice.Se,
          slice.Ve,
          Difference(slice.Tm, slice.Tb),
          Difference(slice.Td, slice.Tb),
          Difference(slice.Tf, slice.Tb)};
}

Update_Profile Next_Slice() {
  if (Trace.Is_Enabled()) {
    Log_Values("M1 before split", m1);
    Log_Values("M2 before split", m2);
  }
  Split(m1, m1_n);
  Split(m2, m2_n);
  if (Trace.Is_Enabled()) {
    Log_Values("M1_N", m1_n);
    Log_Values("M2_N", m2_n);
    Log_Values("M1 after split", m1);
    Log_Values("M2 after split", m2);
  }
  Update_Profile profile;
  profile[Device::D1] = Delta_Of(m1_n);
  profile[Device::D2] = Delta_Of(m2_n);
  return profile;
}

void Update() {
  side_at_line_start.reset();
  Io::Update(Next_Slice());
}

void Log_Values(const std::string& t, const Profile& m) {
  if (!Trace.Is_Enabled()) {
    return;
  }
  Trace.Write(t);
  Trace.Write("  Tb => " + Time_Image(m.Tb));
  Trace.Write("  Tm => " + Time_Image(m.Tm));
  Trace.Write("  Td => " + Time_Image(m.Td));
  Trace.Write("  Tf => " + Time_Image(m.Tf));
  Trace.Write("  Te => " + Time_Image(m.Te));
  Trace.Write("  Sb => " + Angle_Image(m.Sb));
  Trace.Write("  Se => " + Angle_Image(m.Se));
  Trace.Write("  V  =>" + Real_Image::Image_Of(m.V));
  Trace.Write("  Vb =>" + Real_Image::Image_Of(m.Vb));
  Trace.Write("  Ve =>" + Real_Image::Image_Of(m.Ve));
  Trace.Write("  A  =>" + Real_Image::Image_Of(m.A));
}

Profile& M1() { return m1; }
Profile& M2() { return m2; }
Time::Ut Slice_Begin() { return tb; }
Time::Ut Slice_End() { return te; }
void Set_Slice(Time::Ut the_tb, Time::Ut the_te) {
  tb = the_tb;
  te = the_te;
}

// ---- approach planning ----------------------------------------------------------------
//
// How a profile is fitted. An axis at sb with speed vb at tb is to be at se with speed ve
// at te, dt = te - tb seconds later: it has to cover Dse = Distance (sb, se), and its
// speed may change at no more than am. A profile has room for two ramps: from vb at
// rate a to the cruise speed v (tb .. tm), v (tm .. td), from v at rate -a (td .. tf),
// then ve (tf .. te).
//
// The distances that decide the shape, with dv = vb - ve and h = dv**2 / (2 am) (what
// one full ramp between vb and ve takes off a cruise at the faster of the two speeds, or
// adds to a cruise at the slower one):
//   Dsi = dt (vb + ve) / 2    the speed changes evenly from vb to ve over all of dt.
//                             A longer distance must speed up first (a > 0), a shorter
//                             one slow down first (a < 0).
//   Dsa = max (vb, ve) dt - h one ramp at am and the rest of dt at the faster speed:
//                             the longest distance with a single ramp.
//   Dsb = min (vb, ve) dt + h the same at the slower speed: the shortest distance with
//                             a single ramp.
//   Dsu = Dsi + k, Dsl = Dsi - k, k = am dt**2 / 4 - h / 2
//                             ramps at am up and down (down and up) that meet with no
//                             cruise: the longest (shortest) distance any profile within
//                             am covers in dt. With the peak speed vp = (am dt + vb + ve) / 2
//                             it is (2 vp**2 - vb**2 - ve**2) / (2 am) = Dsi + k.
// A distance outside [Dsl, Dsu] cannot be covered in dt.
//
// One ramp (vb /= ve, Dsb <= Dse <= Dsa): a single ramp of T seconds between vb and ve,
// |dv| / am <= T <= dt, so its rate dv / T stays within am, and a cruise for the rest of
// dt. A ramp at the start leaves a cruise at ve and covers ve dt + dv T / 2; a ramp at the
// end follows a cruise at vb and covers vb dt - dv T / 2. Beyond Dsi the ramp comes first
// when ve is the faster speed (case 1) and last when vb is (case 2); short of Dsi it is
// the other way round (cases 3 and 4). Solving for T gives the ramp's duration. The
// profile's first ramp stays empty (tm = tb, v = vb); the one ramp is its second ramp
// (td .. tf). The duration is held to whole nanoseconds, so the distance the profile
// then covers is checked against Dse, to within a step.
//
// Two ramps (every other case): a = am from Dsi on, -am short of it; the ramps take
// (v - vb) / a and (v - ve) / a and the cruise the rest of dt. They cover Dse when
//   v**2 - (vb + ve + a dt) v + (vb**2 + ve**2) / 2 + a Dse = 0,
// a quadratic whose discriminant is Z = X + Y for a = am and X - Y for a = -am, with
//   X = (am dt)**2 - dv**2,  Y = 2 am (dt (vb + ve) - 2 Dse).
// Its root v = (vb + ve + a dt + q) / 2, q = -sqrt Z for a = am and +sqrt Z for a = -am,
// is the cruise speed that both ramps reach within dt (the other root would need a cruise
// of negative length); Z = 0 where Dse is Dsu or Dsl, two ramps that meet. A cruise
// faster than vm fails. Rounding may leave Z or a ramp's duration a little below zero:
// they are taken as zero.
//
// The earliest arrival (Has_Arriving_Time): ramps at am from vb up to W and down to ve
// cover (2 W**2 - vb**2 - ve**2) / (2 am) = |D|, so W = sqrt (am |D| + X) with
// X = (vb**2 + ve**2) / 2, and they take T = (2 W - vb - ve) / am (the speeds mirrored for
// a move the other way). Where W is above vm the axis cruises at vm between the ramps:
// T = (vm**2 + X + am D - (vb + ve) vm) / (am vm), the two ramps to and from vm and the
// cruise over what they leave of D.

bool Has_Arriving_Time(Profile& m, const Parameters& p) {
  try {
    const double the_vm = p.Vm;
    const double the_am = p.Am;
    if (std::abs(m.Ve) > the_vm) {
      Trace.Warning("Speed =>" + Real_Image::Image_Of(m.Ve) + " (target not reachable)");
      return false;
    }
    Log_Values("Has_Arriving_Time", m);
    const double d = Distance(m.Sb, m.Se, p.D);
    double x = (m.Vb * m.Vb + m.Ve * m.Ve) / 2.0;
    double y = the_am * d;
    const double w = std::sqrt(std::abs(y) + x);  // the peak speed of two ramps that meet
    if (w == 0.0) {
      m.Te = m.Tb;
      return true;
    }
    double t;
    if (w <= the_vm) {
      t = -y > x ? (2.0 * w + m.Vb + m.Ve) / the_am : (2.0 * w - m.Vb - m.Ve) / the_am;
    } else {
      // A cruise at the maximum speed between the ramps, in the direction of the move: the
      // ramps to and from it fit into the distance whatever the speeds at its ends. (Told
      // by the terms below, an axis that already runs fast towards its target would seem
      // to be there almost at once.)
      const bool is_backward = y < 0.0;
      x = x + the_vm * the_vm;
      y = y - (m.Vb + m.Ve) * the_vm;
      t = is_backward ? (x - y) / (the_vm * the_am) : (x + y) / (the_vm * the_am);
    }
    m.Te = Sum(m.Tb, Ns(t));
    return true;
  } catch (const Constraint_Error&) {
    // A time or distance beyond what the arithmetic can hold: no plan.
    Trace.Termination(std::current_exception());
    return false;
  }
}

namespace {

// What Approaches knows of a profile before it picks a shape (see above).
struct Approach_Distances {
  Time::Ut dte;  // te - tb
  double dt;     // the same in seconds
  double dse;    // the distance to cover
  double vb;
  double ve;
  double dv;  // vb - ve; 0 when the two are within the profile's speed tolerance
  double dsi;
  double dsa;
  double dsb;
  double dsl;
  double dsu;
};

void Trace_Approach(const Profile& m) {
  if (Trace.Is_Enabled()) {
    Trace.Write("Sb  => " + Angle_Image(m.Sb));
    Trace.Write("Se  => " + Angle_Image(m.Se));
    Trace.Write("Tb  => " + Time_Image(m.Tb));
    Trace.Write("Te  => " + Time_Image(m.Te));
    Trace.Write("Vb  =>" + Real_Image::Image_Of(m.Vb));
    Trace.Write("Ve  =>" + Real_Image::Image_Of(m.Ve));
  }
}

Approach_Distances Distances_Of(const Profile& m, const Parameters& p) {
  Approach_Distances d;
  d.dte = Difference(m.Te, m.Tb);
  d.dt = Seconds(d.dte);
  d.dse = Distance(m.Sb, m.Se, p.D);
  d.vb = m.Vb;
  d.ve = m.Ve;
  d.dsi = d.dt * (d.vb + d.ve) / 2.0;
  d.dv = d.vb - d.ve;
  if (std::abs(d.vb - d.ve) < m.E) {
    d.dv = 0.0;
  }
  const double h = d.dv * d.dv / (2.0 * p.Am);
  d.dsa = std::max(d.vb, d.ve) * d.dt - h;
  d.dsb = std::min(d.vb, d.ve) * d.dt + h;
  const double k = p.Am * d.dt * d.dt / 4.0 - h / 2.0;
  d.dsl = d.dsi - k;
  d.dsu = d.dsi + k;
  if (Trace.Is_Enabled()) {
    Trace.Write("Dte =>" + Integer_Image::Image_Of(d.dte.count()));
    Trace.Write("Dse =>" + Real_Image::Image_Of(d.dse));
    Trace.Write("Dsi =>" + Real_Image::Image_Of(d.dsi));
    Trace.Write("Dsa =>" + Real_Image::Image_Of(d.dsa));
    Trace.Write("Dsb =>" + Real_Image::Image_Of(d.dsb));
    Trace.Write("Dsl =>" + Real_Image::Image_Of(d.dsl));
    Trace.Write("Dsu =>" + Real_Image::Image_Of(d.dsu));
  }
  return d;
}

// Whether the distance lies within [Dsl, Dsu]: no tolerance below, a step above.
bool Is_Within_Reach(const Approach_Distances& d, double e, double eps) {
  if (d.dse < d.dsl - e) {
    Trace.Warning("Dse < Dsl");
    return false;
  }
  if (d.dse > d.dsu + eps) {
    Trace.Warning("Dse > Dsu");
    return false;
  }
  return true;
}

// The one ramp at the start, a cruise at ve after it; returns the distance covered.
double Ramp_At_Start(Profile& m, const Approach_Distances& d) {
  const Time::Ut dtf = Ns(2.0 * (d.dse - d.ve * d.dt) / d.dv);
  const double ramp = Seconds(dtf);
  m.A = d.dv / ramp;
  m.Td = m.Tb;
  m.Tf = Sum(m.Tb, dtf);
  if (Trace.Is_Enabled()) {
    Trace.Write("Dtf =>" + Integer_Image::Image_Of(dtf.count()));
  }
  return d.ve * d.dt + d.dv * ramp / 2.0;
}

// A cruise at vb, the one ramp at the end; returns the distance covered.
double Ramp_At_End(Profile& m, const Approach_Distances& d) {
  const Time::Ut dtd = Ns((2.0 * d.dse - d.dt * (d.vb + d.ve)) / d.dv);
  const double ramp = Seconds(Difference(d.dte, dtd));
  m.A = d.dv / ramp;
  m.Td = Sum(m.Tb, dtd);
  m.Tf = m.Te;
  if (Trace.Is_Enabled()) {
    Trace.Write("Dtd =>" + Integer_Image::Image_Of(dtd.count()));
  }
  return d.vb * d.dt - d.dv * ramp / 2.0;
}

bool Fit_One_Ramp(Profile& m, const Approach_Distances& d, double eps) {
  m.Tm = m.Tb;
  m.V = d.vb;
  const bool beyond_dsi = d.dse >= d.dsi;
  const bool speeding_up = d.ve > d.vb;
  const int the_case = beyond_dsi ? (speeding_up ? 1 : 2) : (speeding_up ? 3 : 4);
  static const char* const case_lines[] = {"", "@1 Dse >= Dsi & Ve > Vb", "@2 Dse >= Dsi & Ve < Vb",
                                           "@3 Dse < Dsi & Ve > Vb", "@4 Dse < Dsi & Ve < Vb"};
  if (Trace.Is_Enabled()) {
    Trace.Write(case_lines[the_case]);
  }
  const double x = beyond_dsi == speeding_up ? Ramp_At_Start(m, d) : Ramp_At_End(m, d);
  if (Trace.Is_Enabled()) {
    Trace.Write("M.A =>" + Real_Image::Image_Of(m.A));
  }
  if (std::abs(d.dse - x) > eps) {
    Trace.Error("@" + std::to_string(the_case) + " Dse <> X - Dse -> " + Real_Image::Image_Of(d.dse) + " - X => " +
                Real_Image::Image_Of(x));
    return false;
  }
  return true;
}

// The ramp rate a and the term q of the cruise speed's root, from the discriminant.
struct Ramp_Rate {
  double a;
  double q;
};

Ramp_Rate Rate_Of(const Approach_Distances& d, double x, double y, double am, double eps) {
  Ramp_Rate r{0.0, 0.0};
  if (d.dse < d.dsi) {
    r.a = -am;
    const double z = x - y;
    if (z > 0.0) {
      r.q = std::sqrt(z);
    } else if (z < -eps) {
      Trace.Error("X - Y => " + Real_Image::Image_Of(z));
    }
  } else {
    r.a = am;
    const double z = x + y;
    if (z > 0.0) {
      r.q = -std::sqrt(z);
    } else if (z < -eps) {
      Trace.Error("X + Y => " + Real_Image::Image_Of(z));
    }
  }
  return r;
}

bool Fit_Two_Ramps(Profile& m, const Approach_Distances& d, const Parameters& p, double eps) {
  m.Tf = m.Te;
  const double x = (p.Am * d.dt) * (p.Am * d.dt) - d.dv * d.dv;
  const double y = 2.0 * p.Am * (d.dt * (d.vb + d.ve) - 2.0 * d.dse);
  if (Trace.Is_Enabled()) {
    Trace.Write("X   =>" + Real_Image::Image_Of(x));
    Trace.Write("Y   =>" + Real_Image::Image_Of(y));
  }
  const Ramp_Rate r = Rate_Of(d, x, y, p.Am, eps);
  double v = (d.vb + d.ve + r.a * d.dt + r.q) / 2.0;
  if (std::abs(v) - p.Vm > eps) {
    Trace.Warning("speed to high => " + Real_Image::Image_Of(v));
    return false;
  }
  v = std::clamp(v, -p.Vm, p.Vm);
  // The ramps' ends; a rounding error of up to 100 microseconds passes without a word.
  Time::Ut dtm = Ns((v - d.vb) / r.a);
  if (dtm.count() < 0) {
    if (dtm.count() < -100'000) {
      Trace.Error("Dtm => " + Integer_Image::Image_Of(dtm.count()));
    }
    dtm = Time::Ut{};
  }
  Time::Ut dtd = Difference(d.dte, Ns((v - d.ve) / r.a));
  if (dtm > dtd) {
    if ((dtd - dtm).count() < -100'000) {
      Trace.Error("Dtd =>" + Integer_Image::Image_Of(dtd.count()));
    }
    dtd = dtm;
  }
  m.A = r.a;
  m.V = v;
  m.Tm = Sum(m.Tb, dtm);
  m.Td = Sum(m.Tb, dtd);
  return true;
}

}  // namespace

bool Approaches(Profile& m, const Parameters& p) {
  try {
    Trace_Approach(m);
    if (std::abs(m.Ve) > p.Vm) {
      return false;
    }
    const Approach_Distances d = Distances_Of(m, p);
    const double eps = epsilon[p.D];
    if (!Is_Within_Reach(d, m.E, eps)) {
      return false;
    }
    if (d.dv != 0.0 && d.dsb <= d.dse && d.dse <= d.dsa) {
      return Fit_One_Ramp(m, d, eps);
    }
    return Fit_Two_Ramps(m, d, p, eps);
  } catch (const Constraint_Error&) {
    // A time or distance beyond what the arithmetic can hold: no plan.
    Trace.Termination(std::current_exception());
    return false;
  }
}

namespace {

void Trace_Target(const char* first, const char* second, const char* speed_first, const char* speed_second,
                  const Position& position, const Speed& speed) {
  if (Trace.Is_Enabled()) {
    Trace.Write(first + Angle_Image(Unsigned_Degrees(position.First)));
    Trace.Write(second + Angle_Image(Unsigned_Degrees(position.Second)));
    Trace.Write(speed_first + Angle_Image(Signed_Degrees(speed.First)));
    Trace.Write(speed_second + Angle_Image(Signed_Degrees(speed.Second)));
  }
}

}  // namespace

Time::Ut Arriving_Time(const Position& at_position, const Speed& with_speed) {
  Trace_Target("arriving at - first  => ", "            - second => ", "speed       - first  => ",
               "            - second => ", at_position, with_speed);
  if (!Assigned(at_position, with_speed) || !Has_Arriving_Time(m1, p1) || !Has_Arriving_Time(m2, p2)) {
    return Never;
  }
  const Time::Ut tend = Time::Synchronized_Universal_Of(std::max(m1.Te, m2.Te), Time_Delta);
  m1.Te = tend;
  m2.Te = tend;
  Trace.Write("arriving time => " + Time_Image(tend));
  return tend;
}

Time::Ut Time_When_At(const Position& the_position) { return Arriving_Time(the_position, Resting); }

bool Approach_Target_At(const Position& the_position, const Speed& with_speed) {
  Trace_Target("approach - first  => ", "         - second => ", "speed    - first  => ", "         - second => ",
               the_position, with_speed);
  if (!Assigned(the_position, with_speed)) {
    Trace.Warning("target not within limits");
    return false;
  }
  if (!Approaches(m1, p1)) {
    Trace.Warning("M1 not reachable");
    return false;
  }
  Log_Values("approach M1", m1);
  if (!Approaches(m2, p2)) {
    Trace.Warning("M2 not reachable");
    return false;
  }
  Log_Values("approach M2", m2);
  return true;
}

bool Following(const Position& to, const Speed& final_speed, Time::Ut at_time, Beyond_Limits beyond) {
  Trace_Target("following - first  => ", "          - second => ", "  speed   - first  => ", "          - second => ",
               to, final_speed);
  if (Trace.Is_Enabled()) {
    Trace.Write("  At Time          => " + Time_Image(at_time));
  }
  inversion_is_enabled = false;
  if (!Assigned(to, final_speed)) {
    if (beyond == Beyond_Limits::Told) {
      Trace.Error("target not within limits (check limit definitions)");
    }
    return false;
  }
  m1.Te = at_time;
  if (!Approaches(m1, p1)) {
    return false;
  }
  Log_Values("follow M1", m1);
  m2.Te = at_time;
  if (!Approaches(m2, p2)) {
    return false;
  }
  Log_Values("follow M2", m2);
  return true;
}

Time::Ut Time_For_Positioning(const Values& to) {
  side_at_line_start.reset();
  Values pe = to;
  Stored_Data state = Stored().Get();
  Trace.Write("Time_For_Positioning To - M1:" + Angle_Image(to[Device::D1]) + " - M2:" + Angle_Image(to[Device::D2]));
  Trace.Write("                     AP - M1:" + Angle_Image(state.Actual_Position[Device::D1]) +
              " - M2:" + Angle_Image(state.Actual_Position[Device::D2]));
  Trace.Write("                 Is_Inverted: " + Boolean_Image(state.Is_Inverted));
  if (to[Device::D1] >= 180.0) {
    Invert(pe);
    Stored().Set_Inverted(true);
  } else if (state.Is_Inverted) {
    Stored().Set_Inverted(false);
  }
  const Values distances = Difference_Of(pe, state.Actual_Position);
  if (Is_Zero(distances)) {
    return Time::In_The_Past;
  }
  Io::Move(distances);
  Time::Ut longest{};
  for (const auto d : Device::Drives) {
    const double s = std::abs(distances[d]);
    const double t = s >= vm[d] * vm[d] / am[d] ? s / vm[d] + vm[d] / am[d] : 2.0 * std::sqrt(s / am[d]);
    longest = std::max(longest, Ns(t));
  }
  return Sum(Time::Universal(), longest);
}

Time::Ut Time_When_Parked() {
  the_movement = Movement::Parking;
  return Time_For_Positioning(pp);
}

Time::Ut Time_When_Positioned(const Position& to) {
  the_movement = Movement::Positioning;
  Values target;
  target[Device::D1] = Unsigned_Degrees(to.First);
  target[Device::D2] = Signed_Degrees(to.Second);
  return Time_For_Positioning(target);
}

// ---- the mount drive ------------------------------------------------------------------

namespace {

void Call_Handler(State the_state) {
  if (the_state_handler) {
    the_state_handler(the_state);
  }
}

// The mean period of the Synchronised reports, traced while they come one after another.
class Period_Trace {
 public:
  // A Synchronised report; Continues: the one before it was one too.
  void Count(bool continues) {
    if (!continues || !started_) {
      start_time_ = Time::Universal();
      counter_ = 0;
      started_ = true;
    } else {
      ++counter_;
      if (Trace.Is_Enabled()) {
        Trace.Write("<COUNTER>" + Integer_Image::Image_Of(counter_));
        Trace.Write("<DURATION>" +
                    Real_Image::Image_Of(Seconds(Difference(Time::Universal(), start_time_)) / counter_));
      }
    }
  }
  void Restart() { started_ = false; }

 private:
  std::int64_t counter_ = 0;
  Time::Ut start_time_{};
  bool started_ = false;
};

// The controller stands: where, and whether that is the park position.
State Stopped_State() {
  const Values ap = Io::Actual_Data().Positions;
  Stored().Set_Ap(ap);
  const bool is_inverted = Stored().Is_Inverted();
  Trace.Write("Stopped AP - M1:" + Angle_Image(ap[Device::D1]));
  Trace.Write("           - M2:" + Angle_Image(ap[Device::D2]));
  Trace.Write("     - Inverted: " + Boolean_Image(is_inverted));
  Values app = pp;
  if (is_inverted) {
    Invert(app);
  }
  // A position that is not known stands at the park position by assumption only.
  if (Stored().Is_Known() && Is_Equal(ap, app)) {
    Stored().Set_Parked(true);
    return State::Parked;
  }
  Stored().Set_Parked(false);
  return Stored().Was_Parked() ? State::Positioned : State::Ready;
}

// The controller runs the slices: the telescope thread hears of every such report.
State Synchronised_State(State the_last_state, Period_Trace& period) {
  Stored().Set_Ap(Io::Actual_Data().Positions);
  Stored().Set_Parked(false);
  Call_Handler(State::Update);
  period.Count(the_last_state == State::Update);
  return State::Update;
}

// The controller runs a move of its own: what the move is for.
State Moving_State() {
  Stored().Set_Ap(Io::Actual_Data().Positions);
  Stored().Set_Parked(false);
  switch (the_movement.load()) {
    case Movement::Directing:
      return State::Directing;
    case Movement::Parking:
      return State::Parking;
    case Movement::Positioning:
      return State::Positioning;
  }
  return State::Disconnected;
}

State Motor_State_Of(Device::State s, State the_last_state, Period_Trace& period) {
  switch (s) {
    case Device::State::Disconnected:
      return State::Disconnected;
    case Device::State::Startup:
      return State::Startup;
    case Device::State::Initialized:
      return State::Ready;
    case Device::State::Stopped:
      return Stopped_State();
    case Device::State::Synchronised:
      return Synchronised_State(the_last_state, period);
    case Device::State::Moving:
      return Moving_State();
    case Device::State::Fault:
      return State::Fault;
  }
  return State::Disconnected;
}

// The receiver's loop: every controller report becomes a motor state, and a state that
// differs from the last one (and every Update) goes to the handler. So does a loss handed
// on as a report the link did not know that the link has found since to be the line's (a
// run of such reports: the line no longer speaks the protocol).
void Receive_Reports() {
  State the_last_state = State::Update;
  bool handed_on_garbled = false;  // the loss handed on last came from a report the link did not know
  Period_Trace period;
  while (!is_closing) {
    try {
      const State the_state = Motor_State_Of(Io::Actual_State(), the_last_state, period);
      const bool is_garbled = the_state == State::Disconnected && Io::Last_Loss_Is_Garbled();
      const bool is_line_lost_since =
          the_state == State::Disconnected && the_last_state == State::Disconnected && handed_on_garbled && !is_garbled;
      if ((the_state != State::Update && the_state != the_last_state) || is_line_lost_since) {
        handed_on_garbled = is_garbled;
        Call_Handler(the_state);
        period.Restart();
      }
      the_last_state = the_state;
    } catch (const Driver_Closing&) {
      // The link has ended: ask again only after a pause, or leave when closing.
      if (!is_closing) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    } catch (...) {
      // The thread's outer level: whatever a report raised is logged and the loop goes on.
      Trace.Termination(std::current_exception());
      // A link that fails at once, again and again, must not keep this real-time thread busy.
      if (!is_closing) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    }
  }
  Call_Handler(State::Terminated);
}

void Receive() {
  try {
    Io::Set_Controller_Thread("the_receiver", "Motor");
    Receive_Reports();
  } catch (...) {
    Trace.Termination(std::current_exception());
  }
}

}  // namespace

bool Is_Stepper() { return true; }

void Connect_Communication() { Io::Connect(); }

void Open_Communication(State_Handler_Access state_handler) {
  if (the_receiver.joinable()) {
    Close_Communication();
  }
  the_state_handler = std::move(state_handler);
  is_closing = false;
  Io::Open();
  the_receiver = std::thread(Receive);
}

void Close_Communication() {
  Trace.Write("close communication");
  is_closing = true;
  try {
    Io::Close();
  } catch (...) {
    // Shut-down: whatever closing the link raised, the receiver thread must still be
    // joined, or the program could not end; the failure is logged.
    Trace.Termination(std::current_exception());
  }
  if (the_receiver.joinable()) {
    the_receiver.join();
  }
}

void Initialize() { Io::Startup_Initialization(); }

void Define_Positions() { Io::Set_Positions(Stored().Ap()); }

void Synch_Park_Position() {
  side_at_line_start.reset();
  Values app = pp;
  const bool is_inverted = pp[Device::D1] >= 180.0;
  Stored().Set_Inverted(is_inverted);
  if (is_inverted) {
    Invert(app);
  }
  Stored().Set_Known(true);
  Io::Set_Positions(app);
}

bool Synch_Position(const Position& to) {
  side_at_line_start.reset();
  inversion_is_enabled = true;
  Values v;
  if (Assigned(v, to)) {
    Stored().Set_Ap(v);
    Stored().Set_Known(true);
    Io::Set_Positions(v);
    return true;
  }
  Trace.Error("synch position not assigned");
  return false;
}

Time::Ut Synchronize() {
  const Time::Ut tbegin = Io::Synchronize_Time();
  // The slices are steps from where the controller stands when its time line starts: the
  // report of that start tells it. A report from before could predate a position just
  // given to the controller (a synch), whose answer may still be on its way; every slice
  // planned from there would then be off by the difference.
  const Information i = Io::Actual_Data();
  // The time line replaces whatever point-to-point move ran before: a controller that
  // leaves it (a stop, a fault) is moving to a position, not parking.
  the_movement = Movement::Positioning;
  side_at_line_start = Stored().Is_Inverted();
  if (Trace.Is_Enabled()) {
    Trace.Write("%%%%%%%%%%%%%%%%%%");
    Trace.Write("synchronize => " + Time_Image(tbegin));
    Trace.Write("%%%%%%%%%%%%%%%%%%");
  }
  Initialize_Profile(tbegin, i.Positions[Device::D1], 0.0, m1_n);
  Initialize_Profile(tbegin, i.Positions[Device::D2], 0.0, m2_n);
  Initialize_Profile(Sum(tbegin, Time_Delta), i.Positions[Device::D1], 0.0, m1);
  Initialize_Profile(Sum(tbegin, Time_Delta), i.Positions[Device::D2], 0.0, m2);
  return tbegin;
}

void Update_Positions() {
  const Alignment::Offsets o = Alignment::Synchronized_Offsets();
  Values offsets;
  offsets[Device::D1] = o[Device::D1];
  offsets[Device::D2] = o[Device::D2];
  Io::Update_Positions(offsets);
  m1.Sb += offsets[Device::D1];
  m2.Sb += offsets[Device::D2];
  if (Trace.Is_Enabled()) {
    Trace.Write("%%%%%%%%%%%%%%%%%%%%%%%%%%%%");
    Trace.Write("M1 Offset => " + Angle_Image(offsets[Device::D1]));
    Trace.Write("   New Sb => " + Angle_Image(m1.Sb));
    Trace.Write("M2 Offset => " + Angle_Image(offsets[Device::D2]));
    Trace.Write("   New Sb => " + Angle_Image(m2.Sb));
    Trace.Write("%%%%%%%%%%%%%%%%%%%%%%%%%%%%");
  }
}

void Synchronize_Positions() {
  Values zero;
  Io::Update_Positions(zero);
}

void Allow_Inversion() {
  inversion_is_enabled = true;
  if (!side_at_line_start) {
    side_at_line_start = Stored().Is_Inverted();
  }
}

void Direct(Device::Drive the_drive, Angle::Signed with_speed) {
  the_movement = Movement::Directing;
  Io::Direct(the_drive, Signed_Degrees(with_speed));
}

void Adjust(Device::Drive the_drive, Angle::Signed with_speed) { Io::Adjust(the_drive, Signed_Degrees(with_speed)); }

void Stop() {
  if (side_at_line_start) {
    Stored().Set_Inverted(*side_at_line_start);
    side_at_line_start.reset();
  }
  Io::Halt();
}

void Set(Device::Autoguiding_Rate autoguiding_rate) { Io::Set_Autoguiding(autoguiding_rate); }

Position_Data Positions() {
  if (!Io::Position_Is_Known()) {
    return {};
  }
  const Information i = Io::Actual_Data();
  double p1_degrees = i.Positions[Device::D1];
  double p2_degrees = i.Positions[Device::D2];
  const bool is_inverted = Stored().Is_Inverted();
  if (is_inverted) {
    p1_degrees = p1_degrees + 180.0;
    p2_degrees = 180.0 - p2_degrees;
  }
  Position_Data result;
  result.Positions = Position_Of(Angle::Of_Degrees(p1_degrees), Angle::Of_Degrees(p2_degrees));
  result.Offsets = Position_Of(Angle::Of_Degrees(i.Offsets[Device::D1]), Angle::Of_Degrees(i.Offsets[Device::D2]));
  result.Inverted = is_inverted;
  return result;
}

bool Is_Inverse() { return Stored().Is_Inverted(); }

Device::Time_Synch_State Synch_State() { return Io::Actual_Synch_State(); }

Celsius Board_Temperature() { return Io::Actual_Board_Temperature(); }

bool Board_Temperature_Is_Known() { return !(Board_Temperature() == Unknown_Board_Temperature); }

Hardware_Version Version() { return Io::Device_Version(); }

Movement The_Movement() { return the_movement.load(); }

bool Last_Loss_Is_Garbled() { return Io::Last_Loss_Is_Garbled(); }

// What the link knows of the device it speaks to: the stepper layer adds nothing.
bool Holds_The_Controller() { return Io::Protocol::Holds_The_Controller(); }

Device::Port_Finding At_The_Port() { return Io::Protocol::At_The_Port(); }

}  // namespace Motor
