// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "pointing/stellarium.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "comms/network_tcp.h"
#include "foundation/application.h"
#include "foundation/line_reader.h"
#include "foundation/log.h"
#include "tests/foundation/damaged_files.h"
#include "tests/foundation/scratch.h"

namespace {

// A planetarium user folder as the planetarium writes it.
class StellariumTest : public testing::Test {
 protected:
  // Only the environment is set here. The tests call Start themselves after writing their files,
  // because the unit reads them at its start.
  StellariumTest() {
    scratch_.Remember("STELLARIUM_DATA_PATH");
    ::setenv("STELLARIUM_DATA_PATH", Folder().c_str(), 1);
  }
  std::string Folder() const { return scratch_.Path("planetarium"); }
  // Both arguments are inserted as whole settings lines and must bring their own newlines. The
  // locale stands apart from the location so that a test can vary one of them alone.
  void Config(const std::string& init_location, const std::string& localization = "sky_locale = de_DE\n") {
    scratch_.Write("planetarium/config.ini", "[video]\nfullscreen = false\n\n[init_location]\n" + init_location +
                                                 "\n[localization]\n" + localization);
  }
  void User_Locations(const std::string& lines) { scratch_.Write("planetarium/data/user_locations.txt", lines); }
  // Settings for a log of the unit (and of Debug) in the data folder, flushed at every
  // line; the log file's name. Log::Start opens it.
  static std::string Log_Settings() {
    // Comes first, as the data folder asked for next belongs to the started application.
    Application::Start();
    const std::string log_name = Application::Data_Directory() + "/test.log";
    std::ofstream(Application::Data_Directory() + "/Log.ini")
        << "[File]\nName = " << log_name << "\nFlush = True\n[Filter]\nCategories = Stellarium, Debug\n";
    return log_name;
  }
  Fixture::Scratch scratch_;
};

// Fields are separated by tabs. The first and third make up the name "Munich, Germany" in
// config.ini; the sixth to eighth are latitude, longitude and altitude, with a letter for the
// hemisphere.
const std::string Munich_Line =
    "Munich\tBavaria\tGermany\tX\t1260000\t48.137428N\t11.575490E\t520\t2\t\tEurope/Berlin\t\t\n";

TEST_F(StellariumTest, SiteLanguageLandscapeAndSatellitesFromThePlanetariumFiles) {
  Config("landscape_name = hills\nlocation = Munich, Germany\nlast_location = 48.1,11.5\n");
  // The wanted place is the second line, so the search has to go past one that does not match.
  User_Locations("Other\tPlace\tFrance\tX\t0\t1.0N\t1.0E\t1\t\n" + Munich_Line);
  scratch_.Write("planetarium/landscapes/hills/landscape.ini",
                 "[landscape]\nname = Hills\ntype = spherical\nmaptex = hills.png\nangle_rotatez = -12.5\n");
  // Only the name of this file is asked for below, so an empty object will do.
  scratch_.Write("planetarium/modules/Satellites/satellites.json", "{}");
  Stellarium::Start();
  EXPECT_EQ(Stellarium::Application_Data_Directory(), Folder());
  // The listed place wins over last_location, whose rounded 48.1 would show here.
  EXPECT_DOUBLE_EQ(Stellarium::Latitude(), 48.137428);
  EXPECT_DOUBLE_EQ(Stellarium::Longitude(), 11.575490);
  EXPECT_EQ(Stellarium::Altitude(), 520);
  EXPECT_EQ(Stellarium::Language(), Language::Kind::German);
  EXPECT_EQ(Stellarium::Landscape_Filename(), Folder() + "/landscapes/hills/hills.png");
  EXPECT_DOUBLE_EQ(Stellarium::Landscape_Rotation(), -12.5);
  EXPECT_EQ(Stellarium::Satellites_Filename(), Folder() + "/modules/Satellites/satellites.json");
}

// Shows where the site comes from and when it falls back to the built-in one at 48.853 degrees.
// "auto" uses last_location, which has no altitude and so gives 0. A named place must match in
// case and spacing: "home, hills" and "Home,Hills" both miss. A matching line with an altitude of
// 310.5 is not used, and of two matching lines the first counts.
TEST_F(StellariumTest, SiteSources) {
  // S and W make the values negative: 45.5S is read as -45.5.
  const std::string hills = "Home\tx\tHills\tX\t0\t45.5S\t7.25W\t310\t\n";
  struct Case {
    const char* init_location;
    std::string user_locations;
    double latitude, longitude;
    int altitude;
  } const cases[] = {
      {"location = auto\nlast_location = 48.85,2.35\n", hills, 48.85, 2.35, 0},
      {"location = auto\nlast_location = north,2.35\n", hills, 48.8534083333, 2.4488, 42},
      {"location = auto\n", hills, 48.8534083333, 2.4488, 42},
      {"location = Home, Hills\n", hills, -45.5, -7.25, 310},
      {"location = home, hills\n", hills, 48.8534083333, 2.4488, 42},
      {"location = Home,Hills\n", hills, 48.8534083333, 2.4488, 42},
      {"location = Home, Hills\n", "Home\tx\tHills\tX\t0\t45.5S\t7.25W\t310.5\n", 48.8534083333, 2.4488, 42},
      {"location = Home, Hills\n", hills + "Home\tx\tHills\tX\t0\t1.5N\t2.5E\t9\n", -45.5, -7.25, 310},
      {"location = Home, Hills\n", "", 48.8534083333, 2.4488, 42},
      // A line up to the limit is read; a longer one fails the user location.
      {"location = Home, Hills\n", std::string(Line_Reader::Maximum_Length, '#') + "\n" + hills, -45.5, -7.25, 310},
      {"location = Home, Hills\n", std::string(Line_Reader::Maximum_Length + 1, '#') + "\n" + hills, 48.8534083333,
       2.4488, 42},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.init_location + c.user_locations.substr(0, 80));
    Config(c.init_location);
    // The previous row's file would otherwise remain for the row that wants none. Removing a file
    // that is not there is no error.
    std::filesystem::remove(scratch_.Path("planetarium/data/user_locations.txt"));
    if (!c.user_locations.empty()) User_Locations(c.user_locations);
    // Each row needs a new start to have its files read.
    Stellarium::Start();
    EXPECT_DOUBLE_EQ(Stellarium::Latitude(), c.latitude);
    EXPECT_DOUBLE_EQ(Stellarium::Longitude(), c.longitude);
    EXPECT_EQ(Stellarium::Altitude(), c.altitude);
  }
}

