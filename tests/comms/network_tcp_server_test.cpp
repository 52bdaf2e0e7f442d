// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "comms/network_tcp_server.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "foundation/application.h"
#include "foundation/log.h"
#include "loopback.h"
#include "tests/foundation/scratch.h"

namespace {

using namespace std::chrono_literals;
namespace Server = Network::Tcp::Server;

// A handler that answers every command with the command in brackets, and fails on ":X#".
class Echo {
 public:
  Echo() {
    Server::Start([this](const std::string& data, const Network::Tcp::Socket& from) { Handle(data, from); }, 0, '#');
  }
  explicit Echo(std::size_t client_limit,
                Network::Tcp::Duration command_time_limit = Server::Default_Command_Time_Limit) {
    Server::Start([this](const std::string& data, const Network::Tcp::Socket& from) { Handle(data, from); }, 0, '#',
                  Network::Loopback_Address, client_limit, command_time_limit);
  }
  ~Echo() { Server::Close(); }

  std::vector<std::string> Received() {
    std::lock_guard guard(lock_);
    return received_;
  }

 private:
  void Handle(const std::string& data, const Network::Tcp::Socket& from) {
    {
      std::lock_guard guard(lock_);
      received_.push_back(data);
    }
    if (data == ":X#") throw std::runtime_error("handler failed");
    Server::Reply("[" + data + "]", from);
  }

