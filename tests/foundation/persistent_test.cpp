// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "foundation/persistent.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>

#include "damaged_files.h"
#include "foundation/application.h"
#include "foundation/file.h"
#include "foundation/log.h"
#include "foundation/persistent_definite_doubly_linked_lists.h"
#include "scratch.h"

namespace Stored {

// A record like the mount's: two 1-byte values and two 64-bit floating-point numbers.
struct Telescope_Data {
  bool Is_Parked = false;
  std::uint8_t Kind = 7;
  double Ra = 0.25;
  double Dec = -0.5;
  bool operator==(const Telescope_Data&) const = default;
};

bool Fail_Writing = false;  // makes Write_Binary fail after its first field

void Write_Binary(std::ostream& stream, const Telescope_Data& data) {
  Binary::Write(stream, data.Is_Parked);
  if (Fail_Writing) throw std::runtime_error("writing failed");
  Binary::Write(stream, data.Kind);
  Binary::Write(stream, data.Ra);
  Binary::Write(stream, data.Dec);
}

// The owner checks what it reads back.
void Read_Binary(std::istream& stream, Telescope_Data& data) {
  Binary::Read(stream, data.Is_Parked);
  Binary::Read(stream, data.Kind);
  Binary::Read(stream, data.Ra);
  Binary::Read(stream, data.Dec);
  if (!std::isfinite(data.Ra) || !std::isfinite(data.Dec)) throw Constraint_Error("not a finite number");
}

struct Point {
  std::int32_t Alt = 0;
  std::uint16_t Az = 0;
  bool operator==(const Point&) const = default;
};

void Write_Binary(std::ostream& stream, const Point& point) {
  Binary::Write(stream, point.Alt);
  Binary::Write(stream, point.Az);
}

void Read_Binary(std::istream& stream, Point& point) {
  Binary::Read(stream, point.Alt);
  Binary::Read(stream, point.Az);
}

}  // namespace Stored

namespace {

namespace fs = std::filesystem;
using Point_List = Definite_Doubly_Linked_Lists<Stored::Point>;

// The bytes 1.5 and -0.5 have as IEEE 64-bit numbers, least significant first.
const std::string One_And_A_Half("\x00\x00\x00\x00\x00\x00\xF8\x3F", 8);
const std::string Minus_A_Half("\x00\x00\x00\x00\x00\x00\xE0\xBF", 8);

constexpr unsigned Nobody = 65534;

class Persistent_Test : public ::testing::Test {
 protected:
  Persistent_Test() {
    Application::Start();
    std::ofstream(Application::Composure("Log", "ini"))
        << "[File]\nName = " << Log_Name() << "\nFlush = True\n[Filter]\nCategories = Debug\n";
    Log::Start();
  }
  ~Persistent_Test() override {
    Log::Stop();
    Stored::Fail_Writing = false;
  }

  static std::string Log_Name() { return Application::Composure("test", "log"); }
  static std::string Data_File(const std::string& name) { return Application::Composure("Data") + "/" + name; }

  // The log's text after the header lines.
  static std::string Logged() {
    const std::string content = Fixture::Content_Of(Log_Name());
    std::size_t start = 0;
    for (int n = 0; n < 3; ++n) start = content.find('\n', start) + 1;
    return content.substr(start);
  }

  static void Write_File(const std::string& name, const std::string& bytes) {
    fs::create_directories(Application::Composure("Data"));
    std::ofstream(Data_File(name), std::ios::binary) << bytes;
  }

  // The names in the folder Data.
  static std::vector<std::string> Data_Folder() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(Application::Composure("Data"))) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }

  Fixture::Scratch scratch;
};

