// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "comms/network_udp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cmath>

#include "foundation/log.h"

namespace Network::Udp {

namespace {

// The caller owns the descriptor returned here. SOCK_CLOEXEC keeps it from passing to a program
// the process starts, which would otherwise hold the port after this side closed it.
int New_Socket() {
  const int handle = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (handle < 0) QV_SOCKET_ERROR(errno);
  return handle;
}

void Set_Option(int handle, int option) {
  const int on = 1;
  if (setsockopt(handle, SOL_SOCKET, option, &on, sizeof on) != 0) QV_SOCKET_ERROR(errno);
}

// Leaves the handle open when the bind fails; the socket makers below close it in their catch
// blocks before the error goes on.
void Bind(int handle, Ip_Address address, Port_Number port) {
  const sockaddr_in native = Platform::Native_Of(address, port);
  if (bind(handle, reinterpret_cast<const sockaddr*>(&native), sizeof native) != 0) QV_SOCKET_ERROR(errno);
}

// The unit's own unbound socket, made on first use.
int Unbound_Socket() {
  // Initialising a static local runs once even when several threads send first at the same time.
  // If it raises, the next call tries again.
  static const int handle = [] {
    const int made = New_Socket();
    Set_Option(made, SO_REUSEADDR);
    return made;
  }();
  return handle;
}

// Runs one system call of a send; its failure goes to the send mapping.
void Sent(ssize_t result) {
  // Zero is a success too: it is the result of sending an empty datagram.
  if (result >= 0) return;
  try {
    // Raised only to be caught two lines on, so that the errno becomes an exception that
    // Handle_Send_Error can classify and log. Callers of a send see Transmission_Error.
    QV_SOCKET_ERROR(errno);
  } catch (const Socket_Error&) {
    Handle_Send_Error(std::current_exception());
  }
}

void Send_To(int handle, const void* message, std::size_t size, const Socket_Address& to) {
  const sockaddr_in native = Platform::Native_Of(to.Address, to.Port);
  ssize_t result;
  // A signal that interrupts the call before anything is sent gives EINTR, so repeating it cannot
  // send the datagram twice.
  do {
    result = ::sendto(handle, message, size, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&native), sizeof native);
  } while (result < 0 && errno == EINTR);
  Sent(result);
}

std::size_t Receive_From(void* message, std::size_t size, Socket_Address* from, Duration timeout, int handle) {
  try {
    Wait_For(handle, timeout);
    sockaddr_in peer{};
    // Read and written by recvfrom: it must hold the room in peer before the call.
    socklen_t length = sizeof peer;
    ssize_t count;
    do {
      // MSG_TRUNC: the datagram's real length, so that an over-long one is recognised.
      count = ::recvfrom(handle, message, size, MSG_TRUNC, reinterpret_cast<sockaddr*>(&peer), &length);
    } while (count < 0 && errno == EINTR);
    if (count < 0) QV_SOCKET_ERROR(errno);
    // With a buffer of 64 bytes and a datagram of 100, count is 100 although only 64 bytes were
    // stored. The datagram has left the queue by then and cannot be read again.
    if (static_cast<std::size_t>(count) > size) QV_SOCKET_ERROR(EMSGSIZE);
    // Null when the caller does not want the sender. The caller's address is written only after a
    // datagram has been accepted.
    if (from != nullptr) {
      if (peer.sin_family != AF_INET) throw Constraint_Error("Network.Udp: the sender's address is not IPv4");
      *from = Socket_Address{Platform::Address_Of(peer), ntohs(peer.sin_port)};
    }
    return static_cast<std::size_t>(count);
  } catch (const Socket_Error&) {
    Handle_Receive_Error(std::current_exception());
  }
}

}  // namespace

Socket Socket_For(const std::string& name_or_address, Port_Number port, Duration receive_timeout) {
  if (!name_or_address.empty()) return Socket_For(Ip_Address_Of_Host(name_or_address), port, receive_timeout);
  const int handle = New_Socket();
  // Socket has no destructor, so until the handle is returned in one, a failure must close it
  // here.
  try {
    Bind(handle, Any_Address, port);
  } catch (...) {
    ::close(handle);
    throw;
  }
  return Socket{handle, receive_timeout};
}

Socket Socket_For(Ip_Address the_address, Port_Number port, Duration receive_timeout) {
  const int handle = New_Socket();
  const sockaddr_in native = Platform::Native_Of(the_address, port);
  // Connecting a datagram socket sends nothing; it only fixes the peer and lets the system choose
  // a local port. Success does not show that the peer is there.
  if (connect(handle, reinterpret_cast<const sockaddr*>(&native), sizeof native) != 0) {
    // Saved first, as close may overwrite errno.
    const int code = errno;
    ::close(handle);
    QV_SOCKET_ERROR(code);
  }
  return Socket{handle, receive_timeout};
}

Socket Socket_For(Port_Number local_port, const Socket_Address& peer, Duration receive_timeout) {
  const int handle = New_Socket();
  try {
    // The bind comes before the connect, which would otherwise give the socket a local port of the
    // system's choosing.
    Bind(handle, Any_Address, local_port);
    const sockaddr_in native = Platform::Native_Of(peer.Address, peer.Port);
    if (connect(handle, reinterpret_cast<const sockaddr*>(&native), sizeof native) != 0) QV_SOCKET_ERROR(errno);
  } catch (...) {
    ::close(handle);
    throw;
  }
  return Socket{handle, receive_timeout};
}

Socket Broadcast_Socket_For(Ip_Address home_address, Port_Number port, Duration receive_timeout) {
  const int handle = New_Socket();
  try {
    // Address reuse counts only if set before the bind. Without SO_BROADCAST the system refuses a
    // send to the broadcast address.
    Set_Option(handle, SO_REUSEADDR);
    Set_Option(handle, SO_BROADCAST);
    Bind(handle, home_address, port);
  } catch (...) {
    ::close(handle);
    throw;
  }
  return Socket{handle, receive_timeout};
}

