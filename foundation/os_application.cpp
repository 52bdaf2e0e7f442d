// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "foundation/os_application.h"

#include <fcntl.h>
#include <link.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>

#include "foundation/application.h"
#include "foundation/file.h"
#include "foundation/unsigned.h"

#ifndef QUORVALE_NAME
#define QUORVALE_NAME ""
#endif
#ifndef QUORVALE_VERSION
#define QUORVALE_VERSION ""
#endif

namespace Os::Application {

namespace {

std::mutex the_lock;  // guards the language id and the resource
std::uint32_t the_language_id = Default_Language_Id;
// Never destroyed, like the module below: closing code at the process's end may ask.
std::optional<Version_Resource>& The_Resource() {  // nullopt: the built-in one
  static std::optional<Version_Resource>& the_resource = *new std::optional<Version_Resource>;
  return the_resource;
}

std::string Executable_Path() {
  char buffer[4096];
  const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (length <= 0) return {};
  return std::string(buffer, static_cast<std::size_t>(length));
}

std::string Full_Key(const std::string& key) {
  return "\\StringFileInfo\\" + Unsigned::Hex_Image_Of(Language_Id()) + "\\" + key;
}

struct Search {
  std::uintptr_t address;
  std::optional<Module> found;
};

int Visit(dl_phdr_info* info, std::size_t, void* data) {
  auto* search = static_cast<Search*>(data);
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& header = info->dlpi_phdr[i];
    if (header.p_type != PT_LOAD || header.p_memsz == 0) continue;
    const std::uintptr_t first = info->dlpi_addr + header.p_vaddr;
    const std::uintptr_t last = first + header.p_memsz - 1;
    if (search->address >= first && search->address <= last) {
      Module module;
      module.base = info->dlpi_addr;
      module.last = last;
      const bool is_main = info->dlpi_name == nullptr || info->dlpi_name[0] == '\0';
      module.file_name = is_main ? Executable_Path() : std::string(info->dlpi_name);
      search->found = module;
      return 1;
    }
  }
  return 0;
}

// The version text "1.5.3" as major 1, minor 5, build 3, revision 0.
std::optional<std::uint64_t> Fixed_Version_Of(const std::string& text) {
  std::uint64_t parts[4] = {0, 0, 0, 0};
  int index = 0;
  bool has_digit = false;
  for (const char c : text) {
    if (c >= '0' && c <= '9') {
      parts[index] = parts[index] * 10 + static_cast<std::uint64_t>(c - '0');
      if (parts[index] > 0xFFFF) return std::nullopt;
      has_digit = true;
    } else if (c == '.' && has_digit && index < 3) {
      ++index;
      has_digit = false;
    } else {
      return std::nullopt;
    }
  }
  if (!has_digit) return std::nullopt;
  return parts[0] << 48 | parts[1] << 32 | parts[2] << 16 | parts[3];
}

}  // namespace

Module Module_From_Address(const void* the_address) {
  Search search{reinterpret_cast<std::uintptr_t>(the_address), std::nullopt};
  ::dl_iterate_phdr(Visit, &search);
  if (!search.found) QV_RAISE(No_Module_Information);
  return *search.found;
}

std::string Base_Name_Of(const Module& the_module) {
  const std::size_t slash = the_module.file_name.rfind('/');
  return slash == std::string::npos ? the_module.file_name : the_module.file_name.substr(slash + 1);
}

const Module& The_Module() {
  static const Module& the_module = *new Module(Module_From_Address(reinterpret_cast<const void*>(&The_Module)));
  return the_module;
}

const std::string& Module_Name() {
  static const std::string& the_name = *new std::string(Base_Name_Of(The_Module()));
  return the_name;
}

void Set_Language_Id(std::uint32_t the_id) {
  std::lock_guard<std::mutex> guard(the_lock);
  the_language_id = the_id;
}

std::uint32_t Language_Id() {
  std::lock_guard<std::mutex> guard(the_lock);
  return the_language_id;
}

Version_Resource Built_In_Resource() {
  Version_Resource resource;
  const std::string prefix = "\\StringFileInfo\\" + Unsigned::Hex_Image_Of(Default_Language_Id) + "\\";
  const std::string name = QUORVALE_NAME;
  const std::string version = QUORVALE_VERSION;
  if (!name.empty()) resource.strings[prefix + "InternalName"] = name;
  if (!version.empty()) resource.strings[prefix + "FileVersion"] = version;
  resource.fixed_version = Fixed_Version_Of(version);
  return resource;
}

void Set_Version_Resource(std::optional<Version_Resource> resource) {
  std::lock_guard<std::mutex> guard(the_lock);
  The_Resource() = std::move(resource);
}

namespace {
Version_Resource Current_Resource() {
  std::lock_guard<std::mutex> guard(the_lock);
  return The_Resource() ? *The_Resource() : Built_In_Resource();
}
}  // namespace

std::string Value_Of(const std::string& the_key, const std::string& the_filename) {
  if (the_filename != Module_Name()) QV_RAISE(No_Information);
  const Version_Resource resource = Current_Resource();
  const auto found = resource.strings.find(Full_Key(the_key));
  if (found == resource.strings.end()) QV_RAISE(No_Information);
  return found->second;
}

std::string Name() {
  try {
    return Value_Of("InternalName", Module_Name());
  } catch (const No_Information&) {
    const std::string& name = Module_Name();
    const std::size_t dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
  }
}

std::uint64_t Fixed_Version() {
  const Version_Resource resource = Current_Resource();
  if (!resource.fixed_version) QV_RAISE(No_Information);
  return *resource.fixed_version;
}

std::string Version() {
  try {
    return Value_Of("FileVersion", Module_Name());
  } catch (const No_Information&) {
    const std::uint64_t version = Fixed_Version();
    const auto word = [version](int n) { return std::to_string((version >> (48 - 16 * n)) & 0xFFFF); };
    return word(0) + "." + word(1) + "/" + word(2) + "-" + word(3);
  }
}

bool Is_First_Instance() {
  static std::mutex instance_lock;
  std::lock_guard<std::mutex> guard(instance_lock);
  try {
    const auto open_lock_in = [](const std::string& folder) {
      try {
        const std::string name = File::Composure(folder, Name(), "lock");
        return ::open(name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
      } catch (const File::Name_Error&) {
        return -1;
      }
    };
    // The data folder, so that whatever runtime folder a copy has, or none, one copy runs
    // in it. One in which no file can be made (a working folder that is not the user's)
    // holds no file of the program's either: then the runtime folder.
    int descriptor = open_lock_in(::Application::Data_Directory());
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (descriptor < 0 && runtime != nullptr && File::Directory_Exists(runtime)) descriptor = open_lock_in(runtime);
    if (descriptor < 0) return false;
    if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
      ::close(descriptor);
      return false;
    }
    // The descriptor stays open, and the lock held, until the process ends.
    return true;
  } catch (...) {
    return false;
  }
}

std::string Origin_Folder() {
  const std::string path = The_Module().file_name;
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace Os::Application