  std::mutex lock_;
  std::vector<std::string> received_;
};

void Send(int client, const std::string& text) { ::send(client, text.data(), text.size(), MSG_NOSIGNAL); }

std::string Ask(int client, const std::string& command) {
  Send(client, command);
  return Loop::Exactly(client, command.size() + 2);
}

TEST(TcpServer, CloseWithoutClientsLeavesNothingBehind) {
  const int descriptors = Loop::Open_Descriptors();
  const int threads = Loop::Threads_Before_Any();
  {
    Echo server;
    EXPECT_NE(Server::Port(), 0);
    EXPECT_EQ(Loop::Threads(), threads + 2);
  }
  EXPECT_EQ(Loop::Open_Descriptors(), descriptors);
  EXPECT_EQ(Loop::Threads_Down_To(threads), threads);
}

TEST(TcpServer, CloseWithClientsConnected) {
  const int descriptors = Loop::Open_Descriptors();
  const int threads = Loop::Threads_Before_Any();
  std::vector<int> clients;
  {
    Echo server;
    for (int i = 0; i < 3; ++i) clients.push_back(Loop::Connect(Server::Port()));
    EXPECT_EQ(Ask(clients[0], ":A#"), "[:A#]");
    EXPECT_EQ(Ask(clients[1], ":B#"), "[:B#]");
    EXPECT_EQ(Ask(clients[2], ":C#"), "[:C#]");
    Send(clients[1], "12:");  // in the middle of a command
  }
  for (const int client : clients) {
    EXPECT_TRUE(Loop::Sees_End(client));
    ::close(client);
  }
  EXPECT_EQ(Loop::Open_Descriptors(), descriptors);
  EXPECT_EQ(Loop::Threads_Down_To(threads), threads);
}

// Starts the log (in the data folder of the test's scratch folder) with the settings of
// the section [File] and the categories given; its file name.
std::string Started_Log(const std::string& file_settings, const std::string& categories) {
  Application::Start();
  const std::string log_name = Application::Data_Directory() + "/server.log";
  std::ofstream(Application::Data_Directory() + "/Log.ini")
      << "[File]\nName = " << log_name << "\n"
      << file_settings << "[Filter]\nCategories = " << categories << "\n";
  Log::Start();
  return log_name;
}

// One client served from start to close: the threads' names, and the log lines in the
// order of the shut-down (listener first, then the client, then the client list).
TEST(TcpServer, ThreadNamesAndLogLinesFromStartToClose) {
  Fixture::Scratch scratch;
  const std::string log_name = Started_Log("", "Server");
  {
    Echo server;
    const int client = Loop::Connect(Server::Port());
    EXPECT_EQ(Ask(client, ":GR#"), "[:GR#]");
    const std::vector<std::string> names = Loop::Thread_Names();
    for (const char* name : {"the_listener", "the_clients", "reader"}) {
      EXPECT_EQ(std::count(names.begin(), names.end(), name), 1) << name;
    }
    Server::Close();
    ::close(client);
  }
  Log::Stop();

  std::vector<std::string> lines;
  std::istringstream content(Fixture::Content_Of(log_name));
  for (std::string line; std::getline(content, line);) {
    const auto text = line.find("=> ");
    if (text != std::string::npos) lines.push_back(line.substr(text + 3));
  }
  // Each chain's lines come in its order; the threads' own chains interleave.
  const std::vector<std::vector<std::string>> chains = {
      {"start", "Listener started", "Listener accepted: 127.0.0.1", "Reader started", "reply <[:GR#]>",
       "Listener termination", "Listener finished", "Reader termination", "Reader finished", "Clients finished"},
      {"start", "Clients started", "Reader started"},
  };
  ASSERT_EQ(lines.size(), 11u) << Fixture::Content_Of(log_name);
  EXPECT_EQ(lines.front(), "Server - start");
  for (const auto& chain : chains) {
    auto from = lines.begin();
    for (const std::string& text : chain) {
      from = std::find(from, lines.end(), "Server - " + text);
      EXPECT_NE(from, lines.end()) << text << " in order in\n" << Fixture::Content_Of(log_name);
    }
  }
}

TEST(TcpServer, ClientsAreServedEachOnItsOwn) {
  Echo server;
  const int first = Loop::Connect(Server::Port());
  const int second = Loop::Connect(Server::Port());
  std::string first_answers;
  std::thread other([&] {
    for (int i = 0; i < 20; ++i) first_answers += Ask(first, ":F" + std::to_string(i) + "#");
  });
  std::string second_answers;
  for (int i = 0; i < 20; ++i) second_answers += Ask(second, ":S" + std::to_string(i) + "#");
  other.join();
  std::string first_expected, second_expected;
  for (int i = 0; i < 20; ++i) {
    first_expected += "[:F" + std::to_string(i) + "#]";
    second_expected += "[:S" + std::to_string(i) + "#]";
  }
  EXPECT_EQ(first_answers, first_expected);
  EXPECT_EQ(second_answers, second_expected);

  // One client leaves between two commands; the other is served on.
  ::close(first);
  EXPECT_EQ(Ask(second, ":GR#"), "[:GR#]");
  const int third = Loop::Connect(Server::Port());
  EXPECT_EQ(Ask(third, ":GD#"), "[:GD#]");
  ::close(second);
  ::close(third);
}

TEST(TcpServer, CommandSplitOverTwoSegments) {
  Echo server;
  const int client = Loop::Connect(Server::Port());
  Send(client, "12:");
  std::this_thread::sleep_for(20ms);
  Send(client, "34#");
  EXPECT_EQ(Loop::Exactly(client, 8), "[12:34#]");
  EXPECT_EQ(server.Received(), std::vector<std::string>{"12:34#"});
  ::close(client);
}

TEST(TcpServer, PortInUseStartsNoThread) {
  const auto taken = Network::Tcp::Create_Socket_For(0, Network::Tcp::Protocol::Raw);
  const int threads = Loop::Threads_Before_Any();
  EXPECT_THROW(Server::Start([](const std::string&, const Network::Tcp::Socket&) {}, Network::Tcp::Port_Of(taken), '#'),
               Network::Tcp::Port_In_Use);
  EXPECT_EQ(Loop::Threads(), threads);
  Server::Close();
  Network::Tcp::Close(taken);
}

TEST(TcpServer, FailingHandlerDisconnectsOnlyItsClient) {
  Echo server;
  const int failing = Loop::Connect(Server::Port());
  const int other = Loop::Connect(Server::Port());
  Send(failing, ":X#");
  EXPECT_TRUE(Loop::Sees_End(failing));
  EXPECT_EQ(Ask(other, ":GR#"), "[:GR#]");
  ::close(failing);
  ::close(other);
}

TEST(TcpServer, ACommandBeyondTheMessageLimitEndsItsClient) {
  Echo server;
  const int first = Loop::Connect(Server::Port());
  const int second = Loop::Connect(Server::Port());
  Send(second, std::string(Network::Tcp::Max_Raw_Message_Length + 1, 'x'));
  EXPECT_TRUE(Loop::Sees_End(second));
  EXPECT_EQ(Ask(first, ":C#"), "[:C#]");
  for (const int client : {first, second}) ::close(client);
}

// Clients up to the limit that each begin a command and fall silent must not shut out
// every later client: the one idle longest makes room for the new one.
TEST(TcpServer, AtTheLimitTheLongestIdleClientMakesRoom) {
  // The begun commands must outlast a slow run on a loaded machine: the time limit is not
  // what this test is about.
  Echo server(Network::Tcp::Default_Client_Limit, 60s);
  constexpr std::size_t Limit = Network::Tcp::Default_Client_Limit;
  std::vector<int> clients(Limit);
  // Each is served once (so it is surely in the list, and active at that moment), then
  // begins a command and falls silent; the first completes one more at the end.
  for (std::size_t i = 0; i < Limit; ++i) {
    clients[i] = Loop::Connect(Server::Port());
    EXPECT_EQ(Ask(clients[i], ":N#"), "[:N#]") << i;
    if (i > 0) Send(clients[i], ":G");
  }
  EXPECT_EQ(Ask(clients[0], ":A#"), "[:A#]");

  const int newcomer = Loop::Connect(Server::Port());
  EXPECT_EQ(Ask(newcomer, ":Z#"), "[:Z#]");
  EXPECT_TRUE(Loop::Sees_End(clients[1])) << "the longest idle client stays";
  EXPECT_EQ(Ask(clients[0], ":B#"), "[:B#]");
  Send(clients[2], "R#");  // completes its ":G"
  EXPECT_EQ(Loop::Exactly(clients[2], 6), "[:GR#]");
  for (const int client : clients) ::close(client);
  ::close(newcomer);
}

// A command that has begun must be complete within the time limit, or its client is
// disconnected; the time before its first byte does not count.
TEST(TcpServer, ACommandMustBeCompleteWithinTheTimeLimit) {
  Echo server(Network::Tcp::Default_Client_Limit, 500ms);
  const int stalled = Loop::Connect(Server::Port());
  const int pausing = Loop::Connect(Server::Port());
  const int idle = Loop::Connect(Server::Port());
  Send(stalled, ":G");
  Send(pausing, ":G");
  std::this_thread::sleep_for(20ms);
  Send(pausing, "R#");
  EXPECT_EQ(Loop::Exactly(pausing, 6), "[:GR#]");
  EXPECT_TRUE(Loop::Sees_End(stalled, 5000)) << "a begun command is never cut off";
  EXPECT_EQ(Ask(idle, ":I#"), "[:I#]");  // silent for longer than the limit before it began
  EXPECT_EQ(Ask(pausing, ":P#"), "[:P#]");
  for (const int client : {stalled, pausing, idle}) ::close(client);
}

// Waits (at most 5 s) until the open file holds Text; it needs no new descriptor.
bool Eventually_Contains(int file, const std::string& text) {
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  for (;;) {
    std::string content(1 << 16, '\0');
    const ssize_t size = ::pread(file, content.data(), content.size(), 0);
    if (size > 0 && content.substr(0, static_cast<std::size_t>(size)).find(text) != std::string::npos) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
}

TEST(TcpServer, ListenerOutlivesARunOutOfDescriptors) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "the sanitizers' own checks need descriptors";
#endif
  // The log, written and read through descriptors opened before the limit is lowered,
  // tells when the accept has failed.
  Fixture::Scratch scratch;
  const std::string log_name = Started_Log("Flush = True\n", "Server, Debug");
  const int log = ::open(log_name.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(log, 0);
  Echo server;
  rlimit original{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &original), 0);
  // Room for the client's own socket and none for the one the listener accepts, from
  // before the client connects, so that the accept is sure to fail.
  const int lowest_free = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(lowest_free, 0);
  ::close(lowest_free);
  rlimit lowered = original;
  lowered.rlim_cur = static_cast<rlim_t>(lowest_free) + 1;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
  const int client = Loop::Connect(Server::Port());
  const bool failed = Eventually_Contains(log, "Listener accept failed");
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &original), 0);
  EXPECT_TRUE(failed) << "the accept did not run out of descriptors";
  EXPECT_EQ(Ask(client, ":GR#"), "[:GR#]");
  ::close(client);
  ::close(log);
  Server::Close();
  Log::Stop();
}

