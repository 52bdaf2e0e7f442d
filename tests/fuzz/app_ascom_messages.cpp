// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The ASCOM pipe's message handler with whatever a driver may send: the input is cut
// into messages at every line feed (at most 256 bytes each, as the pipe delivers them)
// and handed to one session. A message gets no reply or one of the link's replies; a
// number it cannot use ends the connection (Constraint_Error) and nothing else does. A
// slew or synch that is not handed on leaves the slewing flag as it was.

#include <cstdint>
#include <string>

#include "app/os_ascom.h"
#include "foundation/exceptions.h"
#include "foundation/os_clock.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

int handed_on = 0;  // the slews and synchs

// " 12.500000" or "-30.250000".
bool Is_Number(const std::string& reply) {
  if (reply.size() < 9 || (reply[0] != ' ' && reply[0] != '-')) return false;
  const std::size_t point = reply.find('.');
  if (point == std::string::npos || point < 2 || reply.size() - point != 7) return false;
  for (std::size_t k = 1; k < reply.size(); ++k) {
    if (k != point && (reply[k] < '0' || reply[k] > '9')) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static Os::Clock::Manual clock(Os::Clock::Time_Point{} + std::chrono::hours(24 * 365 * 56));
  Os::Clock::Set_Source(&clock);
  const auto handler = [](const Space::Direction& target) {
    ++handed_on;
    return target.Is_Known;
  };
  Os::Ascom::Define_Handlers(handler, handler);
  Os::Ascom::Define_Input([](Device::Command command) { Fuzz::Check(command == Device::Command::Stop); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = Fuzz::Text_Of(data, size);
  Os::Ascom::Set(false);
  Os::Ascom::Set(Space::Direction_Of(Angle::Value{static_cast<std::uint32_t>(size * 0x9E3779B9u)},
                                     Angle::Value{static_cast<std::uint32_t>(size * 0x85EBCA6Bu)}));
  Os::Ascom::Session session;
  std::size_t start = 0;
  while (start < input.size()) {
    std::size_t end = input.find('\n', start);
    if (end == std::string_view::npos) end = input.size();
    const std::string message(input.substr(start, std::min<std::size_t>(end - start, Os::Ascom::Message_Size)));
    start = end + 1;
    if (message.empty()) continue;
    try {
      const int handed_on_before = handed_on;
      const std::optional<std::string> slewing_before = session.Handle("i");
      const std::optional<std::string> reply = session.Handle(message);
      if (reply) {
        Fuzz::Check(*reply == "true" || *reply == "false" || *reply == "Unknown Target" || Is_Number(*reply));
      }
      if (handed_on == handed_on_before) Fuzz::Check(session.Handle("i") == slewing_before);
    } catch (const Constraint_Error&) {
      session.New_Connection();
    }
  }
  return 0;
}
