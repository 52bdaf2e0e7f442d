// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// Near-earth objects: the passes of satellites above the horizon of the site in Paris
// (the default horizon of 2 degrees), their tracks and the questions the threads ask,
// and tracks from ephemeris tables.

#include "sky/neo.h"

#include <erfa.h>
#include <erfam.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "foundation/file.h"
#include "pointing/numerics.h"
#include "sky/data.h"
#include "sky/favorites.h"
#include "sky/norad.h"
#include "sky/satellite.h"
#include "tests/sky/site.h"

namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;

using Fixture::Iss_1;
using Fixture::Iss_2;

std::string Satellite(const std::string& name, const std::string& line_1, const std::string& line_2,
                      const std::string& magnitude = "1") {
  return "\"" + name + "\": {\n\"name\": \"" + name + "\",\n\"stdMag\": " + magnitude + ",\n\"tle1\": \"" + line_1 +
         "\",\n\"tle2\": \"" + line_2 + "\",\n\"visible\": true\n}";
}

std::string Satellites_Of(const std::vector<std::string>& satellites) {
  std::string text = "{\n\"satellites\": {\n";
  for (std::size_t i = 0; i < satellites.size(); ++i) text += (i ? ",\n" : "") + satellites[i];
  return text + "\n}\n}\n";
}

double Hours(Angle::Value a) { return Angle::Degrees_Of(a); }
double Signed(Angle::Value a) { return Angle::Degrees_Of(Angle::Signed_Of(a)); }

Os::Clock::Time_Point Point_Of(Time::Ut ut) {
  return Os::Clock::Utc(2000, 1, 1, 12) + std::chrono::duration_cast<Os::Clock::Duration>(ut);
}

class Near_Earth_Objects : public Fixture::At_Site {
 protected:
  void Add(const std::vector<std::string>& satellites) {
    scratch_.Write("planetarium/modules/Satellites/satellites.json", Satellites_Of(satellites));
    Neo::Add_Objects();
  }
  // A file in the element folder.
  void Element_File(const std::string& name, const std::string& content) {
    fs::create_directories(Neo::Directory());
    std::ofstream(Neo::Directory() + "/" + name + ".neo", std::ios::binary) << content;
  }
  void Set_Clock(Time::Ut ut) { clock_.Set(Point_Of(ut)); }
  static Name::Id Neo_Id(std::uint32_t number) { return Name::Id{Data::Kind::Neo, false, false, nullptr, number}; }
};

TEST_F(Near_Earth_Objects, TheTrackAgreesWithAnIndependentTopocentricPlace) {
  Enter();
  Element_File("ISS", Iss_1 + "\n" + Iss_2 + "\n");
  const Neo::List track = Neo::Read("ISS");
  ASSERT_GE(track.size(), 60u);
  const Time::Ut start = Time::Synchronized_Universal(seconds(1));
  EXPECT_GT(track.front().Ut, start);
  EXPECT_LT(track.front().Ut, start + Neo::Search_Window);
  for (std::size_t i = 1; i < track.size(); ++i) ASSERT_EQ(track[i].Ut - track[i - 1].Ut, seconds(1));

  // The satellite's place (the model verified against python3-sgp4) seen from the site
  // as ERFA places the observer: WGS84, Greenwich mean sidereal time.
  const Fixture::Site_Values site;
  double observer_itrs[3];
  eraGd2gc(ERFA_WGS84, site.Longitude * ERFA_DD2R, site.Latitude * ERFA_DD2R, site.Height, observer_itrs);
  const Norad::Two_Line data = Norad::Two_Line_Of(Iss_1, Iss_2);
  double worst = 0.0;
  for (std::size_t i = 0; i < track.size(); i += 37) {
    Norad::Vector position, velocity;
    Norad::Sgp(data, track[i].Ut, position, velocity);
    const double ut1 = 2451545.0 + std::chrono::duration<double>(track[i].Ut).count() / 86400.0;
    const double gmst = eraGmst06(ut1, 0.0, ut1 + 69.184 / 86400.0, 0.0);
    double rotation[3][3];
    eraIr(rotation);
    eraRz(-gmst, rotation);
    double observer[3];
    eraRxp(rotation, observer_itrs, observer);
    double satellite[3] = {position.X * 1000.0, position.Y * 1000.0, position.Z * 1000.0};
    double topocentric[3];
    eraPmp(satellite, observer, topocentric);
    double ra = 0.0, dec = 0.0;
    eraC2s(topocentric, &ra, &dec);
    const double error =
        eraSeps(ra, dec, Hours(track[i].Ra) * ERFA_DD2R, Signed(track[i].Dec) * ERFA_DD2R) / ERFA_DAS2R;
    worst = std::max(worst, error);
  }
  std::printf("ISS pass of %zu s: topocentric places within %.1f\"\n", track.size(), worst);
  EXPECT_LT(worst, 30.0);  // the site's ellipsoid and height differ by some metres at 400 km
}

