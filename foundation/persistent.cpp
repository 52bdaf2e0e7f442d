// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "foundation/persistent.h"

#include <algorithm>
#include <fstream>
#include <mutex>
#include <sstream>

#include "foundation/application.h"
#include "foundation/file.h"
#include "foundation/log.h"

namespace Persistent_Storage {

namespace {

Log::Traces Trace{"Persistent"};

// The files told so far, for the program to name them to the user.
struct Told {
  std::mutex lock;
  std::vector<std::string> unreadable;
  std::vector<std::string> unwritten;
};

Told& The_Told() {
  static Told told;
  return told;
}

void Remember(std::vector<std::string> Told::*list, const std::string& filename) {
  Told& told = The_Told();
  std::lock_guard guard(told.lock);
  std::vector<std::string>& names = told.*list;
  if (std::find(names.begin(), names.end(), filename) == names.end()) names.push_back(filename);
}

}  // namespace

std::string Data_Directory() { return Application::Composure("Data"); }

std::string Filename_Of(const std::string& name) { return File::Composure(Data_Directory(), name, "bin"); }

Outcome Read_Record(const std::string& name, const std::string& unit,
                    const std::function<void(std::istream&)>& reader) {
  Outcome outcome = Outcome::Damaged;  // should the name itself fail
  try {
    const std::string filename = Filename_Of(name);
    if (File::Is_Missing(filename)) return Outcome::Missing;
    // A folder or a FIFO is never opened (a FIFO would hold the start until somebody
    // wrote), nor deleted: whatever stands there is the user's.
    std::ifstream file;
    if (File::Is_Readable(filename)) file.open(filename, std::ios::binary);
    if (!file.is_open()) {
      outcome = Outcome::Unreadable;
      Trace.Error("cannot read " + filename);
      Remember(&Told::unreadable, filename);
      throw File::Use_Error(Exceptions::Place_Of(__FILE__, __LINE__) + " cannot read " + filename);
    }
    try {
      reader(file);
    } catch (...) {
      // A damaged file: the next run starts from the defaults and writes it anew.
      file.close();
      File::Delete(filename);
      return Outcome::Damaged;
    }
    Log::Write(name + " data initialized");
    return Outcome::Read;
  } catch (...) {
    Log::Write(unit + ".Initialize", std::current_exception());
    return outcome;
  }
}

bool Read(const std::string& name, const std::string& unit, const std::function<void(std::istream&)>& reader) {
  return Read_Record(name, unit, reader) == Outcome::Read;
}

void Write(const std::string& name, const std::string& unit, const std::function<void(std::ostream&)>& writer) {
  std::string filename;
  try {
    const std::string directory = Data_Directory();
    filename = Filename_Of(name);
    std::ostringstream content(std::ios::binary);
    writer(content);
    if (!content) throw File::Use_Error(Exceptions::Place_Of(__FILE__, __LINE__) + " cannot build " + filename);
    if (!File::Directory_Exists(directory)) File::Create_Directory(directory);
    File::Write_Whole(filename, content.view());
    Log::Write(name + " data finalized");
  } catch (...) {
    if (filename.empty()) filename = name;
    Trace.Error("cannot write " + filename);
    Log::Write(unit + ".Finalize", std::current_exception());
    Remember(&Told::unwritten, filename);
  }
}

std::vector<std::string> Unreadable() {
  Told& told = The_Told();
  std::lock_guard guard(told.lock);
  return told.unreadable;
}

std::vector<std::string> Unwritten() {
  Told& told = The_Told();
  std::lock_guard guard(told.lock);
  return told.unwritten;
}

void Reset_For_Tests() {
  Told& told = The_Told();
  std::lock_guard guard(told.lock);
  told.unreadable.clear();
  told.unwritten.clear();
}

}  // namespace Persistent_Storage
