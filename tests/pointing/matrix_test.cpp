// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "pointing/matrix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include "foundation/application.h"
#include "foundation/error.h"
#include "tests/foundation/scratch.h"

namespace {

constexpr std::uint32_t Step = 1u << 23;  // one grid line

std::string Matrix_Filename() { return Application::Composure("Data") + "/Matrix.bin"; }

// Writes a Matrix.bin of Rows rows whose cells are Cell (row, column).
void Write_Matrix_File(std::uint32_t rows, const std::function<Matrix::Offsets(int, int)>& cell) {
  std::filesystem::create_directories(Application::Composure("Data"));
  std::ofstream out(Matrix_Filename(), std::ios::binary);
  out.write(reinterpret_cast<const char*>(&rows), 4);
  for (std::uint32_t r = 0; r < rows; ++r) {
    for (int j = 0; j < 512; ++j) {
      const Matrix::Offsets c = cell(static_cast<int>(r), j);
      out.write(reinterpret_cast<const char*>(&c.Alt), 4);
      out.write(reinterpret_cast<const char*>(&c.Az), 4);
    }
  }
}

Matrix::Offsets Numbered(int row, int column) { return {row * 1000 + column, -column - 7}; }

class MatrixTest : public testing::Test {
 protected:
  void SetUp() override { Application::Start(); }
  Fixture::Scratch scratch_;
};

Matrix::Data Point(double alt, double az, std::int32_t alt_offset, std::int32_t az_offset) {
  return {Angle::Unsigned_Of_Degrees(alt), Angle::Unsigned_Of_Degrees(az), {alt_offset, az_offset}};
}

// Great-circle distance in degrees, computed from unit vectors.
double Distance(double alt_1, double az_1, double alt_2, double az_2) {
  const double r = M_PI / 180.0;
  const double c = std::sin(alt_1 * r) * std::sin(alt_2 * r) +
                   std::cos(alt_1 * r) * std::cos(alt_2 * r) * std::cos((az_1 - az_2) * r);
  return std::acos(std::clamp(c, -1.0, 1.0)) / r;
}

TEST_F(MatrixTest, NoGridLeavesDirectionsUnchanged) {
  Matrix::Start();
  EXPECT_FALSE(Matrix::Is_Available());
  Angle::Value alt = Angle::Of_Degrees(30.0);
  Angle::Value az = Angle::Of_Degrees(100.0);
  Matrix::Correct(alt, az, false);
  EXPECT_EQ(alt, Angle::Of_Degrees(30.0));
  EXPECT_EQ(az, Angle::Of_Degrees(100.0));
  EXPECT_EQ(Matrix::Actual_Offset(), Earth::Zero_Direction);
}

TEST_F(MatrixTest, ReadinessOfThePointLists) {
  const struct {
    int normal, inverse;
    bool ready;
  } cases[] = {{5, 0, true}, {0, 5, true}, {5, 4, false}, {0, 0, false}, {4, 0, false}, {6, 7, true}};
  for (const auto& c : cases) {
    Matrix::Data_Lists lists;
    lists[false].resize(c.normal);
    lists[true].resize(c.inverse);
    EXPECT_EQ(Matrix::Is_Ready(lists), c.ready) << c.normal << " " << c.inverse;
    EXPECT_EQ(Matrix::Is_Empty(lists), c.normal + c.inverse == 0);
  }
}

TEST_F(MatrixTest, FivePointsGiveTheInverseDistanceMean) {
  Matrix::Start();
  Matrix::Data_Lists lists;
  // Two points sit exactly on grid nodes (row 32 = 22.5 degrees, columns 64 and 320).
  lists[false] = {Point(60.0, 10.0, 500, -300), Point(22.5, 45.0, -1200, 80), Point(5.0, 200.0, 40, 40),
                  Point(22.5, 225.0, 9000, -9000), Point(35.0, 300.0, -70, 2500)};
  Matrix::Calculate(lists);
  ASSERT_TRUE(Matrix::Is_Available());
  const Matrix::Corrections rows = Matrix::Stored_Rows();
  ASSERT_EQ(rows.size(), 1024u);
  for (std::size_t k = 1; k < lists[false].size(); ++k) EXPECT_LE(lists[false][k - 1].Alt, lists[false][k].Alt);

  EXPECT_EQ(rows[32].cells[64], (Matrix::Offsets{-1200, 80}));
  EXPECT_EQ(rows[32].cells[320], (Matrix::Offsets{9000, -9000}));
  for (const auto& cell : {std::pair{0, 0}, std::pair{100, 200}, std::pair{256, 17}, std::pair{450, 500}}) {
    const double a = Angle::Degrees_Of(Angle::Unsigned{static_cast<std::uint32_t>(cell.first) * Step});
    const double z = Angle::Degrees_Of(Angle::Unsigned{static_cast<std::uint32_t>(cell.second) * Step});
    double s_alt = 0, s_az = 0, w = 0;
    for (const Matrix::Data& p : lists[false]) {
      const double d =
          Distance(Angle::Degrees_Of(Angle::Unsigned{p.Alt}), Angle::Degrees_Of(Angle::Unsigned{p.Az}), a, z);
      s_alt += p.Offset.Alt / d;
      s_az += p.Offset.Az / d;
      w += 1.0 / d;
    }
    const Matrix::Offsets got = rows[cell.first].cells[cell.second];
    EXPECT_NEAR(got.Alt, s_alt / w, 1.0) << cell.first << " " << cell.second;
    EXPECT_NEAR(got.Az, s_az / w, 1.0) << cell.first << " " << cell.second;
  }
  // The inverse side has no points: no correction there.
  for (std::size_t r = 512; r < 1024; r += 97) EXPECT_EQ(rows[r], Matrix::Az_Data{});
}

TEST_F(MatrixTest, CorrectInterpolatesAlongTheCellDiagonal) {
  Write_Matrix_File(1024, Numbered);
  Matrix::Start();
  ASSERT_TRUE(Matrix::Is_Available());
  struct Case {
    std::uint32_t alt, az;  // raw arguments; azimuth from south
    bool inverse;
    std::int32_t alt_offset, az_offset;
  } const cases[] = {
      // On a node: exactly the cell; south (0) reads column 256, north reads column 0.
      {3 * Step, 0, false, 3 * 1000 + 256, -256 - 7},
      {3 * Step, 1u << 31, false, 3 * 1000 + 0, -0 - 7},
      {3 * Step, 0, true, (512 + 3) * 1000 + 256, -256 - 7},
      // Halfway to the next line in altitude only: the altitude offset moves halfway
      // along the diagonal, the azimuth offset stays.
      {3 * Step + Step / 2, 0, false, (3 * 1000 + 256) + ((4 * 1000 + 257) - (3 * 1000 + 256)) / 2, -256 - 7},
      // The top line interpolates toward row 0.
      {511 * Step + Step / 2, 0, false, (511 * 1000 + 256) + ((0 + 257) - (511 * 1000 + 256)) / 2, -256 - 7},
      // Just below north from the south-based argument: column 511 toward column 0.
      {10 * Step, (1u << 31) - Step / 2, false, 10 * 1000 + 511, (-511 - 7) + ((-0 - 7) - (-511 - 7)) / 2},
  };
  for (const Case& c : cases) {
    Angle::Value alt{c.alt};
    Angle::Value az{c.az};
    Matrix::Correct(alt, az, c.inverse);
    EXPECT_EQ(alt.Units, c.alt + static_cast<std::uint32_t>(c.alt_offset)) << c.alt << " " << c.az;
    EXPECT_EQ(az.Units, c.az + static_cast<std::uint32_t>(c.az_offset)) << c.alt << " " << c.az;
    const Earth::Direction offset = Matrix::Actual_Offset();
    EXPECT_EQ(Angle::Signed_Of(offset.Alt), c.alt_offset);
    EXPECT_EQ(Angle::Signed_Of(offset.Az), c.az_offset);
    EXPECT_EQ(offset.Is_Inverse, c.inverse);
    EXPECT_TRUE(offset.Is_Known);
  }
  Matrix::Clear();
  EXPECT_FALSE(Matrix::Is_Available());
  EXPECT_EQ(Matrix::Actual_Offset(), Earth::Zero_Direction);
}

TEST_F(MatrixTest, FewerThanFivePointsKeepThePreviousGrid) {
  Write_Matrix_File(1024, Numbered);
  Matrix::Start();
  Matrix::Data_Lists lists;
  lists[false] = {Point(10, 10, 1, 1), Point(20, 20, 1, 1), Point(30, 30, 1, 1), Point(40, 40, 1, 1)};
  (void)Error::Message();
  EXPECT_THROW(Matrix::Calculate(lists), Error::Occurred);
  EXPECT_EQ(Error::Message(), "Alignment - less then 5 data records");
  // A good normal side does not make a grid when the inverse side fails.
  lists[true] = lists[false];
  lists[false].push_back(Point(50, 50, 1, 1));
  EXPECT_THROW(Matrix::Calculate(lists), Error::Occurred);
  (void)Error::Message();
  EXPECT_TRUE(Matrix::Is_Available());
  const Matrix::Corrections rows = Matrix::Stored_Rows();
  ASSERT_EQ(rows.size(), 1024u);
  EXPECT_EQ(rows[700].cells[5], Numbered(700, 5));
  Matrix::Finish();
  EXPECT_EQ(std::filesystem::file_size(Matrix_Filename()), 4194308u);
}

TEST_F(MatrixTest, AGridThatCannotBeInterpolatedIsNotTaken) {
  Write_Matrix_File(1024, Numbered);
  Matrix::Start();
  // Near the zenith a small correction on the sky is a large one in azimuth: two points
  // on diagonal grid nodes whose azimuth offsets lie 200 degrees apart.
  const auto node = [](std::uint32_t i) { return i * Step; };
  const std::int32_t hundred = Angle::Signed_Of_Degrees(100.0);
  Matrix::Data_Lists lists;
  lists[false] = {{node(126), node(10), {0, hundred}},
                  {node(127), node(11), {0, -hundred}},
                  Point(20, 100, 0, 0),
                  Point(30, 200, 0, 0),
                  Point(40, 300, 0, 0)};
  Matrix::Calculate(lists);
  EXPECT_TRUE(Matrix::Is_Available());
  const Matrix::Corrections rows = Matrix::Stored_Rows();
  ASSERT_EQ(rows.size(), Matrix::Complete_Row_Count);
  EXPECT_EQ(rows[700].cells[5], Numbered(700, 5));
  Angle::Value alt{node(126) + Step / 2};
  Angle::Value az{node(10) + Step / 2 + (1u << 31)};
  EXPECT_NO_THROW(Matrix::Correct(alt, az, false));
}

TEST_F(MatrixTest, OnlyAFullFileMakesAGrid) {
  const struct {
    std::uint32_t rows;
    bool usable;
  } cases[] = {{1024, true}, {1023, false}, {2048, false}, {0, false}};
  for (const auto& c : cases) {
    Write_Matrix_File(c.rows, Numbered);
    Matrix::Start();
    EXPECT_EQ(Matrix::Is_Available(), c.usable) << c.rows;
    // Rows that make no grid are written back as they are.
    Matrix::Finish();
    EXPECT_EQ(std::filesystem::file_size(Matrix_Filename()), 4u + 4096u * c.rows) << c.rows;
  }
}

TEST_F(MatrixTest, DamagedFilesMakeNoGrid) {
  // Cut off inside a row: deleted, no grid, the closing writes an empty list.
  Write_Matrix_File(1024, Numbered);
  std::filesystem::resize_file(Matrix_Filename(), 4 + 4096 * 10 + 100);
  Matrix::Start();
  EXPECT_FALSE(Matrix::Is_Available());
  Matrix::Finish();
  EXPECT_EQ(std::filesystem::file_size(Matrix_Filename()), 4u);
  // Diagonal neighbours 2**32 - 1 units apart cannot be interpolated: the file is
  // refused rather than used.
  Write_Matrix_File(1024, [](int row, int column) {
    if (row == 0 && column == 0) return Matrix::Offsets{INT32_MIN, 0};
    if (row == 1 && column == 1) return Matrix::Offsets{INT32_MAX, 0};
    return Matrix::Offsets{};
  });
  Matrix::Start();
  EXPECT_FALSE(Matrix::Is_Available());
  Angle::Value alt{Step / 2};
  Angle::Value az{1u << 31};
  Matrix::Correct(alt, az, false);
  EXPECT_EQ(alt.Units, Step / 2);
}

}  // namespace
