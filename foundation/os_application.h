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

// True when no other instance of the program runs in its data folder: takes an
// exclusive lock (flock) on the file "<Name>.lock" in the data folder ("Quorvale.lock"),
// else (no lock file can be made there) in $XDG_RUNTIME_DIR, and holds it for the life of
// the process. Copies of the program with the same data folder count as one, whatever
// their runtime folders and file names. Any failure answers false; so does a second
// call in the same process.
bool Is_First_Instance();

// The folder of the executable up to and including its last '/'; "" when there is none.
std::string Origin_Folder();

}  // namespace Os::Application
