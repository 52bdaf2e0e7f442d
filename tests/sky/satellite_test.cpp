// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The element files written from the planetarium's satellites file: a trimmed copy of
// the real file (tests/sky/data/satellites.json), and small files that show the reader's
// rules, its failures and hostile satellite names.

#include "sky/satellite.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <sstream>

#include "foundation/file.h"
#include "source_folder.h"
#include "tests/sky/site.h"

namespace {

namespace fs = std::filesystem;
using Fixture::Content_Of;

using Fixture::Iss_1;
using Fixture::Iss_2;
const std::string Hst_1 = "1 20580U 90037B   22166.85237370  .00001024  00000+0  51799-4 0  9992";
const std::string Hst_2 = "2 20580  28.4700 160.8232 0002567 290.3924 216.9837 15.10736883561437";
// A geostationary satellite: deep space.
const std::string Geo_1 = "1 28626U 05008A   22166.50000000  .00000000  00000-0  00000-0 0  9990";
const std::string Geo_2 = "2 28626   0.0164 266.5378 0003319  86.1794 182.2590  1.00273847 16981";

// One satellite's member text: name, optional magnitude, elements, visibility.
std::string Satellite(const std::string& key, const std::string& name, const std::string& magnitude,
                      const std::string& line_1, const std::string& line_2, const std::string& visible = "true") {
  std::string text = "\"" + key + "\": {\"name\": \"" + name + "\", ";
  if (!magnitude.empty()) text += "\"stdMag\": " + magnitude + ", ";
  return text + "\"tle1\": \"" + line_1 + "\", \"tle2\": \"" + line_2 + "\", \"visible\": " + visible + "}";
}

std::string File_Of(const std::vector<std::string>& satellites) {
  std::string text = "{\"creator\": \"test\", \"satellites\": {\n";
  for (std::size_t i = 0; i < satellites.size(); ++i) text += (i ? ",\n" : "") + satellites[i];
  return text + "\n}, \"version\": \"0.12.0\"}\n";
}

class Satellite_Files : public Fixture::At_Site {
 protected:
  std::string Satellites_File() const { return scratch_.Path("planetarium/modules/Satellites/satellites.json"); }

  void Read(const std::string& content, const std::string& magnitude = "8.0") {
    Fixture::Site_Values site;
    site.Magnitude = magnitude;
    Enter(site);
    scratch_.Write("planetarium/modules/Satellites/satellites.json", content);
    Satellite::Read_Stellarium_Data();
  }