TEST_F(Persistent_Test, WithoutAFileTheDefaultsStayAndTheEndWritesIt) {
  {
    Persistent<Stored::Telescope_Data> telescope{"Telescope"};
    EXPECT_TRUE(telescope.Storage_Is_Empty());
    EXPECT_EQ(telescope.Storage, Stored::Telescope_Data{});
    EXPECT_EQ(Logged(), "");
    EXPECT_EQ(telescope.Filename(), Application::Composure("Data") + "/Telescope.bin");
    telescope.Storage = {true, 3, 1.5, -0.5};
  }
  EXPECT_EQ(Fixture::Content_Of(Data_File("Telescope.bin")), "\x01\x03" + One_And_A_Half + Minus_A_Half);
  EXPECT_EQ(Data_Folder(), std::vector<std::string>{"Telescope.bin"});  // no temporary file left
  EXPECT_NE(Logged().find("=> Telescope data finalized\n"), std::string::npos);
}

TEST_F(Persistent_Test, AWrittenRecordIsReadBack) {
  { Persistent<Stored::Telescope_Data>{"Telescope"}.Storage = {true, 3, 1.5, -0.5}; }
  Persistent<Stored::Telescope_Data> telescope{"Telescope"};
  EXPECT_FALSE(telescope.Storage_Is_Empty());
  EXPECT_EQ(telescope.Storage, (Stored::Telescope_Data{true, 3, 1.5, -0.5}));
  EXPECT_NE(Logged().find("=> Telescope data initialized\n"), std::string::npos);
}

// A file that is not what the program writes (too short, too long, a value the owner
// refuses) is damaged: the record keeps its defaults, the file is told, and it stays as it
// is until the record is written anew; then it is kept beside the new file (an earlier
// copy giving way).
TEST_F(Persistent_Test, ADamagedFileIsToldAndKeptBesideTheNewOne) {
  const std::string nan("\x00\x00\x00\x00\x00\x00\xF8\x7F", 8);
  const std::string record = "\x01\x03" + One_And_A_Half + Minus_A_Half;
  struct Case {
    const char* what;
    std::string bytes;
  };
  const Case cases[] = {
      {"empty", ""},
      {"10 bytes", std::string(10, '\x01')},
      {"a Boolean of 2", "\x02\x03" + One_And_A_Half + Minus_A_Half},
      {"not a number", "\x01\x03" + nan + Minus_A_Half},
      {"25 bytes", record + std::string(7, 'x')},
  };
  const std::string name = Data_File("Telescope.bin");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Persistent_Storage::Reset_For_Tests();
    Write_File("Telescope.bin", c.bytes);
    {
      Persistent<Stored::Telescope_Data> telescope{"Telescope"};
      EXPECT_TRUE(telescope.Storage_Is_Empty());
      EXPECT_TRUE(telescope.Storage_Is_Unreadable());
      EXPECT_EQ(telescope.Storage, Stored::Telescope_Data{});
      EXPECT_EQ(Fixture::Content_Of(name), c.bytes);
      EXPECT_EQ(Persistent_Storage::Damaged(), std::vector<std::string>{name});
      EXPECT_TRUE(Persistent_Storage::Unreadable().empty());
      telescope.Storage = {true, 3, 1.5, -0.5};
    }
    EXPECT_EQ(Fixture::Content_Of(name), record);
    EXPECT_EQ(Fixture::Content_Of(name + Persistent_Storage::Damaged_Suffix), c.bytes);
    EXPECT_TRUE(Persistent_Storage::Unwritten().empty());
  }
  const std::string logged = Logged();
  EXPECT_NE(logged.find("=> <E> Persistent - cannot read " + name + " - damaged\n"), std::string::npos);
  EXPECT_NE(logged.find("=> <W> Persistent - damaged " + name + " kept as " + name + ".damaged\n"), std::string::npos);
}

