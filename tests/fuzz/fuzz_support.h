// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// Helpers shared by the fuzz targets. A target whose reader only takes a file calls
// Fuzz::Private_Home() exactly once, from LLVMFuzzerInitialize: HOME and XDG_RUNTIME_DIR
// then point into a fresh folder below $TMPDIR (scripts/fuzz gives every run its own),
// so the program's data folder lies there and no run touches the real user's files;
// the folder goes when the run ends.
// Fuzz::Write replaces a file with the input's bytes; Fuzz::Check ends the run as a
// finding when a promise of the code under test is broken.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

namespace Fuzz {

inline std::string Private_Home() {
  static std::string root = (std::filesystem::temp_directory_path() / "quorvale-fuzz-XXXXXX").string();
  if (::mkdtemp(root.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  // A run that ends normally (a replay by hand, too) leaves nothing behind.
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
  });
  const std::string home = root + "/home";
  const std::string run = root + "/run";
  std::filesystem::create_directories(home);
  std::filesystem::create_directories(run);
  std::filesystem::permissions(run, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
  ::setenv("HOME", home.c_str(), 1);
  ::setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
  return home;
}

inline void Write(const std::string& name, std::string_view content) {
  std::filesystem::create_directories(std::filesystem::path(name).parent_path());
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  if (!out.flush()) throw std::runtime_error("cannot write " + name);
}

inline void Check(bool condition) {
  if (!condition) std::abort();
}

inline std::string_view Text_Of(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

}  // namespace Fuzz
