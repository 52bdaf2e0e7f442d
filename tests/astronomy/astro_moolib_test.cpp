// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "astronomy/astro_moolib.h"

#include <gtest/gtest.h>

#include <cmath>

#include "astronomy/astro_matlib.h"

namespace {

using namespace Astro;

TEST(Moolib, Results_Stay_In_Their_Ranges) {
  for (double t = -2.0; t <= 2.0; t += 0.00731) {
    const Moolib::Ecliptic moon = Moolib::Moon(t);
    EXPECT_GE(moon.Lambda, 0.0);
    EXPECT_LT(moon.Lambda, 360.0);
    EXPECT_LE(std::abs(moon.Beta), 5.4);
    // 60.27 Earth radii without the periodic terms; perigee and apogee a few radii off.
    EXPECT_TRUE(moon.R > 55.7 && moon.R < 63.9) << t;
    const Moolib::Equatorial equ = Moolib::Moonequ(t);
    EXPECT_GE(equ.Ra, 0.0);
    EXPECT_LT(equ.Ra, 360.0);
    // The first-order nutation stretches the vector by a few parts in 1e9.
    EXPECT_NEAR(equ.R, moon.R, 1e-6);
    const Moolib::Low_Precision mini = Moolib::Mini_Moon(t);
    EXPECT_GE(mini.Ra, 0.0);
    EXPECT_LT(mini.Ra, 24.0);
  }
}

TEST(Moolib, Mini_Moon_Agrees_With_Moonequ_Within_A_Few_Minutes) {
  for (double t = -1.0; t <= 1.0; t += 0.00517) {
    const Moolib::Equatorial equ = Moolib::Moonequ(t);
    const Moolib::Low_Precision mini = Moolib::Mini_Moon(t);
    const double dra = std::remainder(mini.Ra * 15.0 - equ.Ra, 360.0) * Matlib::Cs(equ.Dec);
    EXPECT_LT(std::hypot(dra, mini.Dec - equ.Dec) * 60.0, 6.0) << t;
  }
}

TEST(Moolib, T_Fit_Moon_Follows_Moonequ) {
  // One day; the Moon moves 13 degrees in it.
  const double ta = 0.1;
  const double tb = 0.1 + 1.0 / 36525.0;
  const Moolib::Equatorial_Polynomials fit = Moolib::T_Fit_Moon(ta, tb, 10);
  for (int k = 0; k <= 24; ++k) {
    const double t = ta + (tb - ta) * k / 24.0;
    const Moolib::Equatorial equ = Moolib::Moonequ(t);
    EXPECT_NEAR(std::remainder(Matlib::T_Eval(fit.Ra_Poly, t) - equ.Ra, 360.0), 0.0, 1e-7) << k;
    EXPECT_NEAR(Matlib::T_Eval(fit.De_Poly, t), equ.Dec, 1e-7) << k;
    EXPECT_NEAR(Matlib::T_Eval(fit.R_Poly, t), equ.R, 1e-6) << k;
  }
  EXPECT_THROW(Moolib::T_Fit_Moon(ta, tb, 14), Program_Error);
}

}  // namespace
