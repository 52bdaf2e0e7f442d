// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// A persistent value-style list: a list of Definite_Doubly_Linked_Lists kept in
// <data folder>/Data/<Name>.bin in the list's binary form (a 32-bit count, then the
// elements), read when the object is made and written when it ends, with the rules of
// persistent records (persistent.h): a missing file gives an empty list silently, a
// damaged one gives an empty list and is told and kept, the file is replaced whole, and
// every other failure is logged.
//
//   using Row_List = Definite_Doubly_Linked_Lists<Az_Data>;
//   Persistent_Definite_Doubly_Linked_Lists<Row_List> corrections{"Matrix"};
//   corrections.List = corrections.List + row;
#pragma once

#include <string>

#include "foundation/definite_doubly_linked_lists.h"
#include "foundation/persistent.h"

template <typename List_Instance>
class Persistent_Definite_Doubly_Linked_Lists {
 public:
  explicit Persistent_Definite_Doubly_Linked_Lists(std::string name) : name_(std::move(name)) {
    typename List_Instance::Item read;
    if (Persistent_Storage::Read(name_, Unit, [&read](std::istream& stream) { List_Instance::Read(stream, read); })) {
      List = std::move(read);
    }
  }

  ~Persistent_Definite_Doubly_Linked_Lists() {
    if (name_.empty()) return;  // discarded
    Persistent_Storage::Write(name_, Unit, [this](std::ostream& stream) { List_Instance::Write(stream, List); });
  }

  Persistent_Definite_Doubly_Linked_Lists(const Persistent_Definite_Doubly_Linked_Lists&) = delete;
  Persistent_Definite_Doubly_Linked_Lists& operator=(const Persistent_Definite_Doubly_Linked_Lists&) = delete;

  std::string Filename() const { return Persistent_Storage::Filename_Of(name_); }
  // The object's end writes nothing: the file stays as it was found.
  void Discard() { name_.clear(); }

  typename List_Instance::Item List;

 private:
  static constexpr const char* Unit = "Persistent_Definite_Doubly_Linked_Lists";
  std::string name_;
};
