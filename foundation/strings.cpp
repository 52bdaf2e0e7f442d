// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "foundation/strings.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace Strings {

namespace {

// Packs a list of strings into one heap block, 3-byte start positions first and then the
// characters back to back, and adds text helpers that mostly work byte by byte. Lists are made
// through Builder, which checks the sizes, allocates the block, takes the start positions and
// characters, and gives the finished Item away. Positions count from 1, and an element ends where
// the next one starts, so no lengths or terminators are stored. The functions that make lists
// first work out the exact count and length, then fill the block; concatenation goes through
// Joined. The text helpers return new strings and keep no state between calls.
constexpr std::size_t Position_Size = 3;  // bytes per start position

// The argument has 64 bits so that a sum or a counting pass can be checked before it is narrowed
// to Element_Count.
void Check_Count(std::uint64_t count) {
  if (count > Max_Count) throw Constraint_Error("too many elements");
}

void Check_Length(std::uint64_t length) {
  if (length > Max_Data_Length) throw Constraint_Error("string list too long");
}

// The limit, 16,777,215, is the largest number that 3 bytes hold. An empty last element starts at
// Length + 1, so a position can fail here although the length itself passed Check_Length.
void Check_Position(std::uint64_t position) {
  if (position > Max_Data_Length) throw Constraint_Error("string list position out of range");
}

// The cast matters where char is signed: bytes from 128 up would be negative there and would count
// as blanks.
bool Is_Blank(char the_character) noexcept { return static_cast<unsigned char>(the_character) <= 32; }

}  // namespace

// Makes one list block of a known size and fills it.
class Builder {
 public:
  // Checks both sizes before narrowing them. With no elements and no characters the block stays
  // null, as in a default Item. The new block is not initialised, so the caller must set each
  // start position and write each character before taking Result.
  Builder(std::uint64_t count, std::uint64_t length) {
    Check_Count(count);
    Check_Length(length);
    item_.count_ = static_cast<Element_Count>(count);
    item_.length_ = static_cast<Data_Length>(length);
    const std::size_t size = Position_Size * count + length;
    if (size > 0) item_.block_ = new unsigned char[size];
  }

  // Index counts from 1 and must not exceed the count given to the constructor; only the position
  // is checked. The low byte goes first: position 300 is stored as 44, 1, 0.
  void Set_Start(Element_Index index, std::uint64_t position) {
    Check_Position(position);
    unsigned char* const where = item_.block_ + Position_Size * (index - 1);
    where[0] = static_cast<unsigned char>(position);
    where[1] = static_cast<unsigned char>(position >> 8);
    where[2] = static_cast<unsigned char>(position >> 16);
  }

  unsigned char* Positions() noexcept { return item_.block_; }
  char* Data() noexcept { return reinterpret_cast<char*>(item_.block_ + Position_Size * item_.count_); }

  // Moves the block out, which leaves the builder with an empty list, so this is the last call on
  // a builder.
  Item Result() noexcept { return std::move(item_); }

  // Read access to a finished list.
  static Position Start_Of(const Item& list, Element_Index index) noexcept { return list.Start_Of(index); }
  static const char* Data_Of(const Item& list) noexcept {
    return reinterpret_cast<const char*>(list.block_ + Position_Size * list.count_);
  }
  static std::string_view Element_Of(const Item& list, Element_Index index) noexcept { return list.Element_Of(index); }

 private:
  // Owns the block during the building, so an exception from Set_Start frees it through Item's
  // destructor.
  Item item_;
};

namespace {

// A run of elements to be copied into a new list: a list, or a single text.
struct Part {
  // Keeps only a pointer to the list, or a view of the text below, so the source must outlive the
  // Part.
  explicit Part(const Item& the_list) : list(&the_list), count(the_list.Count()), length(the_list.Length()) {}
  explicit Part(std::string_view the_text) : text(the_text), count(1), length(the_text.size()) {}

