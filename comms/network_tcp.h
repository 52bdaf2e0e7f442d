// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// TCP stream sockets with three framings, exact-amount reads with deadlines, and the
// listening socket whose wait for a client another thread can abort.
//
// Framings on the wire:
//   Raw            the message bytes; a received message ends with (and includes) the
//                  terminator the reader names
//   Le16_Included  2-byte little-endian header = payload length + 2, then the payload
//   Le32_Excluded  4-byte little-endian header = payload length, then the payload
#pragma once

#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "comms/network.h"
#include "foundation/exceptions.h"
#include "foundation/unsigned.h"

namespace Network::Tcp {

enum class Protocol : std::uint8_t { Raw = 0, Le16_Included = 1, Le32_Excluded = 2 };

// Time-outs: signed 64-bit nanoseconds.
using Duration = std::chrono::nanoseconds;
inline constexpr Duration Forever = Duration::max();
inline constexpr Duration Use_Socket_Timeout = Duration::min();
// Every time-out of this length or more is unlimited.
inline constexpr Duration Unlimited = std::chrono::seconds(4'294'967);

// The longest framed payload that a read accepts.
inline constexpr Index Max_Message_Length = 1'000'000;
// The longest Raw message (terminator included) that a read accepts.
inline constexpr Index Max_Raw_Message_Length = 4096;

// A byte array of stream data.
using Byte_Array = Unsigned::Byte_String;

// Bytes of a Raw message whose read timed out, kept for the next read.
struct Raw_Pending {
  std::string Text;
};

// One connected socket. Copies denote the same connection; two sockets are equal when
// handle, time-out and framing are.
struct Socket {
  int The_Socket = Platform::No_Handle;
  Duration The_Timeout{0};
  Protocol The_Protocol = Protocol::Raw;
  std::shared_ptr<Raw_Pending> Pending;

  friend bool operator==(const Socket& left, const Socket& right) {
    return left.The_Socket == right.The_Socket && left.The_Timeout == right.The_Timeout &&
           left.The_Protocol == right.The_Protocol;
  }
};

inline const Socket No_Socket{};

// One listening socket with its abortable wait. Copies denote the same listener.
class Listener_Socket {
 public:
  struct State;
  Listener_Socket() = default;
  explicit Listener_Socket(std::shared_ptr<State> state) : state_(std::move(state)) {}
  State* Get() const { return state_.get(); }

 private:
  std::shared_ptr<State> state_;
};

QV_DECLARE_EXCEPTION(Aborted, "Network.Tcp.Aborted");
QV_DECLARE_EXCEPTION(Bad_Protocol, "Network.Tcp.Bad_Protocol");
QV_DECLARE_EXCEPTION(No_Client, "Network.Tcp.No_Client");
QV_DECLARE_EXCEPTION(Not_Local_Address, "Network.Tcp.Not_Local_Address");
QV_DECLARE_EXCEPTION(Port_In_Use, "Network.Tcp.Port_In_Use");
QV_DECLARE_EXCEPTION(Usage_Error, "Network.Tcp.Usage_Error");

// Listens on The_Address (loopback unless the caller opens it to the network) at The_Port
// with address reuse and a backlog of 15. Not_Local_Address when The_Address is none of
// this computer's; any other failure raises Port_In_Use.
Listener_Socket Create_Socket_For(Port_Number the_port, Protocol the_protocol,
                                  Ip_Address the_address = Loopback_Address);

// Waits at most The_Timeout for the next client (Timeout; Aborted when the listener is
// closed). The client gets the time-out Forever and the listener's framing.
Socket Accept_Client_From(const Listener_Socket& the_listener, Ip_Address& client_address, Duration the_timeout);
Socket Accept_Client_From(const Listener_Socket& the_listener);

// Closes the listening socket and wakes a thread waiting in Accept_Client_From on it.
void Close(const Listener_Socket& the_listener) noexcept;

// The local port a listener is bound to.
Port_Number Port_Of(const Listener_Socket& the_listener);

// Reads exactly The_Amount bytes before a deadline (0 .. Unlimited; Unlimited waits
// without limit). A peer that closes raises No_Client; a deadline that passes raises
// Timeout, and a connection that had delivered part of an amount of more than one byte
// is shut down first.
Byte_Array Get_Data_From(int the_socket, Index the_amount, Duration the_timeout);

// One header; the payload length.
Index Receive_Header_From(const Socket& used_socket, Duration with_timeout);

// One framed message, as text or as bytes.
std::string String_From(const Socket& used_socket, Duration receive_timeout);
Byte_Array Byte_String_From(const Socket& used_socket, Duration receive_timeout);

// One Raw message, terminator included. A message longer than Max_Raw_Message_Length
// raises Bad_Protocol. When the time-out expires the bytes read so far are kept for the
// next read of the socket.
std::string Raw_String_From(const Socket& used_socket, char terminator, Duration receive_timeout);

// The payload of one message of at most Size bytes, waiting at most the socket's own
// time-out (the message-record read).
Byte_Array Message_Bytes_From(const Socket& used_socket, std::size_t size);

// One message record of fixed size; bytes that did not arrive are 0.
template <typename Message>
Message Generic_Message_From(const Socket& used_socket) {
  static_assert(std::is_trivially_copyable_v<Message>);
  const Byte_Array bytes = Message_Bytes_From(used_socket, sizeof(Message));
  Message message{};
  std::memcpy(&message, bytes.data(), bytes.size());
  return message;
}

// Writes every byte (blocking).
void Send(std::span<const std::uint8_t> the_data, int the_socket);
void Send_Header_To(const Socket& used_socket, std::uint64_t the_value);
// One message in the socket's framing.
void Send(const std::string& the_string, const Socket& used_socket);
void Send(const Byte_Array& the_bytes, const Socket& used_socket);

// Closes the connection; a reader blocked on it in another thread ends.
void Close(const Socket& used_socket);

// Connects within 1 s (Not_Found otherwise).
Socket Socket_For(Ip_Address the_address, Port_Number the_port, Protocol the_protocol, Duration receive_timeout);
Socket Socket_For(const std::string& name_or_address, Port_Number the_port, Protocol the_protocol,
                  Duration receive_timeout);

void Set_No_Delay(const Socket& used_socket);
void Change_Protocol(Socket& used_socket, Protocol the_protocol);
void Change_Receive_Timeout(Socket& used_socket, Duration receive_timeout);

// The error mappings of a receive and of a send; each ends by raising.
[[noreturn]] void Handle_Receive_Error(std::exception_ptr occurrence);
[[noreturn]] void Handle_Send_Error(std::exception_ptr occurrence);

}  // namespace Network::Tcp
