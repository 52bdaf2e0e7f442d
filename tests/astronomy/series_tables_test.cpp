// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The shape of the compiled-in coefficient tables, the values the series' own definition
// states, and the multiple-angle tables of the addition theorem.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

#include "astronomy/astro_series.h"
#include "astronomy/astro_series_tables.h"

namespace {

using namespace Astro::Series;

int Keplerian(const Block& block) {
  return static_cast<int>(
      std::count_if(block.Terms.begin(), block.Terms.end(), [](const Term& t) { return t.I == 0; }));
}

// One row of the count table. Table is a reference, so a row names a compiled-in block without
// copying its terms.
struct Expected_Block {
  const char* Name;
  const Block& Table;
  int Terms;
  int Keplerian;  // -1: not fixed
};

TEST(Series_Tables, Term_Counts_Per_Block) {
  // The four rows with -1, Ura200 Jupiter+Saturn and the three of Nep200, have their total checked
  // but not their share of terms with I = 0.
  const Expected_Block blocks[] = {
      {"Sun200 Venus", Sun200_Venus, 23, 6},      {"Sun200 Mars", Sun200_Mars, 13, 0},
      {"Sun200 Jupiter", Sun200_Jupiter, 12, 0},  {"Sun200 Saturn", Sun200_Saturn, 4, 0},
      {"Mer200 Venus", Mer200_Venus, 36, 17},     {"Mer200 Earth", Mer200_Earth, 7, 0},
      {"Mer200 Jupiter", Mer200_Jupiter, 10, 0},  {"Mer200 Saturn", Mer200_Saturn, 1, 0},
      {"Ven200 Mercury", Ven200_Mercury, 4, 0},   {"Ven200 Earth", Ven200_Earth, 27, 6},
      {"Ven200 Mars", Ven200_Mars, 3, 0},         {"Ven200 Jupiter", Ven200_Jupiter, 6, 0},
      {"Ven200 Saturn", Ven200_Saturn, 2, 0},     {"Mar200 Venus", Mar200_Venus, 12, 0},
      {"Mar200 Earth", Mar200_Earth, 53, 12},     {"Mar200 Jupiter", Mar200_Jupiter, 29, 0},
      {"Mar200 Saturn", Mar200_Saturn, 12, 0},    {"Jup200 Saturn", Jup200_Saturn, 48, 7},
      {"Jup200 Uranus", Jup200_Uranus, 2, 0},     {"Sat200 Jupiter", Sat200_Jupiter, 54, 8},
      {"Sat200 Uranus", Sat200_Uranus, 14, 0},    {"Sat200 Neptune", Sat200_Neptune, 3, 0},
      {"Ura200 Jupiter", Ura200_Jupiter, 7, 0},   {"Ura200 Saturn", Ura200_Saturn, 19, 0},
      {"Ura200 Neptune", Ura200_Neptune, 35, 10}, {"Ura200 Jupiter+Saturn", Ura200_Jupiter_Saturn, 9, -1},
      {"Nep200 Jupiter", Nep200_Jupiter, 5, -1},  {"Nep200 Saturn", Nep200_Saturn, 6, -1},
      {"Nep200 Uranus", Nep200_Uranus, 24, -1},   {"Plu200 Jupiter", Plu200_Jupiter, 18, 6},
      {"Plu200 Saturn", Plu200_Saturn, 8, 0},
  };
  for (const Expected_Block& b : blocks) {
    EXPECT_EQ(static_cast<int>(b.Table.Terms.size()), b.Terms) << b.Name;
    // Zero is an expectation of its own: it demands that no term of the block has I = 0. Only a
    // negative number skips the check.
    if (b.Keplerian >= 0) {
      EXPECT_EQ(Keplerian(b.Table), b.Keplerian) << b.Name;
    }
    // The block's range of multiples covers every term.
    for (const Term& t : b.Table.Terms) {
      // Both ends are inclusive. The range may be wider than the terms need; only a term outside
      // it fails.
      EXPECT_TRUE(t.I >= b.Table.Min && t.I <= b.Table.Max) << b.Name;
    }
  }
  // Adding or dropping a term in one of these tables needs the same change here. The u suffix
  // keeps the comparison with std::size unsigned.
  EXPECT_EQ(std::size(Moon_Solar_Terms), 104u);
  EXPECT_EQ(std::size(Moon_Latitude_Terms), 10u);
  EXPECT_EQ(std::size(Moon_Planetary_Terms), 11u);
  EXPECT_EQ(std::size(Moon_Long_Period_Terms), 7u);
  EXPECT_EQ(std::size(Mini_Moon_Longitude), 14u);
  EXPECT_EQ(std::size(Mini_Moon_Latitude), 7u);
  EXPECT_EQ(std::size(Ven200_Long_Period), 2u);
  EXPECT_EQ(std::size(Mar200_Long_Period), 4u);
  EXPECT_EQ(std::size(Sun200_Long_Period), 4u);
}

// Compares a whole term field by field. The expected values come in the order I1, I, It, then the
// cosine and sine coefficients of Dl, Dr and Db; the three integers convert to double without
// loss.
void Expect_Term(const Term& t, std::vector<double> expected) {
  const double actual[] = {double(t.I1), double(t.I), double(t.It), t.Dlc, t.Dls, t.Drc, t.Drs, t.Dbc, t.Dbs};
  // A list of the wrong length ends the helper here, before the loop can read past the end of
  // actual. The calling test goes on with its next line.
  ASSERT_EQ(expected.size(), std::size(actual));
  for (std::size_t k = 0; k < expected.size(); ++k) EXPECT_EQ(actual[k], expected[k]) << "field " << k;
}

TEST(Series_Tables, Values_Of_The_Definition) {
  // Read with the order above: I1 = 1, I = 0, It = 0, so this term is one of the 6 that Keplerian
  // counts in Sun200_Venus.
  Expect_Term(Sun200_Venus.Terms[0], {1, 0, 0, -0.22, 6892.76, -16707.37, -0.54, 0, 0});
  Expect_Term(Mer200_Venus.Terms[0], {1, 0, 0, 259.74, 84547.39, -78342.34, 0.01, 11683.22, 21203.79});
  Expect_Term(Plu200_Jupiter.Terms[0], {1, 0, 0, 0.06, 100924.08, -960396.0, 15965.1, 51987.68, -24288.76});

  // The Sun's own table runs over -1 .. 7, the perturbers' down to -8.
  EXPECT_EQ(Sun200_Own_Min, -1);
  EXPECT_EQ(Sun200_Own_Max, 7);
  // The minimum over the four blocks: at least one reaches -8 and none goes below it.
  EXPECT_EQ(std::min({Sun200_Venus.Min, Sun200_Mars.Min, Sun200_Jupiter.Min, Sun200_Saturn.Min}), -8);

  const Periodic mars = Mar200_Long_Period[0];
  EXPECT_EQ(mars.Coeff, 52.49);
  EXPECT_EQ(mars.A, 0.1868);
  EXPECT_EQ(mars.B, 0.0549);
  EXPECT_EQ(Ven200_Long_Period[1].Coeff, 0.27);
  EXPECT_EQ(Ven200_Long_Period[1].A, 0.9201);
  EXPECT_EQ(Ven200_Long_Period[1].B, 0.3307);
  EXPECT_EQ(Sun200_Long_Period[3].Coeff, 0.20);
  EXPECT_EQ(Sun200_Long_Period[3].B, 2.4814);

  // The largest solar term of the Moon and the first of its latitude and planetary terms.
  const auto largest =
      std::max_element(std::begin(Moon_Solar_Terms), std::end(Moon_Solar_Terms),
                       [](const Moon_Solar_Term& a, const Moon_Solar_Term& b) { return a.Coeffl < b.Coeffl; });
  // The search compares signed values, so this is the greatest positive Coeffl; a negative one of
  // larger size would not be found.
  EXPECT_EQ(largest->Coeffl, 22639.5);
  EXPECT_EQ(largest->Coeffs, 22609.07);
  EXPECT_EQ(largest->Coeffg, 0.079);
  EXPECT_EQ(largest->Coeffp, 186.5398);
  // The extra parentheses keep the commas of the braced lists from splitting the macro's
  // arguments.
  EXPECT_EQ((std::vector<int>{largest->P, largest->Q, largest->R, largest->S}), (std::vector<int>{1, 0, 0, 0}));
  const Moon_Term n = Moon_Latitude_Terms[0];
  EXPECT_EQ(n.Coeff, -526.069);
  EXPECT_EQ((std::vector<int>{n.P, n.Q, n.R, n.S}), (std::vector<int>{0, 0, 1, -2}));
  EXPECT_EQ(Moon_Planetary_Terms[0].Coeff, 0.82);
  EXPECT_EQ(Moon_Planetary_Terms[0].A, 0.7736);
  EXPECT_EQ(Moon_Planetary_Terms[0].B, -62.5512);

  // DL0 = 0.84 S1 + 0.31 S2 + 14.27 S3 + 7.26 S4 + 0.28 S5 + 0.24 S6, and Dgam.
  const double dl0[] = {0.84, 0.31, 14.27, 7.26, 0.28, 0.24, 0.0};
  // The seventh entry is expected to be 0.0, which is why the sum above ends at S6. The addition
  // binds before the stream operator, so the labels run from S1 to S7.
  for (std::size_t k = 0; k < 7; ++k) EXPECT_EQ(Moon_Long_Period_Terms[k].Dl0, dl0[k]) << "S" << k + 1;
  EXPECT_EQ(Moon_Long_Period_Terms[0].A, 0.19833);
  // This is S7, the term without a share in Dl0; its B is the same number as that of the third
  // Dgam term below.
  EXPECT_EQ(Moon_Long_Period_Terms[6].B, -5.37511);
  const double dgam[][3] = {
      {-3.332e-6, 0.59734, -5.37261}, {-5.39e-7, 0.35498, -5.37899}, {-6.4e-8, 0.39943, -5.37511}};
  for (std::size_t k = 0; k < 3; ++k) {
    EXPECT_EQ(Moon_Dgam_Terms[k].Coeff, dgam[k][0]);
    EXPECT_EQ(Moon_Dgam_Terms[k].A, dgam[k][1]);
    EXPECT_EQ(Moon_Dgam_Terms[k].B, dgam[k][2]);
  }
  // Mini_Moon's mean longitude.
  EXPECT_EQ(Mini_Moon_Arguments[0].A, 0.606433);
  EXPECT_EQ(Mini_Moon_Arguments[0].B, 1336.855225);
}

TEST(Series_Tables, Runs_Of_Time_Multiplied_Terms_Continue_Their_Argument) {
  const Block* all[] = {&Sun200_Venus,   &Mer200_Venus,  &Ven200_Earth,   &Mar200_Earth,          &Jup200_Saturn,
                        &Sat200_Jupiter, &Ura200_Saturn, &Ura200_Neptune, &Ura200_Jupiter_Saturn, &Nep200_Uranus};
  for (const Block* b : all) {
    // A block cannot open with a time-multiplied term, since that has no predecessor to continue.
    EXPECT_EQ(b->Terms[0].It, 0);
    for (std::size_t k = 1; k < b->Terms.size(); ++k) {
      const Term& t = b->Terms[k];
      // It = 0 begins a new argument, which may differ freely from the term before.
      if (t.It == 0) continue;
      EXPECT_EQ(t.It, b->Terms[k - 1].It + 1);
      EXPECT_EQ(t.I1, b->Terms[k - 1].I1);
      EXPECT_EQ(t.I, b->Terms[k - 1].I);
    }
  }
}

TEST(Series_Tables, Multiples_Follow_The_Addition_Theorem) {
  // The angles lie in the first, second and fourth quadrants, so both functions are tried with
  // both signs.
  for (const double m : {0.3, 2.9, 5.5}) {
    const Multiples table(std::cos(m), std::sin(m), -10, 16);
    for (int k = -10; k <= 16; ++k) {
      EXPECT_NEAR(table.Cos(k), std::cos(k * m), 1e-13) << k;
      EXPECT_NEAR(table.Sin(k), std::sin(k * m), 1e-13) << k;
    }
    // Multiple 0 does not depend on the angle, so it must be exact and gets no tolerance.
    EXPECT_EQ(table.Cos(0), 1.0);
    EXPECT_EQ(table.Sin(0), 0.0);
    // Entries of Base + K M from K = -4 down to -6.
    const double base = 1.7;
    // The arguments are the cosine and sine of the first entry, its index, the cosine and sine of
    // the step, and the last index. With m = 0.3 the entries for -4, -5 and -6 belong to the
    // angles 0.5, 0.2 and -0.1.
    const Multiples down =
        Multiples::Descending(std::cos(base - 4 * m), std::sin(base - 4 * m), -4, std::cos(m), std::sin(m), -6);
    for (int k = -4; k >= -6; --k) {
      EXPECT_NEAR(down.Cos(k), std::cos(base + k * m), 1e-14) << k;
      EXPECT_NEAR(down.Sin(k), std::sin(base + k * m), 1e-14) << k;
    }
  }
}

}  // namespace
