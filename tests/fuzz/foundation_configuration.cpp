// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The ini-style settings reader on any file: reading never fails, every section and key
// it read is found again by its name, and every getter answers (a number it reads
// writes back to the same number).
//
// Input: the file.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "foundation/configuration.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

std::string The_File;

void Check(bool condition) {
  if (!condition) std::abort();
}

void Check_Number(const std::string& text) {
  std::int32_t number = 0;
  if (!Configuration::Integer_Of(text, number)) return;
  std::int32_t again = 0;
  Check(Configuration::Integer_Of(std::to_string(number), again) && again == number);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  The_File = Fuzz::Private_Home() + "/settings.ini";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Fuzz::Write(The_File, Fuzz::Text_Of(data, size));
  const Configuration::File_Handle file = Configuration::Handle_For(The_File);
  Check(file != nullptr);
  for (const Configuration::Section_Data& section : *file) {
    const Configuration::Section_Handle handle = Configuration::Handle_For(file, section.Name);
    Check(handle != nullptr && handle.get() == &section.Items);
    for (const Configuration::Item_Data& item : section.Items) {
      const std::string value = Configuration::Value_Of(handle, item.Key, "\x01");
      Check(value == item.Value || "\"" + value + "\"" == item.Value);
      (void)Configuration::Value_Of(handle, item.Key, std::int32_t{-1});
      (void)Configuration::Value_Of(handle, item.Key, false);
      for (const std::string& piece : Configuration::Value_Of(handle, item.Key, String_List::Item{})) {
        Check(piece.empty() ||
              (static_cast<unsigned char>(piece.front()) > 32 && static_cast<unsigned char>(piece.back()) > 32));
      }
      Check_Number(item.Value);
    }
  }
  Check_Number(std::string(Fuzz::Text_Of(data, size)));
  return 0;
}
