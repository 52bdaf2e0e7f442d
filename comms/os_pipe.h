// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// Named message pipes between a server, which creates the pipe and waits for one
// client, and a client, which opens an existing pipe. A pipe is a Unix-domain
// SOCK_SEQPACKET socket named after the pipe in the program's private folder of the
// user's runtime folder ($XDG_RUNTIME_DIR/Quorvale, mode 0700; the socket 0600); only a
// client of the same user is accepted (a peer of another user is refused, logged, and
// the server waits on), and one client at a time.
//
// A server's socket keeps its name from the pipe's creation to its Close, also while a
// client is served and between one client and the next: a client that comes while
// another is served is refused (accepted and closed at once while the server reads);
// one that comes between two clients waits for the server's next Open. So does one that
// comes after the served client has hung up while the server has not yet read all that
// it sent (a driver that closes and connects again): it is not refused.
//
// A server pipe also offers a hand-off: Put gives a string to the thread blocked in
// Read on the pipe, which runs the pipe's callback with it and reads on.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "foundation/exceptions.h"

struct pollfd;

namespace Os::Pipe {

enum class Role : std::uint8_t { Client = 0, Server = 1 };

// Inbound: data flows from the client to the server; Outbound: from the server to the client.
enum class Access_Mode : std::uint8_t { Duplex = 0, Inbound = 1, Outbound = 2 };

using Get_Callback = std::function<void(const std::string& item)>;

using Duration = std::chrono::duration<double>;
// As a wait: no time-out.
inline constexpr Duration Forever{0.0};

struct Named_Pipe;
using Handle = std::shared_ptr<Named_Pipe>;

QV_DECLARE_EXCEPTION(No_Server, "Os.Pipe.No_Server");
QV_DECLARE_EXCEPTION(Access_Denied, "Os.Pipe.Access_Denied");
QV_DECLARE_EXCEPTION(Broken, "Os.Pipe.Broken");
QV_DECLARE_EXCEPTION(Invalid_Name, "Os.Pipe.Invalid_Name");
QV_DECLARE_EXCEPTION(Bad_Pipe, "Os.Pipe.Bad_Pipe");
QV_DECLARE_EXCEPTION(Name_In_Use, "Os.Pipe.Name_In_Use");
QV_DECLARE_EXCEPTION(No_Data, "Os.Pipe.No_Data");
QV_DECLARE_EXCEPTION(More_Data, "Os.Pipe.More_Data");
QV_DECLARE_EXCEPTION(Unknown_Error, "Os.Pipe.Unknown_Error");
QV_DECLARE_EXCEPTION(Timeout, "Os.Pipe.Timeout");
QV_DECLARE_EXCEPTION(Not_Server, "Os.Pipe.Not_Server");
QV_DECLARE_EXCEPTION(No_Handle, "Os.Pipe.No_Handle");
QV_DECLARE_EXCEPTION(Write_Incomplete, "Os.Pipe.Write_Incomplete");

// The path of the pipe's socket.
std::string Pipe_Name_Of(const std::string& name);

// Closes The_Pipe (if any) and opens a new pipe. A server waits at most Wait_Time
// (Forever: no limit) for its client (Timeout); a client must pass Forever and no
// callback (Not_Server). Size is the largest message a read takes.
//
// A server pipe of the same name given as The_Pipe is opened again instead: its client,
// if any, is disconnected and the next client is awaited on the same socket, whose name
// stays in place; the pipe itself is returned. A wait that times out or fails leaves it
// offered for the next Open; a pipe that was closed raises Broken.
Handle Open(const Handle& the_pipe, const std::string& name, Role kind, Access_Mode mode, std::size_t size,
            Duration wait_time, Get_Callback get_call = {});

// Creates a server pipe without waiting for a client: its name is offered from now on,
// and a client that connects waits for the next Open with this pipe as The_Pipe.
Handle Create(const std::string& name, Access_Mode mode, std::size_t size, Get_Callback get_call = {});

// Ends the connection with the other end (its reads then raise Broken); a server pipe
// stays offered for its next Open. Never fails.
void Disconnect(const Handle& the_pipe) noexcept;

// Reads one message of at most Size bytes into Data; its length. A longer message
// raises More_Data (and is gone); a client that has gone raises Broken; a server pipe
// without a client raises No_Server. A server waits at most Wait_Time, serving
// hand-offs and refusing further clients meanwhile; a client must pass Forever.
std::size_t Read(const Handle& from_pipe, void* data, Duration wait_time);

// Writes Length bytes as one message.
void Write(const Handle& to_pipe, const void* data, std::size_t length);

// Hands Item to the thread blocked in Read on the server pipe and returns after that
// thread has run the callback with it.
void Put(const Handle& to_pipe, const std::string& item);

// Closes the pipe and takes a server's name away (a read or a wait for a client in
// another thread ends with Broken); returns null. Never fails.
Handle Close(const Handle& the_pipe) noexcept;

// Raises the exception of a system error code; returns for 0.
void Handle_Error(int code);

// For tests: decides whether a connecting peer (its effective user id) is the server's
// own user; nullptr restores the comparison with the process's effective user id.
using Peer_Check = bool (*)(std::uint32_t peer_uid);
void Set_Peer_Check_For_Tests(Peer_Check check);

// For tests: the poll with which a server's Read waits for its client's next message, a
// hand-off and newcomers (the served connection, the hand-off event and the listening
// socket, in this order); nullptr restores the system's poll.
using Poll_Call = int (*)(::pollfd* descriptors, unsigned long count, int timeout_ms);
void Set_Poll_For_Tests(Poll_Call call);

}  // namespace Os::Pipe
