// libraries: pointing comms astronomy foundation
// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The pointing model's costs: the whole correction-grid build (2 x 512 x 512 cells;
// target under 1 s on one core), one three-star evaluation (target under 100 ms), one
// grid correction per computed position and one horizon test (targets well under 1
// microsecond each).

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "astronomy/astro_sphlib.h"
#include "foundation/application.h"
#include "pointing/alignment_calculations.h"
#include "pointing/matrix.h"
#include "pointing/sky_line.h"

namespace {

// A private data folder, so the benchmark never touches the user's files.
void Use_Scratch_Home() {
  static bool done = false;
  if (done) return;
  std::string pattern = (std::filesystem::temp_directory_path() / "quorvale-bench-XXXXXX").string();
  if (::mkdtemp(pattern.data()) != nullptr) ::setenv("HOME", pattern.c_str(), 1);
  Application::Start();
  done = true;
}

// Points of both pier sides spread over the visible sky, with hand-sized offsets.
Matrix::Data_Lists Alignment_Points(int per_side) {
  std::mt19937 random(4711);
  std::uniform_real_distribution<double> alt(5.0, 85.0), az(0.0, 360.0), offset(-0.2, 0.2);
  Matrix::Data_Lists lists;
  for (bool side : {false, true}) {
    for (int k = 0; k < per_side; ++k) {
      lists[side].push_back({Angle::Unsigned_Of_Degrees(alt(random)),
                             Angle::Unsigned_Of_Degrees(az(random)),
                             {Angle::Signed_Of_Degrees(offset(random)), Angle::Signed_Of_Degrees(offset(random))}});
    }
  }
  return lists;
}

void Grid_Build(benchmark::State& state) {
  Use_Scratch_Home();
  const Matrix::Data_Lists points = Alignment_Points(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    Matrix::Data_Lists lists = points;
    Matrix::Calculate(lists);
  }
}
BENCHMARK(Grid_Build)->Arg(5)->Arg(40)->Arg(400)->Unit(benchmark::kMillisecond)->Iterations(3);

void Matrix_Correct(benchmark::State& state) {
  Use_Scratch_Home();
  Matrix::Data_Lists lists = Alignment_Points(30);
  Matrix::Calculate(lists);
  Angle::Value alt = Angle::Of_Degrees(10.0);
  Angle::Value az = Angle::Of_Degrees(0.0);
  for (auto _ : state) {
    Angle::Value a = alt, z = az;
    Matrix::Correct(a, z, false);
    benchmark::DoNotOptimize(a);
    benchmark::DoNotOptimize(z);
    alt += Angle::Value{12345};
    az += Angle::Value{987654};
  }
}
BENCHMARK(Matrix_Correct);

Alignment::Calculations::Sighting Sighting_Of(double dec, double tau, double dec_error, double tau_error) {
  const Astro::Sphlib::Horizontal nominal = Astro::Sphlib::Equhor(dec, tau, 47.0);
  const Astro::Sphlib::Horizontal actual = Astro::Sphlib::Equhor(dec + dec_error, tau + tau_error, 47.2);
  return {nominal.H, nominal.Az + 180.0, actual.H, actual.Az + 180.0};
}

void Three_Star_Evaluation(benchmark::State& state) {
  Use_Scratch_Home();
  const auto s1 = Sighting_Of(20.0, 330.0, 0.1, -0.3);
  const auto s2 = Sighting_Of(45.0, 20.0, 0.12, -0.28);
  const auto s3 = Sighting_Of(5.0, 60.0, 0.09, -0.31);
  for (auto _ : state) {
    benchmark::DoNotOptimize(Alignment::Calculations::Rotations_For(s1, s2, s3, 47.0));
  }
}
BENCHMARK(Three_Star_Evaluation)->Unit(benchmark::kMillisecond);

void Sky_Line_Is_Above(benchmark::State& state) {
  Use_Scratch_Home();
  Sky_Line::Start();
  {
    std::filesystem::create_directories(Application::Composure("Sky Line"));
    std::ofstream horizon(Sky_Line::Actual_Filename(), std::ios::binary);
    horizon << "\xEF\xBB\xBF";
    for (int az = 0; az < 360; az += 5) horizon << az << ", " << (az % 17) << "\n";
  }
  Sky_Line::Read();
  Earth::Direction direction = Earth::Direction_Of(Angle::Of_Degrees(8.0), Angle::Zero, false);
  for (auto _ : state) {
    benchmark::DoNotOptimize(Sky_Line::Is_Above(direction));
    direction.Az += Angle::Value{987654};
  }
}
BENCHMARK(Sky_Line_Is_Above);

}  // namespace
