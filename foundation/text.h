// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// Small operations on growable texts (std::string, changed in place) and plain strings
// (std::string_view, read only): building, cutting, inserting, replacing, searching,
// comparing with or without regard to case, case changes, trimming, and translation
// between Latin-1 and the DOS code page 437.
//
// Characters are 8-bit; letter case follows Latin-1, byte by byte. Positions count
// from 1; 0 (Not_Found) is the answer of a search that finds nothing. A position or
// slice outside its text is a Constraint_Error.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/exceptions.h"

namespace Text {

enum class Direction : std::uint8_t { Forward = 0, Backward = 1 };

using Strings = std::vector<std::string>;
using Image_List = std::vector<std::shared_ptr<const std::string>>;

constexpr std::size_t Start_Of_Search = 0;  // a From_Position that stands for the whole text
constexpr std::size_t Start_Of_String = 1;
constexpr std::size_t Not_Found = 0;
inline const std::string Null_String{};
constexpr char Last_Ascii = '\x7F';
constexpr char No_Map = ' ';  // a character without a counterpart in the other code page

// Declared for the unit's users; no operation here raises it.
QV_DECLARE_EXCEPTION(Index_Error, "Text.Index_Error");

// The code-page-437 character of each Latin-1 character 16#A0# .. 16#FF#, and the
// Latin-1 character of each code-page-437 character 16#80# .. 16#FF#.
extern const std::array<char, 96> Latin1_To_Ecp437_Map;
extern const std::array<char, 128> Ecp437_To_Latin1_Map;

// --- building and cutting ------------------------------------------------------------

std::string String_Of(char the_character);
// The_Size characters of The_Text from From_Position on.
std::string String_Of(std::string_view the_text, std::size_t from_position, std::size_t the_size);

// Removes every character after position The_New_Length.
void Truncate(std::string& the_text, std::size_t the_new_length);
std::string Truncation_Of(std::string_view the_text, std::size_t the_new_length);

void Clear(std::string& the_text);

void Prepend_To(std::string& the_text, char the_character, std::size_t the_count = 1);
void Prepend_To(std::string& the_text, std::string_view the_string);
void Append_To(std::string& the_text, char the_character, std::size_t the_count = 1);
void Append_To(std::string& the_text, std::string_view the_string);

// Inserted before At_Position (length + 1 appends).
void Insert_In(std::string& the_text, std::size_t at_position, char the_character, std::size_t the_count = 1);
void Insert_In(std::string& the_text, std::size_t at_position, std::string_view the_string);

// The characters from At_Position on overwritten; the text grows when the new ones run
// past its end.
void Replace_In(std::string& the_text, std::size_t at_position, char the_character, std::size_t the_count = 1);
void Replace_In(std::string& the_text, std::size_t at_position, std::string_view the_string);

// The characters From .. To replaced; when To < From the new ones are inserted before
// From.
void Replace_Slice_In(std::string& the_text, std::size_t from, std::size_t to, char the_character,
                      std::size_t the_count = 1);
void Replace_Slice_In(std::string& the_text, std::size_t from, std::size_t to, std::string_view the_string);

// Removes the character at At_Position.
void Delete_From(std::string& the_text, std::size_t at_position);

// --- comparing and testing -------------------------------------------------------------

// Without case sensitivity both sides are lower-cased (Latin-1) before comparing.
bool Is_Equal(std::string_view left, std::string_view right, bool is_case_sensitive);

// Left compared with the one-character text Right, character codes in order.
bool Is_Equal(std::string_view left, char right) noexcept;
bool Is_Less(std::string_view left, char right) noexcept;
bool Is_Greater(std::string_view left, char right) noexcept;

bool Is_Null(std::string_view the_text) noexcept;
// No capital (small) letter in the text; true for the empty text.
bool Is_Lowercase(std::string_view the_text) noexcept;
bool Is_Uppercase(std::string_view the_text) noexcept;

// --- searching -------------------------------------------------------------------------

// The position of the first The_Character in In_String.
std::size_t Location_Of(char the_character, std::string_view in_string) noexcept;

// From_Position = Start_Of_Search: the first (Forward) or last (Backward) occurrence in
// the whole text. Otherwise Forward searches From_Position .. end and Backward
// 1 .. From_Position, where an occurrence must lie wholly inside. An empty pattern or a
// From_Position beyond the text is a Constraint_Error.
std::size_t Location_Of(std::string_view the_string, std::string_view in_string, std::size_t from_position,
                        Direction the_direction);
std::size_t Location_Of(char the_character, std::string_view in_string, std::size_t from_position,
                        Direction the_direction);

// The first position at or after From_Position that does not hold The_Character;
// From_Position itself when all from there on do.
std::size_t Location_After_All(char the_character, std::string_view in_string, std::size_t from_position);

bool Is_Found(char the_character, std::string_view in_string) noexcept;

// --- case and trimming -----------------------------------------------------------------

void Make_Lowercase(std::string& the_text) noexcept;
void Make_Uppercase(std::string& the_text) noexcept;
// The one character at At_Position.
void Make_Lowercase(std::string& the_text, std::size_t at_position);
void Make_Uppercase(std::string& the_text, std::size_t at_position);
std::string Lowercase_Of(std::string_view the_text);
std::string Uppercase_Of(std::string_view the_text);

// Blanks (' ' only) removed at both ends.
void Trim(std::string& the_text);
void Trim(std::string& the_text, char the_character);
void Trim_Leading(std::string& the_text, char the_character);
// A copy without blanks (' ' only; tabs stay) at both ends. Not Strings::Trimmed,
// which removes every character of code 32 or less (tabs, line ends).
std::string Trimmed(std::string_view the_text);
std::string Trimmed(std::string_view the_text, char the_character);
std::string Trimmed_Leading(std::string_view the_text, char the_character);

// --- code pages ------------------------------------------------------------------------

char Latin1_To_Ecp437(char the_character) noexcept;
char Ecp437_To_Latin1(char the_character) noexcept;
std::string Ecp_Of(std::string_view ansi_string);
// From the console's code page 437 to Latin-1, character by character. Not
// Strings::Ansi_Of, which decodes UTF-8 into Latin-1.
std::string Ansi_Of(std::string_view ecp_string);

}  // namespace Text
