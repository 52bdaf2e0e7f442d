// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "pointing/language.h"

#include <atomic>

#include "foundation/text.h"

namespace Language {

namespace {

std::atomic<Kind> The_Language{Kind::English};

constexpr const char* Images[] = {"ENGLISH", "FRENCH", "GERMAN", "GREEK", "ITALIAN", "SPANISH"};

}  // namespace

void Define(Kind the_kind) { The_Language.store(the_kind); }

Kind Actual() { return The_Language.load(); }

std::string Image_Of(Kind item) {
  const auto position = static_cast<std::uint8_t>(item);
  return position < Kinds.size() ? Images[position] : "";
}

std::optional<Kind> Kind_Of(std::string_view name) {
  for (Kind kind : Kinds) {
    if (Text::Is_Equal(name, Images[static_cast<std::uint8_t>(kind)], false)) return kind;
  }
  return std::nullopt;
}

}  // namespace Language
