// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/gui_registered.h"

#include "foundation/persistent.h"

namespace Gui::Registered {

void Execute(const std::string& the_application_name, const std::string& the_version,
             const Action_Routine& the_startup_routine, const Action_Routine& the_termination_routine,
             const Window_Metrics& initial_metrics, bool always_topmost) {
  if (!the_startup_routine) QV_RAISE(Sequence_Error);
  Persistent<Window_Metrics> persistent_metrics{"Metrics"};
  if (persistent_metrics.Storage_Is_Empty()) {
    persistent_metrics.Storage = initial_metrics;
  } else {
    // The stored place and size come from another screen, or from a damaged or edited
    // file: the window opens within the screen, never larger than it (a window of
    // 100000 pixels square takes gigabytes of the window system's memory).
    persistent_metrics.Storage = Fitted_Metrics_Of(persistent_metrics.Storage);
  }
  // Runs on the termination thread while the window still exists; the caller's thread
  // waits in Gui::Execute meanwhile, so the record is not shared.
  const Action_Routine termination = [&persistent_metrics, &the_termination_routine, &initial_metrics] {
    if (!Application_Is_Minimized() && !Application_Is_Maximized()) {
      persistent_metrics.Storage = Get_Window_Metrics();
    } else if (persistent_metrics.Storage.X_Position == Default_Position ||
               persistent_metrics.Storage.Y_Position == Default_Position) {
      // The window system placed the window (the stored place was off every screen): the
      // next run starts from the initial place.
      persistent_metrics.Storage =
          Fitted_Metrics_Of({initial_metrics.X_Position, initial_metrics.Y_Position, persistent_metrics.Storage.Width,
                             persistent_metrics.Storage.Height});
    }
    if (the_termination_routine) the_termination_routine();
    // The program's parts are down: the record is kept now, before the window goes, so
    // that a window system that holds its end loses nothing.
    persistent_metrics.Write_Back();
  };
  Gui::Execute(the_application_name + " " + the_version, the_startup_routine, termination, persistent_metrics.Storage,
               always_topmost);
}

}  // namespace Gui::Registered
