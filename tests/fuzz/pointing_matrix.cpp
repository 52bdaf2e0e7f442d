// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The stored correction grid Data/Matrix.bin: any file is taken, refused or kept as damaged,
// never a fault, and a grid that is taken corrects every direction without leaving the
// angle range.
//
// Input: byte 0 bit 0 clear: the rest is the file as it is. Set: the file is a complete
// grid (a count of 1024 rows of 512 cells) whose bytes repeat the rest of the input, so
// that the fuzzer shapes whole grids with a short input.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "foundation/persistent.h"
#include "pointing/matrix.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

std::string The_File;

std::string Complete_Grid(std::string_view pattern) {
  constexpr std::uint32_t rows = Matrix::Complete_Row_Count;
  std::string file(4 + rows * sizeof(Matrix::Az_Data), '\0');
  for (int k = 0; k < 4; ++k) file[k] = static_cast<char>(rows >> (8 * k));
  if (pattern.empty()) return file;
  // The pattern, then what is filled so far copied behind itself until the grid is full.
  char* const grid = file.data() + 4;
  const std::size_t size = file.size() - 4;
  std::size_t filled = std::min(pattern.size(), size);
  std::memcpy(grid, pattern.data(), filled);
  while (filled < size) {
    const std::size_t count = std::min(filled, size - filled);
    std::memcpy(grid + filled, grid, count);
    filled += count;
  }
  return file;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  (void)Fuzz::Private_Home();
  The_File = Persistent_Storage::Filename_Of("Matrix");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view rest = Fuzz::Text_Of(data + 1, size - 1);
  Fuzz::Write(The_File, (data[0] & 1) != 0 ? Complete_Grid(rest) : std::string(rest));
  Matrix::Start();
  if (Matrix::Is_Available()) {
    for (std::uint32_t step = 0; step < 4096; ++step) {
      Angle::Value alt{step * 0x0010'0001u + 0x7F};
      Angle::Value az{step * 0x9E37'79B9u};
      Matrix::Correct(alt, az, (step & 1) != 0);
    }
  }
  Matrix::Finish();
  return 0;
}
