// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The texts of a log file's lines, for tests that check what a unit logged.
#pragma once

#include <fstream>
#include <string>
#include <vector>

namespace Fixture {

// What follows "=> " on each line of the log file; header lines left out.
inline std::vector<std::string> Log_Lines(const std::string& log_name) {
  std::ifstream file(log_name);
  std::vector<std::string> result;
  std::string line;
  while (std::getline(file, line)) {
    const std::size_t arrow = line.find(") => ");
    if (arrow != std::string::npos) result.push_back(line.substr(arrow + 5));
  }
  return result;
}

}  // namespace Fixture
