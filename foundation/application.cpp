// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "foundation/application.h"

#include <unistd.h>

#include <cstdlib>

#include "foundation/file.h"
#include "foundation/os_application.h"

namespace {

// Works out one folder for the program's files and builds file names inside it. Start derives the
// folder from $HOME and the two names, falls back to the working folder when a step throws, and
// stores the outcome under a lock. The getters and Composure run it on first use and then read the
// stored state. The free functions mostly forward to one shared instance.
std::string Current_Folder() {
  char buffer[4096];
  if (::getcwd(buffer, sizeof buffer) == nullptr) return ".";
  return buffer;
}

// The folder, '/' unless it ends with one, and the name; File::Name_Error when either
// is not valid.
std::string Joined(const std::string& folder, const std::string& name) { return File::Composure(folder, name, ""); }

}  // namespace

Applications::Applications(std::string company, std::string product)
    : company_(std::move(company)), product_(std::move(product)) {}

void Applications::Start() {
  std::string folder;
  bool is_working_folder = false;
  try {
    const char* home = std::getenv("HOME");
    // An empty $HOME counts as a missing one; the raise lands in the handler below, which picks
    // the working folder.
    if (home == nullptr || *home == '\0') QV_RAISE(File::Name_Error);
    std::string main_folder = home;
    if (!company_.empty()) main_folder = Joined(main_folder, "." + company_);
    std::string name = product_.empty() ? Os::Application::Name() : product_;
    if (company_.empty() && !product_.empty()) name = "." + name;
    if (!File::Is_Valid_Simple_Name(name)) QV_RAISE(File::Name_Error);
    folder = Joined(main_folder, name);
    File::Create_Directory(folder);
  } catch (...) {
    // Replaces a path that may already be joined, as when only creating the folder failed.
    folder = Current_Folder();
    is_working_folder = true;
  }
  // Taken only after the file work, and held over all three fields so that a reader never pairs a
  // new folder with an old flag.
  std::lock_guard<std::mutex> guard(lock_);
  data_directory_ = folder;
  is_working_folder_ = is_working_folder;
  started_ = true;
}

std::string Applications::Data_Directory() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (started_) return data_directory_;
  }
  // The lock must be free here, because Start takes the same non-recursive mutex.
  Start();
  std::lock_guard<std::mutex> guard(lock_);
  return data_directory_;
}

bool Applications::Is_Working_Folder() {
  (void)Data_Directory();
  std::lock_guard<std::mutex> guard(lock_);
  return is_working_folder_;
}

std::string Applications::Composure(const std::string& filename, const std::string& extension) {
  const std::string name = extension.empty() ? filename : filename + "." + extension;
  // Checked before the data folder is asked for, so a bad name raises without creating that
  // folder.
  if (!File::Is_Valid_Simple_Name(name)) QV_RAISE(File::Name_Error);
  return Joined(Data_Directory(), name);
}

std::string Applications::Composure(const std::string& directory) { return Composure(directory, ""); }

// The flag keeps its old value, but Is_Working_Folder runs Start again before reading it.
void Applications::Reset_For_Tests() {
  std::lock_guard<std::mutex> guard(lock_);
  started_ = false;
  data_directory_.clear();
}

namespace Application {

Applications& Instance() {
  // Never destroyed: objects that end when the process ends still place their files.
  static Applications& the_application = *new Applications(Company, Product);
  return the_application;
}

void Start() { Instance().Start(); }

std::string Name() { return Os::Application::Name(); }

std::string Version() {
  try {
    return Os::Application::Version();
  } catch (...) {
    return "no information";
  }
}

std::string Data_Directory() { return Instance().Data_Directory(); }

bool Is_Working_Folder() { return Instance().Is_Working_Folder(); }

std::string Composure(const std::string& filename, const std::string& extension) {
  return Instance().Composure(filename, extension);
}

std::string Composure(const std::string& directory) { return Instance().Composure(directory); }

void Reset_For_Tests() { Instance().Reset_For_Tests(); }

}  // namespace Application

namespace Program {

std::string Version() {
  return std::to_string(Major_Id) + "." + std::to_string(Minor_Id) + "." + std::to_string(Revision);
}

std::uint64_t Fixed_Version() {
  // Bits 32 to 47 stay zero: 1.5.3 gives 0x0003000000050001.
  return std::uint64_t{Major_Id} | std::uint64_t{Minor_Id} << 16 | std::uint64_t{Revision} << 48;
}

}  // namespace Program
