// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "foundation/file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

#include "foundation/text.h"

namespace File {

namespace {

// Checks and joins path names, asks about, lists and deletes files and folders, and replaces files
// whole. Where a failed system call is reported by its errno, one shared sorting picks Name_Error
// or Use_Error, unless the caller asks for Use_Error outright. The writing operations end in
// Write_In_Place_Of, which makes a new file beside the destination, lets a callback fill it,
// flushes it and renames it over the old one. Delete_Temporaries knows an interrupted write's
// leftover by the same mark and letters that built its name.
constexpr char Separator = '/';

// The system's answer to a failed call: a name error for what does not exist or is
// not what it should be, a use error for a refusal.
bool Is_Name_Errno(int error) {
  // Delete and the first look of Delete_Directory ignore the errors listed here, so a number added
  // to this list is also no longer reported by them.
  return error == ENOENT || error == ENOTDIR || error == ENAMETOOLONG || error == ELOOP || error == EINVAL ||
         error == EISDIR;
}

[[noreturn]] void Raise_For(int error, const char* file, int line) {
  const std::string place = Exceptions::Place_Of(file, line) + " " + std::strerror(error);
  if (Is_Name_Errno(error)) throw Name_Error(place, Reason_Of(error));
  throw Use_Error(place, Reason_Of(error));
}

// A refusal, whatever the error number.
[[noreturn]] void Raise_Use_Error_For(int error, const char* file, int line) {
  throw Use_Error(Exceptions::Place_Of(file, line) + " " + std::strerror(error), Reason_Of(error));
}

// Macros, so that __FILE__ and __LINE__ name the failing call and not the helper. The number is
// passed by value, so errno is read before building the message can change it.
#define QV_RAISE_ERRNO(error) Raise_For(error, __FILE__, __LINE__)
#define QV_RAISE_USE_ERRNO(error) Raise_Use_Error_For(error, __FILE__, __LINE__)

bool Stat_Of(const std::string& name, struct stat& status) {
  // c_str() ends at an embedded NUL for the system, so a shorter name than the one given would be
  // looked at.
  if (name.empty() || name.find('\0') != std::string::npos) return false;
  return ::stat(name.c_str(), &status) == 0;
}

// The subfolders of a folder (simple names, listing order); Name_Error or Use_Error
// when it cannot be listed.
std::vector<std::string> Subfolders_Of(const std::string& directory) {
  DIR* search = ::opendir(directory.c_str());
  if (search == nullptr) QV_RAISE_ERRNO(errno);
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(search)) {
    const std::string name = entry->d_name;
    bool is_folder = entry->d_type == DT_DIR;
    // A link counts as a folder when it leads to one, and some file systems give no entry type at
    // all; both cases need a stat.
    if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK) {
      struct stat status {};
      is_folder = Stat_Of(directory + Separator + name, status) && S_ISDIR(status.st_mode);
    }
    // The entries "." and ".." are folders too and get into the list, so callers must pass over
    // them before they recurse.
    if (is_folder) names.push_back(name);
  }
  ::closedir(search);
  return names;
}

std::string Joined(const std::string& left, const std::string& right) {
  std::string result;
  result.reserve(left.size() + 1 + right.size());
  result += left;
  result += Separator;
  result += right;
  return result;
}

}  // namespace

char Folder_Separator() { return Separator; }

Folder Folder_Of(std::string directory) { return Folder(std::move(directory)); }

Folder Folder_Of(const std::string& left, const std::string& right) { return Folder(Joined(left, right)); }

Folder operator+(const Folder& left, const std::string& right) { return Folder(Joined(left.Path(), right)); }

bool Is_Valid_Simple_Name(const std::string& name) {
  if (name.empty() || name.size() > Max_Simple_Name_Length) return false;
  if (name == "." || name == "..") return false;
  // The length is given because the literal would otherwise end at its NUL, and only '/' would be
  // looked for.
  return name.find_first_of(std::string("/\0", 2)) == std::string::npos;
}

