// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// Strings: the compact immutable string list Strings::Item with its tokenizer, and the
// text helpers the whole program shares (trimming, readable images, searches, the
// UTF-8 byte-order mark, UTF-8 and Latin-1).
//
// A typical reader of a text file:
//
//   const Strings::Item parts = Strings::Purge_Of(Strings::Item_Of(Strings::Trimmed(line), ' '));
//   if (parts.Count() == 3) { const std::string name = parts[1]; ... }
//
// Strings are sequences of 8-bit characters; the program holds text as UTF-8.
// Characters of "code 32 or less" are the control characters 0 .. 31 and the blank,
// compared as unsigned codes (bytes 127 .. 255 are never blanks).
#pragma once

#include <cstddef>
#include <cstdint>
#include <istream>
#include <string>
#include <string_view>

#include "foundation/exceptions.h"
#include "foundation/string_list.h"

namespace Strings {

// ---------------------------------------------------------------------------------------
// Compact string lists

using Element_Count = std::uint32_t;  // 0 .. Max_Count; 0 stands for no element
using Element_Index = std::uint32_t;  // 1 .. Max_Count
using Data_Length = std::uint32_t;    // 0 .. Max_Data_Length
using Position = std::uint32_t;       // 1 .. Max_Data_Length

constexpr Element_Count Max_Count = 65'535;
constexpr Data_Length Max_Data_Length = 16'777'215;
constexpr Element_Index First_Index = 1;
constexpr Element_Count No_Element = 0;

// A run of elements First .. Last, for the selecting Item_Of.
struct Slice {
  Element_Index First;
  Element_Count Last;
};

QV_DECLARE_EXCEPTION(Usage_Error, "Strings.Usage_Error");

// An immutable list of strings held in one block: the start position of each element
// packed in 3 bytes, then the characters of all elements back to back. Copies copy the
// block; moves are free.
class Item {
 public:
  constexpr Item() noexcept = default;
  Item(const Item& other);
  Item(Item&& other) noexcept;
  Item& operator=(const Item& other);
  Item& operator=(Item&& other) noexcept;
  ~Item();

  // The number of elements.
  Element_Count Count() const noexcept { return count_; }
  // The number of characters of all elements together.
  Data_Length Length() const noexcept { return length_; }

  // Element Index (1 .. Count) as a new string; otherwise a Constraint_Error
  // "index out of range".
  std::string operator[](Element_Count index) const;

  // The elements in order, each as a new string:
  //   for (const std::string& part : list) ...
  class Element_Cursor {
   public:
    Element_Cursor(const Item* list, Element_Count index) noexcept : list_(list), index_(index) {}
    std::string operator*() const { return std::string(list_->Element_Of(index_)); }
    Element_Cursor& operator++() noexcept {
      ++index_;
      return *this;
    }
    bool operator==(const Element_Cursor& other) const noexcept { return index_ == other.index_; }

   private:
    const Item* list_;
    Element_Count index_;
  };
  Element_Cursor begin() const noexcept { return Element_Cursor(this, First_Index); }
  Element_Cursor end() const noexcept { return Element_Cursor(this, count_ + 1); }

  // The same elements in the same order.
  friend bool operator==(const Item& left, const Item& right) noexcept;

  // Left's elements, then Right as the last element.
  friend Item operator+(const Item& left, std::string_view right);
  // Left as the first element, then Right's elements.
  friend Item operator+(std::string_view left, const Item& right);
  // Left's elements, then Right's.
  friend Item operator+(const Item& left, const Item& right);

 private:
  friend class Builder;
  Position Start_Of(Element_Index index) const noexcept;  // 1 .. Length + 1
  std::string_view Element_Of(Element_Index index) const noexcept;

  Element_Count count_ = 0;
  Data_Length length_ = 0;
  unsigned char* block_ = nullptr;  // 3 * count_ position bytes, then length_ characters
};

// The empty list (no elements, no characters).
inline const Item None;

// The tokenizer: splits Data at every Separator, empty elements included, and makes
// every character of Symbols an element of its own (see strings.cpp). Splitting the
// empty text gives one empty element. More than Max_Count elements or more than
// Max_Data_Length characters is a Constraint_Error.
Item Item_Of(std::string_view data, char separator, std::string_view symbols = {});

// The elements Selection.First .. Selection.Last of List; None when Last < First; a
// Constraint_Error when Last exceeds List.Count().
Item Item_Of(const Item& list, Slice selection);

// The elements of a String_List::Item, in order.
Item Item_Of(const String_List::Item& list);

// One element, Data.
Item Item_Of(std::string_view data);

// Two elements, Left then Right.
Item Item_Of(std::string_view left, std::string_view right);

// List without its empty elements, order kept.
Item Purge_Of(const Item& list);

// Element 1 and element Count; on an empty list the range error of indexing.
std::string First(const Item& list);
std::string Last(const Item& list);

// The elements with Separator between each two of them.
std::string Data_Of(const Item& list, std::string_view separator);

// The same elements as a String_List::Item.
String_List::Item List_Of(const Item& list);

// Each element passed through Trimmed, empty results kept.
String_List::Item Trimmed_List_Of(const Item& list);

// Iteration over the indexes of a list:
//   for (const Strings::Element_Index i : Strings::Iterate(list)) use(list[i]);
// or by hand with First, Last, Next, Previous and Has_Element.
class Iterator {
 public:
  explicit Iterator(const Item& the_list) noexcept : count_(the_list.Count()) {}

