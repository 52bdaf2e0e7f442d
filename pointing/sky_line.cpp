// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "pointing/sky_line.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <vector>

#include "foundation/application.h"
#include "foundation/error.h"
#include "foundation/file.h"
#include "foundation/line_reader.h"
#include "foundation/log.h"
#include "foundation/strings.h"
#include "pointing/numerics.h"

namespace Sky_Line {

namespace {

// Turns the points of a horizon file into a table of 4096 altitudes and answers from it whether a
// direction clears the landscape. Start empties the table, then Read parses, sorts and
// interpolates the points, and Is_Above interpolates once more between two neighbouring entries.
// The functions that write horizon files work beside this and never touch the table, so a horizon
// written by Close counts only after the next Read.
Log::Traces Trace{"Sky_Line"};

constexpr const char* Extension = "csv";
// The literal is split after each degree sign because a hex escape takes in all hex digits that
// follow: "\xB000" would be one escape. As a single point, the line gives 2 degrees all round.
constexpr const char* Default_Line =
    "0\xC2\xB0"
    "00', 2\xC2\xB0"
    "00'";

using Horizon = std::array<Angle::Value, Angle_Divisor>;

// Written only by Read during start-up, read by any thread afterwards.
Horizon The_Horizon{};

// Guards The_Directory, which Directory fills on first use from whichever thread asks first.
std::mutex Names_Lock;
std::string The_Directory;

// The new Horizon.csv between Create and Close: it takes the old one's place only whole.
std::mutex Output_Lock;
// No value means that no Create is pending. An empty string is a created file without points yet,
// which Close writes as a bare byte-order mark and Read then takes as a flat horizon.
std::optional<std::string> The_Output;

std::string Directory() {
  std::lock_guard lock(Names_Lock);
  if (The_Directory.empty()) The_Directory = Application::Composure("Sky Line");
  return The_Directory;
}

std::string Line_Of(const Earth::Direction& direction) {
  return Earth::Az_Image_Of(direction) + ", " + Earth::Alt_Image_Of(direction) + "\n";
}

// Writes a horizon file whole, the folder made when missing.
void Write_File(const std::string& filename, const std::string& lines) {
  Trace.Write("Create; " + filename);
  File::Create_Directory(Directory());
  // The mark is what makes Elements_Of take the degree signs as UTF-8 instead of converting them
  // from Latin-1.
  File::Write_Whole(filename, std::string(Strings::Bom_8) + lines);
}

// Returns the points in file order. It raises on the first bad line, before Read has changed the
// table.
std::vector<Element> Elements_Of(const std::string& filename) {
  std::ifstream file(filename, std::ios::binary);
  if (!file) throw File::Use_Error("cannot open " + filename);
  // Empty: no character, or nothing but one line end.
  char start[3] = {};
  file.read(start, sizeof start);
  const std::string_view head(start, static_cast<std::size_t>(file.gcount()));
  if (head.empty() || head == "\n" || head == "\r\n") Error::Raise_With(filename + " is empty");
  // A file shorter than three bytes leaves the stream failed, and seekg does nothing on a failed
  // stream.
  file.clear();
  file.seekg(0);
  const bool has_mark = Strings::Has_Skipped_Bom_8(file);
  std::vector<Element> elements;
  Line_Reader::Lines lines(file, filename);
  std::string line;
  while (lines.Next(line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!has_mark) line = Strings::Utf8_Of(line);
    if (Strings::Trimmed(line).empty()) continue;
    const std::size_t comma = line.find(',');
    // Without a comma the whole line is the azimuth text and the altitude text stays empty. Text
    // after a second comma is ignored: "10, 5, tree" gives 10 and 5.
    std::string azimuth_text = line.substr(0, comma);
    std::string altitude_text;
    if (comma != std::string::npos) {
      const std::size_t next = line.find(',', comma + 1);
      altitude_text = line.substr(comma + 1, next == std::string::npos ? std::string::npos : next - comma - 1);
    }
    Element element{};
    try {
      element.Azimuth = Angle::Value_Of(Strings::Trimmed(azimuth_text), Angle::Units::Default_Degrees);
    } catch (const Error::Occurred&) {
      Error::Raise_With("Incorrect azimuth in " + filename + ": " + Strings::Excerpt_Of(line));
    }
    try {
      element.Altitude = Angle::Value_Of(Strings::Trimmed(altitude_text), Angle::Units::Default_Degrees);
    } catch (const Error::Occurred&) {
      Error::Raise_With("Incorrect altitude in " + filename + ": " + Strings::Excerpt_Of(line));
    }
    elements.push_back(element);
  }
  return elements;
}

// Walks table and points together; the points must be sorted by azimuth and at least two. With
// points at 90 and 270 degrees, entries 0 to 1023 lie between the last and the first point, across
// north, 1024 to 3071 between the two, and the closing loop fills 3072 to 4095 across north again.
void Fill(Horizon& table, const std::vector<Element>& points) {
  const Element& first = points.front();
  Element last = points.back();
  Angle::Value azimuth = Angle::Zero;
  int i = 0;
  // After 4096 steps the azimuth wraps to 0 and would again be less than the point's. This happens
  // when a point lies beyond the last step, such as 359.95 degrees, and without the flag the loop
  // would overwrite the table from the start.
  bool is_full = false;
  for (const Element& p : points) {
    while (!is_full && azimuth.Units < p.Azimuth.Units) {
      table[i] = Numerics::Interpolation_Of(azimuth, last.Azimuth, p.Azimuth, last.Altitude, p.Altitude);
      i = (i + 1) % Angle_Divisor;
      is_full = i == 0;
      azimuth += Azimuth_Increment;
    }
    if (is_full) break;
    // Of two points with the same azimuth, the first ends the slope before it and the second
    // begins the one after it, which makes a vertical edge.
    last = p;
  }
  if (is_full) return;
  // The test comes last because i may still be 0 here, when no point lies past azimuth 0; the
  // whole table is then filled by this loop.
  do {
    table[i] = Numerics::Interpolation_Of(azimuth, last.Azimuth, first.Azimuth, last.Altitude, first.Altitude);
    i = (i + 1) % Angle_Divisor;
    azimuth += Azimuth_Increment;
  } while (i != 0);
}

}  // namespace

void Start() {
  {
    std::lock_guard lock(Names_Lock);
    The_Directory.clear();
  }
  The_Horizon.fill(Angle::Zero);
}

void Reset_For_Tests() {
  Start();
  std::lock_guard lock(Output_Lock);
  The_Output.reset();
}

std::string Actual_Filename() { return File::Composure(Directory(), "Horizon", Extension); }
std::string New_Filename() { return File::Composure(Directory(), "New_Horizon", Extension); }

void Read() {
  const std::string filename = Actual_Filename();
  // Whatever stands under the name is the user's: the default goes only where nothing is.
  if (File::Is_Missing(filename)) {
    try {
      Write_File(filename, std::string(Default_Line) + "\n");
    } catch (...) {
      Error::Raise_With("Can't create " + filename);
    }
  }
  // A folder or a FIFO is not opened (a FIFO would hold the start until somebody wrote).
  if (!File::Is_Readable(filename)) Error::Raise_With("cannot read " + filename);
  std::vector<Element> points = Elements_Of(filename);
  // Stable, so that points of equal azimuth keep their file order, on which the direction of a
  // vertical edge depends.
  std::stable_sort(points.begin(), points.end(),
                   [](const Element& l, const Element& r) { return l.Azimuth.Units < r.Azimuth.Units; });
  // A file with just a byte-order mark or blank lines passes the check for emptiness but has no
  // points.
  if (points.empty()) {
    The_Horizon.fill(Angle::Zero);
    return;
  }
  // Left uninitialised because both branches below set all its entries. The shared table is
  // replaced only once this one is complete.
  Horizon table;
  if (points.size() == 1) {
    table.fill(points.front().Altitude);
  } else {
    Fill(table, points);
  }
  The_Horizon = table;
  Trace.Write("Horizon created");
}

void Create() {
  std::lock_guard lock(Output_Lock);
  The_Output.emplace();
}

void Append(const Earth::Direction& direction) {
  std::lock_guard lock(Output_Lock);
  if (!The_Output) throw File::Use_Error("no horizon file created");
  *The_Output += Line_Of(direction);
}

void Close() {
  std::optional<std::string> lines;
  {
    std::lock_guard lock(Output_Lock);
    // Takes the points out under the lock and writes them without it, so Append does not wait for
    // the disk. They are gone even if the write fails; another Close then needs a new Create.
    lines.swap(The_Output);
  }
  if (!lines) throw File::Use_Error("no horizon file created");
  Write_File(Actual_Filename(), *lines);
}

void Abandon() {
  std::lock_guard lock(Output_Lock);
  The_Output.reset();
}

void Clear() { File::Delete(New_Filename()); }

void Add(const Earth::Direction& direction) {
  if (!Earth::Direction_Is_Known(direction)) return;
  const std::string filename = New_Filename();
  try {
    // Adding never loses what the user recorded before, however the program ends.
    if (File::Is_Missing(filename)) File::Create_Directory(Directory());
    File::Append_Whole(filename, Line_Of(direction), Strings::Bom_8);
  } catch (...) {
    Trace.Error("Add failed");
  }
}

bool Is_Defined() { return !File::Is_Missing(Actual_Filename()); }

bool Is_Above(const Earth::Direction& direction) {
  if (Earth::Is_Below_Horizon(direction)) return false;
  const Angle::Value az = Earth::Az_Of(direction);
  // With 2^20 units to a step, an azimuth of 5.25 steps gives i1 = 5 and a limit a quarter of the
  // way from entry 5 to entry 6. In the last step, i1 = 4095, az2 wraps to 0 and the modulo picks
  // entry 0 to match.
  const std::uint32_t i1 = az.Units / Azimuth_Increment.Units;
  const Angle::Value az1{i1 * Azimuth_Increment.Units};
  const Angle::Value az2 = az1 + Azimuth_Increment;
  const Angle::Value limit =
      Numerics::Interpolation_Of(az, az1, az2, The_Horizon[i1], The_Horizon[(i1 + 1) % Angle_Divisor]);
  // Negative altitudes are large numbers in the unsigned units, so both sides are compared in
  // their signed view.
  return Angle::Signed_Of(Earth::Alt_Of(direction)) > Angle::Signed_Of(limit);
}

bool Is_Above(const Space::Direction& direction, Time::Value lmst) {
  if (!Space::Direction_Is_Known(direction)) return false;
  return Is_Above(Numerics::Direction_Of(direction, lmst));
}

}  // namespace Sky_Line
