// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "foundation/semaphore.h"

namespace Semaphore {

void Binary::Wait() {
  std::unique_lock<std::mutex> guard(lock_);
  const std::uint64_t ticket = next_ticket_++;
  changed_.wait(guard, [&] { return is_signaled_ && serving_ == ticket; });
  is_signaled_ = false;
  ++serving_;
}

void Binary::Signal() {
  {
    const std::lock_guard<std::mutex> guard(lock_);
    is_signaled_ = true;
  }
  changed_.notify_all();
}

}  // namespace Semaphore