  // Null marks a single text; Joined chooses its branch by this.
  const Item* list = nullptr;
  std::string_view text;
  // 64 bits wide, so that Joined can add two sizes and let Builder check the true sum.
  std::uint64_t count;
  std::uint64_t length;
};

// Left's elements then Right's, Right's start positions shifted by Left's length.
Item Joined(const Part& left, const Part& right) {
  // Throws before anything is copied when the two parts together have too many elements or
  // characters.
  Builder result(left.count + right.count, left.length + right.length);
  char* data = result.Data();
  Element_Index index = 1;
  std::uint64_t shift = 0;
  // Example: "ab", "c" joined with "d". The left part keeps starts 1 and 3 and leaves shift at 3,
  // so "d" starts at 3 + 1 = 4.
  for (const Part* part : {&left, &right}) {
    if (part->list == nullptr) {
      result.Set_Start(index++, shift + 1);
      // The length test keeps memcpy from getting the null pointer that an empty view may hold.
      if (part->length > 0) std::memcpy(data, part->text.data(), part->length);
    } else {
      for (Element_Index i = 1; i <= part->count; ++i) {
        result.Set_Start(index++, shift + Builder::Start_Of(*part->list, i));
      }
      if (part->length > 0) std::memcpy(data, Builder::Data_Of(*part->list), part->length);
    }
    data += part->length;
    shift += part->length;
  }
  return result.Result();
}

}  // namespace

// Copies positions and characters in one piece. An empty source has no block, and block_ then
// keeps its null default.
Item::Item(const Item& other) : count_(other.count_), length_(other.length_) {
  const std::size_t size = Position_Size * count_ + length_;
  if (size > 0) {
    block_ = new unsigned char[size];
    std::memcpy(block_, other.block_, size);
  }
}

// The source becomes a valid empty list with a null block, so that its destructor does not free
// the block taken here.
Item::Item(Item&& other) noexcept
    : count_(std::exchange(other.count_, 0)),
      length_(std::exchange(other.length_, 0)),
      block_(std::exchange(other.block_, nullptr)) {}

Item& Item::operator=(const Item& other) {
  // The copy is complete before the old block is freed, so a failed allocation leaves this list
  // unchanged.
  if (this != &other) *this = Item(other);
  return *this;
}

Item& Item::operator=(Item&& other) noexcept {
  // Without this test a self-move would free the block and then go on using it.
  if (this != &other) {
    delete[] block_;
    count_ = std::exchange(other.count_, 0);
    length_ = std::exchange(other.length_, 0);
    block_ = std::exchange(other.block_, nullptr);
  }
  return *this;
}

Item::~Item() { delete[] block_; }

// Does not check Index, which must be 1 .. Count. The bytes are put together in the order
// Set_Start stored them.
Position Item::Start_Of(Element_Index index) const noexcept {
  const unsigned char* const where = block_ + Position_Size * (index - 1);
  return static_cast<Position>(where[0]) | static_cast<Position>(where[1]) << 8 | static_cast<Position>(where[2]) << 16;
}

// The view points into the block and ends with the list. Index is not checked here either.
std::string_view Item::Element_Of(Element_Index index) const noexcept {
  const Position first = Start_Of(index);
  // The last element has no successor, so its end comes from the length. For "ab", "" the starts
  // are 1 and 3 and the length is 2: the first element has 3 - 1 = 2 characters, the last 3 - 3 =
  // 0.
  const Position after = index == count_ ? length_ + 1 : Start_Of(index + 1);
  const char* const data = reinterpret_cast<const char*>(block_ + Position_Size * count_);
  return std::string_view(data + first - 1, after - first);
}

std::string Item::operator[](Element_Count index) const {
  // Guards the unchecked Element_Of, and also turns away index 0, which stands for no element.
  if (index < First_Index || index > count_) throw Constraint_Error("index out of range");
  return std::string(Element_Of(index));
}

// One comparison of the blocks is enough because the start positions are part of them: "ab", "c"
// and "a", "bc" have the same characters, but their second elements start at 3 and 2.
bool operator==(const Item& left, const Item& right) noexcept {
  if (left.count_ != right.count_ || left.length_ != right.length_) return false;
  const std::size_t size = Position_Size * left.count_ + left.length_;
  return size == 0 || std::memcmp(left.block_, right.block_, size) == 0;
}

