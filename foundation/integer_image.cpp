// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "foundation/integer_image.h"

namespace Integer_Image {

std::string Image_Of(std::int64_t value) { return (value < 0 ? "" : " ") + std::to_string(value); }

}  // namespace Integer_Image
