// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The test process paused from outside, as a loaded machine, a suspended virtual machine or
// a debugger holds a program up: every thread stands, while real time runs on.
#pragma once

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

namespace Fixture {

// Stops the whole process (SIGSTOP) for the span, and lets it go on (SIGCONT) from a
// shell it starts; returns once the process runs again.
inline void Pause_Process(std::chrono::milliseconds span) {
  const std::string pid = std::to_string(::getpid());
  const std::string seconds = std::to_string(static_cast<double>(span.count()) / 1000.0);
  std::vector<std::string> words{"/bin/sh", "-c", "kill -STOP $0; sleep $1; kill -CONT $0", pid, seconds};
  std::vector<char*> arguments;
  for (std::string& word : words) arguments.push_back(word.data());
  arguments.push_back(nullptr);
  pid_t pauser = 0;
  ASSERT_EQ(::posix_spawn(&pauser, "/bin/sh", nullptr, nullptr, arguments.data(), environ), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(pauser, &status, 0), pauser);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the pause did not end as it should";
}

}  // namespace Fixture
