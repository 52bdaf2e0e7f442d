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
// Only a missing file (nothing under the name, in a folder Data that is there or not at
// all: a first run) leaves the defaults silently. Something that stands under the name
// but cannot be read (a folder, a FIFO, which is never opened, a file without read
// permission or in a folder that cannot be searched, a link that leads nowhere, a folder
// Data that is none) leaves the defaults too and is told: "<E> Persistent - cannot read
// <file>" in the log (behind a symbolic link followed by where it leads and why, "- link
// to <target>: no such folder": Link_Note), and the owner can ask
// (Storage_Is_Unreadable); the program names those read before its window to the user
// (Persistent_Storage::Unreadable). So is a
// damaged file, one that is not what this program writes (too short or too long, or a
// value its owner refuses): "<E> Persistent - cannot read <file> - damaged", and
// Persistent_Storage::Damaged. A damaged file stays as it is until its record is written
// anew; it is then kept beside the new one as <Name>.bin.damaged, never deleted (behind a
// symbolic link, a copy of the file the link leads to). A file that cannot be written is
// likewise logged, "<E> Persistent - cannot write <file>" (behind a link with where it
// leads, why, and what to do), and kept for the program to tell
// (Persistent_Storage::Unwritten). Only an ordinary file is ever replaced, or a link
// that leads nowhere: the record is written where the link leads when the folder it
// leads into is there, and otherwise takes the link's place, "<W> Persistent - link
// <file> to <target> leads nowhere - replaced by the file", rather than the record be
// lost at every end. No failure reaches the owner as an exception. The file is written
// whole to a temporary file beside it, which then replaces it, so that a crash while
// writing never leaves half a record.
//
// Because the object reads its file when it is made, a unit-level record belongs in
// the unit's start-up (e.g. a std::optional emplaced by Start and reset by the closing
// code), not in a static object.
#pragma once

#include <cstdint>
#include <functional>
#include <istream>
#include <ostream>
#include <string>
#include <vector>

#include "foundation/definite_doubly_linked_lists.h"

namespace Persistent_Storage {

// <data folder>/Data and <data folder>/Data/<Name>.bin.
std::string Data_Directory();
std::string Filename_Of(const std::string& name);

// How a unit's closing code ends its records: written back, or kept as they were found
// (a start that failed has changed nothing the next run should take over).
enum class Ending : std::uint8_t { Write = 0, Keep = 1 };

// What reading a file found.
enum class Outcome : std::uint8_t {
  Read = 0,        // Reader has read it ("<Name> data initialized" in the log)
  Missing = 1,     // nothing stands under the name: a first run
  Damaged = 2,     // Reader failed, or left bytes unread: logged and kept in Damaged
  Unreadable = 3,  // something stands there that cannot be read: logged and kept in Unreadable
};

// What the name of a damaged file's copy ends with: "Telescope.bin.damaged".
inline constexpr const char* Damaged_Suffix = ".damaged";

// Reads the file of Name with Reader; every outcome but Read leaves the caller's defaults.
// Reader fails with a Binary::End_Error, a Constraint_Error or any other exception; a file
// longer than what it reads is damaged as well.
Outcome Read_Record(const std::string& name, const std::string& unit, const std::function<void(std::istream&)>& reader);
// The owner finds the record it has read damaged all the same (a value it cannot take
// once it knows more): told and kept as a damaged file is.
void Mark_Damaged(const std::string& name);
// Read_Record (...) == Outcome::Read.
bool Read(const std::string& name, const std::string& unit, const std::function<void(std::istream&)>& reader);

// Writes the file of Name whole with Writer: into a new temporary file in the folder
// Data (made with its parents when missing), flushed to the disk, which then replaces
// the file. Whatever stands there and is no ordinary file that may be opened for writing,
// nor a link that leads nowhere, is left alone. A file found damaged is first kept as
// <file>.damaged (an earlier copy gives way). Logs "<Name> data finalized"; or
// "cannot write <file>" and the failure with the reason "<Unit>.Finalize", and keeps the
// file in Unwritten. Never raises.
void Write(const std::string& name, const std::string& unit, const std::function<void(std::ostream&)>& writer);

// The full names of the files that could not be read, of those found damaged, and of
// those that could not be written, since the program started: each once, in the order
// met. Any thread may ask.
std::vector<std::string> Unreadable();
std::vector<std::string> Damaged();
std::vector<std::string> Unwritten();
// For a file told above that is a symbolic link: where the link leads and why the last
// read or write told failed, as the log has it: "link to <target>: no such folder"; for a
// write with what to do: "link to <target>: permission denied - make it lead where the
// file can be written, or remove it". Empty for any other file.
std::string Link_Note(const std::string& filename);

// For tests: every list empty.
void Reset_For_Tests();

}  // namespace Persistent_Storage

template <typename Stored>
class Persistent {
 public:
  explicit Persistent(std::string name) : name_(std::move(name)) {
    Stored read{};
    outcome_ = Persistent_Storage::Read_Record(name_, "Persistent",
                                               [&read](std::istream& stream) { Binary::Read(stream, read); });
    if (outcome_ == Persistent_Storage::Outcome::Read) Storage = read;
  }

  ~Persistent() { Write_Back(); }

  Persistent(const Persistent&) = delete;
  Persistent& operator=(const Persistent&) = delete;

  // True while the record holds its defaults because no file was read.
  bool Storage_Is_Empty() const { return outcome_ != Persistent_Storage::Outcome::Read; }
  // True when a file stood there but could not be read, or was damaged: its defaults
  // stand for a state that is not known.
  bool Storage_Is_Unreadable() const {
    return outcome_ == Persistent_Storage::Outcome::Unreadable || outcome_ == Persistent_Storage::Outcome::Damaged;
  }
  // The record read is not one the owner can take: its file is told and kept as damaged,
  // and the record holds its defaults again.
  void Mark_Damaged() {
    if (outcome_ != Persistent_Storage::Outcome::Read) return;
    Persistent_Storage::Mark_Damaged(name_);
    outcome_ = Persistent_Storage::Outcome::Damaged;
    Storage = Stored{};
  }
  std::string Filename() const { return Persistent_Storage::Filename_Of(name_); }
  // The object's end writes nothing: the file stays as it was found.
  void Discard() { is_discarded_ = true; }
  // Writes the file now, as the object's end would; the end then writes nothing more.
  void Write_Back() {
    if (is_discarded_) return;
    Persistent_Storage::Write(name_, "Persistent", [this](std::ostream& stream) { Binary::Write(stream, Storage); });
    is_discarded_ = true;
  }

  Stored Storage{};

 private:
  std::string name_;
  Persistent_Storage::Outcome outcome_ = Persistent_Storage::Outcome::Missing;
  bool is_discarded_ = false;
};
