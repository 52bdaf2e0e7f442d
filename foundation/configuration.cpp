// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "foundation/configuration.h"

#include <fstream>
#include <limits>

#include "foundation/file.h"
#include "foundation/line_reader.h"
#include "foundation/strings.h"
#include "foundation/text.h"

namespace Configuration {

namespace {

// Names are compared without regard to letter case (Latin-1, byte by byte).
bool Is_Equal(const std::string& left, const std::string& right) { return Text::Is_Equal(left, right, false); }

// Gives a pointer into the list itself, so that Read_Into can add items to a section it has met
// before; null when no name matches.
Section_Data* Section_Named(Section_List& sections, const std::string& name) {
  for (Section_Data& section : sections) {
    if (Is_Equal(section.Name, name)) return &section;
  }
  return nullptr;
}

// Searches in file order and stops at the first match. Read_Into uses it to refuse duplicates, the
// getters to look up a key.
const Item_Data* Item_With(const Item_List& items, const std::string& key) {
  for (const Item_Data& item : items) {
    if (Is_Equal(item.Key, key)) return &item;
  }
  return nullptr;
}

// Fills Sections line by line, with Current pointing at the section that receives items. Sections
// are added only at a header, which also sets Current anew. Returning early keeps everything
// stored so far.
void Read_Into(Section_List& sections, std::istream& file, const std::string& file_name, const Teller& tell) {
  // Must come before the line reader is made: the mark would otherwise be part of the first line
  // and hide a "[" there.
  const bool is_utf8 = Strings::Has_Skipped_Bom_8(file);
  Line_Reader::Lines lines(file, file_name, Maximum_Line_Length);
  Section_Data* current = nullptr;
  std::string raw;
  for (;;) {
    const Line_Reader::Outcome outcome = lines.Get(raw);
    if (outcome == Line_Reader::Outcome::End) return;
    // A line that long is no setting of the user's: it is told and passed over, and the
    // settings after it count.
    if (outcome == Line_Reader::Outcome::Too_Long) {
      if (tell) tell(lines.Too_Long_Text());
      continue;
    }
    std::string line = Strings::Trimmed(raw);
    if (!is_utf8) line = Strings::Utf8_Of(line);
    // Covers blank lines, and also means that a stray single character is passed over, whereas
    // "xy" inside a section has no "=" and ends the reading.
    if (line.size() < 2) continue;
    if (line.front() == ';' || line.front() == '#') continue;
    if (line.front() == '[') {
      if (line.back() != ']') return;
      const std::string name = line.substr(1, line.size() - 2);
      // A repeated header resumes the earlier section instead of opening a second one.
      current = Section_Named(sections, name);
      if (current == nullptr) {
        sections.push_back(Section_Data{name, {}});
        current = &sections.back();
      }
      continue;
    }
    // Lines before the first header belong to no section; they are dropped before the "=" test, so
    // they cannot end the reading.
    if (current == nullptr) continue;
    // Only the first "=" separates: "a = b=c" gives the key "a" and the value "b=c".
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos) return;
    Item_Data item{Strings::Trimmed(std::string_view(line).substr(0, equals)),
                   Strings::Trimmed(std::string_view(line).substr(equals + 1))};
    if (Item_With(current->Items, item.Key) == nullptr) current->Items.push_back(std::move(item));
  }
}

// Treats a null section like a missing key, so a getter can be given the result of Handle_For
// without a test.
const Item_Data* Found(const Section_Handle& the_section, const std::string& key) {
  if (!the_section) return nullptr;
  return Item_With(*the_section, key);
}

// The digit value of an extended digit, or 16 for anything else.
unsigned Digit_Of(char c) {
  if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<unsigned>(c - 'A' + 10);
  return 16;
}

constexpr std::uint64_t Limit = std::uint64_t{1} << 31;  // the largest magnitude of a negative value

// Digits of Base from Text[Position] with single underscores between them; false when
// there is no digit, an underscore is misplaced or the value exceeds Limit.
bool Numeral_Of(const std::string& text, std::size_t& position, unsigned base, std::uint64_t& value) {
  // Position is left on the first character that is no digit of the base, where Integer_Of goes on
  // with "#" or an exponent. In base 16 an "E" is itself a digit, so "16#1E2#" is 482 and not an
  // exponent form.
  value = 0;
  bool has_digit = false;
  while (position < text.size()) {
    const char c = text[position];
    if (c == '_') {
      // An underscore needs a digit on both sides: "1_000" passes, while "_1", "1__0" and "1_"
      // fail.
      if (!has_digit || position + 1 >= text.size() || Digit_Of(text[position + 1]) >= base) return false;
      ++position;
      continue;
    }
    const unsigned digit = Digit_Of(c);
    if (digit >= base) break;
    value = value * base + digit;
    // Tested after every digit, so the value is at most 2**31 before the next multiplication by at
    // most 16 and cannot overflow 64 bits.
    if (value > Limit) return false;
    has_digit = true;
    ++position;
  }
  return has_digit;
}

}  // namespace