  // The simple names of the files in the element folder.
  static std::set<std::string> Files() {
    std::set<std::string> names;
    if (!fs::is_directory(Satellite::Directory())) return names;
    for (const auto& entry : fs::directory_iterator(Satellite::Directory())) {
      names.insert(entry.path().filename().string());
    }
    return names;
  }
};

TEST_F(Satellite_Files, ThePlanetariumsFileGivesTheVisibleBrightNearEarthSatellites) {
  Start_Log("Satellite, Debug");
  Read(Content_Of(std::string(Fixture::Source_Folder) + "/tests/sky/data/satellites.json"));
  // Visible, magnitude 8.0 or brighter, near-earth, names cut before '(' and '/' made '-'.
  const std::set<std::string> expected = {
      "AJISAI.neo",      "COSMOS 1408.neo", "COSMOS 1455.neo", "COSMOS 1536.neo", "COSMOS 1544.neo", "COSMOS 1626.neo",
      "COSMOS 1812.neo", "ERBS.neo",        "HST.neo",         "ISS.neo",         "LCS 1.neo",       "NOSS 4.neo",
      "NOSS 7.neo",      "NOVA I.neo",      "OSCAR 30.neo",    "SL-3 R-B.neo",    "TRANSAT.neo"};
  EXPECT_EQ(Files(), expected);
  EXPECT_EQ(Content_Of(Satellite::Directory() + "/ISS.neo"), Iss_1 + "\n" + Iss_2 + "\n");
  EXPECT_TRUE(Logged("Satellite - added: ISS"));
  EXPECT_TRUE(Logged("Satellite - added: SL-3 R-B"));

  // With the limit at 30.0 the satellites without magnitude and the faint one come too.
  Read(Content_Of(std::string(Fixture::Source_Folder) + "/tests/sky/data/satellites.json"), "30.0");
  std::set<std::string> all = expected;
  all.insert({"TEMPSAT 1.neo", "LUSAT.neo", "SCD 1.neo"});
  EXPECT_EQ(Files(), all);
}

TEST_F(Satellite_Files, SatellitesOfOneNameLeaveNoFile) {
  for (const int copies : {2, 3}) {
    std::vector<std::string> satellites;
    for (int i = 0; i < copies; ++i) satellites.push_back(Satellite("x" + std::to_string(i), "X", "2", Iss_1, Iss_2));
    satellites.push_back(Satellite("h", "HST", "2", Hst_1, Hst_2));
    Read(File_Of(satellites));
    EXPECT_EQ(Files(), (std::set<std::string>{"HST.neo"})) << copies;
  }
  // A faint namesake first, then the bright one: written; a deep-space namesake after
  // it removes it again.
  Read(File_Of({Satellite("a", "X", "9", Iss_1, Iss_2), Satellite("b", "X", "2", Iss_1, Iss_2)}));
  EXPECT_EQ(Files(), (std::set<std::string>{"X.neo"}));
  Read(File_Of({Satellite("a", "X", "2", Iss_1, Iss_2), Satellite("b", "X", "2", Geo_1, Geo_2)}));
  EXPECT_EQ(Files(), std::set<std::string>{});
}

TEST_F(Satellite_Files, MagnitudesAndTheLimit) {
  Start_Log("Satellite, Debug");
  const struct {
    std::string magnitude, limit;
    bool written;
  } cases[] = {
      {"", "30.0", true},     {"", "29.9", false},    {"30.03", "30.0", true}, {"8.03", "8.0", true},
      {"8.04", "8.0", false}, {"-2.5", "-2.5", true}, {"7.97", "7.9", false},  {"1e0", "1.0", true},
  };
  for (const auto& c : cases) {
    Read(File_Of({Satellite("a", "ISS", c.magnitude, Iss_1, Iss_2)}), c.limit);
    EXPECT_EQ(Files().count("ISS.neo"), c.written ? 1u : 0u) << c.magnitude << " at " << c.limit;
  }
  EXPECT_FALSE(Logged("<E> Satellite - incorrect magnitude"));
  // Beyond 30.0 (or not a number) the magnitude stays 30.0: written at the limit 30.0.
  for (const std::string magnitude : {"30.04", "-31", "1e5"}) {
    Read(File_Of({Satellite("a", "ISS", magnitude, Iss_1, Iss_2)}), "30.0");
    EXPECT_EQ(Files().count("ISS.neo"), 1u) << magnitude;
  }
  EXPECT_TRUE(Logged("<E> Satellite - incorrect magnitude"));
}

TEST_F(Satellite_Files, OnlyASatellitesOwnMembersBeforeVisibleCount) {
  // One member a line, as the planetarium writes them (a line is read in pieces of 256
  // characters, and a string must not cross the end of one).
  const std::string iss = "\n\"tle1\": \"" + Iss_1 + "\",\n\"tle2\": \"" + Iss_2 + "\"\n";
  const struct {
    std::string satellites;
    std::set<std::string> files;
  } cases[] = {
      // Not visible; visible before the elements; visible before the name.
      {"\"a\": {\"name\": \"A\", " + iss + ", \"visible\": false}", {}},
      {"\"a\": {\"name\": \"A\", \"visible\": true, " + iss + "}", {}},
      {"\"a\": {\"visible\": true, \"name\": \"A\", " + iss + "}", {}},
      // The literal true in any letter case.
      {"\"a\": {\"name\": \"A\", " + iss + ", \"visible\": True}, \"b\": {\"name\": \"B\", " + iss +
           ", \"visible\": TRUE}",
       {"A.neo", "B.neo"}},
      // A satellite without elements of its own is passed over, not written with the
      // elements of the one before; one without a name likewise.
      {"\"a\": {\"name\": \"A\", " + iss + ", \"visible\": false}, \"b\": {\"name\": \"B\", \"visible\": true}", {}},
      {"\"a\": {\"name\": \"A\", " + iss + ", \"visible\": false}, \"b\": {\"name\": \"B\", \"tle1\": \"" + Hst_1 +
           "\", \"visible\": true}",
       {}},
      {"\"a\": {\"name\": \"A\", " + iss + ", \"visible\": false}, \"b\": {" + iss + ", \"visible\": true}", {}},
      // Other members, nested objects and arrays in between.
      {"\"a\": {\"comms\": [{\"name\": \"x\", \"frequency\": 1.5}], \"groups\": [\"a\", [], {}], \"name\": \"A\", "
       "\"rcs\": null, " +
           iss + ", \"visible\": true}",
       {"A.neo"}},
  };
  for (const auto& c : cases) {
    Read("{\"satellites\": {" + c.satellites + "}}", "30.0");
    EXPECT_EQ(Files(), c.files) << c.satellites;
  }
  // An empty object as a member before "satellites" does not shift the levels.
  Read("{\"hint\": {}, \"list\": [{}, {\"a\": {}}], \"satellites\": {" + Satellite("a", "A", "1", Iss_1, Iss_2) + "}}");
  EXPECT_EQ(Files(), (std::set<std::string>{"A.neo"}));
  // Satellites outside the member "satellites" do not count.
  Read("{\"others\": {" + Satellite("a", "A", "1", Iss_1, Iss_2) + "}}");
  EXPECT_EQ(Files(), std::set<std::string>{});
}

TEST_F(Satellite_Files, NamesNeverLeaveTheElementFolder) {
  const std::string outside = scratch_.Path("outside");
  fs::create_directories(outside);
  const struct {
    std::string name, file;  // "" when no file is written
  } cases[] = {
      {"SL-3 R/B", "SL-3 R-B.neo"},
      {"A/B:C", "A-B-C.neo"},
      {"XYZ 15 [B]", "XYZ 15 [B].neo"},
      {"ABC 1 (XYZ)", "ABC 1.neo"},
      {"../../outside/evil", "..-..-outside-evil.neo"},
      {"/etc/passwd", "-etc-passwd.neo"},
      {"a\\\\b*?<>|", "a--b-----.neo"},
      {"..", "...neo"},
      {".", "..neo"},
      {"  (nothing)", ""},
      {"", ""},
      {std::string(300, 'n'), ""},
  };
  std::vector<std::string> satellites;
  std::set<std::string> expected;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    satellites.push_back(Satellite(std::to_string(i), cases[i].name, "1", Iss_1, Iss_2));
    if (!cases[i].file.empty()) expected.insert(cases[i].file);
  }
  Read(File_Of(satellites));
  EXPECT_EQ(Files(), expected);
  EXPECT_TRUE(fs::is_empty(outside));
  EXPECT_FALSE(fs::exists(scratch_.Path("evil.neo")));
  EXPECT_THROW((void)Satellite::Filename_Of("a/b"), File::Name_Error);
  EXPECT_THROW((void)Satellite::Filename_Of(""), File::Name_Error);
  EXPECT_EQ(Satellite::Filename_Of(".."), Satellite::Directory() + "/...neo");
}

