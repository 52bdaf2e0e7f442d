// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "foundation/file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "damaged_files.h"
#include "scratch.h"

namespace {

namespace fs = std::filesystem;

// Exercises File on real files, folders, links and FIFOs in scratch folders: joining names, asking
// what stands under a name, deleting, walking trees and writing files whole. Names that are
// malformed or lead nowhere give Name_Error, and a refusal by the system gives Use_Error, while
// the existence queries answer without throwing. A write goes through a new file beside its
// target, so the old content survives an interruption, and Delete_Temporaries later recognises the
// leftover by its name.
TEST(File, JoiningFormsAlwaysAddOneSeparator) {
  EXPECT_EQ(File::Folder_Separator(), '/');
  // An empty folder still gets its separator, so the result is the absolute "/x" and not a
  // relative name.
  EXPECT_EQ(File::Folder_Of("", "x").Path(), "/x");
  EXPECT_EQ(File::Folder_Of("/a", "b").Path(), "/a/b");
  EXPECT_EQ(File::Folder_Of("/a/", "b").Path(), "/a//b");
  EXPECT_EQ((File::Folder_Of("/a", "b") + "c").Path(), "/a/b/c");
  EXPECT_EQ((File::Folder() + "c").Path(), "/c");
  // The trailing slash of "/a/" is kept and another one added. The three-argument form tested next
  // adds a slash just where it is missing.
  EXPECT_EQ(File::Composure(File::Folder_Of("/a/"), "x:y*.txt"), "/a//x:y*.txt");
}

TEST(File, ComposureJoinsFolderNameAndExtension) {
  struct Case {
    std::string directory, filename, extension, expected;
  };
  // An empty directory gives a bare relative name, and an empty extension adds no dot. Doubled
  // slashes and ".." inside the directory stay as written, since nothing is normalised.
  const Case cases[] = {
      {"/a/", "f", "txt", "/a/f.txt"},
      {"/a", "f", "", "/a/f"},
      {"/a", "f.txt", "", "/a/f.txt"},
      {"", "Horizon", "csv", "Horizon.csv"},
      {"/a", "x/y", "txt", "/a/x/y.txt"},  // not checked with an extension
      {"a//b/../c", "f", "bin", "a//b/../c/f.bin"},
      {"/a", "Sky Line", "", "/a/Sky Line"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(File::Composure(c.directory, c.filename, c.extension), c.expected) << c.directory << " " << c.filename;
    // The overload that takes a folder has to agree with the one that takes text, also for the
    // empty directory, where no leading slash may appear.
    EXPECT_EQ(File::Composure(File::Folder_Of(c.directory), c.filename, c.extension), c.expected);
  }
}

// A path of folders of 99 characters each, Length characters in all.
std::string Path_Of_Length(std::size_t length) {
  // Slashes fall at offsets 0, 100, 200 and so on, so a length of 3 gives "/dd". No single folder
  // name comes near 255 characters, which leaves the total length as the one possible reason for a
  // refusal.
  std::string path;
  while (path.size() < length) path += (path.size() % 100 == 0) ? '/' : 'd';
  return path;
}

TEST(File, ComposureRejectsInvalidNames) {
  struct Case {
    std::string directory, filename, extension;
  };
  // Without an extension the filename has to be a simple name, so "b/c" fails here although "x/y"
  // with "txt" passes above. The text with a null inside is built with its length of 4, because
  // the bare literal would end at the null and become "/a".
  const Case cases[] = {
      {"/a", "b/c", ""},
      {"/a", "", ""},
      {"/a", "..", ""},
      {std::string("/a\0b", 4), "f", "txt"},
      {Path_Of_Length(File::Max_Path_Name_Length + 1), "f", "txt"},
      {"/a/" + std::string(256, 'n') + "/b", "f", "txt"},  // a folder name too long
      {"/a", std::string(256, 'n'), ""},
  };
  for (const Case& c : cases) {
    EXPECT_THROW(File::Composure(c.directory, c.filename, c.extension), File::Name_Error) << c.filename;
  }
  // These are the accepted sides of both limits. The result is six characters longer than the
  // longest directory, so the bound applies to the directory and not to the composed name.
  const std::string longest = Path_Of_Length(File::Max_Path_Name_Length);
  EXPECT_EQ(File::Composure(longest, "f", "txt"), longest + "/f.txt");
  EXPECT_EQ(File::Composure("/a", std::string(255, 'n'), ""), "/a/" + std::string(255, 'n'));
}

TEST(File, ExistenceTestsKnowTheKindAndNeverFail) {
  Fixture::Scratch scratch;
  const std::string file = scratch.Write("f.txt", "x");
  const std::string folder = scratch.Path("sub");
  fs::create_directory(folder);
  fs::create_symlink(file, scratch.Path("link"));
  struct Case {
    std::string name;
    bool exists, directory_exists;
  };
  // A link answers for what it leads to. "/dev/null" is neither an ordinary file nor a folder, so
  // both answers are false. A null inside the name or 5000 characters in one component also mean
  // false, not an exception.
  const Case cases[] = {
      {file, true, false},
      {folder, false, true},
      {scratch.Path("link"), true, false},
      {scratch.Path("missing"), false, false},
      {"", false, false},
      {"/dev/null", false, false},
      {std::string("f\0x", 3), false, false},
      {"/" + std::string(5000, 'x'), false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(File::Exists(c.name), c.exists) << c.name;
    EXPECT_EQ(File::Directory_Exists(c.name), c.directory_exists) << c.name;
  }
}

// Whether a default file may be written (nothing stands there) and whether what stands
// there can be read, answered without ever waiting: a FIFO is never opened.
TEST(File, MissingAndReadableTellWhatStandsUnderAName) {
  Fixture::Scratch scratch;
  const std::string file = scratch.Write("f.txt", "x");
  const std::string folder = scratch.Path("sub");
  fs::create_directory(folder);
  const std::string fifo = scratch.Path("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fs::create_symlink(file, scratch.Path("link"));
  fs::create_symlink(scratch.Path("nowhere"), scratch.Path("dangling"));
  // A link to itself cannot be resolved, yet something stands under the name, so it is neither
  // missing nor readable.
  fs::create_symlink(scratch.Path("loop"), scratch.Path("loop"));
  const std::string locked = scratch.Write("locked.txt", "x");
  // This file stays out of the table because the superuser could read it despite its permissions.
  fs::permissions(locked, fs::perms::none);
  struct Case {
    std::string name;
    bool is_missing, is_readable;
  };
  // For a link the target decides: a dangling one counts as missing, since a file could be created
  // through it. A path below an ordinary file and names that no file can have count as missing
  // too.
  const Case cases[] = {
      {file, false, true},
      {scratch.Path("link"), false, true},
      {folder, false, false},
      {fifo, false, false},
      {"/dev/null", false, false},
      {scratch.Path("loop"), false, false},
      {scratch.Path("missing"), true, false},
      {scratch.Path("dangling"), true, false},
      {file + "/below", true, false},
      {"", true, false},
      {std::string("f\0x", 3), true, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(File::Is_Missing(c.name), c.is_missing) << c.name;
    EXPECT_EQ(File::Is_Readable(c.name), c.is_readable) << c.name;
  }
  // A file without read permission (asked on a thread that the permissions bind, also
  // when the tests run as the superuser).
  EXPECT_FALSE(File::Is_Missing(locked));
  bool binds = false;
  bool is_readable = true;
  std::thread([&] {
    // This has to come before the query and on the same thread, because its answer holds for the
    // calling thread. The join then makes both results visible to the checks that follow.
    binds = Fixture::Permissions_Bind_This_Thread();
    is_readable = File::Is_Readable(locked);
  }).join();
  // Where permissions cannot be made to bind, the answer about the locked file proves nothing and
  // is not checked.
  if (binds) {
    EXPECT_FALSE(is_readable);
  }
  // Neither query may have replaced or removed the FIFO.
  EXPECT_TRUE(fs::is_fifo(fifo));
}

TEST(File, IsNewerComparesModificationTimes) {
  Fixture::Scratch scratch;
  const std::string old_file = scratch.Write("old", "");
  const std::string new_file = scratch.Write("new", "");
  // The second element is the modification time. The two files differ by 500 nanoseconds within
  // the same second, so a comparison in whole seconds would find them equal.
  const timespec old_times[2] = {{1000, 0}, {1000, 0}};
  const timespec new_times[2] = {{1000, 500}, {1000, 500}};
  ASSERT_EQ(::utimensat(AT_FDCWD, old_file.c_str(), old_times, 0), 0);
  ASSERT_EQ(::utimensat(AT_FDCWD, new_file.c_str(), new_times, 0), 0);
  EXPECT_TRUE(File::Is_Newer(new_file, old_file));
  EXPECT_FALSE(File::Is_Newer(old_file, new_file));
  // The comparison is strict: a file is not newer than itself.
  EXPECT_FALSE(File::Is_Newer(old_file, old_file));
  // Both names have to lead to a file, whichever position the bad one takes.
  EXPECT_THROW(File::Is_Newer(scratch.Path("missing"), old_file), File::Name_Error);
  EXPECT_THROW(File::Is_Newer(old_file, ""), File::Name_Error);
}

TEST(File, DeleteRemovesOrdinaryFilesAndIgnoresNameErrors) {
  Fixture::Scratch scratch;
  const std::string file = scratch.Write("f.txt", "x");
  const std::string folder = scratch.Path("sub");
  fs::create_directory(folder);
  // A folder is passed over without an exception and must still be there afterwards, even though
  // it is empty and could be removed.
  for (const std::string& name : {scratch.Path("missing"), std::string(), folder, "/" + std::string(5000, 'x')}) {
    EXPECT_NO_THROW(File::Delete(name)) << name;
  }
  EXPECT_TRUE(File::Directory_Exists(folder));
  File::Delete(file);
  EXPECT_FALSE(fs::exists(file));
  // The system refuses: a use error reaches the caller.
  EXPECT_THROW(File::Delete("/proc/self/status"), File::Use_Error);
}

TEST(File, DeleteDirectoryRemovesTheTreeButNotWhatLinksPointTo) {
  Fixture::Scratch scratch;
  const std::string outside = scratch.Write("outside/keep.txt", "keep");
  scratch.Write("tree/a/b/c.txt", "c");
  scratch.Write("tree/a/d.txt", "d");
  scratch.Write("tree/.hidden/e", "e");
  // The walk has to remove this link as an entry and not descend through it, or the file outside
  // the tree would be lost.
  fs::create_directory_symlink(scratch.Path("outside"), scratch.Path("tree/a/link"));
  File::Delete_Directory(scratch.Path("tree"));
  EXPECT_FALSE(fs::exists(scratch.Path("tree")));
  EXPECT_EQ(Fixture::Content_Of(outside), "keep");
  // Deleting a tree that is already gone is no error, so the call can be repeated.
  EXPECT_NO_THROW(File::Delete_Directory(scratch.Path("tree")));
  EXPECT_NO_THROW(File::Delete_Directory(""));
  // The system does not let entries under /proc be removed, so this refusal is the same for an
  // ordinary user and the superuser.
  EXPECT_THROW(File::Delete_Directory("/proc/self/fdinfo"), File::Use_Error);
}

TEST(File, CreateDirectoryMakesEveryMissingFolder) {
  Fixture::Scratch scratch;
  const std::string path = scratch.Path("a/b c/d");
  File::Create_Directory(path);
  EXPECT_TRUE(File::Directory_Exists(path));
  // A folder that already exists is accepted, also when its name ends in a separator.
  EXPECT_NO_THROW(File::Create_Directory(path + "/"));
  const std::string file = scratch.Write("plain", "x");
  // An ordinary file in the way is a use error, whether it stands as a parent or at the end of the
  // path. An empty name or a component of 256 characters is a name error instead.
  EXPECT_THROW(File::Create_Directory(file + "/below"), File::Use_Error);
  EXPECT_THROW(File::Create_Directory(file), File::Use_Error);
  EXPECT_THROW(File::Create_Directory(""), File::Name_Error);
  EXPECT_THROW(File::Create_Directory(scratch.Path(std::string(256, 'n'))), File::Name_Error);
}

TEST(File, IteratorListsTheOrdinaryFilesOfAFolder) {
  Fixture::Scratch scratch;
  const std::string one = scratch.Write("d/one.txt", "1");
  const std::string two = scratch.Write("d/two", "2");
  scratch.Write("d/sub/three", "3");
  std::set<std::string> names;
  // The iterator yields full paths in no promised order, so they are gathered in a set.
  for (const std::string& name : File::Iterator_For(scratch.Path("d"))) names.insert(name);
  // The file in "sub" and "sub" itself must not appear, as the listing covers one level and
  // ordinary files.
  EXPECT_EQ(names, (std::set<std::string>{one, two}));
  fs::create_directory(scratch.Path("empty"));
  auto empty = File::Iterator_For(scratch.Path("empty"));
  EXPECT_TRUE(empty.begin() == empty.end());
  // Making the iterator for a missing folder succeeds; the name error comes from begin(), so a
  // caller has to guard the loop and not just this call.
  auto missing = File::Iterator_For(scratch.Path("missing"));
  EXPECT_THROW(missing.begin(), File::Name_Error);
}

TEST(File, LeafFoldersAreReportedDepthFirst) {
  Fixture::Scratch scratch;
  struct Case {
    std::vector<std::string> folders;  // below the start folder "s"
    std::set<std::string> leaves;
  };
  // Folders whose names begin with a dot do not count, so a start folder that holds just ".git" is
  // a leaf itself, and "a/.cache" is not reported.
  const Case cases[] = {
      {{}, {"s"}},
      {{".git"}, {"s"}},
      {{"a/b", "a/c", "d", "a/.cache"}, {"s/a/b", "s/a/c", "s/d"}},
  };
  int run = 0;
  for (const Case& c : cases) {
    // A new start folder for each case keeps the folders of earlier cases out of the walk.
    const std::string start = scratch.Path("run" + std::to_string(++run) + "/s");
    fs::create_directories(start);
    for (const std::string& folder : c.folders) fs::create_directories(start + "/" + folder);
    std::set<std::string> leaves;
    // The start path ends in "/s", so cutting at its size less one keeps the "s" and what follows:
    // ".../run3/s/a/b" becomes "s/a/b".
    File::Iterate_Over_Leaf_Directories(start,
                                        [&](const std::string& leaf) { leaves.insert(leaf.substr(start.size() - 1)); });
    EXPECT_EQ(leaves, c.leaves) << run;
    // The query has to agree with the walk: the start folder is a leaf exactly when the walk
    // reports the start folder alone.
    EXPECT_EQ(File::Is_Leaf_Directory(start), c.leaves == std::set<std::string>{"s"});
  }
  EXPECT_FALSE(File::Is_Leaf_Directory(scratch.Path("missing")));
  EXPECT_THROW(File::Iterate_Over_Leaf_Directories(scratch.Path("missing"), [](const std::string&) {}),
               File::Name_Error);
}

TEST(File, AFailingLeafInsideTheTreeIsPassedOver) {
  Fixture::Scratch scratch;
  fs::create_directories(scratch.Path("s/bad"));
  fs::create_directories(scratch.Path("s/good"));
  std::set<std::string> leaves;
  // The exception for "bad" is swallowed inside the walk, which goes on to its sibling. The result
  // is the same whichever of the two folders is listed first.
  File::Iterate_Over_Leaf_Directories(scratch.Path("s"), [&](const std::string& leaf) {
    if (leaf.ends_with("bad")) throw std::runtime_error("refused");
    leaves.insert(leaf);
  });
  EXPECT_EQ(leaves, std::set<std::string>{scratch.Path("s/good")});
  // For the start folder itself the failure reaches the caller.
  fs::create_directories(scratch.Path("t"));
  EXPECT_THROW(
      File::Iterate_Over_Leaf_Directories(scratch.Path("t"), [](const std::string&) { throw std::runtime_error("x"); }),
      std::runtime_error);
}

TEST(File, FoundDirectoryFollowsTheFirstBranch) {
  Fixture::Scratch scratch;
  fs::create_directories(scratch.Path("one/target"));
  // Case is ignored in the comparison, but the path comes back as spelled on disk: "Target" finds
  // "target".
  EXPECT_EQ(File::Found_Directory("Target", scratch.Path("one")), scratch.Path("one/target"));
  fs::create_directories(scratch.Path("two/a/b/TARGET"));
  EXPECT_EQ(File::Found_Directory("target", scratch.Path("two")), scratch.Path("two/a/b/TARGET"));
  fs::create_directories(scratch.Path("three/a"));
  // Folders that begin with a dot are not searched, so the match below ".hidden" does not count
  // and the search ends with Not_Found.
  fs::create_directories(scratch.Path("three/.hidden/target"));
  EXPECT_THROW(File::Found_Directory("target", scratch.Path("three")), File::Not_Found);
  // A start folder that does not exist is a name error, which lets a caller tell it from a search
  // without result.
  EXPECT_THROW(File::Found_Directory("target", scratch.Path("missing")), File::Name_Error);
}

// ---- Writing files whole ----------------------------------------------------------------

// The simple names of everything in a folder: a write leaves no temporary file behind.
std::set<std::string> Entries_Of(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

fs::perms Permissions_Of(const std::string& name) { return fs::status(name).permissions(); }

TEST(File, WriteWholeReplacesTheFileAndKeepsItsPermissions) {
  Fixture::Scratch scratch;
  const std::string folder = scratch.Path("data");
  fs::create_directory(folder);
  const std::string name = folder + "/Favorites.txt";
  File::Write_Whole(name, "Vega\n");
  EXPECT_EQ(Fixture::Content_Of(name), "Vega\n");
  // As any new file of the user's.
  const std::string plain = scratch.Write("plain.txt", "");
  // The expected permissions come from a file created in the ordinary way, not from a fixed mode,
  // because they depend on the umask of the process.
  EXPECT_EQ(Permissions_Of(name), Permissions_Of(plain));
  // These differ from what a new file usually gets, so the next write has to carry them over from
  // the file it replaces.
  fs::permissions(name, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  File::Write_Whole(name, std::string(100'000, 'x'));
  EXPECT_EQ(Fixture::Content_Of(name), std::string(100'000, 'x'));
  EXPECT_EQ(Permissions_Of(name), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  // Empty content leaves an empty file and does not delete it.
  File::Write_Whole(name, "");
  EXPECT_TRUE(fs::is_regular_file(name));
  EXPECT_EQ(fs::file_size(name), 0u);
  EXPECT_EQ(Entries_Of(folder), std::set<std::string>{"Favorites.txt"});
}

// The user's link stays; the file it leads to is what is written, also one that does not
// exist yet.
TEST(File, WriteWholeFollowsALink) {
  Fixture::Scratch scratch;
  const std::string kept = scratch.Write("elsewhere/Quorvale.ini", "old\n");
  fs::create_directories(scratch.Path("data"));
  const std::string link = scratch.Path("data/Quorvale.ini");
  // The relative target is resolved from the folder of the link, "data", and not from the working
  // directory of the process.
  fs::create_symlink("../elsewhere/Quorvale.ini", link);
  File::Write_Whole(link, "new\n");
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(Fixture::Content_Of(kept), "new\n");
  const std::string dangling = scratch.Path("data/Log.ini");
  fs::create_symlink(scratch.Path("elsewhere/Log.ini"), dangling);
  File::Write_Whole(dangling, "[File]\n");
  EXPECT_TRUE(fs::is_symlink(dangling));
  EXPECT_EQ(Fixture::Content_Of(scratch.Path("elsewhere/Log.ini")), "[File]\n");
  // The folder of the targets is inspected, not that of the links, to show that following a link
  // leaves no temporary file beside the target either.
  EXPECT_EQ(Entries_Of(scratch.Path("elsewhere")), (std::set<std::string>{"Log.ini", "Quorvale.ini"}));
}

// What is no ordinary file, or a file the user has made read-only, is left as it stands;
// a folder that does not exist is a name error. No failure leaves anything behind.
TEST(File, WriteWholeLeavesAloneWhatItMayNotReplace) {
  Fixture::Scratch scratch;
  const std::string folder = scratch.Path("data");
  for (const Fixture::Damage damage : {Fixture::Damage::Fifo, Fixture::Damage::Folder}) {
    SCOPED_TRACE(Fixture::Image_Of(damage));
    const std::string name = folder + "/Horizon.csv";
    Fixture::Damage_File(name, damage);
    EXPECT_THROW(File::Write_Whole(name, "0, 2\n"), File::Use_Error);
    EXPECT_EQ(Entries_Of(folder), std::set<std::string>{"Horizon.csv"});
    // This check also clears the name, so it comes last in the round: the next kind of entry needs
    // the same name, and the thread below expects the folder to hold its own file alone.
    EXPECT_TRUE(Fixture::Is_Kept_And_Removed(name, damage));
  }
  std::thread([&] {
    // A failed ASSERT returns from this lambda alone, so the checks after the join would still
    // run.
    ASSERT_TRUE(Fixture::Permissions_Bind_This_Thread());
    const std::string name = scratch.Write("data/New_Data.txt", "N 1 2 3 4\n");
    // On POSIX systems replacing a file by renaming needs write permission on the folder, not on
    // the file. The refusal therefore depends on the permissions of the file being looked at
    // first.
    fs::permissions(name, fs::perms::owner_read);
    EXPECT_THROW(File::Write_Whole(name, "N 5 6 7 8\n"), File::Use_Error);
    EXPECT_EQ(Fixture::Content_Of(name), "N 1 2 3 4\n");
    EXPECT_EQ(Entries_Of(folder), std::set<std::string>{"New_Data.txt"});
  }).join();
  EXPECT_THROW(File::Write_Whole(scratch.Path("missing/Favorites.txt"), "Vega\n"), File::Name_Error);
  EXPECT_THROW(File::Write_Whole("", "Vega\n"), File::Name_Error);
}

// A program ended in the middle of writing (here at its first write past half the new
// content) leaves the old file as it was, or none: never a file cut short. What it left
// beside is known for a write's leftover, and deleted.
TEST(File, AWriteEndedMidwayLeavesTheOldFileOrNone) {
  Fixture::Scratch scratch;
  const std::string folder = scratch.Path("data");
  fs::create_directory(folder);
  const std::string name = folder + "/Favorites.txt";
  // The three names take 18 bytes and the rest 10001, so the content is 10019 bytes long and the
  // halfway mark used below is 5009.
  const std::string content = "Vega\nDeneb\nAltair\n" + std::string(10'000, '#') + "\n";
  for (const std::optional<std::string>& old : {std::optional<std::string>(), std::optional<std::string>("Mizar\n")}) {
    SCOPED_TRACE(old ? "an old file" : "no file");
    // Removing a name that does not exist is no error here, so the first round can run this too.
    fs::remove(name);
    if (old) scratch.Write("data/Favorites.txt", *old);
    EXPECT_TRUE(Fixture::Is_Ended_While_Writing(content.size() / 2, [&] { File::Write_Whole(name, content); }));
    if (old) {
      EXPECT_EQ(Fixture::Content_Of(name), *old);
    } else {
      EXPECT_FALSE(fs::exists(name));
    }
    // The unfinished new file is the one extra entry: two with the old file, one without.
    EXPECT_EQ(Entries_Of(folder).size(), old ? 2u : 1u);
    // The returned list names what was deleted. The call also clears the folder, without which the
    // counts of the next round would be wrong.
    EXPECT_EQ(File::Delete_Temporaries(folder).size(), 1u);
    EXPECT_EQ(Entries_Of(folder), old ? std::set<std::string>{"Favorites.txt"} : std::set<std::string>{});
  }
}

// Only what a write leaves is deleted, in the folder and in the folders directly in it: a
// file named as the new files are named, with the mark. Any other name is the user's,
// however random it looks, also beside the file it copies (once six of ten such copies
// went). A link, and anything deeper, stay.
TEST(File, DeleteTemporariesDeletesOnlyWhatWritesLeft) {
  Fixture::Scratch scratch;
  const std::string folder = scratch.Path("data");
  // The names share a part of six characters before the mark, such as "k3Jq9Z". "backup" has six
  // as well and so matches, whatever it means to a reader.
  const std::vector<std::string> left = {
      "Quorvale.ini.k3Jq9Z.quorvale-new",        // beside its file
      "Data/Telescope.bin.Qx7pL2.quorvale-new",  // in a folder in it
      "Data/Setup.bin.backup.quorvale-new",      // a new file that never took its place
  };
  // Several names miss the pattern by one trait: "Qx7p" has four characters instead of six, ".txt"
  // follows the mark, and "deeper" lies two levels down.
  const std::vector<std::string> kept = {
      "Quorvale.ini",
      "Quorvale.ini.BackUp",  // copies the user made, each beside its file
      "Favorites.txt",
      "Favorites.txt.myList",
      "Favorites.txt.Zq8Lm2",
      "Favorites.txt.k3Jq9Z",
      "Horizon.csv",
      "Horizon.csv.backup",
      "Data/Telescope.bin",
      "Data/Telescope.bin.OldOne",
      "Sky Line/Horizon.csv",
      "Sky Line/Horizon.csv.12June",
      "MyStuff/photo.jpg",  // a folder of the user's
      "MyStuff/photo.jpg.v2edit",
      "Data/Setup.bin.Qx7pL2.quorvale-new.txt",
      "Data/Setup.bin.Qx7p.quorvale-new",
      "Data/deeper/Matrix.bin.Qx7pL2.quorvale-new",
  };
  for (const std::string& name : left) scratch.Write("data/" + name, "x");
  for (const std::string& name : kept) scratch.Write("data/" + name, "x");
  // The name fits the pattern in full, so it is kept purely because it is a link.
  fs::create_symlink("Favorites.txt", folder + "/Favorites.txt.Zz9aB1.quorvale-new");
  std::vector<std::string> deleted = File::Delete_Temporaries(folder);
  // The order of deletion is not promised, so both lists are sorted before they are compared.
  std::sort(deleted.begin(), deleted.end());
  std::vector<std::string> expected;
  for (const std::string& name : left) expected.push_back(folder + "/" + name);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(deleted, expected);
  // symlink_status looks at the entry itself, so even a dangling link left under the name would be
  // noticed.
  for (const std::string& name : left) EXPECT_FALSE(fs::exists(fs::symlink_status(folder + "/" + name))) << name;
  for (const std::string& name : kept) EXPECT_TRUE(fs::is_regular_file(folder + "/" + name)) << name;
  EXPECT_TRUE(fs::is_symlink(folder + "/Favorites.txt.Zz9aB1.quorvale-new"));
  EXPECT_TRUE(File::Delete_Temporaries(scratch.Path("missing")).empty());
}

TEST(File, AppendWholeAddsToTheFileWrittenWhole) {
  Fixture::Scratch scratch;
  const std::string name = scratch.Path("New_Horizon.csv");
  const std::string bom = "\xEF\xBB\xBF";
  // The third argument goes in front when the file is new. The second call passes it again, yet it
  // must appear once in the result.
  File::Append_Whole(name, "10\xC2\xB0, 2\xC2\xB0\n", bom);
  File::Append_Whole(name, "20\xC2\xB0, 3\xC2\xB0\n", bom);
  // This is 23 bytes long. The interrupted append below is stopped at 27 of 29 bytes, inside the
  // six bytes of "30, 4\n", when a rewrite of the whole file would already have copied the old
  // lines.
  const std::string recorded = bom + "10\xC2\xB0, 2\xC2\xB0\n20\xC2\xB0, 3\xC2\xB0\n";
  EXPECT_EQ(Fixture::Content_Of(name), recorded);
  // Ended while it adds a line: what was recorded stays whole.
  EXPECT_TRUE(Fixture::Is_Ended_While_Writing(recorded.size() + 4, [&] { File::Append_Whole(name, "30, 4\n"); }));
  EXPECT_EQ(Fixture::Content_Of(name), recorded);
  // What cannot be read is not replaced.
  Fixture::Damage_File(name, Fixture::Damage::Fifo);
  EXPECT_THROW(File::Append_Whole(name, "30, 4\n"), File::Use_Error);
  EXPECT_TRUE(Fixture::Is_Kept_And_Removed(name, Fixture::Damage::Fifo));
}

}  // namespace
