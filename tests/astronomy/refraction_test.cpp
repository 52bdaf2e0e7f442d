// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "astronomy/refraction.h"

#include <erfa.h>
#include <erfam.h>
#include <gtest/gtest.h>

#include <cmath>

#include "foundation/exceptions.h"

namespace {

// Restores the initial air after each test.
class Refraction_Test : public ::testing::Test {
 protected:
  ~Refraction_Test() override {
    Refraction::Set_Temperature(Refraction::Initial_Temperature);
    Refraction::Set_Air_Pressure(Refraction::Initial_Air_Pressure);
  }
};

using RefractionAir = Refraction_Test;

TEST_F(RefractionAir, CorrectionWithTheInitialAir) {
  EXPECT_NEAR(Refraction::Correct(0.0), 0.4873, 0.00005);
  EXPECT_EQ(Refraction::Correct(-5.0), Refraction::Correct(0.0));
  EXPECT_NEAR(Refraction::Correct(90.0), 89.99997, 0.000005);
  EXPECT_LT(Refraction::Correct(90.0), 90.0);
  EXPECT_NEAR((Refraction::Correct(45.0) - 45.0) * 60.0, 1.02, 0.01);  // arc minutes
  EXPECT_LE(Refraction::Correct(89.99999), 90.0);
  EXPECT_EQ(Refraction::Correct(120.0), 90.0);  // capped
}

TEST_F(RefractionAir, PressureAndTemperatureScaleIt) {
  const double base = Refraction::Correct(10.0) - 10.0;
  Refraction::Set_Air_Pressure(0);
  for (const double alt : {0.0, 10.0, 45.0, 89.0}) EXPECT_EQ(Refraction::Correct(alt), alt);
  Refraction::Set_Air_Pressure(1019 / 2);
  EXPECT_NEAR(Refraction::Correct(10.0) - 10.0, base * (1019 / 2) / 1019.0, 1e-12);
  Refraction::Set_Air_Pressure(1019);
  Refraction::Set_Temperature(-10);
  EXPECT_NEAR(Refraction::Correct(10.0) - 10.0, base * 283.0 / 263.0, 1e-12);
}

TEST_F(RefractionAir, SettingsOutsideTheirRangesAreRefused) {
  EXPECT_THROW(Refraction::Set_Air_Pressure(-1), Constraint_Error);
  EXPECT_THROW(Refraction::Set_Air_Pressure(1101), Constraint_Error);
  EXPECT_THROW(Refraction::Set_Temperature(-273), Constraint_Error);
  EXPECT_NO_THROW(Refraction::Set_Temperature(-272));
  EXPECT_TRUE(std::isfinite(Refraction::Correct(0.0)));
  EXPECT_NO_THROW(Refraction::Set_Air_Pressure(1100));
}

// Against ERFA's refraction constants (dry air, 550 nm) from 15 to 80 degrees altitude:
// Saemundsson's factor 1.02 puts the formula 3.8 % (at 15 degrees) to 4.8 % (at 50
// degrees) above ERFA's A tan z + B tan**3 z (measured).
TEST_F(RefractionAir, AgreesWithErfaRefcoAbove15DegreesWithin5Percent) {
  double refa, refb;
  eraRefco(1019.0, 10.0, 0.0, 0.55, &refa, &refb);
  double worst = 0.0;
  for (double alt = 15.0; alt <= 80.0; alt += 0.5) {
    const double ours = Refraction::Correct(alt) - alt;
    // ERFA's model works from the observed zenith distance: iterate to the true one.
    double observed = alt + ours;
    for (int i = 0; i < 5; ++i) {
      const double tz = std::tan((90.0 - observed) * ERFA_DD2R);
      const double dz = (refa + refb * tz * tz) * tz * ERFA_DR2D;
      observed = alt + dz;
    }
    worst = std::max(worst, std::abs(ours / (observed - alt) - 1.0));
  }
  EXPECT_LT(worst, 0.05) << "measured " << worst * 100.0 << " %";
}

}  // namespace
