// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "astronomy/astro_sunlib.h"

#include <gtest/gtest.h>

#include <cmath>

#include "astronomy/astro_matlib.h"

namespace {

using namespace Astro;

// Angle between two places in arc minutes (right ascension in degrees).
double Arc_Minutes(double ra1, double dec1, double ra2, double dec2) {
  const double dra = std::remainder(ra1 - ra2, 360.0) * Matlib::Cs(dec2);
  return std::hypot(dra, dec1 - dec2) * 60.0;
}

TEST(Sunlib, Sun200_At_J2000_Is_Near_Perihelion_In_Early_January) {
  const Sunlib::Ecliptic sun = Sunlib::Sun200(0.0);
  EXPECT_NEAR(sun.L, 280.4, 0.05);
  EXPECT_NEAR(sun.R, 0.983, 0.001);
  EXPECT_NEAR(sun.B, 0.0, 1.0 / 3600.0);
}

TEST(Sunlib, Results_Stay_In_Their_Ranges) {
  for (double t = -3.0; t <= 3.0; t += 0.0173) {
    const Sunlib::Ecliptic sun = Sunlib::Sun200(t);
    EXPECT_GE(sun.L, 0.0);
    EXPECT_LT(sun.L, 360.0);
    EXPECT_TRUE(sun.R > 0.983 - 0.001 && sun.R < 1.017 + 0.001) << t;
    const Sunlib::Equatorial equ = Sunlib::Sunequ(t);
    EXPECT_GE(equ.Ra, 0.0);
    EXPECT_LT(equ.Ra, 360.0);
    EXPECT_LE(std::abs(equ.Dec), 23.5);
    const Sunlib::Low_Precision mini = Sunlib::Mini_Sun(t);
    EXPECT_GE(mini.Ra, 0.0);
    EXPECT_LT(mini.Ra, 24.0);
  }
}

TEST(Sunlib, Sunequ_Keeps_The_Distance_And_Mini_Sun_Agrees_Within_Its_Precision) {
  for (double t = -1.0; t <= 1.0; t += 0.0311) {
    const Sunlib::Equatorial equ = Sunlib::Sunequ(t);
    // Light time, 8.3 minutes earlier; the first-order nutation stretches by 1e-9.
    EXPECT_NEAR(equ.R, Sunlib::Sun200(t - 8.32 / 60.0 / 24.0 / 36525.0).R, 1e-8);
    // The two-term series holds about 1'; nutation and aberration add half a minute.
    const Sunlib::Low_Precision mini = Sunlib::Mini_Sun(t);
    EXPECT_LT(Arc_Minutes(mini.Ra * 15.0, mini.Dec, equ.Ra, equ.Dec), 1.5) << t;
  }
}

TEST(Sunlib, T_Fit_Sun_Follows_Sunequ_Across_The_Equinox) {
  // Twenty days around the March equinox of 2000, where the right ascension passes 360.
  const double ta = 70.0 / 36525.0;
  const double tb = 90.0 / 36525.0;
  const Sunlib::Equatorial_Polynomials fit = Sunlib::T_Fit_Sun(ta, tb, 10);
  for (int k = 0; k <= 20; ++k) {
    const double t = ta + (tb - ta) * k / 20.0;
    const Sunlib::Equatorial equ = Sunlib::Sunequ(t);
    EXPECT_NEAR(std::remainder(Matlib::T_Eval(fit.Ra_Poly, t) - equ.Ra, 360.0), 0.0, 1e-7) << k;
    EXPECT_NEAR(Matlib::T_Eval(fit.De_Poly, t), equ.Dec, 1e-7) << k;
    EXPECT_NEAR(Matlib::T_Eval(fit.R_Poly, t), equ.R, 1e-9) << k;
  }
  EXPECT_NO_THROW(Sunlib::T_Fit_Sun(ta, tb, 13));
  EXPECT_THROW(Sunlib::T_Fit_Sun(ta, tb, 14), Program_Error);
}

}  // namespace
