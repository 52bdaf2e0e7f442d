// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The root of the program's socket code: IPv4 addresses, port numbers, byte counts of
// stream data, the exceptions of the communications layer, and the thin socket layer
// (POSIX sockets) that the TCP and UDP units stand on.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "foundation/exceptions.h"

struct sockaddr_in;

namespace Network {

// An IPv4 address, most significant octet first (a.b.c.d).
struct Ip_Address {
  std::array<std::uint8_t, 4> Octets{};

  constexpr Ip_Address() = default;
  constexpr Ip_Address(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) : Octets{a, b, c, d} {}
  friend constexpr bool operator==(const Ip_Address&, const Ip_Address&) = default;
};

using Ip_Addresses = std::vector<Ip_Address>;

using Port_Number = std::uint16_t;

// A byte count of stream data (never negative) and a running position in a read.
using Index = std::int64_t;
using Offset = std::int64_t;

// An IPv4 socket address.
struct Socket_Address {
  Ip_Address Address;
  Port_Number Port = 0;
  friend constexpr bool operator==(const Socket_Address&, const Socket_Address&) = default;
};

inline constexpr Ip_Address Any_Address{0, 0, 0, 0};
inline constexpr Ip_Address Broadcast_Address{255, 255, 255, 255};
inline constexpr Ip_Address Loopback_Address{127, 0, 0, 1};
inline constexpr Port_Number Ephemeral_Port = 0;

QV_DECLARE_EXCEPTION(Host_Error, "Network.Host_Error");
QV_DECLARE_EXCEPTION(Not_Found, "Network.Not_Found");
QV_DECLARE_EXCEPTION(Receive_Error, "Network.Receive_Error");
QV_DECLARE_EXCEPTION(Timeout, "Network.Timeout");
QV_DECLARE_EXCEPTION(Transmission_Error, "Network.Transmission_Error");

// The kinds of socket-layer errors; their images (capitals with underscores) are what
// the log shows.
enum class Error_Kind {
  Success,
  Permission_Denied,
  Address_Already_In_Use,
  Cannot_Assign_Requested_Address,
  Address_Family_Not_Supported_By_Protocol,
  Operation_Already_In_Progress,
  Bad_File_Descriptor,
  Software_Caused_Connection_Abort,
  Connection_Refused,
  Connection_Reset_By_Peer,
  Destination_Address_Required,
  Bad_Address,
  Host_Is_Down,
  No_Route_To_Host,
  Operation_Now_In_Progress,
  Interrupted_System_Call,
  Invalid_Argument,
  Input_Output_Error,
  Transport_Endpoint_Already_Connected,
  Too_Many_Open_Files,
  Message_Too_Long,
  Network_Is_Down,
  Network_Is_Unreachable,
  No_Buffer_Space_Available,
  Protocol_Not_Available,
  Transport_Endpoint_Not_Connected,
  Socket_Operation_On_Non_Socket,
  Operation_Not_Supported,
  Protocol_Not_Supported,
  Cannot_Send_After_Transport_Endpoint_Shutdown,
  Connection_Timed_Out,
  Resource_Temporarily_Unavailable,
  Broken_Pipe,
  Unknown_Host,
  Host_Name_Lookup_Failure,
  Non_Recoverable_Error,
  Unknown_Server_Error,
  Cannot_Resolve_Error,
};

// "CONNECTION_RESET_BY_PEER".
std::string Image_Of(Error_Kind kind);

// The error of the socket layer itself: a failed system call, with its error code.
class Socket_Error : public Exceptions::Traced {
 public:
  Socket_Error(int code, std::string message);
  int Code() const noexcept { return code_; }
  Error_Kind Kind() const noexcept;

 private:
  int code_;
};

// Resolves a host name or a dotted-decimal text; the first address of the answer.
Ip_Address Ip_Address_Of_Host(const std::string& host_name);

Socket_Address Address_Of(Ip_Address addr, Port_Number port);

// Parses a dotted-decimal address: Socket_Error (invalid argument) for an empty or
// malformed text, Constraint_Error for an IPv6 text.
Ip_Address Ip_Address_Of(const std::string& image);

// "127.0.0.1".
std::string Image_Of(Ip_Address address);

// The kind of a socket-layer error; Cannot_Resolve_Error for any other exception.
Error_Kind Exception_Kind(const std::exception& occurrence) noexcept;
Error_Kind Exception_Kind(std::exception_ptr occurrence) noexcept;

// All addresses of this machine's host name, in the order of the answer.
Ip_Addresses Home_Addresses();

// The socket layer shared by the TCP and UDP units.
namespace Platform {

constexpr int No_Handle = -1;

// Conversions to and from the system's IPv4 socket address.
sockaddr_in Native_Of(Ip_Address address, Port_Number port);
Ip_Address Address_Of(const sockaddr_in& native);

// The kind of an errno value.
Error_Kind Kind_Of(int code) noexcept;

// Throws Socket_Error for the code, with the place as message.
[[noreturn]] void Raise(int code, const char* file, int line);

// Waits until the handle is readable (and, when wake is a valid descriptor, until that
// one is readable too). Timeout in milliseconds; -1 waits without limit.
enum class Wait_Result { Readable, Woken, Expired };
Wait_Result Wait_Readable(int handle, int wake, int timeout_ms);

// Milliseconds left until a deadline of the steady clock, rounded up, at least 0.
int Milliseconds_Until(std::chrono::steady_clock::time_point deadline);

}  // namespace Platform

}  // namespace Network

#define QV_SOCKET_ERROR(code) ::Network::Platform::Raise((code), __FILE__, __LINE__)
