// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "foundation/persistent.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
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
  std::vector<std::string> damaged;
  std::vector<std::string> unwritten;
  std::vector<std::string> to_keep;               // damaged, and not yet kept aside for a new file
  std::map<std::string, std::string> link_notes;  // of the links told, the last note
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

void Forget(std::vector<std::string> Told::*list, const std::string& filename) {
  Told& told = The_Told();
  std::lock_guard guard(told.lock);
  std::erase(told.*list, filename);
}

bool Holds(std::vector<std::string> Told::*list, const std::string& filename) {
  Told& told = The_Told();
  std::lock_guard guard(told.lock);
  const std::vector<std::string>& names = told.*list;
  return std::find(names.begin(), names.end(), filename) != names.end();
}

std::vector<std::string> Copy_Of(std::vector<std::string> Told::*list) {
  Told& told = The_Told();
  std::lock_guard guard(told.lock);
  return told.*list;
}

void Tell_Damaged(const std::string& filename) {
  Trace.Error("cannot read " + filename + " - damaged");
  Remember(&Told::damaged, filename);
  Remember(&Told::to_keep, filename);
}

// Nothing stands under Filename, in a folder Data that is there or not at all: the first
// run. A link that leads nowhere, or a folder Data that is a plain file, is something the
// program cannot read, not a first run.
bool Is_Missing(const std::string& directory, const std::string& filename) {
  struct stat status {};
  if (::lstat(directory.c_str(), &status) != 0) return errno == ENOENT;
  if (!File::Directory_Exists(directory)) return false;
  return ::lstat(filename.c_str(), &status) != 0 && errno == ENOENT;
}

[[noreturn]] void Raise_Use_Error(const std::string& what, int error, const char* file, int line) {
  throw File::Use_Error(Exceptions::Place_Of(file, line) + " " + what + ": " + std::strerror(error),
                        File::Reason_Of(error));
}

#define QV_RAISE_USE_ERROR(what, error) Raise_Use_Error(what, error, __FILE__, __LINE__)

