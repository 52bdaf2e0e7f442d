// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "foundation/semaphore.h"

namespace Semaphore {

void Binary::Wait() {
  std::unique_lock<std::mutex> guard(lock_);
  if (is_signaled_) {
    is_signaled_ = false;
    return;
  }
  const std::uint64_t ticket = next_ticket_++;
  changed_.wait(guard, [&] { return ticket < released_; });
}

void Binary::Signal() {
  {
    const std::lock_guard<std::mutex> guard(lock_);
    if (released_ == next_ticket_) {
      is_signaled_ = true;
      return;
    }
    ++released_;
  }
  changed_.notify_all();
}

}  // namespace Semaphore
