// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "comms/os_pipe.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <utility>

namespace {

using namespace std::chrono_literals;
namespace Pipe = Os::Pipe;
using Pipe::Duration;

const std::string Name = "ASCOM_STD_1.00";

// What happens while a server's poll looks from its connection to the others (below).
std::function<void()> Meanwhile;

// Every test gets a runtime folder of its own.
class PipeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char folder[] = "/tmp/quorvale-pipe-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    runtime_ = folder;
    setenv("XDG_RUNTIME_DIR", folder, 1);
  }
  // A test that failed early must not hand the next one its seams, nor a race that
  // captures its locals.
  void TearDown() override {
    Pipe::Set_Poll_For_Tests(nullptr);
    Pipe::Set_Peer_Check_For_Tests(nullptr);
    Meanwhile = nullptr;
    std::filesystem::remove_all(runtime_);
  }

  // A client that keeps trying until the server offers the pipe (at most a second).
  static Pipe::Handle Client(Pipe::Access_Mode mode = Pipe::Access_Mode::Duplex) {
    for (int attempt = 0;; ++attempt) {
      try {
        return Pipe::Open(nullptr, Name, Pipe::Role::Client, mode, 256, Pipe::Forever);
      } catch (const Pipe::No_Server&) {
        if (attempt == 1000) throw;
        std::this_thread::sleep_for(1ms);
      }
    }
  }

  // A server and a client connected to it.
  struct Connected {
    Pipe::Handle server;
    Pipe::Handle client;
  };
  static Connected Connect(std::size_t size = 256, Pipe::Get_Callback get_call = {}) {
    Connected pair;
    std::thread client([&] { pair.client = Client(); });
    pair.server = Pipe::Open(nullptr, Name, Pipe::Role::Server, Pipe::Access_Mode::Duplex, size, Duration(5.0),
                             std::move(get_call));
    client.join();
    return pair;
  }

  static std::string Read(const Pipe::Handle& pipe, Duration wait = Pipe::Forever) {
    char buffer[256];
    return std::string(buffer, Pipe::Read(pipe, buffer, wait));
  }

  static void Write(const Pipe::Handle& pipe, const std::string& text) { Pipe::Write(pipe, text.data(), text.size()); }

  std::string runtime_;
};

TEST_F(PipeTest, MessagesKeepTheirBoundaries) {
  auto [server, client] = Connect();
  Write(client, "CommandString");
  Write(client, "");
  Write(client, "Ra");
  EXPECT_EQ(Read(server, Duration(1.0)), "CommandString");
  EXPECT_EQ(Read(server, Duration(1.0)), "");
  EXPECT_EQ(Read(server, Duration(1.0)), "Ra");
  Write(server, "12.5");
  EXPECT_EQ(Read(client), "12.5");
  server = Pipe::Close(server);
  client = Pipe::Close(client);
  EXPECT_EQ(server, nullptr);
}

// A peer of another user (here: the first peer, as the check is told) that connects
// while the server waits is refused; the server waits on for its own user's client.
TEST_F(PipeTest, APeerOfAnotherUserIsRefusedAndTheServerWaitsOn) {
  static std::atomic<int> peers;
  peers = 0;
  Pipe::Set_Peer_Check_For_Tests([](std::uint32_t) { return ++peers > 1; });
  Pipe::Handle server;
  std::thread waiting([&] {
    EXPECT_NO_THROW(server =
                        Pipe::Open(nullptr, Name, Pipe::Role::Server, Pipe::Access_Mode::Duplex, 256, Duration(5.0)));
  });
  Pipe::Handle foreign = Client();
  EXPECT_THROW(Read(foreign), Pipe::Broken);  // the server has closed it
  Pipe::Handle own;
  EXPECT_NO_THROW(own = Client());
  waiting.join();
  ASSERT_NE(server, nullptr);
  ASSERT_NE(own, nullptr);
  Write(own, "own");
  EXPECT_EQ(Read(server, Duration(1.0)), "own");
  EXPECT_EQ(peers, 2);
  Pipe::Close(foreign);
  Pipe::Close(own);
  Pipe::Close(server);
}