File_Handle Handle_For(const std::string& file_name, const Teller& tell) {
  auto sections = std::make_shared<Section_List>();
  try {
    // Only an ordinary file is opened: a FIFO would hold the reader until somebody wrote.
    if (!File::Is_Readable(file_name)) return sections;
    std::ifstream file(file_name, std::ios::binary);
    if (file.is_open()) Read_Into(*sections, file, file_name, tell);
  } catch (...) {
    // What was read so far stays.
  }
  return sections;
}

File_Handle Handle_For(const std::string& file_name) { return Handle_For(file_name, Teller()); }

Section_Handle Handle_For(const File_Handle& for_handle, const std::string& section_name) {
  if (!for_handle) return nullptr;
  for (const Section_Data& section : *for_handle) {
    // Shares ownership of the whole file's tables while pointing at one section's items, so the
    // caller may let go of the file handle.
    if (Is_Equal(section.Name, section_name)) return Section_Handle(for_handle, &section.Items);
  }
  return nullptr;
}

std::string Value_Of(const Section_Handle& the_section, const std::string& key, const std::string& default_value) {
  const Item_Data* item = Found(the_section, key);
  if (item == nullptr) return default_value;
  const std::string& value = item->Value;
  // The length test keeps a lone quote from counting as both the opening and the closing one; a
  // value of two quotes gives an empty text.
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') return value.substr(1, value.size() - 2);
  return value;
}

// Needed for literal defaults: without this overload a character pointer would convert to bool in
// preference to std::string and select the Boolean getter. A null default counts as an empty text.
std::string Value_Of(const Section_Handle& the_section, const std::string& key, const char* default_value) {
  return Value_Of(the_section, key, std::string(default_value ? default_value : ""));
}

String_List::Item Value_Of(const Section_Handle& the_section, const std::string& key,
                           const String_List::Item& default_value) {
  const Item_Data* item = Found(the_section, key);
  if (item == nullptr) return default_value;
  try {
    return Strings::Trimmed_List_Of(Strings::Purge_Of(Strings::Item_Of(item->Value, ',', "")));
  } catch (...) {
    return default_value;
  }
}

// Reads a sign, a number, an optional based part and an optional exponent, in that order. For
// "-16#FF#E1" the first number 16 becomes the base, FF gives 255, the exponent multiplies by 16
// once, and the result is -4080. Result is written only on success.
bool Integer_Of(const std::string& text_as_read, std::int32_t& result) {
  const std::string text = Strings::Trimmed(text_as_read);
  std::size_t position = 0;
  bool negative = false;
  if (position < text.size() && (text[position] == '+' || text[position] == '-')) {
    negative = text[position] == '-';
    ++position;
  }
  std::uint64_t value = 0;
  if (!Numeral_Of(text, position, 10, value)) return false;
  std::uint64_t base = 10;
  if (position < text.size() && text[position] == '#') {
    // Digit_Of knows no digit above 15, so 16 is the largest base it can serve.
    if (value < 2 || value > 16) return false;
    base = value;
    ++position;
    if (!Numeral_Of(text, position, static_cast<unsigned>(base), value)) return false;
    if (position >= text.size() || text[position] != '#') return false;
    ++position;
  }
  if (position < text.size() && (text[position] == 'E' || text[position] == 'e')) {
    ++position;
    // Only a plus is skipped; in "1E-2" the minus is no digit, so the text is refused.
    if (position < text.size() && text[position] == '+') ++position;
    std::uint64_t exponent = 0;
    if (!Numeral_Of(text, position, 10, exponent)) return false;
    // The test for zero ends "0E2000000000" at once. Any other value at least doubles each time
    // and passes Limit within 32 steps, however large the exponent.
    for (std::uint64_t n = 0; n < exponent && value != 0; ++n) {
      value *= base;
      if (value > Limit) return false;
    }
  }
  // Anything left over refuses the whole text, as in "12 3" or "5x".
  if (position != text.size()) return false;
  if (negative) {
    if (value > Limit) return false;
    // Negated in 64 bits because 2**31 has no positive 32-bit form; "-2147483648" is accepted,
    // while the same digits without the minus are refused below.
    result = static_cast<std::int32_t>(-static_cast<std::int64_t>(value));
  } else {
    if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) return false;
    result = static_cast<std::int32_t>(value);
  }
  return true;
}

std::int32_t Value_Of(const Section_Handle& the_section, const std::string& key, std::int32_t default_value) {
  const Item_Data* item = Found(the_section, key);
  std::int32_t result = 0;
  if (item == nullptr || !Integer_Of(item->Value, result)) return default_value;
  return result;
}

// Other words such as "yes" or "1" give the default, and so does a quoted "true", since the quotes
// are still in the stored value.
bool Value_Of(const Section_Handle& the_section, const std::string& key, bool default_value) {
  const Item_Data* item = Found(the_section, key);
  if (item == nullptr) return default_value;
  const std::string value = Strings::Trimmed(item->Value);
  if (Is_Equal(value, "true")) return true;
  if (Is_Equal(value, "false")) return false;
  return default_value;
}

}  // namespace Configuration
