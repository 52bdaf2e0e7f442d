// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "comms/os_pipe.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <utility>

#include "foundation/log.h"
#include "foundation/semaphore.h"

namespace Os::Pipe {

namespace {

constexpr std::uint32_t No_Timeout = 0xFFFF'FFFFu;

std::atomic<Peer_Check> The_Peer_Check{nullptr};
std::atomic<Poll_Call> The_Poll{nullptr};

bool Is_Own_User(std::uint32_t peer_uid) {
  const Peer_Check check = The_Peer_Check.load();
  return check != nullptr ? check(peer_uid) : peer_uid == ::geteuid();
}

}  // namespace

struct Named_Pipe {
  Role kind = Role::Client;
  Access_Mode mode = Access_Mode::Duplex;
  std::size_t size = 0;
  std::string name;
  std::string path;
  int connection = -1;
  int listener = -1;        // server: the socket offered under the pipe's name
  int next_client = -1;     // server: a client let in while the served one was going, for the next Open
  int lock = -1;            // server: the lock file held while the pipe is open (one server per name)
  bool is_offered = false;  // server: the listener bears the pipe's name
  std::uint32_t timeout = No_Timeout;
  std::atomic<bool> closed{false};
  std::mutex close_lock;  // a Close from another thread meets the reader's Close and its change of client

  // The hand-off (server).
  Get_Callback get_call;
  int item_event = -1;
  std::mutex item_lock;  // item, and get_call while the reader changes it
  std::optional<std::string> item;
  std::mutex put_lock;  // one hand-off at a time
  Semaphore::Binary item_taken;

  ~Named_Pipe() {
    for (const int handle : {connection, next_client, listener, item_event, lock}) {
      if (handle >= 0) ::close(handle);
    }
  }

  void Unlock() {
    if (lock < 0) return;
    ::close(lock);
    lock = -1;
  }