TEST_F(PipeTest, ServerWaitTimesOutThenAcceptsALaterClient) {
  const auto start = std::chrono::steady_clock::now();
  EXPECT_THROW(Pipe::Open(nullptr, Name, Pipe::Role::Server, Pipe::Access_Mode::Duplex, 256, Duration(0.1)),
               Pipe::Timeout);
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, 95ms);
  EXPECT_LT(waited, 2s);
  auto [server, client] = Connect();
  Write(client, "again");
  EXPECT_EQ(Read(server, Duration(1.0)), "again");
}

TEST_F(PipeTest, PrivateFolderAndSocket) {
  std::thread client([] { Pipe::Close(Client()); });
  auto server = Pipe::Open(nullptr, Name, Pipe::Role::Server, Pipe::Access_Mode::Duplex, 256, Duration(5.0));
  client.join();
  struct stat folder {};
  ASSERT_EQ(stat((runtime_ + "/" QUORVALE_NAME).c_str(), &folder), 0);
  EXPECT_EQ(folder.st_mode & 0777, 0700u);
  EXPECT_EQ(Pipe::Pipe_Name_Of(Name), runtime_ + "/" QUORVALE_NAME "/" + Name);
  Pipe::Close(server);
}

// The name stays while a client is served: a second client gets in, and is sent away
// as soon as the server reads.
TEST_F(PipeTest, AClientIsRefusedWhileAnotherIsServed) {
  auto [server, client] = Connect();
  Pipe::Handle second;
  ASSERT_NO_THROW(second =
                      Pipe::Open(nullptr, Name, Pipe::Role::Client, Pipe::Access_Mode::Duplex, 256, Pipe::Forever));
  std::thread reading([&, pipe = server] { EXPECT_EQ(Read(pipe, Duration(5.0)), "first"); });
  EXPECT_THROW(Read(second), Pipe::Broken);
  Write(client, "first");
  reading.join();
}

// A poll takes its descriptors one after the other. This one makes the worst of that
// happen at will: it finds the served connection (the first descriptor) quiet, then what
// the test gives happens, and only then are the others looked at.
int Poll_Overtaken(pollfd* descriptors, nfds_t count, int timeout) {
  if (!Meanwhile) return ::poll(descriptors, count, timeout);
  pollfd served = descriptors[0];
  EXPECT_EQ(::poll(&served, 1, 0), 0) << "the served connection must be quiet at first";
  std::exchange(Meanwhile, nullptr)();
  const int others = ::poll(descriptors + 1, count - 1, 0);
  descriptors[0].revents = served.revents;
  return others + (served.revents != 0 ? 1 : 0);
}

// A driver sends its last messages, hangs up and connects again while the server's poll
// looks from its connection to the listening socket: the server reads the messages and
// the hang-up, and its next open takes the driver's new connection.
TEST_F(PipeTest, ADriverThatClosesAndConnectsAgainIsServed) {
  auto [server, driver] = Connect();
  Pipe::Handle again;
  Meanwhile = [&] {
    Write(driver, "i");
    Write(driver, "rdl");
    driver = Pipe::Close(driver);
    again = Client();
  };
  Pipe::Set_Poll_For_Tests(Poll_Overtaken);
  EXPECT_EQ(Read(server, Duration(1.0)), "i");
  EXPECT_EQ(Meanwhile, nullptr);  // the race was run
  EXPECT_EQ(Read(server, Duration(1.0)), "rdl");
  EXPECT_THROW(Read(server, Duration(1.0)), Pipe::Broken);
  Pipe::Set_Poll_For_Tests(nullptr);
  ASSERT_NO_THROW(Pipe::Open(server, Name, Pipe::Role::Server, Pipe::Access_Mode::Duplex, 256, Duration(1.0)));
  Write(again, "i");
  EXPECT_EQ(Read(server, Duration(1.0)), "i");
  Write(server, "false");
  EXPECT_EQ(Read(again), "false");
}

// A second client that comes while the served one has messages still to be read is sent
// away once they are read, as the served client stays; the served one goes on.
TEST_F(PipeTest, ASecondClientIsRefusedOnceTheServedOnesMessagesAreRead) {
  auto [server, client] = Connect();
  Pipe::Handle second;
  Meanwhile = [&] {
    Write(client, "i");
    second = Client();
  };
  Pipe::Set_Poll_For_Tests(Poll_Overtaken);
  EXPECT_EQ(Read(server, Duration(1.0)), "i");
  EXPECT_EQ(Meanwhile, nullptr);
  EXPECT_THROW(Read(server, Duration(0.01)), Pipe::Timeout);
  EXPECT_THROW(Read(second), Pipe::Broken);
  Write(client, "r");
  EXPECT_EQ(Read(server, Duration(1.0)), "r");
  Write(server, "12.5");
  EXPECT_EQ(Read(client), "12.5");
}

