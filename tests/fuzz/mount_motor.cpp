// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The stored mount state Data/Telescope.bin: any file is taken whole, or counts as damaged,
// never a fault. The mount then stands within its axis limits; a file taken is written back
// as the state the drive holds, a damaged one leaves the position unknown (never parked)
// and stays as it was.
//
// Input: the file.

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>

#include "foundation/persistent.h"
#include "mount/motor.h"
#include "mount/motor_seams.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

std::string The_File;

// Maximum speed 2 degrees/s, accelerations 1 and 0.5 degrees/s**2, park at (90, 40),
// pole height 50, meridian flip offset 10, 0.01 degrees per step.
void Define() {
  Device::Steps_Per_Revolution steps;
  steps[Device::D1] = 36000;
  steps[Device::D2] = 36000;
  Motor::Define(Angle::Of_Degrees(1.0), Angle::Of_Degrees(0.5), Angle::Of_Degrees(2.0),
                Motor::Position_Of(Angle::Of_Degrees(90.0), Angle::Of_Degrees(40.0)), Angle::Of_Degrees(50.0),
                Angle::Of_Degrees(10.0), 1'000'000, steps);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  (void)Fuzz::Private_Home();
  The_File = Persistent_Storage::Filename_Of("Telescope");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string content{Fuzz::Text_Of(data, size)};
  Fuzz::Write(The_File, content);
  Motor::Start();
  Define();
  const Motor::Stored_Data state = Motor::Stored_State();
  Fuzz::Check(Motor::In_Limits(state.Actual_Position));
  bool is_taken = false;
  if (size == Motor::Stored_Data_Size) {
    Motor::Stored_Image image;
    std::copy(data, data + image.size(), image.begin());
    const std::optional<Motor::Stored_Data> stored = Motor::Stored_Data_Of(image);
    is_taken = stored && Motor::In_Limits(stored->Actual_Position);
    if (is_taken) Fuzz::Check(Motor::Image_Of(state) == image);
  }
  Fuzz::Check(Motor::Position_Is_Known() == is_taken);
  if (!is_taken) Fuzz::Check(!state.Is_Parked);
  Motor::Finish();
  std::ifstream file(The_File, std::ios::binary);
  const std::string written{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  const Motor::Stored_Image image = Motor::Image_Of(state);
  Fuzz::Check(written == (is_taken ? std::string(image.begin(), image.end()) : content));
  return 0;
}
