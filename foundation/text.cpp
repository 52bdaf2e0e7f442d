// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "foundation/text.h"

#include <algorithm>

#include "foundation/strings.h"

namespace Text {

namespace {

// Code page 437, 16#80# .. 16#FF#, to Latin-1; the blank where Latin-1 has no
// counterpart (box drawing, Greek, mathematics and the like).
constexpr std::array<unsigned char, 128> Ecp437_To_Latin1_Codes = {
    0xC7, 0xFC, 0xE9, 0xE2, 0xE4, 0xE0, 0xE5, 0xE7, 0xEA, 0xEB, 0xE8, 0xEF, 0xEE, 0xEC, 0xC4, 0xC5, 0xC9, 0xE6, 0xC6,
    0xF4, 0xF6, 0xF2, 0xFB, 0xF9, 0xFF, 0xD6, 0xDC, 0xA2, 0xA3, 0xA5, 0x20, 0x20, 0xE1, 0xED, 0xF3, 0xFA, 0xF1, 0xD1,
    0xAA, 0xBA, 0xBF, 0x20, 0xAC, 0xBD, 0xBC, 0xA1, 0xAB, 0xBB, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20,
    0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20,
    0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20,
    0x20, 0x20, 0xDF, 0x20, 0x20, 0x20, 0x20, 0xB5, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0xB1,
    0x20, 0x20, 0x20, 0x20, 0xF7, 0x20, 0xB0, 0x20, 0xB7, 0x20, 0x20, 0xB2, 0x20, 0xA0,
};

// The codes are listed as unsigned char because values above 0x7F would be narrowing errors in a
// list of char where char is signed. This function does the conversion element by element, and
// being constexpr it lets the public map be computed at compile time.
constexpr std::array<char, 128> Ecp437_To_Latin1_Table() {
  std::array<char, 128> map{};
  for (std::size_t i = 0; i < map.size(); ++i) map[i] = static_cast<char>(Ecp437_To_Latin1_Codes[i]);
  return map;
}

// The inverse of the table above.
constexpr std::array<char, 96> Latin1_To_Ecp437_Table() {
  std::array<char, 96> map{};
  // The blank fill has to come before the loop. The loop writes only the slots that some code page
  // 437 character maps to, and without the fill the remaining slots would hold NUL instead of
  // No_Map.
  map.fill(No_Map);
  for (std::size_t i = 0; i < Ecp437_To_Latin1_Codes.size(); ++i) {
    const unsigned latin1 = Ecp437_To_Latin1_Codes[i];
    // Blank entries (0x20) are skipped because they stand for "no counterpart", and subtracting
    // 0xA0 from them would give an index far outside the map. For i = 0 the code is 0xC7, so
    // map[0x27] becomes 0x80.
    if (latin1 >= 0xA0) map[latin1 - 0xA0] = static_cast<char>(0x80 + i);
  }
  return map;
}

// Positions count from 1, so 0 is refused. Callers that touch an existing character pass the
// length as last; callers that insert or overwrite pass length + 1, which admits the place just
// after the end. With last = 0 no position passes, so an empty text has no valid character
// position.
void Check_Position(std::size_t position, std::size_t last) {
  if (position < 1 || position > last) throw Constraint_Error("position out of range");
}

// Going through unsigned char keeps codes from 0x80 up positive where char is signed. Without it
// they would compare below ASCII and give wrong indexes into the code page maps.
unsigned Code_Of(char the_character) noexcept { return static_cast<unsigned char>(the_character); }

// Returns a 0-based index, unlike the public functions. When the whole text consists of the
// character the result is the size, which both erase and substr accept.
std::size_t First_Not(std::string_view the_text, char the_character) noexcept {
  std::size_t first = 0;
  while (first < the_text.size() && the_text[first] == the_character) ++first;
  return first;
}

// Returns the 0-based index just past the last differing character, or 0 when there is none, so
// that the result minus First_Not is the length of what remains.
std::size_t Last_Not(std::string_view the_text, char the_character) noexcept {
  std::size_t last = the_text.size();
  while (last > 0 && the_text[last - 1] == the_character) --last;
  return last;
}

}  // namespace

// Both maps come from constexpr functions over the same code table, so they are constant
// initialized and already filled when static objects in other units are constructed. Neither
// depends on the other.
const std::array<char, 96> Latin1_To_Ecp437_Map = Latin1_To_Ecp437_Table();
const std::array<char, 128> Ecp437_To_Latin1_Map = Ecp437_To_Latin1_Table();

// --- building and cutting ------------------------------------------------------------

std::string String_Of(char the_character) { return std::string(1, the_character); }

std::string String_Of(std::string_view the_text, std::size_t from_position, std::size_t the_size) {
  // An empty slice is answered before the position check, so a size of 0 is accepted with whatever
  // position comes with it.
  if (the_size == 0) return {};
  Check_Position(from_position, the_text.size());
  // The position check comes first so that this subtraction cannot wrap. In a text of 5
  // characters, position 4 leaves 5 - 4 + 1 = 2 characters, and a size of 3 throws. Writing it as
  // a sum could overflow for a huge size.
  if (the_size > the_text.size() - from_position + 1) throw Constraint_Error("slice out of range");
  return std::string(the_text.substr(from_position - 1, the_size));
}

void Truncate(std::string& the_text, std::size_t the_new_length) {
  // The comparison is needed because resize would pad a shorter text with NUL characters up to the
  // new length.
  if (the_text.size() > the_new_length) the_text.resize(the_new_length);
}

std::string Truncation_Of(std::string_view the_text, std::size_t the_new_length) {
  // substr clamps the count to what is there, so a length beyond the end gives the whole text.
  return std::string(the_text.substr(0, the_new_length));
}

void Clear(std::string& the_text) { the_text.clear(); }

void Prepend_To(std::string& the_text, char the_character, std::size_t the_count) {
  the_text.insert(0, the_count, the_character);
}

void Prepend_To(std::string& the_text, std::string_view the_string) { the_text.insert(0, the_string); }

void Append_To(std::string& the_text, char the_character, std::size_t the_count) {
  the_text.append(the_count, the_character);
}

void Append_To(std::string& the_text, std::string_view the_string) { the_text.append(the_string); }

void Insert_In(std::string& the_text, std::size_t at_position, char the_character, std::size_t the_count) {
  // The run of characters is built as a temporary string that lives until the call returns, and
  // the string overload does the position check. A count of 0 still has its position checked.
  Insert_In(the_text, at_position, std::string(the_count, the_character));
}

void Insert_In(std::string& the_text, std::size_t at_position, std::string_view the_string) {
  Check_Position(at_position, the_text.size() + 1);
  the_text.insert(at_position - 1, the_string);
}

void Replace_In(std::string& the_text, std::size_t at_position, char the_character, std::size_t the_count) {
  Replace_In(the_text, at_position, std::string(the_count, the_character));
}

void Replace_In(std::string& the_text, std::size_t at_position, std::string_view the_string) {
  Check_Position(at_position, the_text.size() + 1);
  // replace clamps the count to the end of the text, which is what lets the text grow. Writing
  // "XYZ" at position 3 of "abc" removes only "c" and gives "abXYZ".
  the_text.replace(at_position - 1, the_string.size(), the_string);
}

void Replace_Slice_In(std::string& the_text, std::size_t from, std::size_t to, char the_character,
                      std::size_t the_count) {
  Replace_Slice_In(the_text, from, to, std::string(the_count, the_character));
}

void Replace_Slice_In(std::string& the_text, std::size_t from, std::size_t to, std::string_view the_string) {
  Check_Position(from, the_text.size() + 1);
  // To may lie beyond the end and is cut to the length. With length 5, from 4 and to 9, 5 - 4 + 1
  // = 2 characters go. With from = 6, the unsigned arithmetic 5 - 6 + 1 wraps back to 0, so the
  // new text is simply appended.
  const std::size_t removed = to < from ? 0 : std::min(to, the_text.size()) - from + 1;
  the_text.replace(from - 1, removed, the_string);
}

void Delete_From(std::string& the_text, std::size_t at_position) {
  // The limit is the length itself, not length + 1, because a character must exist there; an empty
  // text therefore throws.
  Check_Position(at_position, the_text.size());
  the_text.erase(at_position - 1, 1);
}

// --- comparing and testing -------------------------------------------------------------

bool Is_Equal(std::string_view left, std::string_view right, bool is_case_sensitive) {
  // Lower-casing works byte by byte and keeps the length, so different sizes settle the answer.
  // The check also protects std::equal below, which reads as many characters from right as left
  // has.
  if (left.size() != right.size()) return false;
  if (is_case_sensitive) return left == right;
  return std::equal(left.begin(), left.end(), right.begin(),
                    [](char l, char r) { return ::Strings::Lowercase_Of(l) == ::Strings::Lowercase_Of(r); });
}

bool Is_Equal(std::string_view left, char right) noexcept { return left.size() == 1 && left[0] == right; }

// An empty text sorts before every one-character text. When the first characters match the answer
// is false, since left is then equal or longer: "a" and "ab" are both not less than 'a'.
bool Is_Less(std::string_view left, char right) noexcept { return left.empty() || Code_Of(left[0]) < Code_Of(right); }

bool Is_Greater(std::string_view left, char right) noexcept {
  // With equal first characters the longer text is the greater one, so "ab" is greater than 'a'
  // while "a" is not.
  return !left.empty() && (Code_Of(left[0]) > Code_Of(right) || (left[0] == right && left.size() > 1));
}

bool Is_Null(std::string_view the_text) noexcept { return the_text.empty(); }

bool Is_Lowercase(std::string_view the_text) noexcept { return ::Strings::Is_Lowercase(the_text); }

bool Is_Uppercase(std::string_view the_text) noexcept { return ::Strings::Is_Uppercase(the_text); }

// --- searching -------------------------------------------------------------------------

std::size_t Location_Of(char the_character, std::string_view in_string) noexcept {
  return ::Strings::Location_Of(the_character, in_string, ::Strings::Direction::Forward);
}

std::size_t Location_Of(std::string_view the_string, std::string_view in_string, std::size_t from_position,
                        Direction the_direction) {
  // Start_Of_Search is 0, which Check_Position would refuse, so the whole-text search has to
  // branch off before it.
  if (from_position == Start_Of_Search) {
    return ::Strings::Location_Of(
        the_string, in_string,
        the_direction == Direction::Forward ? ::Strings::Direction::Forward : ::Strings::Direction::Backward);
  }
  if (the_string.empty()) throw Constraint_Error("empty search pattern");
  Check_Position(from_position, in_string.size());
  // Backward cuts the text after from_position first, so a match cannot reach past it. For "bc" in
  // "abcabc" from 5, the cut text is "abcab" and the answer is 2, not 5. Forward from 3 starts at
  // index 2 and answers 5.
  const std::size_t at = the_direction == Direction::Forward ? in_string.find(the_string, from_position - 1)
                                                             : in_string.substr(0, from_position).rfind(the_string);
  return at == std::string_view::npos ? Not_Found : at + 1;
}

std::size_t Location_Of(char the_character, std::string_view in_string, std::size_t from_position,
                        Direction the_direction) {
  // The view points at the by-value parameter, which stays alive for the whole call. It is never
  // empty, so the empty-pattern error cannot arise here.
  return Location_Of(std::string_view(&the_character, 1), in_string, from_position, the_direction);
}

std::size_t Location_After_All(char the_character, std::string_view in_string, std::size_t from_position) {
  Check_Position(from_position, in_string.size());
  const std::size_t at = in_string.find_first_not_of(the_character, from_position - 1);
  // From "   x" at 1 the answer is 4; from three blanks at 2 it is 2. A caller who must tell
  // "nothing else found" from "already at another character" has to look at the character at the
  // returned position.
  return at == std::string_view::npos ? from_position : at + 1;
}

bool Is_Found(char the_character, std::string_view in_string) noexcept {
  return ::Strings::Found(the_character, in_string);
}

// --- case and trimming -----------------------------------------------------------------

void Make_Lowercase(std::string& the_text) noexcept {
  for (char& c : the_text) c = ::Strings::Lowercase_Of(c);
}

void Make_Uppercase(std::string& the_text) noexcept {
  for (char& c : the_text) c = ::Strings::Uppercase_Of(c);
}

void Make_Lowercase(std::string& the_text, std::size_t at_position) {
  Check_Position(at_position, the_text.size());
  the_text[at_position - 1] = ::Strings::Lowercase_Of(the_text[at_position - 1]);
}

void Make_Uppercase(std::string& the_text, std::size_t at_position) {
  Check_Position(at_position, the_text.size());
  the_text[at_position - 1] = ::Strings::Uppercase_Of(the_text[at_position - 1]);
}

std::string Lowercase_Of(std::string_view the_text) {
  std::string result(the_text);
  Make_Lowercase(result);
  return result;
}

std::string Uppercase_Of(std::string_view the_text) {
  std::string result(the_text);
  Make_Uppercase(result);
  return result;
}

void Trim(std::string& the_text) { Trim(the_text, ' '); }

// Trimmed builds a separate string before the assignment, so the text is not overwritten while the
// view of it is still being read.
void Trim(std::string& the_text, char the_character) { the_text = Trimmed(the_text, the_character); }

void Trim_Leading(std::string& the_text, char the_character) { the_text.erase(0, First_Not(the_text, the_character)); }

std::string Trimmed(std::string_view the_text) { return Trimmed(the_text, ' '); }

std::string Trimmed(std::string_view the_text, char the_character) {
  const std::size_t first = First_Not(the_text, the_character);
  // This covers the empty text and one made up of the character alone. Past this point a differing
  // character exists, so Last_Not is greater than first: for "  ab " they are 4 and 2, giving
  // length 2.
  if (first == the_text.size()) return {};
  return std::string(the_text.substr(first, Last_Not(the_text, the_character) - first));
}

std::string Trimmed_Leading(std::string_view the_text, char the_character) {
  return std::string(the_text.substr(First_Not(the_text, the_character)));
}

// --- code pages ------------------------------------------------------------------------

char Latin1_To_Ecp437(char the_character) noexcept {
  const unsigned code = Code_Of(the_character);
  if (code < 0x80) return the_character;
  // The map starts at 0xA0, so codes 0x80 to 0x9F have no slot and must be answered before the
  // subtraction below.
  if (code < 0xA0) return No_Map;
  return Latin1_To_Ecp437_Map[code - 0xA0];
}

char Ecp437_To_Latin1(char the_character) noexcept {
  const unsigned code = Code_Of(the_character);
  return code < 0x80 ? the_character : Ecp437_To_Latin1_Map[code - 0x80];
}

std::string Ecp_Of(std::string_view ansi_string) {
  std::string result(ansi_string);
  // One byte becomes one byte, so length and positions are kept. Characters without a counterpart
  // turn into blanks, so converting there and back need not restore the text.
  for (char& c : result) c = Latin1_To_Ecp437(c);
  return result;
}

std::string Ansi_Of(std::string_view ecp_string) {
  std::string result(ecp_string);
  for (char& c : result) c = Ecp437_To_Latin1(c);
  return result;
}

}  // namespace Text
