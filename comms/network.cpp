// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "comms/network.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>

namespace Network {

namespace {

// Translates between the system's socket interface and the types of namespace Network: addresses,
// error kinds and waits. A failed call goes through QV_SOCKET_ERROR to Platform::Raise, which
// throws a Socket_Error holding the errno value. Exception_Kind later recovers a kind from the
// caught exception through Kind_Of, and Image_Of turns that kind into text. Host names are looked
// up in Resolved, and byte order is swapped only where a native address structure is read or
// filled. Nothing here keeps state between calls.
struct Kind_Name {
  Error_Kind kind;
  const char* name;
};

// Searched by kind, so the order of rows is free. A new Error_Kind needs a row here, and a case in
// Kind_Of if an errno value maps to it; without the row its image is CANNOT_RESOLVE_ERROR.
constexpr Kind_Name Kind_Names[] = {
    {Error_Kind::Success, "SUCCESS"},
    {Error_Kind::Permission_Denied, "PERMISSION_DENIED"},
    {Error_Kind::Address_Already_In_Use, "ADDRESS_ALREADY_IN_USE"},
    {Error_Kind::Cannot_Assign_Requested_Address, "CANNOT_ASSIGN_REQUESTED_ADDRESS"},
    {Error_Kind::Address_Family_Not_Supported_By_Protocol, "ADDRESS_FAMILY_NOT_SUPPORTED_BY_PROTOCOL"},
    {Error_Kind::Operation_Already_In_Progress, "OPERATION_ALREADY_IN_PROGRESS"},
    {Error_Kind::Bad_File_Descriptor, "BAD_FILE_DESCRIPTOR"},
    {Error_Kind::Software_Caused_Connection_Abort, "SOFTWARE_CAUSED_CONNECTION_ABORT"},
    {Error_Kind::Connection_Refused, "CONNECTION_REFUSED"},
    {Error_Kind::Connection_Reset_By_Peer, "CONNECTION_RESET_BY_PEER"},
    {Error_Kind::Destination_Address_Required, "DESTINATION_ADDRESS_REQUIRED"},
    {Error_Kind::Bad_Address, "BAD_ADDRESS"},
    {Error_Kind::Host_Is_Down, "HOST_IS_DOWN"},
    {Error_Kind::No_Route_To_Host, "NO_ROUTE_TO_HOST"},
    {Error_Kind::Operation_Now_In_Progress, "OPERATION_NOW_IN_PROGRESS"},
    {Error_Kind::Interrupted_System_Call, "INTERRUPTED_SYSTEM_CALL"},
    {Error_Kind::Invalid_Argument, "INVALID_ARGUMENT"},
    {Error_Kind::Input_Output_Error, "INPUT_OUTPUT_ERROR"},
    {Error_Kind::Transport_Endpoint_Already_Connected, "TRANSPORT_ENDPOINT_ALREADY_CONNECTED"},
    {Error_Kind::Too_Many_Open_Files, "TOO_MANY_OPEN_FILES"},
    {Error_Kind::Message_Too_Long, "MESSAGE_TOO_LONG"},
    {Error_Kind::Network_Is_Down, "NETWORK_IS_DOWN"},
    {Error_Kind::Network_Is_Unreachable, "NETWORK_IS_UNREACHABLE"},
    {Error_Kind::No_Buffer_Space_Available, "NO_BUFFER_SPACE_AVAILABLE"},
    {Error_Kind::Protocol_Not_Available, "PROTOCOL_NOT_AVAILABLE"},
    {Error_Kind::Transport_Endpoint_Not_Connected, "TRANSPORT_ENDPOINT_NOT_CONNECTED"},
    {Error_Kind::Socket_Operation_On_Non_Socket, "SOCKET_OPERATION_ON_NON_SOCKET"},
    {Error_Kind::Operation_Not_Supported, "OPERATION_NOT_SUPPORTED"},
    {Error_Kind::Protocol_Not_Supported, "PROTOCOL_NOT_SUPPORTED"},
    {Error_Kind::Cannot_Send_After_Transport_Endpoint_Shutdown, "CANNOT_SEND_AFTER_TRANSPORT_ENDPOINT_SHUTDOWN"},
    {Error_Kind::Connection_Timed_Out, "CONNECTION_TIMED_OUT"},
    {Error_Kind::Resource_Temporarily_Unavailable, "RESOURCE_TEMPORARILY_UNAVAILABLE"},
    {Error_Kind::Broken_Pipe, "BROKEN_PIPE"},
    {Error_Kind::Unknown_Host, "UNKNOWN_HOST"},
    {Error_Kind::Host_Name_Lookup_Failure, "HOST_NAME_LOOKUP_FAILURE"},
    {Error_Kind::Non_Recoverable_Error, "NON_RECOVERABLE_ERROR"},
    {Error_Kind::Unknown_Server_Error, "UNKNOWN_SERVER_ERROR"},
    {Error_Kind::Cannot_Resolve_Error, "CANNOT_RESOLVE_ERROR"},
};

Ip_Address From_In_Addr(const in_addr& address) {
  const std::uint32_t value = ntohl(address.s_addr);
  return Ip_Address(static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
                    static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value));
}

// The addresses of a look-up answer in its order; an address that is not IPv4 is a
// range error.
Ip_Addresses Resolved(const std::string& host_name, bool first_only) {
  addrinfo hints{};
  // Lets IPv6 entries into the answer, so that they reach the Constraint_Error below. With AF_INET
  // a host that has only IPv6 addresses would end as a Host_Error instead.
  hints.ai_family = AF_UNSPEC;
  // Fixing one socket type keeps getaddrinfo from listing the same address once per type, which
  // would put duplicates into the result.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* answer = nullptr;
  const int result = getaddrinfo(host_name.c_str(), nullptr, &hints, &answer);
  // Past this line the answer has at least one entry, which the callers' use of the result relies
  // on.
  if (result != 0 || answer == nullptr) QV_RAISE(Host_Error);
  // Frees the whole list on each way out, including the throw inside the loop.
  std::unique_ptr<addrinfo, void (*)(addrinfo*)> owner(answer, freeaddrinfo);
  Ip_Addresses addresses;
  for (const addrinfo* item = answer; item != nullptr; item = item->ai_next) {
    if (item->ai_family != AF_INET) throw Constraint_Error("Network: the address is not IPv4");
    addresses.push_back(From_In_Addr(reinterpret_cast<const sockaddr_in*>(item->ai_addr)->sin_addr));
    // Leaves before later entries are checked: an IPv4 address followed by an IPv6 one succeeds
    // here, while the same answer read in full throws.
    if (first_only) break;
  }
  return addresses;
}

}  // namespace

