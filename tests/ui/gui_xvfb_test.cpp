// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The keyboard hook under a real X server: a key held down long enough for the server
// to repeat it gives one press and one release.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/os_process.h"

extern char** environ;

namespace {

bool Is_On_Path(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::stringstream folders(path != nullptr ? path : "");
  std::string folder;
  while (std::getline(folders, folder, ':')) {
    if (!folder.empty() && ::access((folder + "/" + program).c_str(), X_OK) == 0) return true;
  }
  return false;
}

TEST(Key_Hook_Under_X, AHeldKeyGivesOnePressAndOneRelease) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "X's libraries are not built for ThreadSanitizer, which misreads their locks";
#endif
  for (const char* program : {"xvfb-run", "Xvfb", "xdotool"}) {
    if (!Is_On_Path(program)) GTEST_SKIP() << program << " is not installed (scripts/setup installs it)";
  }
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (std::string(*entry).rfind("QT_QPA_PLATFORM=", 0) != 0) environment.emplace_back(*entry);
  }
  environment.emplace_back("QT_QPA_PLATFORM=xcb");
  const std::string output = Os::Process::Execution_Of(
      "xvfb-run", {"-a", "-s", "-screen 0 640x480x24", QUORVALE_KEY_PROBE}, environment, "", true, false);

  int presses = 0;
  int releases = 0;
  int raw = 0;
  std::istringstream lines(output);
  std::string word;
  std::string value;
  while (lines >> word >> value) {
    if (word == "press") {
      ++presses;
      EXPECT_EQ(value, "65");  // the virtual-key code of A
    } else if (word == "release") {
      ++releases;
      EXPECT_EQ(value, "65");
    } else if (word == "raw") {
      raw = std::stoi(value);
    }
  }
  EXPECT_GT(raw, 4) << "the X server did not repeat the key, so the test shows nothing:\n" << output;
  EXPECT_EQ(presses, 1) << output;
  EXPECT_EQ(releases, 1) << output;
}

}  // namespace
