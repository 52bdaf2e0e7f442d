// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "comms/network_tcp.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "foundation/log.h"

namespace Network::Tcp {

// Provides TCP listeners and connections, with messages either raw or framed by a length header. A
// listener's state is shared between the accepting thread and the one that closes it: the lock
// guards the handle, and the wake descriptor ends a wait in progress. Reads turn their time-out
// into one deadline covering header and payload, and go through Get_Data_From; a time-out inside a
// frame shuts the connection down, since the stream position is lost. Socket errors are translated
// by Handle_Receive_Error and Handle_Send_Error, which always throw.
struct Listener_Socket::State {
  std::mutex lock;
  // Set back to No_Handle by Close, so the destructor does not close the same descriptor number
  // twice.
  int handle = Platform::No_Handle;
  int wake = Platform::No_Handle;  // the abortable wait: readable once the listener is closed
  // Read and written under the lock, and not reset once set: a closed listener cannot be reopened.
  bool closed = false;
  Protocol protocol = Protocol::Raw;

  // The wake descriptor is closed only here, not in Close, because a waiting thread may still be
  // polling it.
  ~State() {
    if (handle >= 0) ::close(handle);
    if (wake >= 0) ::close(wake);
  }
};

namespace {

using Clock = std::chrono::steady_clock;
// The queue length given to listen for connections not yet accepted.
constexpr int Backlog = 15;

// The time-out of a read: the given one or the socket's own; unlimited at the threshold.
struct Deadline {
  // While this is true the time point below has no meaning and must not be read.
  bool unlimited = true;
  Clock::time_point at{};

