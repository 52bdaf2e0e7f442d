// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The standard image of a 64-bit floating-point number in the log: 15 significant
// digits in exponent form, a blank or a minus sign first (" 1.25000000000000E-01").
// What is no number shows as "NaN", "+Inf" or "-Inf".
#pragma once

#include <string>

namespace Real_Image {

std::string Image_Of(double value);

}  // namespace Real_Image
