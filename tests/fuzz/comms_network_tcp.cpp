// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The three TCP framings as a peer may send them: the bytes arrive through a connected
// socket pair whose sending end then closes, and the reader under test takes messages
// until the stream ends. Every message must be the one a plain decoding of the bytes
// gives, and a stream that breaks the framing must end with Bad_Protocol or the peer's
// end (No_Client), never with another fault.
//
// Input: byte 0 chooses the reader (bits 0 .. 1: Raw, Le16_Included, Le32_Excluded;
// bit 2: the fixed-size message read), byte 1 is the Raw terminator or the size of the
// fixed-size message; the rest is the stream.

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "comms/network_tcp.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using namespace Network::Tcp;

// The plain decoding of one message from Stream at Position: its bytes, or no value at a
// framing error or when the stream ends first.
class Reference {
 public:
  Reference(std::string_view stream, Protocol protocol, bool fixed_size, std::uint8_t parameter)
      : stream_(stream), protocol_(protocol), fixed_size_(fixed_size), parameter_(parameter) {}

  std::optional<std::string> Next() {
    if (fixed_size_) {
      Network::Index amount = parameter_;
      if (protocol_ != Protocol::Raw) {
        const std::optional<Network::Index> header = Header();
        if (!header) return std::nullopt;
        amount = *header;
      }
      if (amount == 0 || amount > parameter_) return std::nullopt;
      return Take(static_cast<std::size_t>(amount));
    }
    if (protocol_ == Protocol::Raw) {
      const char terminator = static_cast<char>(parameter_);
      const std::size_t end = stream_.find(terminator, position_);
      if (end == std::string_view::npos || end - position_ + 1 > Max_Raw_Message_Length) return std::nullopt;
      return Take(end - position_ + 1);
    }
    const std::optional<Network::Index> size = Header();
    if (!size || *size > Max_Message_Length) return std::nullopt;
    return Take(static_cast<std::size_t>(*size));
  }

 private:
  std::optional<Network::Index> Header() {
    const std::size_t width = protocol_ == Protocol::Le16_Included ? 2 : 4;
    const std::optional<std::string> bytes = Take(width);
    if (!bytes) return std::nullopt;
    Network::Index value = 0;
    for (std::size_t k = 0; k < width; ++k) value |= Network::Index{static_cast<unsigned char>((*bytes)[k])} << (8 * k);
    if (protocol_ == Protocol::Le16_Included) {
      if (value < 2) return std::nullopt;
      value -= 2;
    }
    return value;
  }

  std::optional<std::string> Take(std::size_t count) {
    if (stream_.size() - position_ < count) return std::nullopt;
    std::string part(stream_.substr(position_, count));
    position_ += count;
    return part;
  }

  std::string_view stream_;
  Protocol protocol_;
  bool fixed_size_;
  std::uint8_t parameter_;
  std::size_t position_ = 0;
};

std::string Text_Of(const Byte_Array& bytes) { return std::string(bytes.begin(), bytes.end()); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2 || size > 65536) return 0;  // a socket pair holds far more than 64 KiB
  const auto protocol = static_cast<Protocol>(data[0] % 3);
  const bool fixed_size = (data[0] & 0x04) != 0;
  const std::uint8_t parameter = data[1];
  const std::string_view stream = Fuzz::Text_Of(data + 2, size - 2);

  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) std::abort();
  Send(std::span<const std::uint8_t>(data + 2, size - 2), pair[1]);
  ::shutdown(pair[1], SHUT_WR);

  Socket socket{pair[0], std::chrono::seconds(10), protocol, std::make_shared<Raw_Pending>()};
  Reference reference(stream, protocol, fixed_size, parameter);
  try {
    for (;;) {
      std::string message;
      if (fixed_size) {
        message = Text_Of(Message_Bytes_From(socket, parameter));
      } else if (protocol == Protocol::Raw) {
        message = Raw_String_From(socket, static_cast<char>(parameter), Use_Socket_Timeout);
      } else if ((data[0] & 0x08) != 0) {
        message = String_From(socket, Use_Socket_Timeout);
      } else {
        message = Text_Of(Byte_String_From(socket, Use_Socket_Timeout));
      }
      const std::optional<std::string> expected = reference.Next();
      Fuzz::Check(expected && *expected == message);
    }
  } catch (const No_Client&) {
    Fuzz::Check(!reference.Next());
  } catch (const Bad_Protocol&) {
    Fuzz::Check(!reference.Next());
  }
  ::close(pair[0]);
  ::close(pair[1]);
  return 0;
}
