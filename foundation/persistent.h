// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// Persistent records: a record kept in its own small binary file,
// <data folder>/Data/<Name>.bin, read when its object comes into existence and written
// back when the object ends.
//
//   Persistent<Stored_Data> the_telescope{"Telescope"};   // reads Telescope.bin
//   if (the_telescope.Storage_Is_Empty()) ...             // defaults: no file was read
//   the_telescope.Storage.Is_Parked = true;
//   // ... the object's end writes Telescope.bin
//
// The file holds the record in its binary form and nothing else: its fields in
// declaration order, each in its own width, little-endian, no padding (see Binary in
// definite_doubly_linked_lists.h; a record declares Write_Binary and Read_Binary in its
// namespace). A Read_Binary may raise Constraint_Error for a value out of its range;
// the file then counts as damaged.
//
// A missing file leaves the defaults and logs nothing; a damaged file (too short, or a
// value refused) is deleted and leaves the defaults; any other failure is logged under
// Debug and never reaches the owner. The file is written whole to a temporary file
// beside it, which then replaces it, so that a crash while writing never leaves half a
// record.
//
// Because the object reads its file when it is made, a unit-level record belongs in
// the unit's start-up (e.g. a std::optional emplaced by Start and reset by the closing
// code), not in a static object.
#pragma once

#include <functional>
#include <istream>
#include <ostream>
#include <string>

#include "foundation/definite_doubly_linked_lists.h"

namespace Persistent_Storage {

// <data folder>/Data and <data folder>/Data/<Name>.bin.
std::string Data_Directory();
std::string Filename_Of(const std::string& name);

// Reads the file of Name with Reader. False, leaving the caller's defaults, when there
// is no file; when Reader fails (a Binary::End_Error, a Constraint_Error or any other
// exception) the file is deleted; when the file cannot be opened or deleted, the
// failure is logged with the reason "<Unit>.Initialize". True, after the line "<Name>
// data initialized", when Reader has read it.
bool Read(const std::string& name, const std::string& unit, const std::function<void(std::istream&)>& reader);

// Writes the file of Name whole with Writer: into a new temporary file in the folder
// Data (made with its parents when missing), flushed to the disk, which then replaces
// the file; an existing file that cannot be opened for writing is left alone. Logs "<Name> data finalized", or the
// failure with the reason
// "<Unit>.Finalize"; never raises.
void Write(const std::string& name, const std::string& unit, const std::function<void(std::ostream&)>& writer);

}  // namespace Persistent_Storage

template <typename Stored>
class Persistent {
 public:
  explicit Persistent(std::string name) : name_(std::move(name)) {
    Stored read{};
    read_from_storage_ =
        Persistent_Storage::Read(name_, "Persistent", [&read](std::istream& stream) { Binary::Read(stream, read); });
    if (read_from_storage_) Storage = read;
  }

  ~Persistent() {
    Persistent_Storage::Write(name_, "Persistent", [this](std::ostream& stream) { Binary::Write(stream, Storage); });
  }

  Persistent(const Persistent&) = delete;
  Persistent& operator=(const Persistent&) = delete;

  // True while the record holds its defaults because no file was read.
  bool Storage_Is_Empty() const { return !read_from_storage_; }
  std::string Filename() const { return Persistent_Storage::Filename_Of(name_); }

  Stored Storage{};

 private:
  std::string name_;
  bool read_from_storage_ = false;
};
