// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "foundation/os.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <vector>

namespace Os {

// Answers questions about the host from fixed values or from system calls made afresh at each
// call. Nothing is cached, and a name that cannot be looked up gives an empty string instead of an
// error.
Family_Name Family() { return Family_Name::Linux; }
bool Is_Windows() { return Family() == Family_Name::Windows; }
bool Is_Osx() { return Family() == Family_Name::Osx; }
bool Is_Linux() { return Family() == Family_Name::Linux; }

std::string User_Name() {
  constexpr std::size_t Max_Length = 99;
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* result = nullptr;
  if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &result) != 0 || result == nullptr ||
      result->pw_name == nullptr) {
    return {};
  }
  std::string name = result->pw_name;
  if (name.size() > Max_Length) name.resize(Max_Length);
  return name;
}

std::string Computer_Name() {
  // gethostname need not terminate a name it has to cut short; the zeroed array and the byte held
  // back from the call keep the text terminated.
  char name[HOST_NAME_MAX + 1] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

bool Is_Shutting_Down() {
  struct stat status {};
  return ::stat("/run/nologin", &status) == 0;
}

}  // namespace Os
