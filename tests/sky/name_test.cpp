// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "sky/name.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "astronomy/angle.h"
#include "sky/catalog_data/catalog_hip.h"
#include "sky/catalog_data/catalog_hr.h"

namespace {

using Data::Kind;
using Name::Id;
using Name::Selector;

// An id of a catalog is complete with its kind and number and has no element. The first flag, for
// the earlier visibility, is false, so only the current visibility can be chosen.
Id Catalog_Id(Kind kind, std::uint32_t number, bool visible = false) {
  return Id{kind, false, visible, nullptr, number};
}

Name::Element_Access Entry(std::string name, Name::Object_Kind kind, std::uint32_t number,
                           Selector number_id = Selector::Enumerated, Data::Object object = Data::Undefined) {
  // Whether an entry is a landmark is already stated when it is made; the kind set next has to
  // agree with it.
  Name::Element_Access element = Name::New_Element(kind == Name::Object_Kind::Landmark);
  element->Kind = kind;
  element->Name = std::move(name);
  element->Number = number;
  element->Number_Id = number_id;
  element->Object = object;
  return element;
}

// The number in the id stays 0, because a favorite's number and numbering are kept in its element.
Id Favorite(Name::Element_Access element, bool visible = false) {
  return Id{Kind::Favorites, false, visible, element, 0};
}

// A favorites list linked in the given order.
Name::Element_Access Linked(const std::vector<Name::Element_Access>& elements) {
  // Written as i + 1 < size() because size() - 1 would wrap to a huge number for an empty list.
  // The last element's Next is left as New_Element made it.
  for (std::size_t i = 0; i + 1 < elements.size(); ++i) elements[i]->Next = elements[i + 1];
  return elements.empty() ? nullptr : elements.front();
}

TEST(Name, Known_Kind_And_Object_Of_Ids) {
  EXPECT_FALSE(Name::Is_Known(Name::No_Id));
  EXPECT_TRUE(Name::Is_Known(Catalog_Id(Kind::Messier, 31)));
  EXPECT_EQ(Name::Kind_Of(Catalog_Id(Kind::Ngc, 224)), Name::Object_Kind::Sky_Object);
  EXPECT_EQ(Name::Kind_Of(Catalog_Id(Kind::Neo, 1)), Name::Object_Kind::Near_Earth_Object);
  EXPECT_EQ(Name::Object_Of(Catalog_Id(Kind::Ngc, 224)), 31u);
  EXPECT_EQ(Name::Object_Of(Catalog_Id(Kind::Caldwell, 39)), 149u);
  // The lookup error of the Data unit passes through unchanged.
  EXPECT_THROW(Name::Object_Of(Catalog_Id(Kind::Messier, 0)), Constraint_Error);

  const auto planet = Entry("Mars", Name::Object_Kind::Planet, 3);
  EXPECT_EQ(Name::Kind_Of(Favorite(planet)), Name::Object_Kind::Planet);
  // A planet has no entry in the catalogs, so its object is Undefined, its type Unknown and its
  // magnitude the lowest float, a value no real magnitude takes.
  EXPECT_EQ(Name::Object_Of(Favorite(planet)), Data::Undefined);
  EXPECT_EQ(Name::Type_Of(Favorite(planet)), Data::Object_Type::Unknown);
  EXPECT_EQ(Name::Magnitude_Of(Favorite(planet)), -3.4028235e38f);
  EXPECT_EQ(Name::Magnitude_Of(Favorite(planet)), std::numeric_limits<float>::lowest());

  const auto m13 = Entry("Hercules cluster", Name::Object_Kind::Sky_Object, 13, Selector::Messier, 13);
  // Object 13 is M13, so the favorite must report the same type and magnitude as the catalog does.
  EXPECT_EQ(Name::Type_Of(Favorite(m13)), Data::Type_Of(13));
  EXPECT_EQ(Name::Magnitude_Of(Favorite(m13)), Data::Magnitude_Of(13));
  EXPECT_EQ(Name::Type_Of(Catalog_Id(Kind::Messier, 13)), Data::Object_Type::Cluster);

  EXPECT_THROW(Name::Kind_Of(Name::No_Id), Name::Internal_Error);
  EXPECT_THROW(Name::Image_Of(Name::No_Id), Name::Internal_Error);
}

TEST(Name, Landmarks_Have_A_Fixed_Direction_And_No_Object) {
  const auto tower = Entry("Church tower", Name::Object_Kind::Landmark, 1);
  tower->Direction = Earth::Direction_Of(Angle::Of_Degrees(5.0), Angle::Of_Degrees(120.0), false);
  const auto direction = Name::Direction_Of(Favorite(tower));
  EXPECT_EQ(Earth::Alt_Of(direction), Angle::Of_Degrees(5.0));
  EXPECT_EQ(Earth::Az_Of(direction), Angle::Of_Degrees(120.0));
  // Asking a landmark for an object is an error, whereas a planet answers Undefined.
  EXPECT_THROW(Name::Object_Of(Favorite(tower)), Name::Internal_Error);
  EXPECT_THROW(Name::Direction_Of(Catalog_Id(Kind::Messier, 31)), Name::Internal_Error);
  const auto star =
      Entry("Vega", Name::Object_Kind::Sky_Object, 2, Selector::Enumerated, Data::Object_Of(7001, Kind::Hr));
  // Direction_Of without a time is for landmarks only. A favorite that is a sky object is refused
  // as well, although it has an element.
  EXPECT_THROW(Name::Direction_Of(Favorite(star)), Name::Internal_Error);
}

TEST(Name, Sky_Objects_Move_As_Their_Objects) {
  // About 27 years in nanoseconds, long enough for the proper motion of Sirius to matter.
  const Time::Ut ut{static_cast<std::int64_t>(8.5e17)};
  const auto from_name = Name::Direction_Of(Catalog_Id(Kind::Hr, 2491), ut);
  const auto from_data = Data::Direction_Of(Data::Object_Of(2491, Kind::Hr), ut);
  // Exact equality is right here: Name hands the same object and time to Data, so the same
  // calculation yields the same value.
  EXPECT_EQ(Space::Ra_Of(from_name), Space::Ra_Of(from_data));
  EXPECT_EQ(Space::Dec_Of(from_name), Space::Dec_Of(from_data));
}

TEST(Name, Image_Of_Shows_Prefix_Number_And_Name) {
  const struct {
    Kind kind;
    std::uint32_t number;
    const char* prefix;
  } cases[] = {
      {Kind::Caldwell, 39, "C"}, {Kind::Hip, 32349, "HIP "}, {Kind::Hr, 2491, "HR "},  {Kind::Messier, 31, "M"},
      {Kind::Messier, 2, "M"},   {Kind::Ngc, 7000, "NGC "},  {Kind::Ocl, 421, "OCl "}, {Kind::Quasars, 273, "3C "},
  };
  for (const auto& c : cases) {
    const Id id = Catalog_Id(c.kind, c.number);
    const std::string name = Data::Name_Of(Name::Object_Of(id));
    // The blank belongs to the name: an object without one, such as M2, must not end in a blank.
    const std::string expected = c.prefix + std::to_string(c.number) + (name.empty() ? "" : " " + name);
    EXPECT_EQ(Name::Image_Of(id), expected);
  }
  EXPECT_EQ(Name::Image_Of(Catalog_Id(Kind::Messier, 2)), "M2");
  EXPECT_FALSE(Data::Name_Of(149).empty());
  EXPECT_EQ(Name::Image_Of(Catalog_Id(Kind::Caldwell, 39)), "C39 " + Data::Name_Of(149));
  EXPECT_EQ(Name::Image_Of(Favorite(Entry("Jupiter", Name::Object_Kind::Planet, 4))), "Jupiter");
}

// The prefix is "S" and the number in a field of three characters: 5 is filled up with blanks, and
// 12345 is cut to its first three digits. Entries numbered by a catalog get no prefix, since their
// name already begins with that number.
TEST(Name, Prefix_Of_Numbers_Enumerated_Favorites) {
  const struct {
    std::uint32_t number;
    Selector selector;
    const char* prefix;
  } cases[] = {
      {5, Selector::Enumerated, "S5  "},     {12, Selector::Enumerated, "S12 "}, {123, Selector::Enumerated, "S123"},
      {12345, Selector::Enumerated, "S123"}, {0, Selector::Enumerated, "S0  "},  {31, Selector::Messier, ""},
      {39, Selector::Caldwell, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Name::Prefix_Of(Favorite(Entry("x", Name::Object_Kind::Sun, c.number, c.selector))), c.prefix);
  }
  EXPECT_EQ(Name::Prefix_Of(Catalog_Id(Kind::Messier, 31)), "");
}

// For an id of a catalog only the number counts, whatever the selector; a favorite must match in
// both. An invisible id matches nothing, even with the right number.
TEST(Name, Matches_Only_Visible_Ids) {
  const auto m31 = Entry("Andromeda", Name::Object_Kind::Sky_Object, 31, Selector::Messier, 31);
  const struct {
    Id id;
    Selector selector;
    std::uint32_t number;
    bool matches;
  } cases[] = {
      {Catalog_Id(Kind::Messier, 31, true), Selector::Enumerated, 31, true},
      {Catalog_Id(Kind::Messier, 31, true), Selector::Caldwell, 31, true},
      {Catalog_Id(Kind::Messier, 31, true), Selector::Messier, 32, false},
      {Catalog_Id(Kind::Messier, 31, false), Selector::Messier, 31, false},
      {Favorite(m31, true), Selector::Messier, 31, true},
      {Favorite(m31, true), Selector::Enumerated, 31, false},
      {Favorite(m31, true), Selector::Messier, 30, false},
      {Favorite(m31, false), Selector::Messier, 31, false},
  };
  for (const auto& c : cases) EXPECT_EQ(Name::Matches(c.id, c.selector, c.number), c.matches);
}

// Favorites are equal when number and numbering agree, even if their names and kinds differ; ids
// of catalogs when kind and number agree. A favorite and a catalog id with the same number are
// different.
TEST(Name, Equality_Ignores_Visibility) {
  const auto a = Entry("A", Name::Object_Kind::Sun, 7);
  const auto same_number = Entry("B", Name::Object_Kind::Moon, 7);
  const auto other_selector = Entry("A", Name::Object_Kind::Sun, 7, Selector::Messier);
  const struct {
    Id left;
    Id right;
    bool equal;
  } cases[] = {
      {Catalog_Id(Kind::Ngc, 7, true), Catalog_Id(Kind::Ngc, 7, false), true},
      {Catalog_Id(Kind::Ngc, 7), Catalog_Id(Kind::Ocl, 7), false},
      {Catalog_Id(Kind::Ngc, 7), Catalog_Id(Kind::Ngc, 8), false},
      {Name::No_Id, Name::No_Id, true},
      {Name::No_Id, Favorite(a), false},
      {Favorite(a), Favorite(same_number, true), true},
      {Favorite(a), Favorite(other_selector), false},
      {Favorite(a), Catalog_Id(Kind::Messier, 7), false},
  };
  for (const auto& c : cases) {
    // Compared both ways round, so that a special case for No_Id or Favorites on one side only
    // would be noticed.
    EXPECT_EQ(c.left == c.right, c.equal);
    EXPECT_EQ(c.right == c.left, c.equal);
  }
}

// Runs Update on a list whose (Was_Visible, Is_Visible) flags are given and records the
// callbacks as "R<row>" and "I<number>@<row>".
std::vector<std::string> Updated(const std::vector<std::pair<bool, bool>>& flags, Name::Id_List& list) {
  list.Kind = Kind::Ngc;
  list.Last = static_cast<std::int32_t>(flags.size());
  for (std::size_t i = 0; i < flags.size(); ++i) {
    // Numbers run from 1 in list order, so a recorded "I3" means the third pair of flags.
    list.Ids[i] = Catalog_Id(Kind::Ngc, static_cast<std::uint32_t>(i + 1));
    list.Ids[i].Was_Visible = flags[i].first;
    list.Ids[i].Is_Visible = flags[i].second;
  }
  std::vector<std::string> calls;
  Name::Update(
      &list, [&calls](std::int32_t row) { calls.push_back("R" + std::to_string(row)); },
      [&calls](Name::Id_Access item, std::int32_t row) {
        calls.push_back("I" + std::to_string(item->Element_Number) + "@" + std::to_string(row));
      });
  return calls;
}

// Rows start at 1 and refer to the display as it stands at that moment. In the last case ids 1, 2
// and 4 are shown at first: removing id 2 gives R2, id 3 then goes in at row 2, id 4 moves to row
// 3 and id 5 goes in at row 4. Two removals in a row both read R1, because the rows below move up.
TEST(Name, Update_Keeps_The_Rows_Equal_To_The_Visible_Ids) {
  using Calls = std::vector<std::string>;
  const struct {
    std::vector<std::pair<bool, bool>> flags;
    Calls calls;
  } cases[] = {
      {{{false, false}, {true, true}, {false, false}}, {}},
      {{{false, false}, {false, true}, {false, false}, {false, true}, {false, false}}, {"I2@1", "I4@2"}},
      {{{true, true}, {true, false}, {true, true}}, {"R2"}},
      {{{true, false}, {true, false}, {true, true}}, {"R1", "R1"}},
      {{{true, true}, {true, false}, {false, true}, {true, true}, {false, true}}, {"R2", "I3@2", "I5@4"}},
  };
  // Kept on the heap because the list has room for thousands of ids. It is reused, which works
  // because Updated overwrites each id up to Last.
  auto list = std::make_unique<Name::Id_List>();
  for (const auto& c : cases) {
    EXPECT_EQ(Updated(c.flags, *list), c.calls);
    // Update must also bring the history up to date, or the next call would report the same
    // changes again.
    for (std::int32_t i = 0; i < list->Last; ++i) EXPECT_EQ(list->Ids[i].Was_Visible, list->Ids[i].Is_Visible);
  }
}

TEST(Name, Visibility_History) {
  Id id = Catalog_Id(Kind::Messier, 1);
  // Stores the new visibility and returns whether it differs from Was_Visible. It leaves
  // Was_Visible alone, so the test has to set that flag itself before the next step.
  EXPECT_TRUE(Name::Visibility_Changed_For(id, true));
  EXPECT_TRUE(Name::Is_Visible(id));
  id.Was_Visible = true;
  EXPECT_FALSE(Name::Visibility_Changed_For(id, true));
  EXPECT_TRUE(Name::Visibility_Changed_For(id, false));
  EXPECT_FALSE(Name::Is_Visible(id));

  auto list = std::make_unique<Name::Id_List>();
  list->Last = 2;
  for (auto& item : list->Ids) item.Was_Visible = true;
  Name::Clear_History_For(*list);
  EXPECT_FALSE(list->Ids[0].Was_Visible);
  EXPECT_FALSE(list->Ids[1].Was_Visible);
  EXPECT_TRUE(list->Ids[2].Was_Visible);  // beyond Last: untouched
}

TEST(Name, Define_Builds_The_Current_List) {
  // These values are those of a unit whose list has not been defined yet. No earlier test in this
  // file calls Define, so a new one that does belongs below this test.
  const auto fresh = Name::Actual_List();
  EXPECT_EQ(fresh.Kind, Kind::Quasars);
  EXPECT_EQ(fresh.Last, 0);

  Name::Define(Kind::Messier);
  auto list = Name::Actual_List();
  EXPECT_EQ(list.Kind, Kind::Messier);
  ASSERT_EQ(list.Last, 110);
  for (std::int32_t i = 0; i < list.Last; ++i) {
    EXPECT_EQ(list.Ids[i], Catalog_Id(Kind::Messier, static_cast<std::uint32_t>(i + 1)));
    EXPECT_FALSE(list.Ids[i].Is_Visible || list.Ids[i].Was_Visible);
  }
  // Item_Of searches by the displayed text, so index 30 leads back to M31. A text that is not in
  // the list gives an unknown id, not an exception.
  EXPECT_EQ(Name::Item_Of(list, Name::Image_Of(list.Ids[30])), Catalog_Id(Kind::Messier, 31));
  EXPECT_FALSE(Name::Is_Known(Name::Item_Of(list, "M111")));

  Name::Define(Kind::Hr);
  EXPECT_EQ(Name::Actual_List().Last, static_cast<std::int32_t>(Catalog::Hr::Count));
  Name::Define(Kind::Hip);
  EXPECT_EQ(Name::Actual_List().Last, static_cast<std::int32_t>(Catalog::Hip::Count));
  Name::Define(Kind::Neo);  // no near-earth object exists
  EXPECT_EQ(Name::Actual_List().Last, 0);
  EXPECT_EQ(Name::Actual_List().Kind, Kind::Neo);
}

TEST(Name, Define_Favorites_Follows_The_Entries) {
  const std::vector<Name::Element_Access> entries{
      Entry("Moon", Name::Object_Kind::Moon, 1), Entry("Tower", Name::Object_Kind::Landmark, 2),
      Entry("M31 Andromeda", Name::Object_Kind::Sky_Object, 31, Selector::Messier, 31)};
  // Only the head is handed over; Define follows the Next pointers and keeps their order without
  // sorting, so the entries have to be linked in the order wanted.
  Name::Set_Favorites(Linked(entries));
  Name::Define(Kind::Favorites);
  const auto list = Name::Actual_List();
  ASSERT_EQ(list.Last, 3);
  for (std::int32_t i = 0; i < list.Last; ++i) EXPECT_EQ(list.Ids[i].Element, entries[i]);
  EXPECT_EQ(Name::Item_Of(list, "Tower").Element, entries[1]);
}

TEST(Name, Define_Stops_At_9999_Targets) {
  std::vector<Name::Element_Access> entries;
  for (std::uint32_t n = 1; n <= 10000; ++n)
    entries.push_back(Entry("E" + std::to_string(n), Name::Object_Kind::Sun, n));
  Name::Set_Favorites(Linked(entries));
  // The 10,000th entry does not fit. Define throws, but the list it leaves is usable and holds the
  // first 9999 entries in order.
  EXPECT_THROW(Name::Define(Kind::Favorites), Constraint_Error);
  const auto list = Name::Actual_List();
  EXPECT_EQ(list.Last, Name::Max_Ids);
  EXPECT_EQ(list.Ids[Name::Max_Ids - 1].Element, entries[Name::Max_Ids - 1]);
}

TEST(Name, Actual_List_Copies_A_Complete_List_While_Define_Runs) {
  // Switches between two lists of different length while the main thread copies, so a copy taken
  // in the middle of a change would pair one list's kind with the other's count.
  std::thread writer([] {
    for (int i = 0; i < 20; ++i) Name::Define(i % 2 ? Kind::Messier : Kind::Caldwell);
  });
  for (int i = 0; i < 20; ++i) {
    const auto list = Name::Actual_List();
    // A copy made before the writer's first Define may still hold the list of an earlier test, so
    // other kinds are passed over.
    if (list.Kind == Kind::Messier) {
      EXPECT_EQ(list.Last, 110);
    } else if (list.Kind == Kind::Caldwell) {
      EXPECT_EQ(list.Last, 109);
    }
  }
  // Needed before the thread object goes out of scope, as destroying a joinable std::thread
  // terminates the program.
  writer.join();
}

}  // namespace
