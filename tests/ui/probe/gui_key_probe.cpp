// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// Holds a key down in the toolkit's window under a real X server: opens the window with
// the key handler on, lets xdotool press and hold "a" for 1.2 s (long enough for the
// server to repeat it), then closes the window. Writes one line per reported key
// ("press 65", "release 65") and at the end "raw <n>": the key events X delivered,
// repeats included, and "raw_releases <n>": the releases among them.

#include <QApplication>
#include <QKeyEvent>
#include <atomic>
#include <cstdio>
#include <string>
#include <thread>

#include "foundation/os_process.h"
#include "ui/gui.h"

namespace {

std::atomic<int> raw_events{0};
std::atomic<int> raw_releases{0};

class Raw_Counter : public QObject {
 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if ((event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) && watched->isWindowType()) {
      ++raw_events;
      if (event->type() == QEvent::KeyRelease) ++raw_releases;
    }
    return false;
  }
};

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  std::thread driver;
  Gui::Execute(
      "Key Probe",
      [&driver] {
        Gui::Add_Page("Keys", Gui::Default_Page_Style, nullptr);
        Gui::Install_Key_Handler([](Gui::Key_Event event, Gui::Key_Code code) {
          std::printf("%s %llu\n", event == Gui::Key_Event::Key_Pressed ? "press" : "release",
                      static_cast<unsigned long long>(code));
          std::fflush(stdout);
        });
        Gui::Enable_Key_Handler();
        QApplication::instance()->installEventFilter(new Raw_Counter);  // sees the events first
        driver = std::thread([] {
          try {
            Os::Process::Execution_Of("xdotool",
                                      {"search", "--sync", "--name", "^Key Probe$", "windowfocus", "--sync", "keydown",
                                       "a", "sleep", "1.2", "keyup", "a", "sleep", "0.3"},
                                      {}, {}, true, true);
          } catch (...) {
            std::printf("xdotool failed\n");
          }
          Gui::Close();
        });
      },
      nullptr, Gui::Window_Metrics{10, 10, 300, 200}, false);
  driver.join();
  std::printf("raw %d\n", raw_events.load());
  std::printf("raw_releases %d\n", raw_releases.load());
  return 0;
}
