// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "sky/neo.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "astronomy/astro_matlib.h"
#include "astronomy/astro_sphlib.h"
#include "astronomy/earth.h"
#include "foundation/application.h"
#include "foundation/decimal.h"
#include "foundation/error.h"
#include "foundation/file.h"
#include "foundation/line_reader.h"
#include "foundation/log.h"
#include "foundation/strings.h"
#include "pointing/numerics.h"
#include "pointing/parameter.h"
#include "pointing/sky_line.h"
#include "sky/data.h"
#include "sky/favorites.h"
#include "sky/norad.h"
#include "sky/satellite.h"

namespace Neo {

namespace {

// Finds the next pass of each satellite over the site and answers where it stands at a given time.
// Add_Objects fills the table: it sorts the element files, has Read turn each into a track through
// Pass_Of or Table_Track_Of, and stores the track with Publish under the number Data gives.
// Afterwards Direction_Of and Tracking_Period_Of work on a track fetched by Track_Of, while
// Is_Arriving swaps in the next pass. A list is not changed once published, so the slow searches
// run outside Tracks_Lock. The_Standings has no lock, which holds only as long as the start-up
// alone uses it.
Log::Traces Trace{"Neo"};

using Track = std::shared_ptr<const List>;

// The tracks of the objects 1 .. 500 (index 0 unused); only fetched and exchanged under
// the lock.
std::mutex Tracks_Lock;
std::array<Track, Maximum_Objects + 1> The_Lists;

// Hands out a copy of the shared pointer, so the caller can go on reading the list after the lock
// is released, even if Publish replaces it meanwhile. Null means no track. The index is not
// checked here; callers pass numbers that Number_Of has let through.
Track Track_Of(std::uint32_t number) {
  const std::lock_guard<std::mutex> lock(Tracks_Lock);
  return The_Lists[number];
}

// What the start-up made of each element file it found (written and read at start-up only).
std::unordered_map<std::string, Standing> The_Standings;

void Publish(std::uint32_t number, Track track) {
  const std::lock_guard<std::mutex> lock(Tracks_Lock);
  // The swap leaves the old track in the parameter, which outlives the lock guard, so a long list
  // is freed after the lock is released.
  The_Lists[number].swap(track);
}  // the track replaced goes when its last reader lets it go

// The NEO number of a target, none when it names no near-earth object.
std::optional<std::uint32_t> Number_Of(const Name::Id& item) {
  try {
    const std::uint32_t number = Data::Neo_Index_Of(Name::Object_Of(item));
    // The range test is what allows the number to index The_Lists; 0 is refused because that slot
    // stands for no object.
    if (number >= 1 && number <= Maximum_Objects) return number;
  } catch (const std::exception&) {
    // not a near-earth object
  }
  return std::nullopt;
}

std::string Image_Of(const Element& point) {
  return Time::Image_Of(point.Ut, false) + " - RA : " + Angle::Hours_Image_Of(point.Ra) +
         " - DEC: " + Angle::Signed_Degrees_Image_Of(point.Dec);
}

// Needs a track with at least one point, as it takes both ends; Read calls it for a non-empty one
// only.
void Log_Track(const List& track) {
  if (!Trace.Is_Enabled()) return;
  Trace.Write("start: " + Image_Of(track.front()));
  Trace.Write("end  : " + Image_Of(track.back()));
}

// The topocentric direction of a satellite and whether it stands above the horizon.
class Observer {
 public:
  // Scales the geocentric site by its distance from the earth's centre in km, the elevation being
  // given in metres: 500 m adds 0.5 km. Both products are fixed here, so one Observer serves a
  // whole search without reading the parameters again.
  explicit Observer(const Norad::Model& model) : model_(model) {
    const Astro::Sphlib::Geocentric_Site site = Astro::Sphlib::Site(Angle::Degrees_Of(Parameter::Latitude()));
    const double radius = Parameter::Elevation() / 1000.0 + Norad::Earth_Radius;
    rcphi_ = radius * site.Rcphi;
    rsphi_ = radius * site.Rsphi;
  }

  // Subtracts the site, turned to the local sidereal time, from the satellite's geocentric
  // position; the difference is the line of sight, which matters for an object this near. The same
  // sidereal time then serves the horizon test. An orbit that cannot be propagated leaves as the
  // exception of Norad::Sgp.
  Space::Direction Direction_At(Time::Ut t, bool& is_above) const {
    Norad::Vector position, velocity;
    Norad::Sgp(model_, t, position, velocity);
    const Time::Value lmst = Time::Lmst_Of(t);
    const double l = Angle::Degrees_Of(lmst);
    const Astro::Matlib::Polar_Coordinates polar = Astro::Matlib::Polar(
        position.X - rcphi_ * Astro::Matlib::Cs(l), position.Y - rcphi_ * Astro::Matlib::Sn(l), position.Z - rsphi_);
    const Space::Direction direction = Space::Direction_Of(polar.Theta, polar.Phi);
    is_above = Sky_Line::Is_Above(direction, lmst);
    return direction;
  }

