// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// Control::Target_Handler: the thread "targets", which keeps the main window's target
// list current. It holds its own copy of the identifiers of the chosen catalog and
// decides every ten seconds, and whenever the manager asks, which of them are visible
// now: above the local horizon and of a class selected in the window's Selection menu
// (a landmark always, a near-earth object while its pass is near). Few changes (at most
// Rebuild_Threshold) become row insertions and removals; more, or a new catalog, rebuild
// the list. It also turns the name in the window's target box into an identifier for
// the manager.
//
// The manager is the only caller. Define_Catalog, Update and Close return at once and
// the work runs on the target thread; Get_For waits for the name's lookup only. A thread
// that ended by an exception refuses every later request with Ended, until Start makes
// a new one.
#pragma once

#include <optional>
#include <string>

#include "foundation/exceptions.h"
#include "sky/catalog.h"
#include "sky/name.h"
#include "ui/user.h"

namespace Control::Target_Handler {

QV_DECLARE_EXCEPTION(Ended, "Control.Target_Handler.Ended");

// More visibility changes than this in one evaluation rebuild the list.
inline constexpr int Rebuild_Threshold = 10;

// Starts the thread with an empty list (waiting for a thread that ended by an exception
// first). Constraint_Error when it runs already.
void Start();

// The catalog chosen in the window changed: the list is emptied, copied anew from the
// catalog and rebuilt.
void Define_Catalog();
// The selection changed: the list is evaluated now.
void Update();
// The first identifier of the list whose name is exactly Target_Name; Name::No_Id when
// there is none.
Name::Id Get_For(const std::string& target_name);

// Ends the thread and waits for it (also for one that ended by an exception); logs
// "Control - target handler end" when it ends on request. Nothing when none runs.
void Close();

// The thread was started and ended by an exception.
bool Has_Ended();

// The Selection class of a sky object's type; none for a type never listed (Unknown).
// Landmarks and satellites are never sky objects of a catalog: Constraint_Error.
std::optional<User::Object> Class_Of(Catalog::Object_Type the_type);

// For tests: the thread ended, no request waits.
void Reset_For_Tests();

}  // namespace Control::Target_Handler
