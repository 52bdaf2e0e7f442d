// libraries: sky astronomy foundation
// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// Apparent places of the whole built-in object table: the program's model (one
// matrix-vector product per object with the start-up matrix and aberration vector)
// beside ERFA's full apparent place (eraAtci13) for the same objects.

#include <benchmark/benchmark.h>
#include <erfa.h>
#include <erfam.h>

#include <cmath>

#include "astronomy/angle.h"
#include "sky/data.h"

namespace {

// 2026-03-20 21:00 UT in nanoseconds since J2000.0.
constexpr Time::Ut Ut{827'312'400'000'000'000};
constexpr double Tt1 = 2451545.0;
constexpr double Tt2 = 827'312'400.0 / 86'400.0 + 69.184 / 86'400.0;

void Data_Apparent_Places(benchmark::State& state) {
  Data::Start();
  const Data::Object last = Catalog::Last_Index();
  for (auto _ : state) {
    for (Data::Object id = 1; id <= last; ++id) {
      benchmark::DoNotOptimize(Data::Direction_Of(id, Ut));
    }
  }
  state.SetItemsProcessed(state.iterations() * last);
}
BENCHMARK(Data_Apparent_Places)->Unit(benchmark::kMillisecond);

void Erfa_Apparent_Places(benchmark::State& state) {
  const Data::Object last = Catalog::Last_Index();
  constexpr double mas = ERFA_DAS2R / 1000.0;
  for (auto _ : state) {
    for (Data::Object id = 1; id <= last; ++id) {
      const double dc = Data::Dec_J2000_Of(id) * ERFA_DD2R;
      double ri = 0.0, di = 0.0, eo = 0.0;
      eraAtci13(Data::Ra_J2000_Of(id) * ERFA_DD2R, dc, Data::Ra_Motion_Of(id) * mas / std::cos(dc),
                Data::Dec_Motion_Of(id) * mas, 0.0, 0.0, Tt1, Tt2, &ri, &di, &eo);
      benchmark::DoNotOptimize(eraAnp(ri - eo));
      benchmark::DoNotOptimize(di);
    }
  }
  state.SetItemsProcessed(state.iterations() * last);
}
BENCHMARK(Erfa_Apparent_Places)->Unit(benchmark::kMillisecond);

}  // namespace
