// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "foundation/text.h"

#include <gtest/gtest.h>

namespace {

using Text::Direction;

TEST(Text, IsEqualWithAndWithoutCase) {
  struct Case {
    const char* left;
    const char* right;
    bool sensitive;
    bool insensitive;
  } const cases[] = {
      {"Site", "SITE", false, true},  {"Site", "Site ", false, false},
      {"", "", true, true},           {"\xC9t\xC9", "\xE9T\xE9", false, true},  // Latin-1 capitals
      {"\xD7", "\xF7", false, false},  // multiplication and division signs are no letters
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Text::Is_Equal(c.left, c.right, true), c.sensitive) << c.left << "|" << c.right;
    EXPECT_EQ(Text::Is_Equal(c.left, c.right, false), c.insensitive) << c.left << "|" << c.right;
  }
}

TEST(Text, ComparisonWithOneCharacter) {
  EXPECT_TRUE(Text::Is_Equal("a", 'a'));
  EXPECT_FALSE(Text::Is_Equal("ab", 'a'));
  EXPECT_TRUE(Text::Is_Less("", 'a'));
  EXPECT_TRUE(Text::Is_Less("Zz", 'a'));
  EXPECT_FALSE(Text::Is_Less("a", 'a'));
  EXPECT_TRUE(Text::Is_Greater("ab", 'a'));
  EXPECT_TRUE(Text::Is_Greater("\xE9", 'z'));  // codes compare unsigned
  EXPECT_FALSE(Text::Is_Greater("", 'a'));
}

TEST(Text, LocationOfWithStartAndDirection) {
  struct Case {
    const char* pattern;
    const char* text;
    std::size_t from;
    Direction direction;
    std::size_t expected;
  } const cases[] = {
      {"ab", "xabyab", 0, Direction::Forward, 2},
      {"ab", "xabyab", 0, Direction::Backward, 5},
      {"ab", "xabyab", 3, Direction::Forward, 5},
      {"ab", "xabyab", 3, Direction::Backward, 2},
      {"ab", "xabyab", 2, Direction::Backward, Text::Not_Found},  // must lie wholly inside 1 .. 2
      {"ab", "xabyab", 6, Direction::Forward, Text::Not_Found},
      {"q", "xabyab", 0, Direction::Forward, Text::Not_Found},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Text::Location_Of(c.pattern, c.text, c.from, c.direction), c.expected)
        << c.pattern << " in " << c.text << " from " << c.from;
  }
  EXPECT_EQ(Text::Location_Of('=', "k = v"), 3u);
  EXPECT_EQ(Text::Location_Of('b', "abcb", 3, Direction::Backward), 2u);
  EXPECT_THROW((void)Text::Location_Of("", "abc", 0, Direction::Forward), Constraint_Error);
  EXPECT_THROW((void)Text::Location_Of("a", "abc", 4, Direction::Forward), Constraint_Error);
  EXPECT_EQ(Text::Location_After_All('0', "000123", 1), 4u);
  EXPECT_EQ(Text::Location_After_All('0', "000", 1), 1u);
  EXPECT_EQ(Text::Location_After_All('0', "10200", 2), 3u);
  EXPECT_TRUE(Text::Is_Found('c', "abc"));
  EXPECT_FALSE(Text::Is_Found('d', "abc"));
}

TEST(Text, BuildingAndCutting) {
  std::string t = "abcdef";
  Text::Truncate(t, 10);
  EXPECT_EQ(t, "abcdef");
  Text::Truncate(t, 3);
  EXPECT_EQ(t, "abc");
  EXPECT_EQ(Text::Truncation_Of("abcdef", 2), "ab");
  Text::Prepend_To(t, '-', 2);
  Text::Append_To(t, "!");
  Text::Append_To(t, '.', 3);
  EXPECT_EQ(t, "--abc!...");
  Text::Prepend_To(t, ">");
  EXPECT_EQ(t, ">--abc!...");
  Text::Clear(t);
  EXPECT_TRUE(Text::Is_Null(t));
  EXPECT_EQ(Text::String_Of('x'), "x");
  EXPECT_EQ(Text::String_Of("abcdef", 2, 3), "bcd");
  EXPECT_EQ(Text::String_Of("abcdef", 4, 0), "");
  EXPECT_THROW((void)Text::String_Of("abcdef", 5, 3), Constraint_Error);
  EXPECT_THROW((void)Text::String_Of("abcdef", 0, 1), Constraint_Error);
}

