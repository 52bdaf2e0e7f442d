// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// Starting and ending other programs, running a program for its output, and the
// scheduling priority of the program's own process.
//
// Programs are started with posix_spawn and an argument vector, never through a shell:
// each parameter reaches the program as one argument, as it is. Children are reaped,
// so a child that has ended is known as ended.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/exceptions.h"

namespace Os::Process {

QV_DECLARE_EXCEPTION(Creation_Failure, "Os.Process.Creation_Failure");
QV_DECLARE_EXCEPTION(Termination_Failure, "Os.Process.Termination_Failure");
QV_DECLARE_EXCEPTION(Execution_Failed, "Os.Process.Execution_Failed");

struct Id {
  std::uint32_t Value = 0;
  bool Is_Defined = false;
  bool operator==(const Id&) const = default;
};

// A file descriptor for a child's standard input, output or error.
using Handle = int;
constexpr Handle No_Handle = -1;  // not redirected: the child shares the program's own

// None: the child runs in a session of its own, detached from the program's terminal,
// and its standard streams not given are /dev/null. Normal and Invisible: the child
// shares the program's terminal.
enum class Console_Type { None = 0, Normal = 1, Invisible = 2 };

enum class Priority_Class { Idle = 0, Normal = 1, Above_Normal = 2, High = 3, Realtime = 4 };

// Starts Executable (a path, or a name searched along $PATH when it holds no '/') with
// Parameters as its arguments. Environment: "NAME=value" entries for the child, or
// empty to pass the program's environment. Current_Folder: the child's working folder,
// or empty for the program's. Creation_Failure when the program cannot be started.
Id Create(const std::string& executable, const std::vector<std::string>& parameters = {},
          const std::vector<std::string>& environment = {}, const std::string& current_folder = {},
          Handle std_input = No_Handle, Handle std_output = No_Handle, Handle std_error = No_Handle,
          Console_Type console = Console_Type::Normal);

// Ends the process: SIGTERM, then SIGKILL when a child of ours has not ended within
// a second. Does nothing when Process_Id is not defined; Termination_Failure when the
// process cannot be ended, in particular when it has ended already.
void Terminate_With(Id process_id);

// True when a child started by Create has ended (it is reaped then); false while it
// runs and for a process that is not a child of ours.
bool Has_Ended(Id process_id);

// Runs the program without a terminal of its own and returns everything it wrote to
// its standard output (when Handle_Output) and its standard error (when Handle_Errors),
// once it has closed them and ended. Execution_Failed on failure.
std::string Execution_Of(const std::string& executable, const std::vector<std::string>& parameters,
                         const std::vector<std::string>& environment, const std::string& current_folder,
                         bool handle_output, bool handle_errors);

// Sets the scheduling priority of the program's process as far as the system allows:
// Idle, Normal, Above_Normal, High and Realtime are the nice values 19, 0, -5, -10 and
// -20. Threads started afterwards inherit it. A refusal (raising the priority needs
// privileges) is logged, never raised.
void Set_Priority_Class(Priority_Class priority);

}  // namespace Os::Process
