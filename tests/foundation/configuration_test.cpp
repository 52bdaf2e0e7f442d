// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "foundation/configuration.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "damaged_files.h"
#include "scratch.h"

namespace {

using Configuration::Handle_For;
using Configuration::Value_Of;

// The named section of a settings file with the given content.
Configuration::Section_Handle Section_Of(const Fixture::Scratch& scratch, const std::string& content,
                                         const std::string& section) {
  // The inner file handle is a temporary that ends with this statement; the section handle stays
  // usable without it.
  return Handle_For(Handle_For(scratch.Write("settings.ini", content)), section);
}

// A named helper keeps the commas of a braced list inside parentheses, so EXPECT_EQ does not take
// them for separators of its own arguments.
String_List::Item List_Of(std::initializer_list<std::string> items) { return String_List::Item(items); }

TEST(Configuration, RepeatedSectionsAndKeysKeepTheFirstOccurrence) {
  Fixture::Scratch scratch;
  // [a] counts as [A] again, so its lines join the first section: k = 2 and K = 3 are dropped
  // because k is already set to 1, while j = 4 is new and is added.
  const auto file = Handle_For(scratch.Write("a.ini", "[A]\nk = 1\n[a]\nk = 2\nK = 3\nj = 4\n"));
  // ASSERT rather than EXPECT, since front() on an empty list would be undefined behaviour.
  ASSERT_EQ(file->size(), 1u);
  EXPECT_EQ(file->front().Name, "A");
  EXPECT_EQ(file->front().Items, (Configuration::Item_List{{"k", "1"}, {"j", "4"}}));
  // Looking up "a" and "K" against the stored "A" and "k" shows that lookups ignore case as well.
  EXPECT_EQ(Value_Of(Handle_For(file, "a"), "K", ""), "1");
}

TEST(Configuration, TextValues) {
  Fixture::Scratch scratch;
  const auto section = Section_Of(scratch,
                                  "[S]\n"
                                  "equals = a = b\n"
                                  "empty =\n"
                                  "comment = 1 ; comment\n"
                                  "quoted = \"word\"\n"
                                  "two = \"\"\n"
                                  "one = \"\n"
                                  "end = word\"\n"
                                  "inner = \"a\" and \"b\"\n"
                                  "  spaced   =   x y  \t\r\n",
                                  "s");
  struct Case {
    const char* key;
    const char* expected;
  };
  // A value loses its quotes when it both starts and ends with one: "" becomes empty, and "a" and
  // "b" loses just the outer two. A single quote character is no pair and stays. The first '='
  // splits key from value, and a semicolon after a value belongs to it. A key that is present but
  // empty yields the empty text, not the default.
  const Case cases[] = {
      {"equals", "a = b"}, {"empty", ""},     {"comment", "1 ; comment"}, {"quoted", "word"}, {"two", ""},
      {"one", "\""},       {"end", "word\""}, {"inner", "a\" and \"b"},   {"SPACED", "x y"},  {"missing", "default"}};
  for (const Case& c : cases) EXPECT_EQ(Value_Of(section, c.key, "default"), c.expected) << c.key;
  // A null section, which is what a lookup of an unknown section returns, acts like a missing key.
  EXPECT_EQ(Value_Of(nullptr, "equals", std::string("default")), "default");
}

TEST(Configuration, ListValues) {
  Fixture::Scratch scratch;
  // An empty item between two commas is kept, but the comma at the end adds none: four items, not
  // five. Unlike a text value, list items keep their quotes.
  const auto section = Section_Of(scratch, "[S]\nlist = a, , b ,c,\nempty =\nquoted = \"x\", y\n", "S");
  EXPECT_EQ(Value_Of(section, "list", String_List::Item{}), List_Of({"a", "", "b", "c"}));
  // The key exists, so its empty list wins over the default {"d"}.
  EXPECT_EQ(Value_Of(section, "empty", List_Of({"d"})), String_List::Item{});
  EXPECT_EQ(Value_Of(section, "quoted", String_List::Item{}), List_Of({"\"x\"", "y"}));
  EXPECT_EQ(Value_Of(section, "missing", List_Of({"d"})), List_Of({"d"}));
}

TEST(Configuration, IntegerValues) {
  struct Case {
    const char* text;
    bool valid;
    std::int32_t value;
  };
  // The form is base#digits# with an optional exponent that scales by the base: 16#f#E1 is 15 * 16
  // = 240. Underscores may stand just between digits, negative exponents are refused, and so is
  // what does not fit 32 bits, such as 1E10. A zero mantissa stays 0 however large the exponent.
  const Case cases[] = {
      {"16#FF#", true, 255},
      {"1_000", true, 1000},
      {" -42 ", true, -42},
      {"+7", true, 7},
      {"2#1010#", true, 10},
      {"16#f#E1", true, 240},
      {"1E3", true, 1000},
      {"1e+2", true, 100},
      {"0E99999", true, 0},
      {"2147483647", true, 2147483647},
      {"-2147483648", true, -2147483647 - 1},
      {"12 m", false, 0},
      {"3000000000", false, 0},
      {"2147483648", false, 0},
      {"1E-3", false, 0},
      {"1__0", false, 0},
      {"_1", false, 0},
      {"1_", false, 0},
      {"17#1#", false, 0},
      {"2#102#", false, 0},
      {"16#FF", false, 0},
      {"", false, 0},
      {"-", false, 0},
      {"1.5", false, 0},
      {"1E10", false, 0},
      {"0x10", false, 0},
  };
  for (const Case& c : cases) {
    // No valid case expects -99, so a success that leaves the value unwritten is caught. After a
    // failure the value is not checked.
    std::int32_t value = -99;
    EXPECT_EQ(Configuration::Integer_Of(c.text, value), c.valid) << c.text;
    if (c.valid) {
      EXPECT_EQ(value, c.value) << c.text;
    }
  }
  Fixture::Scratch scratch;
  const auto section = Section_Of(scratch, "[S]\nn = 16#FF#\nbad = 12 m\nempty =\n", "S");
  EXPECT_EQ(Value_Of(section, "n", std::int32_t{-1}), 255);
  EXPECT_EQ(Value_Of(section, "bad", std::int32_t{-1}), -1);
  // An empty value is no number and gives the default, unlike an empty text or list.
  EXPECT_EQ(Value_Of(section, "empty", std::int32_t{-1}), -1);
}

TEST(Configuration, BooleanValues) {
  Fixture::Scratch scratch;
  const auto section = Section_Of(scratch, "[S]\na = TRUE\nb = false\nc = True \nd = yes\ne = 1\nf = \"true\"\n", "S");
  struct Case {
    const char* key;
    bool with_false, with_true;
  };
  // Each key is read with both defaults. Equal answers mean the value was understood; false then
  // true means the default came back, as for yes, 1 and the quoted "true", whose quotes are not
  // removed here.
  const Case cases[] = {{"a", true, true},  {"b", false, false}, {"c", true, true},       {"d", false, true},
                        {"e", false, true}, {"f", false, true},  {"missing", false, true}};
  for (const Case& c : cases) {
    EXPECT_EQ(Value_Of(section, c.key, false), c.with_false) << c.key;
    EXPECT_EQ(Value_Of(section, c.key, true), c.with_true) << c.key;
  }
}

TEST(Configuration, ReadingStopsAtAMalformedLine) {
  Fixture::Scratch scratch;
  struct Case {
    std::string content;
    std::string section, key, expected;  // expected "-" means the default
  };
  // A header without its closing bracket ends the reading, so [Good] is not reached, but what came
  // before still counts. In the length cases "k = " takes 4 characters: Maximum_Line_Length - 4
  // letters fill the line exactly to the limit, and one more letter exceeds it.
  const Case cases[] = {
      {"[A]\nk = 1\n[Broken\nj = 2\n[Good]\ng = 3\n", "A", "k", "1"},
      {"[A]\nk = 1\n[Broken\nj = 2\n[Good]\ng = 3\n", "Good", "g", "-"},
      {"[A]\nk = 1\n[Broken\nj = 2\n", "A", "j", "-"},
      {"[A]\nx\nk = 1\n", "A", "k", "1"},                  // one character: skipped
      {"[A]\nxy\nk = 1\n", "A", "k", "-"},                 // two characters without '=': the end
      {"stray line\nq = 0\n[A]\nk = 1\n", "A", "k", "1"},  // before any section
      {"[A]\n; k = 1\n# k = 2\nk = 3\n", "A", "k", "3"},
      {"[ Site ]\nk = 1\n", "Site", "k", "-"},  // the name keeps its blanks
      {"[ Site ]\nk = 1\n", " site ", "k", "1"},
      {"[]\nk = 1\n", "", "k", "1"},
      {"\n\n", "A", "k", "-"},
      // A line up to the limit is read; a longer one is passed over (see below).
      {"[A]\nk = " + std::string(Configuration::Maximum_Line_Length - 4, 'v') + "\nj = 2\n", "A", "k",
       std::string(Configuration::Maximum_Line_Length - 4, 'v')},
      {"[A]\nk = " + std::string(Configuration::Maximum_Line_Length - 3, 'v') + "\nj = 2\n", "A", "k", "-"},
      {"[A]\nj = 2\nk = " + std::string(10'000'000, 'v') + "\n", "A", "j", "2"},
  };
  for (const Case& c : cases) {
    // "-" comes back both when the section is absent (a null handle) and when just the key is.
    const std::string value = Value_Of(Section_Of(scratch, c.content, c.section), c.key, "-");
    // Cut to 40 characters because one content holds ten million.
    EXPECT_EQ(value, c.expected) << c.content.substr(0, 40) << " / " << c.section << "." << c.key;
  }
}

// A line too long to be a setting (the planetarium's config.ini with a first line of
// 10 MB) is told and passed over: the settings before and after it count, as the user
// expects, and every such line is told by its number.
TEST(Configuration, AnOverLongLineIsToldAndTheRestIsRead) {
  Fixture::Scratch scratch;
  const std::string long_line = std::string(10'000'000, 'v');
  // The long first line has no '=', which in a shorter line would end the reading; its length must
  // be judged first. The long x line is the fourth: long line, header, location, x.
  const std::string name =
      scratch.Write("config.ini", long_line + "\n[init_location]\nlocation = Hills\nx = " + long_line +
                                      "\nlandscape_name = hills\n[localization]\nsky_locale = de\n");
  std::vector<std::string> told;
  const auto file = Handle_For(name, [&told](const std::string& text) { told.push_back(text); });
  const auto location = Handle_For(file, "init_location");
  EXPECT_EQ(Value_Of(location, "location", "-"), "Hills");
  // The long line is dropped whole, not cut to the limit, so x is missing.
  EXPECT_EQ(Value_Of(location, "x", "-"), "-");
  EXPECT_EQ(Value_Of(location, "landscape_name", "-"), "hills");
  EXPECT_EQ(Value_Of(Handle_For(file, "localization"), "sky_locale", "-"), "de");
  EXPECT_EQ(told, (std::vector<std::string>{"Line 1 too long in " + name, "Line 4 too long in " + name}));
  // Without a listener the same is read.
  EXPECT_EQ(Value_Of(Handle_For(Handle_For(name), "localization"), "sky_locale", "-"), "de");
}

TEST(Configuration, MissingFilesAndSectionsGiveDefaults) {
  Fixture::Scratch scratch;
  const auto missing = Handle_For(scratch.Path("missing.ini"));
  // A file that is missing still gives a handle, to an empty list of sections; a missing section
  // gives null.
  ASSERT_NE(missing, nullptr);
  EXPECT_TRUE(missing->empty());
  EXPECT_EQ(Handle_For(missing, "A"), nullptr);
  EXPECT_EQ(Handle_For(Configuration::File_Handle{}, "A"), nullptr);
  EXPECT_TRUE(Handle_For(scratch.Root())->empty());  // a folder
  EXPECT_EQ(Handle_For(Handle_For(scratch.Write("empty.ini", "")), "A"), nullptr);
}

// What stands in place of a settings file and cannot be read reads as an empty file, at
// once: a FIFO is never opened (the reader would wait for a writer), and stays as it is.
TEST(Configuration, WhatCannotBeReadReadsAsAnEmptyFileAndIsKept) {
  using Fixture::Damage;
  Fixture::Scratch scratch;
  const std::string name = scratch.Path("settings.ini");
  const std::string content = "[A]\nk = 1\n";
  for (const Damage damage : {Damage::Fifo, Damage::Folder, Damage::Unreadable}) {
    SCOPED_TRACE(Fixture::Image_Of(damage));
    // The content would give a section [A] if it were read, so an empty result shows that it was
    // not.
    Fixture::Damage_File(name, damage, content);
    Configuration::File_Handle file;
    bool binds = false;
    // Dropping the capabilities lasts for the thread's life, so it happens inside the action, on
    // the helper's own thread. The helper joins that thread before it returns, which makes reading
    // binds and file afterwards free of races.
    EXPECT_TRUE(Fixture::Returns_Within(std::chrono::seconds(20), {name}, [&] {
      binds = Fixture::Permissions_Bind_This_Thread();
      file = Handle_For(name);
    })) << "the reading waited";
    ASSERT_NE(file, nullptr);
    // Where permissions do not bind, the unreadable file can be read after all, and emptiness
    // proves nothing.
    if (damage != Damage::Unreadable || binds) {
      EXPECT_TRUE(file->empty());
    }
    EXPECT_TRUE(Fixture::Is_Kept_And_Removed(name, damage, content));
  }
}

TEST(Configuration, ByteOrderMarkAndLatin1ReadAlike) {
  Fixture::Scratch scratch;
  // The three leading bytes are the UTF-8 byte order mark; left in place, they would keep the
  // first line from starting with '['. The degree sign is C2 B0 in UTF-8 and the single byte B0 in
  // Latin-1, which alone is not valid UTF-8. Each variant must come out as UTF-8.
  const auto utf8 = Section_Of(scratch, "\xEF\xBB\xBF[Site]\nName = 20\xC2\xB0 Nord\n", "Site");
  const auto latin1 = Section_Of(scratch, "[Site]\nName = 20\xB0 Nord\n", "Site");
  const auto unmarked_utf8 = Section_Of(scratch, "[Site]\nName = 20\xC2\xB0 Nord\n", "Site");
  EXPECT_EQ(Value_Of(utf8, "Name", ""), "20\xC2\xB0 Nord");
  EXPECT_EQ(Value_Of(latin1, "Name", ""), "20\xC2\xB0 Nord");
  EXPECT_EQ(Value_Of(unmarked_utf8, "Name", ""), "20\xC2\xB0 Nord");
}

TEST(Configuration, HandlesOutliveTheirFile) {
  Fixture::Scratch scratch;
  // Declared outside the block so that the file handle is gone before the value is read through
  // the section.
  Configuration::Section_Handle section;
  {
    const auto file = Handle_For(scratch.Write("a.ini", "[A]\nk = v\n"));
    section = Handle_For(file, "A");
  }
  EXPECT_EQ(Value_Of(section, "k", ""), "v");
}

}  // namespace
