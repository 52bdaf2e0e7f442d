// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The favorites file: the default file, every kind of line, the order of the list, the
// messages, and the entries that name small bodies and satellites.

#include "sky/favorites.h"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "foundation/application.h"
#include "foundation/line_reader.h"
#include "foundation/strings.h"
#include "pointing/language.h"
#include "sky/data.h"
#include "sky/lexicon.h"
#include "sky/neo.h"
#include "tests/sky/site.h"

namespace {

namespace fs = std::filesystem;
using Fixture::Content_Of;

// The UTF-8 byte order mark. The default file begins with it, and a file that has it is read as
// UTF-8 without the Latin-1 conversion.
const std::string Bom = "\xEF\xBB\xBF";
// The two lines of an orbital element set, a format with fixed columns, so the blanks inside them
// matter.
const std::string Iss_1 = "1 25544U 98067A   22166.98291539  .00007389  00000+0  13721-3 0  9996";
// The eight characters from offset 8 hold the inclination, 51.6447 degrees; the satellite test
// overwrites exactly these.
const std::string Iss_2 = "2 25544  51.6447 342.5501 0004194 242.9750 255.0959 15.50021518344998";

// Adds to the site fixture the steps most tests here share: write a favorites file, read it, look
// at the resulting list. The entries live in the Name unit and not in the fixture, so a test that
// inspects the list of a second file calls Name::Reset_For_Tests before reading it.
class Favorites_File : public Fixture::At_Site {
 protected:
  // Binary mode keeps carriage returns and Latin-1 bytes as given. The stream is a temporary, so
  // the file is flushed and closed at the end of the statement, before anything reads it.
  void Write(const std::string& content) { std::ofstream(Favorites::Filename(), std::ios::binary) << content; }
  // The message Read_Favorites raises, "" when it reads the file.
  static std::string Message_Of_Reading() {
    // Only Error::Occurred is turned into a message; any other exception leaves the helper and
    // fails the test.
    try {
      Name::Read_Favorites();
    } catch (const Error::Occurred&) {
      return Error::Message();
    }
    return "";
  }
  // Reads a file of the one line: true when it is taken as the only favorite, false when
  // it is refused as "Incorrect Location" and nothing is taken.
  bool Is_Taken_As_A_Place(const std::string& line) {
    Write(line + "\n");
    // Drops the entries of the previous case; without this the count of one below would fail from
    // the second case on.
    Name::Reset_For_Tests();
    const std::string message = Message_Of_Reading();
    if (message.empty()) {
      EXPECT_EQ(Favorites().size(), 1u) << line;
      return Favorites().size() == 1u;
    }
    // Compares the start only, because the message may go on after the quoted line. The reading
    // must also have left the list empty, so a refused line leaves no half-made entry.
    EXPECT_TRUE(message.starts_with("Incorrect Location - " + line)) << line << " gave " << message;
    EXPECT_TRUE(Favorites().empty()) << line;
    return false;
  }
  // Shares its name with the namespace, which is harmless: a name before :: is looked up among
  // namespaces and types only, so Favorites::Filename() still reaches the namespace.
  static std::vector<Name::Id> Favorites() {
    // Define rebuilds the current list from the entries read last; without it Actual_List would
    // return whatever list was defined before.
    Name::Define(Data::Kind::Favorites);
    const Name::Id_List list = Name::Actual_List();
    // Only the first Last elements of the array belong to the list.
    return std::vector<Name::Id>(list.Ids.begin(), list.Ids.begin() + list.Last);
  }
  static std::vector<std::string> Images() {
    std::vector<std::string> images;
    for (const Name::Id& id : Favorites()) images.push_back(Name::Image_Of(id));
    return images;
  }
  // The one entry of a file of one line.
  Name::Element_Data Entry_Of(const std::string& line) {
    Write(line + "\n");
    const std::string message = Message_Of_Reading();
    EXPECT_EQ(message, "") << line;
    const std::vector<Name::Id> ids = Favorites();
    // Reports the wrong count and returns an empty entry, since indexing an empty list would end
    // the whole test program instead of this test.
    if (ids.size() != 1) {
      ADD_FAILURE() << line << ": " << ids.size() << " entries";
      return {};
    }
    // Returned by value, so the entry stays usable after the unit is reset.
    return *ids[0].Element;
  }
  std::string File() const { return Favorites::Filename(); }
};

// No file exists at first, so reading writes the default file and then takes its entries. The test
// checks the text, the resulting list, the logged pixels of the landmark, and that an existing
// file is left alone.
TEST_F(Favorites_File, TheDefaultFileInEnglish) {
  Enter();
  Start_Log("Name");
  ASSERT_EQ(Message_Of_Reading(), "");
  const std::string text = Content_Of(File());
  ASSERT_TRUE(text.starts_with(Bom + "Mercury\nVenus\nMoon\nMars\n"));
  // 85 lines yield the 80 entries checked below; the blank lines that separate the groups make up
  // the difference.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 85);
  EXPECT_NE(text.find("\nLM Road sign | 259\xC2\xB0 49' 13\" | 2\xC2\xB0 56' 15\"\n\n"), std::string::npos);
  EXPECT_NE(text.find("\nHIP 95947  | Albireo\n"), std::string::npos);
  EXPECT_NE(text.find("\nHIP 102098 | Deneb\n"), std::string::npos);
  EXPECT_NE(text.find("\nNGC 884   | \xCF\x87-Persei\nOCl 113.0 | Cr399\n3C 273\n\nC39 | "), std::string::npos);
  EXPECT_TRUE(text.ends_with("M103\nM104\nM106\n"));

  const std::vector<Name::Id> ids = Favorites();
  ASSERT_EQ(ids.size(), 80u);
  // 28 entries numbered by position, then C34, C39, C46, C55, then the Messier entries.
  for (std::size_t i = 0; i < 28; ++i) {
    // Entries without a Messier or Caldwell number carry their position, starting at 1, while the
    // list index starts at 0.
    EXPECT_EQ(ids[i].Element->Number_Id, Name::Selector::Enumerated);
    EXPECT_EQ(ids[i].Element->Number, i + 1);
  }
  EXPECT_EQ(Name::Image_Of(ids[0]), "Mercury");
  EXPECT_EQ(Name::Kind_Of(ids[0]), Name::Object_Kind::Planet);
  EXPECT_EQ(Name::Kind_Of(ids[2]), Name::Object_Kind::Moon);
  // The prefix is filled up to four characters, hence the blank after "S10".
  EXPECT_EQ(Name::Prefix_Of(ids[9]), "S10 ");
  EXPECT_EQ(Name::Kind_Of(ids[9]), Name::Object_Kind::Landmark);  // the landmark is entry 10
  EXPECT_EQ(Name::Image_Of(ids[9]), "Road sign");
  const Earth::Direction landmark = Name::Direction_Of(ids[9]);
  EXPECT_EQ(landmark.Az, Angle::Of_Degrees(259.0 + 49.0 / 60.0 + 13.0 / 3600.0));
  EXPECT_EQ(landmark.Alt, Angle::Of_Degrees(2.0 + 56.0 / 60.0 + 15.0 / 3600.0));
  EXPECT_FALSE(landmark.Is_Inverse);
  EXPECT_EQ(Name::Image_Of(ids[10]), "Albireo");
  EXPECT_EQ(Name::Object_Of(ids[10]), Data::Object_Of(95947, Data::Kind::Hip));
  EXPECT_EQ(Name::Image_Of(ids[24]), "h-Persei");
  EXPECT_EQ(Name::Object_Of(ids[24]), Data::Object_Of(869, Data::Kind::Ngc));
  EXPECT_EQ(Name::Object_Of(ids[26]), Data::Object_Of(113, Data::Kind::Ocl));
  EXPECT_EQ(Name::Image_Of(ids[27]), "3C 273");
  EXPECT_EQ(Name::Object_Of(ids[27]), Data::Object_Of(273, Data::Kind::Quasars));
  const std::vector<std::string> caldwell = {Name::Image_Of(ids[28]), Name::Image_Of(ids[29]), Name::Image_Of(ids[30]),
                                             Name::Image_Of(ids[31])};
  EXPECT_EQ(caldwell, (std::vector<std::string>{"C34 Veil nebula", "C39 Eskimo nebula", "C46 Hubble's nebula",
                                                "C55 Saturn nebula"}));
  // The Messier entries take indexes 32 to 79 and are numbered by the catalog, so numbering begins
  // again at 1 here.
  EXPECT_EQ(ids[32].Element->Number, 1u);
  EXPECT_EQ(ids[32].Element->Number_Id, Name::Selector::Messier);
  EXPECT_EQ(Name::Image_Of(ids[79]), "M106");

  // The landmark's pixel in a panorama of 8192 columns.
  const auto pixel = [](double degrees) { return std::lround(degrees * 8192.0 / 360.0); };
  // The column is shifted by 2048, a quarter turn, and wrapped to the width: 259.8203 degrees is
  // pixel 5912, which gives column 3864.
  const long column = (pixel(259.0 + 49.0 / 60.0 + 13.0 / 3600.0) - 2048) % 8192;
  // Rows count downwards from the horizon at 2048: 2.9375 degrees is 67 pixels, which gives row
  // 1981.
  const long row = 2048 - pixel(2.0 + 56.0 / 60.0 + 15.0 / 3600.0);
  EXPECT_TRUE(Logged("Name - Pixels of LM Road sign"));
  EXPECT_TRUE(Logged("Name -   AZ : " + std::to_string(column)));
  EXPECT_TRUE(Logged("Name -   ALT: " + std::to_string(row)));

  // Once written, the file is the user's: read again, not written again.
  Write(Bom + "Sun\n");
  Name::Reset_For_Tests();
  EXPECT_EQ(Message_Of_Reading(), "");
  EXPECT_EQ(Images(), std::vector<std::string>{"Sun"});
}

// The default file is written with the words of the current language. That the list again has 80
// entries shows that these words are also recognised when read back.
TEST_F(Favorites_File, TheDefaultFileInTheCurrentLanguage) {
  Fixture::Site_Values site;
  site.Language = "German";
  Enter(site);
  ASSERT_EQ(Message_Of_Reading(), "");
  const std::string text = Content_Of(File());
  EXPECT_TRUE(text.starts_with(Bom + "Merkur\nVenus\nMond\n"));
  // The landmark's name is taken from the lexicon, so the test does not depend on its German
  // wording.
  EXPECT_NE(text.find("\nLM " + Lexicon::Image_Of(Lexicon::Word::Road_Sign) + " | 259"), std::string::npos);
  EXPECT_EQ(Favorites().size(), 80u);
}

// Lines of blanks, tabs or a lone carriage return count as empty. The file exists, so even without
// a single entry it is not replaced by the default file; its bytes must be unchanged.
TEST_F(Favorites_File, EmptyLinesGiveNoEntries) {
  Enter();
  Write("\n   \n\t\n \r\n");
  EXPECT_EQ(Message_Of_Reading(), "");
  EXPECT_TRUE(Favorites().empty());
  EXPECT_EQ(Content_Of(File()), "\n   \n\t\n \r\n");
}

// The first part of a line says what the object is, the last part how it is called. Messier and
// Caldwell entries keep their catalog number, both as Number and in front of the name; objects of
// other catalogs are enumerated and show the given name alone.
TEST_F(Favorites_File, LinesAndTheirEntries) {
  Enter();
  struct Case {
    std::string line;
    Name::Object_Kind kind;
    std::string name;
    std::uint32_t number;
    Name::Selector numbering;
  };
  const Name::Object_Kind Sky = Name::Object_Kind::Sky_Object;
  const Name::Selector Enumerated = Name::Selector::Enumerated;
  // Parts are trimmed, and runs of blanks inside them shrink to one, so "LM Old  oak" is named
  // "Old oak". Middle parts do not reach the name: "C39|Eskimo|x" gives "C39 x". A planet is
  // recognised in different languages and keeps the spelling of the file.
  const Case cases[] = {
      {"Mars", Name::Object_Kind::Planet, "Mars", 1, Enumerated},
      {"Marte", Name::Object_Kind::Planet, "Marte", 1, Enumerated},
      {"\xCE\x86\xCF\x81\xCE\xB7\xCF\x82", Name::Object_Kind::Planet, "\xCE\x86\xCF\x81\xCE\xB7\xCF\x82", 1,
       Enumerated},
      {"Soleil", Name::Object_Kind::Sun, "Soleil", 1, Enumerated},
      {"Mars | Red planet", Name::Object_Kind::Planet, "Red planet", 1, Enumerated},
      {"  M31 | Andromeda galaxy  ", Sky, "M31 Andromeda galaxy", 31, Name::Selector::Messier},
      {"M31", Sky, "M31", 31, Name::Selector::Messier},
      {"C39|Eskimo|x", Sky, "C39 x", 39, Name::Selector::Caldwell},
      {"NGC 869   | h-Persei", Sky, "h-Persei", 1, Enumerated},
      {"OCl 113.0 | Cr399", Sky, "Cr399", 1, Enumerated},
      {"HR  2491 ||  Sirius ", Sky, "Sirius", 1, Enumerated},
      {"LM Old  oak |  10 | 1.5", Name::Object_Kind::Landmark, "Old oak", 1, Enumerated},
  };
  for (const Case& c : cases) {
    const Name::Element_Data entry = Entry_Of(c.line);
    EXPECT_EQ(entry.Kind, c.kind) << c.line;
    EXPECT_EQ(entry.Name, c.name) << c.line;
    EXPECT_EQ(entry.Number, c.number) << c.line;
    EXPECT_EQ(entry.Number_Id, c.numbering) << c.line;
    // Starts the enumeration again, so that each case expects number 1 and a list of one.
    Name::Reset_For_Tests();
  }
  // The table does not cover the object itself, so two lines are checked here; "113.0" must lead
  // to number 113 of its catalog.
  EXPECT_EQ(Entry_Of("HR 2491 | Sirius").Object, Data::Object_Of(2491, Data::Kind::Hr));
  Name::Reset_For_Tests();
  EXPECT_EQ(Entry_Of("OCl 113.0 | Cr399").Object, Data::Object_Of(113, Data::Kind::Ocl));
}

// Four parts define an object that no catalog has: name, descriptor, right ascension and
// declination. The object is added to the Data unit, from which the values are read back.
TEST_F(Favorites_File, ANewObjectByItsCoordinates) {
  Enter();
  const Name::Element_Data entry = Entry_Of("Nova 2026 | new star | 5h30m00s | +22\xC2\xB0 30'");
  EXPECT_EQ(entry.Kind, Name::Object_Kind::Sky_Object);
  EXPECT_EQ(entry.Name, "Nova 2026");
  EXPECT_EQ(Data::Name_Of(entry.Object), "Nova 2026");
  EXPECT_EQ(Data::Descriptor_Of(entry.Object), "new star");
  EXPECT_EQ(Data::Type_Of(entry.Object), Data::Object_Type::Star);
  // The right ascension is given in hours and stored in degrees: 5h30m is 5.5 * 15 = 82.5.
  EXPECT_NEAR(Data::Ra_J2000_Of(entry.Object), 82.5, 1e-6);
  EXPECT_NEAR(Data::Dec_J2000_Of(entry.Object), 22.5, 1e-6);
  Write("Nova | new star | 5h30m00s | +22x\n");
  EXPECT_TRUE(Message_Of_Reading().starts_with("Incorrect Location - Nova | new star | 5h30m00s | +22x"));
}

// Coordinates are refused rather than wrapped: 24h is not taken as 0h, and a single arcsecond
// beyond +90 is already too much, while both poles themselves are accepted.
TEST_F(Favorites_File, ANewObjectOffTheSkyIsRefused) {
  Enter();
  const struct {
    std::string ra, dec;
    bool is_place;
  } cases[] = {
      {"5h", "+90", true},  {"23h59m59.9s", "-90", true}, {"0h", "+0", true},   {"5h", "+100", false},
      {"5h", "-95", false}, {"5h", "+300", false},        {"25h", "+1", false}, {"24h", "+1", false},
      {"-1h", "+1", false}, {"5h", "+90 00 01", false},
  };
  for (const auto& c : cases) {
    const std::string line = "Nova | star | " + c.ra + " | " + c.dec;
    // An assertion, because the lines below index the first favorite, which does not exist if an
    // expected place was refused.
    ASSERT_EQ(Is_Taken_As_A_Place(line), c.is_place) << line;
    if (c.is_place) {
      const Data::Object object = Favorites()[0].Element->Object;
      // Kept as unsigned degrees: -90 as 270.
      const auto difference = [](double stored, const std::string& text, Angle::Units units) {
        // Compares around the circle, so a stored 270 and the text "-90" differ by 0 and not by
        // 360.
        return Angle::Degrees_Difference(Angle::Of_Degrees(stored), Angle::Value_Of(text, units));
      };
      EXPECT_NEAR(difference(Data::Dec_J2000_Of(object), c.dec, Angle::Units::In_Degrees), 0.0, 1e-6) << line;
      EXPECT_NEAR(difference(Data::Ra_J2000_Of(object), c.ra, Angle::Units::In_Hours), 0.0, 1e-6) << line;
    }
  }
}

// A landmark's azimuth goes round the horizon circle, as every azimuth does: files with
// -10 or 360 degrees have always been read (no angle text reaches beyond a full circle,
// though: 725 is refused by the angle reader). An altitude past the zenith or the nadir
// names no place.
TEST_F(Favorites_File, ALandmarksAzimuthGoesRoundItsAltitudeStaysOnTheSky) {
  Enter();
  const std::string degree = "\xC2\xB0";
  // The limits from both sides: -10 is kept as 350 and 360 as 0, while one arcminute above the
  // zenith is refused.
  const struct {
    std::string az, alt;
    bool is_place;
    double azimuth, altitude;  // degrees, when it is a place
  } cases[] = {
      {"-10", "3", true, 350.0, 3.0},
      {"0", "90" + degree, true, 0.0, 90.0},
      {"359" + degree + "59'59\"", "-90", true, 360.0 - 1.0 / 3600.0, -90.0},
      {"360", "3", true, 0.0, 3.0},
      {"725", "3", false, 0.0, 0.0},
      {"259 49' 13\"", "-5", true, 259.0 + 49.0 / 60.0 + 13.0 / 3600.0, -5.0},
      {"10", "90" + degree + "01'", false, 0.0, 0.0},
      {"10", "-91", false, 0.0, 0.0},
      {"10", "+100", false, 0.0, 0.0},
  };
  for (const auto& c : cases) {
    const std::string line = "LM Tower | " + c.az + " | " + c.alt;
    ASSERT_EQ(Is_Taken_As_A_Place(line), c.is_place) << line;
    if (c.is_place) {
      const Earth::Direction direction = Favorites()[0].Element->Direction;
      // Taken as a difference on the circle, so an azimuth just below 360 and one just above 0
      // count as close.
      EXPECT_NEAR(Angle::Degrees_Difference(direction.Az, Angle::Of_Degrees(c.azimuth)), 0.0, 1e-6) << line;
      // The altitude is made signed first; otherwise -5 would come back as 355.
      EXPECT_NEAR(Angle::Degrees_Of(Angle::Signed_Of(direction.Alt)), c.altitude, 1e-6) << line;
    }
  }
}

// The order is enumerated entries, then Caldwell, then Messier, and within each group by number. A
// repeated object is kept, and the two M42 entries stay in the order of the file.
TEST_F(Favorites_File, TheListIsOrderedByNumbering) {
  Enter();
  Write("M42\nM1\nC39\nVenus\nM42 | second\nMars\n");
  ASSERT_EQ(Message_Of_Reading(), "");
  EXPECT_EQ(Images(), (std::vector<std::string>{"Venus", "Mars", "C39", "M1", "M42", "M42 second"}));
  // Numbers given by catalog still use up a position: Venus is the fourth entry and Mars the
  // sixth, although they are first and second in the list. Blank lines are not counted, as the
  // default file shows.
  const std::vector<Name::Id> ids = Favorites();
  EXPECT_EQ(ids[0].Element->Number, 4u);  // its line's running number
  EXPECT_EQ(ids[1].Element->Number, 6u);
}

TEST_F(Favorites_File, Latin1WithoutTheMark) {
  Enter();
  // A lone E9 byte followed by a letter is not valid UTF-8, so this line is converted from
  // Latin-1. The choice is made line by line: the next one is valid UTF-8 and must not be
  // converted a second time.
  const std::string object = "Com\xE9te | d\xE9j\xE0 | 1h | +1";  // Latin-1
  Write(object + "\n" + "Caf\xC3\xA9 | x | 2h | +2\n");           // already UTF-8
  ASSERT_EQ(Message_Of_Reading(), "");
  EXPECT_EQ(Images(), (std::vector<std::string>{"Com\xC3\xA9te", "Caf\xC3\xA9"}));
  // With the mark every line is UTF-8 as it stands.
  Name::Reset_For_Tests();
  Write(Bom + "Caf\xC3\xA9 | x | 2h | +2\n");
  ASSERT_EQ(Message_Of_Reading(), "");
  EXPECT_EQ(Images(), std::vector<std::string>{"Caf\xC3\xA9"});
}

TEST_F(Favorites_File, Messages) {
  Enter();
  const std::string file = File();
  // The quoted part of a line is cut to Excerpt_Length characters plus "...". In the long cases
  // the subtracted number is the length of the line's beginning: "NGC 6 | " has 8 characters, "LM
  // Road sign | 259 | " has 21.
  const struct {
    std::string line, message;
  } cases[] = {
      {"mars", "Incorrect Object id in " + file + ": mars"},
      {"Vega", "Incorrect Object id in " + file + ": Vega"},
      {"LM Road sign | 259", "Incorrect Location - LM Road sign | 259"},
      {"LM Road sign | 259 | 3 | 4", "Incorrect Location - LM Road sign | 259 | 3 | 4"},
      {"|\t| x", "No Object defined in |\t| x"},  // a first part of blanks
      {"XYZ 12 | x", "XYZ 12 unknown in " + file},
      {"Alpha Centauri", "Unknown object in " + file + ": Alpha Centauri"},
      {"M111", "Unknown object in " + file + ": M111"},
      {"C0", "Unknown object in " + file + ": C0"},
      {"Mx", "Unknown object in " + file + ": Mx"},
      {"NGC x", "Unknown object in " + file + ": NGC x"},
      {"NGC 6 | nothing there", "Unknown object in " + file + ": NGC 6 | nothing there"},
      {"HIP -5", "Unknown object in " + file + ": HIP -5"},
      // A message quotes the start of a long line only.
      {"NGC 6 | " + std::string(4000, 'x'),
       "Unknown object in " + file + ": NGC 6 | " + std::string(Strings::Excerpt_Length - 8, 'x') + "..."},
      {"LM Road sign | 259 | " + std::string(4000, '3'),
       "Incorrect Location - LM Road sign | 259 | " + std::string(Strings::Excerpt_Length - 21, '3') + "..."},
      {std::string(4000, 'v'),
       "Incorrect Object id in " + file + ": " + std::string(Strings::Excerpt_Length, 'v') + "..."},
  };
  for (const auto& c : cases) {
    // The failing line stands between two good ones: Venus in the list shows that earlier entries
    // are kept, and the absence of Mars that reading stopped at the error.
    Write("Venus\n\n" + c.line + "\nMars\n");
    Name::Reset_For_Tests();
    const std::string message = Message_Of_Reading();
    EXPECT_TRUE(message.starts_with(c.message)) << c.line.substr(0, 80) << " gave " << message.substr(0, 200);
    // Bounds the whole message, file name included, so a line of 4000 characters cannot be quoted
    // in full.
    EXPECT_LT(message.size(), 1000u);
    // The entries before the failing line stay; the reading ended there.
    EXPECT_EQ(Images(), std::vector<std::string>{"Venus"}) << c.line;
  }
}

TEST_F(Favorites_File, OversizedFilesAndFilesThatCannotBeWritten) {
  Enter();
  Write("Venus\n" + std::string(Line_Reader::Maximum_Length + 1, 'x') + "\n");
  EXPECT_EQ(Message_Of_Reading(), "Line 2 too long in " + File());
  std::string many;
  // More entries than the list can hold. The reading fails, but the first Max_Ids entries remain
  // available.
  for (int i = 0; i < 10'000; ++i) many += "Venus\n";
  Name::Reset_For_Tests();
  Write(many);
  EXPECT_EQ(Message_Of_Reading(), "Too many entries in " + File());
  EXPECT_EQ(Favorites().size(), static_cast<std::size_t>(Name::Max_Ids));
  // Empty lines make no entries and would not reach the entry limit, so the number of lines has a
  // limit of its own.
  std::string empty(Favorites::Maximum_Lines + 1, '\n');
  Name::Reset_For_Tests();
  Write(empty);
  EXPECT_EQ(Message_Of_Reading(), "Too many lines in " + File());

  fs::remove(File());
  // With the file gone, reading tries to write the default file, which is far longer than 64 bytes
  // and so cannot be completed.
  Fixture::With_File_Size_Limit(64, [this] { EXPECT_EQ(Message_Of_Reading(), "Can't create " + File()); });
  fs::remove(File());
  // A folder cannot be read as a file; the failure must not lead to its being replaced by a
  // default file.
  fs::create_directory(File());  // a folder in the file's place: named, and kept
  EXPECT_EQ(Message_Of_Reading(), "cannot read " + File());
  EXPECT_TRUE(fs::is_directory(File()));
}

// Covers first parts that are neither catalog numbers nor words of the lexicon: small bodies are
// found by the names of their files, satellites by the objects that Neo::Add_Objects has made.
TEST_F(Favorites_File, SmallBodiesAndSatellitesByTheirFileNames) {
  Enter();
  // Files with an empty table are enough, because only their names matter here. The second name
  // contains a blank and must still be matched as a whole.
  std::ofstream(Application::Composure("Ceres", "sssb")) << "$$SOE\n$$EOE\n";
  std::ofstream(Application::Composure("Halley Comet", "sssb")) << "$$SOE\n$$EOE\n";
  // Satellites: one with a pass today, one that never rises (inclination 5 degrees).
  std::string low_2 = Iss_2;
  // Replaces eight characters by eight, so the columns after the inclination keep their places.
  low_2.replace(8, 8, "  5.0000");
  scratch_.Write("planetarium/modules/Satellites/satellites.json",
                 "{\"satellites\": {\n\"a\": {\n\"name\": \"ISS (ZARYA)\",\n\"stdMag\": 1,\n\"tle1\": \"" + Iss_1 +
                     "\",\n\"tle2\": \"" + Iss_2 +
                     "\",\n\"visible\": true},\n\"b\": {\n\"name\": \"LOW\",\n"
                     "\"stdMag\": 1,\n\"tle1\": \"" +
                     Iss_1 + "\",\n\"tle2\": \"" + low_2 + "\",\n\"visible\": true}\n}}\n");
  Start_Log("Debug");
  // Has to come before the favorites are read, since the lines "ISS" and "LOW" can only be matched
  // to satellites that have been added.
  Neo::Add_Objects();
  // Makes sure that LOW is known, so that its absence from the list below can only be due to its
  // missing pass.
  ASSERT_TRUE(Neo::Exists("LOW"));
  Write("Ceres | Dwarf planet\nHalley Comet\nISS | Space station\nLOW\nISS\n");
  ASSERT_EQ(Message_Of_Reading(), "");
  const std::vector<Name::Id> ids = Favorites();
  ASSERT_EQ(ids.size(), 4u);
  EXPECT_EQ(ids[0].Element->Kind, Name::Object_Kind::Small_Solar_System_Body);
  EXPECT_EQ(ids[0].Element->Name, "Dwarf planet");
  // The displayed name comes from the line's last part, while Source_Name keeps the first part,
  // the one that names the file.
  EXPECT_EQ(ids[0].Element->Source_Name, "Ceres");
  EXPECT_EQ(ids[1].Element->Kind, Name::Object_Kind::Small_Solar_System_Body);
  EXPECT_EQ(ids[1].Element->Source_Name, "Halley Comet");
  EXPECT_EQ(ids[2].Element->Kind, Name::Object_Kind::Near_Earth_Object);
  EXPECT_EQ(ids[2].Element->Name, "Space station");
  // The satellite is called "ISS (ZARYA)" in the input but is found under "ISS".
  EXPECT_EQ(Name::Object_Of(ids[2]), Data::Neo_Object_Of("ISS"));
  EXPECT_NE(Neo::Tracking_Period_Of(ids[2]), Time::Undefined);
  // The satellite without a pass today is left out with a warning; its number is kept.
  EXPECT_TRUE(Logged("<W> Name - LOW has no pass today: LOW left out"));
  // LOW was the fourth line and used up number 4, so the second ISS entry is number 5 at index 3.
  EXPECT_EQ(ids[3].Element->Number, 5u);
}

// Favorites::Read needs neither a file nor the Name unit: it takes a stream, a name for its
// messages and a function that supplies entries, and it returns the list through its third
// argument.
TEST(Favorites_Reader, ReadsFromAStream) {
  std::istringstream input("Venus\n\nM1 | Crab\n");
  // Entries are linked by pointers, so they must not move. A deque keeps references to its
  // elements valid when it grows at the end; a vector would not.
  std::deque<Name::Element_Data> entries;
  Name::Element_Access first = nullptr;
  Favorites::Read(input, "test", first, [&entries](bool is_landmark) {
    entries.emplace_back().Is_Landmark = is_landmark;
    return &entries.back();
  });
  ASSERT_EQ(entries.size(), 2u);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->Name, "Venus");
  ASSERT_NE(first->Next, nullptr);
  EXPECT_EQ(first->Next->Name, "M1 Crab");
}

}  // namespace
