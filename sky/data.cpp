// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "sky/data.h"

#include <atomic>
#include <cmath>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>

#include "astronomy/angle.h"
#include "astronomy/astro_pnulib.h"
#include "astronomy/astro_sphlib.h"
#include "foundation/error.h"

namespace Data {

namespace {

// Joins the built-in catalog and a block of extension slots into one range of object ids, and
// turns stored J2000 places into apparent ones. The single The_State holds the start-up matrix and
// vector, the extension records and the run of near-earth objects; Start fills it, or else the
// first call that goes through Started. Ids up to Catalog::Base::Last_Index are answered by the
// catalog, higher ones by the slots. A new object takes the next slot, and a near-earth object
// also extends the run its number is counted in. Appending takes no lock, so it must be over
// before other threads read.
struct State {
  Astro::Real t = 0.0;
  Astro::Real33 pn_mat{};
  Astro::Vector ve{};
  std::unique_ptr<std::array<Catalog::Information, Number_Of_Extension_Objects>> extensions;
  // Records hold raw pointers into these strings. Appending to a deque leaves its existing
  // elements where they are, whereas a growing vector would move them and leave the pointers
  // dangling.
  std::deque<std::string> texts;  // the extension records' names and descriptions
  Object last_extension = Catalog::Base::Last_Index;
  // First above last means an empty run: a loop from first_neo to last_neo does nothing, and
  // last_neo == 0 tells New_Neo_Object_For to open a run.
  Object first_neo = 1;
  Object last_neo = 0;
};

State The_State;
std::atomic<bool> Is_Started{false};
std::mutex Start_Lock;

// The caller must hold Start_Lock. A repeated start replaces the extension array and clears the
// texts, so references and name pointers obtained from extension records before it are no longer
// valid.
void Start_Locked() {
  State& s = The_State;
  s.extensions = std::make_unique<std::array<Catalog::Information, Number_Of_Extension_Objects>>();
  s.extensions->fill(Catalog::Default_Information);
  s.texts.clear();
  s.last_extension = Catalog::Base::Last_Index;
  s.first_neo = 1;
  s.last_neo = 0;
  s.t = Time::Tut();
  // Both the matrix and the aberration vector are derived from s.t, so the time has to be set
  // first.
  s.pn_mat = Astro::Pnulib::Pn_Matrix(0.0, s.t);
  s.ve = Astro::Sphlib::Aberrat(s.t);
  // Set last and with release order: a thread that sees true through the acquire load in Started
  // also sees the completed state.
  Is_Started.store(true, std::memory_order_release);
}

State& Started() {
  if (!Is_Started.load(std::memory_order_acquire)) {
    const std::lock_guard<std::mutex> lock(Start_Lock);
    // Checked again under the lock, since another thread may have finished the start while this
    // one waited; a second run would discard its objects.
    if (!Is_Started.load(std::memory_order_relaxed)) Start_Locked();
  }
  return The_State;
}

// Copies the text, because a string_view need not end in a null character or outlive the call,
// while a record needs a lasting C string.
const char* Stored(std::string_view text) {
  The_State.texts.emplace_back(text);
  return The_State.texts.back().c_str();
}

// Degrees times 1e8, truncated.
Catalog::Degrees Stored_Degrees(Angle::Degrees value) { return static_cast<Catalog::Degrees>(value * 1e8); }

}  // namespace

void Start() {
  const std::lock_guard<std::mutex> lock(Start_Lock);
  Start_Locked();
}

void Reset_For_Tests() {
  const std::lock_guard<std::mutex> lock(Start_Lock);
  The_State = State{};
  Is_Started.store(false, std::memory_order_release);
}

Astro::Real T() { return Started().t; }

const Astro::Real33& Pn_Mat() { return Started().pn_mat; }

const Astro::Vector& Ve() { return Started().ve; }

Object The_Last_Extension() { return Started().last_extension; }

Object The_First_Neo() { return Started().first_neo; }

Object The_Last_Neo() { return Started().last_neo; }

const Catalog::Information& Table_Of(Object id) {
  // Built-in ids, 0 included, are answered without starting the unit.
  if (id <= Catalog::Base::Last_Index) return Catalog::Table_Of(id);
  if (id > Last_Extension_Slot) {
    throw Constraint_Error("object " + std::to_string(id) + " out of range");
  }
  // Id First_Extension is at array index 0, and Last_Extension_Slot at index 999.
  return (*Started().extensions)[id - First_Extension];
}

Astro::Real Ra_J2000_Of(Object id) { return static_cast<Astro::Real>(Table_Of(id).Ra_J2000) * 1e-8; }

Astro::Real Dec_J2000_Of(Object id) { return static_cast<Astro::Real>(Table_Of(id).Dec_J2000) * 1e-8; }

Astro::Real Ra_Motion_Of(Object id) { return static_cast<Astro::Real>(Table_Of(id).Ra_Motion) * 0.01; }

Astro::Real Dec_Motion_Of(Object id) { return static_cast<Astro::Real>(Table_Of(id).Dec_Motion) * 0.01; }

std::string Name_Of(Object id) { return Table_Of(id).Name; }

std::string Descriptor_Of(Object id) { return Table_Of(id).Descriptor; }

// Vmag counts thousandths: 1250 gives 1.25.
float Magnitude_Of(Object id) { return static_cast<float>(Table_Of(id).Vmag * 0.001); }

Object_Type Type_Of(Object id) { return Table_Of(id).Kind; }

Object Object_Of(std::uint32_t item, Kind the_kind) {
  switch (the_kind) {
    case Kind::Caldwell:
      return Catalog::Caldwell_Id(item);
    case Kind::Hip:
      return Catalog::Hip_Id(item);
    case Kind::Hr:
      return Catalog::Hr_Id(item);
    case Kind::Messier:
      return Catalog::Messier_Id(item);
    case Kind::Ngc:
      return Catalog::Ngc_Id(item);
    case Kind::Ocl:
      return Catalog::Ocl_Id(item);
    case Kind::Quasars:
      return Catalog::Quasars_Id(item);
    case Kind::Neo: {
      if (item == 0) throw Constraint_Error("NEO number 0");
      // Number 1 is the first object of the run: with first_neo 120, item 3 gives 122. The sum is
      // formed in 64 bits so that a huge item reaches the limit check instead of wrapping to a
      // small id.
      const std::uint64_t id = std::uint64_t{Started().first_neo} + item - 1;
      if (id > Catalog::Object_Limit) throw Constraint_Error("NEO number out of range");
      return static_cast<Object>(id);
    }
    case Kind::Favorites:
      break;
  }
  QV_RAISE(Internal_Error);
}

std::uint32_t Next_Of(std::uint32_t item, Kind the_kind) {
  try {
    if (the_kind == Kind::Neo) {
      const State& s = Started();
      const std::uint64_t next = std::uint64_t{item} + 1;
      // The empty run needs its own case, because the unsigned 0 - 1 + 1 would otherwise rest on
      // wrap-around.
      const std::uint64_t count = s.last_neo >= s.first_neo ? s.last_neo - s.first_neo + 1 : 0;
      if (next <= count) return static_cast<std::uint32_t>(next);
    } else if (the_kind != Kind::Favorites) {
      // The counter is 64 bits wide so that it can pass the largest 32-bit number and end the
      // loop; a 32-bit one would wrap to 0.
      for (std::uint64_t number = std::uint64_t{item} + 1; number <= std::numeric_limits<std::uint32_t>::max();
           ++number) {
        if (Object_Of(static_cast<std::uint32_t>(number), the_kind) != Undefined) {
          return static_cast<std::uint32_t>(number);
        }
      }
    }
  } catch (const std::exception&) {
    // running past the table's last number ends the list like every other failure
  }
  QV_RAISE(End_Of_List);
}

std::uint32_t Value_Of(std::string_view item) {
  const auto point = item.find('.');
  // The part after the point is dropped unread, and blanks are trimmed after the cut, so "42 .5"
  // also gives 42.
  std::string_view text = point == std::string_view::npos ? item : item.substr(0, point);
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) throw Constraint_Error("no number in \"" + std::string(item) + "\"");
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') throw Constraint_Error("no number in \"" + std::string(item) + "\"");
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Tested after each digit, so value never exceeds ten times the limit plus 9 and cannot
    // overflow 64 bits. "2147483647" passes, "2147483648" raises.
    if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) {
      throw Constraint_Error("number out of range in \"" + std::string(item) + "\"");
    }
  }
  // "-0" is accepted as 0.
  if (negative && value != 0) throw Constraint_Error("negative number in \"" + std::string(item) + "\"");
  return static_cast<std::uint32_t>(value);
}