  // The name goes, and clients that wait for the server learn that it has gone. The
  // listener's descriptor itself stays until the last reference, as a wait for a client
  // may still poll it on another thread.
  void Stop_Listening() {
    if (listener < 0) return;
    ::shutdown(listener, SHUT_RDWR);  // no client gets in any more; a wait for one wakes
    if (is_offered) ::unlink(path.c_str());
    for (int waiting; (waiting = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;) ::close(waiting);
  }

  // The reader's own: the client's connection is closed before the next one comes.
  void Drop_Connection() {
    std::lock_guard guard(close_lock);
    if (connection < 0) return;
    ::close(connection);
    connection = -1;
  }
};

namespace {

std::uint32_t Milliseconds_Of(Duration wait_time) {
  if (wait_time == Forever) return No_Timeout;
  const double milliseconds = std::round(wait_time.count() * 1000.0);
  if (milliseconds < 0.0 || milliseconds >= 4'294'967'296.0) throw Constraint_Error("Os.Pipe: wait out of range");
  return static_cast<std::uint32_t>(milliseconds);
}

int Poll_Timeout(std::uint32_t timeout) {
  if (timeout == No_Timeout) return -1;
  return timeout > static_cast<std::uint32_t>(INT_MAX) ? INT_MAX : static_cast<int>(timeout);
}

// The program's private folder in the user's runtime folder, made when missing.
std::string Private_Folder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::string folder = runtime != nullptr && runtime[0] == '/'
                           ? std::string(runtime) + "/" QUORVALE_NAME
                           : "/tmp/" QUORVALE_NAME "-" + std::to_string(::geteuid());
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) Handle_Error(errno);
  struct stat status {};
  if (::lstat(folder.c_str(), &status) != 0) Handle_Error(errno);
  if (!S_ISDIR(status.st_mode) || status.st_uid != ::geteuid()) QV_RAISE(Access_Denied);
  if ((status.st_mode & 0777) != 0700 && ::chmod(folder.c_str(), 0700) != 0) Handle_Error(errno);
  return folder;
}

bool Is_Valid_Name(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

sockaddr_un Address_Of(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) QV_RAISE(Invalid_Name);
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return address;
}

// Raises the exception of the last error after releasing a thread blocked in Put.
[[noreturn]] void Fail(Named_Pipe& pipe, int code) {
  pipe.item_taken.Signal();
  Handle_Error(code);
  QV_RAISE(Unknown_Error);
}

// Offers the server's socket under the pipe's name.
void Offer(Named_Pipe& pipe) {
  pipe.item_event = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (pipe.item_event < 0) Fail(pipe, errno);
  // The socket is made under a passing name and only given its own name once it is
  // closed to other users, so no client ever finds it open to them.
  const std::string passing_name = pipe.path + ".new";
  const sockaddr_un address = Address_Of(passing_name);

  // The server of a name holds its lock file; a socket found without a holder is left
  // over from a server that ended abnormally.
  pipe.lock = ::open((pipe.path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (pipe.lock < 0) Fail(pipe, errno);
  if (::flock(pipe.lock, LOCK_EX | LOCK_NB) != 0) Fail(pipe, errno == EWOULDBLOCK ? EADDRINUSE : errno);
  struct stat status {};
  if (::lstat(pipe.path.c_str(), &status) == 0) {
    if (!S_ISSOCK(status.st_mode)) Fail(pipe, EADDRINUSE);
    ::unlink(pipe.path.c_str());
  }

  ::unlink(passing_name.c_str());
  pipe.listener = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (pipe.listener < 0) Fail(pipe, errno);
  if (::bind(pipe.listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    const int code = errno;
    ::close(pipe.listener);
    pipe.listener = -1;
    Fail(pipe, code);
  }
  if (::chmod(passing_name.c_str(), 0600) != 0 || ::listen(pipe.listener, 1) != 0 ||
      ::rename(passing_name.c_str(), pipe.path.c_str()) != 0) {
    const int code = errno;
    ::unlink(passing_name.c_str());
    Fail(pipe, code);
  }
  pipe.is_offered = true;
}

// The peer's credentials; false when they cannot be had.
bool Peer_Of(int client, ucred& peer) {
  socklen_t length = sizeof peer;
  return ::getsockopt(client, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0;
}

// Takes Client as the pipe's connection; false when it is refused as another user's.
bool Admit(Named_Pipe& pipe, int client) {
  ucred peer{};
  if (!Peer_Of(client, peer)) {
    const int code = errno;
    ::close(client);
    Fail(pipe, code);
  }
  if (!Is_Own_User(peer.uid)) {
    // Another user's process (root, say) must not take the pipe, nor end the wait for
    // our own client.
    ::close(client);
    Log::Write("Os.Pipe - client of another user refused: uid " + std::to_string(peer.uid) + ", pid " +
                   std::to_string(peer.pid),
               Log::Debug());
    return false;
  }
  std::lock_guard guard(pipe.close_lock);
  if (pipe.closed) {
    ::close(client);
    Fail(pipe, EPIPE);
  }
  pipe.connection = client;
  return true;
}

// The client let in for the next Open, if any; the pipe keeps it no longer.
int Take_Next_Client(Named_Pipe& pipe) {
  std::lock_guard guard(pipe.close_lock);
  return std::exchange(pipe.next_client, -1);
}

// Waits at most the pipe's time-out for its next client.
void Wait_For_Client(Named_Pipe& pipe) {
  const int waiting_client = Take_Next_Client(pipe);
  if (waiting_client >= 0 && Admit(pipe, waiting_client)) return;
  // Peers that are refused do not lengthen the wait.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(pipe.timeout);
  for (;;) {
    int wait = -1;
    if (pipe.timeout != No_Timeout) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      wait = Poll_Timeout(static_cast<std::uint32_t>(std::max<std::int64_t>(left.count(), 0)));
    }
    pollfd waiting{pipe.listener, POLLIN, 0};
    const int ready = ::poll(&waiting, 1, wait);
    if (ready < 0 && errno == EINTR) continue;
    if (pipe.closed) Fail(pipe, EPIPE);
    if (ready < 0) Fail(pipe, errno);
    if (ready == 0) {
      pipe.item_taken.Signal();
      QV_RAISE(Timeout);
    }
    const int client = ::accept4(pipe.listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) {
      if (errno == EAGAIN || errno == EINTR || errno == ECONNABORTED) continue;
      Fail(pipe, errno);
    }
    if (Admit(pipe, client)) return;
  }
}

// Whether the served connection has a message or its hang-up to be read now.
bool Has_Pending(const Named_Pipe& pipe) {
  pollfd served{pipe.connection, POLLIN, 0};
  int ready;
  while ((ready = ::poll(&served, 1, 0)) < 0 && errno == EINTR) {
  }
  return ready != 0;  // a failure too: nobody is sent away on it
}

void Refuse(int client) {
  ucred peer{};
  const bool is_known = Peer_Of(client, peer);
  ::close(client);
  Log::Write("Os.Pipe - client refused, the pipe is in use: pid " + (is_known ? std::to_string(peer.pid) : "?"),
             Log::Debug());
}

// While a client is served, the clients that come after it are let in only to be sent
// away at once: one client at a time. A driver that hangs up and connects again must
// not be sent away, though: a poll takes its descriptors one after the other, so it can
// find the served connection quiet and then the newcomer, whose connection followed the
// served one's last messages and hang-up. A newcomer is therefore weighed against the
// served connection as it stands once the newcomer is in: quiet, the served client was
// still there after the newcomer came, and the newcomer is refused; with something to
// read, the newcomer is kept for the next Open until that has been read (Read).
void Meet_Newcomers(Named_Pipe& pipe) {
  for (;;) {
    if (pipe.closed) Fail(pipe, EPIPE);
    const int client = ::accept4(pipe.listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK) return;
      if (errno == EINTR || errno == ECONNABORTED) continue;
      Fail(pipe, errno);
    }
    if (!Has_Pending(pipe)) {
      Refuse(client);
      continue;
    }
    std::lock_guard guard(pipe.close_lock);
    if (pipe.closed) {
      ::close(client);
      Fail(pipe, EPIPE);
    }
    pipe.next_client = client;
    return;
  }
}

void Open_Client(Named_Pipe& pipe) {
  const sockaddr_un address = Address_Of(pipe.path);
  pipe.connection = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (pipe.connection < 0) Handle_Error(errno);
  if (::connect(pipe.connection, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    Handle_Error(errno);
  }
}

// Takes one message; More_Data when it was longer than the pipe's size.
std::size_t Received(Named_Pipe& pipe, void* data, bool hung_up) {
  ssize_t count;
  do {
    count = ::recv(pipe.connection, data, pipe.size, MSG_TRUNC | MSG_DONTWAIT);
  } while (count < 0 && errno == EINTR);
  if (count < 0) Fail(pipe, errno == EAGAIN ? ECONNRESET : errno);
  if (pipe.closed || (count == 0 && hung_up)) Fail(pipe, EPIPE);
  if (static_cast<std::size_t>(count) > pipe.size) {
    pipe.item_taken.Signal();
    QV_RAISE(More_Data);
  }
  return static_cast<std::size_t>(count);
}

}  // namespace

std::string Pipe_Name_Of(const std::string& name) { return Private_Folder() + "/" + name; }

namespace {

// A pipe not yet opened.
Handle New_Pipe(const std::string& name, Role kind, Access_Mode mode, std::size_t size, Duration wait_time,
                Get_Callback get_call) {
  auto pipe = std::make_shared<Named_Pipe>();
  pipe->kind = kind;
  pipe->mode = mode;
  pipe->size = size;
  pipe->name = name;
  pipe->get_call = std::move(get_call);
  pipe->timeout = Milliseconds_Of(wait_time);
  return pipe;
}

// The server pipe's next client, on the socket it offers.
Handle Reopen(const Handle& the_pipe, Access_Mode mode, std::size_t size, Duration wait_time, Get_Callback get_call) {
  Named_Pipe& pipe = *the_pipe;
  const std::uint32_t timeout = Milliseconds_Of(wait_time);
  if (pipe.closed) Fail(pipe, EPIPE);
  pipe.Drop_Connection();
  pipe.mode = mode;
  pipe.size = size;
  pipe.timeout = timeout;
  {
    std::lock_guard guard(pipe.item_lock);
    pipe.get_call = std::move(get_call);
  }
  Wait_For_Client(pipe);
  return the_pipe;
}

}  // namespace

Handle Open(const Handle& the_pipe, const std::string& name, Role kind, Access_Mode mode, std::size_t size,
            Duration wait_time, Get_Callback get_call) {
  if (kind == Role::Server && the_pipe && the_pipe->kind == Role::Server && the_pipe->is_offered &&
      the_pipe->name == name) {
    return Reopen(the_pipe, mode, size, wait_time, std::move(get_call));
  }
  Close(the_pipe);
  if (kind == Role::Client && (wait_time != Forever || get_call)) QV_RAISE(Not_Server);
  const Handle pipe = New_Pipe(name, kind, mode, size, wait_time, std::move(get_call));
  try {
    if (!Is_Valid_Name(name)) QV_RAISE(Invalid_Name);
    pipe->path = Pipe_Name_Of(name);
    if (kind == Role::Server) {
      Offer(*pipe);
      Wait_For_Client(*pipe);
    } else {
      Open_Client(*pipe);
    }
  } catch (...) {
    Close(pipe);
    throw;
  }
  return pipe;
}

Handle Create(const std::string& name, Access_Mode mode, std::size_t size, Get_Callback get_call) {
  const Handle pipe = New_Pipe(name, Role::Server, mode, size, Forever, std::move(get_call));
  try {
    if (!Is_Valid_Name(name)) QV_RAISE(Invalid_Name);
    pipe->path = Pipe_Name_Of(name);
    Offer(*pipe);
  } catch (...) {
    Close(pipe);
    throw;
  }
  return pipe;
}

void Disconnect(const Handle& the_pipe) noexcept {
  if (!the_pipe) return;
  std::lock_guard guard(the_pipe->close_lock);
  if (the_pipe->connection >= 0) ::shutdown(the_pipe->connection, SHUT_RDWR);
}

std::size_t Read(const Handle& from_pipe, void* data, Duration wait_time) {
  if (!from_pipe) QV_RAISE(No_Handle);
  Named_Pipe& pipe = *from_pipe;
  if (pipe.kind == Role::Client) {
    if (wait_time != Forever) QV_RAISE(Not_Server);
    if (pipe.mode == Access_Mode::Inbound) QV_RAISE(Access_Denied);
    pollfd waiting{pipe.connection, POLLIN, 0};
    while (::poll(&waiting, 1, -1) < 0) {
      if (errno != EINTR) Handle_Error(errno);
    }
    return Received(pipe, data, (waiting.revents & (POLLHUP | POLLERR)) != 0);
  }
  if (pipe.mode == Access_Mode::Outbound) Fail(pipe, EACCES);
  pipe.timeout = Milliseconds_Of(wait_time);
  if (pipe.connection < 0) Fail(pipe, ENOTCONN);
  for (;;) {
    // A newcomer kept while the served connection had something to read is sent away
    // once that is read and the connection is still open; after its hang-up, the next
    // Open takes the newcomer. Further newcomers wait meanwhile.
    if (pipe.next_client >= 0 && !Has_Pending(pipe)) Refuse(Take_Next_Client(pipe));
    const int newcomers = pipe.next_client >= 0 ? -1 : pipe.listener;
    pollfd waiting[3] = {{pipe.connection, POLLIN, 0}, {pipe.item_event, POLLIN, 0}, {newcomers, POLLIN, 0}};
    const Poll_Call poll_call = The_Poll.load();
    const int ready = (poll_call != nullptr ? poll_call : ::poll)(waiting, 3, Poll_Timeout(pipe.timeout));
    if (ready < 0) {
      if (errno == EINTR) continue;
      Fail(pipe, errno);
    }
    if (ready == 0) QV_RAISE(Timeout);
    if (waiting[1].revents != 0) {
      std::uint64_t count;
      [[maybe_unused]] const auto taken = ::read(pipe.item_event, &count, sizeof count);
      std::optional<std::string> item;
      {
        std::lock_guard guard(pipe.item_lock);
        item.swap(pipe.item);
      }
      if (item && pipe.get_call) {
        try {
          pipe.get_call(*item);
        } catch (...) {
          pipe.item_taken.Signal();
          throw;
        }
      }
      pipe.item_taken.Signal();
      continue;
    }
    if (waiting[0].revents == 0) {
      Meet_Newcomers(pipe);
      continue;
    }
    return Received(pipe, data, (waiting[0].revents & (POLLHUP | POLLERR)) != 0);
  }
}

void Write(const Handle& to_pipe, const void* data, std::size_t length) {
  if (!to_pipe) QV_RAISE(No_Handle);
  Named_Pipe& pipe = *to_pipe;
  const Access_Mode refused = pipe.kind == Role::Server ? Access_Mode::Inbound : Access_Mode::Outbound;
  if (pipe.mode == refused) Fail(pipe, EACCES);
  if (pipe.connection < 0) Fail(pipe, ENOTCONN);
  ssize_t count;
  do {
    count = ::send(pipe.connection, data, length, MSG_NOSIGNAL);
  } while (count < 0 && errno == EINTR);
  if (count < 0) Fail(pipe, errno);
  if (static_cast<std::size_t>(count) != length) QV_RAISE(Write_Incomplete);
}

void Put(const Handle& to_pipe, const std::string& item) {
  if (!to_pipe) QV_RAISE(No_Handle);
  Named_Pipe& pipe = *to_pipe;
  if (pipe.kind != Role::Server) QV_RAISE(Not_Server);
  std::lock_guard one_at_a_time(pipe.put_lock);
  {
    std::lock_guard guard(pipe.item_lock);
    if (!pipe.get_call) throw std::logic_error("Os.Pipe.Put: the pipe has no callback");
    pipe.item = item;
  }
  const std::uint64_t one = 1;
  if (::write(pipe.item_event, &one, sizeof one) < 0) Handle_Error(errno);
  pipe.item_taken.Wait();
}

Handle Close(const Handle& the_pipe) noexcept {
  if (!the_pipe) return nullptr;
  Named_Pipe& pipe = *the_pipe;
  std::lock_guard once(pipe.close_lock);
  if (pipe.closed) return nullptr;
  pipe.closed = true;
  if (pipe.connection >= 0) ::shutdown(pipe.connection, SHUT_RDWR);  // wakes a blocked read
  if (pipe.next_client >= 0) ::shutdown(pipe.next_client, SHUT_RDWR);
  pipe.Stop_Listening();
  pipe.Unlock();
  pipe.item_taken.Signal();  // releases a Put that nobody will serve
  // The descriptors are closed with the last reference, so that a read still under way
  // on another thread never meets a reused descriptor.
  return nullptr;
}

void Handle_Error(int code) {
  switch (code) {
    case 0:
      return;
    case ENOENT:
    case ECONNREFUSED:
    case ENOTCONN:
      QV_RAISE(No_Server);
    case EACCES:
    case EPERM:
      QV_RAISE(Access_Denied);
    case EPIPE:
    case ECONNRESET:
      QV_RAISE(Broken);
    case ENAMETOOLONG:
      QV_RAISE(Invalid_Name);
    case EBADF:
    case ENOTSOCK:
      QV_RAISE(Bad_Pipe);
    case EADDRINUSE:
      QV_RAISE(Name_In_Use);
    case ESHUTDOWN:
      Log::Write("Os.Pipe - No_Data", Log::Debug());
      QV_RAISE(No_Data);
    default:
      Log::Write("Os.Pipe - Unknown_Error: " + std::to_string(static_cast<unsigned>(code)), Log::Debug());
      QV_RAISE(Unknown_Error);
  }
}

void Set_Peer_Check_For_Tests(Peer_Check check) { The_Peer_Check.store(check); }

void Set_Poll_For_Tests(Poll_Call call) { The_Poll.store(call); }

}  // namespace Os::Pipe