TEST_F(Near_Earth_Objects, APassFoundFromBeforeOrWithinIt) {
  Enter();
  Element_File("ISS", Iss_1 + "\n" + Iss_2 + "\n");
  const Neo::List pass = Neo::Read("ISS");
  ASSERT_FALSE(pass.empty());
  const auto is_above = [](const Neo::Element& point) {
    return Sky_Line::Is_Above(Space::Direction_Of(point.Dec, point.Ra), Time::Lmst_Of(point.Ut));
  };
  EXPECT_TRUE(is_above(pass.front()));
  EXPECT_TRUE(is_above(pass.back()));

  // From a minute before it the same pass is found, to the second.
  Set_Clock(pass.front().Ut - seconds(60));
  EXPECT_EQ(Neo::Read("ISS"), pass);
  // From within the pass the track starts one second after the start time.
  Set_Clock(pass.front().Ut + seconds(100));
  const Neo::List rest = Neo::Read("ISS");
  ASSERT_FALSE(rest.empty());
  EXPECT_EQ(rest.front().Ut, Time::Synchronized_Universal(seconds(1)) + seconds(1));
  EXPECT_EQ(rest.back().Ut, pass.back().Ut);
  EXPECT_EQ(rest[10], pass[112]);
}

TEST_F(Near_Earth_Objects, ASatelliteThatNeverRisesHasNoTrack) {
  Fixture::Site_Values antarctic;
  antarctic.Latitude = -85.0;
  Enter(antarctic);
  Add({Satellite("ISS", Iss_1, Iss_2)});
  EXPECT_TRUE(Neo::Exists("ISS"));  // the element file is there
  EXPECT_TRUE(Neo::Read("ISS").empty());
  EXPECT_EQ(Data::The_Last_Neo(), 0u);  // but no object was made
}

