// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "pointing/alignment.h"

#include <atomic>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <mutex>
#include <shared_mutex>

#include "foundation/application.h"
#include "foundation/error.h"
#include "foundation/file.h"
#include "foundation/line_reader.h"
#include "foundation/log.h"
#include "foundation/strings.h"
#include "pointing/alignment_calculations.h"
#include "pointing/matrix.h"

namespace Alignment {

namespace {

Log::Traces Trace{"Alignment"};

// These letters open each line Store writes, and Read accepts no others, so changing one makes
// files already recorded unreadable.
constexpr char Normal_Id = 'N';
constexpr char Invers_Id = 'I';

// One star in degrees: actual is the direction as given to Set, nominal the same direction with
// the hand offset taken out.
struct Star_Values {
  double alt_actual = 0.0, az_actual = 0.0, alt_nominal = 0.0, az_nominal = 0.0;
};

// The guarded state (Alignment.Control): readers take the shared lock, writers the
// exclusive one.
struct Control_State {
  std::shared_mutex lock;
  Earth::Direction the_direction{};
  Earth::Direction the_offset{};
  // Indexed by pier side: false holds the normal points, true the inverse ones. Add fills it;
  // points that Read takes from the file go straight into the grid and never appear here.
  Matrix::Data_Lists the_correction_data;
  // Overwritten by each Get_Values, so Add_Third finds the third star here when it works out the
  // corrections.
  Star_Values last_star;
  // In degrees, like the_dec_correction; both wait here from Add_Third until Synchronized_Offsets
  // hands them over.
  double the_ra_correction = 0.0;
  double the_dec_correction = 0.0;
  Space::Direction the_rotations{};
  Earth::Direction the_pole_offsets{};
  Space::Direction the_corrections{};
};

Control_State Control;
// Atomic so that Is_One_Star can answer without taking Control.lock.
std::atomic<bool> Has_One_Star_Alignment{false};
std::atomic<double> The_System_Error{0.0};
Star_Values Star_1, Star_2;  // the user's action thread only

// Grid builds run one at a time, outside the lock of the guarded state.
std::mutex Build_Lock;

std::mutex Names_Lock;
std::string The_Directory;
std::string The_Filename;
std::string The_New_Filename;

double Unsigned_Degrees_Of(Angle::Value value) { return Angle::Degrees_Of(value); }

// Splits a direction into the nominal position and the offset that led away from it. The offset is
// subtracted as an unsigned number, so a negative one wraps to the right result: altitude 1000
// with offset 4294967286 (-10 as signed) gives Alt 1010 and Offset.Alt -10. Nominal plus offset
// thus gives the direction back.
Matrix::Data Point_Of(const Earth::Direction& direction, const Earth::Direction& offset) {
  const std::uint32_t alt_offset = Earth::Alt_Of(offset).Units;
  const std::uint32_t az_offset = Earth::Az_Of(offset).Units;
  Matrix::Data point;
  point.Alt = Earth::Alt_Of(direction).Units - alt_offset;
  point.Az = Earth::Az_Of(direction).Units - az_offset;
  point.Offset = {static_cast<std::int32_t>(alt_offset), static_cast<std::int32_t>(az_offset)};
  return point;
}

// A hand correction the user really made: a known offset that moves the telescope. Before
// the first report the offset is unknown, and the pier-side flag of a zero offset (the
// flipped side's adjustment carries it) corrects nothing.
bool Is_Manual_Offset(const Earth::Direction& d) {
  return Earth::Direction_Is_Known(d) && (Earth::Alt_Of(d).Units != 0 || Earth::Az_Of(d).Units != 0);
}

// Takes the present direction and offset as one star of the three-star alignment. The lock is
// exclusive because last_star is written. Taking a star also ends the one-star state, until
// Has_One_Star_Offsets finds a hand offset again.
Star_Values Get_Values(const std::string& annotation) {
  std::unique_lock lock(Control.lock);
  Has_One_Star_Alignment = false;
  const Matrix::Data nominal = Point_Of(Control.the_direction, Control.the_offset);
  Star_Values values;
  values.alt_actual = Unsigned_Degrees_Of(Earth::Alt_Of(Control.the_direction));
  values.az_actual = Unsigned_Degrees_Of(Earth::Az_Of(Control.the_direction));
  values.alt_nominal = Angle::Degrees_Of(Angle::Unsigned{nominal.Alt});
  values.az_nominal = Angle::Degrees_Of(Angle::Unsigned{nominal.Az});
  Control.last_star = values;
  Trace.Write(annotation);
  Trace.Write(std::string("  Is Inverse = ") + (Earth::Direction_Is_Inverse(Control.the_direction) ? "TRUE" : "FALSE"));
  Trace.Write("  Altitude   = " + Earth::Alt_Image_Of(Control.the_direction));
  Trace.Write("  Azimuth    = " + Earth::Az_Image_Of(Control.the_direction));
  Trace.Write("  Alt Offset = " + Earth::Alt_Offset_Image_Of(Control.the_offset));
  Trace.Write("  Az Offset  = " + Earth::Az_Offset_Image_Of(Control.the_offset));
  return values;
}

// The caller must hold Control.lock exclusively; the mutex is not recursive, so taking it here
// would deadlock. Direction, offset and last_star stay, since they describe where the telescope is
// and not a correction.
void Clear_All_Corrections_Locked() {
  Matrix::Clear(Control.the_correction_data);
  Control.the_pole_offsets = Earth::Unknown_Direction;
  Control.the_rotations = Space::Unknown_Direction;
  Control.the_corrections = Space::Unknown_Direction;
  The_System_Error = 0.0;
  Control.the_ra_correction = 0.0;
  Control.the_dec_correction = 0.0;
}

// Both callers hold Build_Lock. The list is passed as non-const, so callers give a local list and
// never the guarded one. The steady clock keeps the logged time right when the system clock is set
// during a build.
void Calculate_Timed(Matrix::Data_Lists& the_data_lists) {
  const auto start = std::chrono::steady_clock::now();
  Matrix::Calculate(the_data_lists);
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  char image[64];
  std::snprintf(image, sizeof image, " %.9f", elapsed.count());
  Trace.Write(std::string("calculation time =>") + image + " seconds");
}

// The names are composed on first use, and an empty The_Directory marks them as not yet known. Any
// word other than "new" or "directory" gives the data file. The result is a copy made under the
// lock. Store calls this while holding Control.lock, so nothing in here may take that lock.
std::string Names(const std::string& which) {
  std::lock_guard lock(Names_Lock);
  if (The_Directory.empty()) {
    The_Directory = Application::Composure("AlignmentData");
    The_Filename = File::Composure(The_Directory, "Data", "txt");
    The_New_Filename = File::Composure(The_Directory, "New_Data", "txt");
  }
  if (which == "new") return The_New_Filename;
  if (which == "directory") return The_Directory;
  return The_Filename;
}

template <typename Number>
bool Number_Of(const std::string& text, Number& value) {
  // std::from_chars takes no leading plus, so it is skipped here: "+12" gives 12, while "+-12" is
  // refused. It skips no blanks either, so callers trim first.
  const char* first = text.data();
  const char* last = text.data() + text.size();
  if (first != last && *first == '+') {
    ++first;
    if (first != last && *first == '-') return false;  // one sign only
  }
  if (first == last) return false;
  const auto [end, error] = std::from_chars(first, last, value);
  // The whole text must be used up, so "12x" fails, and a number too large for the type fails
  // through the error code.
  return error == std::errc() && end == last;
}

// Forgets the file names; the next use finds them in the data folder.
void Forget_Names() {
  std::lock_guard lock(Names_Lock);
  // Clearing the directory is enough, as Names then composes all three names again.
  The_Directory.clear();
}

// Empties the guarded state.
void Empty_Control() {
  // Goes further than Clear_All_Corrections_Locked: the direction, the offset, the last star and
  // the one-star flag are reset too.
  std::unique_lock lock(Control.lock);
  Control.the_direction = Earth::Direction{};
  Control.the_offset = Earth::Direction{};
  Matrix::Clear(Control.the_correction_data);
  Control.last_star = {};
  Control.the_ra_correction = 0.0;
  Control.the_dec_correction = 0.0;
  Control.the_rotations = Space::Direction{};
  Control.the_pole_offsets = Earth::Direction{};
  Control.the_corrections = Space::Direction{};
  Has_One_Star_Alignment = false;
  The_System_Error = 0.0;
}

}  // namespace

// Composes the file names at once, so a problem with the data folder shows at the start and not at
// the first recorded star.
void Start() {
  Forget_Names();
  (void)Names("data");
  Empty_Control();
}

void Reset_For_Tests() {
  Forget_Names();
  Empty_Control();
  Star_1 = Star_2 = Star_Values{};
}

std::string Alignment_Filename() { return Names("data"); }
std::string New_Alignment_Filename() { return Names("new"); }

// Both values change under one lock, so a reader never pairs a new direction with an old offset.
// The direction is expected to include the offset, because Point_Of subtracts it.
void Set(const Earth::Direction& direction, const Earth::Direction& offset) {
  std::unique_lock lock(Control.lock);
  Control.the_direction = direction;
  Control.the_offset = offset;
}

// More than a query: the answer is also kept as the flag that Is_One_Star returns, so that one
// changes only when this is called, a star is taken or the state is emptied.
bool Has_One_Star_Offsets() {
  bool has_offsets;
  {
    std::shared_lock lock(Control.lock);
    has_offsets = Is_Manual_Offset(Control.the_offset);
  }
  Has_One_Star_Alignment = has_offsets;
  return has_offsets;
}

bool Is_One_Star() { return Has_One_Star_Alignment; }

// Appends the present point to the new-data file as kind, nominal altitude and azimuth, then the
// two offsets, for example "N 1010 2000 -10 0", the layout Read expects. Read takes the other
// file, so a stored point does not come back through it by itself. The exclusive lock also keeps
// two appends apart. A failure is logged and not passed on.
void Store() {
  std::unique_lock lock(Control.lock);
  try {
    const Matrix::Data point = Point_Of(Control.the_direction, Control.the_offset);
    const char kind = Earth::Direction_Is_Inverse(Control.the_direction) ? Invers_Id : Normal_Id;
    const std::string line = std::string(1, kind) + ' ' + std::to_string(point.Alt) + ' ' + std::to_string(point.Az) +
                             ' ' + std::to_string(point.Offset.Alt) + ' ' + std::to_string(point.Offset.Az);
    const std::string filename = Names("new");
    // The file is written whole with the new point, however the program ends: a file
    // that exists but cannot be read stays as the user recorded it, and the point is
    // reported lost.
    if (File::Is_Missing(filename)) File::Create_Directory(Names("directory"));
    File::Append_Whole(filename, line + '\n');
  } catch (...) {
    Trace.Termination(std::current_exception());
  }
}

// Only collects the point in memory under its pier side; the grid does not change until Apply.
void Add() {
  std::unique_lock lock(Control.lock);
  const Matrix::Data point = Point_Of(Control.the_direction, Control.the_offset);
  Control.the_correction_data[Earth::Direction_Is_Inverse(Control.the_direction)].push_back(point);
}

void Apply() {
  // The grid is built from a copy of the points, outside the guarded state, so the
  // telescope's readers never wait for a build.
  std::lock_guard build(Build_Lock);
  // The copy is taken after Build_Lock is held. Copied earlier, an older list could be built last
  // and replace a grid made from newer points.
  Matrix::Data_Lists points;
  {
    std::shared_lock lock(Control.lock);
    points = Control.the_correction_data;
  }
  Calculate_Timed(points);
}

// The three steps must run in order: Add_Third solves with whatever Star_1 and Star_2 hold, which
// is all zeros before the first use.
void Add_First() { Star_1 = Get_Values("Add first value"); }
void Add_Second() { Star_2 = Get_Values("Add second value"); }

void Add_Third() {
  const Star_Values star_3 = Get_Values("Add third value");
  try {
    // The arguments are the nominal positions of all three stars first, then the actual ones. All
    // are plain doubles, so the compiler would not notice a swap.
    const Calculations::Rotations r = Calculations::Evaluate_Tree_Star_Rotations(
        Star_1.alt_nominal, Star_1.az_nominal, Star_2.alt_nominal, Star_2.az_nominal, star_3.alt_nominal,
        star_3.az_nominal, Star_1.alt_actual, Star_1.az_actual, Star_2.alt_actual, Star_2.az_actual, star_3.alt_actual,
        star_3.az_actual);
    The_System_Error = r.The_System_Error;
    Trace.Write("The_Pole_Height_Offset =" + Image_Of(r.The_Pole_Height_Offset));
    Trace.Write("The_Pole_Az_Offset     =" + Image_Of(r.The_Pole_Az_Offset));
    Trace.Write("The_Ra_Rotation        =" + Image_Of(r.The_Ra_Rotation));
    Trace.Write("The_Dec_Rotation       =" + Image_Of(r.The_Dec_Rotation));
    Trace.Write("The_System_Error       =" + Image_Of(r.The_System_Error));

    std::unique_lock lock(Control.lock);
    Control.the_pole_offsets = Earth::Direction_Of(Angle::Of_Degrees(r.The_Pole_Height_Offset),
                                                   Angle::Of_Degrees(r.The_Pole_Az_Offset), false);
    Control.the_rotations = Space::Direction_Of(r.The_Dec_Rotation, r.The_Ra_Rotation);
    const Calculations::Corrections c =
        Calculations::Evaluate_Tree_Star_Corrections(Control.last_star.alt_nominal, Control.last_star.az_nominal,
                                                     Control.last_star.alt_actual, Control.last_star.az_actual);
    // What remains is the overall rotation less the part found for the third star: a rotation of
    // 1.5 and a star correction of 0.2 leave 1.3 degrees.
    Control.the_ra_correction = r.The_Ra_Rotation - c.The_Ra_Correction;
    Control.the_dec_correction = r.The_Dec_Rotation - c.The_Dec_Correction;
    Trace.Write("Third star Star_Ra_Correction  =" + Image_Of(Control.the_ra_correction));
    Trace.Write("Third star Star_Dec_Correction =" + Image_Of(Control.the_dec_correction));
    Control.the_corrections = Space::Direction_Of(Control.the_dec_correction, Control.the_ra_correction);
  } catch (const Calculations::Failed& failure) {
    // The lock belongs to the try block and is already released here. The log gets the technical
    // reason, the caller a message the user can act on.
    Trace.Error(std::string("three-star alignment failed: ") + failure.what());
    throw Failure("no solution for the three-star alignment: take the three stars again");
  }
}

Earth::Direction Pole_Offsets() {
  std::shared_lock lock(Control.lock);
  return Control.the_pole_offsets;
}

Space::Direction Rotations() {
  std::shared_lock lock(Control.lock);
  return Control.the_rotations;
}

Angle::Value System_Error() { return Angle::Of_Degrees(The_System_Error.load()); }

Space::Direction Corrections() {
  std::shared_lock lock(Control.lock);
  return Control.the_corrections;
}

// Hands the third star's corrections over once: reading and clearing share one exclusive lock, so
// no other thread gets the same values, and a second call returns zeros. The collected points,
// rotations and pole offsets are cleared with them.
Offsets Synchronized_Offsets() {
  Trace.Write("Third star Synchronized_Offsets");
  Offsets result;
  std::unique_lock lock(Control.lock);
  result[Device::D1] = Control.the_ra_correction;
  result[Device::D2] = Control.the_dec_correction;
  Clear_All_Corrections_Locked();
  return result;
}

// True for points collected but not yet built as well as for a finished grid, such as one from
// Read, which leaves the collected list empty.
bool Has_Correction() {
  {
    std::shared_lock lock(Control.lock);
    if (!Matrix::Is_Empty(Control.the_correction_data)) return true;
  }
  return Matrix::Is_Available();
}

bool Has_Correction_Data() {
  std::shared_lock lock(Control.lock);
  return Matrix::Is_Ready(Control.the_correction_data);
}

// Counts both pier sides, so 3 normal and 2 inverse points give 5. Points read from the file are
// not included.
int Number_Of_Aligned_Stars() {
  std::shared_lock lock(Control.lock);
  return static_cast<int>(Control.the_correction_data[false].size() + Control.the_correction_data[true].size());
}

void Clear_Corrections() {
  std::unique_lock lock(Control.lock);
  Clear_All_Corrections_Locked();
}

// Builds the grid from the data file unless one is available already. All lines are parsed before
// the build, so a bad last line leaves no partial grid.
void Read() {
  if (Matrix::Is_Available()) return;
  const std::string filename = Names("data");
  // A file the user put there but that cannot be read is said, not passed over; a FIFO is
  // never opened (the start would wait for a writer).
  if (!File::Is_Missing(filename) && !File::Is_Readable(filename)) Error::Raise_With("cannot read " + filename);
  Matrix::Data_Lists points;
  try {
    std::ifstream file(filename, std::ios::binary);
    if (!file) throw File::Name_Error("cannot open " + filename);
    Line_Reader::Lines lines(file, filename);
    std::string line;
    // The file is outside input: a bad line makes it unusable. A message quotes a short
    // excerpt of it only.
    const auto refuse = [](const std::string& message) {
      Trace.Error(message);
      // The parsing relies on this call not returning: parts[5] is used right after the count
      // test.
      Error::Raise_With(message);
    };
    for (;;) {
      const Line_Reader::Outcome outcome = lines.Get(line);
      if (outcome == Line_Reader::Outcome::End) break;
      if (outcome == Line_Reader::Outcome::Too_Long) refuse(lines.Too_Long_Text());
      // The parts are numbered from 1, in the order Store writes them.
      const Strings::Item parts = Strings::Item_Of(Strings::Trimmed(line), ' ');
      const std::string excerpt = Strings::Excerpt_Of(line);
      if (parts.Count() != 5) refuse("Incorrect Line <" + excerpt + "> in " + filename);
      const auto bad = [&](const char* element) {
        refuse(std::string("Incorrect Value for ") + element + " in line <" + excerpt + "> of " + filename);
      };
      const std::string kind = Strings::Trimmed(parts[1]);
      // The size test refuses "NN", whose first letter alone would pass.
      if (kind.size() != 1 || (kind[0] != Normal_Id && kind[0] != Invers_Id)) bad("KIND");
      Matrix::Data point;
      if (!Number_Of(Strings::Trimmed(parts[2]), point.Alt)) bad("ALTITUDE");
      if (!Number_Of(Strings::Trimmed(parts[3]), point.Az)) bad("AZIMUTH");
      // Any signed offset is a value; a grid whose cells lie too far apart to interpolate
      // is refused when it is built.
      if (!Number_Of(Strings::Trimmed(parts[4]), point.Offset.Alt)) bad("ALTITUDE_OFFSET");
      if (!Number_Of(Strings::Trimmed(parts[5]), point.Offset.Az)) bad("AZIMUTH_OFFSET");
      points[kind[0] == Invers_Id].push_back(point);
    }
  } catch (const Error::Occurred&) {
    // A refused line must reach the caller; other exceptions are only logged below, and the
    // program goes on without a grid.
    throw;
  } catch (...) {
    Trace.Termination(std::current_exception());
    return;
  }
  // Taken only now, so reading the file holds up no other build. The build stands outside the try
  // block, so its failure reaches the caller.
  std::lock_guard build(Build_Lock);
  Calculate_Timed(points);
}

// Rounds to the nearest 1/16777216, halves away from zero, and prints eight decimals: 0.1 becomes
// 1677722 steps and prints as " 0.10000002". The leading blank stands where a minus would, so
// logged values line up.
std::string Image_Of(double the_value) {
  // Written as a negated range test so that NaN, for which every comparison is false, is refused
  // too.
  if (!(the_value >= -360.0 && the_value <= 360.0)) throw Constraint_Error("Alignment.Image_Of out of range");
  const double steps = the_value * 16777216.0;
  double rounded = (steps >= 0.0 ? std::floor(steps + 0.5) : -std::floor(-steps + 0.5)) / 16777216.0;
  if (rounded == 0.0) rounded = 0.0;  // a tiny negative value rounds to zero, not to -0
  char image[32];
  std::snprintf(image, sizeof image, "%.8f", rounded);
  return rounded >= 0.0 ? std::string(" ") + image : std::string(image);
}

}  // namespace Alignment
