// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The multi-client TCP server: a listener thread ("the_listener"), a client-list thread
// ("the_clients") that owns the list of connected clients and serialises every change
// of it and every broadcast, and one reader thread ("reader") per client, on which the
// message handler runs. Close shuts the listener, then every client, and returns when
// every thread has ended.
//
// Network::Tcp::Engine is the body shared by the text-command server
// (Network::Tcp::Server) and the record-message template below.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "comms/network.h"
#include "comms/network_tcp.h"
#include "foundation/log.h"
#include "foundation/unsigned.h"

namespace Network::Tcp {

// The number of clients a server serves at once.
inline constexpr std::size_t Default_Client_Limit = 32;

// What a server does with a new client when it serves Client_Limit clients already:
// disconnect the newcomer, or disconnect the client idle longest (the longest without a
// complete message, or since it connected) and serve the newcomer.
enum class At_Limit : std::uint8_t { Refuse_Newcomer, Drop_Longest_Idle };

class Engine {
 public:
  // Reads one message from the reader's own socket and hands it to the handler.
  using Serve = std::function<void(Socket& own_socket)>;
  // Called on a reader's thread when its client's connection has ended, for whatever
  // reason.
  using Reader_End = std::function<void()>;

  explicit Engine(const char* category);
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // Listens (Port_In_Use or Not_Local_Address before any thread starts), then starts the
  // client-list and the listener threads.
  void Start(Protocol the_protocol, Port_Number used_port, Ip_Address listen_address, std::size_t client_limit,
             Serve serve, At_Limit at_limit = At_Limit::Refuse_Newcomer, Reader_End reader_end = nullptr);

  // Writes the frame to every connected client and returns when all have been written.
  // A client that does not take the frame at once (its receive buffer is full) is
  // dropped, so that no client can hold up the caller.
  void Send_To_All(std::span<const std::uint8_t> frame);

  // The clients connected now, as the client-list thread has listed them (a client just
  // accepted may not be listed yet).
  std::size_t Client_Count() const { return client_count_.load(std::memory_order_relaxed); }

  // Shuts the server down; does nothing when it was not started or is closed already.
  void Close();

  // The port listened on (0 when not started or closed).
  Port_Number Port() const;

  // Called by a serve routine on its reader thread once a message is complete, before it
  // is answered: from then on the client counts as active. (Without it, the client counts
  // as active when the serve routine returns.)
  static void Note_Message_Complete();

  const Log::Traces& Trace() const { return trace_; }

 private:
  struct Gate;
  struct Reader;
  struct Client;
  struct Request;

  using Client_List = std::vector<Client>;

  void Listen();
  // The client-list thread: takes the requests one by one; each handler below runs on it.
  void Serve_Clients();
  std::shared_ptr<Request> Next_Request();
  // Starts a reader for the client, or disconnects it at the limit or while closing.
  void Add(Client_List& list, const Socket& socket, bool is_closing);
  // Disconnects the client idle longest; false when there is none to disconnect.
  bool Drop_Longest_Idle(Client_List& list);
  // Ends the reader (which has ended its serving) and closes its client.
  void Remove(Client_List& list, const Reader* reader);
  // Writes the frame to every client that takes it at once; drops the others.
  void Send_To(Client_List& list, std::span<const std::uint8_t> frame);
  // Shuts every connection down, so that the readers end and remove their clients.
  void Shut_All(const Client_List& list);
  void Read(Reader* reader);
  void Post(const std::shared_ptr<Request>& request);
  void Call(const std::shared_ptr<Request>& request);
  // Has the client thread close every connection and end, and waits for it.
  void End_Clients();

  Log::Traces trace_;
  Serve serve_;
  Reader_End reader_end_;
  std::size_t client_limit_ = Default_Client_Limit;
  At_Limit at_limit_ = At_Limit::Refuse_Newcomer;
  Listener_Socket listener_socket_;
  std::atomic<Port_Number> port_ = 0;
  std::thread listener_;
  std::thread clients_;
  std::unique_ptr<Gate> listener_finish_;
  std::unique_ptr<Gate> clients_finish_;
  bool started_ = false;
  bool closed_ = false;
  std::mutex call_lock_;                      // Start and Close
  std::atomic<std::size_t> client_count_{0};  // the client list's size, kept by its thread

  std::mutex queue_lock_;
  std::condition_variable queue_changed_;
  std::deque<std::shared_ptr<Request>> queue_;
  bool clients_ended_ = false;
};

// The server template over a received and a sent message record of fixed size. It serves
// at most Client_Limit clients at once; a new client beyond them takes the place of the
// one idle longest (a client may well wait long between two messages, and silent
// connections must not shut others out).
template <typename Received, typename Sent, Protocol The_Protocol>
class Servers {
  static_assert(std::is_trivially_copyable_v<Received> && std::is_trivially_copyable_v<Sent>);

 public:
  using Message_Handler = std::function<void(const Received& message)>;

  void Start(Message_Handler handler, Port_Number used_port, Ip_Address listen_address = Loopback_Address,
             std::size_t client_limit = Default_Client_Limit) {
    handler_ = std::move(handler);
    engine_.Start(
        The_Protocol, used_port, listen_address, client_limit,
        [this](Socket& own_socket) {
          const Received message = Message_From(own_socket);
          Engine::Note_Message_Complete();
          handler_(message);
        },
        At_Limit::Drop_Longest_Idle);
  }

  // One received message as a reader takes it from its client. A message shorter than
  // the record is refused like an over-long one (Bad_Protocol, the reader ends): the
  // handler never sees fields that did not arrive.
  static Received Message_From(const Socket& own_socket) {
    const Byte_Array bytes = Message_Bytes_From(own_socket, sizeof(Received));
    if (bytes.size() != sizeof(Received)) QV_RAISE(Bad_Protocol);
    Received message;
    std::memcpy(&message, bytes.data(), sizeof(Received));
    return message;
  }

  // Writes the message, with its header, to every connected client.
  void Send(const Sent& the_message) {
    Unsigned::Byte_String frame;
    if constexpr (The_Protocol == Protocol::Le16_Included) {
      static_assert(sizeof(Sent) <= 0xFFFF - 2);
      frame = Unsigned::Byte_String_Of(static_cast<Unsigned::Word>(sizeof(Sent) + 2));
    } else if constexpr (The_Protocol == Protocol::Le32_Excluded) {
      frame = Unsigned::Byte_String_Of(static_cast<Unsigned::Longword>(sizeof(Sent)));
    }
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&the_message);
    frame.insert(frame.end(), bytes, bytes + sizeof(Sent));
    engine_.Send_To_All(frame);
  }

  void Close() { engine_.Close(); }

  Port_Number Port() const { return engine_.Port(); }

  std::size_t Client_Count() const { return engine_.Client_Count(); }

 private:
  Message_Handler handler_;
  Engine engine_{"Tcp"};
};

}  // namespace Network::Tcp