// Drivers that each ask and close, one after the other, are all served.
TEST_F(PipeTest, DriversThatAskAndCloseOneAfterTheOtherAreAllServed) {
  const Pipe::Handle server = Pipe::Create(Name, Pipe::Access_Mode::Duplex, 256);
  std::thread serving([pipe = server] {
    try {
      for (;;) {
        Pipe::Open(pipe, Name, Pipe::Role::Server, Pipe::Access_Mode::Duplex, 256, Duration(5.0));
        try {
          for (;;) {
            if (Read(pipe) == "i") Write(pipe, "false");
          }
        } catch (const Pipe::Broken&) {  // the driver has gone
        }
      }
    } catch (const Pipe::Broken&) {  // the pipe is closed
    } catch (const Pipe::Timeout&) {
      ADD_FAILURE() << "no driver came";
    }
  });
  constexpr int Drivers = 3000;
  int served = 0;
  const auto start = std::chrono::steady_clock::now();
  for (int driver = 0; driver < Drivers; ++driver) {
    const Pipe::Handle pipe = Client();
    try {
      Write(pipe, "i");
      if (Read(pipe) == "false") ++served;
      Write(pipe, "r");  // and hangs up before these are read
      Write(pipe, "d");
    } catch (const Pipe::Broken&) {  // refused
    }
    Pipe::Close(pipe);
  }
  const auto took = std::chrono::steady_clock::now() - start;
  Pipe::Close(server);
  serving.join();
  EXPECT_EQ(served, Drivers);
  EXPECT_LT(took, 10s);
}

// From its creation to its Close a server pipe keeps its socket under its name, through
// every client, every reopen and every wait that times out.
TEST_F(PipeTest, AServerPipeKeepsItsNameFromCreationToClose) {
  const auto reopen = [](const Pipe::Handle& pipe, Duration wait) {
    return Pipe::Open(pipe, Name, Pipe::Role::Server, Pipe::Access_Mode::Duplex, 256, wait);
  };
  const auto client = [] {
    return Pipe::Open(nullptr, Name, Pipe::Role::Client, Pipe::Access_Mode::Duplex, 256, Pipe::Forever);
  };
  const auto socket = [] {
    struct stat status {};
    return stat(Pipe::Pipe_Name_Of(Name).c_str(), &status) == 0 ? status.st_ino : 0;
  };
  const Pipe::Handle server = Pipe::Create(Name, Pipe::Access_Mode::Duplex, 256);
  const auto offered = socket();
  ASSERT_NE(offered, 0u);
  char buffer[16];
  EXPECT_THROW(Pipe::Read(server, buffer, Duration(0.01)), Pipe::No_Server);  // no client yet
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    Pipe::Handle driver;
    ASSERT_NO_THROW(driver = client());  // before the server waits: the next open takes it
    EXPECT_EQ(reopen(server, Duration(5.0)), server);
    Write(driver, "round");
    EXPECT_EQ(Read(server, Duration(1.0)), "round");
    Write(server, "answer");
    EXPECT_EQ(Read(driver), "answer");
    Pipe::Disconnect(server);
    EXPECT_THROW(Read(driver), Pipe::Broken);
    EXPECT_THROW(reopen(server, Duration(0.01)), Pipe::Timeout);
    EXPECT_EQ(socket(), offered);
    Pipe::Close(driver);
  }
  Pipe::Handle waiting = client();
  Pipe::Close(server);
  EXPECT_THROW(Read(waiting), Pipe::Broken);
  EXPECT_EQ(socket(), 0u);
  EXPECT_THROW(client(), Pipe::No_Server);
  EXPECT_THROW(reopen(server, Duration(0.01)), Pipe::Broken);
  auto [next_server, next_client] = Connect();  // the name is free again
  Write(next_client, "next");
  EXPECT_EQ(Read(next_server, Duration(1.0)), "next");
}

