// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// Small solar-system bodies from ephemeris tables in the data folder.

#include "sky/sssb.h"

#include <gtest/gtest.h>

#include <fstream>

#include "foundation/application.h"
#include "sky/data.h"
#include "tests/foundation/damaged_files.h"
#include "tests/sky/site.h"

namespace {

using std::chrono::minutes;

class Small_Bodies : public Fixture::At_Site {
 protected:
  Small_Bodies() { Enter(); }

  void Table(const std::string& name, const std::string& content) {
    std::ofstream(Application::Composure(name, "sssb"), std::ios::binary) << content;
  }
  // A data line at Minutes from the load time.
  std::string Line(int at_minutes, double ra, double dec) const {
    char text[160];
    std::snprintf(text, sizeof text, " 2022-Jun-16 20:00, %.9f, *, m, %.6f, %.6f,",
                  Time::Julian_Date_Of(load_ + minutes(at_minutes)), ra, dec);
    return text;
  }
  static Name::Id Entry(const std::string& display, const std::string& file) {
    const Name::Element_Access element = Name::New_Element(false);
    element->Kind = Name::Object_Kind::Small_Solar_System_Body;
    element->Name = display;
    element->Source_Name = file;
    return Name::Id{Data::Kind::Favorites, false, false, element, 0};
  }
  // The apparent direction of a J2000 place.
  static Space::Direction Apparent(double ra, double dec) {
    Data::Apparent(ra, dec);
    return Space::Direction_Of(dec, ra);
  }
  static double Arcseconds_Between(const Space::Direction& a, const Space::Direction& b) {
    const double dra = Angle::Degrees_Difference(a.Ra, b.Ra);
    const double ddec = Angle::Degrees_Difference(a.Dec, b.Dec);
    return std::hypot(dra, ddec) * 3600.0;
  }