// The owner takes a record it has read as damaged after all (a value it can judge only
// once it knows more): it is told and kept as a damaged file is; a record never written
// again leaves the file as it was.
TEST_F(Persistent_Test, ARecordItsOwnerFindsDamagedIsToldAndKept) {
  const std::string record = "\x01\x03" + One_And_A_Half + Minus_A_Half;
  const std::string name = Data_File("Telescope.bin");
  for (const bool is_written : {false, true}) {
    SCOPED_TRACE(is_written ? "written anew" : "never written again");
    Persistent_Storage::Reset_For_Tests();
    fs::remove(name + Persistent_Storage::Damaged_Suffix);
    Write_File("Telescope.bin", record);
    {
      Persistent<Stored::Telescope_Data> telescope{"Telescope"};
      ASSERT_FALSE(telescope.Storage_Is_Empty());
      telescope.Mark_Damaged();
      EXPECT_TRUE(telescope.Storage_Is_Unreadable());
      EXPECT_EQ(telescope.Storage, Stored::Telescope_Data{});
      EXPECT_EQ(Persistent_Storage::Damaged(), std::vector<std::string>{name});
      telescope.Storage.Kind = 9;
      if (!is_written) telescope.Discard();
    }
    EXPECT_EQ(Fixture::Content_Of(name).substr(1, 1), is_written ? "\x09" : "\x03");
    EXPECT_EQ(fs::exists(name + Persistent_Storage::Damaged_Suffix), is_written);
  }
}

TEST_F(Persistent_Test, AFailedWriteKeepsTheOldFileWhole) {
  const std::string old_content = "\x01\x03" + One_And_A_Half + Minus_A_Half;
  Write_File("Telescope.bin", old_content);
  {
    Persistent<Stored::Telescope_Data> telescope{"Telescope"};
    telescope.Storage.Kind = 9;
    Stored::Fail_Writing = true;
  }
  EXPECT_EQ(Fixture::Content_Of(Data_File("Telescope.bin")), old_content);
  EXPECT_EQ(Data_Folder(), std::vector<std::string>{"Telescope.bin"});
  EXPECT_NE(Logged().find("=> Exception: Persistent.Finalize\n"), std::string::npos);
}

TEST_F(Persistent_Test, AFileThatCannotBeWrittenIsLogged) {
  // Data is a file, so the folder cannot be made; Blocked.bin is a folder, so it cannot
  // be replaced.
  scratch.Write("home/.Silver Pelican/Quorvale/Data", "");
  { Persistent<Stored::Telescope_Data> telescope{"Telescope"}; }
  fs::remove(Application::Composure("Data"));
  fs::create_directories(Data_File("Blocked.bin"));
  { Persistent<Stored::Telescope_Data> blocked{"Blocked"}; }
  EXPECT_EQ(Data_Folder(), std::vector<std::string>{"Blocked.bin"});
  // Both are named for the program to tell.
  EXPECT_EQ(Persistent_Storage::Unwritten(),
            (std::vector<std::string>{Data_File("Telescope.bin"), Data_File("Blocked.bin")}));
  const std::string logged = Logged();
  std::size_t count = 0;
  for (std::size_t at = logged.find("Exception: Persistent.Finalize"); at != std::string::npos;
       at = logged.find("Exception: Persistent.Finalize", at + 1)) {
    ++count;
  }
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(logged.find("data finalized"), std::string::npos);
}

