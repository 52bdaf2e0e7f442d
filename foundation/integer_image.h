// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The decimal image of a whole number as the log and the files show it: a blank before
// a number that is not negative, a minus sign before a negative one (" 12", " 0", "-5").
#pragma once

#include <cstdint>
#include <string>

namespace Integer_Image {

std::string Image_Of(std::int64_t value);

}  // namespace Integer_Image
