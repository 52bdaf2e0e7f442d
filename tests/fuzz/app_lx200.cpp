// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The LX200 command handler with whatever a client may send. The first 8 bytes are the
// mount's direction (declination, right ascension, little-endian); the rest is the byte
// stream, cut after every "#" as the text-command server cuts it. Every command gets one
// of the link's replies, never a fault; the goto handler's answer alternates.

#include <cstdint>
#include <string>

#include "app/lx200.h"
#include "foundation/os_clock.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

bool Is_Digit(char c) { return c >= '0' && c <= '9'; }

// "HH:MM:SS#" (hours 00 .. 24) or "sDD:MM:SS#" / "sDDD:MM:SS#".
bool Is_Position(const std::string& reply) {
  std::size_t k = 0;
  if (reply[0] == '+' || reply[0] == '-') k = 1;
  const std::size_t colon = reply.find(':');
  if (colon == std::string::npos || colon < k + 2 || colon > k + 3) return false;
  for (std::size_t n = k; n < colon; ++n) {
    if (!Is_Digit(reply[n])) return false;
  }
  const std::string rest = reply.substr(colon);
  return rest.size() == 7 && rest[0] == ':' && Is_Digit(rest[1]) && Is_Digit(rest[2]) && rest[3] == ':' &&
         Is_Digit(rest[4]) && Is_Digit(rest[5]) && rest[6] == '#';
}

bool Accept = false;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static Os::Clock::Manual clock(Os::Clock::Time_Point{} + std::chrono::hours(24 * 365 * 56));
  Os::Clock::Set_Source(&clock);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 8) return 0;
  Lx200::Reset_For_Tests();
  Lx200::Define_Handler([](const Space::Direction& direction) {
    Fuzz::Check(direction.Is_Known);
    Accept = !Accept;
    return Accept;
  });
  Lx200::Define_Input([](Device::Command command) { Fuzz::Check(static_cast<int>(command) <= Device::Command_Last); });
  std::uint32_t dec = 0, ra = 0;
  for (int k = 0; k < 4; ++k) {
    dec |= std::uint32_t{data[k]} << (8 * k);
    ra |= std::uint32_t{data[4 + k]} << (8 * k);
  }
  Lx200::Set(Space::Direction_Of(Angle::Value{dec}, Angle::Value{ra}));
  const std::string_view stream = Fuzz::Text_Of(data + 8, size - 8);
  std::size_t start = 0;
  while (start < stream.size()) {
    std::size_t end = stream.find('#', start);
    end = end == std::string_view::npos ? stream.size() : end + 1;
    const std::string command(stream.substr(start, end - start));
    start = end;
    const std::string reply = Lx200::Answer_Of(command);
    Fuzz::Check(reply.empty() || reply == "0" || reply == "1" || reply == "#" || reply == "1below horizon#" ||
                reply == "2not reachable#" || Is_Position(reply));
  }
  return 0;
}
