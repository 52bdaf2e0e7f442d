// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// Semaphore::Binary: an auto-reset event. One thread waits until another signals; the
// signal is consumed by the wait. Signals do not count: two Signals before a Wait
// release one Wait. Waiters are released one per Signal, in the order they began to
// wait. There is no time-out.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace Semaphore {

class Binary {
 public:
  Binary() = default;
  Binary(const Binary&) = delete;
  Binary& operator=(const Binary&) = delete;

  // Waits until the object is signalled, then resets it.
  void Wait();

  // Signals the object, releasing the first waiter (if any).
  void Signal();

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  // Set only while nobody waits: a Signal that finds a waiter releases it at once, so
  // that no signal is lost between the release and the waiter's wake-up.
  bool is_signaled_ = false;
  std::uint64_t next_ticket_ = 0;  // handed to the next waiter
  std::uint64_t released_ = 0;     // the waiters with a smaller ticket may go
};

}  // namespace Semaphore