// Close from another thread ends the server's wait for its next client, whether it
// comes before the wait or during it.
TEST_F(PipeTest, CloseEndsAWaitForTheNextClient) {
  const Pipe::Handle server = Pipe::Create(Name, Pipe::Access_Mode::Duplex, 256);
  std::thread waiting([pipe = server] {
    EXPECT_THROW(Pipe::Open(pipe, Name, Pipe::Role::Server, Pipe::Access_Mode::Duplex, 256, Duration(10.0)),
                 Pipe::Broken);
  });
  Pipe::Close(server);
  waiting.join();
}

TEST_F(PipeTest, SocketIsOpenToItsOwnerOnly) {
  std::atomic<unsigned> mode{0};
  std::thread watcher([&] {
    // Look as often as possible, so that the first sight of the socket under its name is
    // what a client racing the server would see.
    struct stat socket {};
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (stat(Pipe::Pipe_Name_Of(Name).c_str(), &socket) != 0 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::yield();
    }
    mode = socket.st_mode & 0777;
    Pipe::Close(Client());
  });
  auto server = Pipe::Open(nullptr, Name, Pipe::Role::Server, Pipe::Access_Mode::Duplex, 256, Duration(5.0));
  watcher.join();
  EXPECT_EQ(mode, 0600u);
  Pipe::Close(server);
}

TEST_F(PipeTest, OverlongMessageIsRefused) {
  auto [server, client] = Connect(8);
  Write(client, "123456789");
  Write(client, "short");
  char buffer[8];
  EXPECT_THROW(Pipe::Read(server, buffer, Duration(1.0)), Pipe::More_Data);
  ASSERT_EQ(Pipe::Read(server, buffer, Duration(1.0)), 5u);
  EXPECT_EQ(std::string(buffer, 5), "short");
}

TEST_F(PipeTest, GoneClientBreaksThePipe) {
  auto [server, client] = Connect();
  client = Pipe::Close(client);
  char buffer[16];
  EXPECT_THROW(Pipe::Read(server, buffer, Duration(1.0)), Pipe::Broken);
  EXPECT_THROW(Write(server, "x"), Pipe::Broken);
}

TEST_F(PipeTest, SilentClientTimesOutTheRead) {
  auto [server, client] = Connect();
  char buffer[16];
  EXPECT_THROW(Pipe::Read(server, buffer, Duration(0.05)), Pipe::Timeout);
  Write(client, "late");
  EXPECT_EQ(Read(server, Duration(1.0)), "late");
}

TEST_F(PipeTest, CloseFromAnotherThreadEndsABlockedRead) {
  auto [server, client] = Connect();
  std::thread closer([&, pipe = server] {
    std::this_thread::sleep_for(50ms);
    Pipe::Close(pipe);
  });
  char buffer[16];
  EXPECT_THROW(Pipe::Read(server, buffer, Pipe::Forever), Pipe::Broken);
  closer.join();
}

// The reader's own Close after its read has broken meets the Close of the thread that
// ended the read: the pipe's descriptors are closed once, and no descriptor that the
// process opens meanwhile is touched.
TEST_F(PipeTest, ClosesFromTwoThreadsAtOnce) {
  std::atomic<bool> running{true};
  std::atomic<int> lost{0};
  std::thread bystander([&] {
    while (running) {
      const int handle = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
      if (handle >= 0 && ::close(handle) != 0) ++lost;
    }
  });
  for (int round = 0; round < 100 && lost == 0; ++round) {
    auto [server, client] = Connect();
    std::atomic<int> ready{0};
    const auto closer = [&, pipe = server] {
      ++ready;
      while (ready < 2) std::this_thread::yield();
      Pipe::Close(pipe);
    };
    std::thread first(closer);
    std::thread second(closer);
    first.join();
    second.join();
  }
  running = false;
  bystander.join();
  EXPECT_EQ(lost, 0);
}

