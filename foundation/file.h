// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// File names and the few file-system operations the program needs. The rules are
// lenient: the existence tests answer false instead of failing, and deleting what is
// not there is no error, so start-up and shut-down code calls them without guarding.
//
//   File::Composure(folder, "Matrix", "bin")       // folder + "/Matrix.bin"
//   File::Folder stars = File::Folder_Of(home, ".stellarium") + "stars";
//
// Name validity follows Linux: a simple name has 1 to 255 bytes, holds neither '/' nor
// NUL and is not "." or ".."; a path name has 1 to 4095 bytes and is made of simple
// names (or "." and "..") separated by one or more '/'.
#pragma once

#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/exceptions.h"

namespace File {

// What this unit raises when the system refuses: with the reason in the words a message
// goes on with ("permission denied", "no ordinary file"); none where the system gave none
// (a name that is not valid).
class Failure : public Exceptions::Traced {
 public:
  Failure(std::string name, std::string message, std::string reason)
      : Traced(std::move(name), std::move(message)), reason_(std::move(reason)) {}
  const std::string& Reason() const noexcept { return reason_; }

 private:
  std::string reason_;
};
// The reason given when what stands under a name is no ordinary file (a folder, a FIFO).
inline constexpr std::string_view No_Ordinary_File = "no ordinary file";

// A name that is not valid, or that does not denote an existing entry of the kind the
// operation needs.
class Name_Error : public Failure {
 public:
  explicit Name_Error(std::string message = {}, std::string reason = {})
      : Failure("File.Name_Error", std::move(message), std::move(reason)) {}
};
// An operation on an existing, valid name that the system refused (access denied, a
// folder that cannot be made).
class Use_Error : public Failure {
 public:
  explicit Use_Error(std::string message = {}, std::string reason = {})
      : Failure("File.Use_Error", std::move(message), std::move(reason)) {}
};
// Raised by Found_Directory.
QV_DECLARE_EXCEPTION(Not_Found, "File.Not_Found");

constexpr std::size_t Max_Simple_Name_Length = 255;
constexpr std::size_t Max_Path_Name_Length = 4095;

// A folder path, a text of its own kind so that a path built piece by piece is used
// with the Composure forms that take a folder.
class Folder {
 public:
  Folder() = default;
  explicit Folder(std::string path) : path_(std::move(path)) {}
  const std::string& Path() const { return path_; }
  bool operator==(const Folder&) const = default;

