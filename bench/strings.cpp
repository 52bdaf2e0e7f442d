// libraries: foundation
// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The string-list tokenizer on lines like those of the program's data files.

#include "foundation/strings.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

// An element-file line of comma-separated numbers.
const std::string Csv_Line =
    "2460000.500000000, A.D. 2023-Feb-25 00:00:00.0000, 1.234567890123456E+02, -4.567890123456789E+01, "
    "1.0E-03, 2.0E-03, 3.0E-03";

void Tokenize_Csv_Line(benchmark::State& state) {
  for (auto _ : state) {
    const Strings::Item parts = Strings::Item_Of(Csv_Line, ',');
    benchmark::DoNotOptimize(parts.Count());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Csv_Line.size()));
}
BENCHMARK(Tokenize_Csv_Line);

void Tokenize_And_Read_All(benchmark::State& state) {
  for (auto _ : state) {
    const Strings::Item parts = Strings::Purge_Of(Strings::Item_Of(Csv_Line, ','));
    for (const Strings::Element_Index i : Strings::Iterate(parts)) benchmark::DoNotOptimize(Strings::Trimmed(parts[i]));
  }
}
BENCHMARK(Tokenize_And_Read_All);

void Tokenize_Large_Text(benchmark::State& state) {
  std::string text;
  while (text.size() < 1'000'000) text += Csv_Line + ",";
  for (auto _ : state) {
    const Strings::Item parts = Strings::Item_Of(text, ',');
    benchmark::DoNotOptimize(parts.Count());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(Tokenize_Large_Text);

}  // namespace
