// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "pointing/matrix.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <mutex>

#include "astronomy/astro.h"
#include "astronomy/astro_matlib.h"
#include "foundation/definite_doubly_linked_lists.h"
#include "foundation/error.h"
#include "foundation/log.h"
#include "foundation/persistent_definite_doubly_linked_lists.h"

namespace Matrix {

namespace {

// Turns alignment points into a grid of pointing offsets and adds these to the directions given to
// Correct. Calculate builds 512 rows for each pier side in a new vector, checks it with Is_Usable
// and hands it to Install, which swaps it in under State_Lock; an installed vector is not altered
// afterwards. Start and Finish carry the same rows from and to Matrix.bin, so Start must have run
// for Finish to write anything.
Log::Traces Trace{"Matrix"};

using Rows_Pointer = std::shared_ptr<const Corrections>;

// The stored rows, the availability of the grid (the stored rows when they are
// complete) and the offset last applied, guarded by one short lock.
std::mutex State_Lock;
Rows_Pointer The_Rows = std::make_shared<const Corrections>();
// True only while The_Rows holds all 1024 rows, which lets Correct index them without a size
// check.
bool Offsets_Are_Available = false;
Earth::Direction The_Actual_Offset = Earth::Zero_Direction;

// Makes Rows the stored rows and, when they form a complete grid, the grid in use.
void Install(Rows_Pointer rows) {
  const bool complete = rows->size() == Complete_Row_Count;
  {
    std::lock_guard lock(State_Lock);
    The_Rows = std::move(rows);
    Offsets_Are_Available = complete;
  }
  if (complete) Trace.Write("offset data ready");
}

// ---- building the grid ----------------------------------------------------------

using Real = double;
constexpr Real Epsilon = 0.5;  // degrees
constexpr int Neighbour_Count = 5;

Real Degrees_Of(std::uint32_t raw) { return Angle::Degrees_Of(Angle::Unsigned{raw}); }

// A point of one side prepared for the distance computations.
struct Point {
  std::uint32_t alt, az;
  std::int32_t alt_offset, az_offset;
  Real az_degrees;
  Real cos_alt, sin_alt;
};

// Computes the rows of one pier side. The points must come sorted by altitude, as Calculate leaves
// them, because Build walks them in that order while the rows rise.
class Side_Builder {
 public:
  explicit Side_Builder(const List& points) : n_(static_cast<int>(points.size())) {
    points_.reserve(points.size());
    for (const Data& d : points) {
      const Real alt = Degrees_Of(d.Alt);
      points_.push_back(
          {d.Alt, d.Az, d.Offset.Alt, d.Offset.Az, Degrees_Of(d.Az), Astro::Matlib::Cs(alt), Astro::Matlib::Sn(alt)});
    }
    sorted_az_.resize(points.size());
    for (int k = 0; k < n_; ++k) sorted_az_[k] = k;
    std::stable_sort(sorted_az_.begin(), sorted_az_.end(),
                     [this](int l, int r) { return points_[l].az < points_[r].az; });
    is_neighbour_.assign(points.size(), false);
  }

  void Build(Corrections& rows) {
    Real column_degrees[Index_Count];
    for (int j = 0; j < Index_Count; ++j)
      column_degrees[j] = Degrees_Of(static_cast<std::uint32_t>(j) * Angle_Increment);
    int next_alt = 0;
    for (int i = 0; i < Index_Count; ++i) {
      // Rows span the full circle in steps of 360 / 512 = 0.703125 degrees: row 128 is the zenith
      // at 90 degrees, and row 511, at 359.296875, stands for -0.703125.
      const std::uint32_t a = static_cast<std::uint32_t>(i) * Angle_Increment;
      const Real a_degrees = Degrees_Of(a);
      cos_cell_alt_ = Astro::Matlib::Cs(a_degrees);
      sin_cell_alt_ = Astro::Matlib::Sn(a_degrees);
      Az_Data row;
      if (next_alt < n_ - 1 && points_[next_alt + 1].alt <= a) ++next_alt;
      int next_az = 0;
      for (int j = 0; j < Index_Count; ++j) {
        const std::uint32_t z = static_cast<std::uint32_t>(j) * Angle_Increment;
        if (next_az < n_ - 1 && points_[sorted_az_[next_az + 1]].az <= z) ++next_az;
        cell_az_ = column_degrees[j];
        Find_Neighbours(next_alt, next_az);
        row.cells[j] = {Offset_Of(&Point::alt_offset), Offset_Of(&Point::az_offset)};
      }
      rows.push_back(row);
    }
  }

