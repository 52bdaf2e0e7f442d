// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "foundation/definite_doubly_linked_lists.h"
#include "foundation/string_list.h"

namespace Lists_Test {

// A record with its own binary form: fields in order, no padding.
struct Point {
  // Packed, the fields take 4 + 1 + 8 = 13 bytes. In memory the alignment of the double usually
  // makes the record larger, so its bytes cannot be copied out as a block.
  std::int32_t key;
  char tag;
  double value;
  // Equality covers all three fields, so the list comparisons below also notice a wrong tag or
  // value.
  bool operator==(const Point&) const = default;
};

// The stream holds no field names or separators, so Read_Binary has to take the fields in this
// same order.
void Write_Binary(std::ostream& stream, const Point& point) {
  Binary::Write(stream, point.key);
  Binary::Write(stream, point.tag);
  Binary::Write(stream, point.value);
}

void Read_Binary(std::istream& stream, Point& point) {
  Binary::Read(stream, point.key);
  Binary::Read(stream, point.tag);
  Binary::Read(stream, point.value);
}

struct By_Key {
  // The tag is left out, so records with equal keys are equivalent in sorting, and their tags
  // reveal whether their order was kept.
  bool operator()(const Point& left, const Point& right) const { return left.key < right.key; }
};

using Point_List = Definite_Doubly_Linked_Lists<Point>;
using Point_Sorting = Point_List::Generic_Sorting<By_Key>;
using Int_List = Definite_Doubly_Linked_Lists<int>;

namespace {

TEST(DefiniteLists, PlusAndMinusReturnNewLists) {
  const Int_List::Item aba{1, 2, 1};
  // Minus removes the first match alone, so the second 1 stays, and the operand itself is not
  // changed.
  EXPECT_EQ(aba - 1, (Int_List::Item{2, 1}));
  EXPECT_EQ(aba, (Int_List::Item{1, 2, 1}));
  EXPECT_EQ(9 + (Int_List::Item{1, 2}), (Int_List::Item{9, 1, 2}));
  EXPECT_EQ((Int_List::Item{1, 2}) + 9, (Int_List::Item{1, 2, 9}));
  EXPECT_EQ(Int_List::Item{1} + (Int_List::Item{2, 3}), (Int_List::Item{1, 2, 3}));
  EXPECT_EQ(Int_List::Empty() + 4, Int_List::Item{4});

  const Int_List::Item one{1};
  // Removing an element that is not there throws and leaves the list as it was.
  EXPECT_THROW((void)(one - 2), Constraint_Error);
  EXPECT_EQ(one, Int_List::Item{1});

  Int_List::Item grown = Int_List::Empty();
  for (int i = 0; i < 3; ++i) grown = grown + i;
  EXPECT_EQ(grown.Count(), 3u);
  EXPECT_TRUE(grown.Contains(2));
  EXPECT_FALSE(grown.Contains(3));
  grown.Clear();
  EXPECT_TRUE(grown.Is_Empty());
}

TEST(DefiniteLists, ElementsAndBack) {
  const Int_List::Item abc{7, 8, 9};
  const Int_List::Element_List array = Int_List::Elements(abc);
  EXPECT_EQ(array, (std::vector<int>{7, 8, 9}));
  EXPECT_EQ(Int_List::Item_Of(array), abc);
  EXPECT_TRUE(Int_List::Elements(Int_List::Empty()).empty());
  EXPECT_EQ(Int_List::Item_Of({}), Int_List::Empty());
}

TEST(DefiniteLists, SortIsStableAndMergeKeepsOrder) {
  Point_List::Item list{{10, 'p', 0}, {5, 'q', 0}, {10, 'r', 0}};
  EXPECT_FALSE(Point_Sorting::Is_Sorted(list));
  Point_Sorting::Sort(list);
  EXPECT_EQ(list, (Point_List::Item{{5, 'q', 0}, {10, 'p', 0}, {10, 'r', 0}}));
  EXPECT_TRUE(Point_Sorting::Is_Sorted(list));
  EXPECT_TRUE(Point_Sorting::Is_Sorted(Point_List::Empty()));

  Point_List::Item source{{1, 'a', 0}, {10, 's', 0}, {12, 'b', 0}};
  // Both lists are in order before the merge. Among equal keys the elements of the target come
  // first, so 'p' and 'r' precede 's', and the source ends up empty.
  Point_Sorting::Merge(list, source);
  EXPECT_TRUE(source.Is_Empty());
  EXPECT_EQ(list, (Point_List::Item{{1, 'a', 0}, {5, 'q', 0}, {10, 'p', 0}, {10, 'r', 0}, {10, 's', 0}, {12, 'b', 0}}));
}

TEST(DefiniteLists, BinaryFormIsCountThenPackedElements) {
  const Point_List::Item list{{1, 'x', 0.5}, {-2, 'y', -1.25}};
  std::ostringstream out;
  Point_List::Write(out, list);
  const std::string bytes = out.str();
  ASSERT_EQ(bytes.size(), 4u + 2 * (4 + 1 + 8));
  // The count is stored in four bytes, lowest first. The length is passed because the literal
  // contains nulls, at which a plain conversion would stop.
  EXPECT_EQ(bytes.substr(0, 4), std::string("\x02\x00\x00\x00", 4));
  EXPECT_EQ(bytes.substr(4, 5), std::string("\x01\x00\x00\x00x", 5));
  // The second record starts at 4 + 13 = 17, and its key of -2 is stored in two's complement as FE
  // FF FF FF.
  EXPECT_EQ(bytes.substr(17, 5), std::string("\xFE\xFF\xFF\xFFy", 5));

  std::istringstream in(bytes);
  // The element already in the list must disappear, because reading replaces the content and does
  // not append.
  Point_List::Item read{{9, 'z', 9}};
  Point_List::Read(in, read);
  EXPECT_EQ(read, list);

  std::istringstream zero(std::string(4, '\0'));
  Point_List::Read(zero, read);
  EXPECT_TRUE(read.Is_Empty());
}

TEST(DefiniteLists, TruncatedBinaryFormFailsAndLeavesTheTarget) {
  std::ostringstream out;
  Point_List::Write(out, Point_List::Item{{1, 'x', 0.5}, {2, 'y', 1.5}});
  // The cuts fall before the count, inside it, and at byte 23, one byte into the second value. By
  // then a whole element has been read, and still none may reach the target.
  for (const std::size_t cut : {std::size_t{0}, std::size_t{3}, std::size_t{4 + 13 + 6}}) {
    std::istringstream in(out.str().substr(0, cut));
    Point_List::Item target{{7, 't', 7}};
    EXPECT_THROW(Point_List::Read(in, target), Binary::End_Error) << cut;
    EXPECT_EQ(target, (Point_List::Item{{7, 't', 7}})) << cut;
  }
}

TEST(StringLists, GrowShrinkAndContain) {
  String_List::Item names = String_List::Empty();
  names = names + "Vega";
  names = "Deneb" + names;
  names = names + "Vega";
  EXPECT_EQ(names, (String_List::Item{"Deneb", "Vega", "Vega"}));
  EXPECT_TRUE(names.Contains("Vega"));
  EXPECT_FALSE(names.Contains("vega"));
  // One of the two equal names goes and the other stays.
  EXPECT_EQ(names - "Vega", (String_List::Item{"Deneb", "Vega"}));
  EXPECT_THROW((void)(names - "Altair"), Constraint_Error);
  EXPECT_EQ(names + String_List::Item{"x"}, (String_List::Item{"Deneb", "Vega", "Vega", "x"}));
  // The sums and differences above were new lists, so the original still has three names.
  EXPECT_EQ(names.Count(), 3u);
}

}  // namespace
}  // namespace Lists_Test
