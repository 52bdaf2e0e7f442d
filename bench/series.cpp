// libraries: foundation astronomy
// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// Time per call of the Sun, Moon and planet series (target: a few microseconds at most).
#include <benchmark/benchmark.h>

#include "astronomy/astro_moolib.h"
#include "astronomy/astro_plalib.h"
#include "astronomy/astro_sunlib.h"

namespace {

using namespace Astro;

// T moves a little on every call so that nothing is computed once.
template <typename Result>
void Run(benchmark::State& state, Result (*series)(Real)) {
  Real t = 0.2;
  for (auto _ : state) {
    benchmark::DoNotOptimize(series(t));
    t += 1e-7;
  }
}

void Sun200(benchmark::State& s) { Run(s, Sunlib::Sun200); }
void Sunequ(benchmark::State& s) { Run(s, Sunlib::Sunequ); }
void Moon(benchmark::State& s) { Run(s, Moolib::Moon); }
void Moonequ(benchmark::State& s) { Run(s, Moolib::Moonequ); }
void Mer200(benchmark::State& s) { Run(s, Plalib::Mer200); }
void Ven200(benchmark::State& s) { Run(s, Plalib::Ven200); }
void Mar200(benchmark::State& s) { Run(s, Plalib::Mar200); }
void Jup200(benchmark::State& s) { Run(s, Plalib::Jup200); }
void Sat200(benchmark::State& s) { Run(s, Plalib::Sat200); }
void Ura200(benchmark::State& s) { Run(s, Plalib::Ura200); }
void Nep200(benchmark::State& s) { Run(s, Plalib::Nep200); }
void Plu200(benchmark::State& s) { Run(s, Plalib::Plu200); }

void Geocen_Apparent(benchmark::State& state) {
  Real t = 0.2;
  const Sunlib::Ecliptic sun = Sunlib::Sun200(t);
  const Plalib::Ecliptic mars = Plalib::Mar200(t);
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        Plalib::Geocen(t, mars.L, mars.B, mars.R, sun.L, sun.B, sun.R, Plalib::Planet::Mars, Plalib::Modus::Apparent));
    t += 1e-7;
  }
}

}  // namespace

BENCHMARK(Sun200);
BENCHMARK(Sunequ);
BENCHMARK(Moon);
BENCHMARK(Moonequ);
BENCHMARK(Mer200);
BENCHMARK(Ven200);
BENCHMARK(Mar200);
BENCHMARK(Jup200);
BENCHMARK(Sat200);
BENCHMARK(Ura200);
BENCHMARK(Nep200);
BENCHMARK(Plu200);
BENCHMARK(Geocen_Apparent);
