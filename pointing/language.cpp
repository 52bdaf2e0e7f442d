// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "pointing/language.h"

#include <atomic>

#include "foundation/enumeration_images.h"
#include "foundation/text.h"

namespace Language {

namespace {

// Keeps the interface language in one atomic, so Define and Actual need no lock between threads,
// and converts a Kind to and from its name through a table listed in the order of Kind.
std::atomic<Kind> The_Language{Kind::English};

constexpr const char* Images[] = {"ENGLISH", "FRENCH", "GERMAN", "GREEK", "ITALIAN", "SPANISH"};

}  // namespace

void Define(Kind the_kind) { The_Language.store(the_kind); }

Kind Actual() { return The_Language.load(); }

// A kind added without its name stops the build here.
static_assert(std::size(Images) == Kinds.size());

std::string Image_Of(Kind item) { return Enumeration_Images::Entry_Of(Images, item); }

std::optional<Kind> Kind_Of(std::string_view name) {
  return Enumeration_Images::Value_Of<Kind>(Images,
                                            [name](const char* image) { return Text::Is_Equal(name, image, false); });
}

}  // namespace Language