// The first two letters decide, so de_AT is German like de_DE. They must be lower case: "DE" gives
// English, as do a single letter and a missing setting.
TEST_F(StellariumTest, LanguageOfTheSkyLocale) {
  const struct {
    const char* localization;
    Language::Kind kind;
  } cases[] = {{"sky_locale = de_AT\n", Language::Kind::German}, {"sky_locale = el\n", Language::Kind::Greek},
               {"sky_locale = fr\n", Language::Kind::French},    {"sky_locale = it_IT\n", Language::Kind::Italian},
               {"sky_locale = es\n", Language::Kind::Spanish},   {"sky_locale = DE\n", Language::Kind::English},
               {"sky_locale = d\n", Language::Kind::English},    {"", Language::Kind::English}};
  for (const auto& c : cases) {
    Config("location = auto\n", c.localization);
    Stellarium::Start();
    EXPECT_EQ(Stellarium::Language(), c.kind) << c.localization;
  }
}

// The planetarium folder is not even created here, and the start must still succeed with usable
// values.
TEST_F(StellariumTest, MissingFilesGiveDefaults) {
  Stellarium::Start();
  EXPECT_DOUBLE_EQ(Stellarium::Latitude(), Stellarium::Paris_Latitude);
  EXPECT_DOUBLE_EQ(Stellarium::Longitude(), Stellarium::Paris_Longitude);
  EXPECT_EQ(Stellarium::Altitude(), Stellarium::Paris_Altitude);
  EXPECT_EQ(Stellarium::Language(), Language::Kind::English);
  EXPECT_DOUBLE_EQ(Stellarium::Landscape_Rotation(), 0.0);
  EXPECT_EQ(Stellarium::Satellites_Filename(), "");
}

TEST_F(StellariumTest, UnreadableRotationIsZero) {
  Config("landscape_name = hills\n");
  // The picture is given properly, so that the rotation is the one value that cannot be read.
  scratch_.Write("planetarium/landscapes/hills/landscape.ini", "[landscape]\nmaptex = a.png\nangle_rotatez = ten\n");
  Stellarium::Start();
  EXPECT_DOUBLE_EQ(Stellarium::Landscape_Rotation(), 0.0);
}

