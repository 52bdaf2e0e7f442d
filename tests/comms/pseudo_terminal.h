// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// Serial devices as the tests make them: a pseudo-terminal pair whose far end (master) the
// test plays and whose near end a program opens by its device name; whether a program
// holds that end exclusively; and a stable name that points at such a device as udev
// names an adapter under /dev/serial/by-id. No test framework here: the benchmarks use
// the emulated controllers that are built on it.
#pragma once

#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

namespace Fixture {

// A pseudo-terminal pair, its far end not blocking (what nobody reads is dropped rather
// than holding up the writer). Neither end is inherited by a program the test starts: the
// far end's close hangs the line up, whatever the test has started meanwhile.
struct Pseudo_Terminal {
  int master = -1;
  int slave = -1;
  std::string device;  // the near end's name
};

inline Pseudo_Terminal Open_Pseudo_Terminal() {
  Pseudo_Terminal pair;
  char name[256] = {};
  if (::openpty(&pair.master, &pair.slave, name, nullptr, nullptr) != 0) {
    throw std::runtime_error("no pseudo-terminal");
  }
  pair.device = name;
  ::fcntl(pair.master, F_SETFD, FD_CLOEXEC);
  ::fcntl(pair.slave, F_SETFD, FD_CLOEXEC);
  ::fcntl(pair.master, F_SETFL, ::fcntl(pair.master, F_GETFL) | O_NONBLOCK);
  return pair;
}

// Whether a program holds the terminal exclusively (TIOCEXCL): nobody else could open it.
inline bool Is_Held_Exclusively(int terminal) {
  int exclusive = 0;
  return ::ioctl(terminal, TIOCGEXCL, &exclusive) == 0 && exclusive != 0;
}

// A stable name of a serial device, as udev gives an adapter: a symbolic link of its own
// (the stem, the process and a count make it unique) under /dev, where a port's name
// lies. It goes with the device and comes back with the next one, and is gone when the
// test is done.
class Device_Name {
 public:
  explicit Device_Name(const std::string& stem)
      : path_("/dev/shm/quorvale-" + stem + "-" + std::to_string(::getpid()) + "-" + std::to_string(++count_)) {}
  ~Device_Name() { Remove(); }
  Device_Name(const Device_Name&) = delete;
  Device_Name& operator=(const Device_Name&) = delete;

  const std::string& Path() const { return path_; }
  // Points the name at a device in one step, as udev does: a link made beside it is
  // renamed over it, so that the name never points nowhere while it changes.
  void Point_At(const std::string& device) const {
    const std::string next = path_ + ".next";
    std::filesystem::remove(next);
    std::filesystem::create_symlink(device, next);
    std::filesystem::rename(next, path_);
  }
  // The device has gone: so has its name.
  void Remove() const {
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
  }

 private:
  static inline std::atomic<int> count_{0};
  std::string path_;
};

}  // namespace Fixture
