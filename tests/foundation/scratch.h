// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// A private temporary folder for one test, which also stands in for the user's home and
// runtime folders: HOME and XDG_RUNTIME_DIR point into it until the test ends, so no
// test touches the real user's files.
#pragma once

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace Fixture {

class Scratch {
 public:
  Scratch() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quorvale-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
    std::filesystem::create_directories(root_ + "/home");
    std::filesystem::create_directories(root_ + "/run");
    Remember("HOME");
    Remember("XDG_RUNTIME_DIR");
    ::setenv("HOME", (root_ + "/home").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (root_ + "/run").c_str(), 1);
  }
  ~Scratch() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

  const std::string& Root() const { return root_; }
  std::string Home() const { return root_ + "/home"; }
  std::string Path(const std::string& relative) const { return root_ + "/" + relative; }

  // Writes a file (and its folders) below the root; returns its full name.
  std::string Write(const std::string& relative, const std::string& content) const {
    const std::string name = Path(relative);
    std::filesystem::create_directories(std::filesystem::path(name).parent_path());
    std::ofstream out(name, std::ios::binary);
    out << content;
    return name;
  }

  // Remembers a variable so that the destructor restores it (for tests that change it).
  void Remember(const std::string& name) {
    for (const auto& entry : saved_) {
      if (entry.first == name) return;
    }
    const char* value = std::getenv(name.c_str());
    saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
  }

 private:
  std::string root_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

inline std::string Content_Of(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs Action while no file of the process may grow beyond Size bytes: a write past it
// fails (SIGXFSZ is ignored from then on) instead of ending the process.
template <typename Action>
void With_File_Size_Limit(rlim_t size, Action action) {
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit limit{};
  ::getrlimit(RLIMIT_FSIZE, &limit);
  const rlimit saved = limit;
  limit.rlim_cur = size;
  ::setrlimit(RLIMIT_FSIZE, &limit);
  action();
  ::setrlimit(RLIMIT_FSIZE, &saved);
}

// The exit status of a child process that Is_Ended_While_Writing ended.
inline constexpr int Ended_While_Writing = 86;

// Runs Action in a child process that ends (_exit) at its first write past Size bytes of
// any file, as a crash, a power cut or SIGKILL ends the program in the middle of a write.
// Whether the child was so ended: false when Action came to its end first.
template <typename Action>
bool Is_Ended_While_Writing(rlim_t size, Action action) {
  const pid_t child = ::fork();
  if (child < 0) return false;
  if (child == 0) {
    struct sigaction ending {};
    ending.sa_handler = [](int) { ::_exit(Ended_While_Writing); };
    ::sigaction(SIGXFSZ, &ending, nullptr);
    rlimit limit{};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = size;
    ::setrlimit(RLIMIT_FSIZE, &limit);
    try {
      action();
    } catch (...) {
    }
    ::_exit(0);
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == Ended_While_Writing;
}

}  // namespace Fixture
