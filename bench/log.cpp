// libraries: foundation
// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The cost of a log call whose category is disabled (one bit test, no lock) and of one
// that writes its line to a buffered file.

#include "foundation/log.h"

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "foundation/application.h"

namespace {

// A private data folder with a Log.ini that enables only "Enabled".
class Bench_Log {
 public:
  Bench_Log() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quorvale-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    root_ = pattern;
    ::setenv("HOME", root_.c_str(), 1);
    Application::Start();
    std::ofstream(Application::Composure("Log", "ini"))
        << "[File]\nName = " << Application::Composure("bench", "log") << "\nMaximum_Size = 100000\n"
        << "[Filter]\nCategories = Enabled\n";
    Log::Start();
  }
  ~Bench_Log() {
    Log::Stop();
    std::filesystem::remove_all(root_);
  }

 private:
  std::string root_;
};

Bench_Log& The_Log() {
  static Bench_Log the_log;
  return the_log;
}

const Log::Traces Disabled{"Disabled"};
const Log::Traces Enabled{"Enabled"};

void BM_Disabled_Write(benchmark::State& state) {
  The_Log();
  const std::string text = "axis 1 position 123456";
  for (auto _ : state) Disabled.Write(text);
}
BENCHMARK(BM_Disabled_Write);

void BM_Disabled_Is_Enabled(benchmark::State& state) {
  The_Log();
  for (auto _ : state) benchmark::DoNotOptimize(Disabled.Is_Enabled());
}
BENCHMARK(BM_Disabled_Is_Enabled);

void BM_Disabled_Warning(benchmark::State& state) {
  The_Log();
  const std::string text = "late reply";
  for (auto _ : state) Disabled.Warning(text);
}
BENCHMARK(BM_Disabled_Warning);

void BM_Enabled_Write(benchmark::State& state) {
  The_Log();
  const std::string text = "axis 1 position 123456";
  for (auto _ : state) Enabled.Write(text);
}
BENCHMARK(BM_Enabled_Write);

void BM_Enabled_Write_From_Threads(benchmark::State& state) {
  The_Log();
  const std::string text = "axis 1 position 123456";
  for (auto _ : state) Enabled.Write(text);
}
BENCHMARK(BM_Enabled_Write_From_Threads)->Threads(4);

}  // namespace
