// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "foundation/os_application.h"

#include <fcntl.h>
#include <link.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <mutex>

#include "foundation/application.h"
#include "foundation/error.h"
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

namespace {

std::mutex the_instance_lock;                // guards the lock's taking and its stand-in
std::function<int(int)> the_lock_for_tests;  // empty: flock

// The name of the user with the id, else "user <id>".
std::string User_Name(uid_t id) {
  passwd entry{};
  passwd* found = nullptr;
  std::array<char, 4096> buffer{};
  if (::getpwuid_r(id, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) return found->pw_name;
  return "user " + std::to_string(id);
}

// What the user does about an entry that the process may not use, Own_Remedy; for an
// entry of another user's, "it belongs to <owner>, <Foreign_Remedy> <this user>".
std::string Remedy_For(const struct stat& entry, const std::string& own_remedy, const std::string& foreign_remedy) {
  if (entry.st_uid == ::geteuid()) return own_remedy;
  return "it belongs to " + User_Name(entry.st_uid) + ", " + foreign_remedy + " " + User_Name(::geteuid());
}

bool Is_Refusal(int error) { return error == EACCES || error == EPERM || error == EROFS; }

// The data folder refused a file of the program's (Error, as the system gave it).
[[noreturn]] void Refuse_Folder(const std::string& folder, int error) {
  std::string text = "cannot write in " + folder + ": " + File::Reason_Of(error) + " - " + Name() +
                     " keeps the mount's position there";
  if (Is_Refusal(error)) {
    struct stat status {};
    if (::Application::Is_Working_Folder()) {
      // Without a data folder in the home folder ($HOME unset, or no folder could be made
      // there), the working folder is the program's.
      text += ": give it a home folder it may write in, or start it from a folder it may write in";
    } else if (::stat(folder.c_str(), &status) == 0) {
      text += ": " + Remedy_For(status, "make it writable", "give it to");
    }
  }
  Error::Raise_With(text);
}

// The lock file Name in Folder, opened for the lock; Error::Occurred when it cannot be
// (Is_First_Instance).
int Opened_Lock(const std::string& folder, const std::string& name) {
  // Never through a link, never blocking on a FIFO, never a terminal's.
  int descriptor = ::open(name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
  int error = errno;
  struct stat status {};
  if (descriptor >= 0) {
    if (::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode)) return descriptor;
    error = errno;
    ::close(descriptor);
  }
  const std::string what = "cannot lock " + name;
  if (::lstat(name.c_str(), &status) != 0) {
    // Nothing stands there: the folder refused to make it.
    Refuse_Folder(folder, error);
  }
  if (S_ISLNK(status.st_mode)) {
    Error::Raise_With(what + " - link to " + File::Link_Target(name) + ": not followed - remove the link");
  }
  if (!S_ISREG(status.st_mode)) Error::Raise_With(what + ": " + std::string(File::No_Ordinary_File) + " - remove it");
  if (Is_Refusal(error)) {
    Error::Raise_With(what + ": " + File::Reason_Of(error) + " - " +
                      Remedy_For(status, "remove it, or make it writable", "remove it or give it to"));
  }
  Error::Raise_With(what + ": " + File::Reason_Of(error));
}

}  // namespace

bool Is_First_Instance() {
  std::lock_guard<std::mutex> guard(the_instance_lock);
  // The data folder first: a lock file left in a folder that has become read-only would
  // still open, and the program would keep nothing of what the user does.
  const std::string folder = ::Application::Data_Directory();
  if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0) Refuse_Folder(folder, errno);
  const std::string name = ::Application::Composure(Name(), "lock");
  const int descriptor = Opened_Lock(folder, name);
  const int answer = the_lock_for_tests ? the_lock_for_tests(descriptor) : ::flock(descriptor, LOCK_EX | LOCK_NB);
  if (answer == 0) return true;  // the descriptor stays open, and the lock held, until the process ends
  const int error = errno;
  ::close(descriptor);
  if (error == EWOULDBLOCK) return false;
  std::string text = "cannot lock " + name + ": " + File::Reason_Of(error);
  if (error == ENOLCK) {
    text += " - the file system of " + folder +
            " takes no locks (a network home without its lock service): start that service, or keep the home "
            "on a local disk";
  }
  Error::Raise_With(text);
}

void Set_Lock_For_Tests(std::function<int(int descriptor)> lock) {
  std::lock_guard<std::mutex> guard(the_instance_lock);
  the_lock_for_tests = std::move(lock);
}

std::string Origin_Folder() {
  const std::string path = The_Module().file_name;
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace Os::Application
