// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The program quorvale. It takes no arguments: the parameter file in the data folder
// says everything ($HOME/.Silver Pelican/Quorvale/Quorvale.ini).

#include <QApplication>
#include <QIcon>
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
    // The window thread is this one: Qt's event loop runs here.
    QApplication application(argc, argv);
    QApplication::setDesktopFileName("quorvale");
    QApplication::setWindowIcon(QIcon(":/quorvale/quorvale.png"));
    // SIGTERM and SIGINT end the program as closing its window does.
    Os::Signals::Start([](int) { Control::Request_Termination(); });
    status = Main_Procedure::Run() ? EXIT_SUCCESS : EXIT_FAILURE;
    Os::Signals::Stop();
  } catch (...) {
    Log::Last_Chance_Handler(std::current_exception());
  }
  return status;
}
