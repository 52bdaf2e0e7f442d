// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// Helpers of the communication tests: loopback connections and a raw peer.
#pragma once

#include <dirent.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "comms/network_tcp.h"

namespace Loop {

// A connected pair on loopback: Ours is the accepted socket with the framing given,
// Peer a plain descriptor that the test writes and reads byte for byte.
struct Pair {
  Network::Tcp::Socket Ours;
  int Peer = -1;

  explicit Pair(Network::Tcp::Protocol protocol) {
    const auto listener = Network::Tcp::Create_Socket_For(0, protocol);
    const auto client = Network::Tcp::Socket_For(Network::Loopback_Address, Network::Tcp::Port_Of(listener),
                                                 Network::Tcp::Protocol::Raw, Network::Tcp::Forever);
    Peer = client.The_Socket;
    Ours = Network::Tcp::Accept_Client_From(listener);
    Network::Tcp::Close(listener);
  }
  ~Pair() {
    if (Peer >= 0) ::close(Peer);
    ::close(Ours.The_Socket);
  }
  Pair(const Pair&) = delete;
  Pair& operator=(const Pair&) = delete;

  void Write(const std::string& bytes) const { ::send(Peer, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
  void Close_Peer() {
    ::close(Peer);
    Peer = -1;
  }
};

// Every byte the descriptor delivers within the wait (milliseconds), until it is quiet.
inline std::string Available(int handle, int wait_ms = 50) {
  std::string text;
  char buffer[65536];
  for (;;) {
    pollfd item{handle, POLLIN, 0};
    if (poll(&item, 1, wait_ms) <= 0) return text;
    const ssize_t count = ::recv(handle, buffer, sizeof buffer, 0);
    if (count <= 0) return text;
    text.append(buffer, static_cast<std::size_t>(count));
  }
}

// Exactly Count bytes (or fewer when the peer ends or ten seconds pass without data: a
// generous bound, for a loaded machine).
inline std::string Exactly(int handle, std::size_t count) {
  std::string text;
  char buffer[65536];
  while (text.size() < count) {
    pollfd item{handle, POLLIN, 0};
    if (poll(&item, 1, 10'000) <= 0) break;
    const ssize_t got = ::recv(handle, buffer, std::min(sizeof buffer, count - text.size()), 0);
    if (got <= 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  return text;
}

// True when the peer has closed: a read sees the end of the stream (or a reset) with no
// more than Wait_Ms (milliseconds) of silence before it.
inline bool Sees_End(int handle, int wait_ms = 10'000) {
  char buffer[4096];
  for (;;) {
    pollfd item{handle, POLLIN, 0};
    if (poll(&item, 1, wait_ms) <= 0) return false;
    const ssize_t count = ::recv(handle, buffer, sizeof buffer, 0);
    if (count <= 0) return true;
  }
}

// The number of entries (with "." and "..") in a folder; 0 when it cannot be read.
inline int Entries_In(const char* folder_name) {
  int count = 0;
  if (DIR* folder = opendir(folder_name)) {
    while (readdir(folder) != nullptr) ++count;
    closedir(folder);
  }
  return count;
}

inline int Open_Descriptors() { return Entries_In("/proc/self/fd"); }

inline int Threads() { return Entries_In("/proc/self/task"); }

// The names of the process's threads.
inline std::vector<std::string> Thread_Names() {
  std::vector<std::string> names;
  if (DIR* folder = opendir("/proc/self/task")) {
    while (const dirent* entry = readdir(folder)) {
      if (entry->d_name[0] == '.') continue;
      std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
      std::string name;
      if (std::getline(comm, name)) names.push_back(name);
    }
    closedir(folder);
  }
  return names;
}

// The task ids of the process's threads.
inline std::set<std::string> Thread_Ids() {
  std::set<std::string> ids;
  if (DIR* folder = opendir("/proc/self/task")) {
    while (const dirent* entry = readdir(folder)) {
      if (entry->d_name[0] != '.') ids.insert(entry->d_name);
    }
    closedir(folder);
  }
  return ids;
}

// The names of the threads that are not among Before (task ids), once every other thread
// has left the process's task list, waiting at most two seconds (a joined thread stays
// there for a moment). Threads of Before that ended meanwhile do not count: under load,
// threads of what ran before (Qt's pooled threads, say) may still be leaving.
inline std::vector<std::string> Threads_Left_Since(const std::set<std::string>& before) {
  std::vector<std::string> left;
  for (int wait = 0; wait < 2000; ++wait) {
    left.clear();
    if (DIR* folder = opendir("/proc/self/task")) {
      while (const dirent* entry = readdir(folder)) {
        if (entry->d_name[0] == '.' || before.count(entry->d_name) != 0) continue;
        std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
        std::string name;
        std::getline(comm, name);
        left.push_back(name);
      }
      closedir(folder);
    }
    if (left.empty()) break;
    usleep(1000);
  }
  return left;
}

// The thread count that later counts are compared with. A sanitizer may start a thread
// of its own when the process makes its first thread: one thread made and joined first
// has that happen before the count.
inline int Threads_Before_Any() {
  std::atomic<pid_t> id{0};
  std::thread([&id] { id = static_cast<pid_t>(::syscall(SYS_gettid)); }).join();
  // A joined thread stays in the task list for a moment.
  const std::string entry = "/proc/self/task/" + std::to_string(id.load());
  for (int wait = 0; wait < 2000 && ::access(entry.c_str(), F_OK) == 0; ++wait) usleep(1000);
  return Threads();
}

// The thread count once it has come down to Expected, waiting at most two seconds: a
// joined thread stays in the process's task list for a moment after the join.
inline int Threads_Down_To(int expected) {
  int count = Threads();
  for (int wait = 0; wait < 2000 && count > expected; ++wait) {
    usleep(1000);
    count = Threads();
  }
  return count;
}

// A plain client connected to the loopback port.
inline int Connect(Network::Port_Number port) {
  return Network::Tcp::Socket_For(Network::Loopback_Address, port, Network::Tcp::Protocol::Raw, Network::Tcp::Forever)
      .The_Socket;
}

}  // namespace Loop