 private:
  std::string path_;
};

char Folder_Separator();  // '/'

// The joining forms: Left, '/', Right ('/' and Right when Left is empty). They never
// look at what they join.
Folder Folder_Of(std::string directory);
Folder Folder_Of(const std::string& left, const std::string& right);
Folder operator+(const Folder& left, const std::string& right);

bool Is_Valid_Simple_Name(const std::string& name);
bool Is_Valid_Path_Name(const std::string& name);

// Directory, '/' (unless Directory is empty or ends with '/'), Filename, and '.' and
// Extension when Extension is not empty. Name_Error when Directory is neither empty
// nor a valid path name, or when Extension is empty and Filename is not a valid
// simple name.
std::string Composure(const std::string& directory, const std::string& filename, const std::string& extension);
std::string Composure(const Folder& directory, const std::string& filename, const std::string& extension);
// Directory, '/' and the name, always, without any check.
std::string Composure(const Folder& directory, const std::string& filename_with_extension);

// An existing ordinary file (links followed); false for anything else and on any failure.
bool Exists(const std::string& name);
// An existing folder; false otherwise and on any failure.
bool Directory_Exists(const std::string& name);
// Nothing stands under the name: the system says there is no such entry (a link that
// leads nowhere included). False for an entry of any kind (a folder, a FIFO, a file that
// cannot be read) and when the system cannot tell; so a default file is written only
// where it replaces nothing.
bool Is_Missing(const std::string& name);
// An ordinary file (links followed) that this process may open for reading. False for
// anything else and on any failure. Asking never blocks: a FIFO or a device is not opened.
bool Is_Readable(const std::string& name);
// The last modification of The_Name is later than that of Than_Name; Name_Error when
// either is missing.
bool Is_Newer(const std::string& the_name, const std::string& than_name);

// Deletes an ordinary file. A name error (no such file, an invalid name, a folder) is
// ignored; Use_Error when the system refuses.
void Delete(const std::string& name);
// Deletes a folder with everything in it. A missing folder (or an invalid name) is
// ignored; Use_Error when the system refuses, and part of the tree may be gone then.
void Delete_Directory(const std::string& name);
// Creates the folder and every missing folder above it; an existing folder is no
// error. Name_Error for an invalid path, Use_Error when a folder cannot be made.
void Create_Directory(const std::string& path);

// Writes the file whole, so that it is never seen cut, whenever the program ends (a
// crash, a power cut, SIGKILL): Content goes into a new file beside it, which is flushed
// to the disk and then takes the file's place; the folder is flushed too. Until then the
// old file stands as it was (or none, for a new one). A link is followed: the file it
// leads to is replaced and the link stays. The new file gets the old one's permissions,
// or those of any new file of the user's. Whatever stands under the name and is no
// ordinary file (a folder, a FIFO) is left alone, and so is a file this process may not
// write (a read-only file the user protects): Use_Error; Name_Error for an invalid name
// or a folder that does not exist (for a link, where it leads). Nothing is left behind
// by a failure. The new file is "<file>.XXXXXX.quorvale-new" (six random letters or
// digits); a process ended midway leaves it behind (Delete_Temporaries).
void Write_Whole(const std::string& name, std::string_view content);

// As Write_Whole, but a symbolic link under the name is not followed: the new file takes
// the link's place, with the permissions of any new file of the user's.
void Replace_Whole(const std::string& name, std::string_view content);

// A copy of the ordinary file From (links followed) written whole as To, as Replace_Whole
// writes: a link under To is replaced, not followed. Name_Error when From does not exist;
// Use_Error when it is no ordinary file (never opened then) or cannot be read; To stays as
// it was on any failure.
void Copy_Whole(const std::string& from, const std::string& to);

// What the symbolic link Name holds, as it was made (a relative name stays relative).
// Name_Error when Name is no link.
std::string Link_Target(const std::string& name);
// The folder part of a name: "." for a simple name, "/" for a name right under the root.
std::string Folder_Part_Of(const std::string& name);
// Where a write of Name lands (Write_Whole): Name itself, or for a symbolic link the end
// of its chain of links, which need not exist; a relative link is joined to the folder it
// stands in ("<folder>/../Elsewhere/Telescope.bin"). Name_Error for a chain without end.
std::string Destination_Of(const std::string& name);

// The system's words for an error number (errno) as a message goes on with them:
// "permission denied", "read-only file system".
std::string Reason_Of(int error);

// Text added at the end of the file, written whole as Write_Whole does: the file as it
// was with Text behind it; a file that does not exist yet starts with Head (a byte-order
// mark, say). Use_Error, and the file as it was, when it stands there but cannot be read.
void Append_Whole(const std::string& name, std::string_view text, std::string_view head = {});

// Deletes the new files that writes ended midway (Write_Whole) left in Folder and in the
// folders directly in it; a folder that cannot be listed is passed over. Only where no
// write is under way: the program's own folders, while it holds its single-instance lock
// and before its units start. A leftover is an ordinary file named as Write_Whole names
// its new files, "<file>.XXXXXX.quorvale-new". Anything else stays, links included: a
// name without the mark is a user's ("Quorvale.ini.BackUp", "Favorites.txt.Zq8Lm2"),
// whatever it looks like. The full names deleted.
std::vector<std::string> Delete_Temporaries(const std::string& folder);

// The full names of the ordinary files directly in a folder, in the order the system
// lists them:
//   for (const std::string& name : File::Iterator_For(folder)) ...
class Item {
 public:
  class Iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = std::string;
    using difference_type = std::ptrdiff_t;
    using pointer = const std::string*;
    using reference = const std::string&;

    Iterator() = default;
    const std::string& operator*() const { return actual_; }
    const std::string* operator->() const { return &actual_; }
    Iterator& operator++();
    void operator++(int) { ++*this; }
    bool operator==(const Iterator& other) const { return item_ == other.item_; }

   private:
    friend class Item;
    explicit Iterator(Item* item, std::string actual) : item_(item), actual_(std::move(actual)) {}
    Item* item_ = nullptr;  // null at the end
    std::string actual_;
  };

  explicit Item(std::string folder_name);
  ~Item();
  Item(const Item&) = delete;
  Item& operator=(const Item&) = delete;
  Item(Item&&) noexcept;

  // Starts the search (Name_Error when the folder cannot be listed).
  Iterator begin();
  Iterator end() { return Iterator(); }
  const std::string& Name() const { return name_; }

 private:
  bool Next(std::string& full_name);  // the next ordinary file; false at the end
  void Close();
  std::string name_;
  void* search_ = nullptr;  // the open directory stream
};

Item Iterator_For(const std::string& name);

// Calls Iterator with the full name of every leaf folder below From_Directory, depth
// first in the system's listing order. A folder whose name begins with '.' is passed
// over; a folder without other subfolders is a leaf (From_Directory itself included).
// Name_Error when From_Directory is not an existing folder; below it, a failure while
// handling one subfolder (Iterator's included) passes that subfolder over.
void Iterate_Over_Leaf_Directories(const std::string& from_directory,
                                   const std::function<void(const std::string&)>& iterator);

// The full name of a folder called Simple_Name (letter case ignored) below
// In_Directory, following only the first branch at every level; Not_Found when that
// branch holds none; Name_Error when In_Directory cannot be listed.
std::string Found_Directory(const std::string& simple_name, const std::string& in_directory);

// True when the folder has no subfolder other than those whose name begins with '.';
// false when it cannot be listed.
bool Is_Leaf_Directory(const std::string& directory);

}  // namespace File
