// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The program quorvale. It takes no arguments: the parameter file in the data folder
// says everything ($HOME/.Silver Pelican/Quorvale/Quorvale.ini).

#include <QApplication>
#include <QIcon>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <exception>

#include "app/control.h"
#include "app/main_procedure.h"
#include "app/os_signals.h"
#include "foundation/log.h"

int main(int argc, char* argv[]) {
  // Before any thread exists, so that no thread is ever interrupted by them.
  Os::Signals::Block();
  std::set_terminate([] {
    Log::Last_Chance_Handler(std::current_exception());
    std::abort();
  });
  int status = EXIT_FAILURE;
  try {
    // SIGTERM and SIGINT end the program as closing its window does, from the first
    // moment on: the window toolkit's start (a window system that does not answer) counts
    // too. A start-up that does not take the request up within half a second is ended.
    static std::atomic<bool> the_application_exists{false};
    Os::Signals::Start([](int) {
      if (the_application_exists) {
        Control::Request_Termination();
      } else {
        Control::Request_Termination_Without_Window();
      }
      Control::End_A_Held_Start(std::chrono::milliseconds(500));
    });
    // The window thread is this one: Qt's event loop runs here.
    QApplication application(argc, argv);
    the_application_exists = true;
    QApplication::setDesktopFileName("quorvale");
    QApplication::setWindowIcon(QIcon(":/quorvale/quorvale.png"));
    status = Main_Procedure::Run() ? EXIT_SUCCESS : EXIT_FAILURE;
    Os::Signals::Stop();
  } catch (...) {
    Log::Last_Chance_Handler(std::current_exception());
  }
  return status;
}
