// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// Tables indexed by an enumeration: one entry per value, in the order of declaration
// (the images of the values, or rows of texts).
//
//   constexpr const char* Images[] = {"ENGLISH", "FRENCH", "GERMAN"};
//   std::string Image_Of(Kind item) { return Enumeration_Images::Entry_Of(Images, item); }
//   Enumeration_Images::Value_Of<Kind>(Images, [&](const char* image) { return name == image; });
//
// A value beyond its table (only a cast can make one) is a Constraint_Error.
#pragma once

#include <cstddef>
#include <iterator>
#include <optional>
#include <string>

#include "foundation/exceptions.h"

namespace Enumeration_Images {

template <typename Table, typename Enumeration>
constexpr const auto& Entry_Of(const Table& table, Enumeration item) {
  const auto position = static_cast<std::size_t>(item);
  if (position >= std::size(table)) {
    throw Constraint_Error("enumeration value " + std::to_string(position) + " beyond its table");
  }
  return table[position];
}

// The first value whose entry Matches; none when no entry does.
template <typename Enumeration, typename Table, typename Predicate>
std::optional<Enumeration> Value_Of(const Table& table, Predicate matches) {
  for (std::size_t position = 0; position < std::size(table); ++position) {
    if (matches(table[position])) return static_cast<Enumeration>(position);
  }
  return std::nullopt;
}

}  // namespace Enumeration_Images