bool Is_Valid_Path_Name(const std::string& name) {
  if (name.empty() || name.size() > Max_Path_Name_Length) return false;
  if (name.find('\0') != std::string::npos) return false;
  std::size_t start = 0;
  // Empty parts come from a leading, repeated or closing '/' and are allowed. "a//b/" gives "a",
  // "", "b" and ""; the last step sets start to 6 for a name of 5 bytes, which ends the loop.
  while (start <= name.size()) {
    std::size_t end = name.find(Separator, start);
    if (end == std::string::npos) end = name.size();
    const std::string part = name.substr(start, end - start);
    if (!part.empty() && part != "." && part != ".." && !Is_Valid_Simple_Name(part)) return false;
    start = end + 1;
  }
  return true;
}

std::string Composure(const std::string& directory, const std::string& filename, const std::string& extension) {
  if (!directory.empty() && !Is_Valid_Path_Name(directory)) QV_RAISE(Name_Error);
  if (extension.empty() && !Is_Valid_Simple_Name(filename)) QV_RAISE(Name_Error);
  std::string result = directory;
  if (!directory.empty() && directory.back() != Separator) result += Separator;
  result += filename;
  if (!extension.empty()) {
    result += '.';
    result += extension;
  }
  return result;
}

std::string Composure(const Folder& directory, const std::string& filename, const std::string& extension) {
  return Composure(directory.Path(), filename, extension);
}

std::string Composure(const Folder& directory, const std::string& filename_with_extension) {
  return Joined(directory.Path(), filename_with_extension);
}

bool Exists(const std::string& name) {
  struct stat status {};
  return Stat_Of(name, status) && S_ISREG(status.st_mode);
}

bool Directory_Exists(const std::string& name) {
  struct stat status {};
  return Stat_Of(name, status) && S_ISDIR(status.st_mode);
}

bool Is_Missing(const std::string& name) {
  if (name.empty() || name.find('\0') != std::string::npos) return true;
  struct stat status {};
  if (::stat(name.c_str(), &status) == 0) return false;
  // ENOTDIR means that something above the name is no folder, so nothing can stand below it. Any
  // other error, such as EACCES, leaves the question open and counts as not missing.
  return errno == ENOENT || errno == ENOTDIR;
}

bool Is_Readable(const std::string& name) {
  struct stat status {};
  if (!Stat_Of(name, status) || !S_ISREG(status.st_mode)) return false;
  // Should the name have changed into a FIFO since, the open does not wait for a writer.
  const int handle = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (handle < 0) return false;
  // The descriptor is asked, not the name: this tells what was really opened.
  const bool is_file = ::fstat(handle, &status) == 0 && S_ISREG(status.st_mode);
  ::close(handle);
  return is_file;
}

bool Is_Newer(const std::string& the_name, const std::string& than_name) {
  struct stat the_status {};
  struct stat than_status {};
  if (!Stat_Of(the_name, the_status)) QV_RAISE_ERRNO(the_name.empty() ? ENOENT : errno);
  if (!Stat_Of(than_name, than_status)) QV_RAISE_ERRNO(than_name.empty() ? ENOENT : errno);
  const timespec& a = the_status.st_mtim;
  const timespec& b = than_status.st_mtim;
  // Nanoseconds decide only within the same second; equal times are not newer, so the answer is
  // false both ways round.
  return a.tv_sec > b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec > b.tv_nsec);
}

void Delete(const std::string& name) {
  if (!Is_Valid_Path_Name(name)) return;
  struct stat status {};
  if (!Stat_Of(name, status) || S_ISDIR(status.st_mode)) return;
  // A file that vanished since the test above gives ENOENT, which is a name error and is ignored.
  if (::unlink(name.c_str()) != 0 && !Is_Name_Errno(errno)) QV_RAISE_ERRNO(errno);
}