TEST_F(Satellite_Files, TheFolderIsRebuiltButLinksAreNotFollowed) {
  // Files of the last start go; a missing satellites file leaves no folder.
  Read(File_Of({Satellite("a", "A", "1", Iss_1, Iss_2)}));
  scratch_.Write(".Silver Pelican/Quorvale/Neo/stale.neo", "x");
  Read(File_Of({Satellite("b", "B", "1", Iss_1, Iss_2)}));
  EXPECT_EQ(Files(), (std::set<std::string>{"B.neo"}));
  fs::remove(Satellites_File());
  Satellite::Read_Stellarium_Data();
  EXPECT_FALSE(fs::exists(Satellite::Directory()));

  // An element folder that is a link to a folder elsewhere: the link goes, what it
  // points to stays, and a folder of its own takes its place.
  const std::string elsewhere = scratch_.Write("elsewhere/precious.neo", "keep");
  fs::create_directory_symlink(fs::path(elsewhere).parent_path(), Satellite::Directory());
  Read(File_Of({Satellite("a", "precious", "1", Iss_1, Iss_2)}));
  EXPECT_EQ(Content_Of(elsewhere), "keep");
  EXPECT_FALSE(fs::is_symlink(Satellite::Directory()));
  EXPECT_EQ(Files(), (std::set<std::string>{"precious.neo"}));
  // Links inside the folder go, not what they point to.
  fs::create_directory_symlink(fs::path(elsewhere).parent_path(), Satellite::Directory() + "/folder.neo");
  fs::create_symlink(elsewhere, Satellite::Directory() + "/file.neo");
  Read(File_Of({Satellite("b", "B", "1", Iss_1, Iss_2)}));
  EXPECT_EQ(Content_Of(elsewhere), "keep");
  EXPECT_EQ(Files(), (std::set<std::string>{"B.neo"}));
}