TEST_F(Near_Earth_Objects, TracksServeTheThreads) {
  Enter();
  Start_Log("Neo, Debug");
  Add({Satellite("ISS", Iss_1, Iss_2)});
  const Name::Id iss = Neo_Id(1);
  ASSERT_EQ(Data::Name_Of(Name::Object_Of(iss)), "ISS");
  const Neo::List track = Neo::Read("ISS");
  ASSERT_GE(track.size(), 2u);
  EXPECT_EQ(Neo::Tracking_Period_Of(iss), (Time::Period{track.front().Ut, track.back().Ut}));
  EXPECT_TRUE(Logged("Neo - NEO READ - ISS"));
  EXPECT_TRUE(Logged("Neo - NORAD: " + Iss_1));
  EXPECT_TRUE(Logged("Neo -        " + Iss_2));

  // At a point's time its own place; between points the line; before the first the line
  // of the first two; after the last none.
  for (const std::size_t i : {std::size_t{0}, std::size_t{1}, track.size() / 2, track.size() - 1}) {
    EXPECT_EQ(Neo::Direction_Of(iss, track[i].Ut), Space::Direction_Of(track[i].Dec, track[i].Ra)) << i;
  }
  const Space::Direction half = Neo::Direction_Of(iss, track[5].Ut + std::chrono::milliseconds(500));
  EXPECT_EQ(half.Ra, Numerics::Interpolation_Of(track[5].Ut + std::chrono::milliseconds(500), track[5].Ut, track[6].Ut,
                                                track[5].Ra, track[6].Ra));
  const Space::Direction before = Neo::Direction_Of(iss, track[0].Ut - seconds(1));
  EXPECT_TRUE(before.Is_Known);
  EXPECT_EQ(before.Dec,
            Numerics::Interpolation_Of(track[0].Ut - seconds(1), track[0].Ut, track[1].Ut, track[0].Dec, track[1].Dec));
  EXPECT_EQ(Neo::Direction_Of(iss, track.back().Ut + Time::Ut(1)), Space::Unknown_Direction);

  // No near-earth object at all: no track, no failure.
  EXPECT_EQ(Neo::Direction_Of(Neo_Id(2), track[3].Ut), Space::Unknown_Direction);
  EXPECT_EQ(Neo::Direction_Of(Name::Id{Data::Kind::Messier, false, false, nullptr, 31}, track[3].Ut),
            Space::Unknown_Direction);
  EXPECT_FALSE(Neo::Is_Arriving(Neo_Id(2)));
  EXPECT_EQ(Neo::Tracking_Period_Of(Neo_Id(2)), Time::Undefined);

  // Arriving: the pass begins less than 900 s ahead (the clock reads in steps of 86.4 us).
  Set_Clock(track.front().Ut - seconds(899));
  EXPECT_TRUE(Neo::Is_Arriving(iss));
  Set_Clock(track.front().Ut - seconds(900) - std::chrono::milliseconds(1));
  EXPECT_FALSE(Neo::Is_Arriving(iss));
  EXPECT_EQ(Neo::Tracking_Period_Of(iss).Arrival_Time, track.front().Ut);
}

TEST_F(Near_Earth_Objects, AnOverPassIsRenewedByTheObjectsFileName) {
  Enter();
  Add({Satellite("ISS", Iss_1, Iss_2)});
  const Time::Period first = Neo::Tracking_Period_Of(Neo_Id(1));
  ASSERT_NE(first, Time::Undefined);
  // A favorites entry of the object that shows another name.
  const Name::Element_Access entry = Name::New_Element(false);
  entry->Kind = Name::Object_Kind::Near_Earth_Object;
  entry->Name = "Space station";
  entry->Source_Name = "ISS";
  entry->Object = Data::Neo_Object_Of("ISS");
  const Name::Id favorite{Data::Kind::Favorites, false, false, entry, 0};

  Set_Clock(first.Leaving_Time + seconds(1));
  const bool arriving = Neo::Is_Arriving(favorite);
  const Time::Period next = Neo::Tracking_Period_Of(Neo_Id(1));
  ASSERT_NE(next, Time::Undefined);
  EXPECT_GT(next.Arrival_Time, first.Leaving_Time);
  EXPECT_EQ(arriving, next.Arrival_Time < Time::Universal() + Neo::Arriving_Window);
  EXPECT_EQ(Neo::Tracking_Period_Of(favorite), next);

  // Without its element file the object keeps no track once the pass is over, and the
  // target thread goes on.
  fs::remove(Neo::Filename_Of("ISS"));
  Set_Clock(next.Leaving_Time + seconds(1));
  EXPECT_FALSE(Neo::Is_Arriving(favorite));
  EXPECT_EQ(Neo::Tracking_Period_Of(favorite), Time::Undefined);
  EXPECT_FALSE(Neo::Is_Arriving(favorite));
}