Item operator+(const Item& left, std::string_view right) { return Joined(Part(left), Part(right)); }

Item operator+(std::string_view left, const Item& right) { return Joined(Part(left), Part(right)); }

Item operator+(const Item& left, const Item& right) { return Joined(Part(left), Part(right)); }

Item Item_Of(std::string_view data) { return Joined(Part(None), Part(data)); }

Item Item_Of(std::string_view left, std::string_view right) { return Joined(Part(left), Part(right)); }

// Works in two passes over Data, the first to size the block and the second to fill it. Both must
// sort each character alike, or the second would write outside the block or leave parts of it
// unset. A character that is both the separator and in Symbols counts as the separator.
Item Item_Of(std::string_view data, char separator, std::string_view symbols) {
  // Counting pass.
  std::uint64_t count = 1;
  std::uint64_t length = 0;
  if (symbols.empty()) {
    for (const char c : data) {
      if (c == separator) ++count;
    }
    // Separators are not stored: "a,,b" has 4 characters and 2 separators, so 3 elements and a
    // length of 2.
    length = data.size() - (count - 1);
  } else {
    for (const char c : data) {
      if (c == separator) {
        ++count;
      } else {
        ++length;
        // A symbol adds itself and the element that opens after it, which may be empty: "a++b"
        // with the symbol '+' gives "a", "+", "", "+", "b".
        if (Found(c, symbols)) count += 2;
      }
    }
  }
  // The next free position runs one past the last character and must stay a position.
  Check_Position(length + 1);
  Builder result(count, length);

  // Building pass.
  char* const characters = result.Data();
  Element_Index k = 1;
  // The position, from 1, that the next stored character will take; hence the - 1 where the
  // characters are written.
  std::uint32_t p = 1;
  result.Set_Start(1, 1);
  if (symbols.empty()) {
    for (const char c : data) {
      if (c == separator) {
        result.Set_Start(++k, p);
      } else {
        characters[p++ - 1] = c;
      }
    }
  } else {
    for (const char c : data) {
      if (c == separator) {
        result.Set_Start(++k, p);
      } else if (Found(c, symbols)) {
        // Ends the element before the symbol and starts the symbol's own; the second Set_Start
        // opens the element after it. "x=1" with the symbol '=' gets the starts 1, 2 and 3.
        result.Set_Start(++k, p);
        characters[p++ - 1] = c;
        result.Set_Start(++k, p);
      } else {
        characters[p++ - 1] = c;
      }
    }
  }
  return result.Result();
}

Item Item_Of(const Item& list, Slice selection) {
  // Tested before the range, so a selection with Last below First gives None even when First lies
  // beyond the list.
  if (selection.Last < selection.First) return None;
  if (selection.First < First_Index || selection.Last > list.Count()) {
    throw Constraint_Error("selection out of range");
  }
  const Position first = Builder::Start_Of(list, selection.First);
  const Position after =
      selection.Last == list.Count() ? list.Length() + 1 : Builder::Start_Of(list, selection.Last + 1);
  Builder result(selection.Last - selection.First + 1, after - first);
  for (Element_Index i = selection.First; i <= selection.Last; ++i) {
    // Moves the starts so that the selection begins at 1. Taking 2 .. 3 of "ab", "cd", "e" has
    // first = 3 and after = 6, so the starts 3 and 5 become 1 and 3 and the length is 3.
    result.Set_Start(i - selection.First + 1, Builder::Start_Of(list, i) - first + 1);
  }
  if (after > first) std::memcpy(result.Data(), Builder::Data_Of(list) + first - 1, after - first);
  return result.Result();
}

Item Item_Of(const String_List::Item& list) {
  std::uint64_t count = 0;
  std::uint64_t length = 0;
  for (const std::string& element : list) {
    ++count;
    length += element.size();
  }
  // The totals were summed in 64 bits, so a list that is too large is refused here, before Index
  // or a position could go wrong.
  Builder result(count, length);
  char* const data = result.Data();
  Element_Index index = 1;
  std::uint64_t position = 1;
  for (const std::string& element : list) {
    result.Set_Start(index++, position);
    if (!element.empty()) std::memcpy(data + position - 1, element.data(), element.size());
    position += element.size();
  }
  return result.Result();
}