TEST_F(PipeTest, UsageErrors) {
  char buffer[4];
  EXPECT_THROW(Pipe::Read(nullptr, buffer, Pipe::Forever), Pipe::No_Handle);
  EXPECT_THROW(Pipe::Write(nullptr, buffer, 1), Pipe::No_Handle);
  EXPECT_THROW(Pipe::Put(nullptr, "x"), Pipe::No_Handle);
  EXPECT_EQ(Pipe::Close(nullptr), nullptr);
  EXPECT_THROW(Pipe::Open(nullptr, Name, Pipe::Role::Client, Pipe::Access_Mode::Duplex, 256, Duration(1.0)),
               Pipe::Not_Server);
  EXPECT_THROW(Pipe::Open(nullptr, Name, Pipe::Role::Client, Pipe::Access_Mode::Duplex, 256, Pipe::Forever),
               Pipe::No_Server);
  for (const char* bad : {"", "..", "a/b"}) {
    EXPECT_THROW(Pipe::Open(nullptr, bad, Pipe::Role::Server, Pipe::Access_Mode::Duplex, 256, Duration(0.01)),
                 Pipe::Invalid_Name)
        << bad;
  }
  EXPECT_THROW(
      Pipe::Open(nullptr, std::string(200, 'n'), Pipe::Role::Server, Pipe::Access_Mode::Duplex, 256, Duration(0.01)),
      Pipe::Invalid_Name);
}

TEST_F(PipeTest, SecondServerOfANameIsRefused) {
  std::thread waiting_server([] {
    EXPECT_THROW(Pipe::Open(nullptr, Name, Pipe::Role::Server, Pipe::Access_Mode::Duplex, 256, Duration(0.3)),
                 Pipe::Timeout);
  });
  // The first server holds the name once its socket is there.
  struct stat socket {};
  for (int i = 0; i < 1000 && stat(Pipe::Pipe_Name_Of(Name).c_str(), &socket) != 0; ++i) {
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_THROW(Pipe::Open(nullptr, Name, Pipe::Role::Server, Pipe::Access_Mode::Duplex, 256, Duration(0.01)),
               Pipe::Name_In_Use);
  waiting_server.join();
  auto [server, client] = Connect();
  EXPECT_THROW(Pipe::Open(nullptr, Name, Pipe::Role::Server, Pipe::Access_Mode::Duplex, 256, Duration(0.01)),
               Pipe::Name_In_Use);
}

TEST_F(PipeTest, AccessModes) {
  std::thread client([] {
    auto pipe = Client(Pipe::Access_Mode::Inbound);
    char buffer[4];
    EXPECT_THROW(Pipe::Read(pipe, buffer, Pipe::Forever), Pipe::Access_Denied);
    Pipe::Write(pipe, "in", 2);
  });
  auto server = Pipe::Open(nullptr, Name, Pipe::Role::Server, Pipe::Access_Mode::Inbound, 256, Duration(5.0));
  client.join();
  EXPECT_THROW(Write(server, "out"), Pipe::Access_Denied);
  EXPECT_EQ(Read(server, Duration(1.0)), "in");
}

TEST_F(PipeTest, HandOffRunsOnTheReadersThread) {
  std::thread::id reader;
  std::thread::id called_on;
  std::string handed;
  auto [server, client] = Connect(256, [&](const std::string& item) {
    handed = item;
    called_on = std::this_thread::get_id();
  });
  std::string message;
  std::thread reading([&, pipe = server] {
    reader = std::this_thread::get_id();
    message = Read(pipe, Duration(5.0));
  });
  std::this_thread::sleep_for(20ms);
  Pipe::Put(server, "goto");
  EXPECT_EQ(handed, "goto");
  EXPECT_EQ(called_on, reader);
  Write(client, "after");  // the read went on waiting for its message
  reading.join();
  EXPECT_EQ(message, "after");
}

TEST_F(PipeTest, ErrorMapping) {
  EXPECT_NO_THROW(Pipe::Handle_Error(0));
  EXPECT_THROW(Pipe::Handle_Error(ENOENT), Pipe::No_Server);
  EXPECT_THROW(Pipe::Handle_Error(ECONNREFUSED), Pipe::No_Server);
  EXPECT_THROW(Pipe::Handle_Error(EACCES), Pipe::Access_Denied);
  EXPECT_THROW(Pipe::Handle_Error(EPIPE), Pipe::Broken);
  EXPECT_THROW(Pipe::Handle_Error(ENAMETOOLONG), Pipe::Invalid_Name);
  EXPECT_THROW(Pipe::Handle_Error(EBADF), Pipe::Bad_Pipe);
  EXPECT_THROW(Pipe::Handle_Error(EADDRINUSE), Pipe::Name_In_Use);
  EXPECT_THROW(Pipe::Handle_Error(ESHUTDOWN), Pipe::No_Data);
  EXPECT_THROW(Pipe::Handle_Error(EIO), Pipe::Unknown_Error);
}

}  // namespace