TEST(Text, InsertReplaceAndDelete) {
  struct Case {
    const char* name;
    void (*change)(std::string&);
    const char* expected;
  } const cases[] = {
      {"insert front", [](std::string& t) { Text::Insert_In(t, 1, "xy"); }, "xyabcd"},
      {"insert end", [](std::string& t) { Text::Insert_In(t, 5, '-', 2); }, "abcd--"},
      {"replace inside", [](std::string& t) { Text::Replace_In(t, 2, "XY"); }, "aXYd"},
      {"replace grows", [](std::string& t) { Text::Replace_In(t, 3, "XYZ"); }, "abXYZ"},
      {"replace characters", [](std::string& t) { Text::Replace_In(t, 4, '*', 3); }, "abc***"},
      {"replace slice", [](std::string& t) { Text::Replace_Slice_In(t, 2, 3, "XYZ"); }, "aXYZd"},
      {"replace slice empty", [](std::string& t) { Text::Replace_Slice_In(t, 3, 2, "--"); }, "ab--cd"},
      {"replace slice by characters", [](std::string& t) { Text::Replace_Slice_In(t, 1, 4, '=', 1); }, "="},
      {"delete", [](std::string& t) { Text::Delete_From(t, 2); }, "acd"},
  };
  for (const Case& c : cases) {
    std::string t = "abcd";
    c.change(t);
    EXPECT_EQ(t, c.expected) << c.name;
  }
  std::string t = "abcd";
  EXPECT_THROW(Text::Insert_In(t, 6, "x"), Constraint_Error);
  EXPECT_THROW(Text::Delete_From(t, 5), Constraint_Error);
  EXPECT_THROW(Text::Replace_In(t, 0, "x"), Constraint_Error);
  EXPECT_EQ(t, "abcd");
}

TEST(Text, CaseAndTrimming) {
  std::string t = "Abc\xC9\xE9\xFF";
  Text::Make_Uppercase(t);
  EXPECT_EQ(t, "ABC\xC9\xC9\xFF");
  Text::Make_Lowercase(t, 1);
  EXPECT_EQ(t, "aBC\xC9\xC9\xFF");
  Text::Make_Lowercase(t);
  EXPECT_EQ(t, "abc\xE9\xE9\xFF");
  EXPECT_THROW(Text::Make_Uppercase(t, 7), Constraint_Error);
  EXPECT_EQ(Text::Uppercase_Of("a1b"), "A1B");
  EXPECT_EQ(Text::Lowercase_Of("A1B"), "a1b");
  EXPECT_TRUE(Text::Is_Lowercase("ab1"));
  EXPECT_FALSE(Text::Is_Uppercase("AbC"));

  EXPECT_EQ(Text::Trimmed("\t x  "), "\t x");
  EXPECT_EQ(Text::Trimmed("   "), "");
  EXPECT_EQ(Text::Trimmed("00100", '0'), "1");
  EXPECT_EQ(Text::Trimmed("000", '0'), "");
  EXPECT_EQ(Text::Trimmed_Leading("00100", '0'), "100");
  std::string s = "  a b  ";
  Text::Trim(s);
  EXPECT_EQ(s, "a b");
  s = "--x--";
  Text::Trim_Leading(s, '-');
  EXPECT_EQ(s, "x--");
  Text::Trim(s, '-');
  EXPECT_EQ(s, "x");
}

TEST(Text, CodePage437) {
  EXPECT_EQ(Text::Latin1_To_Ecp437('\xE9'), '\x82');
  EXPECT_EQ(Text::Latin1_To_Ecp437('\x85'), Text::No_Map);
  EXPECT_EQ(Text::Latin1_To_Ecp437('A'), 'A');
  EXPECT_EQ(Text::Ecp437_To_Latin1('\x82'), '\xE9');
  EXPECT_EQ(Text::Ecp437_To_Latin1('\xC4'), Text::No_Map);
  EXPECT_EQ(Text::Latin1_To_Ecp437('\xA0'), '\xFF');
  EXPECT_EQ(Text::Ecp437_To_Latin1('\xFF'), '\xA0');
  EXPECT_EQ(Text::Ecp437_To_Latin1('\x80'), '\xC7');  // C cedilla
  EXPECT_EQ(Text::Ecp437_To_Latin1('\x9C'), '\xA3');  // pound sign
  EXPECT_EQ(Text::Ecp437_To_Latin1('\xF8'), '\xB0');  // degree sign
  EXPECT_EQ(Text::Latin1_To_Ecp437('\xDF'), '\xE1');  // sharp s
  EXPECT_EQ(Text::Ecp_Of("Caf\xE9"), "Caf\x82");
  EXPECT_EQ(Text::Ansi_Of("Caf\x82"), "Caf\xE9");

  // 53 characters map in each direction, and each maps back to itself.
  int mapped = 0;
  for (int code = 0xA0; code <= 0xFF; ++code) {
    const char latin1 = static_cast<char>(code);
    const char ecp = Text::Latin1_To_Ecp437(latin1);
    if (ecp == Text::No_Map) continue;
    ++mapped;
    EXPECT_EQ(Text::Ecp437_To_Latin1(ecp), latin1) << code;
  }
  EXPECT_EQ(mapped, 53);
  int mapped_back = 0;
  for (int code = 0x80; code <= 0xFF; ++code) {
    if (Text::Ecp437_To_Latin1(static_cast<char>(code)) != Text::No_Map) ++mapped_back;
  }
  EXPECT_EQ(mapped_back, 53);
}

}  // namespace