// Something that stands in place of a record's file and cannot be read: a FIFO (never
// opened: the start would wait for a writer), a folder, a file without read permission, a
// file in a Data folder that cannot be searched, or a plain file in place of the folder
// Data. None is a first run. The record keeps its defaults and says so, the file is named
// in the log and to the program, at the end it is not replaced, and what stood there stays
// as it was.
TEST_F(Persistent_Test, WhatCannotBeReadIsToldKeptAndNeverReplaced) {
  using Fixture::Damage;
  const std::string content = "\x01\x03" + One_And_A_Half + Minus_A_Half;
  const std::string name = Data_File("Telescope.bin");
  const std::string data = Application::Composure("Data");
  enum class Folder : std::uint8_t { Searchable, Unsearchable, Plain_File };
  struct Case {
    std::optional<Damage> damage;  // none: the folder Data is damaged
    Folder folder = Folder::Searchable;
  };
  const Case cases[] = {
      {Damage::Fifo}, {Damage::Folder}, {Damage::Unreadable}, {{}, Folder::Unsearchable}, {{}, Folder::Plain_File}};
  for (const Case c : cases) {
    SCOPED_TRACE(c.damage                           ? Fixture::Image_Of(*c.damage)
                 : c.folder == Folder::Unsearchable ? "a Data folder that cannot be searched"
                                                    : "a plain file Data");
    Persistent_Storage::Reset_For_Tests();
    if (c.damage) {
      Fixture::Damage_File(name, *c.damage, content);
    } else if (c.folder == Folder::Unsearchable) {
      Write_File("Telescope.bin", content);
      fs::permissions(data, fs::perms::none);
    } else {
      fs::remove_all(data);
      std::ofstream(data, std::ios::binary) << content;
    }
    bool binds = false;
    bool is_unreadable = false;
    bool is_empty = false;
    EXPECT_TRUE(Fixture::Returns_Within(std::chrono::seconds(20), {name}, [&] {
      binds = Fixture::Permissions_Bind_This_Thread();
      Persistent<Stored::Telescope_Data> telescope{"Telescope"};
      is_unreadable = telescope.Storage_Is_Unreadable();
      is_empty = telescope.Storage_Is_Empty() && telescope.Storage == Stored::Telescope_Data{};
      telescope.Storage.Kind = 9;
    })) << "the reading waited";
    if (c.folder == Folder::Unsearchable) fs::permissions(data, fs::perms::owner_all);
    if (c.damage == Damage::Unreadable || c.folder == Folder::Unsearchable) {
      if (!binds) continue;
    }
    EXPECT_TRUE(is_unreadable);
    EXPECT_TRUE(is_empty);
    EXPECT_EQ(Persistent_Storage::Unreadable(), std::vector<std::string>{name});
    EXPECT_EQ(Persistent_Storage::Unwritten(), std::vector<std::string>{name});
    const std::string logged = Logged();
    EXPECT_NE(logged.find("=> <E> Persistent - cannot read " + name + "\n"), std::string::npos);
    EXPECT_NE(logged.find("=> <E> Persistent - cannot write " + name + "\n"), std::string::npos);
    if (c.damage) {
      EXPECT_TRUE(Fixture::Is_Kept_And_Removed(name, *c.damage, content));
    } else if (c.folder == Folder::Unsearchable) {
      EXPECT_EQ(Fixture::Content_Of(name), content);
      EXPECT_EQ(Data_Folder(), std::vector<std::string>{"Telescope.bin"});
      fs::remove(name);
    } else {
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(data)));
      EXPECT_EQ(Fixture::Content_Of(data), content);
      fs::remove(data);
      fs::create_directories(data);
    }
  }
}