std::string Image_Of(Error_Kind kind) {
  for (const auto& entry : Kind_Names) {
    if (entry.kind == kind) return entry.name;
  }
  return "CANNOT_RESOLVE_ERROR";
}

// Keeps the raw errno value, because Kind merges some of them: EACCES and EPERM both become
// Permission_Denied, and only Code tells them apart.
Socket_Error::Socket_Error(int code, std::string message)
    : Traced("Network.Socket_Error", std::move(message)), code_(code) {}

Error_Kind Socket_Error::Kind() const noexcept { return Platform::Kind_Of(code_); }

// Calling front is valid because Resolved either throws or returns at least one address.
Ip_Address Ip_Address_Of_Host(const std::string& host_name) { return Resolved(host_name, true).front(); }

Socket_Address Address_Of(Ip_Address addr, Port_Number port) { return Socket_Address{addr, port}; }

Ip_Address Ip_Address_Of(const std::string& image) {
  in_addr address{};
  if (inet_pton(AF_INET, image.c_str(), &address) == 1) return From_In_Addr(address);
  in6_addr address6{};
  // The parsed IPv6 value is dropped; the attempt only decides which exception the caller gets, so
  // "::1" is told apart from malformed text.
  if (inet_pton(AF_INET6, image.c_str(), &address6) == 1) {
    throw Constraint_Error("Network: the address is not IPv4");
  }
  QV_SOCKET_ERROR(EINVAL);
}