// Every thread of the process: its name, its state (R runs or may run, S sleeps) and,
// for a sleeping one, the kernel function it waits in.
std::string Thread_States() {
  std::string text;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
    const std::string folder = entry.path().string();
    const std::string stat = Fixture::Content_Of(folder + "/stat");
    const std::size_t end = stat.rfind(')');
    const char state = end != std::string::npos && end + 2 < stat.size() ? stat[end + 2] : '?';
    std::string name = Fixture::Content_Of(folder + "/comm");
    if (!name.empty() && name.back() == '\n') name.pop_back();
    text += "\n  " + name + " " + state + " " + Fixture::Content_Of(folder + "/wchan");
  }
  return text;
}

// A client that sends a few bytes without a terminator and closes its side must see the
// server close the connection. Repeated while twice as many busy threads as the process
// has cores keep every core busy: a wake-up lost between the client's reader and the
// client-list thread would leave the connection open (the threads' states then show
// the client-list thread asleep), a starved thread only makes a round slow.
// QUORVALE_STRESS_ROUNDS runs more rounds than the few of the suite.
TEST(TcpServer, AClientThatClosesIsClosedUnderLoad) {
  Echo server;
  const char* wanted = std::getenv("QUORVALE_STRESS_ROUNDS");
  const int rounds = wanted != nullptr ? std::atoi(wanted) : 20;
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  ASSERT_EQ(sched_getaffinity(0, sizeof cpus, &cpus), 0);
  std::atomic<bool> stop{false};
  std::vector<std::thread> load;
  for (int i = 0; i < 2 * CPU_COUNT(&cpus); ++i) {
    load.emplace_back([&stop] {
      while (!stop.load(std::memory_order_relaxed)) {
      }
    });
  }
  // Each sent twice in a row: a few bytes without a terminator, and a complete command
  // (handled) followed by a begun one.
  const std::string inputs[] = {
      std::string("\x00\x3a\x3a\x3a", 4) + std::string(22, '\xff') + std::string("\x3a\x00", 2),
      std::string("\x3a\x67\x28\x3a\x5b\x47\x44\x23\x3a\x53\xfe\xff\xff\xff\x2a", 15)};
  std::chrono::steady_clock::duration slowest{};
  std::string stuck;  // the threads' states of the first round that took over a second
  int failed_round = -1;
  for (int round = 0; round < rounds && failed_round < 0; ++round) {
    const int client = Loop::Connect(Server::Port());
    Send(client, inputs[round / 2 % 2]);
    ::shutdown(client, SHUT_WR);
    const auto start = std::chrono::steady_clock::now();
    bool closed = Loop::Sees_End(client, 1000);
    if (!closed) {
      if (stuck.empty()) stuck = "round " + std::to_string(round) + ":" + Thread_States();
      closed = Loop::Sees_End(client, 9000);
    }
    slowest = std::max(slowest, std::chrono::steady_clock::now() - start);
    ::close(client);
    if (!closed) failed_round = round;
  }
  stop = true;
  for (std::thread& thread : load) thread.join();
  EXPECT_EQ(failed_round, -1) << "a connection stayed open for 10 s; " << stuck;
  const auto slowest_ms = std::chrono::duration_cast<std::chrono::milliseconds>(slowest).count();
  RecordProperty("slowest_close_ms", static_cast<int>(slowest_ms));
  if (wanted != nullptr || !stuck.empty()) {
    std::cout << rounds << " rounds, slowest close " << slowest_ms << " ms " << stuck << "\n";
  }
}

}  // namespace