namespace {

// Removes the tree below a folder's open descriptor, then nothing else; the caller
// removes the folder itself.
void Delete_Contents(int folder) {
  // Takes over the descriptor: after success closedir closes it with the stream, so the caller
  // must not close it. After failure it has to be closed here.
  DIR* search = ::fdopendir(folder);
  if (search == nullptr) {
    const int error = errno;
    ::close(folder);
    QV_RAISE_ERRNO(error);
  }
  // The names are gathered before anything is deleted, because removing entries while readdir runs
  // may upset the listing.
  std::vector<std::string> subfolders;
  std::vector<std::string> others;
  while (const dirent* entry = ::readdir(search)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    bool is_folder = entry->d_type == DT_DIR;
    if (entry->d_type == DT_UNKNOWN) {
      struct stat status {};
      // The link itself is looked at, so a link to a folder lands among the others and is
      // unlinked, never entered.
      is_folder = ::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(status.st_mode);
    }
    (is_folder ? subfolders : others).push_back(name);
  }
  // The first error is kept and the work goes on, so as much as possible is deleted before it is
  // raised. ENOENT means the entry is already gone, which is what was wanted.
  int error = 0;
  for (const std::string& name : others) {
    if (::unlinkat(folder, name.c_str(), 0) != 0 && errno != ENOENT && error == 0) error = errno;
  }
  for (const std::string& name : subfolders) {
    // Opened relative to the parent's descriptor and without following links, so the descent stays
    // in this tree even when a name above is changed meanwhile. Each level keeps its descriptor
    // open until its subfolders are done.
    const int sub = ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (sub < 0) {
      if (errno != ENOENT && error == 0) error = errno;
      continue;
    }
    try {
      // An error raised from below is not held back like those of this level: it ends the deletion
      // at once, and only the open stream is closed on the way out.
      Delete_Contents(sub);
    } catch (...) {
      ::closedir(search);
      throw;
    }
    if (::unlinkat(folder, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT && error == 0) error = errno;
  }
  ::closedir(search);
  if (error != 0) QV_RAISE_USE_ERRNO(error);
}

}  // namespace

void Delete_Directory(const std::string& name) {
  if (!Is_Valid_Path_Name(name)) return;
  // A link to a folder is not followed: only the link goes.
  struct stat status {};
  if (::lstat(name.c_str(), &status) != 0) {
    if (Is_Name_Errno(errno)) return;
    QV_RAISE_ERRNO(errno);
  }
  if (!S_ISDIR(status.st_mode)) {
    // Only a link that leads to a folder is removed; a link to a file, a link that leads nowhere
    // and an ordinary file are left alone.
    if (S_ISLNK(status.st_mode) && Directory_Exists(name) && ::unlink(name.c_str()) != 0) QV_RAISE_ERRNO(errno);
    return;
  }
  const int folder = ::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (folder < 0) QV_RAISE_ERRNO(errno);
  // The folder must be empty before rmdir can remove it, and its descriptor belongs to
  // Delete_Contents from here on.
  Delete_Contents(folder);
  if (::rmdir(name.c_str()) != 0 && errno != ENOENT) QV_RAISE_USE_ERRNO(errno);
}

void Create_Directory(const std::string& path) {
  if (!Is_Valid_Path_Name(path)) QV_RAISE(Name_Error);
  std::size_t position = 0;
  while (position != std::string::npos) {
    // Searching from position + 1 keeps a leading '/' from being a part of its own. "/a/b" gives
    // "/a", then "/a/b" when no further separator is found: position is then npos, substr takes
    // the whole path, and the loop ends.
    position = path.find(Separator, position + 1);
    const std::string part = path.substr(0, position);
    // With "a//b" the second cut is "a/", which names the folder already made.
    if (part.empty() || part.back() == Separator) continue;
    if (::mkdir(part.c_str(), 0777) == 0 || errno == EEXIST) continue;
    const int error = errno;
    // mkdir may report another error, such as a read-only file system, for a folder that exists
    // already. Its errno is saved first because this test makes a system call of its own.
    if (Directory_Exists(part)) continue;
    QV_RAISE_USE_ERRNO(error);
  }
  // EEXIST is accepted above without asking what exists, so an ordinary file under the full path
  // is found out here.
  if (!Directory_Exists(path)) {
    throw Use_Error(Exceptions::Place_Of(__FILE__, __LINE__) + " not a folder: " + path);
  }
}

namespace {

// As many links as the system follows in one name before it gives up (ELOOP).
constexpr int Most_Links_Followed = 40;

// The new file of a write: "<file>.XXXXXX" and this mark, so that one a process ended
// midway left is known for what it is.
constexpr std::string_view Temporary_Mark = ".quorvale-new";
constexpr std::string_view Temporary_Letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr std::size_t Temporary_Suffix_Length = 6;

// A new file beside Name, open for writing, made as any new file of the user's (the
// process's umask applies); its name goes to Temporary.
int Created_Beside(const std::string& name, std::string& temporary) {
  constexpr int Most_Attempts = 100;
  thread_local std::mt19937 generator{std::random_device{}()};
  // Both bounds are included, hence the size less one.
  std::uniform_int_distribution<std::size_t> letter(0, Temporary_Letters.size() - 1);
  for (int attempt = 0; attempt < Most_Attempts; ++attempt) {
    temporary = name + '.';
    for (std::size_t n = 0; n < Temporary_Suffix_Length; ++n) temporary += Temporary_Letters[letter(generator)];
    temporary += Temporary_Mark;
    const int descriptor =
        ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
    if (descriptor >= 0) return descriptor;
    // O_EXCL makes open fail with EEXIST rather than take over an existing file, and only then is
    // another name worth trying. After the last attempt errno is still EEXIST, which is raised as
    // a Use_Error.
    if (errno != EEXIST) break;
  }
  const int error = errno;
  temporary.clear();
  QV_RAISE_ERRNO(error);
}

void Write_All(int descriptor, std::string_view content) {
  while (!content.empty()) {
    const ssize_t count = ::write(descriptor, content.data(), content.size());
    if (count < 0 && errno == EINTR) continue;
    // A write of nothing sets no errno and would repeat forever, so it is reported as EIO. A short
    // write is no error: the loop goes on with the rest.
    if (count <= 0) QV_RAISE_ERRNO(count < 0 ? errno : EIO);
    content.remove_prefix(static_cast<std::size_t>(count));
  }
}

// The new name of a file reaches the disk with its folder.
void Flush_Folder_Of(const std::string& name) {
  const int folder = ::open(Folder_Part_Of(name).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // Failures are ignored here: the new file already stands under its name, and there is nothing
  // left to undo.
  if (folder < 0) return;
  ::fsync(folder);
  ::close(folder);
}

// Writes the new file whole in place of Destination (a file, nothing, or a symbolic link
// that the new file replaces): Fill writes its content to the descriptor it is given.
void Write_In_Place_Of(const std::string& destination, const std::function<void(int)>& fill) {
  struct stat old {};
  // A symbolic link counts as not existing, so its permissions are not taken over and rename
  // replaces the link itself. Callers that want it followed resolve the name first.
  const bool exists = ::lstat(destination.c_str(), &old) == 0 && !S_ISLNK(old.st_mode);
  if (exists) {
    // Whatever is no ordinary file is the user's; a file the user may not write is not
    // replaced behind the user's back.
    if (!S_ISREG(old.st_mode)) {
      throw Use_Error(Exceptions::Place_Of(__FILE__, __LINE__) + " no ordinary file: " + destination,
                      std::string(No_Ordinary_File));
    }
    // Opened only to ask whether writing is allowed, without O_TRUNC, so the old content stays.
    // Rename would not ask: it needs rights on the folder, not on the file.
    const int existing = ::open(destination.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (existing < 0) QV_RAISE_ERRNO(errno);
    ::close(existing);
  }
  std::string temporary;
  int descriptor = Created_Beside(destination, temporary);
  try {
    // Only the permission bits; a failure leaves those of a new file.
    if (exists) (void)::fchmod(descriptor, old.st_mode & 0777);
    fill(descriptor);
    // The content must be on the disk before the rename; otherwise a power cut could leave the new
    // name with incomplete content.
    if (::fsync(descriptor) != 0) QV_RAISE_ERRNO(errno);
    const int closed = ::close(descriptor);
    // Cleared before the result is looked at, so that the handler below does not close the same
    // number a second time.
    descriptor = -1;
    if (closed != 0) QV_RAISE_ERRNO(errno);
    // The new file is in the same folder and so on the same file system, which lets rename swap
    // the name in one step: a reader sees the old file or the new one.
    if (::rename(temporary.c_str(), destination.c_str()) != 0) QV_RAISE_ERRNO(errno);
  } catch (...) {
    if (descriptor >= 0) ::close(descriptor);
    ::unlink(temporary.c_str());
    throw;
  }
  Flush_Folder_Of(destination);
}

}  // namespace

void Write_Whole(const std::string& name, std::string_view content) {
  if (!Is_Valid_Path_Name(name)) QV_RAISE(Name_Error);
  // The link is resolved first, so the new file is made beside the real target and the link
  // survives. The lambda holds only a view of the content, which is enough because it runs before
  // this call returns.
  Write_In_Place_Of(Destination_Of(name), [content](int descriptor) { Write_All(descriptor, content); });
}

void Replace_Whole(const std::string& name, std::string_view content) {
  if (!Is_Valid_Path_Name(name)) QV_RAISE(Name_Error);
  Write_In_Place_Of(name, [content](int descriptor) { Write_All(descriptor, content); });
}

void Copy_Whole(const std::string& from, const std::string& to) {
  if (!Is_Valid_Path_Name(from) || !Is_Valid_Path_Name(to)) QV_RAISE(Name_Error);
  struct stat status {};
  if (::stat(from.c_str(), &status) != 0) QV_RAISE_ERRNO(errno);
  if (!S_ISREG(status.st_mode)) {
    throw Use_Error(Exceptions::Place_Of(__FILE__, __LINE__) + " no ordinary file: " + from,
                    std::string(No_Ordinary_File));
  }
  // Should the name have changed into a FIFO since, the open does not wait for a writer.
  const int source = ::open(from.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (source < 0) QV_RAISE_ERRNO(errno);
  try {
    // The source stays open on its own file throughout, so copying a file onto itself also works:
    // the old content is read to the end before rename replaces the name.
    Write_In_Place_Of(to, [source](int descriptor) {
      std::array<char, 65536> buffer{};
      for (;;) {
        const ssize_t count = ::read(source, buffer.data(), buffer.size());
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) QV_RAISE_ERRNO(errno);
        if (count == 0) return;
        Write_All(descriptor, std::string_view(buffer.data(), static_cast<std::size_t>(count)));
      }
    });
  } catch (...) {
    ::close(source);
    throw;
  }
  ::close(source);
}

std::string Folder_Part_Of(const std::string& name) {
  const std::size_t slash = name.rfind(Separator);
  if (slash == std::string::npos) return ".";
  if (slash == 0) return std::string(1, Separator);
  return name.substr(0, slash);
}

std::string Destination_Of(const std::string& name) {
  std::string current = name;
  for (int links = 0; links < Most_Links_Followed; ++links) {
    struct stat status {};
    // The chain ends at the first name that is no link or cannot be looked at, so a link to a file
    // not yet made gives that file's name.
    if (::lstat(current.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return current;
    std::string target = Link_Target(current);
    if (target.empty()) QV_RAISE_ERRNO(ENOENT);
    // A relative target counts from the folder of the link, not from the working folder:
    // "/a/b/link" holding "../c" becomes "/a/b/../c". The ".." is left for the system to resolve.
    if (target.front() != Separator) target = Folder_Part_Of(current) + Separator + target;
    current = target;
  }
  QV_RAISE_ERRNO(ELOOP);
}

std::string Reason_Of(int error) {
  std::string reason = std::strerror(error);
  // The cast is needed because tolower is undefined for negative values, which a plain char can
  // hold.
  if (!reason.empty()) reason.front() = static_cast<char>(std::tolower(static_cast<unsigned char>(reason.front())));
  return reason;
}

std::string Link_Target(const std::string& name) {
  std::string target(PATH_MAX, '\0');
  const ssize_t length = ::readlink(name.c_str(), target.data(), target.size());
  // For an entry that is no link readlink gives EINVAL, which is sorted as a Name_Error.
  if (length < 0) QV_RAISE_ERRNO(errno);
  // readlink cuts a long target without an error, so a full buffer may hold only part of it and is
  // refused.
  if (static_cast<std::size_t>(length) >= target.size()) QV_RAISE_ERRNO(ENAMETOOLONG);
  target.resize(static_cast<std::size_t>(length));
  return target;
}

void Append_Whole(const std::string& name, std::string_view text, std::string_view head) {
  std::string content;
  if (Is_Missing(name)) {
    // An empty name also counts as missing and comes this way; Write_Whole then raises Name_Error
    // for it.
    content = head;
  } else {
    // A FIFO is never opened (the program would wait for a writer).
    std::ifstream file;
    if (Is_Readable(name)) file.open(name, std::ios::binary);
    if (file.is_open()) content.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    if (!file.is_open() || file.bad()) {
      throw Use_Error(Exceptions::Place_Of(__FILE__, __LINE__) + " cannot read " + name);
    }
  }
  content += text;
  Write_Whole(name, content);
}

namespace {

// Whether Name is the simple name of a write's new file: "<file>.XXXXXX" and the mark. A
// name without the mark is never taken for one, however random it looks: it is a user's.
bool Is_Temporary_Name(std::string_view name) {
  if (!name.ends_with(Temporary_Mark)) return false;
  name.remove_suffix(Temporary_Mark.size());
  // At least one byte of file name, the '.' and six letters must be left: 8 bytes. "a.Zq8Lm2" with
  // the mark behind it just passes.
  if (name.size() < Temporary_Suffix_Length + 2) return false;
  const std::string_view suffix = name.substr(name.size() - Temporary_Suffix_Length);
  if (name[name.size() - Temporary_Suffix_Length - 1] != '.') return false;
  return suffix.find_first_not_of(Temporary_Letters) == std::string_view::npos;
}

// Deletes the leftovers directly in Folder; the names go to Deleted.
void Delete_Temporaries_In(const std::string& folder, std::vector<std::string>& deleted) {
  std::vector<std::string> leftovers;
  for (const std::string& name : Iterator_For(folder)) {
    // Item builds its names as folder, one separator and simple name, so cutting folder.size() + 1
    // bytes leaves exactly the simple name.
    if (!Is_Temporary_Name(std::string_view(name).substr(folder.size() + 1))) continue;
    struct stat status {};
    // A link is not what a write leaves.
    if (::lstat(name.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) continue;
    leftovers.push_back(name);
  }
  for (const std::string& name : leftovers) {
    // A leftover that cannot be deleted is passed over and is missing from the result.
    if (::unlink(name.c_str()) == 0) deleted.push_back(name);
  }
}

}  // namespace

std::vector<std::string> Delete_Temporaries(const std::string& folder) {
  std::vector<std::string> deleted;
  try {
    Delete_Temporaries_In(folder, deleted);
    for (const std::string& name : Subfolders_Of(folder)) {
      if (name == "." || name == "..") continue;
      try {
        // The list is filled as files go, so names deleted before a failure are still reported.
        Delete_Temporaries_In(Joined(folder, name), deleted);
      } catch (const std::exception&) {
        // That folder is passed over.
      }
    }
  } catch (const std::exception&) {
    // A folder that cannot be listed holds nothing to delete.
  }
  return deleted;
}

Item::Item(std::string folder_name) : name_(std::move(folder_name)) {}

Item::~Item() { Close(); }

// The stream moves along and the source forgets it, so it is closed once. Iterators point to the
// Item they came from and do not follow the move.
Item::Item(Item&& other) noexcept : name_(std::move(other.name_)), search_(other.search_) { other.search_ = nullptr; }

void Item::Close() {
  if (search_ != nullptr) ::closedir(static_cast<DIR*>(search_));
  search_ = nullptr;
}

Item::Iterator Item::begin() {
  // A second begin starts the listing afresh, so iterators from an earlier one must no longer be
  // advanced.
  Close();
  search_ = ::opendir(name_.c_str());
  if (search_ == nullptr) QV_RAISE_ERRNO(errno);
  std::string first;
  if (!Next(first)) return end();
  return Iterator(this, std::move(first));
}

bool Item::Next(std::string& full_name) {
  if (search_ == nullptr) return false;
  while (const dirent* entry = ::readdir(static_cast<DIR*>(search_))) {
    const std::string candidate = Joined(name_, entry->d_name);
    bool is_file = entry->d_type == DT_REG;
    // A link is listed when it leads to an ordinary file, and a missing entry type is settled the
    // same way.
    if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK) is_file = Exists(candidate);
    if (is_file) {
      full_name = candidate;
      return true;
    }
  }
  // The stream is closed as soon as the listing ends; further calls find it null and answer false.
  Close();
  return false;
}

Item::Iterator& Item::Iterator::operator++() {
  if (item_ != nullptr && !item_->Next(actual_)) {
    // Equality compares only this pointer, so null makes the iterator equal to end(). Two
    // iterators still running on the same Item are equal wherever they stand.
    item_ = nullptr;
    actual_.clear();
  }
  return *this;
}

Item Iterator_For(const std::string& name) { return Item(name); }

namespace {

void Leaves_Below(const std::string& directory, const std::function<void(const std::string&)>& iterator) {
  int count = 0;
  for (const std::string& name : Subfolders_Of(directory)) {
    if (name.empty() || name.front() == '.') continue;
    // Counted before the descent, so a subfolder that fails still keeps its parent from being
    // taken for a leaf.
    ++count;
    try {
      Leaves_Below(Joined(directory, name), iterator);
    } catch (...) {
      // That subfolder is passed over.
    }
  }
  // An exception from the callback is caught one level up; when the starting folder is itself the
  // leaf, there is no such level and it reaches the caller.
  if (count == 0) iterator(directory);
}

}  // namespace

void Iterate_Over_Leaf_Directories(const std::string& from_directory,
                                   const std::function<void(const std::string&)>& iterator) {
  Leaves_Below(from_directory, iterator);
}

std::string Found_Directory(const std::string& simple_name, const std::string& in_directory) {
  for (const std::string& name : Subfolders_Of(in_directory)) {
    // Compared before the test for a leading '.', so a hidden folder can be found by name although
    // it is never entered.
    if (Text::Is_Equal(name, simple_name, false)) return Joined(in_directory, name);
    if (name.empty() || name.front() == '.') continue;
    // Returns from within the loop, so the first folder entered settles the result at this level.
    return Found_Directory(simple_name, Joined(in_directory, name));
  }
  QV_RAISE(Not_Found);
}

bool Is_Leaf_Directory(const std::string& directory) {
  try {
    for (const std::string& name : Subfolders_Of(directory)) {
      if (!name.empty() && name.front() != '.') return false;
    }
    return true;
  } catch (...) {
    // An unreadable folder is thus not told apart from one that has subfolders.
    return false;
  }
}

}  // namespace File
