// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "sky/data.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "astronomy/angle.h"
#include "foundation/error.h"
#include "foundation/os_clock.h"
#include "sky/catalog_data/catalog_hip.h"

namespace {

using Data::Kind;

// Every test starts the unit afresh at a fixed moment of a manual clock.
class Data_Test : public ::testing::Test {
 protected:
  // Members are initialised in declaration order, so scope_ receives a finished clock_, and
  // Data::Start runs last, when the manual clock is already the time source. Starting earlier
  // would compute the state for the real time of the run.
  Data_Test() : clock_(Os::Clock::Utc(2026, 3, 20, 21, 0, 0)), scope_(clock_) { Data::Start(); }

  // Must stay declared before scope_: destruction runs in reverse, so the scope ends while the
  // clock it was given still exists.
  Os::Clock::Manual clock_;
  Os::Clock::Scoped_Source scope_;
};

// The difference is widened to 64 bits before std::abs, because the most negative value of a
// narrower signed type has no positive counterpart in that type.
std::int64_t Units_Apart(Angle::Value left, Angle::Value right) {
  return std::abs(static_cast<std::int64_t>(Angle::Signed_Difference(left, right)));
}

// Allows 2 angle units on each axis, since the two directions are reached by different
// floating-point paths. The checks are EXPECT, so one call reports each axis that is off.
void Expect_Same_Direction(const Space::Direction& left, const Space::Direction& right) {
  EXPECT_TRUE(Space::Direction_Is_Known(left));
  EXPECT_TRUE(Space::Direction_Is_Known(right));
  EXPECT_LE(Units_Apart(Space::Dec_Of(left), Space::Dec_Of(right)), 2);
  EXPECT_LE(Units_Apart(Space::Ra_Of(left), Space::Ra_Of(right)), 2);
}

// Data::Apparent changes its two arguments in place; they are this function's own copies, so the
// caller's values stay as they were. Mind the order: Apparent takes the right ascension first,
// Direction_Of the declination first, and swapped doubles would still compile.
Space::Direction Apparent_Direction(double ra, double dec) {
  Data::Apparent(ra, dec);
  return Space::Direction_Of(dec, ra);
}

// Next_Of gives the next larger number that has an object, so gaps are skipped: after NGC 5 comes
// 7, after 3C 273 comes 278. Zero is the starting value that yields the first number of a kind.
TEST_F(Data_Test, Next_Of_Walks_The_Numbers_That_Have_Objects) {
  const struct {
    std::uint32_t item;
    Kind kind;
    std::uint32_t next;
  } cases[] = {
      {0, Kind::Messier, 1},  {109, Kind::Messier, 110}, {5, Kind::Ngc, 7},         {0, Kind::Hip, 25},
      {0, Kind::Caldwell, 1}, {272, Kind::Quasars, 273}, {273, Kind::Quasars, 278}, {278, Kind::Quasars, 338},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Data::Next_Of(c.item, c.kind), c.next) << c.item;
  }
  // From the last number on, Next_Of throws instead of returning a marker. Neo ends at once
  // because the fixture has added no near-earth object, and a number far beyond the catalog ends
  // the same way as the last one.
  const struct {
    std::uint32_t item;
    Kind kind;
  } ends[] = {
      {110, Kind::Messier}, {109, Kind::Caldwell},           {338, Kind::Quasars},        {0, Kind::Neo},
      {0, Kind::Favorites}, {Catalog::Hip::Last, Kind::Hip}, {4'000'000'000u, Kind::Ngc},
  };
  for (const auto& c : ends) {
    EXPECT_THROW(Data::Next_Of(c.item, c.kind), Data::End_Of_List) << c.item;
  }
}

// Three outcomes are kept apart: a number within the range but without an object gives Undefined
// (NGC 6), a number outside the range raises Constraint_Error, and Favorites, which has no numbers
// to look up, raises Internal_Error. M31 and NGC 224 lead to the same object, 31.
TEST_F(Data_Test, Object_Of_Looks_Numbers_Up) {
  EXPECT_EQ(Data::Object_Of(31, Kind::Messier), 31u);
  EXPECT_EQ(Data::Object_Of(39, Kind::Caldwell), 149u);
  EXPECT_EQ(Data::Object_Of(6, Kind::Ngc), Data::Undefined);
  EXPECT_EQ(Data::Object_Of(224, Kind::Ngc), 31u);
  EXPECT_THROW(Data::Object_Of(0, Kind::Messier), Constraint_Error);
  EXPECT_THROW(Data::Object_Of(111, Kind::Messier), Constraint_Error);
  EXPECT_THROW(Data::Object_Of(7840, Kind::Ngc), Constraint_Error);
  EXPECT_THROW(Data::Object_Of(1, Kind::Favorites), Data::Internal_Error);
  // A NEO number is not checked against the NEOs that exist.
  EXPECT_EQ(Data::Object_Of(3, Kind::Neo), Data::The_First_Neo() + 2);
}

TEST_F(Data_Test, Value_Of_Reads_The_Number_Before_The_Point) {
  const struct {
    const char* text;
    std::uint32_t value;
  } cases[] = {{"113.0", 113}, {" 42 ", 42}, {"0", 0}, {"7.", 7}, {"2147483647", 2147483647u}, {"12.x", 12}};
  // Reading stops at the point, so "12.x" gives 12 and whatever follows is not examined. Blanks
  // around the text are dropped.
  for (const auto& c : cases) EXPECT_EQ(Data::Value_Of(c.text), c.value) << c.text;
  // At least one digit must come before the point, and a blank inside, a sign or an exponent is
  // refused. The largest value is 2147483647, although the result type is unsigned and could hold
  // more.
  for (const char* text : {"", " ", ".5", "abc", "-3", "1e3", "4 2", "2147483648", "99999999999999999999"}) {
    EXPECT_THROW(Data::Value_Of(text), Constraint_Error) << '"' << text << '"';
  }
}

TEST_F(Data_Test, Records_Are_Read_In_Their_Units) {
  const Data::Object sirius = Data::Object_Of(2491, Kind::Hr);
  const auto& record = Catalog::Table_Of(sirius);
  // The records hold scaled integers: coordinates in units of 1e-8 degree, magnitudes in
  // thousandths.
  EXPECT_DOUBLE_EQ(Data::Ra_J2000_Of(sirius), record.Ra_J2000 * 1e-8);
  EXPECT_DOUBLE_EQ(Data::Dec_J2000_Of(sirius), record.Dec_J2000 * 1e-8);
  // Motions come out in milliarcseconds per year, which is why the proper motion test below
  // divides by 3.6e6 to get degrees.
  EXPECT_DOUBLE_EQ(Data::Ra_Motion_Of(sirius), -546.01);
  EXPECT_DOUBLE_EQ(Data::Dec_Motion_Of(sirius), -1223.07);
  EXPECT_FLOAT_EQ(Data::Magnitude_Of(sirius), static_cast<float>(record.Vmag * 0.001));
  EXPECT_EQ(Data::Name_Of(sirius), record.Name);
  EXPECT_EQ(Data::Descriptor_Of(sirius), record.Descriptor);
  EXPECT_EQ(Data::Type_Of(sirius), record.Kind);
}

TEST_F(Data_Test, Start_Computes_The_Apparent_Place_State_For_Now) {
  // 2026-03-20 21:00 UT in Julian centuries since J2000.0 (2000-01-01 12:00 UT).
  const double days = (Os::Clock::Utc(2026, 3, 20, 21, 0, 0) - Os::Clock::Utc(2000, 1, 1, 12, 0, 0)) /
                      std::chrono::duration<double, std::ratio<86400>>(1);
  // The span is 9575.375 days, so T is about 0.26216 centuries. The tolerance of 1e-9 centuries is
  // roughly three seconds.
  EXPECT_NEAR(Data::T(), days / 36525.0, 1e-9);
  // Earth's orbital speed is about 1e-4 c.
  const auto& v = Data::Ve();
  // The length of the velocity vector, as a fraction of the speed of light. The band from 9.6e-5
  // to 1.02e-4 leaves room for the change of Earth's speed over the year, about 29.3 to 30.3 km/s.
  EXPECT_NEAR(std::sqrt(v.X * v.X + v.Y * v.Y + v.Z * v.Z), 9.9e-5, 0.3e-5);
  // With no extension object the last extension is simply the last catalog index, and an empty run
  // of near-earth objects shows as a first index of 1 above a last index of 0.
  EXPECT_EQ(Data::The_Last_Extension(), Catalog::Last_Index());
  EXPECT_EQ(Data::The_First_Neo(), 1u);
  EXPECT_EQ(Data::The_Last_Neo(), 0u);
}

// At Ut 0 no time has elapsed, so proper motion adds nothing and Direction_Of must equal Apparent
// applied to the J2000 place. Sirius, with its large motion, would show a wrong epoch.
TEST_F(Data_Test, At_J2000_Only_The_Start_Up_Place_Transformation_Moves_An_Object) {
  for (const Data::Object id : {Data::Object_Of(31, Kind::Messier), Data::Object_Of(2491, Kind::Hr)}) {
    Expect_Same_Direction(Data::Direction_Of(id, Time::Ut{0}),
                          Apparent_Direction(Data::Ra_J2000_Of(id), Data::Dec_J2000_Of(id)));
  }
}

TEST_F(Data_Test, Proper_Motion_Is_Added_Per_Elapsed_Second) {
  const Data::Object sirius = Data::Object_Of(2491, Kind::Hr);
  // 25 Julian years of 31,557,600 seconds, in nanoseconds: about 7.9e17, well within 64 bits.
  const Time::Ut years_25{static_cast<std::int64_t>(25.0 * 31'557'600.0 * 1e9)};
  // Milliarcseconds per year times years, divided by 3.6e6 milliarcseconds per degree: -546.01 *
  // 25 / 3.6e6 is about -0.00379 degrees. The motion is added to the right ascension as it stands,
  // without a cosine of the declination.
  const double ra = Data::Ra_J2000_Of(sirius) + -546.01 * 25.0 / 3.6e6;
  const double dec = Data::Dec_J2000_Of(sirius) + -1223.07 * 25.0 / 3.6e6;
  Expect_Same_Direction(Data::Direction_Of(sirius, years_25), Apparent_Direction(ra, dec));
}

TEST_F(Data_Test, Extension_Objects_Fill_1000_Slots) {
  const Data::Object first = Data::First_Extension;
  // Extension objects continue the catalog's numbering without a gap, so one index type serves
  // both.
  EXPECT_EQ(first, Catalog::Last_Index() + 1);
  const auto& empty = Data::Table_Of(Data::Last_Extension_Slot);
  EXPECT_STREQ(empty.Name, "");
  EXPECT_STREQ(empty.Descriptor, "");
  EXPECT_EQ(empty.Kind, Data::Object_Type::Unknown);
  EXPECT_THROW(Data::Table_Of(Data::Last_Extension_Slot + 1), Constraint_Error);

  // Fills each slot and checks that indexes are handed out in sequence. The name is a local string
  // that is gone after its round, so reading "Object 17" later shows that the text itself was
  // stored.
  for (Data::Object n = 0; n < Data::Number_Of_Extension_Objects; ++n) {
    const std::string name = "Object " + std::to_string(n);
    ASSERT_EQ(Data::New_Object_For(name, "Landmark tower", Data::Object_Type::Star, Space::Unknown_Direction),
              first + n);
  }
  EXPECT_EQ(Data::The_Last_Extension(), Data::Last_Extension_Slot);
  EXPECT_EQ(Data::Name_Of(first + 17), "Object 17");
  EXPECT_EQ(Data::Descriptor_Of(Data::Last_Extension_Slot), "Landmark tower");
  EXPECT_EQ(Data::Type_Of(first), Data::Object_Type::Star);

  (void)Error::Message();
  // One object more than there are slots is refused with a message that quotes its name, and the
  // last index stays where it was.
  EXPECT_THROW(Data::New_Object_For("Overflow", "", Data::Object_Type::Star, Space::Unknown_Direction),
               Error::Occurred);
  EXPECT_EQ(Error::Message(), "Too many Objects declared - Overflow not stored");
  EXPECT_EQ(Data::The_Last_Extension(), Data::Last_Extension_Slot);
}

TEST_F(Data_Test, A_Negative_Declination_Is_Stored_Unsigned_With_The_Same_Direction) {
  const auto direction = Space::Direction_Of(-30.0, 100.0);
  const Data::Object id = Data::New_Object_For("South", "Star", Data::Object_Type::Star, direction);
  // Declinations are kept as unsigned degrees, so -30 becomes 360 - 30 = 330. The comparison
  // further down shows that this still gives the direction of -30.
  EXPECT_NEAR(Data::Dec_J2000_Of(id), 330.0, 1e-6);
  EXPECT_NEAR(Data::Ra_J2000_Of(id), 100.0, 1e-6);
  EXPECT_EQ(Data::Ra_Motion_Of(id), 0.0);
  EXPECT_EQ(Data::Magnitude_Of(id), 0.0f);
  const Time::Ut ut{static_cast<std::int64_t>(8.3e17)};
  Expect_Same_Direction(Data::Direction_Of(id, ut), Apparent_Direction(100.0, -30.0));

  // An unknown direction is stored as 0, 0, so the coordinates alone do not tell it from a real
  // object at that place.
  const Data::Object unknown = Data::New_Object_For("Nowhere", "", Data::Object_Type::Nebula, Space::Unknown_Direction);
  EXPECT_EQ(Data::Ra_J2000_Of(unknown), 0.0);
  EXPECT_EQ(Data::Dec_J2000_Of(unknown), 0.0);
}

TEST_F(Data_Test, Near_Earth_Objects_Form_One_Run) {
  // New_Neo_Object_For returns the number within the run, starting at 1, and not the object index.
  // Number n belongs to the object The_First_Neo() + n - 1, so "HST" is number 2 and object first
  // + 1.
  EXPECT_EQ(Data::New_Neo_Object_For("ISS (ZARYA)", "Satellite", Data::Object_Type::Satellite), 1u);
  const Data::Object first = Data::The_First_Neo();
  EXPECT_EQ(first, Data::First_Extension);
  EXPECT_EQ(Data::New_Neo_Object_For("HST", "Satellite", Data::Object_Type::Satellite), 2u);
  EXPECT_EQ(Data::The_Last_Neo(), first + 1);
  EXPECT_EQ(Data::Object_Of(2, Kind::Neo), first + 1);
  EXPECT_EQ(Data::Next_Of(0, Kind::Neo), 1u);
  EXPECT_EQ(Data::Next_Of(1, Kind::Neo), 2u);
  EXPECT_THROW(Data::Next_Of(2, Kind::Neo), Data::End_Of_List);
  EXPECT_EQ(Data::Neo_Object_Of("HST"), first + 1);
  EXPECT_EQ(Data::Neo_Index_Of(first + 1), 2u);
  // Names are matched exactly: neither a different case nor a trailing blank is forgiven.
  EXPECT_THROW(Data::Neo_Object_Of("hst"), Data::Internal_Error);
  EXPECT_THROW(Data::Neo_Object_Of("HST "), Data::Internal_Error);
  EXPECT_FALSE(Space::Direction_Is_Known(Space::Unknown_Direction));
  EXPECT_EQ(Data::Ra_J2000_Of(first), 0.0);
}

}  // namespace
