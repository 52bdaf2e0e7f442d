// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The planetarium link's frame reader with whatever a client may send: the bytes arrive
// through a connected socket pair whose sending end then closes, and goto frames are read
// and handed to the goto handler until the stream ends. Every goto must carry the angles
// a plain decoding of its 20 bytes gives, and the stream must end with a refused frame
// (Bad_Protocol) or the client's end (No_Client), never with another fault.

#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <optional>
#include <string_view>

#include "app/stellarium_server.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

std::uint32_t Le32(std::string_view bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t k = 0; k < 4; ++k) value |= std::uint32_t{static_cast<unsigned char>(bytes[at + k])} << (8 * k);
  return value;
}

std::optional<Space::Direction> The_Goto;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 65536) return 0;  // more than a socket pair holds without a reader
  int pair[2];
  Fuzz::Check(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) == 0);
  std::size_t written = 0;
  while (written < size) {
    const ssize_t count = ::send(pair[1], data + written, size - written, MSG_NOSIGNAL);
    Fuzz::Check(count > 0);
    written += static_cast<std::size_t>(count);
  }
  ::close(pair[1]);
  Stellarium::Define_Handler([](const Space::Direction& direction) {
    The_Goto = direction;
    return true;
  });
  const Network::Tcp::Socket socket{pair[0], Network::Tcp::Forever, Network::Tcp::Protocol::Le16_Included, nullptr};
  const std::string_view stream = Fuzz::Text_Of(data, size);
  std::size_t position = 0;
  try {
    for (;;) {
      const Stellarium::Receive_Message message = Stellarium::Server::Message_From(socket);
      // Only a whole goto frame gets here: length 20, then its 18 bytes.
      Fuzz::Check(stream.size() - position >= 20 && stream[position] == 20 && stream[position + 1] == 0);
      The_Goto.reset();
      Stellarium::Message_Handler(message);
      Fuzz::Check(The_Goto && The_Goto->Is_Known);
      Fuzz::Check(Angle::Unsigned_Of(The_Goto->Ra) == Le32(stream, position + 12));
      Fuzz::Check(Angle::Unsigned_Of(The_Goto->Dec) == Le32(stream, position + 16));
      position += 20;
    }
  } catch (const Network::Tcp::Bad_Protocol&) {
  } catch (const Network::Tcp::No_Client&) {
  }
  ::close(pair[0]);
  return 0;
}