std::string Image_Of(Ip_Address address) {
  return std::to_string(address.Octets[0]) + '.' + std::to_string(address.Octets[1]) + '.' +
         std::to_string(address.Octets[2]) + '.' + std::to_string(address.Octets[3]);
}

// Works on the dynamic type, so a caller may pass a caught base reference. A Host_Error has no
// errno value and therefore gets a fixed kind.
Error_Kind Exception_Kind(const std::exception& occurrence) noexcept {
  if (const auto* error = dynamic_cast<const Socket_Error*>(&occurrence)) return error->Kind();
  if (dynamic_cast<const Host_Error*>(&occurrence) != nullptr) return Error_Kind::Host_Name_Lookup_Failure;
  return Error_Kind::Cannot_Resolve_Error;
}

Error_Kind Exception_Kind(std::exception_ptr occurrence) noexcept {
  try {
    // Rethrowing is the way to reach the object behind the pointer. A null pointer must be
    // skipped, as rethrowing it is undefined.
    if (occurrence) std::rethrow_exception(occurrence);
  } catch (const std::exception& error) {
    return Exception_Kind(error);
  } catch (...) {
  }
  // Reached for a null pointer and for a thrown object that does not derive from std::exception;
  // the empty handler above keeps the latter from escaping this noexcept function.
  return Error_Kind::Cannot_Resolve_Error;
}

Ip_Addresses Home_Addresses() {
  char name[HOST_NAME_MAX + 1] = {};
  // The buffer starts zeroed and its last byte is withheld from the call, so the name is
  // terminated even if the system cut it short.
  if (gethostname(name, sizeof name - 1) != 0) QV_SOCKET_ERROR(errno);
  // Asks for the full list, so a single IPv6 entry for the host name makes the whole call throw
  // Constraint_Error.
  return Resolved(name, false);
}