TEST_F(StellariumTest, InstalledLandscapesAreFound) {
  Config("landscape_name = grossmugl\n");
  scratch_.Write("installed/grossmugl/landscape.ini", "[landscape]\nmaptex = grossmugl.png\nangle_rotatez = 3.5\n");
  // The folder passed in holds the landscapes directly, each in a subfolder of its own name; the
  // user's are below "landscapes" in the data folder.
  Stellarium::Start(scratch_.Path("installed"));
  EXPECT_EQ(Stellarium::Landscape_Filename(), scratch_.Path("installed") + "/grossmugl/grossmugl.png");
  EXPECT_DOUBLE_EQ(Stellarium::Landscape_Rotation(), 3.5);
  // The user's own landscape of the same name comes first.
  scratch_.Write("planetarium/landscapes/grossmugl/landscape.ini", "[landscape]\nmaptex = own.png\n");
  // The installed landscape is still there, so this start has both to choose from.
  Stellarium::Start(scratch_.Path("installed"));
  EXPECT_EQ(Stellarium::Landscape_Filename(), Folder() + "/landscapes/grossmugl/own.png");
}

TEST_F(StellariumTest, DataPathThatIsNoFolder) {
  ::setenv("STELLARIUM_DATA_PATH", scratch_.Path("nowhere").c_str(), 1);
  Stellarium::Start();
  // A path that was set but is no folder leaves the directory empty; the default folder is not
  // taken in its place.
  EXPECT_EQ(Stellarium::Application_Data_Directory(), "");
  // The default folder exists after the start even though it is not the one reported.
  EXPECT_TRUE(std::filesystem::is_directory(scratch_.Home() + "/.stellarium"));
}

TEST_F(StellariumTest, UserFolderByDefault) {
  ::unsetenv("STELLARIUM_DATA_PATH");
  // The constructor has set the variable, so this test has to remove it before the start to reach
  // the default.
  Stellarium::Start();
  EXPECT_EQ(Stellarium::Application_Data_Directory(), scratch_.Home() + "/.stellarium");
}

TEST_F(StellariumTest, LogLines) {
  // Settings first, then Log::Start, then the planetarium's start: a line reported before the log
  // is open could not be found in it.
  const std::string log_name = Log_Settings();
  Log::Start();
  // No landscape is named and no satellites file exists, so the two getters called below for their
  // log lines have something to report.
  Config("location = auto\nlast_location = 48.85,2.35\n");
  Stellarium::Start();
  (void)Stellarium::Satellites_Filename();
  (void)Stellarium::Landscape_Rotation();
  // Shutdown is allowed without a program running and only leaves a line in the log.
  Stellarium::Shutdown();  // nothing was started
  Log::Stop();
  const std::string content = Fixture::Content_Of(log_name);
  for (const char* text :
       {"=> Stellarium - automatic location => 48.85,2.35\n", "=> <W> Stellarium - No satellites defined\n",
        "=> <E> Stellarium - Incorrect landscape rotation angle (assumed 0.0)\n",
        "=> Stellarium - already terminated\n"}) {
    EXPECT_NE(content.find(text), std::string::npos) << text << " in\n" << content;
  }
}

