// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "pointing/alignment_calculations.h"

#include <gtest/gtest.h>

#include "astronomy/astro_sphlib.h"

namespace {

using Alignment::Calculations::Sighting;

constexpr double Phi = 48.0;

// A sighting of a star at declination Dec and hour angle Tau whose actual direction
// is that of (Dec + Actual_Dec_Shift, Tau - Actual_Tau_Shift); azimuths from north.
Sighting Sighting_Of(double dec, double tau, double actual_dec_shift = 0.0, double actual_tau_shift = 0.0) {
  const Astro::Sphlib::Horizontal nominal = Astro::Sphlib::Equhor(dec, tau, Phi);
  const Astro::Sphlib::Horizontal actual = Astro::Sphlib::Equhor(dec + actual_dec_shift, tau - actual_tau_shift, Phi);
  return {nominal.H, nominal.Az + 180.0, actual.H, actual.Az + 180.0};
}

TEST(AlignmentCalculations, NormalizeTakesOneStep) {
  const double cases[][2] = {{180.0, 180.0}, {-180.0, 180.0},  {190.0, -170.0},
                             {540.0, 180.0}, {-600.0, -240.0}, {12.5, 12.5}};
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(Alignment::Calculations::Normalize(c[0]), c[1]) << c[0];
}

TEST(AlignmentCalculations, AgreeingSightingsGiveNoOffsets) {
  const auto r = Alignment::Calculations::Rotations_For(Sighting_Of(20.0, 330.0), Sighting_Of(45.0, 20.0),
                                                        Sighting_Of(5.0, 60.0), Phi);
  EXPECT_NEAR(r.The_Pole_Height_Offset, 0.0, 1e-6);
  EXPECT_NEAR(r.The_Pole_Az_Offset, 0.0, 1e-6);
  EXPECT_NEAR(r.The_Ra_Rotation, 0.0, 1e-6);
  EXPECT_NEAR(r.The_Dec_Rotation, 0.0, 1e-4);
  EXPECT_NEAR(r.The_System_Error, 0.0, 1e-6);
}

TEST(AlignmentCalculations, HourAngleShiftIsTheRaRotation) {
  const double shift = 0.75;
  const auto r =
      Alignment::Calculations::Rotations_For(Sighting_Of(20.0, 330.0, 0.0, shift), Sighting_Of(45.0, 20.0, 0.0, shift),
                                             Sighting_Of(5.0, 60.0, 0.0, shift), Phi);
  EXPECT_NEAR(r.The_Ra_Rotation, shift, 1e-9);
  EXPECT_NEAR(r.The_Pole_Height_Offset, 0.0, 1e-6);
  EXPECT_NEAR(r.The_Pole_Az_Offset, 0.0, 1e-6);
  EXPECT_NEAR(r.The_Dec_Rotation, 0.0, 1e-4);
}

TEST(AlignmentCalculations, NoWinningTrialIsAFailure) {
  // The same star three times: every trial's error is not a number.
  const Sighting star = Sighting_Of(20.0, 330.0, 0.1, 0.2);
  EXPECT_THROW((void)Alignment::Calculations::Rotations_For(star, star, star, Phi), Alignment::Calculations::Failed);
  // A mean declination difference beyond the search range: no trial at all.
  EXPECT_THROW((void)Alignment::Calculations::Rotations_For(
                   Sighting_Of(10.0, 330.0, -12.0), Sighting_Of(30.0, 20.0, -12.0), Sighting_Of(5.0, 60.0, -12.0), Phi),
               Alignment::Calculations::Failed);
}

TEST(AlignmentCalculations, InconsistentSeparationsFail) {
  // Actual directions crowded together while the nominal ones span the sky: the
  // carried pole leaves the unit sphere.
  const Sighting s1{30.0, 90.0, 30.0, 90.0};
  const Sighting s2{30.0, 180.0, 30.2, 90.3};
  const Sighting s3{30.0, 270.0, 30.4, 90.1};
  EXPECT_THROW((void)Alignment::Calculations::Rotations_For(s1, s2, s3, Phi), Alignment::Calculations::Failed);
}

TEST(AlignmentCalculations, CorrectionsOfOneStar) {
  const auto same = Alignment::Calculations::Corrections_For(Sighting_Of(20.0, 330.0), Phi);
  EXPECT_NEAR(same.The_Ra_Correction, 0.0, 1e-9);
  EXPECT_NEAR(same.The_Dec_Correction, 0.0, 1e-9);
  const auto shifted = Alignment::Calculations::Corrections_For(Sighting_Of(20.0, 330.0, -0.25, 1.5), Phi);
  EXPECT_NEAR(shifted.The_Ra_Correction, 1.5, 1e-9);
  EXPECT_NEAR(shifted.The_Dec_Correction, 0.25, 1e-9);
  // A star due north (azimuth 0) reaches the library as azimuth -180 from south.
  const auto north = Alignment::Calculations::Corrections_For({30.0, 0.0, 30.0, 0.0}, Phi);
  EXPECT_NEAR(north.The_Ra_Correction, 0.0, 1e-9);
  EXPECT_NEAR(north.The_Dec_Correction, 0.0, 1e-9);
}

}  // namespace