TEST_F(Satellite_Files, NothingIsDeletedInTheWorkingFolder) {
  const fs::path saved = fs::current_path();
  const std::string working = scratch_.Path("working");
  scratch_.Write("working/Neo/keep.neo", "keep");
  scratch_.Write("planetarium/modules/Satellites/satellites.json", File_Of({Satellite("a", "A", "1", Iss_1, Iss_2)}));
  fs::current_path(working);
  ::setenv("HOME", scratch_.Write("home-is-a-file", "").c_str(), 1);
  Application::Start();
  EXPECT_TRUE(Application::Is_Working_Folder());
  Satellite::Read_Stellarium_Data();
  fs::current_path(saved);
  ::setenv("HOME", scratch_.Home().c_str(), 1);
  Application::Start();
  EXPECT_EQ(Content_Of(working + "/Neo/keep.neo"), "keep");
  EXPECT_FALSE(fs::exists(working + "/Neo/A.neo"));
}

TEST_F(Satellite_Files, AFailureEndsTheReadingAndKeepsWhatWasWritten) {
  Start_Log("Satellite, Debug");
  Read(File_Of({Satellite("a", "A", "1", Iss_1, Iss_2), Satellite("b", "B", "1", Iss_1.substr(1), Iss_2),
                Satellite("c", "C", "1", Iss_1, Iss_2)}));
  EXPECT_EQ(Files(), (std::set<std::string>{"A.neo"}));
  const std::vector<std::string> lines = Log_Lines();
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                          [](const std::string& line) { return line.find("<T> Satellite") != std::string::npos; }));
}

// The failure Parse raises for a text, by name; "" when it reads it.
std::string Failure_Of(const std::string& text) {
  std::istringstream input(text);
  try {
    Satellite::Parse(input, [](const Satellite::Visible&) {});
  } catch (const Exceptions::Traced& failure) {
    return failure.Name();
  }
  return "";
}

