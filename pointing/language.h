// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The six languages of the user interface and the one chosen at start-up. The words
// shown in them are the lexicon's (sky/lexicon.h).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Language {

enum class Kind : std::uint8_t {
  English = 0,
  French = 1,
  German = 2,
  Greek = 3,
  Italian = 4,
  Spanish = 5,
};

constexpr std::array<Kind, 6> Kinds{Kind::English, Kind::French,  Kind::German,
                                    Kind::Greek,   Kind::Italian, Kind::Spanish};

// Makes The_Kind the language of all user-interface texts from now on (English until
// it is called). Only stores the value.
void Define(Kind the_kind);

// The current language.
Kind Actual();

// The upper-case name ("ENGLISH"); Strings::Legible_Of makes it "English".
std::string Image_Of(Kind item);

// The kind named by Name in any letter case ("german", "GERMAN"); none when Name is no
// kind's name (no trimming).
std::optional<Kind> Kind_Of(std::string_view name);

}  // namespace Language