// A symbolic link under the name that leads nowhere: to nothing there is, or round in a
// loop.
bool Leads_Nowhere(const std::string& filename) {
  struct stat status {};
  if (::lstat(filename.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return false;
  if (::stat(filename.c_str(), &status) == 0) return false;
  return errno == ENOENT || errno == ENOTDIR || errno == ELOOP;
}

bool Is_Link(const std::string& filename) {
  struct stat status {};
  return ::lstat(filename.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
}

// Why the file a link leads to cannot be read, in the system's words: a missing file told
// apart from a missing folder (a drive not mounted, a folder moved). Empty when it can.
std::string Why_Unreadable(const std::string& filename) {
  struct stat status {};
  if (::stat(filename.c_str(), &status) != 0) {
    const int error = errno;
    if (error != ENOENT && error != ENOTDIR) return File::Reason_Of(error);
    try {
      const std::string folder = File::Folder_Part_Of(File::Destination_Of(filename));
      return File::Directory_Exists(folder) ? "no such file" : "no such folder";
    } catch (const File::Failure&) {
      return File::Reason_Of(error);
    }
  }
  if (!S_ISREG(status.st_mode)) return std::string(File::No_Ordinary_File);
  const int descriptor = ::open(filename.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (descriptor < 0) return File::Reason_Of(errno);
  ::close(descriptor);
  return {};
}

// For a file that is a symbolic link, where it leads and Why: "link to <target>: <why>"
// (without Why when it is empty); empty for any other file. Kept for Link_Note.
std::string Note_Link(const std::string& filename, const std::string& why) {
  std::string note;
  try {
    if (Is_Link(filename)) {
      std::string target;
      try {
        target = File::Destination_Of(filename);
      } catch (const File::Failure&) {
        target = File::Link_Target(filename);  // a chain without end: its first step
      }
      note = "link to " + target + (why.empty() ? "" : ": " + why);
    }
  } catch (const File::Failure&) {
    // The link has gone meanwhile: nothing to tell of it.
  }
  Told& told = The_Told();
  std::lock_guard guard(told.lock);
  if (note.empty()) {
    told.link_notes.erase(filename);
  } else {
    told.link_notes[filename] = note;
  }
  return note;
}

// "<file>", and " - <note>" when there is one.
std::string With_Note(const std::string& filename, const std::string& note) {
  return note.empty() ? filename : filename + " - " + note;
}

// A damaged file that a new one is about to replace is kept as <file>.damaged (an earlier
// copy gives way), linked there so that the name never stands empty. Behind a symbolic
// link the new file replaces the file the link leads to, which may lie on another file
// system: the damaged bytes are copied. Whether the file had to be moved instead (a file
// system without links): the caller moves it back should the new file not take its place.
bool Keep_Damaged(const std::string& filename) {
  struct stat status {};
  if (::lstat(filename.c_str(), &status) != 0 || Leads_Nowhere(filename)) return false;  // gone meanwhile
  const std::string kept = filename + Damaged_Suffix;
  if (::unlink(kept.c_str()) != 0 && errno != ENOENT) QV_RAISE_USE_ERROR("cannot keep " + filename, errno);
  if (S_ISLNK(status.st_mode)) {
    File::Copy_Whole(filename, kept);
    return false;
  }
  if (::link(filename.c_str(), kept.c_str()) == 0) return false;
  if (::rename(filename.c_str(), kept.c_str()) != 0) QV_RAISE_USE_ERROR("cannot keep " + filename, errno);
  return true;
}

}  // namespace

std::string Data_Directory() { return Application::Composure("Data"); }

std::string Filename_Of(const std::string& name) { return File::Composure(Data_Directory(), name, "bin"); }

Outcome Read_Record(const std::string& name, const std::string& unit,
                    const std::function<void(std::istream&)>& reader) {
  Outcome outcome = Outcome::Damaged;  // should the name itself fail
  try {
    const std::string filename = Filename_Of(name);
    Forget(&Told::to_keep, filename);  // what a read before found is read again
    if (Is_Missing(Data_Directory(), filename)) return Outcome::Missing;
    // A folder or a FIFO is never opened (a FIFO would hold the start until somebody
    // wrote), nor deleted: whatever stands there is the user's.
    std::ifstream file;
    if (File::Is_Readable(filename)) file.open(filename, std::ios::binary);
    if (!file.is_open()) {
      outcome = Outcome::Unreadable;
      Trace.Error("cannot read " + With_Note(filename, Note_Link(filename, Why_Unreadable(filename))));
      Remember(&Told::unreadable, filename);
      throw File::Use_Error(Exceptions::Place_Of(__FILE__, __LINE__) + " cannot read " + filename);
    }
    bool is_whole = false;
    try {
      reader(file);
      is_whole = file.peek() == std::ifstream::traits_type::eof();
    } catch (...) {
    }
    if (!is_whole) {
      // Not what the program writes: told, and kept until a new file replaces it.
      Tell_Damaged(filename);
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

void Mark_Damaged(const std::string& name) { Tell_Damaged(Filename_Of(name)); }

void Write(const std::string& name, const std::string& unit, const std::function<void(std::ostream&)>& writer) {
  std::string filename;
  bool is_moved_aside = false;  // a damaged file, to be moved back should the new one fail
  try {
    const std::string directory = Data_Directory();
    filename = Filename_Of(name);
    std::ostringstream content(std::ios::binary);
    writer(content);
    if (!content) QV_RAISE_USE_ERROR("cannot build " + filename, EIO);
    if (!File::Directory_Exists(directory)) File::Create_Directory(directory);
    // Whatever stands there and is no ordinary file (a folder, a FIFO, a link to one) is
    // the user's.
    struct stat status {};
    const bool leads_nowhere = Leads_Nowhere(filename);
    if (::lstat(filename.c_str(), &status) == 0 && !File::Exists(filename) && !leads_nowhere) {
      throw File::Use_Error(
          Exceptions::Place_Of(__FILE__, __LINE__) + " cannot write " + filename + ": no ordinary file",
          std::string(File::No_Ordinary_File));
    }
    const bool is_damaged = Holds(&Told::to_keep, filename);
    if (is_damaged) is_moved_aside = Keep_Damaged(filename);
    try {
      File::Write_Whole(filename, content.view());
    } catch (const File::Name_Error&) {
      // A link that leads into a folder that is not there (a drive not mounted, a folder
      // moved or mistyped) would lose the record at every end: the file takes its place,
      // and the log tells where it led, for a user who wants it back.
      if (!leads_nowhere) throw;
      const std::string target = File::Link_Target(filename);
      File::Replace_Whole(filename, content.view());
      Trace.Warning("link " + filename + " to " + target + " leads nowhere - replaced by the file");
    }
    is_moved_aside = false;
    if (is_damaged) {
      Forget(&Told::to_keep, filename);
      Trace.Warning("damaged " + filename + " kept as " + filename + Damaged_Suffix);
    }
    Log::Write(name + " data finalized");
  } catch (...) {
    if (is_moved_aside) (void)::rename((filename + Damaged_Suffix).c_str(), filename.c_str());
    // Behind a link, the user learns where it leads, why the file could not be written
    // there, and what to do.
    std::string why;
    try {
      throw;
    } catch (const File::Failure& failure) {
      why = failure.Reason();
    } catch (...) {
    }
    if (!why.empty()) why += " - make it lead where the file can be written, or remove it";
    const std::string note = filename.empty() ? std::string() : Note_Link(filename, why);
    if (filename.empty()) filename = name;
    Trace.Error("cannot write " + With_Note(filename, note));
    Log::Write(unit + ".Finalize", std::current_exception());
    Remember(&Told::unwritten, filename);
  }
}

std::vector<std::string> Unreadable() { return Copy_Of(&Told::unreadable); }

std::vector<std::string> Damaged() { return Copy_Of(&Told::damaged); }

std::vector<std::string> Unwritten() { return Copy_Of(&Told::unwritten); }

std::string Link_Note(const std::string& filename) {
  Told& told = The_Told();
  std::lock_guard guard(told.lock);
  const auto found = told.link_notes.find(filename);
  return found == told.link_notes.end() ? std::string() : found->second;
}

void Reset_For_Tests() {
  Told& told = The_Told();
  std::lock_guard guard(told.lock);
  told.unreadable.clear();
  told.damaged.clear();
  told.unwritten.clear();
  told.to_keep.clear();
  told.link_notes.clear();
}

}  // namespace Persistent_Storage
