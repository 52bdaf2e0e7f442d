// libraries: ui
// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// Filling the target list from another thread, as the target thread does after a
// catalog change: the list is hidden, emptied, filled with 10,000 rows and shown. Each
// row is one call handed to the window thread. Runs on Qt's offscreen platform unless
// another is chosen.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <string>
#include <thread>

#include "ui/gui.h"

namespace {

Gui::List_View The_List;

void BM_Fill_Target_List(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  for (auto _ : state) {
    The_List.Hide();
    The_List.Remove_All_From();
    The_List.Reserve_Space_For(rows + 1);
    for (int row = 1; row <= rows; ++row) The_List.Add_Data(row);
    The_List.Show();
  }
  state.SetItemsProcessed(state.iterations() * rows);
}
BENCHMARK(BM_Fill_Target_List)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  benchmark::Initialize(&argc, argv);
  std::thread runner;
  Gui::Execute(
      "Benchmark",
      [&runner] {
        const Gui::Page page = Gui::Add_Page("Control", Gui::Default_Page_Style, nullptr);
        The_List = Gui::List_View::Create(
            page, [](int, Gui::Information information) { return "HIP " + std::to_string(information); }, nullptr,
            nullptr, nullptr, Gui::Click_Kind::Single_Click, true, false);
        The_List.Add_Column("Targets", 275, Gui::Justification::Left);
        runner = std::thread([] {
          benchmark::RunSpecifiedBenchmarks();
          Gui::Close();
        });
      },
      nullptr, Gui::Window_Metrics{0, 0, 310, 800}, false);
  runner.join();
  benchmark::Shutdown();
  return 0;
}