// A record's file that is a symbolic link. The record is written where the link leads, and
// the link stays: over a damaged file, whose bytes are then kept beside the link, and into
// a folder that is there, where nothing is yet. A link into a folder that is not there (a
// drive not mounted, a folder moved) would lose the record at every end: the file takes
// the link's place, and the log names where it led. Each time the next start reads the
// record.
TEST_F(Persistent_Test, ARecordBehindALinkIsWrittenAndWhatTheLinkHeldIsKept) {
  const std::string record = "\x01\x03" + One_And_A_Half + Minus_A_Half;
  const std::string damaged(10, '\x01');
  struct Case {
    const char* what;
    const char* target;
    std::optional<std::string> held;  // what the link leads to
    bool is_replaced;
  };
  const Case cases[] = {
      {"a link to a damaged file", "../Elsewhere/Telescope.bin", damaged, false},
      {"a link into a folder that is there", "../Elsewhere/Telescope.bin", std::nullopt, false},
      {"a link into a folder that is not there", "../Removed/Telescope.bin", std::nullopt, true},
  };
  const std::string name = Data_File("Telescope.bin");
  const std::string elsewhere = Application::Composure("Elsewhere");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Persistent_Storage::Reset_For_Tests();
    fs::remove_all(Application::Composure("Data"));
    fs::remove_all(elsewhere);
    fs::create_directories(Application::Composure("Data"));
    fs::create_directories(elsewhere);
    if (c.held) std::ofstream(elsewhere + "/Telescope.bin", std::ios::binary) << *c.held;
    fs::create_symlink(c.target, name);
    {
      Persistent<Stored::Telescope_Data> telescope{"Telescope"};
      EXPECT_TRUE(telescope.Storage_Is_Unreadable());
      EXPECT_EQ(c.held ? Persistent_Storage::Damaged() : Persistent_Storage::Unreadable(),
                std::vector<std::string>{name});
      telescope.Storage = {true, 3, 1.5, -0.5};
    }
    EXPECT_TRUE(Persistent_Storage::Unwritten().empty());
    EXPECT_EQ(fs::is_symlink(name), !c.is_replaced);
    EXPECT_EQ(Fixture::Content_Of(name), record);
    const std::string kept = name + Persistent_Storage::Damaged_Suffix;
    if (c.held) {
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(kept)));
      EXPECT_EQ(Fixture::Content_Of(kept), *c.held);
    }
    Persistent<Stored::Telescope_Data> read_again{"Telescope"};
    EXPECT_EQ(read_again.Storage, (Stored::Telescope_Data{true, 3, 1.5, -0.5}));
    read_again.Discard();
  }
  // Only the link that was replaced is told.
  const std::string logged = Logged();
  const std::string told =
      "=> <W> Persistent - link " + name + " to ../Removed/Telescope.bin leads nowhere - replaced by the file\n";
  EXPECT_NE(logged.find(told), std::string::npos);
  EXPECT_EQ(logged.find("leads nowhere"), logged.rfind("leads nowhere"));
}