 private:
  // The remainder of a negative index is negative in C++, hence the second step: with 5 points, -2
  // stays -2 and then becomes 3. Both search orders thus wrap round at their ends.
  int Modular(int index) const { return ((index % n_) + n_) % n_; }

  // Tests ten places around the cell in altitude order and ten in azimuth order instead of the
  // whole list. The first loop alone meets five different points, since a side has at least five,
  // so every slot gets filled.
  void Find_Neighbours(int next_alt, int next_az) {
    for (int p : marked_) is_neighbour_[p] = false;
    marked_.clear();
    for (int n = 0; n < Neighbour_Count; ++n) distances_[n] = std::numeric_limits<Real>::max();
    for (int k = 0; k < Neighbour_Count; ++k) Check_If_Neighbour(Modular(next_alt - k));
    for (int k = 1; k <= Neighbour_Count; ++k) Check_If_Neighbour(Modular(next_alt + k));
    for (int k = 0; k < Neighbour_Count; ++k) Check_If_Neighbour(sorted_az_[Modular(next_az - k)]);
    for (int k = 1; k <= Neighbour_Count; ++k) Check_If_Neighbour(sorted_az_[Modular(next_az + k)]);
  }

  // Great-circle distance in degrees between the point and the current cell.
  Real Distance_To(const Point& p) const {
    const Real c = Astro::Matlib::Cs(p.az_degrees - cell_az_);
    // h is the squared sine of half the distance. For a point 90 degrees away the bracket is 1, h
    // is 0.5, and twice the arcsine of 0.7071 gives 90.
    Real h = (1.0 - c * p.cos_alt * cos_cell_alt_ - p.sin_alt * sin_cell_alt_) * 0.5;
    // Rounding may leave the argument just outside 0 .. 1 for coinciding or opposite
    // directions.
    h = std::clamp(h, 0.0, 1.0);
    return 2.0 * Astro::Matlib::Asn(Astro::Sqrt(h));
  }

  // Inserts the point into the slots, kept in increasing distance; a tie goes behind the earlier
  // point and the farthest drops out. The mark keeps a point met in both orders from counting
  // twice.
  void Check_If_Neighbour(int p) {
    if (is_neighbour_[p]) return;
    const Real d = Distance_To(points_[p]);
    int n = 0;
    while (n < Neighbour_Count && !(distances_[n] > d)) ++n;
    if (n == Neighbour_Count) return;
    for (int k = Neighbour_Count - 1; k > n; --k) {
      distances_[k] = distances_[k - 1];
      neighbours_[k] = neighbours_[k - 1];
    }
    distances_[n] = d;
    neighbours_[n] = p;
    is_neighbour_[p] = true;
    marked_.push_back(p);
  }

  // The neighbours' offsets weighted by the inverse distance; the nearest one alone
  // when it is closer than Epsilon.
  std::int32_t Offset_Of(std::int32_t Point::*field) const {
    Real s = 0.0, w = 0.0;
    for (int n = 0; n < Neighbour_Count; ++n) {
      const Real offset = static_cast<Real>(points_[neighbours_[n]].*field);
      // Distances increase, so this can only hold in the first slot; it also keeps the division
      // below away from zero.
      if (distances_[n] < Epsilon) return points_[neighbours_[n]].*field;
      // With distances 1, 2, 2, 4 and 4 the weights are 1, 0.5, 0.5, 0.25 and 0.25, in sum 2.5; an
      // offset of 100 at the nearest and 0 elsewhere gives 40.
      const Real weight = 1.0 / distances_[n];
      s += offset * weight;
      w += weight;
    }
    const Real v = s / w;
    if (!(v < 2147483647.5 && v > -2147483648.5)) throw Constraint_Error("offset out of range");
    // Rounds halves away from zero: 2.5 gives 3 and -2.5 gives -3. The constant is the largest
    // double below 0.5; adding 0.5 itself would lift a v of 0.49999999999999994 to 1.
    return static_cast<std::int32_t>(v >= 0.0 ? v + 0.49999999999999994 : v - 0.49999999999999994);
  }

