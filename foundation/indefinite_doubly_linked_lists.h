// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// Value-style lists: a list is a value that is copied on assignment, grown with "+"
// and shortened with "-", each of which returns a new list and leaves its operands
// alone. The list is a std::list, so all its operations stay available.
//
//   using Names = Indefinite_Doubly_Linked_Lists<std::string>;
//   Names::Item list = Names::Empty();
//   list = list + "Vega";            // append
//   list = "Deneb" + list;           // prepend
//   list = list - "Vega";            // without the first equal element
//   list.Count(); list.Contains("Deneb");
//
// A one-element list is Names::Item{element}.
#pragma once

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <list>
#include <utility>

#include "foundation/exceptions.h"

namespace Doubly_Linked_Lists {

template <typename Element>
class Value_List : public std::list<Element> {
  using Base = std::list<Element>;

 public:
  using Base::Base;
  Value_List() = default;

  std::size_t Count() const noexcept { return Base::size(); }
  bool Is_Empty() const noexcept { return Base::empty(); }
  void Clear() noexcept { Base::clear(); }
  bool Contains(const Element& the_element) const {
    return std::find(Base::begin(), Base::end(), the_element) != Base::end();
  }

  // A copy of Left with Right appended.
  friend Value_List operator+(Value_List left, const Element& right) {
    left.push_back(right);
    return left;
  }
  // A copy of Right with Left in front.
  friend Value_List operator+(const Element& left, Value_List right) {
    right.push_front(left);
    return right;
  }
  // Left's elements, then Right's.
  friend Value_List operator+(Value_List left, const Value_List& right) {
    left.insert(left.end(), right.begin(), right.end());
    return left;
  }
  // A copy of Left without its first element equal to Right; a range error when
  // there is none.
  friend Value_List operator-(Value_List left, const Element& right) {
    const auto where = std::find(left.begin(), left.end(), right);
    if (where == left.end()) throw Constraint_Error("element not in list");
    left.erase(where);
    return left;
  }

  friend bool operator==(const Value_List& left, const Value_List& right) {
    return static_cast<const Base&>(left) == static_cast<const Base&>(right);
  }
};

}  // namespace Doubly_Linked_Lists

// The list of an element type of varying size (a string, for instance).
template <typename Element_Type>
struct Indefinite_Doubly_Linked_Lists {
  using Element = Element_Type;
  using Item = Doubly_Linked_Lists::Value_List<Element>;

  static Item Empty() { return Item{}; }
};
