// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The panorama picture reader with whatever file a landscape may hold: a picture is read
// or refused (Unknown_File), never a fault, and every column of a picture read has a
// limit within the rows above its middle.

#include <cstdint>
#include <string>

#include "pointing/alpha.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

std::string The_Picture;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  The_Picture = Fuzz::Private_Home() + "/panorama.png";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Fuzz::Write(The_Picture, Fuzz::Text_Of(data, size));
  try {
    const Alpha::Limits limits = Alpha::Limits_Of(The_Picture);
    Fuzz::Check(!limits.empty());
    for (const Alpha::Row limit : limits) Fuzz::Check(limit <= Alpha::Last_Row() + 1);
  } catch (const Alpha::Unknown_File&) {
  }
  return 0;
}
