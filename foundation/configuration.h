// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// Settings files in the ini style, read whole into memory:
//
//   [Section]
//   ; a comment (also "#"), only as a whole line
//   Key = Value
//
// Names of sections and keys are compared without regard to letter case. Every getter
// takes the caller's default and returns it for anything missing or unreadable; nothing
// here fails or logs (the caller may have an over-long line told).
//
//   const auto file = Configuration::Handle_For(Application::Composure("Log", "ini"));
//   const auto section = Configuration::Handle_For(file, "File");
//   const bool flush = Configuration::Value_Of(section, "Flush", false);
//
// A file that begins with the UTF-8 byte-order mark is read as UTF-8; in a file without
// it every line that is not UTF-8 is taken as Latin-1. Reading stops silently at a
// section header without "]" or at an item line without "=", keeping what came before. A
// line longer than Maximum_Line_Length is passed over, and what follows it is read: the
// caller may have it told ("Line <n> too long in <file>"). Only an ordinary file that can
// be read is opened: anything else (a folder, a FIFO) reads as an empty file.
// The first occurrence of a key in a section wins, also across a repeated header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "foundation/indefinite_doubly_linked_lists.h"
#include "foundation/string_list.h"

namespace Configuration {

// The longest line of a settings file read. The planetarium's config.ini is written by
// Qt's settings, which keep a whole list or byte array on one line; such lines can be far
// longer than those of any other text file the program reads (Line_Reader::Maximum_Length).
inline constexpr std::size_t Maximum_Line_Length = 65536;

// Told of what is wrong with a file read, a text such as "Line 3 too long in <file>".
using Teller = std::function<void(const std::string&)>;

// One item: key and value as read (trimmed, UTF-8, quotes kept).
struct Item_Data {
  std::string Key;
  std::string Value;
  bool operator==(const Item_Data&) const = default;
};
using Item_List = Doubly_Linked_Lists::Value_List<Item_Data>;  // file order

// One section: its name as written between the brackets, and its items.
struct Section_Data {
  std::string Name;
  Item_List Items;
  bool operator==(const Section_Data&) const = default;
};
using Section_List = Doubly_Linked_Lists::Value_List<Section_Data>;  // order of first appearance

// A file read into memory; never null from Handle_For (a file that cannot be read gives
// an empty list). The tables never change once read.
using File_Handle = std::shared_ptr<const Section_List>;
// The items of one section, or null for a section that does not exist. It keeps the
// file's tables alive.
using Section_Handle = std::shared_ptr<const Item_List>;

File_Handle Handle_For(const std::string& file_name);
// The same, with every over-long line told to Tell (when given).
File_Handle Handle_For(const std::string& file_name, const Teller& tell);
// The first section whose name equals Section_Name without regard to case; null when
// there is none or For_Handle is null.
Section_Handle Handle_For(const File_Handle& for_handle, const std::string& section_name);

// The value; when it is at least 2 characters long and both begins and ends with '"',
// without those two quotes (nothing else is unescaped).
std::string Value_Of(const Section_Handle& the_section, const std::string& key, const std::string& default_value);
std::string Value_Of(const Section_Handle& the_section, const std::string& key, const char* default_value);
// The value split at every ',', empty pieces dropped, each piece then trimmed; quotes
// are kept.
String_List::Item Value_Of(const Section_Handle& the_section, const std::string& key,
                           const String_List::Item& default_value);
// The value as a signed 32-bit integer: an optional sign, decimal digits with single
// underscores between them, an optional exponent "E" [+] digits, or the based form
// base#digits# (bases 2 to 16) with its own optional exponent; blanks around allowed.
std::int32_t Value_Of(const Section_Handle& the_section, const std::string& key, std::int32_t default_value);
// True for "true", false for "false", in any letter case, blanks around allowed.
bool Value_Of(const Section_Handle& the_section, const std::string& key, bool default_value);

// The integer syntax of the getter above; false when Text is not such a number or is
// out of range.
bool Integer_Of(const std::string& text, std::int32_t& result);

}  // namespace Configuration