 private:
  // Only a reference: the model must outlive the observer, as it does in Pass_Of, where it is
  // declared first.
  const Norad::Model& model_;
  double rcphi_ = 0.0;  // km
  double rsphi_ = 0.0;  // km
};

// The pass search on element lines.
List Pass_Of(const Norad::Two_Line& data, Time::Ut start_time) {
  // Searches in two stages: 12 s steps until the satellite is up, then 1 s steps through the last
  // coarse interval to find the rising. With a first coarse hit at 36 s the search goes back to 24
  // s and tries 25, 26 and so on, reaching 36 at the latest. A satellite already up at the start
  // is hit at 12 s and its track begins at 1 s.
  const Norad::Model model = Norad::Model_Of(data);
  const Observer observer(model);
  Time::Ut t = start_time;
  Time::Ut step = Search_Step;
  bool is_above = false;
  Space::Direction direction;
  for (;;) {
    // The window cannot cut off the fine stage: even a coarse hit at exactly 24 h goes back 12 s,
    // and the last fine step starts from one second before the limit.
    if (t >= start_time + Search_Window) return {};
    t += step;
    direction = observer.Direction_At(t, is_above);
    if (is_above) {
      // A hit in fine steps is the rising itself; direction and t already belong to the first
      // point of the track.
      if (step != Search_Step) break;
      t -= Search_Step;
      step = Fine_Step;
    }
  }
  List points;
  std::size_t last = 0;
  // A pass may dip behind an obstacle and come back, so points are also stored while the satellite
  // is down. Each second below takes one from the pause and each second above restores it to 180,
  // so the 180th second below in a row ends the pass.
  Time::Ut pause = Maximum_Pause;
  for (;;) {
    // 10,000 points are about 2 h 46 min at one per second. An object up for longer gives no track
    // at all rather than a cut one.
    if (points.size() == Maximum_Points) {
      Trace.Warning("slow object");
      return {};
    }
    points.push_back({t, Space::Ra_Of(direction), Space::Dec_Of(direction)});
    t += Fine_Step;
    direction = observer.Direction_At(t, is_above);
    if (is_above) {
      // Counts the points stored before the sample just found above the horizon; the resize after
      // the loop drops what was stored from there on, including the seconds spent waiting out the
      // pause.
      last = points.size();
      pause = Maximum_Pause;
    } else {
      pause -= Fine_Step;
      if (pause <= Time::Ut::zero()) break;
    }
  }
  // A single point is no track: Direction_Of needs two to interpolate between.
  if (last <= 1) return {};
  points.resize(last);
  return points;
}

// A decimal number of a table (blanks around it allowed).
double Degrees_Of(const std::string& field) {
  double value = 0.0;
  if (!Decimal::Value_Of(field, value)) throw Constraint_Error("\"" + field + "\" is not a number");
  return value;
}

// A point of a table with its horizontal direction.
struct Table_Point {
  Element Place;
  Angle::Value Az;
  Angle::Value Alt;
};

// Takes the altitude first, although the table gives the azimuth first.
bool Is_Above(Angle::Value alt, Angle::Value az) { return Sky_Line::Is_Above(Earth::Direction_Of(alt, az, false)); }

// The track from an ephemeris table: the points from the first one after the start time
// above the horizon (preceded by the moment the line from the point before crosses the
// horizon) to the first one below it.
List Table_Track_Of(const std::string& filename, Time::Ut start_time) {
  // Reads the table line by line with two pieces of state: saved holds the latest point that did
  // not qualify, because it was too early or below the horizon, and entries holds the track once
  // it has begun. Failures are thrown as they come; Read turns them into one message naming the
  // target.
  std::ifstream file(filename, std::ios::binary);
  if (!file) throw File::Name_Error("cannot open " + filename);
  bool is_data = false;
  std::optional<Table_Point> saved;
  List entries;
  Line_Reader::Lines lines(file, filename);
  std::string line;
  for (;;) {
    const Line_Reader::Outcome outcome = lines.Get(line);
    if (outcome == Line_Reader::Outcome::End) break;
    if (outcome == Line_Reader::Outcome::Too_Long) throw Constraint_Error(lines.Too_Long_Text());
    if (lines.Count() > Maximum_Lines) throw Constraint_Error("table too large: " + filename);
    const std::string trimmed = Strings::Trimmed(line);
    if (trimmed == "$$SOE") {
      is_data = true;
      continue;
    }
    if (trimmed == "$$EOE") {
      is_data = false;
      continue;
    }
    const Strings::Item fields = Strings::Item_Of(trimmed, ',');
    // Fields count from 1: the Julian date is 2, right ascension and declination are 5 and 6,
    // azimuth and altitude 7 and 8. The comma at the line's end makes an empty ninth, so a count
    // of nine marks a complete row.
    if (is_data && fields.Count() == 9) {
      const Table_Point point{
          {Time::Ut_Of(fields[2]), Angle::Of_Degrees(Degrees_Of(fields[5])), Angle::Of_Degrees(Degrees_Of(fields[6]))},
          Angle::Of_Degrees(Degrees_Of(fields[7])),
          Angle::Of_Degrees(Degrees_Of(fields[8]))};
      // Equal times are refused too: interpolation divides by the difference, and Direction_Of
      // searches the track by time.
      if (!entries.empty() && point.Place.Ut <= entries.back().Ut) {
        throw Constraint_Error("the times of the table do not increase");
      }
      if (entries.size() > Maximum_Table_Points) {
        Trace.Warning("SSSB object too slow");
        return {};
      }
      if (point.Place.Ut >= start_time && Is_Above(point.Alt, point.Az)) {
        if (saved) {
          // Where the straight line from the point before rises above the horizon, to
          // the second; a gap of more than a day is not searched second by second. A
          // rising found only at the point itself is that point.
          const Time::Ut t1 = saved->Place.Ut;
          const Time::Ut t2 = point.Place.Ut;
          if (t2 <= t1) throw Constraint_Error("the times of the table do not increase");
          // If the saved point was below, this finds the rising: from -1 to +2 degrees within a
          // minute, over a horizon at 0, it comes about 20 s after the saved point. If that point
          // was up but before the start time, the very first test succeeds and the track begins
          // with it, so the start time lies inside the track.
          Time::Ut t = std::max(t1, t2 - Search_Window);
          while (t < t2) {
            const Angle::Value az = Numerics::Interpolation_Of(t, t1, t2, saved->Az, point.Az);
            const Angle::Value alt = Numerics::Interpolation_Of(t, t1, t2, saved->Alt, point.Alt);
            if (Is_Above(alt, az)) break;
            t += Fine_Step;
          }
          if (t < t2) {
            entries.push_back({t, Numerics::Interpolation_Of(t, t1, t2, saved->Place.Ra, point.Place.Ra),
                               Numerics::Interpolation_Of(t, t1, t2, saved->Place.Dec, point.Place.Dec)});
          }
          saved.reset();
        }
        entries.push_back(point.Place);
      } else {
        saved = point;
        // The first point below is kept as the end of the track, so the setting can still be
        // interpolated.
        if (!entries.empty()) {
          entries.push_back(point.Place);
          break;
        }
      }
    } else if (!trimmed.empty() && trimmed.front() == '>') {
      // A line beginning with '>' closes a track of two or more entries. A lone entry is dropped
      // together with the saved point, so nothing is interpolated across such a line.
      if (entries.size() > 1) break;
      if (entries.size() == 1) {
        entries.clear();
        saved.reset();
      }
    }
  }
  if (entries.size() < 2) return {};
  return entries;
}

// The element files in the order the start-up takes them: those the favorites name, in
// the favorites' order; then by magnitude, the brightest first, and those of no known
// magnitude last; names in order among equals.
void Order(std::vector<std::string>& names, const std::vector<std::string>& favorites,
           const Satellite::Magnitudes& magnitudes) {
  std::unordered_map<std::string, std::size_t> favorite_ranks;
  // A name listed twice keeps its first rank, as try_emplace does not overwrite.
  for (std::size_t rank = 0; rank < favorites.size(); ++rank) favorite_ranks.try_emplace(favorites[rank], rank);
  struct Key {
    std::size_t favorite_rank;  // favorites.size() for a file no favorite names
    int magnitude;              // sixteenths; beyond the faintest when unknown
    std::string name;
    // Compares the members in the order they are declared, so that order is the sorting rule and
    // must not be changed. With favorites B, A and other files C of known and D of unknown
    // magnitude, the result is B, A, C, D.
    auto operator<=>(const Key&) const = default;
  };
  std::vector<Key> keys;
  keys.reserve(names.size());
  for (std::string& name : names) {
    const auto rank = favorite_ranks.find(name);
    const auto magnitude = magnitudes.find(name);
    // The names are moved out here and moved back after the sort; both lookups by name have to
    // come before the move.
    keys.push_back({rank == favorite_ranks.end() ? favorites.size() : rank->second,
                    magnitude == magnitudes.end() ? Stellarium::Magnitude::Last + 1 : magnitude->second.Sixteenths,
                    std::move(name)});
  }
  std::sort(keys.begin(), keys.end());
  for (std::size_t i = 0; i < keys.size(); ++i) names[i] = std::move(keys[i].name);
}

// The element files from Taken on are left out for Reason: there is no room for more
// objects.
void Leave_Out(const std::vector<std::string>& names, std::size_t taken, const std::string& reason) {
  // Taken is the index of the first file not registered, not the number of objects: if 10 of the
  // first 510 files gave none, a list of 620 leaves out 110.
  Trace.Warning(reason + ", " + std::to_string(names.size() - taken) + " element files left out");
  for (std::size_t i = taken; i < names.size(); ++i) The_Standings[names[i]] = Standing::Left_Out;
}

}  // namespace

std::string Directory() { return Satellite::Directory(); }

std::string Filename_Of(const std::string& item) { return Satellite::Filename_Of(item); }

bool Exists(const std::string& item) {
  try {
    return File::Exists(Filename_Of(item));
  } catch (const std::exception&) {
    return false;
  }
}

List Read(const std::string& target) {
  const Time::Ut start_time = Time::Synchronized_Universal(Fine_Step);
  Trace.Write("NEO READ - " + target);
  const std::string filename = Filename_Of(target);
  std::optional<Norad::Two_Line> data;
  {
    // The format is told by the first two lines alone: both exactly 69 characters long means
    // element lines, everything else is read as a table. The block closes the file before
    // Table_Track_Of opens it again.
    std::ifstream file(filename, std::ios::binary);
    if (!file) throw File::Name_Error("cannot open " + filename);
    Line_Reader::Lines lines(file, filename);
    std::string line_1, line_2;
    if (lines.Get(line_1) == Line_Reader::Outcome::Line && lines.Get(line_2) == Line_Reader::Outcome::Line &&
        line_1.size() == Norad::Line_Length && line_2.size() == Norad::Line_Length) {
      data = Norad::Two_Line_Of(line_1, line_2);
      if (Trace.Is_Enabled()) {
        Trace.Write("NORAD: " + line_1);
        Trace.Write("       " + line_2);
      }
    }
  }
  List track;
  if (data) {
    // Bad_Data ends as an empty track, which Add_Objects records as No_Pass, while an
    // Error::Occurred passes through with its own message and is recorded as Unusable. Other
    // exceptions are logged and become an Error::Occurred as well.
    try {
      track = Pass_Of(*data, start_time);
    } catch (const Norad::Bad_Data&) {
      Trace.Warning("Bad NORAD data");
      return {};
    } catch (const Error::Occurred&) {
      throw;
    } catch (const std::exception&) {
      Trace.Termination(std::current_exception());
      Error::Raise_With("NORAD calculation failed");
    }
    if (!track.empty()) Log_Track(track);
  } else {
    try {
      track = Table_Track_Of(filename, start_time);
    } catch (const Error::Occurred&) {
      throw;
    } catch (const std::exception&) {
      Error::Raise_With("Incorrect Data in " + target);
    }
  }
  return track;
}

void Reset_For_Tests() {
  for (std::uint32_t number = 0; number <= Maximum_Objects; ++number) Publish(number, nullptr);
  The_Standings.clear();
}

void Add_Objects() {
  Reset_For_Tests();
  // Must come before the folder is listed, as it writes the element files the loop below is to
  // find.
  const Satellite::Magnitudes magnitudes = Satellite::Read_Stellarium_Data();
  const std::string directory = Directory();
  if (Application::Is_Working_Folder() || !File::Directory_Exists(directory)) return;
  const std::string suffix = std::string(".") + Satellite::Extension;
  std::vector<std::string> names;
  for (const std::string& filename : File::Iterator_For(directory)) {
    const std::string simple_name = filename.substr(filename.rfind('/') + 1);
    // A file named by the suffix alone would give an empty object name and is skipped.
    if (simple_name.size() <= suffix.size() || !simple_name.ends_with(suffix)) continue;
    names.push_back(simple_name.substr(0, simple_name.size() - suffix.size()));
  }
  Order(names, Favorites::Target_Names(), magnitudes);
  std::uint32_t registered = 0;
  for (std::size_t taken = 0; taken < names.size(); ++taken) {
    const std::string& name = names[taken];
    // Tested before Read, so no pass is searched for an object that could not be added. Only added
    // objects count; files without a pass use up no place.
    if (registered == Maximum_Objects) {
      Leave_Out(names, taken, "Too many near earth objects: limit of " + std::to_string(Maximum_Objects) + " reached");
      return;
    }
    List track;
    try {
      track = Read(name);
    } catch (const Error::Occurred&) {
      Trace.Warning(name + " left out: " + Error::Message());
      The_Standings[name] = Standing::Unusable;
      continue;
    } catch (const std::exception& failure) {
      Trace.Warning(name + " left out: " + Exceptions::Name_Of(failure) + " " + failure.what());
      The_Standings[name] = Standing::Unusable;
      continue;
    }
    if (track.empty()) {
      The_Standings[name] = Standing::No_Pass;
      continue;
    }
    std::uint32_t number = 0;
    try {
      number = Data::New_Neo_Object_For(name, "", Data::Object_Type::Satellite);
    } catch (const Error::Occurred&) {
      // The current file counts among those left out, although its pass was found.
      Leave_Out(names, taken, Error::Message());  // the object table is full
      return;
    }
    Publish(number, std::make_shared<const List>(std::move(track)));
    The_Standings[name] = Standing::Added;
    registered += 1;
  }
}

Standing Standing_Of(const std::string& item) {
  const auto standing = The_Standings.find(item);
  return standing == The_Standings.end() ? Standing::Not_Taken : standing->second;
}

// Holds its own pointer to the track throughout, so a renewal by Is_Arriving cannot pull the list
// away during the interpolation.
Space::Direction Direction_Of(const Name::Id& item, Time::Ut ut) {
  const std::optional<std::uint32_t> number = Number_Of(item);
  if (!number) return Space::Unknown_Direction;
  const Track track = Track_Of(*number);
  if (!track || track->size() < 2) return Space::Unknown_Direction;
  // The first point whose successor's time is at or after Ut.
  const auto next = std::lower_bound(track->begin() + 1, track->end(), ut,
                                     [](const Element& point, Time::Ut time) { return point.Ut < time; });
  // The search starts at the second point, so next - 1 exists. With points at 10, 11 and 12 s,
  // 10.5 lies between the first two, 9 is extrapolated from the same two, 12 uses the last two,
  // and 12.5 finds no point.
  if (next == track->end()) return Space::Unknown_Direction;
  const Element& before = *(next - 1);
  const Element& after = *next;
  return Space::Direction_Of(Numerics::Interpolation_Of(ut, before.Ut, after.Ut, before.Dec, after.Dec),
                             Numerics::Interpolation_Of(ut, before.Ut, after.Ut, before.Ra, after.Ra));
}

bool Is_Arriving(const Name::Id& item) {
  const std::optional<std::uint32_t> number = Number_Of(item);
  if (!number) return false;
  Track track = Track_Of(*number);
  if (!track) return false;
  if (track->back().Ut < Time::Universal()) {
    // The old track goes before the search starts, so nobody follows a finished pass meanwhile and
    // each early return leaves the object without one. Later calls then stop at the null test
    // above and do not search again.
    Publish(*number, nullptr);
    // The element file is found by the object's name, whatever a favorites entry shows.
    std::string name;
    try {
      name = Data::Name_Of(Name::Object_Of(item));
      List next = Read(name);
      if (next.empty()) return false;
      track = std::make_shared<const List>(std::move(next));
    } catch (const Error::Occurred&) {
      Trace.Warning(name + " has no next pass: " + Error::Message());
      return false;
    } catch (const std::exception& failure) {
      Trace.Warning(name + " has no next pass: " + Exceptions::Name_Of(failure) + " " + failure.what());
      return false;
    }
    Publish(*number, track);
  }
  // Also true during the pass, when the first point is already in the past. A start in 10 minutes
  // counts as arriving, one in 20 minutes does not.
  return track->front().Ut < Time::Universal() + Arriving_Window;
}

Time::Period Tracking_Period_Of(const Name::Id& item) {
  const std::optional<std::uint32_t> number = Number_Of(item);
  if (!number) return Time::Undefined;
  const Track track = Track_Of(*number);
  if (!track) return Time::Undefined;
  // Both ends come from the one track fetched, so they belong to the same pass even if it is
  // replaced now.
  return {track->front().Ut, track->back().Ut};
}

}  // namespace Neo
