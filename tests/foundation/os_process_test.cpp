// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "foundation/os_process.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "scratch.h"

namespace {

using Os::Process::Execution_Of;

// Waits (at most 5 s) until a child has ended.
bool Ended_Soon(Os::Process::Id id) {
  // Looks before it sleeps, so a child that has already ended costs no wait.
  for (int i = 0; i < 1000; ++i) {
    if (Os::Process::Has_Ended(id)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

TEST(Os_Process, ArgumentsReachTheProgramAsTheyAreWithoutAShell) {
  // printf repeats its format for each argument, so every pair of brackets shows one argument as
  // received; the empty one arrives as "[]". A shell would have expanded the star and $HOME and
  // removed the quotes. The last two flags choose standard output and standard error.
  EXPECT_EQ(Execution_Of("/usr/bin/printf", {"[%s]", "a b", "*", "$HOME", "'q'", ""}, {}, {}, true, false),
            "[a b][*][$HOME]['q'][]");
  EXPECT_EQ(Execution_Of("printf", {"x"}, {}, {}, true, false), "x");  // found along $PATH
  // A program whose path holds blanks needs no quoting.
  Fixture::Scratch scratch;
  const std::string program = scratch.Path("a folder/my printf");
  std::filesystem::create_directories(scratch.Path("a folder"));
  std::filesystem::create_symlink("/usr/bin/printf", program);
  EXPECT_EQ(Execution_Of(program, {"%s", "y z"}, {}, {}, true, false), "y z");
}

TEST(Os_Process, EnvironmentAndFolderAreTheChildsWhenGiven) {
  Fixture::Scratch scratch;
  // Equality shows that a given environment replaces the inherited one; an empty list, as further
  // down, passes the parent's on.
  EXPECT_EQ(Execution_Of("/usr/bin/env", {}, {"A=1", "B=two words"}, {}, true, false), "A=1\nB=two words\n");
  // Made canonical because pwd -P prints the path with symbolic links resolved.
  const std::string folder = std::filesystem::canonical(scratch.Root()).string();
  EXPECT_EQ(Execution_Of("/bin/pwd", {"-P"}, {}, folder, true, false), folder + "\n");
  ::setenv("QUORVALE_PROCESS_TEST", "inherited", 1);
  EXPECT_NE(Execution_Of("/usr/bin/env", {}, {}, {}, true, false).find("QUORVALE_PROCESS_TEST=inherited"),
            std::string::npos);
}

TEST(Os_Process, ExecutionCollectsTheChosenStreams) {
  Fixture::Scratch scratch;
  const std::string file = scratch.Write("content", "text");
  const std::string missing = scratch.Path("missing");
  // cat fails on the missing file, but a failing exit status is no exception: the output collected
  // so far is returned.
  EXPECT_EQ(Execution_Of("/bin/cat", {file, missing}, {}, {}, true, false), "text");
  const std::string errors = Execution_Of("/bin/cat", {file, missing}, {}, {}, false, true);
  EXPECT_EQ(errors.find("text"), std::string::npos);
  EXPECT_NE(errors.find(missing), std::string::npos);
  const std::string both = Execution_Of("/bin/cat", {file, missing}, {}, {}, true, true);
  EXPECT_EQ(both.rfind("text", 0), 0u);
  EXPECT_NE(both.find(missing), std::string::npos);
  // Zero bytes must neither end the text nor be lost, and 2500 of them have to arrive in full.
  EXPECT_EQ(Execution_Of("/usr/bin/head", {"-c", "2500", "/dev/zero"}, {}, {}, true, false), std::string(2500, '\0'));
}

TEST(Os_Process, ExecutionLeavesNoEndedChildBehind) {
  for (int run = 0; run < 5; ++run) {
    // The child names itself; once Execution_Of has returned it must have ended and been
    // reaped, so it is no child of ours any more (neither running nor a zombie).
    const std::string output = Execution_Of("/bin/sh", {"-c", "echo $$"}, {}, {}, true, false);
    // Without output std::stol would throw and hide the real failure.
    ASSERT_FALSE(output.empty());
    const long pid = std::stol(output);
    siginfo_t info{};
    // WNOHANG keeps the call from blocking on a child still running, and WNOWAIT leaves a zombie
    // in place. ECHILD means that the process has no such child.
    const int result = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
    EXPECT_TRUE(result != 0 && errno == ECHILD) << "child " << pid << " is still known, state " << info.si_code;
  }
}

TEST(Os_Process, AProgramThatCannotStartIsAFailure) {
  Fixture::Scratch scratch;
  const std::string not_executable = scratch.Write("plain.txt", "x");
  // A path with nothing there, a file without execute permission and a name not found along $PATH.
  // Both calls report these, each with its own exception type.
  for (const std::string& name : {scratch.Path("missing"), not_executable, std::string("no-such-program-here")}) {
    EXPECT_THROW(Os::Process::Create(name), Os::Process::Creation_Failure) << name;
    EXPECT_THROW(Execution_Of(name, {}, {}, {}, true, true), Os::Process::Execution_Failed) << name;
  }
  // The program exists, but a working folder that cannot be entered is a failure to start as well.
  EXPECT_THROW(Os::Process::Create("/bin/true", {}, {}, scratch.Path("missing")), Os::Process::Creation_Failure);
}

TEST(Os_Process, TerminationEndsARunningChildOnce) {
  // An Id that was never defined is passed over without an exception, unlike a child that has
  // already ended.
  EXPECT_NO_THROW(Os::Process::Terminate_With(Os::Process::Id{}));
  const Os::Process::Id child = Os::Process::Create("/bin/sleep", {"30"});
  EXPECT_TRUE(child.Is_Defined);
  EXPECT_FALSE(Os::Process::Has_Ended(child));
  Os::Process::Terminate_With(child);
  EXPECT_TRUE(Os::Process::Has_Ended(child));
  // The first call has already seen the child to its end, so a second one has nothing left to
  // terminate.
  EXPECT_THROW(Os::Process::Terminate_With(child), Os::Process::Termination_Failure);
}

TEST(Os_Process, AChildThatHasEndedCannotBeTerminated) {
  const Os::Process::Id child = Os::Process::Create("/bin/true");
  // The child ends in its own time; without the wait it might still be running and be terminated
  // normally.
  ASSERT_TRUE(Ended_Soon(child));
  EXPECT_THROW(Os::Process::Terminate_With(child), Os::Process::Termination_Failure);
  // Marked as defined but with process number 0, which must be refused: kill would take 0 as the
  // caller's whole process group.
  EXPECT_THROW(Os::Process::Terminate_With(Os::Process::Id{0, true}), Os::Process::Termination_Failure);
}

TEST(Os_Process, AChildThatIgnoresTheRequestIsKilled) {
  // The shell only makes the child ignore SIGTERM before it becomes sleep.
  const Os::Process::Id child = Os::Process::Create("/bin/sh", {"-c", "trap '' TERM; exec sleep 30"});
  // Gives the shell time to set its trap. A request arriving earlier would end the child in the
  // ordinary way and the forced end would go untested. An ignored signal stays ignored across
  // exec.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  Os::Process::Terminate_With(child);
  EXPECT_TRUE(Os::Process::Has_Ended(child));
}

TEST(Os_Process, ADetachedChildRunsInASessionOfItsOwn) {
  const Os::Process::Id child =
      Os::Process::Create("/bin/sleep", {"30"}, {}, {}, Os::Process::No_Handle, Os::Process::No_Handle,
                          Os::Process::No_Handle, Os::Process::Console_Type::None);
  std::ifstream stat("/proc/" + std::to_string(child.Value) + "/stat");
  std::string pid, name, state, parent, group, session;
  // The sixth field is the session. Reading by blanks works because the name, "(sleep)", holds
  // none.
  stat >> pid >> name >> state >> parent >> group >> session;
  // A session has the number of the process that leads it, so equality means that the child made
  // its own.
  EXPECT_EQ(session, std::to_string(child.Value));
  // Without a handle, standard output of a child with no console leads nowhere.
  EXPECT_EQ(std::filesystem::read_symlink("/proc/" + std::to_string(child.Value) + "/fd/1").string(), "/dev/null");
  Os::Process::Terminate_With(child);
}

TEST(Os_Process, PriorityClassSetsTheNiceValueOfEveryThread) {
  // A thread that exists before the change, and one started after it.
  std::promise<id_t> earlier_tid;
  std::promise<void> done;
  std::thread earlier([&] {
    earlier_tid.set_value(static_cast<id_t>(::syscall(SYS_gettid)));
    // Keeps the thread alive until its nice value has been read.
    done.get_future().wait();
  });
  const id_t tid = earlier_tid.get_future().get();
  EXPECT_NO_THROW(Os::Process::Set_Priority_Class(Os::Process::Priority_Class::Idle));
  EXPECT_EQ(::getpriority(PRIO_PROCESS, 0), 19);
  // Linux keeps a nice value for each thread, so a change to the calling thread alone would leave
  // this one as it was.
  EXPECT_EQ(::getpriority(PRIO_PROCESS, tid), 19);
  int later = 0;
  std::thread([&] { later = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid))); }).join();
  // A new thread takes over the nice value of the thread that creates it.
  EXPECT_EQ(later, 19);
  // Must come before the join, which would otherwise wait for ever.
  done.set_value();
  earlier.join();
  // Raising it again needs privileges; without them the refusal is only logged.
  EXPECT_NO_THROW(Os::Process::Set_Priority_Class(Os::Process::Priority_Class::Realtime));
}

}  // namespace