TEST_F(Near_Earth_Objects, ReadersKeepTheTrackTheyFetchedWhileItIsRenewed) {
  Enter();
  Add({Satellite("ISS", Iss_1, Iss_2)});
  const Name::Id iss = Neo_Id(1);
  std::atomic<bool> done{false};
  std::atomic<int> reads{0};
  std::atomic<int> known{0};
  std::thread telescope([&] {
    while (!done.load()) {
      const Time::Period period = Neo::Tracking_Period_Of(iss);
      if (period != Time::Undefined && Neo::Direction_Of(iss, period.Arrival_Time).Is_Known) known += 1;
      reads += 1;
    }
  });
  // The other thread reads before, during and after each renewal.
  const auto let_it_read = [&reads] {
    const int before = reads.load();
    while (reads.load() < before + 2) std::this_thread::yield();
  };
  for (int pass = 0; pass < 4; ++pass) {
    const Time::Period period = Neo::Tracking_Period_Of(iss);
    ASSERT_NE(period, Time::Undefined);
    let_it_read();
    Set_Clock(period.Leaving_Time + seconds(1));
    (void)Neo::Is_Arriving(iss);  // searches the next pass while the other thread reads
    EXPECT_GT(Neo::Tracking_Period_Of(iss).Arrival_Time, period.Leaving_Time);
  }
  let_it_read();
  done = true;
  telescope.join();
  EXPECT_GT(known.load(), 0);
}

TEST_F(Near_Earth_Objects, UnusableElementFilesArePassedOver) {
  Enter();
  Start_Log("Neo, Debug");
  std::string year_98 = Iss_1;
  year_98.replace(18, 2, "98");
  std::string bad_drag = Iss_1;
  bad_drag.replace(53, 6, "1x023-");
  Add({Satellite("OLD", year_98, Iss_2), Satellite("BAD", bad_drag, Iss_2), Satellite("ISS", Iss_1, Iss_2)});
  EXPECT_EQ(Data::The_Last_Neo() - Data::The_First_Neo() + 1, 1u);
  EXPECT_EQ(Data::Name_Of(Data::The_First_Neo()), "ISS");
  EXPECT_TRUE(Logged("<W> Neo - OLD left out: NORAD - Epoch year 1998 not supported!"));
  EXPECT_TRUE(Logged("<W> Neo - Bad NORAD data"));
  EXPECT_EQ(Error::Message(), "");

  // Read itself passes the refusal on.
  EXPECT_THROW((void)Neo::Read("OLD"), Error::Occurred);
  EXPECT_EQ(Error::Message(), "NORAD - Epoch year 1998 not supported!");
  EXPECT_THROW((void)Neo::Read("missing"), File::Name_Error);
}

TEST_F(Near_Earth_Objects, AtMost500Objects) {
  Enter();
  Start_Log("Debug");
  // Near the end of a pass, so that each object's search is short.
  Element_File("ISS", Iss_1 + "\n" + Iss_2 + "\n");
  const Neo::List pass = Neo::Read("ISS");
  ASSERT_FALSE(pass.empty());
  Set_Clock(pass.back().Ut - seconds(20));
  std::vector<std::string> satellites;
  for (int i = 0; i < 501; ++i) satellites.push_back(Satellite("S" + std::to_string(i), Iss_1, Iss_2));
  Add(satellites);
  EXPECT_EQ(Data::The_Last_Neo() - Data::The_First_Neo() + 1, 500u);
  const std::vector<std::string> lines = Log_Lines();
  EXPECT_EQ(std::count_if(
                lines.begin(), lines.end(),
                [](const std::string& line) { return line.starts_with("<W> Neo - Too many near earth objects: "); }),
            1);
  EXPECT_EQ(Error::Message(), "");
}