// Empty elements own no characters, so dropping them changes neither the text nor the other start
// positions. "a", "", "b" has the starts 1, 2, 2; the result keeps 1 and 2 with the same two
// characters.
Item Purge_Of(const Item& list) {
  std::uint64_t kept = 0;
  for (Element_Index i = 1; i <= list.Count(); ++i) {
    if (!Builder::Element_Of(list, i).empty()) ++kept;
  }
  Builder result(kept, list.Length());
  Element_Index index = 1;
  for (Element_Index i = 1; i <= list.Count(); ++i) {
    if (!Builder::Element_Of(list, i).empty()) result.Set_Start(index++, Builder::Start_Of(list, i));
  }
  if (list.Length() > 0) std::memcpy(result.Data(), Builder::Data_Of(list), list.Length());
  return result.Result();
}

std::string First(const Item& list) { return list[First_Index]; }

std::string Last(const Item& list) { return list[list.Count()]; }

std::string Data_Of(const Item& list, std::string_view separator) {
  std::string result;
  // Must come before the reserve, where Count - 1 would wrap round for an empty list.
  if (list.Count() == 0) return result;
  result.reserve((list.Count() - 1) * separator.size() + list.Length());
  for (Element_Index i = 1; i <= list.Count(); ++i) {
    if (i > 1) result += separator;
    result += Builder::Element_Of(list, i);
  }
  return result;
}

String_List::Item List_Of(const Item& list) {
  String_List::Item result;
  for (Element_Index i = 1; i <= list.Count(); ++i) result.emplace_back(Builder::Element_Of(list, i));
  return result;
}

String_List::Item Trimmed_List_Of(const Item& list) {
  String_List::Item result;
  for (Element_Index i = 1; i <= list.Count(); ++i) result.push_back(Trimmed(Builder::Element_Of(list, i)));
  return result;
}

// ---------------------------------------------------------------------------------------
// Text helpers