  int n_;
  std::vector<Point> points_;
  std::vector<int> sorted_az_;
  std::vector<bool> is_neighbour_;
  std::vector<int> marked_;
  int neighbours_[Neighbour_Count]{};
  Real distances_[Neighbour_Count]{};
  Real cos_cell_alt_ = 1.0, sin_cell_alt_ = 0.0, cell_az_ = 0.0;
};

void Build_Matrix(const List& points, Corrections& rows) {
  if (points.empty()) {
    // A side without points gets 512 rows of zero offsets, so the grid is still complete and the
    // inverse side still starts at row 512.
    rows.resize(rows.size() + Index_Count);
    Trace.Write("no data for build");
    return;
  }
  if (static_cast<int>(points.size()) < Minimum_Data_Lists_Length) {
    Error::Raise_With("Alignment - less then " + std::to_string(Minimum_Data_Lists_Length) + " data records");
  }
  Trace.Write("build");
  Side_Builder(points).Build(rows);
}

bool Fits_Signed(std::int64_t value) {
  return value >= std::numeric_limits<std::int32_t>::min() && value <= std::numeric_limits<std::int32_t>::max();
}

using Row_List = Definite_Doubly_Linked_Lists<Az_Data>;

// Matrix.bin, from the start-up to the closing of the unit. Only Finish ends it (and
// writes the file), never the end of the process.
Persistent_Definite_Doubly_Linked_Lists<Row_List>* The_Persistent_Data = nullptr;

}  // namespace

void Write_Binary(std::ostream& stream, const Offsets& item) {
  Binary::Write(stream, item.Alt);
  Binary::Write(stream, item.Az);
}

void Read_Binary(std::istream& stream, Offsets& item) {
  Binary::Read(stream, item.Alt);
  Binary::Read(stream, item.Az);
}

// Copies the cells as they lie in memory, 512 of 8 bytes, so changing the members of Offsets or
// their order changes the file format.
void Write_Binary(std::ostream& stream, const Az_Data& item) {
  stream.write(reinterpret_cast<const char*>(item.cells.data()), sizeof item.cells);
}

void Read_Binary(std::istream& stream, Az_Data& item) {
  static_assert(sizeof(Offsets) == 8 && sizeof item.cells == 4096);
  if (!stream.read(reinterpret_cast<char*>(item.cells.data()), sizeof item.cells)) QV_RAISE(Binary::End_Error);
}

void Start() {
  if (The_Persistent_Data) Finish();
  The_Persistent_Data = new Persistent_Definite_Doubly_Linked_Lists<Row_List>("Matrix");
  Corrections rows(The_Persistent_Data->List.begin(), The_Persistent_Data->List.end());
  The_Persistent_Data->List.clear();  // the rows in use are written back at closing
  if (rows.size() == Complete_Row_Count && !Is_Usable(rows)) {
    // Outside input: offsets the interpolation cannot span are never used.
    Trace.Error("Matrix.bin refused: offsets out of range");
    rows.clear();
  }
  {
    std::lock_guard lock(State_Lock);
    The_Actual_Offset = Earth::Zero_Direction;
  }
  Install(std::make_shared<const Corrections>(std::move(rows)));
}

// The order matters: Discard has to come before the delete, and so does filling the list, since
// the delete is what writes it. A second call finds a null pointer and does nothing.
void Finish(Persistent_Storage::Ending ending) {
  if (!The_Persistent_Data) return;
  if (ending == Persistent_Storage::Ending::Keep) The_Persistent_Data->Discard();
  const Rows_Pointer rows = [] {
    std::lock_guard lock(State_Lock);
    return The_Rows;
  }();
  The_Persistent_Data->List.assign(rows->begin(), rows->end());
  delete The_Persistent_Data;  // writes Matrix.bin
  The_Persistent_Data = nullptr;
}

void Correct(Angle::Value& alt, Angle::Value& az, bool is_inverse) {
  std::lock_guard lock(State_Lock);
  if (!Offsets_Are_Available) return;
  const std::uint32_t a = alt.Units;
  // Half a circle turns the azimuth from south into the grid's azimuth from north, wrapping modulo
  // 2**32: 270 degrees becomes 90.
  const std::uint32_t z = az.Units + (1u << 31);
  const std::uint32_t a1 = a & Angle_Mask;
  // In the last row a1 is 0xFF800000 and the sum wraps to 0, so the upper neighbour of row 511 is
  // row 0. The azimuth does the same.
  const std::uint32_t a2 = a1 + Angle_Increment;
  const std::uint32_t z1 = z & Angle_Mask;
  const std::uint32_t z2 = z1 + Angle_Increment;
  const std::size_t side = is_inverse ? Index_Count : 0;
  // Only two corners of the cell are used, those on its diagonal: the altitude offset is
  // interpolated by altitude alone, the azimuth offset by azimuth alone. At an altitude of 45
  // degrees the lower row is 64.
  const Offsets& c1 = (*The_Rows)[side + (a1 >> 23)].cells[z1 >> 23];
  const Offsets& c2 = (*The_Rows)[side + (a2 >> 23)].cells[z2 >> 23];
  const std::int32_t alt_offset = Angle::Interpolation_Of(a, a1, a2, c1.Alt, c2.Alt);
  const std::int32_t az_offset = Angle::Interpolation_Of(z, z1, z2, c1.Az, c2.Az);
  alt = alt + alt_offset;
  az = az + az_offset;
  The_Actual_Offset = Earth::Direction_Of(Angle::Value_Of(alt_offset), Angle::Value_Of(az_offset), is_inverse);
}

Earth::Direction Actual_Offset() {
  std::lock_guard lock(State_Lock);
  return The_Actual_Offset;
}

bool Is_Available() {
  std::lock_guard lock(State_Lock);
  return Offsets_Are_Available;
}

void Clear() {
  Trace.Write("Clear");
  std::lock_guard lock(State_Lock);
  The_Rows = std::make_shared<const Corrections>();
  Offsets_Are_Available = false;
  The_Actual_Offset = Earth::Zero_Direction;
}

void Clear(Data_Lists& the_information) {
  the_information[false].clear();
  the_information[true].clear();
}

bool Is_Empty(const Data_Lists& the_information) {
  return the_information[false].empty() && the_information[true].empty();
}

bool Is_Ready(const Data_Lists& the_information) {
  if (Is_Empty(the_information)) return false;
  for (bool side : {false, true}) {
    const std::size_t n = the_information[side].size();
    if (n > 0 && n < static_cast<std::size_t>(Minimum_Data_Lists_Length)) return false;
  }
  return true;
}

// The normal side is built first because Correct expects its rows in front. Install comes last, so
// a failure before it leaves the grid in use untouched. Apart from Error::Occurred, exceptions are
// logged and do not reach the caller.
void Calculate(Data_Lists& the_information) {
  try {
    auto rows = std::make_shared<Corrections>();
    rows->reserve(Complete_Row_Count);
    for (bool side : {false, true}) {
      List& points = the_information[side];
      if (points.size() >= 2) {
        std::stable_sort(points.begin(), points.end(), [](const Data& l, const Data& r) { return l.Alt < r.Alt; });
      }
      Build_Matrix(points, *rows);
    }
    // Offsets far apart (large azimuth corrections near the zenith) can give
    // neighbouring cells that Correct could not interpolate between.
    if (!Is_Usable(*rows)) throw Constraint_Error("grid refused: neighbouring offsets too far apart");
    Install(std::move(rows));
  } catch (const Error::Occurred&) {
    throw;
  } catch (...) {
    Trace.Termination(std::current_exception());
  }
}

void Reset_For_Tests() {
  if (The_Persistent_Data) The_Persistent_Data->Discard();
  delete The_Persistent_Data;
  The_Persistent_Data = nullptr;
  std::lock_guard lock(State_Lock);
  The_Rows = std::make_shared<const Corrections>();
  Offsets_Are_Available = false;
  The_Actual_Offset = Earth::Zero_Direction;
}

Corrections Stored_Rows() {
  std::lock_guard lock(State_Lock);
  return *The_Rows;
}

// Checks the same pairs Correct interpolates between, cell (i, j) with (i + 1, j + 1), wrapping
// from 511 to 0 within one side. The differences are taken in 64 bits: offsets of -1500000000 and
// 1000000000 lie 2500000000 apart, above 2147483647, and the grid is refused.
bool Is_Usable(const Corrections& rows) {
  if (rows.size() != Complete_Row_Count) return false;
  for (std::size_t side = 0; side < Complete_Row_Count; side += Index_Count) {
    for (std::size_t i = 0; i < Index_Count; ++i) {
      const Az_Data& row_1 = rows[side + i];
      const Az_Data& row_2 = rows[side + (i + 1) % Index_Count];
      for (std::size_t j = 0; j < Index_Count; ++j) {
        const Offsets& c1 = row_1.cells[j];
        const Offsets& c2 = row_2.cells[(j + 1) % Index_Count];
        if (!Fits_Signed(std::int64_t{c2.Alt} - c1.Alt) || !Fits_Signed(std::int64_t{c2.Az} - c1.Az)) return false;
      }
    }
  }
  return true;
}

}  // namespace Matrix
