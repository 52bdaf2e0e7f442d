// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "foundation/os_process.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include "foundation/log.h"

// Starts child processes, collects their output, ends them, and sets the priority of the program's
// own threads. Create enters each child in a table that the other calls consult or update under
// one mutex, because a child can be reaped only once and its identifier may then be reused.
// Execution_Of builds on Create: it hands the child the write end of a pipe, reads until the pipe
// closes, waits for the child's end and reaps it through the same table.
extern char** environ;

namespace Os::Process {

namespace {

// The children started here, and whether each has ended (and been reaped). An ended
// child stays known, so that its identifier, which the system may give to another
// process, is never signalled again.
std::mutex the_children_lock;
std::map<pid_t, bool>& The_Children() {  // pid -> ended; never destroyed
  static std::map<pid_t, bool>& the_children = *new std::map<pid_t, bool>;
  return the_children;
}

// Reaps a running child that has ended. Under the_children_lock.
bool Reaped(pid_t pid) {
  int status = 0;
  const pid_t result = ::waitpid(pid, &status, WNOHANG);
  // waitpid gives 0 while the child still runs. ECHILD means that no such child is left to wait
  // for, so it counts as ended too; otherwise its entry would stay marked as running for good.
  return result == pid || (result < 0 && errno == ECHILD);
}

void Reap_Ended_Children() {
  for (auto& [pid, ended] : The_Children()) {
    if (!ended) ended = Reaped(pid);
  }
}

// Owns the attributes and file actions of one spawn.
struct Spawn_Setup {
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_t actions;
  Spawn_Setup() {
    ::posix_spawnattr_init(&attributes);
    ::posix_spawn_file_actions_init(&actions);
  }
  ~Spawn_Setup() {
    ::posix_spawn_file_actions_destroy(&actions);
    ::posix_spawnattr_destroy(&attributes);
  }
  Spawn_Setup(const Spawn_Setup&) = delete;
  Spawn_Setup& operator=(const Spawn_Setup&) = delete;
};

// The result points into the given strings, which must therefore outlive it unchanged until the
// spawn is done. The closing null marks the end of the list for argv and envp.
std::vector<char*> Vector_Of(const std::vector<std::string>& texts) {
  std::vector<char*> result;
  result.reserve(texts.size() + 1);
  for (const std::string& text : texts) result.push_back(const_cast<char*>(text.c_str()));
  result.push_back(nullptr);
  return result;
}

[[noreturn]] void Raise_Creation_Failure(const std::string& executable, int error) {
  Log::Write("Os.Process.Create " + executable + ": " + std::strerror(error));
  QV_RAISE(Creation_Failure);
}

}  // namespace

Id Create(const std::string& executable, const std::vector<std::string>& parameters,
          const std::vector<std::string>& environment, const std::string& current_folder, Handle std_input,
          Handle std_output, Handle std_error, Console_Type console) {
  // A C string stops at an embedded NUL, so such a name would start a different file from the one
  // given; it is refused like an empty name.
  if (executable.empty() || executable.find('\0') != std::string::npos) Raise_Creation_Failure(executable, ENOENT);
  Spawn_Setup setup;
  // The child starts with default signal handling and nothing blocked, whatever the
  // program has set up for itself.
  sigset_t all;
  sigset_t none;
  ::sigfillset(&all);
  ::sigemptyset(&none);
  short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
  // A session of its own detaches the child from the program's terminal, so that an interrupt
  // typed there does not reach it.
  if (console == Console_Type::None) flags |= POSIX_SPAWN_SETSID;
  ::posix_spawnattr_setsigdefault(&setup.attributes, &all);
  ::posix_spawnattr_setsigmask(&setup.attributes, &none);
  ::posix_spawnattr_setflags(&setup.attributes, flags);

  const Handle given[3] = {std_input, std_output, std_error};
  // A handle that is given takes the place of the standard stream. One that is not becomes
  // /dev/null for a child without a console, and otherwise stays the program's own.
  for (int target = 0; target < 3; ++target) {
    if (given[target] != No_Handle) {
      ::posix_spawn_file_actions_adddup2(&setup.actions, given[target], target);
    } else if (console == Console_Type::None) {
      ::posix_spawn_file_actions_addopen(&setup.actions, target, "/dev/null", target == 0 ? O_RDONLY : O_WRONLY, 0);
    }
  }
  // The child changes folder before it executes the file, so a relative executable path with a
  // slash in it is resolved from the new folder.
  if (!current_folder.empty()) ::posix_spawn_file_actions_addchdir_np(&setup.actions, current_folder.c_str());

  std::vector<std::string> arguments;
  arguments.reserve(parameters.size() + 1);
  arguments.push_back(executable);
  arguments.insert(arguments.end(), parameters.begin(), parameters.end());
  std::vector<char*> argv = Vector_Of(arguments);
  std::vector<char*> envp = Vector_Of(environment);

  std::lock_guard<std::mutex> guard(the_children_lock);
  // Children that nobody asks about again would otherwise stay zombies; each new start clears away
  // those that have ended.
  Reap_Ended_Children();
  pid_t pid = 0;
  // A name with a slash is used as a path; a bare name is searched for in the PATH of this
  // program, even when another environment is given for the child.
  const bool has_folder = executable.find('/') != std::string::npos;
  const int error = has_folder ? ::posix_spawn(&pid, executable.c_str(), &setup.actions, &setup.attributes, argv.data(),
                                               environment.empty() ? environ : envp.data())
                               : ::posix_spawnp(&pid, executable.c_str(), &setup.actions, &setup.attributes,
                                                argv.data(), environment.empty() ? environ : envp.data());
  if (error != 0) Raise_Creation_Failure(executable, error);
  // The system may reuse the number of a reaped child. The assignment then overwrites the old
  // ended mark, which would make the new child look finished.
  The_Children()[pid] = false;
  return Id{static_cast<std::uint32_t>(pid), true};
}

bool Has_Ended(Id process_id) {
  if (!process_id.Is_Defined) return false;
  std::lock_guard<std::mutex> guard(the_children_lock);
  const auto child = The_Children().find(static_cast<pid_t>(process_id.Value));
  // A process that Create did not start cannot be waited for here, so the answer for it is false
  // even if it is gone.
  if (child == The_Children().end()) return false;
  if (!child->second) child->second = Reaped(child->first);
  return child->second;
}

void Terminate_With(Id process_id) {
  if (!process_id.Is_Defined) return;
  // kill reads 0 as the caller's process group and negative numbers as other groups of processes.
  // 0xFFFFFFFF would become -1 in the cast and signal every process the program may reach.
  if (process_id.Value == 0 || process_id.Value > static_cast<std::uint32_t>(INT_MAX)) {
    QV_RAISE(Termination_Failure);
  }
  const auto pid = static_cast<pid_t>(process_id.Value);
  std::lock_guard<std::mutex> guard(the_children_lock);
  const auto child = The_Children().find(pid);
  if (child == The_Children().end()) {
    if (::kill(pid, SIGTERM) != 0) QV_RAISE(Termination_Failure);
    return;
  }
  // This test comes right before the signal. A child not yet reaped keeps its identifier even
  // after its end, and the mutex keeps other calls here from reaping it in between, so the signal
  // cannot hit a stranger.
  if (child->second || Reaped(pid)) {
    child->second = true;
    QV_RAISE(Termination_Failure);
  }
  if (::kill(pid, SIGTERM) != 0) QV_RAISE(Termination_Failure);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  // The child has one second to act on SIGTERM before it is killed. The mutex stays held
  // meanwhile, so other calls that need the table wait as well.
  while (!Reaped(pid)) {
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  child->second = true;
}

std::string Execution_Of(const std::string& executable, const std::vector<std::string>& parameters,
                         const std::vector<std::string>& environment, const std::string& current_folder,
                         bool handle_output, bool handle_errors) {
  int ends[2];
  // Close-on-exec keeps the pipe out of children started by other threads; a write end inherited
  // there would delay the end of the output. The copies made for this child's standard streams do
  // not carry the flag.
  if (::pipe2(ends, O_CLOEXEC) != 0) {
    Log::Write("Process.Createpipe failed");
    QV_RAISE(Execution_Failed);
  }
  const int read_end = ends[0];
  int write_end = ends[1];
  Id child;
  try {
    child =
        Create(executable, parameters, environment, current_folder, No_Handle, handle_output ? write_end : No_Handle,
               handle_errors ? write_end : No_Handle, Console_Type::Invisible);
  } catch (...) {
    const int error = errno;
    ::close(read_end);
    ::close(write_end);
    Log::Write("Process.Execution_Of", std::current_exception());
    Log::Write("Last Error = " + std::string(" ") + std::to_string(error));
    QV_RAISE(Execution_Failed);
  }
  ::close(write_end);
  std::string result;
  char chunk[1000];
  // A count of 0 comes once no write end is open any more, which is why this process closes its
  // own before the loop. With neither stream handled, the first read ends it and the result is
  // empty.
  for (;;) {
    const ssize_t count = ::read(read_end, chunk, sizeof chunk);
    if (count > 0) {
      result.append(chunk, static_cast<std::size_t>(count));
    } else if (count == 0) {
      break;
    } else if (errno != EINTR) {
      const int error = errno;
      ::close(read_end);
      Log::Write("Process.Readfile Error = " + std::string(" ") + std::to_string(error));
      QV_RAISE(Execution_Failed);
    }
  }
  ::close(read_end);
  // The child has closed its output; once it has ended it is reaped, so that it leaves
  // no zombie behind. (Waiting without reaping keeps its identifier from being reused.)
  siginfo_t information{};
  // The wait is made without the mutex, so that a child that closes its output but runs on does
  // not hold up the other calls. If another thread has already reaped it, the error ECHILD ends
  // the loop.
  while (::waitid(P_PID, static_cast<id_t>(child.Value), &information, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
  }
  {
    std::lock_guard<std::mutex> guard(the_children_lock);
    Reap_Ended_Children();
  }
  return result;
}

// A lower nice value means a larger share of the processor, and going below the current one
// usually needs a privilege. A refusal is logged and not raised, so the program carries on at its
// old priority.
void Set_Priority_Class(Priority_Class priority) {
  int nice = 0;
  switch (priority) {
    case Priority_Class::Idle:
      nice = 19;
      break;
    case Priority_Class::Normal:
      nice = 0;
      break;
    case Priority_Class::Above_Normal:
      nice = -5;
      break;
    case Priority_Class::High:
      nice = -10;
      break;
    case Priority_Class::Realtime:
      nice = -20;
      break;
  }
  // On Linux a nice value belongs to a thread: set it for every thread there is.
  int error = 0;
  if (DIR* tasks = ::opendir("/proc/self/task")) {
    while (const dirent* entry = ::readdir(tasks)) {
      if (entry->d_name[0] == '.') continue;
      const auto tid = static_cast<id_t>(std::strtoul(entry->d_name, nullptr, 10));
      // Only the first error is kept, and the loop goes on so that one refusal does not leave the
      // remaining threads untouched.
      if (::setpriority(PRIO_PROCESS, tid, nice) != 0 && error == 0) error = errno;
    }
    ::closedir(tasks);
  } else if (::setpriority(PRIO_PROCESS, 0, nice) != 0) {
    error = errno;
  }
  if (error != 0) {
    Log::Write("Os.Process.Set_Priority_Class to nice " + std::to_string(nice) + " refused: " + std::strerror(error));
  }
}

}  // namespace Os::Process