namespace {

// Latin-1 capitals lie 32 below their small letters, which the case mappings rely on. Code 215 is
// the multiplication sign, and 247 below is the division sign; neither is a letter.
bool Is_Upper(unsigned char c) noexcept { return (c >= 'A' && c <= 'Z') || (c >= 192 && c <= 222 && c != 215); }

bool Is_Lower(unsigned char c) noexcept { return (c >= 'a' && c <= 'z') || (c >= 223 && c != 247); }

bool Is_Spacing(char c) noexcept { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool Is_Line_Break(char c) noexcept { return c == '\r' || c == '\n'; }

}  // namespace

char Lowercase_Of(char the_character) noexcept {
  const auto c = static_cast<unsigned char>(the_character);
  return Is_Upper(c) ? static_cast<char>(c + 32) : the_character;
}

char Uppercase_Of(char the_character) noexcept {
  const auto c = static_cast<unsigned char>(the_character);
  // 223 (sharp s) and 255 (y with diaeresis) have no capital in Latin-1.
  return (Is_Lower(c) && c != 223 && c != 255) ? static_cast<char>(c - 32) : the_character;
}

std::string Trimmed(std::string_view data) {
  std::size_t first = 0;
  std::size_t last = data.size();
  while (first < last && Is_Blank(data[first])) ++first;
  while (last > first && Is_Blank(data[last - 1])) --last;
  return std::string(data.substr(first, last - first));
}

std::string Trimmed_Leading(std::string_view data) {
  std::size_t first = 0;
  while (first < data.size() && Is_Blank(data[first])) ++first;
  return std::string(data.substr(first));
}

std::string Trimmed_Trailing(std::string_view data) {
  std::size_t last = data.size();
  while (last > 0 && Is_Blank(data[last - 1])) --last;
  return std::string(data.substr(0, last));
}

std::string Purge_Of(std::string_view data) {
  std::string result;
  result.reserve(data.size());
  for (const char c : data) {
    if (!Is_Blank(c)) result += c;
  }
  return result;
}

// Spacing is only remembered in pending and written when the next other character arrives, so
// trailing spacing vanishes. Leading spacing is dropped because result is still empty.
std::string Reduced(std::string_view the_string) {
  enum class Separator { None, Blank, New_Line };
  Separator pending = Separator::None;
  std::string result;
  result.reserve(the_string.size());
  for (const char c : the_string) {
    if (Is_Spacing(c)) {
      // Once a run holds a line break it stays New_Line whatever follows: "a", blank, line feed,
      // blank, "b" gives "a", one carriage return, "b".
      if (!result.empty() && pending != Separator::New_Line) {
        pending = Is_Line_Break(c) ? Separator::New_Line : Separator::Blank;
      }
    } else {
      if (pending == Separator::Blank) result += ' ';
      if (pending == Separator::New_Line) result += '\r';
      result += c;
      pending = Separator::None;
    }
  }
  return result;
}

std::string Legible_Of(std::string_view the_string) {
  std::string image;
  image.reserve(the_string.size());
  // True at the start, so that leading separators are dropped and the first letter becomes a
  // capital.
  bool gap = true;
  for (const char c : the_string) {
    if (c == '_' || c == ' ') {
      if (!gap) {
        image += ' ';
        gap = true;
      }
    } else if (gap) {
      image += Uppercase_Of(c);
      gap = false;
    } else {
      image += Lowercase_Of(c);
    }
  }
  // A gap at the end means the last character written was a blank. The image is empty when the
  // text held nothing but separators.
  if (gap && !image.empty()) image.pop_back();
  return image;
}

std::string Excerpt_Of(std::string_view data) {
  if (data.size() <= Excerpt_Length) return std::string(data);
  std::size_t end = Excerpt_Length;
  // Back to the start of the sequence the cut falls into (its continuation bytes are
  // 10xxxxxx); a Latin-1 text loses a few characters at most.
  while (end > 0 && (static_cast<unsigned char>(data[end]) & 0xC0) == 0x80) --end;
  return std::string(data.substr(0, end)) + "...";
}

// Searches from the end, so the last dot decides: "a.tar.GZ" gives "gz". A path separator met
// first ends the search, so a dot in a folder name is not taken for an extension.
std::string File_Extension_Of(std::string_view the_filename) {
  for (std::size_t i = the_filename.size(); i > 0; --i) {
    const char c = the_filename[i - 1];
    if (c == '\\' || c == '/') return {};
    if (c == '.') {
      std::string extension(the_filename.substr(i));
      for (char& e : extension) e = Lowercase_Of(e);
      return extension;
    }
  }
  return {};
}

bool Found(char the_character, std::string_view in_string) noexcept {
  return in_string.find(the_character) != std::string_view::npos;
}

std::size_t Location_Of(char the_character, std::string_view in_string, Direction the_direction) {
  const std::size_t at =
      the_direction == Direction::Forward ? in_string.find(the_character) : in_string.rfind(the_character);
  // Converts the library's index from 0 into a position from 1, which leaves 0 free for Not_Found.
  return at == std::string_view::npos ? Not_Found : at + 1;
}

std::size_t Location_Of(std::string_view the_string, std::string_view in_string, Direction the_direction) {
  if (the_string.empty()) throw Constraint_Error("empty search pattern");
  const std::size_t at = the_direction == Direction::Forward ? in_string.find(the_string) : in_string.rfind(the_string);
  return at == std::string_view::npos ? Not_Found : at + 1;
}

// Only looks for letters of the other case, so an empty text or one of digits alone is both
// lower-case and upper-case.
bool Is_Lowercase(std::string_view the_string) noexcept {
  return std::none_of(the_string.begin(), the_string.end(),
                      [](char c) { return Is_Upper(static_cast<unsigned char>(c)); });
}

bool Is_Uppercase(std::string_view the_string) noexcept {
  return std::none_of(the_string.begin(), the_string.end(),
                      [](char c) { return Is_Lower(static_cast<unsigned char>(c)); });
}

std::string Data_Of(const String_List::Item& list, std::string_view separator) {
  std::string result = Concatenation_Of(list, separator);
  // Drops the separator that Concatenation_Of puts after the last element. An empty list gives an
  // empty text, from which nothing may be subtracted.
  if (!list.empty()) result.resize(result.size() - separator.size());
  return result;
}

std::string Concatenation_Of(const String_List::Item& list, std::string_view separator) {
  std::size_t length = list.size() * separator.size();
  for (const std::string& element : list) length += element.size();
  std::string result;
  result.reserve(length);
  for (const std::string& element : list) {
    result += element;
    result += separator;
  }
  return result;
}

bool Has_Bom_8(std::string_view data) noexcept { return data.starts_with(Bom_8); }

std::string Removed_Bom_8(std::string_view data) {
  return std::string(Has_Bom_8(data) ? data.substr(Bom_8.size()) : data);
}

bool Has_Skipped_Bom_8(std::istream& the_file) noexcept {
  try {
    char mark[3] = {};
    if (the_file.read(mark, sizeof mark) && std::string_view(mark, sizeof mark) == Bom_8) return true;
    // A file shorter than three bytes leaves the stream in a failed state, in which seekg would do
    // nothing, so the state is cleared first.
    the_file.clear();
    the_file.seekg(0);
  } catch (...) {
    // Reached when the stream is set to throw on errors. The rewind is tried once more, and a
    // second failure is swallowed because the function is noexcept.
    try {
      the_file.clear();
      the_file.seekg(0);
    } catch (...) {
    }
  }
  return false;
}

// Judges by the first lead byte that has a byte after it; what follows that sequence is not
// examined. C3 A9 gives true, while E9 followed by a plain letter gives false.
bool Is_Utf8_Encoded(std::string_view data) noexcept {
  if (Has_Bom_8(data)) return true;
  for (std::size_t i = 0; i + 1 < data.size(); ++i) {
    const auto lead = static_cast<unsigned char>(data[i]);
    // Skips ASCII, stray continuation bytes and codes that cannot lead a sequence of two to four
    // bytes.
    if (lead < 0xC0 || lead >= 0xF8) continue;
    const std::size_t needed = lead <= 0xDF ? 1 : lead <= 0xEF ? 2 : 3;
    if (i + needed >= data.size()) return false;
    for (std::size_t k = 1; k <= needed; ++k) {
      if ((static_cast<unsigned char>(data[i + k]) & 0xC0) != 0x80) return false;
    }
    return true;
  }
  return false;
}

std::string Ansi_Of(std::string_view data) {
  if (!Is_Utf8_Encoded(data)) return std::string(data);
  if (data.starts_with("\xFF\xFE") || data.starts_with("\xFE\xFF")) return std::string(data);
  const std::string_view text = Has_Bom_8(data) ? data.substr(Bom_8.size()) : data;
  std::string result;
  result.reserve(text.size());
  // Is_Utf8_Encoded looked at one sequence only, so each is checked again here. The first that is
  // malformed or has no Latin-1 code returns the whole of Data unchanged, its mark included.
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      result += static_cast<char>(c);
    } else if (c >= 0xC0 && c <= 0xDF && i + 1 < text.size() &&
               (static_cast<unsigned char>(text[i + 1]) & 0xC0) == 0x80) {
      // Five bits of the lead byte and six of the next: C3 A9 gives 3 * 64 + 41 = 233. The ++i
      // steps over the second byte.
      const unsigned code = (c & 0x1Fu) << 6 | (static_cast<unsigned char>(text[++i]) & 0x3Fu);
      if (code > 0xFF) return std::string(data);
      result += static_cast<char>(code);
    } else {
      return std::string(data);
    }
  }
  return result;
}

std::string Utf8_Of(std::string_view data) {
  if (Is_Utf8_Encoded(data)) return std::string(data);
  std::string result;
  // Each byte becomes at most two, so the result never has to grow.
  result.reserve(data.size() * 2);
  for (const char c : data) {
    const auto code = static_cast<unsigned char>(c);
    if (code < 0x80) {
      result += c;
    } else {
      // The reverse of the decoding in Ansi_Of: 233 is 3 * 64 + 41, which gives C3 A9.
      result += static_cast<char>(0xC0 + code / 64);
      result += static_cast<char>(0x80 + code % 64);
    }
  }
  return result;
}

}  // namespace Strings