Port_Number Port_Of(const Socket& used_socket) {
  // Asks the system rather than remembering the port, so a socket bound to port 0 gives the number
  // it was really assigned.
  sockaddr_in address{};
  socklen_t length = sizeof address;
  if (getsockname(used_socket.The_Socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    QV_SOCKET_ERROR(errno);
  }
  if (address.sin_family != AF_INET) throw Constraint_Error("Network.Udp: the socket is not IPv4");
  return ntohs(address.sin_port);
}

void Close(const Socket& used_socket) noexcept {
  // Copies of a Socket share one descriptor, so close just one of them, and once: the number may
  // soon belong to another file.
  if (used_socket.The_Socket >= 0) ::close(used_socket.The_Socket);
}

// Needs a connected socket, as no destination is given. A datagram goes whole or not at all, so
// the count sent is not compared with the size.
void Send(const void* message, std::size_t size, const Socket& used_socket) {
  ssize_t result;
  do {
    result = ::send(used_socket.The_Socket, message, size, MSG_NOSIGNAL);
  } while (result < 0 && errno == EINTR);
  Sent(result);
}

void Send(const void* message, std::size_t size, const Socket_Address& to, const Socket& used_socket) {
  Send_To(used_socket.The_Socket, message, size, to);
}

void Send(const void* message, std::size_t size, const Socket_Address& to) {
  Send_To(Unbound_Socket(), message, size, to);
}

void Broadcast(const void* message, std::size_t size, const Socket& used_socket) {
  // The socket must permit broadcasts, as one from Broadcast_Socket_For does. Receivers have to
  // listen on the same port number as the sender.
  Send(message, size, Socket_Address{Broadcast_Address, Port_Of(used_socket)}, used_socket);
}

std::size_t Receive(void* message, std::size_t size, Socket_Address& from, Duration receive_timeout,
                    const Socket& used_socket) {
  return Receive_From(message, size, &from, receive_timeout, used_socket.The_Socket);
}

std::size_t Receive(void* message, std::size_t size, Duration receive_timeout, const Socket& used_socket) {
  return Receive_From(message, size, nullptr, receive_timeout, used_socket.The_Socket);
}

std::size_t Receive(void* message, std::size_t size, Socket_Address& from, const Socket& used_socket) {
  return Receive_From(message, size, &from, used_socket.The_Timeout, used_socket.The_Socket);
}

std::size_t Receive(void* message, std::size_t size, const Socket& used_socket) {
  return Receive_From(message, size, nullptr, used_socket.The_Timeout, used_socket.The_Socket);
}

Unsigned::Byte_String Stream_Of(const void* the_address, std::size_t the_size) {
  return Unsigned::Byte_String_Of(the_address, the_size);
}

void Wait_For(int the_socket, Duration the_duration) {
  // Infinite is zero, so a time-out of 0 means no limit and cannot be used to look for a datagram
  // without waiting.
  if (the_duration == Infinite) return;
  if (the_duration > Longest_Wait || the_duration < Duration::zero()) {
    throw Constraint_Error("Network.Udp.Wait_For: time-out out of range");
  }
  // Rounded up so that a short wait does not become none: 0.0004 s is 0.4 ms and waits 1 ms.
  const double milliseconds = std::ceil(the_duration.count() * 1000.0);
  // Longest_Wait in milliseconds exceeds an int, and converting such a double is undefined. A wait
  // of 3,000,000 s is therefore cut to INT_MAX ms, about 24.8 days, and then ends in Timeout.
  const int wait_ms = milliseconds >= INT_MAX ? INT_MAX : static_cast<int>(milliseconds);
  switch (Platform::Wait_Readable(the_socket, Platform::No_Handle, wait_ms)) {
    case Platform::Wait_Result::Readable:
      return;
    case Platform::Wait_Result::Expired:
      QV_RAISE(Network::Timeout);
    case Platform::Wait_Result::Woken:
      QV_RAISE(Network::Receive_Error);
  }
}

void Handle_Send_Error(std::exception_ptr occurrence) {
  // Logged before raising, since the new exception does not name the cause.
  Log::Write("Network.Udp.Send: " + Image_Of(Exception_Kind(occurrence)), occurrence);
  QV_RAISE(Network::Transmission_Error);
}

void Handle_Receive_Error(std::exception_ptr occurrence) {
  const Error_Kind kind = Exception_Kind(occurrence);
  // The kinds listed are raised without a log entry; others are logged first and then become
  // Receive_Error as well.
  switch (kind) {
    case Error_Kind::Connection_Timed_Out:
      QV_RAISE(Network::Timeout);
    case Error_Kind::Message_Too_Long:
      QV_RAISE(Message_Too_Long);
    case Error_Kind::Connection_Reset_By_Peer:
    case Error_Kind::Cannot_Resolve_Error:
    case Error_Kind::Socket_Operation_On_Non_Socket:
      QV_RAISE(Network::Receive_Error);
    default:
      break;
  }
  Log::Write("Network.Udp.Receive: " + Image_Of(kind), Log::Debug());
  QV_RAISE(Network::Receive_Error);
}

void Assign_To(void* the_buffer, const Unsigned::Byte_String& the_bytes) {
  // The buffer must have room for all the bytes, as its size is not known here. Empty input is
  // skipped because memcpy must not be given a null pointer, even for no bytes.
  if (!the_bytes.empty()) std::memcpy(the_buffer, the_bytes.data(), the_bytes.size());
}

}  // namespace Network::Udp
