// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The words the program shows or recognises in all six user-interface languages:
// planets, sun and moon, bright stars, famous nebulae and galaxies, object classes,
// menu and status words, compass letters. A word is shown in the current language
// (Language::Actual) and recognised in any of them, so a favorites file written in one
// language still works after the language changed. Texts are UTF-8.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/exceptions.h"
#include "pointing/language.h"

namespace Lexicon {

enum class Word : std::uint8_t {
  Albireo = 0,
  Aldebaran = 1,
  All_Objects = 2,
  Altair = 3,
  Andromeda_Galaxie = 4,
  Arkturus = 5,
  Betelgeuse = 6,
  Camera = 7,
  Catalog = 8,
  Clusters = 9,
  Deneb = 10,
  East = 11,
  Eskimo_Nebula = 12,
  Fans = 13,
  Favorites = 14,
  Galaxies = 15,
  Hubbles_Nebula = 16,
  Jupiter = 17,
  Mars = 18,
  Mercury = 19,
  Mizar = 20,
  Moon = 21,
  Multiple_Stars = 22,
  Neos = 23,
  Nebulas = 24,
  Neptune = 25,
  North = 26,
  Ocular = 27,
  Off = 28,
  On = 29,
  Open_Clusters = 30,
  Orion_Nebula = 31,
  Park_Position = 32,
  Pluto = 33,
  Polaris = 34,
  Pollux = 35,
  Procyon = 36,
  Quasars = 37,
  Regulus = 38,
  Rigel = 39,
  Ring_Nebula = 40,
  Road_Sign = 41,
  Saturn = 42,
  Saturn_Nebula = 43,
  Selection = 44,
  Sirius = 45,
  Solar_System = 46,
  South = 47,
  Stars = 48,
  Sun = 49,
  Target = 50,
  Uranus = 51,
  Vega = 52,
  Veil_Nebula = 53,
  Venus = 54,
  West = 55,
  Whirlpool_Galaxy = 56,
  Wild_Duck_Cluster = 57,
};

inline constexpr int Number_Of_Words = 58;

QV_DECLARE_EXCEPTION(Not_Found, "Lexicon.Not_Found");

// The word's text in the current language.
std::string Image_Of(Word item);

// The word's text in the given language (the table as stored).
std::string_view Text_Of(Word item, Language::Kind in_language);

// True when Name equals one of the six texts of For_Word byte for byte (case matters,
// no trimming, no normalisation).
bool Found(std::string_view name, Word for_word);

// The first word (in the order of the enumeration) of which Name is one of the texts;
// raises Not_Found when there is none.
Word Word_Of(std::string_view name);

}  // namespace Lexicon
