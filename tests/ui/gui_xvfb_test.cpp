// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The toolkit under a real X server: a key held down long enough for the server to repeat
// it gives one press and one release, and the server sends no release before each repeat;
// a stored window rectangle beyond the screen opens within it.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/os_process.h"
#include "tests/foundation/scratch.h"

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

// Why the X tests cannot run here; empty when they can.
std::string Missing_For_X() {
#if defined(__SANITIZE_THREAD__)
  return "X's libraries are not built for ThreadSanitizer, which misreads their locks";
#endif
  for (const char* program : {"xvfb-run", "Xvfb", "xdotool"}) {
    if (!Is_On_Path(program)) return std::string(program) + " is not installed (scripts/setup installs it)";
  }
  return "";
}

// Runs a probe under a virtual X server of 640 x 480 pixels; returns its output.
std::string Output_Under_X(const std::string& probe, const std::vector<std::string>& arguments) {
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (std::string(*entry).rfind("QT_QPA_PLATFORM=", 0) != 0) environment.emplace_back(*entry);
  }
  environment.emplace_back("QT_QPA_PLATFORM=xcb");
  std::vector<std::string> parameters{"-a", "-s", "-screen 0 640x480x24", probe};
  parameters.insert(parameters.end(), arguments.begin(), arguments.end());
  return Os::Process::Execution_Of("xvfb-run", parameters, environment, "", true, false);
}

TEST(Key_Hook_Under_X, AHeldKeyGivesOnePressAndOneRelease) {
  if (const std::string missing = Missing_For_X(); !missing.empty()) GTEST_SKIP() << missing;
  const std::string output = Output_Under_X(QUORVALE_KEY_PROBE, {});

  int presses = 0;
  int releases = 0;
  int raw = 0;
  int raw_releases = 0;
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
    } else if (word == "raw_releases") {
      raw_releases = std::stoi(value);
    }
  }
  EXPECT_GT(raw, 4) << "the X server did not repeat the key, so the test shows nothing:\n" << output;
  EXPECT_EQ(presses, 1) << output;
  EXPECT_EQ(releases, 1) << output;
  // The server repeats the held key as presses alone: no release of a repeat can come
  // apart from its press, however late the window thread takes them.
  EXPECT_EQ(raw_releases, 1) << output;
}

struct Rectangle {
  long long x = 0, y = 0, width = 0, height = 0;
};

bool Lies_Within(const Rectangle& window, const Rectangle& area) {
  return window.width > 0 && window.height > 0 && window.x >= area.x && window.y >= area.y &&
         window.x + window.width <= area.x + area.width && window.y + window.height <= area.y + area.height;
}

// A damaged or edited Metrics.bin: under X a window of the stored size took the server's
// and the program's memory by the gigabyte, the window thread never got round to its
// events again, and the size was written back for the next run.
TEST(Stored_Window_Rectangle_Under_X, OpensAndIsWrittenBackWithinTheScreen) {
  if (const std::string missing = Missing_For_X(); !missing.empty()) GTEST_SKIP() << missing;
  Fixture::Scratch scratch;
  const std::vector<std::string> stored{
      "2147483647", "2147483647", "2147483647", "2147483647",  // all at the largest
      "0",          "0",          "100000",     "100000",      // a size no screen has
      "-5000",      "-5000",      "300",        "200",         // a screen that is gone
      "600",        "-100",       "300",        "2000",        // partly off, too high
  };
  const std::string output = Output_Under_X(QUORVALE_METRICS_PROBE, stored);
  std::istringstream lines(output);
  std::string word;
  std::vector<std::pair<std::string, Rectangle>> reports;
  Rectangle rectangle;
  while (lines >> word) {
    if (word == "window" || word == "screen" || word == "stored") {
      lines >> rectangle.x >> rectangle.y >> rectangle.width >> rectangle.height;
      reports.emplace_back(word, rectangle);
    }
  }
  ASSERT_EQ(reports.size(), 3 * stored.size() / 4) << output;
  for (std::size_t run = 0; run < stored.size() / 4; ++run) {
    SCOPED_TRACE(stored[4 * run] + " " + stored[4 * run + 1] + " " + stored[4 * run + 2] + " " + stored[4 * run + 3]);
    const Rectangle& window = reports[3 * run].second;
    const Rectangle& area = reports[3 * run + 1].second;
    const Rectangle& written = reports[3 * run + 2].second;
    EXPECT_EQ(area.width, 640);
    EXPECT_EQ(area.height, 480);
    EXPECT_TRUE(Lies_Within(window, area)) << output;
    EXPECT_TRUE(Lies_Within(written, area)) << output;
    EXPECT_EQ(written.width, window.width);
    EXPECT_EQ(written.height, window.height);
  }
  EXPECT_EQ(output.find("hung"), std::string::npos) << output;
}

}  // namespace