TEST_F(Near_Earth_Objects, BeyondTheLimitTheFavoritesComeFirstThenTheBrightest) {
  Fixture::Site_Values site;
  site.Magnitude = "30.0";
  Enter(site);
  Start_Log("Debug");
  Element_File("ISS", Iss_1 + "\n" + Iss_2 + "\n");
  const Neo::List pass = Neo::Read("ISS");
  ASSERT_FALSE(pass.empty());
  Set_Clock(pass.back().Ut - seconds(20));  // every object passes, and each search is short
  // 520 satellites whose magnitudes (sixteenths) follow neither their names nor the folder.
  struct Brightness {
    int sixteenths;
    std::string name;
    auto operator<=>(const Brightness&) const = default;
  };
  std::vector<Brightness> satellites;
  std::vector<std::string> texts;
  for (int i = 0; i < 520; ++i) {
    satellites.push_back({(i * 37) % 520 - 240, "S" + std::to_string(i)});
    char magnitude[32];
    std::snprintf(magnitude, sizeof magnitude, "%.4f", satellites.back().sixteenths / 16.0);
    texts.push_back(Satellite(satellites.back().name, Iss_1, Iss_2, magnitude));
  }
  std::sort(satellites.begin(), satellites.end());
  const std::string faintest = satellites[519].name;
  const std::string next_faintest = satellites[518].name;
  // The favorites name the faintest two, the fainter first, among lines of other kinds.
  std::ofstream(Application::Composure("Favorites", "txt"), std::ios::binary)
      << "Venus\n" + faintest + " | faint\nLM Tree | 10 | 5\nNova | star | 5h | +10\n" + next_faintest + "\n" +
             faintest + "\n";
  Add(texts);

  std::vector<std::string> expected = {faintest, next_faintest};
  for (std::size_t i = 0; expected.size() < Neo::Maximum_Objects; ++i) expected.push_back(satellites[i].name);
  std::vector<std::string> objects;
  for (Data::Object id = Data::The_First_Neo(); id <= Data::The_Last_Neo(); ++id) objects.push_back(Data::Name_Of(id));
  EXPECT_EQ(objects, expected);
  EXPECT_TRUE(Logged("<W> Neo - Too many near earth objects: limit of 500 reached, 20 element files left out"));
  EXPECT_EQ(Neo::Standing_Of(faintest), Neo::Standing::Added);
  EXPECT_EQ(Neo::Standing_Of(satellites[517].name), Neo::Standing::Left_Out);
  EXPECT_EQ(Neo::Standing_Of("nothing"), Neo::Standing::Not_Taken);

  // A favorite of a satellite left out is not said to have no pass.
  std::ofstream(Application::Composure("Favorites", "txt"), std::ios::binary)
      << faintest + "\n" + satellites[517].name + " | far\n";
  EXPECT_NO_THROW(Name::Read_Favorites());
  EXPECT_TRUE(Logged("<W> Name - " + satellites[517].name +
                     " exceeds the limit of near earth objects: " + satellites[517].name + " | far left out"));
  EXPECT_EQ(Error::Message(), "");
}

// Table form: points at minutes from the clock's time, with altitude and azimuth.
std::string Table_Line(Time::Ut ut, double ra, double dec, double az, double alt) {
  char text[200];
  std::snprintf(text, sizeof text, " 2022-Jun-16 20:00:00.000, %.9f, , , %.5f, %.5f, %.5f, %.5f,",
                Time::Julian_Date_Of(ut), ra, dec, az, alt);
  return text;
}

