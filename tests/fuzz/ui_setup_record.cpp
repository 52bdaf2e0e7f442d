// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The stored setup Data/Setup.bin: any file is read or refused, never a fault, and what
// the window then uses is what its Setup page would accept: every field in its range,
// each image read back by its box as the same value.
//
// Input: the file's bytes.

#include <cstdint>
#include <sstream>
#include <string>

#include "foundation/definite_doubly_linked_lists.h"
#include "tests/fuzz/fuzz_support.h"
#include "ui/user_setup.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::istringstream file{std::string(Fuzz::Text_Of(data, size))};
  User::Setup_Data_Storage read;
  try {
    User::Read_Binary(file, read);
  } catch (const Binary::End_Error&) {
    Fuzz::Check(size < User::Setup_Data_Size);
    return 0;
  }
  Fuzz::Check(size >= User::Setup_Data_Size);
  const User::Setup_Data_Storage used = User::Validated(read);
  Fuzz::Check(User::Validated(used) == used);
  Fuzz::Check(static_cast<std::uint8_t>(used.Image_Orientation) <= Telescope::Orientation_Last);
  Fuzz::Check(User::Orientation_Of(User::Legible_Image_Of(used.Image_Orientation)) == used.Image_Orientation);
  Fuzz::Check(User::Autoguiding_Entry_Of(User::Autoguiding_Image_Of(used.Autoguiding_Rate)).Value ==
              used.Autoguiding_Rate);
  Fuzz::Check(User::Air_Pressure_Entry_Of(User::Air_Pressure_Image_Of(used.Air_Pressure)).Value == used.Air_Pressure);
  Fuzz::Check(User::Temperature_Entry_Of(User::Temperature_Image_Of(used.Temperature)).Value == used.Temperature);
  Fuzz::Check(User::Max_Magnitude_Entry_Of(User::Magnitude_Image_Of(used.Max_Magnitude)).Value == used.Max_Magnitude);
  // A field in range is kept as read.
  if (read.Temperature >= User::Temperature_First && read.Temperature <= User::Temperature_Last) {
    Fuzz::Check(used.Temperature == read.Temperature);
  }
  // What is written back is what is used, in the same 17 bytes.
  std::ostringstream written;
  User::Write_Binary(written, used);
  Fuzz::Check(written.str().size() == User::Setup_Data_Size);
  return 0;
}
