// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "sky/catalog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <numbers>
#include <string>
#include <vector>

#include "foundation/exceptions.h"
#include "sky/catalog_data/catalog_base.h"
#include "sky/catalog_data/catalog_caldwell.h"
#include "sky/catalog_data/catalog_hip.h"
#include "sky/catalog_data/catalog_hr.h"
#include "sky/catalog_data/catalog_messier.h"
#include "sky/catalog_data/catalog_ngc.h"
#include "sky/catalog_data/catalog_ocl.h"
#include "sky/catalog_data/catalog_quasars.h"

namespace {

using Catalog::Object;
using Catalog::Object_Type;

// Checks the built catalogue from two sides: the records, read by object id through Table_Of, and
// the index tables, which turn a catalogue's own number into an object id. Index_Table puts the
// seven indexes into one shape, so the same loops can test raw array, lookup function, last number
// and count against each other. Further tests tie descriptor texts to object types, check the
// order of the id sections, look for two records on one place and pin some known objects. The
// tests only read the catalogue and can run in any order.
struct Index_Table {
  const char* name;
  // Indexed directly by catalogue number, so it has last + 1 entries and entry 0 belongs to no
  // number. The pointer borrows the catalogue's own array.
  const Object* ids;
  std::uint32_t last;
  // How many numbers lead to an object, not how many objects there are: two numbers for one object
  // count twice.
  std::uint32_t count;
  // The range-checked way to the same entries as ids; the tests expect it to throw where a plain
  // array read would run past the end.
  std::function<Object(std::uint32_t)> lookup;
};

// A new index must be added here to be covered by the counting, reachability and range tests. An
// object that only the new index reaches would otherwise be reported as unreached.
std::vector<Index_Table> Index_Tables() {
  return {
      {"Caldwell", Catalog::Caldwell::Id, Catalog::Caldwell::Last, Catalog::Caldwell::Count, Catalog::Caldwell_Id},
      {"Hip", Catalog::Hip::Id, Catalog::Hip::Last, Catalog::Hip::Count, Catalog::Hip_Id},
      {"Hr", Catalog::Hr::Id, Catalog::Hr::Last, Catalog::Hr::Count, Catalog::Hr_Id},
      {"Messier", Catalog::Messier::Id, Catalog::Messier::Last, Catalog::Messier::Count, Catalog::Messier_Id},
      {"Ngc", Catalog::Ngc::Id, Catalog::Ngc::Last, Catalog::Ngc::Count, Catalog::Ngc_Id},
      {"Ocl", Catalog::Ocl::Id, Catalog::Ocl::Last, Catalog::Ocl::Count, Catalog::Ocl_Id},
      {"Quasars", Catalog::Quasars::Id, Catalog::Quasars::Last, Catalog::Quasars::Count, Catalog::Quasars_Id},
  };
}

// The object type that each of the 96 descriptor texts stands for.
const std::map<std::string, Object_Type>& Kind_Of_Descriptor() {
  // Built once, on the first call, and shared by later calls. Callers depend on that: they compare
  // an iterator from one call with end() from another, which is valid only if both come from the
  // same map.
  static const std::map<std::string, Object_Type> kinds = [] {
    std::map<std::string, Object_Type> result;
    const auto add = [&result](Object_Type kind, std::initializer_list<const char*> texts) {
      // emplace leaves an existing key alone, so a text listed twice keeps its first type and
      // makes the map smaller, which the size check of 96 then shows. The keys are std::string, so
      // texts are matched by their characters and not by pointer.
      for (const char* text : texts) result.emplace(text, kind);
    };
    add(Object_Type::Double, {"Star in double system", "Double or multiple star"});
    add(Object_Type::Stars, {"Cluster of Stars", "Open (galactic) Cluster"});
    // The wording of a text does not settle its type: "Star in Cluster" counts as Cluster here,
    // while "Association of Stars" further down counts as Star. The lists must therefore follow
    // the catalogue's records text by text.
    add(Object_Type::Cluster, {"Globular Cluster", "Star in Cluster"});
    add(Object_Type::Quasar, {"Quasar", "Possible Quasar", "Blazar"});
    add(Object_Type::Nebula,
        {"Planetary Nebula", "HII (ionized) region", "Reflection Nebula", "Interstellar matter", "Emission Object",
         "SuperNova Remnant", "Bright Nebula", "BL Lac - type object", "Galactic Nebula", "Radio-source", "HI shell",
         "Dark Cloud (nebula)", "Composite object", "Herbig-Haro Object", "Nova"});
    add(Object_Type::Galaxy, {"Galaxy in Group of Galaxies",
                              "Galaxy",
                              "Galaxy in Pair of Galaxies",
                              "Emission-line galaxy",
                              "Galaxy in Cluster of Galaxies",
                              "Interacting Galaxies",
                              "Seyfert 2 Galaxy",
                              "LINER-type Active Galaxy Nucleus",
                              "Active Galaxy Nucleus",
                              "Low Surface Brightness Galaxy",
                              "Seyfert 1 Galaxy",
                              "Radio Galaxy",
                              "HII Galaxy",
                              "Pair of Galaxies",
                              "Seyfert Galaxy",
                              "Starburst Galaxy",
                              "Brightest galaxy in a Cluster (BCG)",
                              "Blue compact Galaxy",
                              "Part of a Galaxy",
                              "Group of Galaxies"});
    add(Object_Type::Star, {"Star",
                            "Variable Star",
                            "High proper-motion Star",
                            "Be Star",
                            "Pulsating variable Star",
                            "Variable Star of alpha2 CVn type",
                            "Variable Star of delta Sct type",
                            "Semi-regular pulsating Star",
                            "Eclipsing binary of Algol type (detached)",
                            "Spectroscopic binary",
                            "Variable Star of beta Cep type",
                            "Association of Stars",
                            "Ellipsoidal variable Star",
                            "Variable of RS CVn type",
                            "Long-period variable star",
                            "Classical Cepheid (delta Cep type)",
                            "Eclipsing binary of beta Lyr type (semi-detached)",
                            "Variable of BY Dra type",
                            "Variable Star of gamma Dor type",
                            "Variable Star of Mira Cet type",
                            "Pre-main sequence Star",
                            "S Star",
                            "Rotationally variable Star",
                            "Emission-line Star",
                            "Cepheid variable Star",
                            "Peculiar Star",
                            "Star in Nebula",
                            "Variable Star of irregular type",
                            "Carbon Star",
                            "Wolf-Rayet Star",
                            "T Tau-type Star",
                            "Flare Star",
                            "Eclipsing binary of W UMa type (contact binary)",
                            "Star suspected of Variability",
                            "Post-AGB Star (proto-PN)",
                            "Star in Association",
                            "Variable Star with rapid variations",
                            "Symbiotic Star",
                            "Variable Star of RR Lyr type",
                            "Variable Star of R CrB type",
                            "High Mass X-ray Binary",
                            "T Tau star Candidate",
                            "Variable Star of Orion Type",
                            "Red supergiant star",
                            "Blue Straggler Star",
                            "Asymptotic Giant Branch Star (He-burning)",
                            "Blue supergiant star",
                            "Variable Star of RV Tau type",
                            "Variable Star of W Vir type",
                            "Eclipsing binary",
                            "Post-AGB Star Candidate",
                            "White Dwarf"});
    return result;
  }();
  return kinds;
}

// Accepts the codes 32 to 126, so control characters, DEL and any byte of a multi-byte UTF-8
// character are refused. An empty text passes.
bool Is_Plain_Ascii(const char* text) {
  for (const char* p = text; *p; ++p) {
    // The cast gives the same comparison whether char is signed or not: byte 0xC3 is compared as
    // 195 and fails the upper bound.
    if (static_cast<unsigned char>(*p) < 32 || static_cast<unsigned char>(*p) > 126) return false;
  }
  return true;
}

TEST(Catalog, Descriptor_Texts_Are_The_96_And_Decide_The_Kind) {
  // The lists hold 2 + 2 + 2 + 3 + 15 + 20 + 52 = 96 texts, so a smaller size means a repeated
  // one.
  ASSERT_EQ(Kind_Of_Descriptor().size(), 96u);
  for (Object id = 1; id <= Catalog::Last_Index(); ++id) {
    const auto& record = Catalog::Table_Of(id);
    const auto kind = Kind_Of_Descriptor().find(record.Descriptor);
    // Has to be an ASSERT: for an unknown text the iterator is end(), and the next line would
    // dereference it.
    ASSERT_NE(kind, Kind_Of_Descriptor().end()) << "object " << id << ": " << record.Descriptor;
    EXPECT_EQ(record.Kind, kind->second) << "object " << id << ": " << record.Descriptor;
  }
}

TEST(Catalog, Records_Hold_Plain_Texts_And_Positions_In_Range) {
  // The undefined id has a readable record of its own, blank and of unknown type, so looking it up
  // is not a range error.
  const auto& none = Catalog::Table_Of(Catalog::Undefined);
  EXPECT_STREQ(none.Name, "");
  EXPECT_STREQ(none.Descriptor, "");
  EXPECT_EQ(none.Kind, Object_Type::Unknown);
  EXPECT_EQ(none.Ra_J2000, 0);
  for (Object id = 1; id <= Catalog::Last_Index(); ++id) {
    const auto& record = Catalog::Table_Of(id);
    EXPECT_TRUE(Is_Plain_Ascii(record.Name)) << id;
    // Positions are whole numbers of 1e-8 degree. Right ascension is half-open, with 360 degrees
    // (36,000,000,000) excluded because it is the same direction as 0, while declination may reach
    // both poles at 9,000,000,000. These limits don't fit in 32 bits.
    EXPECT_GE(record.Ra_J2000, 0) << id;
    EXPECT_LT(record.Ra_J2000, 36'000'000'000) << id;
    EXPECT_LE(std::abs(record.Dec_J2000), 9'000'000'000) << id;
    EXPECT_LE(std::abs(record.Ra_Motion), Catalog::Motion_Limit) << id;
    EXPECT_LE(std::abs(record.Vmag), Catalog::Magnitude_Limit) << id;
  }
}

TEST(Catalog, Index_Tables_Count_Their_Numbers_And_Reach_Every_Object) {
  // One slot more than there are objects, so an id can be used as the position directly; slot 0
  // stays unused.
  std::vector<bool> reached(Catalog::Last_Index() + 1, false);
  for (const auto& table : Index_Tables()) {
    SCOPED_TRACE(table.name);
    EXPECT_EQ(table.ids[0], Catalog::Undefined);
    std::uint32_t count = 0;
    for (std::uint32_t number = 1; number <= table.last; ++number) {
      const Object id = table.lookup(number);
      ASSERT_EQ(id, table.ids[number]);
      // Stops the test before an id beyond the last record could write outside the reached vector.
      ASSERT_LE(id, Catalog::Last_Index());
      if (id != Catalog::Undefined) {
        ++count;
        reached[id] = true;
      }
    }
    EXPECT_EQ(count, table.count);
  }
  // reached gathers hits over all seven tables, so this check has to wait until the outer loop is
  // done. One number in one table is enough for an object.
  for (Object id = 1; id <= Catalog::Last_Index(); ++id) {
    EXPECT_TRUE(reached[id]) << "object " << id << " is reached from no index table";
  }
}

TEST(Catalog, Numbers_Outside_A_Table_Are_Range_Errors) {
  for (const auto& table : Index_Tables()) {
    SCOPED_TRACE(table.name);
    // Number 0 is refused although the array has an entry 0. Together with last + 1 throwing and
    // last itself passing, this fixes the accepted range as exactly 1 to last.
    EXPECT_THROW(table.lookup(0), Constraint_Error);
    EXPECT_THROW(table.lookup(table.last + 1), Constraint_Error);
    EXPECT_NO_THROW(table.lookup(table.last));
  }
  EXPECT_EQ(Catalog::Hip::Last, 118322u);
  EXPECT_EQ(Catalog::Hr::Last, 9602u);
  EXPECT_EQ(Catalog::Ngc::Last, 7839u);
  EXPECT_EQ(Catalog::Ocl::Last, 1031u);
  EXPECT_EQ(Catalog::Quasars::Last, 338u);
  EXPECT_THROW(Catalog::Table_Of(Catalog::Last_Index() + 1), Constraint_Error);
}

// Where each object of a section must be reached from, in the section's order.
TEST(Catalog, Sections_Come_In_Their_Order) {
  using namespace Catalog::Base;
  EXPECT_EQ(First_Messier, 1u);
  EXPECT_EQ(First_Caldwell, 111u);
  for (std::uint32_t n = 1; n <= 110; ++n) EXPECT_EQ(Catalog::Messier_Id(n), n);
  // The 110 Messier objects take ids 1 to 110, so Caldwell number n lands on 110 + n, from 111 up
  // to 219.
  for (std::uint32_t n = 1; n <= 109; ++n) EXPECT_EQ(Catalog::Caldwell_Id(n), 110 + n);
  EXPECT_LT(First_Caldwell, First_Hip_Only);
  // Equality is allowed here and for the section before the quasars, so either of these two may be
  // empty; the strict comparisons demand at least one object.
  EXPECT_LE(First_Hip_Only, First_Hr);
  EXPECT_LT(First_Hr, First_Ngc);
  EXPECT_LT(First_Ngc, First_Ocl_Only);
  EXPECT_LE(First_Ocl_Only, First_Quasars);
  // Last_Index without the Catalog:: prefix is the constant from Catalog::Base, not the function.
  // The quasar section holds exactly two records.
  EXPECT_EQ(First_Quasars + 1, Last_Index);

  // Inverse maps: the numbers of each catalog that reach an object.
  std::map<Object, std::vector<std::uint32_t>> hip, hr, ngc, ocl;
  const auto invert = [](const Object* ids, std::uint32_t last, auto& into) {
    for (std::uint32_t n = 1; n <= last; ++n) {
      // Zero entries are numbers without an object and are skipped. Numbers are visited in rising
      // order, so front() of each list is the smallest number that reaches the object; the order
      // checks below rely on this.
      if (ids[n]) into[ids[n]].push_back(n);
    }
  };
  invert(Catalog::Hip::Id, Catalog::Hip::Last, hip);
  invert(Catalog::Hr::Id, Catalog::Hr::Last, hr);
  invert(Catalog::Ngc::Id, Catalog::Ngc::Last, ngc);
  invert(Catalog::Ocl::Id, Catalog::Ocl::Last, ocl);

  for (Object id = First_Hip_Only; id < First_Hr; ++id) {
    // This ASSERT also protects the order check: it proved in the previous round that id - 1 has
    // an entry, so operator[] does not create an empty list whose front() would be undefined.
    ASSERT_TRUE(hip.count(id) && !hr.count(id)) << id;
    // The first object of a section is not compared, because id - 1 belongs to the section before
    // it.
    if (id > First_Hip_Only) {
      EXPECT_LT(hip[id - 1].front(), hip[id].front());
    }
  }
  for (Object id = First_Hr; id < First_Ngc; ++id) {
    ASSERT_TRUE(hr.count(id)) << id;
    if (id > First_Hr) {
      EXPECT_LT(hr[id - 1].front(), hr[id].front());
    }
  }
  for (Object id = First_Ngc; id < First_Ocl_Only; ++id) {
    ASSERT_TRUE(ngc.count(id)) << id;
    if (id > First_Ngc) {
      EXPECT_LT(ngc[id - 1].front(), ngc[id].front());
    }
  }
  for (Object id = First_Ocl_Only; id < First_Quasars; ++id) {
    // An object that also has an Ngc or Hr number belongs in one of those earlier sections, so its
    // presence here would mean it was filed in the wrong place.
    ASSERT_TRUE(ocl.count(id) && !ngc.count(id) && !hr.count(id)) << id;
    if (id > First_Ocl_Only) {
      EXPECT_LT(ocl[id - 1].front(), ocl[id].front());
    }
  }
  EXPECT_EQ(Catalog::Quasars_Id(278), First_Quasars);
  EXPECT_EQ(Catalog::Quasars_Id(273), First_Quasars + 1);
  // The third quasar number leads to a record that Ngc already has, which is why three numbers go
  // with only two records in the quasar section.
  EXPECT_EQ(Catalog::Quasars_Id(338), Catalog::Ngc_Id(6166));
  EXPECT_EQ(Catalog::Quasars::Count, 3u);
}

// An object with several numbers is one record that several index tables reach: no
// deep-sky record sits on the place of another record. (Stars are left out: the two
// components of a pair may carry the same bright-star position.)
TEST(Catalog, Deep_Sky_Objects_Are_Listed_Once) {
  using namespace Catalog::Base;
  // Covers the Hip-only and Hr sections, which lie side by side. A pair is skipped only if both
  // are stars; a star against a deep-sky object is still compared.
  const auto is_star = [](Object id) { return id >= First_Hip_Only && id < First_Ngc; };
  std::vector<Object> by_dec;
  for (Object id = 1; id <= Last_Index; ++id) by_dec.push_back(id);
  std::sort(by_dec.begin(), by_dec.end(),
            [](Object a, Object b) { return Catalog::Table_Of(a).Dec_J2000 < Catalog::Table_Of(b).Dec_J2000; });
  // One arc second in units of 1e-8 degree, cut to 27777 by the integer division.
  constexpr Catalog::Degrees arc_second = 100'000'000 / 3600;
  for (std::size_t i = 0; i < by_dec.size(); ++i) {
    const auto& first = Catalog::Table_Of(by_dec[i]);
    for (std::size_t j = i + 1; j < by_dec.size(); ++j) {
      const auto& second = Catalog::Table_Of(by_dec[j]);
      // With the ids sorted by declination, later ones are at least as far away, so the search can
      // stop here. This keeps the pair search from comparing every object with every other.
      if (second.Dec_J2000 - first.Dec_J2000 > arc_second) break;
      if (is_star(by_dec[i]) && is_star(by_dec[j])) continue;
      const double cos_dec = std::cos(first.Dec_J2000 * 1e-8 * std::numbers::pi / 180.0);
      // Circles of right ascension shrink towards the poles, so the difference is scaled by
      // cos(dec). At 60 degrees, 40,000 units apart becomes about 20,000, below 27,777, and the
      // pair is reported as one object.
      const double ra_apart = std::abs(static_cast<double>(second.Ra_J2000 - first.Ra_J2000)) * cos_dec;
      EXPECT_GT(ra_apart, static_cast<double>(arc_second))
          << "objects " << by_dec[i] << " and " << by_dec[j] << " are one object";
    }
  }
}

TEST(Catalog, Named_Examples) {
  EXPECT_EQ(Catalog::Messier_Id(31), 31u);
  EXPECT_EQ(Catalog::Ngc_Id(224), 31u);
  EXPECT_EQ(Catalog::Caldwell_Id(39), 149u);
  // A number inside the range may have no object; the lookup then returns Undefined and does not
  // throw, unlike a number outside the range.
  EXPECT_EQ(Catalog::Ngc_Id(6), Catalog::Undefined);
  for (std::uint32_t n = 1; n <= 24; ++n) EXPECT_EQ(Catalog::Hip_Id(n), Catalog::Undefined) << n;

  const Object sirius = Catalog::Hr_Id(2491);
  ASSERT_NE(sirius, Catalog::Undefined);
  // The Hr and Hip numbers must meet in one record, not in two records with equal contents.
  EXPECT_EQ(Catalog::Hip_Id(32349), sirius);
  const auto& record = Catalog::Table_Of(sirius);
  EXPECT_STREQ(record.Name, "Sirius");
  EXPECT_EQ(record.Ra_Motion, -54601);
  EXPECT_EQ(record.Dec_Motion, -122307);
  // The factor 1e-8 turns the stored integer into degrees; the tolerance of 1e-5 degree is about
  // 0.04 arc second.
  EXPECT_NEAR(record.Ra_J2000 * 1e-8, 101.287155, 1e-5);
  EXPECT_NEAR(record.Dec_J2000 * 1e-8, -16.716116, 1e-5);
  // Magnitudes are stored in thousandths, so this asks for brighter than -1.4.
  EXPECT_LT(record.Vmag, -1400);
  EXPECT_EQ(Catalog::Table_Of(Catalog::Messier_Id(13)).Kind, Object_Type::Cluster);
  EXPECT_EQ(Catalog::Table_Of(Catalog::Messier_Id(45)).Kind, Object_Type::Stars);
  EXPECT_EQ(Catalog::Table_Of(Catalog::Quasars_Id(273)).Kind, Object_Type::Quasar);
  // A dark cloud has no magnitude: 12.000 stands for an unknown one.
  EXPECT_EQ(Catalog::Table_Of(Catalog::Caldwell_Id(99)).Vmag, 12'000);
}

}  // namespace
