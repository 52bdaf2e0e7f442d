// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The planetarium's own files: its config.ini, data/user_locations.txt and the chosen
// landscape's landscape.ini. Any content is read or replaced by a default, never a
// fault; the site, language and landscape answers stay within their ranges.
//
// Input: the three files, in that order, separated by NUL bytes (a missing part is an
// empty file). The landscape file lies in the folder of the landscape "fuzz"; an
// installed landscape is looked for only in the private scratch folder.

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "pointing/stellarium.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

std::string The_Folder;
std::string The_System_Landscapes;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const std::string home = Fuzz::Private_Home();
  ::unsetenv("STELLARIUM_DATA_PATH");
  The_Folder = home + "/.stellarium";
  The_System_Landscapes = home + "/installed_landscapes";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view parts[3];
  std::string_view rest = Fuzz::Text_Of(data, size);
  for (std::string_view& part : parts) {
    const std::size_t end = rest.find('\0');
    part = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
  }
  Fuzz::Write(The_Folder + "/config.ini", parts[0]);
  Fuzz::Write(The_Folder + "/data/user_locations.txt", parts[1]);
  Fuzz::Write(The_Folder + "/landscapes/fuzz/landscape.ini", parts[2]);
  Stellarium::Start(The_System_Landscapes);
  Fuzz::Check(std::isfinite(Stellarium::Latitude()) && std::isfinite(Stellarium::Longitude()));
  (void)Stellarium::Altitude();
  (void)Stellarium::Language();
  (void)Stellarium::Landscape_Filename();
  Fuzz::Check(std::isfinite(Stellarium::Landscape_Rotation()));
  (void)Stellarium::Satellites_Filename();
  return 0;
}