// The planetarium's files are the user's: one that stands there but cannot be read (a
// FIFO, a folder, a file without read permission) is named in the log, the start goes on
// as without it, at once (a FIFO opened the plain way waits for a writer for ever), and
// it stays as it is.
TEST_F(StellariumTest, AFileThatCannotBeReadIsNamedKeptAndNeverHoldsTheStart) {
  using Fixture::Damage;
  // Twelve rounds: each of the four files is damaged in three ways while the other three are good,
  // so a default that appears can only come from the damaged one.
  const std::string log_name = Log_Settings();
  const std::string config = "[init_location]\nlandscape_name = hills\nlocation = Home, Hills\n";
  const std::string locations = "Home\tx\tHills\tX\t0\t45.5S\t7.25W\t310\t\n";
  const std::string landscape = "[landscape]\nmaptex = hills.png\nangle_rotatez = -12.5\n";
  const struct {
    std::string relative, content;
    // Tells whether the value that depends on this file fell back to its default. The good
    // contents give other values, a latitude of -45.5 and a rotation of -12.5, so the two cases
    // cannot be confused.
    std::function<bool()> read_as_missing;
  } files[] = {
      {"planetarium/config.ini", config, [] { return Stellarium::Latitude() == Stellarium::Paris_Latitude; }},
      {"planetarium/data/user_locations.txt", locations,
       [] { return Stellarium::Latitude() == Stellarium::Paris_Latitude; }},
      {"planetarium/landscapes/hills/landscape.ini", landscape, [] { return Stellarium::Landscape_Rotation() == 0.0; }},
      {"planetarium/modules/Satellites/satellites.json", "{}",
       [] { return Stellarium::Satellites_Filename().empty(); }},
  };
  for (const auto& file : files) {
    for (const Damage damage : {Damage::Fifo, Damage::Folder, Damage::Unreadable}) {
      const std::string name = scratch_.Path(file.relative);
      SCOPED_TRACE(name + ": " + Fixture::Image_Of(damage));
      // All four are written anew in each round, then one is damaged, so no damage carries over
      // from the round before.
      for (const auto& [relative, content, _] : files) scratch_.Write(relative, content);
      Fixture::Damage_File(name, damage, file.content);
      Log::Start();
      bool binds = false;
      bool is_missing = false;
      // The time limit turns an endless wait on a FIFO into a failed check.
      EXPECT_TRUE(Fixture::Returns_Within(std::chrono::seconds(20), {name}, [&] {
        // Asked in the same thread that runs the start, since a thread with the superuser's rights
        // reads the file despite its permissions.
        binds = Fixture::Permissions_Bind_This_Thread();
        Stellarium::Start();
        is_missing = file.read_as_missing();
      })) << "the start waited";
      Log::Stop();
      // Where permissions do not bind, the unreadable file is simply read, so neither a default
      // nor a log line can be expected.
      if (damage != Damage::Unreadable || binds) {
        EXPECT_TRUE(is_missing);
        EXPECT_NE(Fixture::Content_Of(log_name).find("=> <E> Stellarium - cannot read " + name + "\n"),
                  std::string::npos);
      }
      // The damaged entry must also be gone afterwards: the next round writes a regular file under
      // the same name.
      EXPECT_TRUE(Fixture::Is_Kept_And_Removed(name, damage, file.content));
    }
  }
  // Read whole, they give what they hold.
  for (const auto& [relative, content, _] : files) scratch_.Write(relative, content);
  // Shows that the contents used above are valid, so the defaults seen in the loop came from the
  // damage.
  Stellarium::Start();
  EXPECT_DOUBLE_EQ(Stellarium::Latitude(), -45.5);
  EXPECT_DOUBLE_EQ(Stellarium::Landscape_Rotation(), -12.5);
  EXPECT_FALSE(Stellarium::Satellites_Filename().empty());
}

// A line of 10 MB at the top of a planetarium file: the settings file passes it over and
// reads the rest (once, every setting of config.ini was dropped without a word: Paris, no
// landscape); the user's locations are not used. The log names the line and the file.
TEST_F(StellariumTest, AnOverLongLineIsLoggedAndTheSettingsAfterItCount) {
  // One file per round gets the long line in front of its valid content. In config.ini and
  // landscape.ini the settings after it still count, so both values stay as written. In the list
  // of locations the place is lost although its line is intact, and the latitude falls back, while
  // the rotation is untouched.
  const std::string log_name = Log_Settings();
  const std::string long_line = std::string(10'000'000, 'x') + "\n";
  const std::string config = "[init_location]\nlandscape_name = hills\nlocation = Home, Hills\n";
  const std::string locations = "Home\tx\tHills\tX\t0\t45.5S\t7.25W\t310\t\n";
  const std::string landscape = "[landscape]\nmaptex = hills.png\nangle_rotatez = -12.5\n";
  const struct {
    std::string relative;
    double latitude, rotation;
  } cases[] = {
      {"planetarium/config.ini", -45.5, -12.5},
      {"planetarium/landscapes/hills/landscape.ini", -45.5, -12.5},
      {"planetarium/data/user_locations.txt", Stellarium::Paris_Latitude, -12.5},
  };
  for (const auto& c : cases) {
    const std::string name = scratch_.Path(c.relative);
    SCOPED_TRACE(name);
    // All three files are written again to take the long line out of the file that had it in the
    // round before.
    scratch_.Write("planetarium/config.ini", config);
    scratch_.Write("planetarium/data/user_locations.txt", locations);
    scratch_.Write("planetarium/landscapes/hills/landscape.ini", landscape);
    // The old content is read into the argument before the write replaces it, so this must follow
    // the three writes above.
    scratch_.Write(c.relative, long_line + Fixture::Content_Of(name));
    Log::Start();
    Stellarium::Start();
    EXPECT_DOUBLE_EQ(Stellarium::Latitude(), c.latitude);
    EXPECT_DOUBLE_EQ(Stellarium::Landscape_Rotation(), c.rotation);
    // Stopped in every round, so that the log can be read here and opened again for the next file.
    Log::Stop();
    EXPECT_NE(Fixture::Content_Of(log_name).find("=> <E> Stellarium - Line 1 too long in " + name + "\n"),
              std::string::npos)
        << Fixture::Content_Of(log_name);
  }
}