  // 1, or No_Element for an empty list.
  Element_Count First() const noexcept { return count_ == 0 ? No_Element : First_Index; }
  // Count (No_Element for an empty list).
  Element_Count Last() const noexcept { return count_; }
  // Index + 1, or No_Element after the last and after No_Element.
  Element_Count Next(Element_Count index) const noexcept {
    return (index == No_Element || index >= count_) ? No_Element : index + 1;
  }
  // Index - 1 (No_Element before 1); No_Element stays No_Element.
  Element_Count Previous(Element_Count index) const noexcept { return index == No_Element ? No_Element : index - 1; }

  class Cursor {
   public:
    Cursor(const Iterator* owner, Element_Count index) noexcept : owner_(owner), index_(index) {}
    Element_Count operator*() const noexcept { return index_; }
    Cursor& operator++() noexcept {
      index_ = owner_->Next(index_);
      return *this;
    }
    bool operator==(const Cursor& other) const noexcept { return index_ == other.index_; }

   private:
    const Iterator* owner_;
    Element_Count index_;
  };
  Cursor begin() const noexcept { return Cursor(this, First()); }
  Cursor end() const noexcept { return Cursor(this, No_Element); }

 private:
  Element_Count count_;
};

inline Iterator Iterate(const Item& the_list) noexcept { return Iterator(the_list); }
inline bool Has_Element(Element_Count index) noexcept { return index != No_Element; }

// ---------------------------------------------------------------------------------------
// Text helpers

constexpr char Space = ' ';
constexpr std::size_t Not_Found = 0;
enum class Direction : std::uint8_t { Forward = 0, Backward = 1 };

// The UTF-8 byte-order mark EF BB BF.
inline constexpr std::string_view Bom_8 = "\xEF\xBB\xBF";

// Data without the characters of code 32 or less at its start and end (blanks, tabs,
// line ends). Not Text::Trimmed, which removes blanks only.
std::string Trimmed(std::string_view data);
std::string Trimmed_Leading(std::string_view data);
std::string Trimmed_Trailing(std::string_view data);

// Data without any character of code 32 or less.
std::string Purge_Of(std::string_view data);

// Leading and trailing blanks, tabs, carriage returns and line feeds dropped; each inner
// run of them becomes one blank, or one carriage return when it holds a line break.
std::string Reduced(std::string_view the_string);

// The readable image of an identifier: "PARK_POSITION" gives "Park Position". Runs of
// '_' and ' ' become one blank, each word is capitalised and its other letters
// lower-cased (Latin-1, byte by byte).
std::string Legible_Of(std::string_view the_string);

// What a message quotes of a text read from outside (a bad line of a file, a value): the
// text itself when it has at most Excerpt_Length bytes, else its first Excerpt_Length
// bytes, cut before a UTF-8 sequence that would not fit whole, and "...". A message stays
// short whatever the file holds, so that the window lays it out at once.
inline constexpr std::size_t Excerpt_Length = 64;
std::string Excerpt_Of(std::string_view data);

// The extension of a file name in lower case, without the dot ("" when there is none).
std::string File_Extension_Of(std::string_view the_filename);

// Whether The_Character occurs in In_String.
bool Found(char the_character, std::string_view in_string) noexcept;

// The position (from 1) of the first (Forward) or last (Backward) occurrence; Not_Found
// when absent. An empty The_String is a Constraint_Error.
std::size_t Location_Of(char the_character, std::string_view in_string, Direction the_direction);
std::size_t Location_Of(std::string_view the_string, std::string_view in_string, Direction the_direction);

// True when The_String holds no upper-case (lower-case) letter of Latin-1.
bool Is_Lowercase(std::string_view the_string) noexcept;
bool Is_Uppercase(std::string_view the_string) noexcept;

// The elements with Separator between each two of them.
std::string Data_Of(const String_List::Item& list, std::string_view separator);
// Every element followed by Separator, the last one too.
std::string Concatenation_Of(const String_List::Item& list, std::string_view separator);

// Byte-order mark and encodings; none of these raises.
bool Has_Bom_8(std::string_view data) noexcept;
std::string Removed_Bom_8(std::string_view data);
// Reads three characters from the (first) position of The_File: true with the file
// after them when they are the mark; otherwise false with the file back at its start.
bool Has_Skipped_Bom_8(std::istream& the_file) noexcept;
// Whether Data begins with the mark or its first multi-byte lead byte is followed by
// the right continuation bytes (pure ASCII does not count).
bool Is_Utf8_Encoded(std::string_view data) noexcept;
// Data decoded from UTF-8 into Latin-1 when it looks UTF-8 and decodes cleanly,
// otherwise Data unchanged. Not Text::Ansi_Of, which converts from code page 437.
std::string Ansi_Of(std::string_view data);
// Data unchanged when it looks UTF-8, otherwise converted from Latin-1 to UTF-8.
std::string Utf8_Of(std::string_view data);

// Latin-1 case mapping of one character.
char Lowercase_Of(char the_character) noexcept;
char Uppercase_Of(char the_character) noexcept;

}  // namespace Strings
