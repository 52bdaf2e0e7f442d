// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The alignment points AlignmentData/Data.txt: any file is read or refused with
// Error::Occurred, never another fault, and a correction grid built from it corrects
// every direction without leaving the angle range.
//
// Input: the file. A file of five or more good points per side builds the grid of that
// side, 512 x 512 cells: a few seconds per input under the sanitizers.

#include <cstdint>
#include <cstdlib>

#include "foundation/error.h"
#include "pointing/alignment.h"
#include "pointing/matrix.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  (void)Fuzz::Private_Home();
  Alignment::Start();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Matrix::Clear();  // Read builds a grid only when there is none
  Fuzz::Write(Alignment::Alignment_Filename(), Fuzz::Text_Of(data, size));
  try {
    Alignment::Read();
  } catch (const Error::Occurred&) {
    if (Error::Message().empty()) std::abort();
  }
  if (!Matrix::Is_Available()) return 0;
  for (std::uint32_t step = 0; step < 4096; ++step) {
    Angle::Value alt{step * 0x0010'0001u + 0x7F};
    Angle::Value az{step * 0x9E37'79B9u};
    Matrix::Correct(alt, az, (step & 1) != 0);
  }
  return 0;
}