// A landscape.ini that names no picture is what the user is to mend: the log names it.
TEST_F(StellariumTest, ALandscapeWithoutItsPictureNamesItsConfiguration) {
  const std::string log_name = Log_Settings();
  Config("landscape_name = hills\n");
  // The file exists and has its section but no maptex. Write returns the full path, which the log
  // line must quote.
  const std::string landscape = scratch_.Write("planetarium/landscapes/hills/landscape.ini", "[landscape]\nname = x\n");
  Log::Start();
  Stellarium::Start();
  EXPECT_EQ(Stellarium::Landscape_Filename(), "");
  Log::Stop();
  EXPECT_NE(
      Fixture::Content_Of(log_name).find("=> <E> Stellarium - no panorama picture (maptex) in " + landscape + "\n"),
      std::string::npos)
      << Fixture::Content_Of(log_name);
}

// Binding to port 0 lets the system choose an unused one. The probe is closed again before the
// number is returned, because Startup has to listen on that port itself.
Network::Port_Number Free_Port() {
  const Network::Tcp::Listener_Socket probe = Network::Tcp::Create_Socket_For(0, Network::Tcp::Protocol::Raw);
  const Network::Port_Number port = Network::Tcp::Port_Of(probe);
  Network::Tcp::Close(probe);
  return port;
}

// The thread plays the planetarium's part: it fails to connect until Startup listens on the port,
// and its first successful connection is what Startup waits for.
TEST(StellariumStartup, ARunningPlanetariumConnects) {
  const Network::Port_Number port = Free_Port();
  // Written by the test and read by the thread, hence atomic.
  std::atomic<bool> done{false};
  std::thread planetarium([&] {
    // The planetarium's telescope client keeps trying to connect.
    while (!done) {
      try {
        // Throws while nobody listens on the port yet; the handler below waits 20 ms and the loop
        // tries again.
        Network::Tcp::Socket s = Network::Tcp::Socket_For(Network::Loopback_Address, port, Network::Tcp::Protocol::Raw,
                                                          Network::Tcp::Forever);
        Network::Tcp::Close(s);
        // One connection is enough, so the thread ends without waiting for the flag.
        return;
      } catch (...) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    }
  });
  // A program that does not exist could not be started: true means the client was seen.
  EXPECT_TRUE(Stellarium::Startup("/nonexistent/stellarium", port));
  // Set before the join: if no connection was ever made, the thread would go on trying and the
  // join would never return.
  done = true;
  planetarium.join();
}

// With the port held by another listener, Startup cannot see a client connect, so its result
// depends only on whether the program could be started.
TEST(StellariumStartup, ATakenPortStartsTheProgramAtOnce) {
  // Kept open through both calls; closing it earlier would free the port for Startup.
  const Network::Tcp::Listener_Socket other = Network::Tcp::Create_Socket_For(0, Network::Tcp::Protocol::Raw);
  const Network::Port_Number port = Network::Tcp::Port_Of(other);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(Stellarium::Startup("/nonexistent/stellarium", port));
  // The program ends at once and never connects, yet starting it counts as success.
  EXPECT_TRUE(Stellarium::Startup("/bin/true", port));
  // The limit covers both calls together, so neither may wait for a client that cannot come.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));
  Network::Tcp::Close(other);
  // Follows a real start, unlike the call in the log test, so that nothing started here is left to
  // later tests.
  Stellarium::Shutdown();
}

}  // namespace
