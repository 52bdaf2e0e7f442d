// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The favorites file: any text is read or refused with Error::Occurred, and the entries
// stored are linked in their order (enumerated, Caldwell, Messier; by number); the names
// read ahead from the file are at most one per line.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/application.h"
#include "foundation/error.h"
#include "sky/data.h"
#include "sky/favorites.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Fuzz::Private_Home();
  Application::Start();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Data::Reset_For_Tests();  // the objects of new-object lines
  std::istringstream input{std::string(Fuzz::Text_Of(data, size))};
  std::deque<Name::Element_Data> entries;
  Name::Element_Access first = nullptr;
  try {
    Favorites::Read(input, "Favorites.txt", first, [&entries](bool is_landmark) {
      entries.emplace_back().Is_Landmark = is_landmark;
      return &entries.back();
    });
  } catch (const Error::Occurred&) {
    (void)Error::Message();
  }
  std::size_t count = 0;
  for (Name::Element_Access entry = first; entry != nullptr; entry = entry->Next) {
    count += 1;
    if (entry->Next != nullptr &&
        (entry->Next->Number_Id < entry->Number_Id ||
         (entry->Next->Number_Id == entry->Number_Id && entry->Next->Number < entry->Number))) {
      std::abort();
    }
  }
  if (count != entries.size()) std::abort();

  // The names read ahead of the reading: at most one per line.
  const std::string_view text = Fuzz::Text_Of(data, size);
  Fuzz::Write(Favorites::Filename(), text);
  const std::vector<std::string> names = Favorites::Target_Names();
  if (names.size() > static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1) std::abort();
  return 0;
}
