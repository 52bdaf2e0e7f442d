// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// Opens the registered window under a real X server once for each stored rectangle given
// on the command line (four numbers each: X, Y, width, height, written to Metrics.bin
// first), waits until the window is mapped and closes it. Writes per run the lines
// "window X Y W H" (its outer rectangle once mapped), "screen X Y W H" (the available
// area of its screen) and "stored X Y W H" (Metrics.bin once the run has ended). A window
// that hangs the window thread ends the probe with "hung".

#include <sys/resource.h>

#include <QApplication>
#include <QScreen>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "foundation/application.h"
#include "foundation/os_process.h"
#include "foundation/persistent.h"
#include "ui/gui.h"
#include "ui/gui_private.h"
#include "ui/gui_registered.h"

namespace {

void Print(const char* what, const Gui::Window_Metrics& metrics) {
  std::printf("%s %d %d %d %d\n", what, metrics.X_Position, metrics.Y_Position, metrics.Width, metrics.Height);
  std::fflush(stdout);
}

Gui::Window_Metrics Stored() {
  Gui::Window_Metrics metrics{-1, -1, -1, -1};
  std::ifstream in(Persistent_Storage::Filename_Of("Metrics"), std::ios::binary);
  try {
    Gui::Read_Binary(in, metrics);
  } catch (...) {
    std::printf("unreadable\n");
  }
  return metrics;
}

void Store(const Gui::Window_Metrics& metrics) {
  const std::string name = Persistent_Storage::Filename_Of("Metrics");
  std::filesystem::create_directories(std::filesystem::path(name).parent_path());
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  Gui::Write_Binary(out, metrics);
}

}  // namespace

int main(int argc, char** argv) {
  std::thread([] {
    std::this_thread::sleep_for(std::chrono::seconds(30));
    std::printf("hung\n");
    std::fflush(stdout);
    std::_Exit(2);
  }).detach();
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  // A window the size of a damaged file must not take the machine's memory.
  const rlimit limit{std::size_t{3} << 30, std::size_t{3} << 30};
  ::setrlimit(RLIMIT_AS, &limit);
#endif
  QApplication application(argc, argv);
  Application::Start();
  for (int argument = 1; argument + 3 < argc; argument += 4) {
    Store({std::atoi(argv[argument]), std::atoi(argv[argument + 1]), std::atoi(argv[argument + 2]),
           std::atoi(argv[argument + 3])});
    std::thread driver;
    Gui::Registered::Execute(
        "Metrics Probe", "1",
        [&driver] {
          driver = std::thread([] {
            try {
              Os::Process::Execution_Of("xdotool", {"search", "--sync", "--onlyvisible", "--name", "^Metrics Probe 1$"},
                                        {}, {}, true, true);
            } catch (...) {
              std::printf("xdotool failed\n");
            }
            Print("window", Gui::Get_Window_Metrics());
            Gui::Window_Metrics area;
            Gui::Private::Send([&area] {
              const QRect geometry = Gui::Private::Main_Window()->screen()->availableGeometry();
              area = {geometry.x(), geometry.y(), geometry.width(), geometry.height()};
            });
            Print("screen", area);
            Gui::Close();
          });
        },
        nullptr, Gui::Window_Metrics{15, 16, 317, 418}, false);
    driver.join();
    Print("stored", Stored());
  }
  return 0;
}
