// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The horizon file Horizon.csv: any file is read or refused with Error::Occurred, never
// another fault, and the horizon built from it answers Is_Above for every direction.
//
// Input: the file.

#include <cstdint>
#include <cstdlib>

#include "astronomy/earth.h"
#include "foundation/error.h"
#include "pointing/sky_line.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  (void)Fuzz::Private_Home();
  Sky_Line::Start();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Fuzz::Write(Sky_Line::Actual_Filename(), Fuzz::Text_Of(data, size));
  try {
    Sky_Line::Read();
  } catch (const Error::Occurred&) {
    if (Error::Message().empty()) std::abort();
  }
  // Every cell of the table and the points between them, at a few altitudes.
  for (std::uint32_t az = 0; az < 4096; ++az) {
    for (const std::uint32_t alt : {0u, 1u << 20, 1u << 28, 0x3FFF'FFFFu}) {
      const std::uint32_t units = (az << 20) + (az * 0x9E37u & 0xFFFFFu);
      (void)Sky_Line::Is_Above(Earth::Direction_Of(Angle::Value{alt}, Angle::Value{units}, false));
    }
  }
  return 0;
}