TEST(Satellite_Reader, Failures) {
  const std::string long_line = "{\"satellites\": {\"a\": {\"name\": \"" + std::string(240, 'x') + "\"}}}";
  const struct {
    std::string text, failure;
  } cases[] = {
      {"{}", ""},
      {"{\"a\": [1, -2.5e+3, true, false, null, \"\\u00e9\\n\\\"\"]}\n trailing text is not read", ""},
      {"[]", "Satellite.Syntax_Error"},
      {"{\"a\": 1,}", "Satellite.Syntax_Error"},
      {"{\"a\" 1}", "Satellite.Syntax_Error"},
      {"{\"a\": }", "Satellite.Syntax_Error"},
      {"{\"a\": [1 2]}", "Satellite.Syntax_Error"},
      {"{\"a\": [,]}", "Satellite.Syntax_Error"},
      {"{1: 2}", "Satellite.Syntax_Error"},
      {"{\"satellites\": {\"a\": {\"name\": \"A\"", "Satellite.End_Of_File"},
      {"", "Satellite.End_Of_File"},
      {"\n\n\n", "Satellite.End_Of_File"},
      {"{\"a\": \"\\u00g1\"}", "Satellite.Incorrect_Hex_Digit"},
      {"{\"a\": \"\\u12\"}", "Satellite.Incorrect_Hex_Digit"},
      {"{\"a\": \"\\x\"}", "Satellite.Incorrect_String"},
      {"{\"a\": \"open\n\"}", "Satellite.Incorrect_String"},
      {long_line, "Satellite.Incorrect_String"},  // a string across the end of a 256-character piece
      {"{\"a\": tru}", "Satellite.Incorrect_Token"},
      {"{\"a\": +1}", "Satellite.Incorrect_Token"},
      {"{\"a\": nul}", "Satellite.Incorrect_Token"},
      {std::string(100, '[') + std::string(100, ']'), "Satellite.Syntax_Error"},
      {"{\"a\": " + std::string(100, '[') + std::string(100, ']') + "}", "Satellite.Too_Large"},
      {"{\"satellites\": {\"a\": {\"tle1\": \"short\"}}}", "Satellite.Incorrect_Elements"},
  };
  for (const auto& c : cases) EXPECT_EQ(Failure_Of(c.text), c.failure) << c.text;
}

// A stream of endless blanks.
class Blanks : public std::streambuf {
 protected:
  int_type underflow() override {
    buffer_.fill(' ');
    setg(buffer_.data(), buffer_.data(), buffer_.data() + buffer_.size());
    return ' ';
  }

 private:
  std::array<char, 65536> buffer_{};
};

TEST(Satellite_Reader, AFileWithoutEndIsRefused) {
  Blanks blanks;
  std::istream input(&blanks);
  EXPECT_THROW(Satellite::Parse(
                   input, [](const Satellite::Visible&) {}, 1'000'000),
               Satellite::Too_Large);
  // The planetarium's own file of 6 MB is far below the limit.
  EXPECT_GE(Satellite::Maximum_File_Size, 10u * 6'200'000u);
}

TEST(Satellite_Reader, LinesArriveInPiecesOf256Characters) {
  // A satellite whose one long line the reader takes in pieces: tokens within a piece
  // count; a number cut by the end of a piece becomes two numbers.
  const auto line_with_number_at = [](std::size_t position) {
    std::string text = "{\"satellites\": {\"a\": {\"name\": \"A\",";
    text += std::string(256 - text.size(), ' ');  // the elements start the second piece
    text += "\"tle1\": \"" + Iss_1 + "\", \"tle2\": \"" + Iss_2 + "\", \"stdMag\": 1, \"rcs\": ";
    text += std::string(position - text.size(), ' ') + "12, \"visible\": true}}}";
    return text;
  };
  std::vector<Satellite::Visible> seen;
  const auto keep = [&](const Satellite::Visible& v) { seen.push_back(v); };
  std::istringstream cut(line_with_number_at(511));
  EXPECT_THROW(Satellite::Parse(cut, keep), Satellite::Syntax_Error);
  std::istringstream whole(line_with_number_at(510));
  Satellite::Parse(whole, keep);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].Name, "A");
  EXPECT_EQ(seen[0].Magnitude.Sixteenths, 16);
  EXPECT_EQ(Norad::Line_Of(seen[0].Data, 2), Iss_2);
}

}  // namespace
