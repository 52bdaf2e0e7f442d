// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The program quorvale. It takes no arguments: the parameter file in the data folder
// says everything ($HOME/.Silver Pelican/Quorvale/Quorvale.ini).

#include <QApplication>
#include <QIcon>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <mutex>

#include "app/control.h"
#include "app/control_manager.h"
#include "app/main_procedure.h"
#include "app/os_signals.h"
#include "foundation/log.h"
#include "ui/gui.h"

namespace {

// How long a start that does not take a request to end up may go on.
constexpr auto Start_Limit = std::chrono::milliseconds(500);
// How long the end may go on once the program's parts are closed: the window and the
// toolkit go, the state files are written; a window system that does not answer holds it.
constexpr auto Shut_Down_Limit = std::chrono::seconds(3);

// Whether the window toolkit (QApplication) exists: a request to end reaches the window
// only then, and never while the toolkit goes.
std::mutex the_toolkit_lock;
bool the_toolkit_exists = false;

void Note_Toolkit(bool exists) {
  std::lock_guard guard(the_toolkit_lock);
  the_toolkit_exists = exists;
}

}  // namespace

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
    // too. A start-up that does not take the request up within Start_Limit is ended; so is
    // an end that has not come Shut_Down_Limit after the parts were closed, its state kept,
    // and one whose parts the window system keeps from closing.
    Os::Signals::Start([](int) {
      {
        std::lock_guard guard(the_toolkit_lock);
        if (the_toolkit_exists) {
          Control::Request_Termination();
        } else {
          Control::Request_Termination_Without_Window();
        }
      }
      Control::End_A_Held_Start(Start_Limit);
      Control::End_A_Held_Shut_Down(Shut_Down_Limit, Main_Procedure::Close_Held);
    });
    {
      // The window thread is this one: Qt's event loop runs here.
      QApplication application(argc, argv);
      // The window system gone while the window is served (the parts are down by then): the
      // state is kept as a held shut-down keeps it, and the run ends as one on request where
      // SIGTERM or SIGINT came, else as a failed one.
      Gui::On_Window_System_Lost([] {
        const bool is_request = Os::Signals::Has_Arrived() && Control::Manager::Failure().empty();
        return Main_Procedure::Close_Held(is_request ? Control::Outcome::Closed : Control::Outcome::Failed)
                   ? EXIT_SUCCESS
                   : EXIT_FAILURE;
      });
      struct Toolkit_Note {
        Toolkit_Note() { Note_Toolkit(true); }
        ~Toolkit_Note() { Note_Toolkit(false); }
      } const toolkit_note;
      QApplication::setDesktopFileName("quorvale");
      QApplication::setWindowIcon(QIcon(":/quorvale/quorvale.png"));
      status = Main_Procedure::Run() ? EXIT_SUCCESS : EXIT_FAILURE;
    }  // the toolkit's end talks to the window system too
    Control::Note_Ended();
    Os::Signals::Stop();
  } catch (...) {
    Log::Last_Chance_Handler(std::current_exception());
  }
  return status;
}
