// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "sky/sssb.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <optional>

#include "foundation/application.h"
#include "foundation/decimal.h"
#include "foundation/error.h"
#include "foundation/file.h"
#include "foundation/line_reader.h"
#include "foundation/log.h"
#include "foundation/strings.h"
#include "pointing/numerics.h"
#include "sky/data.h"

namespace Sssb {

namespace {

Log::Traces Trace{"Sssb"};

using Object_List = Definite_Doubly_Linked_Lists<Object>;

// Filled during start-up only, read by any thread afterwards.
Object_List::Item The_Objects;

// A decimal number of a table (blanks around it allowed).
double Degrees_Of(const std::string& field) {
  double value = 0.0;
  if (!Decimal::Value_Of(field, value)) throw Constraint_Error("\"" + field + "\" is not a number");
  return value;
}

List::Item Ephemeris_Of(const std::string& filename) {
  const Time::Ut load_time = Time::Universal();
  std::ifstream file(filename, std::ios::binary);
  if (!file) throw File::Name_Error("cannot open " + filename);
  bool is_data = false;
  std::optional<Place> remembered;
  List::Item ephemeris;
  Line_Reader::Lines lines(file, filename);
  std::string line;
  for (;;) {
    const Line_Reader::Outcome outcome = lines.Get(line);
    if (outcome == Line_Reader::Outcome::End) break;
    // Trimmed, a line of the table has at most Maximum_Line_Length characters.
    const std::string trimmed = Strings::Trimmed(line);
    if (outcome == Line_Reader::Outcome::Too_Long || trimmed.size() > Maximum_Line_Length) {
      Error::Raise_With("Incorrect line ending in " + filename);
    }
    if (lines.Count() > Maximum_Lines) throw Constraint_Error("more than " + std::to_string(Maximum_Lines) + " lines");
    if (trimmed == "$$SOE") {
      is_data = true;
    } else if (trimmed == "$$EOE") {
      is_data = false;
    } else if (const Strings::Item fields = Strings::Item_Of(trimmed, ','); is_data && fields.Count() == 7) {
      const Place point{Time::Ut_Of(fields[2]), Degrees_Of(fields[5]), Degrees_Of(fields[6])};
      // A place outside the sky would fail every interpolation with it later.
      if (!(point.Ra >= 0.0 && point.Ra <= 360.0) || !(point.Dec >= -90.0 && point.Dec <= 90.0)) {
        throw Constraint_Error("place out of range");
      }
      if (point.Ut < load_time) {
        remembered = point;
      } else {
        if (remembered) {
          ephemeris = List::Item{*remembered};
          remembered.reset();
        }
        ephemeris.push_back(point);
      }
    } else if (!trimmed.empty() && trimmed.front() == '>') {
      if (!ephemeris.Is_Empty()) break;
    }
  }
  // Direction_Of interpolates between any two points of the list: the time between the
  // earliest and the latest must be a time difference.
  if (!ephemeris.Is_Empty()) {
    const auto [earliest, latest] = std::minmax_element(ephemeris.begin(), ephemeris.end(),
                                                        [](const Place& l, const Place& r) { return l.Ut < r.Ut; });
    std::int64_t span = 0;
    if (__builtin_sub_overflow(latest->Ut.count(), earliest->Ut.count(), &span)) {
      throw Constraint_Error("points too far apart in time");
    }
  }
  return ephemeris;
}

// The name a target's body is loaded under.
std::string Body_Name_Of(const Name::Id& item) {
  if (item.Data_Id == Data::Kind::Favorites && item.Element != nullptr && !item.Element->Source_Name.empty()) {
    return item.Element->Source_Name;
  }
  return Name::Image_Of(item);
}

}  // namespace

void Reset_For_Tests() { The_Objects.Clear(); }

bool Exists(const std::string& target) {
  std::string filename;
  try {
    filename = Application::Composure(target, Extension);
  } catch (const File::Name_Error&) {
    return false;
  }
  if (File::Is_Missing(filename)) return false;
  // A table that stands there but cannot be read is said; a FIFO is never opened (the start
  // would wait for a writer).
  if (!File::Is_Readable(filename)) Error::Raise_With("cannot read " + filename);
  Trace.Write("Read " + target + " from file " + filename);
  try {
    The_Objects.push_back(Object{target, Ephemeris_Of(filename)});
  } catch (const Error::Occurred&) {
    throw;
  } catch (const std::exception&) {
    Error::Raise_With("Incorrect Data in " + filename);
  }
  return true;
}

Space::Direction Direction_Of(const Name::Id& item, Time::Ut ut) {
  std::string name;
  try {
    name = Body_Name_Of(item);
  } catch (const std::exception&) {
    return Space::Unknown_Direction;
  }
  for (const Object& body : The_Objects) {
    if (body.Id != name) continue;
    const Place* before = nullptr;
    for (const Place& point : body.Ephemeris) {
      if (point.Ut <= ut) {
        before = &point;
        continue;
      }
      double ra = point.Ra;
      double dec = point.Dec;
      if (before != nullptr) {
        ra = Numerics::Interpolation_Of(ut, before->Ut, point.Ut, before->Ra, point.Ra);
        dec = Numerics::Interpolation_Of(ut, before->Ut, point.Ut, before->Dec, point.Dec);
      }
      Data::Apparent(ra, dec);
      return Space::Direction_Of(dec, ra);
    }
  }
  return Space::Unknown_Direction;
}

}  // namespace Sssb
