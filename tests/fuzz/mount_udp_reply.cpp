// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The UDP controller's replies: any datagram is a reply or refused, never a fault; a
// reply that is taken holds only values its fields can have, read from the bytes that
// arrived, and everything the link does with one (temperature, keys, firmware) works.

#include <cstddef>
#include <cstdint>
#include <string>

#include "mount/motor_io_protocol_udp.h"
#include "tests/fuzz/fuzz_support.h"

namespace Udp = Motor::Io::Protocol::Udp;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string refusal;
  const std::optional<Udp::Telescope_Data> reply = Udp::Reply_Of(data, size, &refusal);
  if (!reply) {
    Fuzz::Check(!refusal.empty());
    return 0;
  }
  Fuzz::Check(size == Udp::Reply_Length);
  Fuzz::Check(static_cast<std::uint8_t>(reply->The_Device_State) == data[9]);
  Fuzz::Check(static_cast<std::uint8_t>(reply->The_Error_State) == data[10]);
  Fuzz::Check(static_cast<std::uint8_t>(reply->The_Synch_State) == data[15]);
  Fuzz::Check(reply->Temperature == (data[12] | data[13] << 8));
  Fuzz::Check(reply->Left == ((data[14] & 1) != 0) && reply->Down == ((data[14] & 8) != 0));
  (void)Udp::Celsius_Of(reply->Temperature);
  (void)Udp::Command_Of(reply->Left, reply->Right, reply->Up, reply->Down);
  (void)Udp::Hardware_Version_Of(reply->The_Version);
  (void)Udp::Image_Of(reply->The_Version);
  (void)Udp::Image_Of(reply->The_Error_State);
  return 0;
}
