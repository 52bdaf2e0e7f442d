// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "foundation/real_image.h"

#include <cmath>
#include <cstdio>

namespace Real_Image {

std::string Image_Of(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0.0 ? "+Inf" : "-Inf";
  char image[40];
  std::snprintf(image, sizeof image, "%.14E", value);
  return image[0] == '-' ? std::string(image) : std::string(" ") + image;
}

}  // namespace Real_Image
