// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The parameter file Quorvale.ini: any file is read or refused with Error::Occurred,
// never another fault, and what is read keeps the promises of the accessors.
//
// Input: the file. The target places a few lines before it that keep the reading off
// devices, the network and other programs: with "Serial Port = None" and an empty
// "Program" first (the first occurrence of a key wins) no serial port is opened, no host
// name looked up and no planetarium started. A byte-order mark stays in front.

#include <cstdint>
#include <string>

#include "foundation/error.h"
#include "foundation/strings.h"
#include "pointing/parameter.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

constexpr std::string_view Confinement =
    "[Telescope]\n"
    "Serial Port = None\n"
    "[Stellarium]\n"
    "Program =\n"
    "[Fuzz]\n";

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  (void)Fuzz::Private_Home();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text = Fuzz::Text_Of(data, size);
  std::string file;
  if (Strings::Has_Bom_8(text)) {
    file = Strings::Bom_8;
    text.remove_prefix(Strings::Bom_8.size());
  }
  file += Confinement;
  file += text;
  Fuzz::Write(Parameter::Filename(), file);
  try {
    Parameter::Read();
  } catch (const Error::Occurred&) {
    Fuzz::Check(!Error::Message().empty());
    return 0;
  }
  Fuzz::Check(Parameter::Telescope_Connection().Kind == Parameter::Connection_Kind::Is_Simulated);
  const Angle::Values speeds = Parameter::Moving_Speeds();
  Fuzz::Check(speeds.size() >= 2 && Parameter::Maximum_Speed() == speeds.back());
  for (const Angle::Value speed : speeds) Fuzz::Check(speed.Units < Angle::Semi_Circle.Units);
  const Device::Steps_Per_Revolution steps = Parameter::Steps_Per_Revolution();
  for (const auto drive : Device::Drives) Fuzz::Check(Device::Is_Step_Number(steps[drive]));
  Fuzz::Check(Parameter::Clocks_Per_Second() >= 1);
  const Stellarium::Magnitude magnitude = Parameter::Magnitude_Maximum();
  Fuzz::Check(magnitude >= Stellarium::Magnitude{Stellarium::Magnitude::First} &&
              magnitude <= Stellarium::Magnitude{Stellarium::Magnitude::Last});
  return 0;
}
