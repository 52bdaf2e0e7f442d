// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The serial controller's events, read from a stream of bytes the way the link's
// receiver reads them: each first byte says how many data bytes follow; an event whose
// data did not all arrive is not read. Every byte string is a run of events, never a
// fault, and each event holds what its bytes say.

#include <cstddef>
#include <cstdint>

#include "mount/motor_io_protocol_serial.h"
#include "tests/fuzz/fuzz_support.h"

namespace Serial = Motor::Io::Protocol::Serial;

namespace {

std::int32_t Big_Endian(const std::uint8_t* at) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(at[0]) << 24 | static_cast<std::uint32_t>(at[1]) << 16 |
                                   static_cast<std::uint32_t>(at[2]) << 8 | at[3]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::size_t at = 0;
  while (at < size) {
    const std::uint8_t id = data[at];
    const std::size_t length = Serial::Data_Length_Of(id);
    Fuzz::Check(length <= 8);
    if (size - at - 1 < length) break;  // the line fell silent
    const Serial::Event event = Serial::Event_Of(id, data + at + 1);
    Fuzz::Check(event.Id == id);
    if (event.Kind == Serial::Event_Kind::New_Position) {
      Fuzz::Check(event.Position == Big_Endian(data + at + 1) && event.Offset == Big_Endian(data + at + 5));
    }
    if (event.Kind == Serial::Event_Kind::Error) {
      Fuzz::Check(event.Error_Code == data[at + 1]);
    }
    at += 1 + length;
  }
  return 0;
}