  explicit Deadline(Duration timeout) {
    // Must come before the addition below, since adding a huge duration to the current time could
    // overflow the clock's range.
    if (timeout >= Unlimited) return;
    unlimited = false;
    at = Clock::now() + std::chrono::duration_cast<Clock::duration>(timeout);
  }
  // What is left: Unlimited, or the time until the deadline (Timeout when none is left).
  Duration Remaining() const {
    if (unlimited) return Unlimited;
    const auto left = at - Clock::now();
    // Exactly zero already counts as expired, so a returned duration is measured from a deadline
    // still ahead.
    if (left <= Clock::duration::zero()) QV_RAISE(Network::Timeout);
    return std::chrono::duration_cast<Duration>(left);
  }
};

// Use_Socket_Timeout is a marker compared for equality, not a length of time; it must be replaced
// here before a deadline is built from it.
Duration Chosen(const Socket& socket, Duration timeout) {
  return timeout == Use_Socket_Timeout ? socket.The_Timeout : timeout;
}

// Shuts the connection down but leaves the descriptor open, so its number is not reused while the
// owning Socket still holds it. The owner must still call Close.
void Shut_Down(int handle) noexcept {
  if (handle >= 0) ::shutdown(handle, SHUT_RDWR);
}

Byte_Array Payload_From(const Socket& socket, Index size, const Deadline& deadline) {
  try {
    // Remaining is evaluated inside the try block, so a deadline used up by the header alone also
    // shuts the connection down. The header has been consumed by then, and a later read would take
    // payload bytes for a header.
    return Get_Data_From(socket.The_Socket, size, deadline.Remaining());
  } catch (const Network::Timeout&) {
    Shut_Down(socket.The_Socket);  // a frame cut in two cannot be read on
    throw;
  }
}

void Set_Blocking(int handle, bool blocking) {
  const int flags = fcntl(handle, F_GETFL);
  if (flags < 0) QV_SOCKET_ERROR(errno);
  // Changes the one flag and writes the others back as they were read.
  if (fcntl(handle, F_SETFL, blocking ? flags & ~O_NONBLOCK : flags | O_NONBLOCK) < 0) QV_SOCKET_ERROR(errno);
}

}  // namespace

Listener_Socket Create_Socket_For(Port_Number the_port, Protocol the_protocol, Ip_Address the_address) {
  auto state = std::make_shared<Listener_Socket::State>();
  state->protocol = the_protocol;
  // Starts at zero and so is not readable until Close writes to it.
  state->wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  // From here on a throw releases the state, whose destructor closes whichever descriptors were
  // already opened.
  if (state->wake < 0) QV_RAISE(Port_In_Use);
  // Non-blocking, because accept4 runs with the lock held: if it blocked, Close could not get the
  // lock.
  state->handle = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (state->handle < 0) QV_RAISE(Port_In_Use);
  const int on = 1;
  const sockaddr_in address = Platform::Native_Of(the_address, the_port);
  // Lets a restarted program bind the port again while old connections on it are still in
  // TIME_WAIT. It has to be set before bind.
  if (setsockopt(state->handle, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) QV_RAISE(Port_In_Use);
  if (bind(state->handle, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    // Tells a wrong local address apart from the other bind failures, which are all reported as
    // Port_In_Use.
    if (errno == EADDRNOTAVAIL) QV_RAISE(Not_Local_Address);
    QV_RAISE(Port_In_Use);
  }
  if (listen(state->handle, Backlog) != 0) QV_RAISE(Port_In_Use);
  return Listener_Socket(std::move(state));
}

Socket Accept_Client_From(const Listener_Socket& the_listener, Ip_Address& client_address, Duration the_timeout) {
  Listener_Socket::State* state = the_listener.Get();
  if (state == nullptr) QV_RAISE(Aborted);
  // A zero or negative time-out fails at once, even if a client is already queued.
  if (the_timeout <= Duration::zero()) QV_RAISE(Network::Timeout);
  // Made once outside the loop, so a retry after a vanished client uses up the same time-out and
  // does not start a new one.
  const Deadline deadline(the_timeout);
  for (;;) {
    const int wait_ms = deadline.unlimited ? -1 : Platform::Milliseconds_Until(deadline.at);
    int handle;
    {
      std::lock_guard guard(state->lock);  // Close changes the handle on another thread
      if (state->closed) QV_RAISE(Aborted);
      // Copied so that the wait can run without the lock; otherwise Close would be held up until a
      // client came.
      handle = state->handle;
    }
    // A Close during the wait wakes it through the wake-up descriptor.
    switch (Platform::Wait_Readable(handle, state->wake, wait_ms)) {
      case Platform::Wait_Result::Woken:
        QV_RAISE(Aborted);
      case Platform::Wait_Result::Expired:
        QV_RAISE(Network::Timeout);
      case Platform::Wait_Result::Readable:
        break;
    }
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    int client;
    {
      std::lock_guard guard(state->lock);
      // Checked again because the listener may have been closed between the end of the wait and
      // this lock.
      if (state->closed) QV_RAISE(Aborted);
      // On Linux the accepted socket does not inherit O_NONBLOCK from the listener. It is
      // therefore blocking, which reads without a time limit depend on.
      client = accept4(state->handle, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
    }
    if (client < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK) continue;  // taken back by the peer meanwhile
      QV_SOCKET_ERROR(errno);
    }
    if (peer.sin_family != AF_INET) {
      ::close(client);
      throw Constraint_Error("Network.Tcp: the client's address is not IPv4");
    }
    client_address = Platform::Address_Of(peer);
    // The client takes over the listener's protocol, has no time limit until
    // Change_Receive_Timeout sets one, and gets its own store for unfinished raw text.
    return Socket{client, Forever, state->protocol, std::make_shared<Raw_Pending>()};
  }
}

Socket Accept_Client_From(const Listener_Socket& the_listener) {
  Ip_Address ignored;
  return Accept_Client_From(the_listener, ignored, Forever);
}

void Close(const Listener_Socket& the_listener) noexcept {
  Listener_Socket::State* state = the_listener.Get();
  if (state == nullptr) return;
  {
    std::lock_guard guard(state->lock);
    // A second Close does nothing, so the descriptor is closed and the wake-up sent just once.
    if (state->closed) return;
    state->closed = true;
    if (state->handle >= 0) {
      ::close(state->handle);
      state->handle = Platform::No_Handle;
    }
  }
  // An eventfd accepts only eight-byte writes, hence the 64-bit type.
  const std::uint64_t one = 1;
  // Nothing here reads the counter back, so the descriptor stays readable and each thread waiting
  // on it sees the wake-up, not just the first.
  [[maybe_unused]] const auto written = ::write(state->wake, &one, sizeof one);
}

Port_Number Port_Of(const Listener_Socket& the_listener) {
  Listener_Socket::State* state = the_listener.Get();
  if (state == nullptr) QV_SOCKET_ERROR(EBADF);
  std::lock_guard guard(state->lock);
  sockaddr_in address{};
  socklen_t length = sizeof address;
  // Asks the system for the port, so a listener created with port 0 reports the one it was really
  // given. After Close the handle is No_Handle and this throws a Socket_Error for EBADF.
  if (getsockname(state->handle, reinterpret_cast<sockaddr*>(&address), &length) != 0) QV_SOCKET_ERROR(errno);
  return ntohs(address.sin_port);
}

// Returns exactly the requested number of bytes or throws; a partial result is not handed out.
Byte_Array Get_Data_From(int the_socket, Index the_amount, Duration the_timeout) {
  if (the_amount < 0 || the_timeout < Duration::zero()) throw Constraint_Error("Network.Tcp.Get_Data_From");
  Byte_Array buffer(static_cast<std::size_t>(the_amount));
  if (the_amount == 0) return buffer;
  const Deadline deadline(the_timeout);
  std::size_t position = 0;
  try {
    for (;;) {
      if (!deadline.unlimited) {
        // Waiting first keeps the blocking recv from outlasting the deadline. A time-out of zero
        // still polls once, so bytes that have already arrived can be read.
        switch (Platform::Wait_Readable(the_socket, Platform::No_Handle, Platform::Milliseconds_Until(deadline.at))) {
          case Platform::Wait_Result::Expired:
            QV_RAISE(Network::Timeout);
          case Platform::Wait_Result::Woken:
            QV_RAISE(Network::Receive_Error);
          case Platform::Wait_Result::Readable:
            break;
        }
      }
      const ssize_t count = ::recv(the_socket, buffer.data() + position, buffer.size() - position, 0);
      if (count < 0) {
        if (errno == EINTR) continue;
        QV_SOCKET_ERROR(errno);
      }
      position += static_cast<std::size_t>(count);
      // Tested before the deadline, so data completed by the last recv is returned even when the
      // time has just run out.
      if (position == buffer.size()) return buffer;
      // The space left in the buffer is at least one byte here, so a count of zero can only mean
      // that the peer has ended its stream.
      if (count == 0) QV_RAISE(No_Client);
      // Stops a peer that sends a few bytes at a time from stretching the read past its deadline.
      if (!deadline.unlimited && Clock::now() >= deadline.at) QV_RAISE(Network::Timeout);
    }
  } catch (const No_Client&) {
    throw;
  } catch (const Network::Timeout&) {
    // A value cut in two leaves the stream unusable: if one byte of a four-byte header was taken,
    // the next read would start at the second. With nothing received the connection is left open
    // and the read can be repeated.
    if (the_amount > 1 && position > 0) Shut_Down(the_socket);
    throw;
  } catch (const Socket_Error&) {
    // Throws in every case, so control does not run off the end of the function.
    Handle_Receive_Error(std::current_exception());
  } catch (const Network::Receive_Error&) {
    throw;
  } catch (...) {
    Log::Write("Network.Tcp.Get_Data_From", std::current_exception());
    throw;
  }
}

Index Receive_Header_From(const Socket& used_socket, Duration with_timeout) {
  switch (used_socket.The_Protocol) {
    case Protocol::Le16_Included: {
      const Byte_Array header = Get_Data_From(used_socket.The_Socket, 2, with_timeout);
      const Index value = Unsigned::Word_Of(header);
      // The 16-bit length counts its own two bytes, so 0 and 1 are impossible and would give a
      // negative size. A value of 10 announces 8 payload bytes.
      if (value < 2) QV_RAISE(Bad_Protocol);
      return value - 2;
    }
    case Protocol::Le32_Excluded: {
      const Byte_Array header = Get_Data_From(used_socket.The_Socket, 4, with_timeout);
      // This length leaves out the header, so the value is already the payload size.
      return Unsigned::Longword_Of(header);
    }
    case Protocol::Raw:
      break;
  }
  QV_RAISE(Usage_Error);
}

Byte_Array Byte_String_From(const Socket& used_socket, Duration receive_timeout) {
  Duration timeout = Chosen(used_socket, receive_timeout);
  if (timeout >= Unlimited) timeout = Unlimited;
  // Started before the header is read, so header and payload share one time-out: with 5 s allowed
  // and 2 s spent on the header, the payload gets about 3 s.
  const Deadline deadline(timeout);
  if (used_socket.The_Protocol == Protocol::Raw) QV_RAISE(Usage_Error);
  const Index size = Receive_Header_From(used_socket, timeout);
  // Checked before the payload buffer is allocated, so a peer's header cannot demand more memory
  // than the limit.
  if (size > Max_Message_Length) QV_RAISE(Bad_Protocol);
  if (size == 0) return {};
  return Payload_From(used_socket, size, deadline);
}

std::string String_From(const Socket& used_socket, Duration receive_timeout) {
  const Byte_Array bytes = Byte_String_From(used_socket, receive_timeout);
  return std::string(bytes.begin(), bytes.end());
}

std::string Raw_String_From(const Socket& used_socket, char terminator, Duration receive_timeout) {
  if (used_socket.The_Protocol != Protocol::Raw) QV_RAISE(Usage_Error);
  Duration timeout = Chosen(used_socket, receive_timeout);
  if (timeout >= Unlimited) timeout = Unlimited;
  const Deadline deadline(timeout);
  std::string text;
  // Takes up the text kept by an earlier read that timed out and leaves the store empty, so those
  // characters are not delivered twice.
  if (used_socket.Pending) text.swap(used_socket.Pending->Text);
  if (!text.empty() && text.back() == terminator) return text;  // completed as the last read expired
  Duration remaining = timeout;
  for (;;) {
    if (static_cast<Index>(text.size()) >= Max_Raw_Message_Length) QV_RAISE(Bad_Protocol);
    try {
      // Reads one byte at a time, because anything taken beyond the terminator would be lost to
      // the next read.
      const Byte_Array byte = Get_Data_From(used_socket.The_Socket, 1, remaining);
      text += static_cast<char>(byte[0]);
      // May throw after the byte has been appended. The handler then saves the text with that
      // byte, which may be the terminator; hence the check before the loop.
      remaining = deadline.Remaining();
    } catch (const Network::Timeout&) {
      // Keeps what has arrived for the next call, so a time-out in mid-line loses no characters.
      if (used_socket.Pending) used_socket.Pending->Text = std::move(text);
      throw;
    }
    if (text.back() == terminator) return text;
  }
}

// For a framed protocol size is the upper limit and the header decides the length; for Raw exactly
// size bytes are read.
Byte_Array Message_Bytes_From(const Socket& used_socket, std::size_t size) {
  Duration timeout = used_socket.The_Timeout;
  if (timeout >= Unlimited) timeout = Unlimited;
  const bool framed = used_socket.The_Protocol != Protocol::Raw;
  Index amount = static_cast<Index>(size);
  const Deadline deadline(timeout);
  if (framed) {
    if (timeout <= Duration::zero()) QV_RAISE(Network::Timeout);
    amount = Receive_Header_From(used_socket, timeout);
  }
  // Unlike Byte_String_From, an empty message is an error here, as is one larger than the caller's
  // limit.
  if (amount == 0 || amount > static_cast<Index>(size)) QV_RAISE(Bad_Protocol);
  if (!framed) {
    if (timeout <= Duration::zero()) QV_RAISE(Network::Timeout);
    return Get_Data_From(used_socket.The_Socket, amount, timeout);
  }
  return Payload_From(used_socket, amount, deadline);
}

void Send(std::span<const std::uint8_t> the_data, int the_socket) {
  try {
    std::size_t sent = 0;
    while (sent < the_data.size()) {
      // send may take only part of the data, so the loop goes on from the first unsent byte.
      // MSG_NOSIGNAL turns a broken connection into an EPIPE error, where the default would be a
      // SIGPIPE that ends the process.
      const ssize_t count = ::send(the_socket, the_data.data() + sent, the_data.size() - sent, MSG_NOSIGNAL);
      if (count < 0) {
        if (errno == EINTR) continue;
        QV_SOCKET_ERROR(errno);
      }
      sent += static_cast<std::size_t>(count);
    }
  } catch (const Socket_Error&) {
    Handle_Send_Error(std::current_exception());
  } catch (...) {
    Log::Write("Network.Tcp.Send", std::current_exception());
    throw;
  }
}

namespace {

// The header of a payload of The_Value bytes; empty for Raw.
Byte_Array Header_Of(Protocol protocol, std::uint64_t the_value) {
  switch (protocol) {
    case Protocol::Le16_Included: {
      // The header adds its own two bytes, so the longest payload is 65533, sent with a length of
      // 65535. One more byte would wrap to 0 in 16 bits.
      if (the_value > 0xFFFF - 2) throw Constraint_Error("Network.Tcp: payload too long for a 16-bit header");
      return Unsigned::Byte_String_Of(static_cast<Unsigned::Word>(the_value + 2));
    }
    case Protocol::Le32_Excluded:
      if (the_value > 0xFFFF'FFFFu) throw Constraint_Error("Network.Tcp: payload too long for a 32-bit header");
      return Unsigned::Byte_String_Of(static_cast<Unsigned::Longword>(the_value));
    case Protocol::Raw:
      break;
  }
  return {};
}

void Send_Message(std::span<const std::uint8_t> payload, const Socket& used_socket) {
  // Rejects payloads of 268,435,456 bytes or more before anything is sent, so the stream is still
  // intact after this exception.
  if (payload.size() >= (std::size_t{1} << 28)) throw Constraint_Error("Network.Tcp: message too long");
  if (used_socket.The_Protocol != Protocol::Raw) {
    const Byte_Array header = Header_Of(used_socket.The_Protocol, payload.size());
    // The header waits in the socket for its payload, so that both leave in one segment.
    const int more = payload.empty() ? 0 : MSG_MORE;
    std::size_t sent = 0;
    while (sent < header.size()) {
      const ssize_t count =
          ::send(used_socket.The_Socket, header.data() + sent, header.size() - sent, MSG_NOSIGNAL | more);
      if (count < 0) {
        if (errno == EINTR) continue;
        try {
          QV_SOCKET_ERROR(errno);
        } catch (const Socket_Error&) {
          // Always throws, so the negative count does not reach the addition below.
          Handle_Send_Error(std::current_exception());
        }
      }
      sent += static_cast<std::size_t>(count);
    }
  }
  // With an empty payload the header went out without MSG_MORE and is already a complete message.
  if (!payload.empty()) Send(payload, used_socket.The_Socket);
}

}  // namespace

void Send_Header_To(const Socket& used_socket, std::uint64_t the_value) {
  const Byte_Array header = Header_Of(used_socket.The_Protocol, the_value);
  // Raw has no header, so for it the call sends nothing.
  if (!header.empty()) Send(header, used_socket.The_Socket);
}

void Send(const std::string& the_string, const Socket& used_socket) {
  Send_Message(std::span(reinterpret_cast<const std::uint8_t*>(the_string.data()), the_string.size()), used_socket);
}

void Send(const Byte_Array& the_bytes, const Socket& used_socket) { Send_Message(the_bytes, used_socket); }

void Close(const Socket& used_socket) {
  ::shutdown(used_socket.The_Socket, SHUT_RDWR);  // wakes a reader blocked on the socket
  // The descriptor must not be used after this, not even when an error is thrown: Linux releases
  // it either way.
  if (::close(used_socket.The_Socket) != 0) QV_SOCKET_ERROR(errno);
}

Socket Socket_For(Ip_Address the_address, Port_Number the_port, Protocol the_protocol, Duration receive_timeout) {
  // Non-blocking only while connecting, so that the wait for the peer can be limited to less than
  // the system's own connect time-out.
  const int handle = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (handle < 0) QV_SOCKET_ERROR(errno);
  try {
    const sockaddr_in address = Platform::Native_Of(the_address, the_port);
    if (connect(handle, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      if (errno != EINPROGRESS) QV_SOCKET_ERROR(errno);
      pollfd pending{handle, POLLOUT, 0};
      int ready;
      do {
        ready = poll(&pending, 1, 1000);
      } while (ready < 0 && errno == EINTR);
      // No answer within the one-second wait, or a failed poll, is reported as Not_Found; a
      // refusal by the peer comes out below as a Socket_Error.
      if (ready <= 0) QV_RAISE(Network::Not_Found);
      int error = 0;
      socklen_t length = sizeof error;
      // Being writable only says that the attempt has ended. SO_ERROR tells whether it succeeded,
      // with 0 for a connection.
      if (getsockopt(handle, SOL_SOCKET, SO_ERROR, &error, &length) != 0) QV_SOCKET_ERROR(errno);
      if (error != 0) QV_SOCKET_ERROR(error);
    }
    // Get_Data_From and Send expect a blocking socket: neither of them retries on EAGAIN.
    Set_Blocking(handle, true);
  } catch (...) {
    ::close(handle);
    throw;
  }
  return Socket{handle, receive_timeout, the_protocol, std::make_shared<Raw_Pending>()};
}

Socket Socket_For(const std::string& name_or_address, Port_Number the_port, Protocol the_protocol,
                  Duration receive_timeout) {
  // Only the first address of the answer is tried; there is no second attempt with another one.
  return Socket_For(Ip_Address_Of_Host(name_or_address), the_port, the_protocol, receive_timeout);
}

void Set_No_Delay(const Socket& used_socket) {
  const int on = 1;
  // Turns off Nagle's algorithm, so small messages are not held back until earlier data is
  // acknowledged.
  if (setsockopt(used_socket.The_Socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) != 0) QV_SOCKET_ERROR(errno);
}

// Affects only this Socket object and takes effect with its next message; the peer is not told.
void Change_Protocol(Socket& used_socket, Protocol the_protocol) { used_socket.The_Protocol = the_protocol; }

void Change_Receive_Timeout(Socket& used_socket, Duration receive_timeout) {
  // Zero is refused as well, since Message_Bytes_From would then time out without reading.
  if (receive_timeout <= Duration::zero()) throw Constraint_Error("Network.Tcp: the time-out must be positive");
  used_socket.The_Timeout = receive_timeout;
}

void Handle_Receive_Error(std::exception_ptr occurrence) {
  // An exception that is neither a Socket_Error nor a Host_Error gives Cannot_Resolve_Error and so
  // ends in the logged default case.
  const Error_Kind kind = Exception_Kind(occurrence);
  switch (kind) {
    case Error_Kind::Connection_Timed_Out:
      QV_RAISE(Network::Timeout);
    // The three cases named here are thrown on without a log entry; only other kinds are logged,
    // and they become Receive_Error.
    case Error_Kind::Connection_Reset_By_Peer:
      QV_RAISE(No_Client);
    case Error_Kind::Software_Caused_Connection_Abort:
      QV_RAISE(Aborted);
    default:
      break;
  }
  Log::Write("Network.Tcp.Handle_Receive_Error: " + Image_Of(kind), Log::Debug());
  Log::Write("Network.Tcp.Handle_Receive_Error: ", occurrence);
  QV_RAISE(Network::Receive_Error);
}

void Handle_Send_Error(std::exception_ptr occurrence) {
  const Error_Kind kind = Exception_Kind(occurrence);
  // A peer that has gone: reset, or (on Linux) a pipe broken by the reset seen earlier.
  if (kind == Error_Kind::Connection_Reset_By_Peer || kind == Error_Kind::Broken_Pipe) QV_RAISE(No_Client);
  Log::Write("Network.Tcp.Handle_Send_Error: " + Image_Of(kind), Log::Debug());
  Log::Write("Network.Tcp.Handle_Send_Error: ", occurrence);
  // Callers thus see two outcomes of a failed send: No_Client when the peer has gone, and this one
  // for everything else, with the original error kept in the log.
  QV_RAISE(Network::Transmission_Error);
}

}  // namespace Network::Tcp
