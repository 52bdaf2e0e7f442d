// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "pointing/language.h"

#include <atomic>

namespace Language {

namespace {

std::atomic<Kind> The_Language{Kind::English};

constexpr const char* Images[] = {"ENGLISH", "FRENCH", "GERMAN", "GREEK", "ITALIAN", "SPANISH"};

char Upper_Of(char item) { return (item >= 'a' && item <= 'z') ? static_cast<char>(item - 'a' + 'A') : item; }

}  // namespace

void Define(Kind the_kind) { The_Language.store(the_kind); }

Kind Actual() { return The_Language.load(); }

std::string Image_Of(Kind item) {
  const auto position = static_cast<std::uint8_t>(item);
  return position < Kinds.size() ? Images[position] : "";
}

std::optional<Kind> Kind_Of(std::string_view name) {
  for (Kind kind : Kinds) {
    const std::string_view image = Images[static_cast<std::uint8_t>(kind)];
    if (image.size() != name.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < name.size() && same; ++i) {
      same = Upper_Of(name[i]) == image[i];
    }
    if (same) return kind;
  }
  return std::nullopt;
}

}  // namespace Language