  const Time::Ut load_ = Time::Universal();
};

TEST_F(Small_Bodies, TheListStartsWithTheLastPointBeforeNow) {
  Table("Ceres", "header\n$$SOE\n" + Line(-120, 10.0, 5.0) + "\n" + Line(-60, 11.0, 5.5) + "\n" + Line(60, 12.0, 6.0) +
                     "\n" + Line(180, 13.0, 6.5) + "\n$$EOE\n" + Line(300, 14.0, 7.0) + "\n");
  EXPECT_TRUE(Sssb::Exists("Ceres"));
  const Name::Id ceres = Entry("Ceres", "Ceres");
  // Halfway between the point before now and the one after it.
  EXPECT_LT(Arcseconds_Between(Sssb::Direction_Of(ceres, load_), Apparent(11.5, 5.75)), 0.01);
  // Before the first point: its place; at or after the last: none (the line behind
  // "$$EOE" is not a point).
  EXPECT_LT(Arcseconds_Between(Sssb::Direction_Of(ceres, load_ - minutes(500)), Apparent(11.0, 5.5)), 0.01);
  EXPECT_TRUE(Sssb::Direction_Of(ceres, load_ + minutes(179)).Is_Known);
  EXPECT_EQ(Sssb::Direction_Of(ceres, load_ + minutes(181)), Space::Unknown_Direction);
}

TEST_F(Small_Bodies, TablesOfThePastAndOfTheFuture) {
  Table("Old", "$$SOE\n" + Line(-120, 10.0, 5.0) + "\n" + Line(-60, 11.0, 5.5) + "\n$$EOE\n");
  EXPECT_TRUE(Sssb::Exists("Old"));
  EXPECT_EQ(Sssb::Direction_Of(Entry("Old", "Old"), load_), Space::Unknown_Direction);

  Table("New", "$$SOE\n" + Line(60, 20.0, -5.0) + "\n" + Line(120, 21.0, -5.5) + "\n$$EOE\n");
  EXPECT_TRUE(Sssb::Exists("New"));
  EXPECT_LT(Arcseconds_Between(Sssb::Direction_Of(Entry("New", "New"), load_), Apparent(20.0, -5.0)), 0.01);
  EXPECT_FALSE(Sssb::Exists("Missing"));
}

TEST_F(Small_Bodies, RightAscensionInterpolatesTheShortWayThroughZero) {
  Table("Wrap", "$$SOE\n" + Line(-30, 359.9, 1.0) + "\n" + Line(30, 0.1, 1.0) + "\n$$EOE\n");
  ASSERT_TRUE(Sssb::Exists("Wrap"));
  EXPECT_LT(Arcseconds_Between(Sssb::Direction_Of(Entry("Wrap", "Wrap"), load_), Apparent(0.0, 1.0)), 0.01);
}

TEST_F(Small_Bodies, LinesThatAreNoPoints) {
  Table("Lines", "$$SOE\n" + Line(-10, 1.0, 1.0) + " 8th field,\n>..... gap before any point after now\n" +
                     Line(10, 2.0, 1.0) + "\n" + Line(20, 3.0, 1.0) + "\n>..... gap\n" + Line(30, 4.0, 1.0) +
                     "\n$$EOE\n");
  ASSERT_TRUE(Sssb::Exists("Lines"));
  const Name::Id lines = Entry("Lines", "Lines");
  // The line of 8 fields is skipped: before the first point its place.
  EXPECT_LT(Arcseconds_Between(Sssb::Direction_Of(lines, load_), Apparent(2.0, 1.0)), 0.01);
  EXPECT_TRUE(Sssb::Direction_Of(lines, load_ + minutes(15)).Is_Known);
  EXPECT_EQ(Sssb::Direction_Of(lines, load_ + minutes(25)), Space::Unknown_Direction);  // the gap ended the list
}

TEST_F(Small_Bodies, UnreadableTables) {
  const std::string file = Application::Composure("Long", "sssb");
  Table("Long", "$$SOE\n" + Line(10, 1.0, 1.0) + "\n" + std::string(1025, 'x') + "\n");
  EXPECT_THROW((void)Sssb::Exists("Long"), Error::Occurred);
  EXPECT_EQ(Error::Message(), "Incorrect line ending in " + file);
  Table("Long", "$$SOE\n" + std::string(1024, 'x') + "\n   " + Line(10, 1.0, 1.0) + "   \n");
  EXPECT_TRUE(Sssb::Exists("Long"));  // 1,024 characters, and blanks around a line, are fine
  Table("Bad", "$$SOE\n 2022-Jun-16 20:00, abc, *, m, 1.0, 2.0,\n");
  EXPECT_THROW((void)Sssb::Exists("Bad"), Error::Occurred);
  EXPECT_EQ(Error::Message(), "Incorrect Data in " + Application::Composure("Bad", "sssb"));
  EXPECT_FALSE(Sssb::Exists("../Bad"));
  EXPECT_FALSE(Sssb::Exists(""));
}

// A table that stands there but cannot be read is said, at once (a FIFO opened the plain
// way waits for a writer for ever), and stays as it is.
TEST_F(Small_Bodies, ATableThatCannotBeReadIsNamedKeptAndNeverHoldsTheStart) {
  using Fixture::Damage;
  const std::string file = Application::Composure("Held", "sssb");
  const std::string content = "$$SOE\n" + Line(10, 1.0, 1.0) + "\n$$EOE\n";
  for (const Damage damage : {Damage::Fifo, Damage::Folder, Damage::Unreadable}) {
    SCOPED_TRACE(Fixture::Image_Of(damage));
    Fixture::Damage_File(file, damage, content);
    std::string message = "-";
    bool binds = false;
    EXPECT_TRUE(Fixture::Returns_Within(std::chrono::seconds(20), {file}, [&] {
      binds = Fixture::Permissions_Bind_This_Thread();
      try {
        (void)Sssb::Exists("Held");
        message = "";
      } catch (const Error::Occurred&) {
        message = Error::Message();
      }
    })) << "the reading waited";
    if (damage != Damage::Unreadable || binds) {
      EXPECT_EQ(message, "cannot read " + file);
    }
    EXPECT_TRUE(Fixture::Is_Kept_And_Removed(file, damage, content));
  }
}

TEST_F(Small_Bodies, PlacesOutsideTheSkyAreRefused) {
  // A right ascension or declination no sky place has makes the table unusable; at the
  // ends of the ranges a place is still one.
  struct Case {
    double ra, dec;
    bool is_place;
  };
  for (const Case& c : {Case{2e30, 1.0, false}, Case{-0.5, 1.0, false}, Case{360.5, 1.0, false}, Case{1.0, 90.5, false},
                        Case{1.0, -1e30, false}, Case{0.0, -90.0, true}, Case{360.0, 90.0, true}}) {
    testing::Message place;
    place << c.ra << ", " << c.dec;
    SCOPED_TRACE(place);
    Table("Far", "$$SOE\n" + Line(-10, 1.0, 1.0) + "\n" + Line(10, c.ra, c.dec) + "\n$$EOE\n");
    if (c.is_place) {
      ASSERT_TRUE(Sssb::Exists("Far"));
      EXPECT_TRUE(Sssb::Direction_Of(Entry("Far", "Far"), load_).Is_Known);
    } else {
      EXPECT_THROW((void)Sssb::Exists("Far"), Error::Occurred);
      EXPECT_EQ(Error::Message(), "Incorrect Data in " + Application::Composure("Far", "sssb"));
    }
  }
}

TEST_F(Small_Bodies, PointsTooFarApartInTimeAreRefused) {
  // Two points 500 years apart: the time between them is beyond what a time difference
  // holds, so no place could be interpolated between them. 200 years are fine.
  const auto table = [](double first_jd, double last_jd) {
    char text[200];
    std::snprintf(text, sizeof text, "$$SOE\n x, %.1f, *, m, 10.0, 5.0,\n x, %.1f, *, m, 20.0, 6.0,\n$$EOE\n", first_jd,
                  last_jd);
    return std::string(text);
  };
  Table("Centuries", table(2360235.5, 2542859.5));  // 1750 and 2250
  EXPECT_THROW((void)Sssb::Exists("Centuries"), Error::Occurred);
  EXPECT_EQ(Error::Message(), "Incorrect Data in " + Application::Composure("Centuries", "sssb"));
  Table("Two_Centuries", table(2415020.5, 2488069.5));  // 1900 and 2100
  ASSERT_TRUE(Sssb::Exists("Two_Centuries"));
  EXPECT_TRUE(Sssb::Direction_Of(Entry("Two_Centuries", "Two_Centuries"), load_).Is_Known);
}

TEST_F(Small_Bodies, AFavoriteIsFoundByItsFileName) {
  Table("C-2023 A3", "$$SOE\n" + Line(-10, 200.0, -10.0) + "\n" + Line(10, 201.0, -10.0) + "\n$$EOE\n");
  ASSERT_TRUE(Sssb::Exists("C-2023 A3"));
  EXPECT_TRUE(Sssb::Direction_Of(Entry("Tsuchinshan-ATLAS", "C-2023 A3"), load_).Is_Known);
  EXPECT_EQ(Sssb::Direction_Of(Entry("Tsuchinshan-ATLAS", ""), load_), Space::Unknown_Direction);
  EXPECT_EQ(Sssb::Direction_Of(Name::No_Id, load_), Space::Unknown_Direction);
}

}  // namespace
