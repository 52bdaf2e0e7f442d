// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/os_signals.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <mutex>
#include <system_error>
#include <thread>

#include "foundation/log.h"

namespace Os::Signals {

namespace {

// Turns SIGTERM and SIGINT into handler calls on a thread of its own. Block masks both so that
// they stay pending, and Start opens a signalfd to read them and an eventfd to end the thread;
// Listen polls the two. Stop writes to the eventfd, joins the thread and then closes both
// descriptors.
Log::Traces Trace{"Control"};

sigset_t Termination_Signals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  return signals;
}

// A joinable thread marks the listener as running; the descriptors are valid only then.
struct Listener {
  std::thread thread;
  int signal_descriptor = -1;
  int stop_descriptor = -1;
};

std::mutex the_lock;  // Start and Stop
Listener the_listener;
std::atomic<bool> the_signal_has_arrived{false};

void Listen(int signal_descriptor, int stop_descriptor, const Handler& the_handler) {
  pthread_setname_np(pthread_self(), "signals");
  try {
    for (;;) {
      pollfd descriptors[2] = {{signal_descriptor, POLLIN, 0}, {stop_descriptor, POLLIN, 0}};
      if (poll(descriptors, 2, -1) < 0) {
        if (errno == EINTR) continue;
        throw std::system_error(errno, std::generic_category(), "poll");
      }
      // The stop is looked at first: when both are ready, the signal is left unread.
      if (descriptors[1].revents != 0) return;
      if (descriptors[0].revents != 0) {
        signalfd_siginfo information{};
        const ssize_t count = read(signal_descriptor, &information, sizeof information);
        // The descriptor does not block, so a read that brings no full record just leads back to
        // poll.
        if (count != static_cast<ssize_t>(sizeof information)) continue;
        const int number = static_cast<int>(information.ssi_signo);
        // Set before the call, so that the handler and what it sets off already find Has_Arrived
        // true.
        the_signal_has_arrived = true;
        Trace.Write(std::string(number == SIGINT ? "SIGINT" : "SIGTERM") + " - the program ends");
        the_handler(number);
      }
    }
  } catch (...) {
    Trace.Termination(std::current_exception());
  }
}

}  // namespace

void Block() {
  const sigset_t signals = Termination_Signals();
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

void Start(Handler the_handler) {
  std::lock_guard guard(the_lock);
  if (the_listener.thread.joinable()) return;
  the_signal_has_arrived = false;
  const sigset_t signals = Termination_Signals();
  const int signal_descriptor = signalfd(-1, &signals, SFD_CLOEXEC | SFD_NONBLOCK);
  if (signal_descriptor < 0) throw std::system_error(errno, std::generic_category(), "signalfd");
  const int stop_descriptor = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (stop_descriptor < 0) {
    // Saved because close may change errno.
    const int error = errno;
    close(signal_descriptor);
    throw std::system_error(error, std::generic_category(), "eventfd");
  }
  the_listener.signal_descriptor = signal_descriptor;
  the_listener.stop_descriptor = stop_descriptor;
  the_listener.thread = std::thread(Listen, signal_descriptor, stop_descriptor, std::move(the_handler));
}

void Stop() {
  std::lock_guard guard(the_lock);
  if (!the_listener.thread.joinable()) return;
  // An eventfd takes writes of an 8-byte integer.
  const std::uint64_t one = 1;
  if (write(the_listener.stop_descriptor, &one, sizeof one) < 0) {
    Trace.Error("signal listener not stopped");
  }
  // The descriptors are closed only after the join, as the thread polls them until then. The
  // handler must not call Stop: it runs on the thread joined here.
  the_listener.thread.join();
  close(the_listener.signal_descriptor);
  close(the_listener.stop_descriptor);
  the_listener = Listener{};
}

bool Has_Arrived() { return the_signal_has_arrived; }

}  // namespace Os::Signals