namespace Platform {

sockaddr_in Native_Of(Ip_Address address, Port_Number port) {
  sockaddr_in native{};
  native.sin_family = AF_INET;
  native.sin_port = htons(port);
  const auto& o = address.Octets;
  native.sin_addr.s_addr =
      htonl(std::uint32_t{o[0]} << 24 | std::uint32_t{o[1]} << 16 | std::uint32_t{o[2]} << 8 | std::uint32_t{o[3]});
  return native;
}

Ip_Address Address_Of(const sockaddr_in& native) { return From_In_Addr(native.sin_addr); }

// Several codes may share a kind, so the mapping cannot be reversed.
Error_Kind Kind_Of(int code) noexcept {
  switch (code) {
    case 0:
      return Error_Kind::Success;
    case EACCES:
    case EPERM:
      return Error_Kind::Permission_Denied;
    case EADDRINUSE:
      return Error_Kind::Address_Already_In_Use;
    case EADDRNOTAVAIL:
      return Error_Kind::Cannot_Assign_Requested_Address;
    case EAFNOSUPPORT:
      return Error_Kind::Address_Family_Not_Supported_By_Protocol;
    case EALREADY:
      return Error_Kind::Operation_Already_In_Progress;
    case EBADF:
      return Error_Kind::Bad_File_Descriptor;
    case ECONNABORTED:
      return Error_Kind::Software_Caused_Connection_Abort;
    case ECONNREFUSED:
      return Error_Kind::Connection_Refused;
    case ECONNRESET:
      return Error_Kind::Connection_Reset_By_Peer;
    case EDESTADDRREQ:
      return Error_Kind::Destination_Address_Required;
    case EFAULT:
      return Error_Kind::Bad_Address;
    case EHOSTDOWN:
      return Error_Kind::Host_Is_Down;
    case EHOSTUNREACH:
      return Error_Kind::No_Route_To_Host;
    case EINPROGRESS:
      return Error_Kind::Operation_Now_In_Progress;
    case EINTR:
      return Error_Kind::Interrupted_System_Call;
    case EINVAL:
      return Error_Kind::Invalid_Argument;
    case EIO:
      return Error_Kind::Input_Output_Error;
    case EISCONN:
      return Error_Kind::Transport_Endpoint_Already_Connected;
    case EMFILE:
    case ENFILE:
      return Error_Kind::Too_Many_Open_Files;
    case EMSGSIZE:
      return Error_Kind::Message_Too_Long;
    case ENETDOWN:
      return Error_Kind::Network_Is_Down;
    case ENETUNREACH:
      return Error_Kind::Network_Is_Unreachable;
    case ENOBUFS:
      return Error_Kind::No_Buffer_Space_Available;
    case ENOPROTOOPT:
      return Error_Kind::Protocol_Not_Available;
    case ENOTCONN:
      return Error_Kind::Transport_Endpoint_Not_Connected;
    case ENOTSOCK:
      return Error_Kind::Socket_Operation_On_Non_Socket;
    case EOPNOTSUPP:
      return Error_Kind::Operation_Not_Supported;
    case EPROTONOSUPPORT:
      return Error_Kind::Protocol_Not_Supported;
    case ESHUTDOWN:
      return Error_Kind::Cannot_Send_After_Transport_Endpoint_Shutdown;
    case ETIMEDOUT:
      return Error_Kind::Connection_Timed_Out;
    // On Linux EWOULDBLOCK has the same value as EAGAIN, so it arrives here too; a label of its
    // own would be a duplicate case.
    case EAGAIN:
      return Error_Kind::Resource_Temporarily_Unavailable;
    case EPIPE:
      return Error_Kind::Broken_Pipe;
    default:
      return Error_Kind::Cannot_Resolve_Error;
  }
}

// The code arrives by value, so callers can pass errno directly: building the message cannot
// change what the exception stores.
void Raise(int code, const char* file, int line) {
  throw Socket_Error(code, Exceptions::Place_Of(file, line) + " " + std::strerror(code));
}

Wait_Result Wait_Readable(int handle, int wake, int timeout_ms) {
  pollfd fds[2] = {{handle, POLLIN, 0}, {wake, POLLIN, 0}};
  // Without a wake descriptor only the first entry is polled, and Woken cannot be returned.
  const nfds_t count = wake >= 0 ? 2 : 1;
  // Fixed once before the loop, so that interrupted waits do not add up to more than the requested
  // time. With a negative time-out it is computed but not used.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    const int result = poll(fds, count, timeout_ms);
    if (result > 0) {
      // The wake descriptor is tested first, so a wake-up wins when both are ready.
      if (count == 2 && fds[1].revents != 0) return Wait_Result::Woken;
      return Wait_Result::Readable;  // errors and hang-ups show in the following receive
    }
    if (result == 0) return Wait_Result::Expired;
    // A signal is the one failure that is retried; any other is thrown as a Socket_Error.
    if (errno != EINTR) QV_SOCKET_ERROR(errno);
    if (timeout_ms >= 0) timeout_ms = Milliseconds_Until(deadline);
  }
}

int Milliseconds_Until(std::chrono::steady_clock::time_point deadline) {
  const auto left = deadline - std::chrono::steady_clock::now();
  if (left <= std::chrono::steady_clock::duration::zero()) return 0;
  // Rounding up keeps a wait from ending early: with 0.4 ms left the result is 1, where truncation
  // would give 0 and make poll return at once.
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
  // poll takes an int, so a deadline further away than about 24.8 days is cut to INT_MAX
  // milliseconds.
  return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
}

}  // namespace Platform

}  // namespace Network
