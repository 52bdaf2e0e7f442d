// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "comms/network_tcp_servers.h"

#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>

namespace Network::Tcp {

// A one-shot event on which a thread waits until another opens it (an entry such as
// Finish).
struct Engine::Gate {
  std::mutex lock;
  std::condition_variable opened;
  // Stays true once set, so a Wait that begins after Open returns at once, and the two may come in
  // either order.
  bool is_open = false;

  void Open() {
    {
      std::lock_guard guard(lock);
      is_open = true;
    }
    // The lock is released first, so that a woken thread does not block on it. The gate must
    // outlive this call, which is why requests are held by shared_ptr.
    opened.notify_all();
  }
  void Wait() {
    std::unique_lock guard(lock);
    opened.wait(guard, [this] { return is_open; });
  }
  // True when opened within the span.
  bool Wait_For(std::chrono::milliseconds span) {
    std::unique_lock guard(lock);
    return opened.wait_for(guard, span, [this] { return is_open; });
  }
};

using Steady = std::chrono::steady_clock;

// Lives on the heap behind the unique_ptr in Client, because its thread keeps a raw pointer to it
// while the client list moves its elements.
struct Engine::Reader {
  std::thread thread;
  Socket socket;
  Gate finish;
  // When the client connected or last completed a message (set by the reader, read by
  // the client-list thread).
  std::atomic<Steady::rep> last_active{Steady::now().time_since_epoch().count()};
};

namespace {
// The reader whose thread this is (none on other threads), and whether its serve routine
// has noted a complete message since it was last called.
thread_local std::atomic<Steady::rep>* own_last_active = nullptr;
thread_local bool own_message_noted = false;
}  // namespace

void Engine::Note_Message_Complete() {
  // On a thread that is not a reader there is no stamp to update, and the call merely sets that
  // thread's own flag.
  if (own_last_active != nullptr) own_last_active->store(Steady::now().time_since_epoch().count());
  own_message_noted = true;
}

struct Engine::Client {
  std::unique_ptr<Reader> reader;
  Socket socket;
  bool dropped = false;  // shut down (no broadcast taken, or idle at the limit): its reader ends
};

struct Engine::Request {
  enum class Kind { Add, Remove, Send, Close } kind;
  Socket socket;                        // Add
  Reader* reader = nullptr;             // Remove
  std::span<const std::uint8_t> frame;  // Send
  Gate done;                            // the caller of Add and Send waits for it
};

namespace {

void Name_Thread(const char* name) { pthread_setname_np(pthread_self(), name); }

constexpr auto Accept_Retry_Pause = std::chrono::milliseconds(100);

// An accept that failed for a passing reason: the listener retries after a pause.
bool Is_Passing(const Socket_Error& error) {
  // A shortage of descriptors (EMFILE, ENFILE) can pass when another client's handle is closed. A
  // code outside this list makes Listen rethrow and stop accepting.
  switch (error.Code()) {
    case ECONNABORTED:
    case EMFILE:
    case ENFILE:
    case EINTR:
    case ENOBUFS:
    case ENOMEM:
    case EPROTO:
      return true;
    default:
      return false;
  }
}

void Release(const Socket& socket) noexcept {
  if (socket.The_Socket >= 0) ::close(socket.The_Socket);
}

}  // namespace

Engine::Engine(const char* category) : trace_(category) {}

// The threads use the engine's members, and destroying a std::thread that is still joinable would
// terminate the program, so they are joined first.
Engine::~Engine() { Close(); }

void Engine::Start(Protocol the_protocol, Port_Number used_port, Ip_Address listen_address, std::size_t client_limit,
                   Serve serve, At_Limit at_limit, Reader_End reader_end) {
  std::lock_guard guard(call_lock_);
  if (started_ && !closed_) return;
  trace_.Write("start");
  // Cleared before the socket is created: if that raises, the engine counts as not started and
  // Close does nothing.
  started_ = closed_ = false;
  // Still true from an earlier run, in which case Post would open requests without queueing them.
  clients_ended_ = false;
  // What the threads read without a lock is set before they are created.
  serve_ = std::move(serve);
  reader_end_ = std::move(reader_end);
  client_limit_ = client_limit;
  at_limit_ = at_limit;
  listener_socket_ = Create_Socket_For(used_port, the_protocol, listen_address);
  port_ = Port_Of(listener_socket_);
  // Gates cannot be shut again, so a restart needs new ones.
  listener_finish_ = std::make_unique<Gate>();
  clients_finish_ = std::make_unique<Gate>();
  clients_ = std::thread([this] { Serve_Clients(); });
  try {
    listener_ = std::thread([this] { Listen(); });
  } catch (...) {
    // The client-list thread is already running and must be joined before the exception leaves, as
    // started_ stays false and a later Close would skip it.
    End_Clients();
    Network::Tcp::Close(listener_socket_);
    throw;
  }
  started_ = true;
}

void Engine::End_Clients() {
  auto close = std::make_shared<Request>();
  close->kind = Request::Kind::Close;
  // The request shuts the connections down, but the thread goes on until the readers have removed
  // their clients. The gate may be opened before that, since it stays open for the later Wait.
  Post(close);
  clients_finish_->Open();
  clients_.join();
}

Port_Number Engine::Port() const { return port_; }

void Engine::Post(const std::shared_ptr<Request>& request) {
  {
    std::lock_guard guard(queue_lock_);
    // Tested under the lock that Serve_Clients holds while it sets the flag and empties the queue.
    // A request is therefore either queued in time or opened here, and Call cannot wait for a
    // thread that has ended.
    if (clients_ended_) {
      request->done.Open();
      return;
    }
    queue_.push_back(request);
  }
  queue_changed_.notify_one();
}

// Not for the client-list thread, which would wait for itself, nor for Remove and Close requests,
// whose normal handling does not open done.
void Engine::Call(const std::shared_ptr<Request>& request) {
  Post(request);
  request->done.Wait();
}

void Engine::Listen() {
  Name_Thread("the_listener");
  try {
    trace_.Write("Listener started");
    for (;;) {
      Ip_Address address;
      Socket client;
      try {
        client = Accept_Client_From(listener_socket_, address, Forever);
      } catch (const Socket_Error& error) {
        if (!Is_Passing(error)) throw;
        trace_.Warning("Listener accept failed: " + Image_Of(error.Kind()));
        // Waiting on the gate instead of sleeping lets Close cut the pause short. Close shuts the
        // listener before opening the gate, so the next accept meets a closed listener.
        listener_finish_->Wait_For(Accept_Retry_Pause);
        continue;
      }
      trace_.Write("Listener accepted: " + Image_Of(address));
      auto add = std::make_shared<Request>();
      add->kind = Request::Kind::Add;
      add->socket = client;
      // Returns when the client has a reader or has been turned away, so the next accept waits for
      // that decision.
      Call(add);
    }
  } catch (...) {
    trace_.Write("Listener termination");
  }
  // After a lasting accept failure the thread stays here until Close, while clients already
  // connected are still served.
  listener_finish_->Wait();
  trace_.Write("Listener finished");
}

void Engine::Read(Reader* reader) {
  Name_Thread("reader");
  // Points into the Reader, which outlives this thread because Remove joins before it erases.
  own_last_active = &reader->last_active;
  try {
    trace_.Write("Reader started");
    for (;;) {
      own_message_noted = false;
      // The loop has no other exit than an exception from this call, be it a closed connection, a
      // time-out or a bad message.
      serve_(reader->socket);
      // A routine that noted its message has stamped it: a stamp now would date the client
      // from whenever this thread came back, later than clients served meanwhile.
      if (!own_message_noted) reader->last_active = Steady::now().time_since_epoch().count();
    }
  } catch (const Bad_Protocol&) {
    trace_.Warning("Reader bad message, client disconnected");
    trace_.Write("Reader termination");
  } catch (const Network::Timeout&) {
    trace_.Warning("Reader message not complete in time, client disconnected");
    trace_.Write("Reader termination");
  } catch (...) {
    trace_.Write("Reader termination");
  }
  // Runs before the removal is posted, so the client's handle is still open. An exception must not
  // leave the thread function, as that would terminate the program.
  if (reader_end_) {
    try {
      reader_end_();
    } catch (...) {
      trace_.Termination(std::current_exception());
    }
  }
  auto remove = std::make_shared<Request>();
  remove->kind = Request::Kind::Remove;
  remove->reader = reader;
  // Posted without waiting on done: the client-list thread answers by opening finish and joining
  // this thread.
  Post(remove);
  reader->finish.Wait();
  trace_.Write("Reader finished");
}

std::shared_ptr<Engine::Request> Engine::Next_Request() {
  std::unique_lock guard(queue_lock_);
  queue_changed_.wait(guard, [this] { return !queue_.empty(); });
  std::shared_ptr<Request> request = std::move(queue_.front());
  queue_.pop_front();
  return request;
}

void Engine::Add(Client_List& list, const Socket& socket, bool is_closing) {
  bool refused = is_closing;
  if (!refused && at_limit_ == At_Limit::Refuse_Newcomer) {
    refused = list.size() >= client_limit_;
  } else if (!refused) {
    // Clients already dropped are on their way out and leave room.
    const auto served = std::count_if(list.begin(), list.end(), [](const Client& client) { return !client.dropped; });
    // With a limit of 32 and 32 clients served, one is dropped and the newcomer joins, so the list
    // holds 33 until the dropped reader posts its removal. With a limit of 0 and an empty list
    // there is nobody to drop, and the newcomer is refused.
    refused = static_cast<std::size_t>(served) >= client_limit_ && !Drop_Longest_Idle(list);
  }
  if (refused) {
    trace_.Warning("Clients limit reached, client disconnected");
    Release(socket);
    return;
  }
  auto reader = std::make_unique<Reader>();
  reader->socket = socket;
  Reader* raw = reader.get();
  try {
    // The reader may fail and post its removal before the client is listed. That request waits in
    // the queue, because this same thread handles it after Add returns.
    reader->thread = std::thread([this, raw] { Read(raw); });
    list.push_back(Client{std::move(reader), socket});
    client_count_.store(list.size(), std::memory_order_relaxed);
  } catch (...) {
    trace_.Warning("Clients no reader for a client, client disconnected");
    Release(socket);
  }
}

bool Engine::Drop_Longest_Idle(Client_List& list) {
  Client* idle = nullptr;
  for (Client& client : list) {
    // The smallest stamp is the longest idle, and on a tie the earlier entry stays: stamps 500,
    // 200, 200 select the second client.
    if (!client.dropped && (idle == nullptr || client.reader->last_active < idle->reader->last_active)) idle = &client;
  }
  if (idle == nullptr) return false;
  trace_.Warning("Clients limit reached, longest idle client disconnected");
  // Marked so that it is not picked again and gets no broadcasts. The handle is shut down but not
  // closed, since its reader may still be blocked on it.
  idle->dropped = true;
  ::shutdown(idle->socket.The_Socket, SHUT_RDWR);  // its reader ends and removes it
  return true;
}

void Engine::Remove(Client_List& list, const Reader* reader) {
  const auto found =
      std::find_if(list.begin(), list.end(), [&](const Client& client) { return client.reader.get() == reader; });
  if (found == list.end()) return;
  // The order matters: the reader waits for finish, so joining first would hang. The handle is
  // closed after the join, because the system may give its number to a new connection while the
  // reader could still use it.
  found->reader->finish.Open();
  found->reader->thread.join();
  Release(found->socket);
  list.erase(found);
  client_count_.store(list.size(), std::memory_order_relaxed);
}

void Engine::Send_To(Client_List& list, std::span<const std::uint8_t> frame) {
  for (Client& client : list) {
    if (client.dropped) continue;
    ssize_t count;
    do {
      // MSG_DONTWAIT makes a full buffer fail at once instead of blocking the broadcast, and
      // MSG_NOSIGNAL turns a closed peer into an error instead of SIGPIPE.
      count = ::send(client.socket.The_Socket, frame.data(), frame.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    } while (count < 0 && errno == EINTR);
    // A partial write counts as failure: if 10 of 24 bytes were taken, the next frame would start
    // in the middle of this one for the client.
    if (count != static_cast<ssize_t>(frame.size())) {
      if (count >= 0 || errno == EAGAIN || errno == EWOULDBLOCK) {
        trace_.Warning("Clients client does not read, client disconnected");
      }
      client.dropped = true;
      ::shutdown(client.socket.The_Socket, SHUT_RDWR);  // its reader ends and removes it
    }
  }
}

void Engine::Shut_All(const Client_List& list) {
  for (const Client& client : list) {
    // ENOTCONN means that the connection is already gone, so it is not traced.
    if (::shutdown(client.socket.The_Socket, SHUT_RDWR) != 0 && errno != ENOTCONN) {
      try {
        QV_SOCKET_ERROR(errno);
      } catch (const Socket_Error& error) {
        trace_.Write("Clients shutdown exception " + error.Name() + " " + Image_Of(error.Kind()));
      }
    }
  }
}

void Engine::Serve_Clients() {
  Name_Thread("the_clients");
  // Local to this thread, so the list needs no lock; other threads reach it through requests.
  Client_List list;
  bool is_closing = false;
  trace_.Write("Clients started");
  // Ends when closing has begun and the list is empty. Close with three clients connected takes
  // three Remove requests more; with none it ends right after the Close request.
  do {
    const std::shared_ptr<Request> request = Next_Request();
    try {
      switch (request->kind) {
        case Request::Kind::Add:
          Add(list, request->socket, is_closing);
          request->done.Open();
          break;
        case Request::Kind::Remove:
          Remove(list, request->reader);
          break;
        case Request::Kind::Send:
          Send_To(list, request->frame);
          request->done.Open();
          break;
        case Request::Kind::Close:
          is_closing = true;
          Shut_All(list);
          break;
      }
    } catch (const std::exception& error) {
      trace_.Write("Clients shutdown exception " + Exceptions::Name_Of(error) + " " + Image_Of(Exception_Kind(error)));
      // Frees a caller waiting in Call; the failure then shuts the server's connections down as a
      // Close request does.
      request->done.Open();
      is_closing = true;
      Shut_All(list);
    }
  } while (!is_closing || !list.empty());
  {
    std::lock_guard guard(queue_lock_);
    clients_ended_ = true;
    // Requests left over will not be handled, so their callers are released here.
    for (const auto& waiting : queue_) waiting->done.Open();
    queue_.clear();
  }
  clients_finish_->Wait();
  trace_.Write("Clients finished");
}

void Engine::Send_To_All(std::span<const std::uint8_t> frame) {
  {
    // Held for the test alone, so a broadcast does not keep Close waiting. If Close comes in
    // between, Post or the ending client-list thread opens the request.
    std::lock_guard guard(call_lock_);
    if (!started_ || closed_) return;
  }
  auto send = std::make_shared<Request>();
  send->kind = Request::Kind::Send;
  // The span refers to the caller's bytes without copying them, which holds because Call returns
  // after the request is done.
  send->frame = frame;
  Call(send);
}

void Engine::Close() {
  // Held until the threads have ended, so a second caller returns after the shutdown is complete.
  // A serve routine or reader end must not call Close, since it would wait for its own thread.
  std::lock_guard guard(call_lock_);
  if (!started_ || closed_) return;
  closed_ = true;
  Network::Tcp::Close(listener_socket_);
  listener_finish_->Open();
  // The listener is joined before the clients are ended, so no new client arrives behind the Close
  // request.
  listener_.join();
  End_Clients();
  listener_socket_ = Listener_Socket();  // releases the wait object
  port_ = 0;
}

}  // namespace Network::Tcp
