// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// Value-style lists of a fixed-size element type (records, numbers, references): the
// list of indefinite_doubly_linked_lists.h plus an array view, sorting and a binary
// form.
//
//   using Angle_List = Definite_Doubly_Linked_Lists<Angle::Value>;
//   Angle_List::Element_List array = Angle_List::Elements(list);   // list order
//   Angle_List::Item again = Angle_List::Item_Of(array);
//   using By_Value = Angle_List::Generic_Sorting<std::less<>>;
//   By_Value::Sort(list);
//
// Binary form (little-endian, no header, no padding): the number of elements as an
// unsigned 32-bit value, then each element in its own binary form. Numbers and
// enumerations have theirs here; a record type gets one by declaring, in its own
// namespace,
//   void Write_Binary(std::ostream&, const Record&);
//   void Read_Binary(std::istream&, Record&);      // raises Binary::End_Error at the end
// which write and read its fields in declaration order with Binary::Write/Read.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <istream>
#include <limits>
#include <ostream>
#include <type_traits>
#include <vector>

#include "foundation/exceptions.h"
#include "foundation/indefinite_doubly_linked_lists.h"

namespace Binary {

QV_DECLARE_EXCEPTION(End_Error, "Binary.End_Error");

template <typename Number>
concept Plain = std::is_arithmetic_v<Number> || std::is_enum_v<Number>;

// A number in its full width, least significant byte first; a Boolean as one byte.
template <Plain Number>
void Write_Binary(std::ostream& stream, const Number& value) {
  static_assert(std::endian::native == std::endian::little, "little-endian host expected");
  stream.write(reinterpret_cast<const char*>(&value), sizeof value);
}

// Raises End_Error when the stream ends before the value; a Boolean byte other than 0
// or 1 is a range error.
template <Plain Number>
void Read_Binary(std::istream& stream, Number& value) {
  static_assert(std::endian::native == std::endian::little, "little-endian host expected");
  if constexpr (std::is_same_v<Number, bool>) {
    char byte = 0;
    if (!stream.get(byte)) QV_RAISE(End_Error);
    if (byte != 0 && byte != 1) throw Constraint_Error("invalid Boolean");
    value = byte == 1;
  } else {
    Number result{};
    if (!stream.read(reinterpret_cast<char*>(&result), sizeof result)) QV_RAISE(End_Error);
    value = result;
  }
}

// The entry points for any element type: the forms above, or the element's own found
// in its namespace.
template <typename Value>
void Write(std::ostream& stream, const Value& value) {
  Write_Binary(stream, value);
}

template <typename Value>
void Read(std::istream& stream, Value& value) {
  Read_Binary(stream, value);
}

}  // namespace Binary

template <typename Element_Type>
struct Definite_Doubly_Linked_Lists {
  using Element = Element_Type;
  using Item = Doubly_Linked_Lists::Value_List<Element>;
  // 1 .. 2**31 - 1; an Element_List holds element Index at [Index - 1].
  using Index = std::int32_t;
  using Element_List = std::vector<Element>;

  static Item Empty() { return Item{}; }

  // The elements in list order.
  static Element_List Elements(const Item& the_list) { return Element_List(the_list.begin(), the_list.end()); }

  // A list of the array's elements in index order.
  static Item Item_Of(const Element_List& data) { return Item(data.begin(), data.end()); }

  // Writes the list in binary form.
  static void Write(std::ostream& stream, const Item& the_list) {
    if (the_list.size() > std::numeric_limits<std::uint32_t>::max()) throw Constraint_Error("list too long");
    Binary::Write(stream, static_cast<std::uint32_t>(the_list.size()));
    for (const Element& element : the_list) Binary::Write(stream, element);
  }

  // Reads a list in binary form; a failure part-way (Binary::End_Error, a bad element)
  // propagates and leaves Target unchanged.
  static void Read(std::istream& stream, Item& target) {
    std::uint32_t count = 0;
    Binary::Read(stream, count);
    Item result;
    for (std::uint32_t n = 0; n < count; ++n) {
      Element element{};
      Binary::Read(stream, element);
      result.push_back(std::move(element));
    }
    target = std::move(result);
  }

  // Less: a strict ordering of two elements, e.g. std::less<> or a lambda type.
  template <typename Less>
  struct Generic_Sorting {
    // True when no element is less than its predecessor.
    static bool Is_Sorted(const Item& the_list) { return std::is_sorted(the_list.begin(), the_list.end(), Less{}); }
    // Ascending and stable.
    static void Sort(Item& the_list) { the_list.sort(Less{}); }
    // Both sorted: moves every element of Source into Target, which stays sorted.
    static void Merge(Item& target, Item& source) { target.merge(source, Less{}); }
  };
};
