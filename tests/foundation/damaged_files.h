// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// What a damaged data folder holds in place of a file: a FIFO, a folder, or a file that
// cannot be read. The tests of the readers put them there, check that the reading comes
// back in bounded time (a FIFO opened the plain way waits for its other end for ever), and
// that what stood there still does.
#pragma once

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Fixture {

enum class Damage { Fifo, Folder, Unreadable };

inline const char* Image_Of(Damage damage) {
  switch (damage) {
    case Damage::Fifo:
      return "a FIFO";
    case Damage::Folder:
      return "a folder";
    case Damage::Unreadable:
      return "a file without read permission";
  }
  return "?";
}

// Puts the damage in place of the file Name (whatever stood there goes); an unreadable
// file holds Content.
inline void Damage_File(const std::string& name, Damage damage, const std::string& content = "x\n") {
  namespace fs = std::filesystem;
  std::error_code ignored;
  fs::remove_all(name, ignored);
  fs::create_directories(fs::path(name).parent_path());
  switch (damage) {
    case Damage::Fifo:
      ::mkfifo(name.c_str(), 0600);
      break;
    case Damage::Folder:
      fs::create_directory(name);
      break;
    case Damage::Unreadable:
      std::ofstream(name, std::ios::binary) << content;
      fs::permissions(name, fs::perms::none);
      break;
  }
}

// Whether the damage still stands as it was put (an unreadable file with its Content),
// and takes it away.
inline bool Is_Kept_And_Removed(const std::string& name, Damage damage, const std::string& content = "x\n") {
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::file_status status = fs::symlink_status(name, error);
  bool is_kept = false;
  switch (damage) {
    case Damage::Fifo:
      is_kept = fs::is_fifo(status);
      break;
    case Damage::Folder:
      is_kept = fs::is_directory(status) && fs::is_empty(name, error);
      break;
    case Damage::Unreadable:
      is_kept = fs::is_regular_file(status) && status.permissions() == fs::perms::none;
      if (is_kept) {
        fs::permissions(name, fs::perms::owner_read | fs::perms::owner_write);
        std::ifstream in(name, std::ios::binary);
        is_kept = std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()) == content;
      }
      break;
  }
  fs::remove_all(name, error);
  return is_kept;
}

// Lets file permissions bind the calling thread also when it runs as the superuser: the
// thread gives up its capabilities to override them, for the rest of its life (a thread
// of its own, then). Whether they bind now.
inline bool Permissions_Bind_This_Thread() {
  if (::geteuid() != 0) return true;
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
  if (::syscall(SYS_capget, &header, data) != 0) return false;
  for (const int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) {
    data[CAP_TO_INDEX(capability)].effective &= ~CAP_TO_MASK(capability);
  }
  return ::syscall(SYS_capset, &header, data) == 0;
}

// Runs Action on a thread of its own and waits for it at most Limit. An action that still
// runs then is stuck on one of the FIFOs (in opening it, or in reading from it): their
// other ends are opened and closed again until it comes back, so that the test fails
// instead of hanging. Whether the action came back within the limit.
inline bool Returns_Within(std::chrono::seconds limit, const std::vector<std::string>& fifos,
                           const std::function<void()>& action) {
  std::mutex lock;
  std::condition_variable changed;
  bool has_returned = false;
  std::thread acting([&] {
    action();
    {
      std::lock_guard guard(lock);
      has_returned = true;
    }
    changed.notify_all();
  });
  std::unique_lock guard(lock);
  const bool in_time = changed.wait_for(guard, limit, [&] { return has_returned; });
  if (!in_time) {
    // A writer whose reader has gone must not end the process.
    const auto previous = std::signal(SIGPIPE, SIG_IGN);
    while (!changed.wait_for(guard, std::chrono::milliseconds(20), [&] { return has_returned; })) {
      for (const std::string& name : fifos) {
        const int end = ::open(name.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (end < 0) continue;
        guard.unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        char buffer[4096];
        while (::read(end, buffer, sizeof buffer) > 0) {
        }
        ::close(end);
        guard.lock();
      }
    }
    std::signal(SIGPIPE, previous);
  }
  guard.unlock();
  acting.join();
  return in_time;
}

}  // namespace Fixture
