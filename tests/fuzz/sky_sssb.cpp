// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// Ephemeris tables of small bodies: any file is loaded or refused with Error::Occurred;
// the position function never fails.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "foundation/application.h"
#include "foundation/error.h"
#include "foundation/os_clock.h"
#include "sky/data.h"
#include "sky/sssb.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

Os::Clock::Manual* The_Clock = nullptr;
Name::Element_Data The_Entry;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Fuzz::Private_Home();
  The_Clock = new Os::Clock::Manual(Os::Clock::Utc(2026, 3, 20, 21));
  Os::Clock::Set_Source(The_Clock);
  Application::Start();
  Data::Start();
  The_Entry.Kind = Name::Object_Kind::Small_Solar_System_Body;
  The_Entry.Name = "Body";
  The_Entry.Source_Name = "Body";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Sssb::Reset_For_Tests();
  Fuzz::Write(Application::Composure("Body", "sssb"), Fuzz::Text_Of(data, size));
  try {
    if (!Sssb::Exists("Body")) std::abort();
  } catch (const Error::Occurred&) {
    (void)Error::Message();
    return 0;
  }
  const Name::Id item{Data::Kind::Favorites, false, false, &The_Entry, 0};
  const Time::Ut now = Time::Universal();
  for (const Time::Ut offset : {Time::Ut{0}, Time::One_Hour, Time::One_Day * 400, -Time::One_Day * 400}) {
    (void)Sssb::Direction_Of(item, now + offset);
  }
  return 0;
}