TEST_F(Near_Earth_Objects, TracksFromEphemerisTables) {
  Enter();
  const Time::Ut now = Time::Synchronized_Universal(seconds(1));
  const auto at = [now](int minutes) { return now + std::chrono::minutes(minutes); };
  const std::string header = "Ephemeris of a test object\n$$SOE\n";
  struct Case {
    std::string name, table;
    std::size_t points;  // 0: no track
  };
  const Case cases[] = {
      {"past", header + Table_Line(at(-3), 10, 20, 100, 30) + "\n" + Table_Line(at(-2), 11, 20, 100, 30) + "\n$$EOE\n",
       0},
      {"four",
       header + Table_Line(at(1), 10, 20, 100, 30) + "\n" + Table_Line(at(2), 11, 20, 100, 30) + "\n" +
           Table_Line(at(3), 12, 20, 100, 30) + "\n" + Table_Line(at(4), 13, 20, 100, -5) + "\n" +
           Table_Line(at(5), 14, 20, 100, 30) + "\n$$EOE\n",
       4},
      {"after_end",
       header + Table_Line(at(1), 10, 20, 100, 30) + "\n$$EOE\n" + Table_Line(at(2), 11, 20, 100, 30) + "\n" +
           Table_Line(at(3), 12, 20, 100, 30) + "\n",
       0},
      {"gap_of_one",
       header + Table_Line(at(1), 10, 20, 100, 30) + "\n>.... gap\n" + Table_Line(at(2), 11, 20, 100, 30) + "\n" +
           Table_Line(at(3), 12, 20, 100, 30) + "\n$$EOE\n",
       2},
      {"gap_ends",
       header + Table_Line(at(1), 10, 20, 100, 30) + "\n" + Table_Line(at(2), 11, 20, 100, 30) + "\n>.... gap\n" +
           Table_Line(at(3), 12, 20, 100, 30) + "\n$$EOE\n",
       2},
      {"eight_fields",
       header + Table_Line(at(1), 10, 20, 100, 30) + " extra,\n" + Table_Line(at(2), 11, 20, 100, 30) + "\n$$EOE\n", 0},
  };
  for (const Case& c : cases) {
    Element_File(c.name, c.table);
    EXPECT_EQ(Neo::Read(c.name).size(), c.points) << c.name;
  }
  const Neo::List four = Neo::Read("four");
  ASSERT_EQ(four.size(), 4u);
  // The tables give Julian dates to 1e-9 day (86.4 us).
  EXPECT_NEAR(std::chrono::duration<double>(four[0].Ut - at(1)).count(), 0.0, 1e-4);
  EXPECT_NEAR(std::chrono::duration<double>(four[3].Ut - at(4)).count(), 0.0, 1e-4);  // the first point below ends it
  EXPECT_EQ(four[3].Ra, Angle::Of_Degrees(13.0));

  // Rising between two table points: a point where the line between them crosses the
  // horizon of 2 degrees, to the second (from -10.5 to +49.5 degrees in 60 s: 12.5 s).
  Element_File("rising", header + Table_Line(at(1), 10, 20, 100, -10.5) + "\n" + Table_Line(at(2), 16, 20, 100, 49.5) +
                             "\n" + Table_Line(at(3), 17, 20, 100, 40) + "\n$$EOE\n");
  const Neo::List rising = Neo::Read("rising");
  ASSERT_EQ(rising.size(), 3u);
  EXPECT_NEAR(std::chrono::duration<double>(rising[0].Ut - at(1)).count(), 13.0, 1e-4);
  EXPECT_NEAR(Angle::Degrees_Of(rising[0].Ra), 10.0 + 6.0 * 13.0 / 60.0, 1e-5);

  // Times that go back are no track.
  Element_File("backwards", header + Table_Line(at(2), 10, 20, 100, 30) + "\n" + Table_Line(at(3), 11, 20, 100, 30) +
                                "\n" + Table_Line(at(1), 12, 20, 100, -5) + "\n$$EOE\n");
  EXPECT_THROW((void)Neo::Read("backwards"), Error::Occurred);
  EXPECT_EQ(Error::Message(), "Incorrect Data in backwards");
  // A first line of 70 characters makes the file a table, here one without points.
  Element_File("blank", Iss_1 + " \n" + Iss_2 + "\n");
  EXPECT_TRUE(Neo::Read("blank").empty());
  // A field that is not a number.
  Element_File("broken", header + " 2022-Jun-16, 2459747.3x, , , 1, 2, 3, 4,\n");
  EXPECT_THROW((void)Neo::Read("broken"), Error::Occurred);
  EXPECT_EQ(Error::Message(), "Incorrect Data in broken");
  // A line without end.
  Element_File("endless", header + std::string(5000, ' ') + "x\n");
  EXPECT_THROW((void)Neo::Read("endless"), Error::Occurred);
  EXPECT_EQ(Error::Message(), "Incorrect Data in endless");
}

