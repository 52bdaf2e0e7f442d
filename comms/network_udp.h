// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// UDP datagram sockets for the link to the stepper controller: sockets bound to a local
// port or connected to a peer, sends and receives of whole datagrams with a receive
// time-out, and the error mappings of the communications layer.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstring>
#include <exception>
#include <string>
#include <type_traits>

#include "comms/network.h"
#include "foundation/exceptions.h"
#include "foundation/unsigned.h"

namespace Network::Udp {

using Duration = std::chrono::duration<double>;

// As a receive time-out: wait without limit.
inline constexpr Duration Infinite{0.0};

// The longest wait of Wait_For.
inline constexpr Duration Longest_Wait{4'294'967.295};

struct Socket {
  int The_Socket = Platform::No_Handle;
  Duration The_Timeout = Infinite;
  friend bool operator==(const Socket&, const Socket&) = default;
};

inline const Socket No_Socket{};

QV_DECLARE_EXCEPTION(Message_Too_Long, "Network.Udp.Message_Too_Long");

// An empty Name_Or_Address binds the socket to every local interface at Port; otherwise
// the name is resolved (Host_Error) and the socket connected to its first address and
// Port, so that it sends there and receives only from there.
Socket Socket_For(const std::string& name_or_address, Port_Number port, Duration receive_timeout);
Socket Socket_For(Ip_Address the_address, Port_Number port, Duration receive_timeout);

// A socket bound to Local_Port on every interface and connected to Peer, so that it
// receives only the peer's datagrams (the controller's link).
Socket Socket_For(Port_Number local_port, const Socket_Address& peer, Duration receive_timeout);

// A socket with address reuse and broadcast on, bound to Home_Address and Port.
Socket Broadcast_Socket_For(Ip_Address home_address, Port_Number port, Duration receive_timeout);

// The local port of the socket.
Port_Number Port_Of(const Socket& used_socket);

// Closes the socket; never fails.
void Close(const Socket& used_socket) noexcept;

// One datagram of Size bytes: on a connected socket, to an address, or to an address
// from the unit's own unbound socket.
void Send(const void* message, std::size_t size, const Socket& used_socket);
void Send(const void* message, std::size_t size, const Socket_Address& to, const Socket& used_socket);
void Send(const void* message, std::size_t size, const Socket_Address& to);

// One datagram to 255.255.255.255 at the socket's own local port.
void Broadcast(const void* message, std::size_t size, const Socket& used_socket);

// Waits (the given time-out or the socket's own) and receives one datagram of at most
// Size bytes into Message; the count received. A longer datagram raises
// Message_Too_Long (and is gone).
std::size_t Receive(void* message, std::size_t size, Socket_Address& from, Duration receive_timeout,
                    const Socket& used_socket);
std::size_t Receive(void* message, std::size_t size, Duration receive_timeout, const Socket& used_socket);
std::size_t Receive(void* message, std::size_t size, Socket_Address& from, const Socket& used_socket);
std::size_t Receive(void* message, std::size_t size, const Socket& used_socket);

// A copy of The_Size bytes at The_Address.
Unsigned::Byte_String Stream_Of(const void* the_address, std::size_t the_size);

// Returns at once for Infinite (the receive that follows blocks); otherwise waits until
// the socket is readable, at most The_Duration (Timeout).
void Wait_For(int the_socket, Duration the_duration);

// The error mappings of a send and of a receive; each ends by raising.
[[noreturn]] void Handle_Send_Error(std::exception_ptr occurrence);
[[noreturn]] void Handle_Receive_Error(std::exception_ptr occurrence);

// Copies the bytes to The_Buffer.
void Assign_To(void* the_buffer, const Unsigned::Byte_String& the_bytes);

// Sends the first The_Size bytes of the record as one datagram to The_Address.
template <typename Datagram>
void Generic_Send(const Datagram& the_datagram, std::size_t the_size, const Socket_Address& the_address,
                  const Socket& used_socket) {
  static_assert(std::is_trivially_copyable_v<Datagram>);
  if (the_size > sizeof(Datagram)) throw Constraint_Error("Network.Udp: more bytes than the record holds");
  Send(&the_datagram, the_size, the_address, used_socket);
}

// Waits at most the socket's time-out and receives one datagram into a record; bytes
// that did not arrive are 0.
template <typename Datagram>
Datagram Generic_Datagram_From(const Socket& used_socket) {
  static_assert(std::is_trivially_copyable_v<Datagram>);
  Datagram datagram{};
  Receive(&datagram, sizeof(Datagram), used_socket);
  return datagram;
}

}  // namespace Network::Udp
