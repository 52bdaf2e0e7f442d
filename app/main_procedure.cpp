// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/main_procedure.h"

#include "app/control.h"
#include "foundation/application.h"
#include "foundation/log.h"
#include "foundation/persistent.h"
#include "mount/motor.h"
#include "pointing/alignment.h"
#include "pointing/matrix.h"
#include "pointing/sky_line.h"
#include "pointing/stellarium.h"
#include "sky/data.h"
#include "ui/user.h"

namespace Main_Procedure {

bool Run() {
  Application::Start();
  // A second copy touches nothing of the first's, its log included: the test comes before
  // the log is opened (which empties it).
  if (!Control::Is_First_Instance()) return false;
  Log::Start();
  bool is_success = false;
  {
    Stellarium::Start();
    Sky_Line::Start();
    Alignment::Start();
    Matrix::Start();
    Motor::Start();
    Data::Start();
    User::Start();

    const Control::Outcome outcome = Control::Start();

    // A start that ended before the window ran has changed nothing the next run should
    // take over (the mount's state was never reported): the files stay as they were found.
    const Persistent_Storage::Ending ending =
        Control::Has_Run(outcome) ? Persistent_Storage::Ending::Write : Persistent_Storage::Ending::Keep;
    User::Finish(ending);
    Motor::Finish(ending);
    Matrix::Finish(ending);
    const bool is_kept = Control::Tell_Unwritten_State_Files();
    is_success = (outcome == Control::Outcome::Closed || outcome == Control::Outcome::Interrupted) && is_kept;
  }
  Log::Stop();
  return is_success;
}

}  // namespace Main_Procedure