void Apparent(Astro::Real& ra, Astro::Real& dec) {
  const State& s = Started();
  const auto place = Astro::Sphlib::Apparent(s.pn_mat, s.ve, ra, dec);
  ra = place.Ra;
  dec = place.Dec;
}

Space::Direction Direction_Of(Object id, Time::Ut ut) {
  const Catalog::Information& record = Table_Of(id);
  // The count is in nanoseconds. Stored motion times 0.01 is mas/yr, which delta_t turns into
  // degrees: 100000 is 1000 mas/yr, and over 31,557,600 seconds that adds about 0.000278 degree.
  const double delta_t = static_cast<double>(ut.count()) * 1e-9 * Delta_Factor;
  Astro::Real ra =
      static_cast<Astro::Real>(record.Ra_J2000) * 1e-8 + static_cast<Astro::Real>(record.Ra_Motion) * 0.01 * delta_t;
  Astro::Real dec =
      static_cast<Astro::Real>(record.Dec_J2000) * 1e-8 + static_cast<Astro::Real>(record.Dec_Motion) * 0.01 * delta_t;
  Apparent(ra, dec);
  return Space::Direction_Of(dec, ra);
}

Object New_Object_For(std::string_view name, std::string_view description, Object_Type the_type,
                      const Space::Direction& direction) {
  State& s = Started();
  if (s.last_extension >= Last_Extension_Slot) {
    Error::Raise_With("Too many Objects declared - " + std::string(name) + " not stored");
  }
  Catalog::Information record = Catalog::Default_Information;
  record.Name = Stored(name);
  record.Descriptor = Stored(description);
  record.Kind = the_type;
  // An unknown direction leaves both coordinates at the default 0; motions and magnitude stay 0 in
  // either case.
  if (Space::Direction_Is_Known(direction)) {
    record.Ra_J2000 = Stored_Degrees(Angle::Degrees_Of(Space::Ra_Of(direction)));
    record.Dec_J2000 = Stored_Degrees(Angle::Degrees_Of(Space::Dec_Of(direction)));
  }
  s.last_extension += 1;
  (*s.extensions)[s.last_extension - First_Extension] = record;
  return s.last_extension;
}

std::uint32_t New_Neo_Object_For(std::string_view name, std::string_view description, Object_Type the_type) {
  State& s = Started();
  // The run is described by its two ends only, so near-earth objects must be appended one after
  // another: an extension object added between two of them would be counted as part of the run.
  const Object first = s.last_neo == 0 ? s.last_extension + 1 : s.first_neo;
  const Object id = New_Object_For(name, description, the_type, Space::Unknown_Direction);
  s.first_neo = first;
  s.last_neo = id;
  return Neo_Index_Of(id);
}

Object Neo_Object_Of(std::string_view name) {
  const State& s = Started();
  for (Object id = s.first_neo; id <= s.last_neo; ++id) {
    if (name == Table_Of(id).Name) return id;
  }
  QV_RAISE(Internal_Error);
}

std::uint32_t Neo_Index_Of(Object id) {
  const Object first = Started().first_neo;
  // Also keeps the unsigned subtraction below from wrapping. With first_neo 120, id 122 gives 3,
  // the inverse of Object_Of for Kind::Neo.
  if (id < first) throw Constraint_Error("object " + std::to_string(id) + " is no near-earth object");
  return id - first + 1;
}

}  // namespace Data