TEST_F(Near_Earth_Objects, TableTracksRunInStrictlyIncreasingTime) {
  Enter();
  // The clock stands at JD 2459747.3333; the horizon is 2 degrees high. A point at 1
  // degree and one at 2.05 degrees 10 s later: the line between them reaches the
  // horizon only at the second point, so no point of its own marks the rising.
  const std::string rising = "$$SOE\n,2459747.3400000,,,0,0,0,1,\n,2459747.3401157,,,0,0,0,2.05,\n";
  Element_File("rising_at_a_point", rising + "$$EOE\n");
  EXPECT_TRUE(Neo::Read("rising_at_a_point").empty());  // one point is no track
  Element_File("rising_at_a_point_and_on", rising + ",2459747.3402315,,,1,0,0,3,\n$$EOE\n");
  const Neo::List on = Neo::Read("rising_at_a_point_and_on");
  ASSERT_EQ(on.size(), 2u);
  EXPECT_LT(on[0].Ut, on[1].Ut);
  EXPECT_EQ(on[0].Ut, Time::Ut_Of("2459747.3401157"));

  // A point below the horizon followed by an earlier one above: the times go back.
  const Time::Ut now = Time::Synchronized_Universal(seconds(1));
  const auto at = [now](int minutes) { return now + std::chrono::minutes(minutes); };
  Element_File("unsorted", "$$SOE\n" + Table_Line(at(2), 10, 20, 100, -5) + "\n" + Table_Line(at(1), 11, 20, 100, 30) +
                               "\n" + Table_Line(at(3), 12, 20, 100, 30) + "\n$$EOE\n");
  (void)Error::Message();
  EXPECT_THROW((void)Neo::Read("unsorted"), Error::Occurred);
  EXPECT_EQ(Error::Message(), "Incorrect Data in unsorted");
}

TEST_F(Near_Earth_Objects, ThePassOfElementLinesIsLoggedATableAsItIs) {
  Enter();
  Start_Log("Neo, Debug");
  Element_File("ISS", Iss_1 + "\n" + Iss_2 + "\n");
  const Neo::List pass = Neo::Read("ISS");
  ASSERT_FALSE(pass.empty());
  const auto logged_start = [] {
    const std::vector<std::string> lines = Log_Lines();
    return std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
      return (line.starts_with("Neo - start: ") || line.starts_with("Neo - end  : ")) &&
             line.find(" - RA : ") != std::string::npos && line.find(" - DEC: ") != std::string::npos;
    });
  };
  EXPECT_EQ(logged_start(), 2);

  // A table is taken as it stands, even a declination no sky has: the log changes
  // nothing, and only passes of element lines are logged.
  const Time::Ut now = Time::Synchronized_Universal(seconds(1));
  Element_File("odd", "$$SOE\n" + Table_Line(now + seconds(60), 10, 95, 100, 30) + "\n" +
                          Table_Line(now + seconds(120), 11, 95, 100, 30) + "\n$$EOE\n");
  EXPECT_EQ(Neo::Read("odd").size(), 2u);
  EXPECT_EQ(logged_start(), 2);
}

TEST_F(Near_Earth_Objects, TooManyTablePoints) {
  Enter();
  Start_Log("Debug");
  const Time::Ut now = Time::Synchronized_Universal(seconds(1));
  std::string table = "$$SOE\n";
  for (int i = 1; i <= 10'000; ++i) table += Table_Line(now + seconds(i), 10, 20, 100, 30) + "\n";
  Element_File("slow", table + "$$EOE\n");
  EXPECT_TRUE(Neo::Read("slow").empty());
  EXPECT_TRUE(Logged("<W> Neo - SSSB object too slow"));
}

TEST_F(Near_Earth_Objects, NamesOutsideTheFolderAreNoObjects) {
  Enter();
  scratch_.Write(".Silver Pelican/Quorvale/secret.neo", Iss_1 + "\n" + Iss_2 + "\n");
  for (const std::string name : {"../secret", "/etc/passwd", "", "a/b"}) {
    EXPECT_FALSE(Neo::Exists(name)) << name;
    EXPECT_THROW((void)Neo::Filename_Of(name), File::Name_Error) << name;
  }
}

}  // namespace
