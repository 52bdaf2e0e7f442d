// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "foundation/error.h"

#include <mutex>

namespace Error {

namespace {
std::mutex the_lock;
std::string the_pending_message;
}  // namespace

void Raise_With(const std::string& item) {
  {
    std::lock_guard<std::mutex> guard(the_lock);
    if (the_pending_message.empty()) {
      the_pending_message = item;
    } else {
      the_pending_message = item + " (" + the_pending_message + ")";
    }
  }
  throw Occurred();
}

std::string Message() {
  std::lock_guard<std::mutex> guard(the_lock);
  std::string result;
  result.swap(the_pending_message);
  return result;
}

}  // namespace Error
