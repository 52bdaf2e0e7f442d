// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/control_target_handler.h"

#include <gtest/gtest.h>

#include <thread>

#include "tests/app/control_fixture.h"

namespace Control_Tests {
namespace {

namespace Targets = Control::Target_Handler;
using Catalog::Object_Type;

// A type without a class of its own gives nullopt, as Unknown does, while a landmark or a
// satellite is refused with Constraint_Error. A failing row prints the number of its type.
TEST(Control_Target_Handler, EveryTypeOfSkyObjectIsListedUnderItsClass) {
  const std::pair<Object_Type, std::optional<User::Object>> table[] = {
      {Object_Type::Star, User::Object::Stars},          {Object_Type::Double, User::Object::Multiple_Stars},
      {Object_Type::Stars, User::Object::Open_Clusters}, {Object_Type::Cluster, User::Object::Clusters},
      {Object_Type::Galaxy, User::Object::Galaxies},     {Object_Type::Quasar, User::Object::Galaxies},
      {Object_Type::Nebula, User::Object::Nebulas},      {Object_Type::Unknown, std::nullopt}};
  for (const auto& [type, the_class] : table) EXPECT_EQ(Targets::Class_Of(type), the_class) << int(type);
  EXPECT_THROW(Targets::Class_Of(Object_Type::Landmark), Constraint_Error);
  EXPECT_THROW(Targets::Class_Of(Object_Type::Satellite), Constraint_Error);
}

class Target_Handler_Test : public Control_Test, public testing::WithParamInterface<int> {
 protected:
  // A landmark and Count stars that never set at the site, in the favorites list.
  void List(int count) {
    // Both degree signs are written as their two UTF-8 bytes.
    std::string lines = "LM Mast | 10\xC2\xB0 | 5\xC2\xB0\n";
    for (int n = 1; n <= count; ++n) {
      // The last literal is split because a hex escape takes every hex digit that follows: joined,
      // the zeros of the minutes would be read into \xB0. Star 2 becomes "2h00m00s | +85°00'".
      lines += "Star " + std::to_string(n) + " | star | " + std::to_string(n) + "h00m00s | +85\xC2\xB0" + "00'\n";
    }
    Favorites(lines);
    Name::Define(Data::Kind::Favorites);
    User::Selection_Handler(User::Selection::All_Objects);
    Targets::Start();
    Targets::Define_Catalog();
    // The list is built on the handler's thread, so the test waits for it, then forgets the calls
    // recorded so far: later counts and the first call seen belong to the test's own requests.
    ASSERT_TRUE(calls_.Wait_For("Define"));
    calls_.Clear();
  }
  static std::size_t Rows() { return User::View_For_Tests().Rows.size(); }
};

TEST_P(Target_Handler_Test, MoreThanTenChangesRebuildTheListFewerUpdateItsRows) {
  const int stars = GetParam();
  List(stars);
  EXPECT_EQ(Rows(), 2u + static_cast<std::size_t>(stars));  // the park position, the landmark, the stars
  // The stars go; the landmark stays whatever the selection.
  User::Selection_Handler(User::Selection::Galaxies);
  Targets::Update();
  // With a threshold of ten, 10 stars leaving go from 12 rows to 2 by an update, and 11 go from 13
  // to 2 by a rebuild.
  const char* expected = stars > Targets::Rebuild_Threshold ? "Define" : "Update_Targets";
  ASSERT_TRUE(calls_.Wait_For(expected));
  EXPECT_EQ(calls_.Count(stars > Targets::Rebuild_Threshold ? "Update_Targets" : "Define"), 0);
  EXPECT_EQ(Rows(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Changes, Target_Handler_Test, testing::Values(10, 11), testing::PrintToStringParamName());

using Target_Handler_List_Test = Target_Handler_Test;

// The alias gives these tests a suite of their own on the same fixture; they run without a
// parameter, so GetParam must not be called here.
TEST_F(Target_Handler_List_Test, ANewCatalogIsAlwaysRebuilt) {
  List(1);
  Targets::Define_Catalog();
  ASSERT_TRUE(calls_.Wait_For("Define"));
  // The catalog is unchanged, yet the old targets are cleared before the new list is defined.
  EXPECT_EQ(calls_.Calls().front(), "Clear_Targets");
}

TEST_F(Target_Handler_List_Test, WithoutARequestTheListIsEvaluatedEveryTenSeconds) {
  List(1);
  // A lookup is a request too: the ten seconds count from its answer.
  (void)Targets::Get_For("");
  clock_.Advance(std::chrono::milliseconds(9990));
  // Real time for the handler's thread to show an evaluation that comes too early, 10 ms short of
  // the ten seconds.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(calls_.Count("Update_Targets"), 0);
  clock_.Advance(std::chrono::milliseconds(10));
  ASSERT_TRUE(calls_.Wait_For("Update_Targets"));
  (void)Targets::Get_For("");
  clock_.Advance(std::chrono::seconds(10));
  // The count includes the evaluation seen above, as the calls were not cleared in between.
  EXPECT_TRUE(calls_.Wait_For("Update_Targets", 2));
}

TEST_F(Target_Handler_List_Test, NamesAreLookedUpInTheList) {
  List(2);
  const Name::Id star = Targets::Get_For("Star 2");
  ASSERT_TRUE(Name::Is_Known(star));
  EXPECT_EQ(Name::Image_Of(star), "Star 2");
  EXPECT_EQ(Targets::Get_For("Star 3"), Name::No_Id);
  // The lookup is case-sensitive.
  EXPECT_EQ(Targets::Get_For("star 2"), Name::No_Id);
}

TEST_F(Target_Handler_List_Test, RequestsToAThreadThatEndedAreRefused) {
  List(1);
  Targets::Close();
  EXPECT_TRUE(Logged("Control - target handler end"));
  EXPECT_THROW(Targets::Update(), Targets::Ended);
  // Star 1 was in the list, so the exception comes from the ended thread and not from an unknown
  // name.
  EXPECT_THROW(Targets::Get_For("Star 1"), Targets::Ended);
}

}  // namespace
}  // namespace Control_Tests
