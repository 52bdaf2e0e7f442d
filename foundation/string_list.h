// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The list of strings: String_List::Item, a value-style list (see
// indefinite_doubly_linked_lists.h) of std::string.
//
//   String_List::Item names;
//   names = names + "Polaris";
//   if (names.Contains("Polaris")) ...
#pragma once

#include <string>

#include "foundation/indefinite_doubly_linked_lists.h"

namespace String_List {

using Instance = Indefinite_Doubly_Linked_Lists<std::string>;
using Element = Instance::Element;
using Item = Instance::Item;

inline Item Empty() { return Item{}; }

}  // namespace String_List
