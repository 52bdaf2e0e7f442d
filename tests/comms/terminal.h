// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// A terminal's settings as another program that shares it sees them: what it set (rate,
// line discipline) and whether the terminal is held exclusively, so that it could not open
// it again.
#pragma once

#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <termios.h>

#include <algorithm>
#include <iterator>

namespace Fixture {

struct Terminal_Settings {
  termios settings{};
  int exclusive = -1;

  explicit Terminal_Settings(int fd) {
    EXPECT_EQ(::tcgetattr(fd, &settings), 0);
    EXPECT_EQ(::ioctl(fd, TIOCGEXCL, &exclusive), 0);
  }
  bool operator==(const Terminal_Settings& other) const {
    return settings.c_iflag == other.settings.c_iflag && settings.c_oflag == other.settings.c_oflag &&
           settings.c_cflag == other.settings.c_cflag && settings.c_lflag == other.settings.c_lflag &&
           std::equal(std::begin(settings.c_cc), std::end(settings.c_cc), std::begin(other.settings.c_cc)) &&
           ::cfgetispeed(&settings) == ::cfgetispeed(&other.settings) &&
           ::cfgetospeed(&settings) == ::cfgetospeed(&other.settings) && exclusive == other.exclusive;
  }
};

// Gives a terminal the settings of a program that reads it: the rate, and either lines
// (canonical input, as a GPS daemon reads NMEA) or bytes as they come. Nothing is echoed.
inline void Set_Terminal(int fd, speed_t rate, bool reads_lines) {
  termios settings{};
  ASSERT_EQ(::tcgetattr(fd, &settings), 0);
  if (reads_lines) {
    settings.c_lflag |= ICANON;
  } else {
    ::cfmakeraw(&settings);
  }
  settings.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  ::cfsetispeed(&settings, rate);
  ::cfsetospeed(&settings, rate);
  ASSERT_EQ(::tcsetattr(fd, TCSANOW, &settings), 0);
}

}  // namespace Fixture
