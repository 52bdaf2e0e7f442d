// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The identity of the running program, read from what its executable carries: the
// module that holds the program's code, its file name, the strings and the fixed
// version of its version resource, and whether another instance already runs.
//
// On Linux the version resource is compiled in from the build (the program's internal
// name and version text, and the fixed version made from that text); tests replace it
// with Set_Version_Resource to reach the fall-backs.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "foundation/exceptions.h"

namespace Os::Application {

QV_DECLARE_EXCEPTION(No_Information, "Os.Application.No_Information");
QV_DECLARE_EXCEPTION(No_Module_Information, "Os.Application.No_Module_Information");

// A loaded object of the process (the executable or a shared library): the range of
// its memory and its full file name.
struct Module {
  std::uintptr_t base = 0;
  std::uintptr_t last = 0;  // the last byte of its range
  std::string file_name;
};

// The module whose memory range (both ends included) contains the address;
// No_Module_Information when none does.
Module Module_From_Address(const void* the_address);
// The file name of a module without its folder.
std::string Base_Name_Of(const Module& the_module);

// The module that holds the program's own code, and its file name without folder
// (the executable's, e.g. "quorvale").
const Module& The_Module();
const std::string& Module_Name();

// The language and code page of the version strings, as 8 hexadecimal digits in a key.
constexpr std::uint32_t Default_Language_Id = 0x040904E4;
void Set_Language_Id(std::uint32_t the_id);
std::uint32_t Language_Id();

struct Version_Resource {
  // "\StringFileInfo\<language id>\<key>" -> value, e.g.
  // "\StringFileInfo\040904E4\InternalName" -> "Quorvale".
  std::map<std::string, std::string> strings;
  // High double word: major << 16 | minor; low double word: build << 16 | revision.
  std::optional<std::uint64_t> fixed_version;
};

// The resource compiled in: InternalName and FileVersion for the default language id,
// and the fixed version of the version text (1.5.3 gives 1.5.3.0).
Version_Resource Built_In_Resource();
// Replaces the executable's resource (tests); nullopt restores the built-in one.
void Set_Version_Resource(std::optional<Version_Resource> resource);

// The string The_Key of the version resource of the file The_Filename (the
// executable's file name) for the current language id; No_Information when the file
// has no resource or the resource no such string.
std::string Value_Of(const std::string& the_key, const std::string& the_filename);

// The internal name of the version resource; else the executable's file name without
// its last extension.
std::string Name();
// The version string "FileVersion"; else the fixed version as
// "major.minor/build-revision"; No_Information when neither can be read.
std::string Version();
// The fixed version; No_Information when there is none.
std::uint64_t Fixed_Version();

// The single-instance lock: one copy of the program runs in a data folder. True when this
// process takes it: an exclusive lock (flock) on the file "<Name>.lock" in the data folder
// ("Quorvale.lock"), made there when it is missing and held for the life of the process.
// Copies of the program with the same data folder count as one, whatever their runtime
// folders and file names. False when another process holds it (another copy runs), and on
// a second call in the same process.
//
// The lock is taken in the data folder or nowhere: when it cannot be taken there, nothing
// is made anywhere else, and Error::Occurred carries what keeps it, the system's reason
// and what to do:
//   "cannot write in <folder>: <reason> - ..."   a data folder this process may not write
//                                                  in (read-only, another user's): the
//                                                  program could keep none of its state;
//   "cannot lock <file> - link to <target>: not followed - remove the link";
//   "cannot lock <file>: no ordinary file - remove it"             (a folder, a FIFO);
//   "cannot lock <file>: permission denied - ..."  a file of another user's (left by a run
//                                                  as root) or one without permissions;
//   "cannot lock <file>: no locks available - ..." a file system without locks (ENOLCK:
//                                                  a network home without its lock service);
//   "cannot lock <file>: <reason>"                 any other refusal.
bool Is_First_Instance();

// For tests: Lock stands in for flock(descriptor, LOCK_EX | LOCK_NB) and answers as it
// does (0, or -1 with errno set); an empty one restores flock.
void Set_Lock_For_Tests(std::function<int(int descriptor)> lock);

// The folder of the executable up to and including its last '/'; "" when there is none.
std::string Origin_Folder();

}  // namespace Os::Application
