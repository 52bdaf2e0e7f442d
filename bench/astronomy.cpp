// libraries: foundation astronomy
// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The sky-to-horizon road of every planned target position: Equhor, Horequ, and a whole
// conversion of an equatorial direction at a time into a horizontal direction with
// refraction (sidereal time, hour angle, Equhor, azimuth from the north, refraction, and
// back to 32-bit angles). Target: well under 1 microsecond each.

#include <benchmark/benchmark.h>

#include <chrono>

#include "astronomy/angle.h"
#include "astronomy/astro_sphlib.h"
#include "astronomy/earth.h"
#include "astronomy/refraction.h"
#include "astronomy/space.h"
#include "astronomy/time.h"

namespace {

void Equhor(benchmark::State& state) {
  double dec = 12.5, tau = 33.0;
  for (auto _ : state) {
    const Astro::Sphlib::Horizontal h = Astro::Sphlib::Equhor(dec, tau, 47.3);
    benchmark::DoNotOptimize(h);
    tau += 0.001;
    dec += 0.0001;
  }
}
BENCHMARK(Equhor);

void Horequ(benchmark::State& state) {
  double h = 40.0, az = 123.0;
  for (auto _ : state) {
    const Astro::Sphlib::Equatorial e = Astro::Sphlib::Horequ(h, az, 47.3);
    benchmark::DoNotOptimize(e);
    az += 0.001;
    h += 0.0001;
  }
}
BENCHMARK(Horequ);

Earth::Direction Horizontal_Of(const Space::Direction& target, Time::Ut at, double latitude) {
  const Angle::Value hour_angle = Time::Lmst_Of(at) - target.Ra;
  const Astro::Sphlib::Horizontal h =
      Astro::Sphlib::Equhor(Angle::Degrees_Of(target.Dec), Angle::Degrees_Of(hour_angle), latitude);
  return Earth::Direction_Of(Angle::Of_Degrees(Refraction::Correct(h.H)), Angle::Of_Degrees(h.Az + 180.0), false);
}

void Equatorial_To_Horizontal_With_Refraction(benchmark::State& state) {
  const Space::Direction target = Space::Direction_Of(38.78, 279.23);
  Time::Ut at = Time::One_Day * 9477;
  for (auto _ : state) {
    const Earth::Direction d = Horizontal_Of(target, at, 47.3);
    benchmark::DoNotOptimize(d);
    at += std::chrono::milliseconds(500);
  }
}
BENCHMARK(Equatorial_To_Horizontal_With_Refraction);

}  // namespace
