// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// Errors meant for the user: one exception, Error::Occurred, and one pending message
// for the whole process. A catcher that adds context calls Raise_With again, so the
// user reads "outer (inner)".
#pragma once

#include <string>

#include "foundation/exceptions.h"

namespace Error {

QV_DECLARE_EXCEPTION(Occurred, "Error.Occurred");

// Stores Item as the pending message (or "Item (pending)" when one is pending) and
// raises Error::Occurred.
[[noreturn]] void Raise_With(const std::string& item);

// The pending message, which is emptied; "" when nothing is pending.
std::string Message();

}  // namespace Error
