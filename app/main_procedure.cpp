// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/main_procedure.h"

#include <mutex>
#include <optional>

#include "app/control.h"
#include "foundation/application.h"
#include "foundation/file.h"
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

namespace {

// The units' closing code runs once: at the end of the run, or, when the window system
// holds that end, on the thread that ends the program (Control::End_A_Held_Shut_Down).
std::mutex the_closing_lock;
std::optional<bool> the_success;  // the run's answer, once the closing code has run

// With the closing lock held.
bool Close_Units(Control::Outcome outcome) {
  if (the_success) return *the_success;
  // A start that ended before the window ran has changed nothing the next run should
  // take over (the mount's state was never reported): the files stay as they were found.
  const Persistent_Storage::Ending ending =
      Control::Has_Run(outcome) ? Persistent_Storage::Ending::Write : Persistent_Storage::Ending::Keep;
  User::Finish(ending);
  Motor::Finish(ending);
  Matrix::Finish(ending);
  const bool is_kept = Control::Tell_Unwritten_State_Files();
  the_success = (outcome == Control::Outcome::Closed || outcome == Control::Outcome::Interrupted) && is_kept;
  return *the_success;
}

// A write that ended midway (a crash, SIGKILL, a power cut) leaves its new file beside the
// old one. Only this copy of the program runs in its folders (it holds the lock), and none
// of its units has started to write: every such file there is stale. A data folder that
// is not the program's own (the working folder) is left as it is.
void Delete_Stale_Temporaries() {
  if (Application::Is_Working_Folder()) return;
  for (const std::string& name : File::Delete_Temporaries(Application::Data_Directory())) {
    Log::Write("left by an unfinished write, deleted: " + name);
  }
}

}  // namespace

bool Run() {
  Application::Start();
  // A second copy touches nothing of the first's, its log included: the lock is taken in
  // the data folder as soon as that is found, before the log is opened (which empties it)
  // or any file is read or deleted. Its runtime folder does not matter. A copy that cannot
  // take the lock there (a link in its place, a file or folder of another user's, no locks
  // in that file system) runs neither, and says why.
  if (!Control::Is_First_Instance()) return false;
  Log::Start();
  Delete_Stale_Temporaries();
  {
    std::lock_guard guard(the_closing_lock);
    the_success.reset();
  }
  Stellarium::Start();
  Sky_Line::Start();
  Alignment::Start();
  Matrix::Start();
  Motor::Start();
  Data::Start();
  User::Start();

  const Control::Outcome outcome = Control::Start();

  bool is_success = false;
  {
    std::lock_guard guard(the_closing_lock);
    is_success = Close_Units(outcome);
  }
  Log::Stop();
  return is_success;
}

bool Close_Held(Control::Outcome outcome) {
  // Kept to the end: the program ends on this thread, and the run's own closing code, should
  // the window system let it go on, waits.
  the_closing_lock.lock();
  return Close_Units(outcome);
}

}  // namespace Main_Procedure
