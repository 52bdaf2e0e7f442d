// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "foundation/strings.h"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

namespace {

using Elements = std::vector<std::string>;

Elements Elements_Of(const Strings::Item& list) {
  Elements result;
  for (const Strings::Element_Index i : Strings::Iterate(list)) result.push_back(list[i]);
  return result;
}

std::size_t Characters_Of(const Elements& elements) {
  std::size_t length = 0;
  for (const std::string& e : elements) length += e.size();
  return length;
}

std::string Message_Of_Index(const Strings::Item& list, Strings::Element_Count index) {
  try {
    (void)list[index];
  } catch (const Constraint_Error& e) {
    return e.what();
  }
  return "no error";
}

// --- the tokenizer -------------------------------------------------------------------

struct Split_Case {
  std::string data;
  char separator;
  std::string symbols;
  Elements expected;
};

TEST(StringsItem, TokenizerSplitsAtEverySeparatorAndIsolatesSymbols) {
  const Split_Case cases[] = {
      {"", ',', "", {""}},
      {"a,,b", ',', "", {"a", "", "b"}},
      {",a", ',', "", {"", "a"}},
      {"a,", ',', "", {"a", ""}},
      {",", ',', "", {"", ""}},
      {" a , b ", ',', "", {" a ", " b "}},
      {"a=b", ',', "=", {"a", "=", "b"}},
      {"=", ',', "=", {"", "=", ""}},
      {"a==b", ',', "=", {"a", "=", "", "=", "b"}},
      {"x = 1", ' ', "=", {"x", "", "=", "", "1"}},
      {"a,b", ',', ",", {"a", "b"}},
      {"Site\tLat\t\tLon", '\t', "", {"Site", "Lat", "", "Lon"}},
      {"ABC", 'b', "", {"ABC"}},  // no case folding
  };
  for (const Split_Case& c : cases) {
    const Strings::Item list = Strings::Item_Of(c.data, c.separator, c.symbols);
    EXPECT_EQ(Elements_Of(list), c.expected) << "'" << c.data << "'";
    EXPECT_EQ(list.Count(), c.expected.size()) << c.data;
    EXPECT_EQ(list.Length(), Characters_Of(c.expected)) << c.data;
  }
}

TEST(StringsItem, TokenizerLimitsTheElementCount) {
  const Strings::Item largest = Strings::Item_Of(std::string(65'534, ','), ',');
  EXPECT_EQ(largest.Count(), 65'535u);
  EXPECT_EQ(largest.Length(), 0u);
  EXPECT_EQ(largest[65'535], "");
  EXPECT_THROW((void)Strings::Item_Of(std::string(65'535, ','), ','), Constraint_Error);
  // Each symbol adds two elements.
  EXPECT_THROW((void)Strings::Item_Of(std::string(32'768, '='), ',', "="), Constraint_Error);
}

TEST(StringsItem, TokenizerLimitsTheCharacters) {
  const std::string longest(16'777'214, 'x');
  const Strings::Item list = Strings::Item_Of(longest + ",", ',');
  EXPECT_EQ(list.Count(), 2u);
  EXPECT_EQ(list.Length(), 16'777'214u);
  EXPECT_EQ(list[1], longest);
  EXPECT_EQ(list[2], "");
  EXPECT_THROW((void)Strings::Item_Of(longest + "y", ','), Constraint_Error);
}

// --- reading -------------------------------------------------------------------------

TEST(StringsItem, IndexingOutsideTheListFailsWithItsMessage) {
  const Strings::Item list = Strings::Item_Of("a,b", ',');
  EXPECT_EQ(Message_Of_Index(list, 0), "index out of range");
  EXPECT_EQ(Message_Of_Index(list, 3), "index out of range");
  EXPECT_EQ(Message_Of_Index(Strings::None, 1), "index out of range");
  EXPECT_EQ(Strings::First(list), "a");
  EXPECT_EQ(Strings::Last(list), "b");
  EXPECT_THROW((void)Strings::First(Strings::None), Constraint_Error);
  EXPECT_THROW((void)Strings::Last(Strings::None), Constraint_Error);
}

TEST(StringsItem, IterationWalksBothWaysAndStopsAtNoElement) {
  const Strings::Iterator empty = Strings::Iterate(Strings::None);
  EXPECT_EQ(empty.First(), Strings::No_Element);
  EXPECT_EQ(empty.Last(), Strings::No_Element);
  EXPECT_EQ(empty.begin(), empty.end());

  const Strings::Item list = Strings::Item_Of("a b c", ' ');
  Elements forward;
  for (const std::string& element : list) forward.push_back(element);
  EXPECT_EQ(forward, (Elements{"a", "b", "c"}));
  for ([[maybe_unused]] const std::string& element : Strings::None) ADD_FAILURE() << "element of an empty list";

  const Strings::Iterator it = Strings::Iterate(list);
  std::vector<Strings::Element_Count> backward;
  for (Strings::Element_Count i = it.Last(); Strings::Has_Element(i); i = it.Previous(i)) backward.push_back(i);
  EXPECT_EQ(backward, (std::vector<Strings::Element_Count>{3, 2, 1}));
  EXPECT_EQ(it.Next(3), Strings::No_Element);
  EXPECT_EQ(it.Next(Strings::No_Element), Strings::No_Element);
  EXPECT_EQ(it.Previous(1), Strings::No_Element);
  EXPECT_EQ(it.Previous(Strings::No_Element), Strings::No_Element);
}

// --- making lists ----------------------------------------------------------------------

TEST(StringsItem, PurgeDropsEmptyElementsOnly) {
  struct Case {
    std::string data;
    Elements expected;
  } const cases[] = {
      {",a,,b,", {"a", "b"}},
      {",,", {}},
      {"", {}},
      {" ,x", {" ", "x"}},
  };
  for (const Case& c : cases) {
    const Strings::Item purged = Strings::Purge_Of(Strings::Item_Of(c.data, ','));
    EXPECT_EQ(Elements_Of(purged), c.expected) << c.data;
    EXPECT_EQ(purged.Length(), Characters_Of(c.expected)) << c.data;
  }
  EXPECT_EQ(Strings::Purge_Of(Strings::Item_Of(",,", ',')), Strings::None);
}

TEST(StringsItem, SelectionCopiesARunOfElements) {
  const Strings::Item list = Strings::Item_Of("a,bb,,ccc", ',');
  struct Case {
    Strings::Slice selection;
    Elements expected;
  } const cases[] = {
      {{2, 1}, {}}, {{2, 4}, {"bb", "", "ccc"}}, {{1, 1}, {"a"}}, {{3, 3}, {""}}, {{2, 3}, {"bb", ""}},
  };
  for (const Case& c : cases) {
    const Strings::Item part = Strings::Item_Of(list, c.selection);
    EXPECT_EQ(Elements_Of(part), c.expected) << c.selection.First << ".." << c.selection.Last;
  }
  // Positions start from 1 again: a selection equals the same list made afresh.
  EXPECT_EQ(Strings::Item_Of(list, {2, 4}), Strings::Item_Of("bb,,ccc", ','));
  EXPECT_EQ(Strings::Item_Of(list, {2, 1}), Strings::None);
  EXPECT_THROW((void)Strings::Item_Of(list, {2, 5}), Constraint_Error);
}

TEST(StringsItem, PlusKeepsTheWrittenOrder) {
  const Strings::Item ab = Strings::Item_Of("a", "b");
  EXPECT_EQ(Elements_Of(Strings::Item_Of("x")), (Elements{"x"}));
  EXPECT_EQ(Elements_Of(ab), (Elements{"a", "b"}));
  EXPECT_EQ(Elements_Of(ab + ""), (Elements{"a", "b", ""}));
  EXPECT_EQ(Elements_Of("x" + ab), (Elements{"x", "a", "b"}));
  EXPECT_EQ(Elements_Of(ab + Strings::Item_Of("cc,,d", ',')), (Elements{"a", "b", "cc", "", "d"}));
  EXPECT_EQ(ab + Strings::Item_Of("c,d", ','), Strings::Item_Of("a,b,c,d", ','));
  EXPECT_EQ(Strings::None + Strings::None, Strings::None);
  EXPECT_EQ(Elements_Of(Strings::None + ""), (Elements{""}));
}

TEST(StringsItem, PlusRefusesAnElementStartingBeyondTheLastPosition) {
  const Strings::Item full = Strings::Item_Of(std::string(16'777'215, 'x'));
  EXPECT_EQ(full.Length(), 16'777'215u);
  EXPECT_THROW((void)(full + ""), Constraint_Error);
  EXPECT_THROW((void)(full + Strings::Item_Of("y")), Constraint_Error);
  EXPECT_THROW((void)Strings::Item_Of(std::string(16'777'216, 'x')), Constraint_Error);
  // The operand is left as it was.
  EXPECT_EQ(full.Count(), 1u);
  EXPECT_EQ(full.Length(), 16'777'215u);
}

TEST(StringsItem, ValuesCopyAndCompareByElements) {
  Strings::Item original = Strings::Item_Of("a,b", ',');
  const Strings::Item copy = original;
  EXPECT_EQ(copy, original);
  original = Strings::Item_Of("a,c", ',');
  EXPECT_NE(copy, original);
  EXPECT_EQ(copy[2], "b");
  // Same characters, different split.
  EXPECT_NE(Strings::Item_Of("ab,c", ','), Strings::Item_Of("a,bc", ','));
  Strings::Item moved = std::move(original);
  EXPECT_EQ(moved[2], "c");
}

// --- joining and converting ------------------------------------------------------------

TEST(StringsItem, JoinsAndConversions) {
  EXPECT_EQ(Strings::Data_Of(Strings::Item_Of("x,y,z", ','), ", "), "x, y, z");
  EXPECT_EQ(Strings::Data_Of(Strings::Item_Of("x"), ", "), "x");
  EXPECT_EQ(Strings::Data_Of(Strings::None, ", "), "");

  const String_List::Item trimmed = Strings::Trimmed_List_Of(Strings::Item_Of(" a ,, b ", ','));
  EXPECT_EQ(trimmed, (String_List::Item{"a", "", "b"}));

  // The comma-list reading: purge first, then trim, so blank-only items stay as "".
  const String_List::Item items = Strings::Trimmed_List_Of(Strings::Purge_Of(Strings::Item_Of("a, ,,b ", ',')));
  EXPECT_EQ(items, (String_List::Item{"a", "", "b"}));

  const String_List::Item names{"Vega", "", "Deneb"};
  EXPECT_EQ(Strings::List_Of(Strings::Item_Of(names)), names);
  EXPECT_EQ(Strings::Item_Of(names), Strings::Item_Of("Vega,,Deneb", ','));
  EXPECT_EQ(Strings::Item_Of(String_List::Empty()), Strings::None);
}

// --- text helpers ----------------------------------------------------------------------

struct Text_Case {
  std::string input;
  std::string expected;
};

TEST(StringsText, LegibleOfMakesCapitalisedWords) {
  const Text_Case cases[] = {
      {"PARK_POSITION", "Park Position"},
      {"Is_Osx", "Is Osx"},
      {"mixedCASE", "Mixedcase"},
      {"__a__b__", "A B"},
      {"LX200", "Lx200"},
      {"2nd_axis", "2nd Axis"},
      {"a  b ", "A B"},
      {"", ""},
      {"___", ""},
      {"\xC9T\xC9", "\xC9t\xE9"},  // Latin-1 capitals and small letters
      {"x\xC3\xA9", "X\xE3\xA9"},  // UTF-8 bytes are mapped one by one
      {"\xFF\xDF", "\xFF\xDF"},    // small letters without a capital
  };
  for (const Text_Case& c : cases) EXPECT_EQ(Strings::Legible_Of(c.input), c.expected) << c.input;
}

TEST(StringsText, TrimmingAndPurging) {
  const Text_Case trimmed[] = {
      {"\t abc \r\n", "abc"}, {"   ", ""},        {"", ""},
      {"a\xE9", "a\xE9"},     {"a\x7F", "a\x7F"}, {std::string("\0x\0", 3), "x"},
  };
  for (const Text_Case& c : trimmed) EXPECT_EQ(Strings::Trimmed(c.input), c.expected) << c.input;
  EXPECT_EQ(Strings::Trimmed_Leading(" \ta b "), "a b ");
  EXPECT_EQ(Strings::Trimmed_Trailing(" a b \t"), " a b");
  EXPECT_EQ(Strings::Purge_Of(std::string_view("a b\tc")), "abc");
  EXPECT_EQ(Strings::Reduced("  a \t b\r\n c  "), "a b\rc");
  EXPECT_EQ(Strings::Reduced("a\n \tb"), "a\rb");
  EXPECT_EQ(Strings::Reduced(" \r\n "), "");
}

TEST(StringsText, AnExcerptQuotesTheStartOfALongTextOnly) {
  const std::string limit(Strings::Excerpt_Length, 'a');
  const std::string e_acute = "\xC3\xA9";  // two bytes in UTF-8
  const Text_Case cases[] = {
      {"", ""},
      {"N 1 2 3", "N 1 2 3"},
      {limit, limit},
      {limit + "b", limit + "..."},
      {limit + std::string(10'000'000, 'b'), limit + "..."},
      // A character that would not fit whole is left out.
      {limit.substr(1) + e_acute + "b", limit.substr(1) + "..."},
      {limit.substr(2) + e_acute + "b", limit.substr(2) + e_acute + "..."},
  };
  for (const Text_Case& c : cases) EXPECT_EQ(Strings::Excerpt_Of(c.input), c.expected) << c.input.substr(0, 80);
}

TEST(StringsText, FileExtensionOf) {
  const Text_Case cases[] = {
      {"Data.TXT", "txt"}, {"name.", ""},      {"name", ""},   {".ini", "ini"},
      {"dir.d\\file", ""}, {"dir.d/file", ""}, {"a.b.c", "c"}, {"", ""},
  };
  for (const Text_Case& c : cases) EXPECT_EQ(Strings::File_Extension_Of(c.input), c.expected) << c.input;
}

TEST(StringsText, SearchesAndCaseTests) {
  using Strings::Direction;
  EXPECT_EQ(Strings::Location_Of('.', "a.b.c", Direction::Forward), 2u);
  EXPECT_EQ(Strings::Location_Of('.', "a.b.c", Direction::Backward), 4u);
  EXPECT_EQ(Strings::Location_Of('x', "a.b.c", Direction::Forward), Strings::Not_Found);
  EXPECT_EQ(Strings::Location_Of("ab", "xabyab", Direction::Forward), 2u);
  EXPECT_EQ(Strings::Location_Of("ab", "xabyab", Direction::Backward), 5u);
  EXPECT_EQ(Strings::Location_Of("abc", "ab", Direction::Backward), Strings::Not_Found);
  EXPECT_THROW((void)Strings::Location_Of("", "ab", Direction::Forward), Constraint_Error);
  EXPECT_TRUE(Strings::Found('=', "k = v"));
  EXPECT_FALSE(Strings::Found('=', ""));
  EXPECT_TRUE(Strings::Is_Lowercase("abc1"));
  EXPECT_FALSE(Strings::Is_Lowercase("aBc"));
  EXPECT_FALSE(Strings::Is_Lowercase("\xC9"));
  EXPECT_TRUE(Strings::Is_Uppercase(""));
  EXPECT_TRUE(Strings::Is_Uppercase("AB-1\xD7"));
  EXPECT_FALSE(Strings::Is_Uppercase("A\xE9"));
}

TEST(StringsText, JoinsOfAStringList) {
  EXPECT_EQ(Strings::Data_Of(String_List::Item{"a", "b", "c"}, ", "), "a, b, c");
  EXPECT_EQ(Strings::Data_Of(String_List::Item{"a"}, ", "), "a");
  EXPECT_EQ(Strings::Data_Of(String_List::Empty(), ", "), "");
  EXPECT_EQ(Strings::Concatenation_Of(String_List::Item{"a", "b"}, ";"), "a;b;");
  EXPECT_EQ(Strings::Concatenation_Of(String_List::Empty(), ";"), "");
}

// --- encodings -------------------------------------------------------------------------

TEST(StringsEncoding, IsUtf8EncodedLooksAtTheMarkOrTheFirstLeadByte) {
  struct Case {
    std::string data;
    bool expected;
  } const cases[] = {
      {"abc", false},          {"", false},
      {"\xEF\xBB\xBF", true},  {"\xC3\xA9", true},
      {"\xC3\x41", false},     {"\x41\x80\xC3\xA9", true},
      {"\xE9\x74\xE9", false}, {"\xF8\xC3\xA9", true},
      {"\x41\xC3", false},     {"\xE2\x82\xAC", true},
      {"\xE2\x82", false},     {"\xF0\x9F\x98\x80", true},
      {"\xC3\xA9\xE9", true},  // only the first sequence decides
  };
  for (const Case& c : cases) EXPECT_EQ(Strings::Is_Utf8_Encoded(c.data), c.expected) << c.data;
}

TEST(StringsEncoding, AnsiOfDecodesOnlyCleanLatin1) {
  const Text_Case cases[] = {
      {"Caf\xC3\xA9", "Caf\xE9"},
      {"\xEF\xBB\xBF\x41", "A"},
      {"A\xE2\x82\xAC", "A\xE2\x82\xAC"},  // outside Latin-1: unchanged
      {"abc", "abc"},
      {"\xC3\xA9\xE9", "\xC3\xA9\xE9"},          // a stray Latin-1 byte later
      {"\xC4\x80", "\xC4\x80"},                  // code 256
      {"\xFF\xFE\xC3\xA9", "\xFF\xFE\xC3\xA9"},  // a UTF-16 mark
      {"\xC2\xB0 \xC2\xA0", "\xB0 \xA0"},
  };
  for (const Text_Case& c : cases) EXPECT_EQ(Strings::Ansi_Of(c.input), c.expected) << c.input;
}

TEST(StringsEncoding, Utf8OfConvertsLatin1Only) {
  const Text_Case cases[] = {
      {"Caf\xE9", "Caf\xC3\xA9"}, {"\xA0", "\xC2\xA0"},
      {"\xFF", "\xC3\xBF"},       {"abc", "abc"},
      {"C\xC3\xA9", "C\xC3\xA9"}, {"\xEF\xBB\xBF\xE9", "\xEF\xBB\xBF\xE9"},  // the mark says UTF-8
  };
  for (const Text_Case& c : cases) EXPECT_EQ(Strings::Utf8_Of(c.input), c.expected) << c.input;
  // Every Latin-1 character comes back through Ansi_Of.
  for (int code = 0x80; code <= 0xFF; ++code) {
    const std::string latin1(1, static_cast<char>(code));
    EXPECT_EQ(Strings::Ansi_Of(Strings::Utf8_Of(latin1)), latin1) << code;
  }
}

TEST(StringsEncoding, ByteOrderMark) {
  EXPECT_TRUE(Strings::Has_Bom_8("\xEF\xBB\xBFx"));
  EXPECT_FALSE(Strings::Has_Bom_8("\xEF\xBB"));
  EXPECT_EQ(Strings::Removed_Bom_8("\xEF\xBB\xBFx"), "x");
  EXPECT_EQ(Strings::Removed_Bom_8("x\xEF\xBB\xBF"), "x\xEF\xBB\xBF");

  struct Case {
    std::string content;
    bool skipped;
    std::string rest;
  } const cases[] = {
      {"", false, ""},
      {"\xEF\xBB", false, "\xEF\xBB"},
      {"\xEF\xBB\xBF\x41", true, "A"},
      {"\xEF\xBB\xBF", true, ""},
      {"abcd", false, "abcd"},
  };
  for (const Case& c : cases) {
    std::istringstream file(c.content);
    EXPECT_EQ(Strings::Has_Skipped_Bom_8(file), c.skipped) << c.content;
    const std::string rest{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    EXPECT_EQ(rest, c.rest) << c.content;
  }
}

}  // namespace