// A record's file behind a symbolic link that cannot be read, or written, is told with
// where the link leads and why, and for a write what to do: a bare "cannot read <file>" or
// "cannot write <file>" once left the user to guess. Where it is read or written, nothing
// is told.
TEST_F(Persistent_Test, AFileBehindALinkIsToldWithWhereItLeadsAndWhy) {
  const std::string record = "\x01\x03" + One_And_A_Half + Minus_A_Half;
  const std::string name = Data_File("Telescope.bin");
  const std::string data = Application::Composure("Data");
  const std::string elsewhere = Application::Composure("Elsewhere");
  const std::string removed = "link to " + data + "/../Removed/Telescope.bin";
  const std::string there = "link to " + data + "/../Elsewhere/Telescope.bin";
  const std::string hint = " - make it lead where the file can be written, or remove it";
  enum class Access : std::uint8_t { Writable, Folder_Read_Only, File_Read_Only };
  struct Case {
    const char* what;
    std::string target;
    bool is_held;  // the link leads to a record
    Access access;
    std::string unreadable;  // what is told at the start; empty: the record is read, or none is there
    std::string unwritten;   // what is told at the end; empty: the record is written
  };
  const Case cases[] = {
      {"into a folder that is not there", "../Removed/Telescope.bin", false, Access::Writable,
       removed + ": no such folder", ""},
      {"to nothing, in a folder that is there", "../Elsewhere/Telescope.bin", false, Access::Writable,
       there + ": no such file", ""},
      {"to a record, in a folder the user may not write", "../Elsewhere/Telescope.bin", true, Access::Folder_Read_Only,
       "", there + ": permission denied" + hint},
      {"to nothing, in a folder the user may not write", "../Elsewhere/Telescope.bin", false, Access::Folder_Read_Only,
       there + ": no such file", there + ": permission denied" + hint},
      {"to a record the user may not write", "../Elsewhere/Telescope.bin", true, Access::File_Read_Only, "",
       there + ": permission denied" + hint},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Persistent_Storage::Reset_For_Tests();
    fs::remove_all(data);
    fs::remove_all(elsewhere);
    fs::create_directories(data);
    fs::create_directories(elsewhere);
    if (c.is_held) std::ofstream(elsewhere + "/Telescope.bin", std::ios::binary) << record;
    if (c.access == Access::File_Read_Only) fs::permissions(elsewhere + "/Telescope.bin", fs::perms::owner_read);
    if (c.access == Access::Folder_Read_Only) {
      fs::permissions(elsewhere, fs::perms::owner_read | fs::perms::owner_exec);
    }
    fs::create_symlink(c.target, name);
    bool binds = false;
    std::string told_at_start;
    EXPECT_TRUE(Fixture::Returns_Within(std::chrono::seconds(20), {}, [&] {
      binds = Fixture::Permissions_Bind_This_Thread();
      Persistent<Stored::Telescope_Data> telescope{"Telescope"};
      told_at_start = Persistent_Storage::Link_Note(name);
      telescope.Storage.Kind = 9;
    }));
    fs::permissions(elsewhere, fs::perms::owner_all);
    EXPECT_EQ(told_at_start, c.unreadable);
    EXPECT_EQ(Persistent_Storage::Unreadable(),
              c.unreadable.empty() ? std::vector<std::string>{} : std::vector<std::string>{name});
    if (c.access != Access::Writable && !binds) continue;
    EXPECT_EQ(Persistent_Storage::Unwritten(),
              c.unwritten.empty() ? std::vector<std::string>{} : std::vector<std::string>{name});
    if (!c.unwritten.empty()) {
      EXPECT_EQ(Persistent_Storage::Link_Note(name), c.unwritten);
    }
    const std::string logged = Logged();
    if (!c.unreadable.empty()) {
      EXPECT_NE(logged.find("=> <E> Persistent - cannot read " + name + " - " + c.unreadable + "\n"),
                std::string::npos);
    }
    if (!c.unwritten.empty()) {
      EXPECT_NE(logged.find("=> <E> Persistent - cannot write " + name + " - " + c.unwritten + "\n"),
                std::string::npos);
    }
  }
}

// A record whose owner discards it leaves its file as it was found.
TEST_F(Persistent_Test, ADiscardedRecordLeavesItsFileAsFound) {
  const std::string old_content = "\x01\x03" + One_And_A_Half + Minus_A_Half;
  Write_File("Telescope.bin", old_content);
  {
    Persistent<Stored::Telescope_Data> telescope{"Telescope"};
    telescope.Storage.Kind = 9;
    telescope.Discard();
  }
  {
    Persistent_Definite_Doubly_Linked_Lists<Point_List> matrix{"Matrix"};
    matrix.List = Point_List::Item{{5, 6}};
    matrix.Discard();
  }
  EXPECT_EQ(Fixture::Content_Of(Data_File("Telescope.bin")), old_content);
  EXPECT_EQ(Data_Folder(), std::vector<std::string>{"Telescope.bin"});
  EXPECT_TRUE(Persistent_Storage::Unwritten().empty());
}

TEST_F(Persistent_Test, AReadOnlyFileIsReadButNotReplaced) {
  const std::string old_content = "\x01\x03" + One_And_A_Half + Minus_A_Half;
  Write_File("Telescope.bin", old_content);
  fs::permissions(Data_File("Telescope.bin"), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  // The superuser may write any file: the record is kept by an ordinary user.
  EXPECT_EXIT(
      {
        if (::geteuid() == 0) {
          for (const auto& entry : fs::recursive_directory_iterator(scratch.Root())) {
            (void)!::lchown(entry.path().c_str(), Nobody, Nobody);
          }
          (void)!::chown(scratch.Root().c_str(), Nobody, Nobody);
          if (::setgid(Nobody) != 0 || ::setuid(Nobody) != 0) std::exit(2);
        }
        {
          Persistent<Stored::Telescope_Data> telescope{"Telescope"};
          if (telescope.Storage_Is_Empty() || !telescope.Storage.Is_Parked) std::exit(3);
          telescope.Storage.Kind = 9;
        }
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(Fixture::Content_Of(Data_File("Telescope.bin")), old_content);
  EXPECT_EQ(Data_Folder(), std::vector<std::string>{"Telescope.bin"});
  EXPECT_NE(Logged().find("=> Exception: Persistent.Finalize\n"), std::string::npos);
}

TEST_F(Persistent_Test, AListIsKeptInItsBinaryForm) {
  {
    Persistent_Definite_Doubly_Linked_Lists<Point_List> matrix{"Matrix"};
    EXPECT_TRUE(matrix.List.empty());
    EXPECT_EQ(Logged(), "");
  }
  EXPECT_EQ(Fixture::Content_Of(Data_File("Matrix.bin")), std::string(4, '\0'));
  {
    Persistent_Definite_Doubly_Linked_Lists<Point_List> matrix{"Matrix"};
    matrix.List = matrix.List + Stored::Point{-2, 0x0102} + Stored::Point{3, 4};
  }
  EXPECT_EQ(Fixture::Content_Of(Data_File("Matrix.bin")), std::string("\x02\x00\x00\x00"
                                                                      "\xFE\xFF\xFF\xFF\x02\x01"
                                                                      "\x03\x00\x00\x00\x04\x00",
                                                                      16));
  Persistent_Definite_Doubly_Linked_Lists<Point_List> matrix{"Matrix"};
  EXPECT_EQ(matrix.List, (Point_List::Item{{-2, 0x0102}, {3, 4}}));
  const std::string logged = Logged();
  EXPECT_NE(logged.find("=> Matrix data finalized\n"), std::string::npos);
  EXPECT_NE(logged.find("=> Matrix data initialized\n"), std::string::npos);
}

TEST_F(Persistent_Test, AListCutInAnElementIsToldAndKept) {
  const std::string cut(
      "\x02\x00\x00\x00"
      "\x01\x00\x00\x00\x02\x00"
      "\x03\x00",
      12);
  Write_File("Matrix.bin", cut);
  {
    Persistent_Definite_Doubly_Linked_Lists<Point_List> matrix{"Matrix"};
    EXPECT_TRUE(matrix.List.empty());
    EXPECT_EQ(Persistent_Storage::Damaged(), std::vector<std::string>{matrix.Filename()});
    matrix.List = Point_List::Item{{5, 6}};
  }
  // The shorter list replaces the whole file; the cut one is kept beside it.
  EXPECT_EQ(Fixture::Content_Of(Data_File("Matrix.bin")), std::string("\x01\x00\x00\x00"
                                                                      "\x05\x00\x00\x00\x06\x00",
                                                                      10));
  EXPECT_EQ(Fixture::Content_Of(Data_File("Matrix.bin.damaged")), cut);
  EXPECT_EQ(Logged().find("Exception"), std::string::npos);
}

// A unit-level record that its owner leaves to the process's end: made before the data
// folder and the log are first used, it ends after them.
std::optional<Persistent<Stored::Telescope_Data>> the_late_record;

TEST_F(Persistent_Test, ARecordEndingWithTheProcessIsStillWritten) {
  EXPECT_EXIT(
      {
        the_late_record.emplace("Late");
        the_late_record->Storage.Kind = 42;
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  const std::string late = Fixture::Content_Of(Data_File("Late.bin"));
  ASSERT_GE(late.size(), 2u);
  EXPECT_EQ(late[1], 42);
  EXPECT_NE(Logged().find("=> Late data finalized\n"), std::string::npos);
}

}  // namespace
