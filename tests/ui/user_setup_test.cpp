// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The stored settings (Setup.bin, Display.bin) and the Setup page's entries.

#include "ui/user_setup.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "foundation/application.h"
#include "foundation/persistent.h"
#include "tests/ui/window_fixture.h"
#include "ui/user_private.h"

namespace {

using User::Action;

// Returns the whole file unchanged; binary mode keeps line-end bytes from being translated. A file
// that cannot be opened gives an empty string, so a missing file shows up as a wrong size or
// content in the comparison.
std::string Bytes_Of(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The record is one byte of orientation and four 32-bit integers, 1 + 4 * 4 = 17 bytes without
// padding. Stored files depend on this layout, so a change of field order or width makes existing
// ones unreadable or misread.
TEST(Setup_Record, IsSeventeenBytesFieldByFieldLittleEndian) {
  const User::Setup_Data_Storage setup{Telescope::Orientation::Upside_Down, 75, 1013, -5, 2500};
  std::ostringstream out;
  User::Write_Binary(out, setup);
  // The length has to be given because the literal contains zero bytes, at which a plain
  // conversion to a string would stop. The values are 75 = 0x4B, 1013 = 0x03F5, -5 = 0xFFFFFFFB in
  // two's complement and 2500 = 0x09C4, each with its low byte first.
  EXPECT_EQ(out.str(), std::string("\x01"
                                   "\x4B\x00\x00\x00"
                                   "\xF5\x03\x00\x00"
                                   "\xFB\xFF\xFF\xFF"
                                   "\xC4\x09\x00\x00",
                                   User::Setup_Data_Size));
  std::istringstream in(out.str());
  User::Setup_Data_Storage read;
  User::Read_Binary(in, read);
  EXPECT_EQ(read, setup);
  // Ten bytes cover the orientation, the rate and the pressure (1 + 4 + 4 = 9) and a single byte
  // of the temperature, so reading must fail in the middle of a field.
  std::istringstream short_file(out.str().substr(0, 10));
  EXPECT_THROW(User::Read_Binary(short_file, read), Binary::End_Error);
}

TEST(Setup_Record, FieldsOutOfRangeFallBackToTheirDefaults) {
  const User::Setup_Data_Storage defaults = User::Default_Setup();
  EXPECT_EQ(defaults.Air_Pressure, Refraction::Initial_Air_Pressure);  // not 0: no atmosphere
  // The limits themselves are accepted: rate 0 to 100, pressure 0 to 1100, temperature -272 to 100
  // and magnitude -99999 to 99999.
  for (const User::Setup_Data_Storage& good :
       {User::Setup_Data_Storage{Telescope::Orientation::Rotated, 100, 1100, -272, -99999},
        User::Setup_Data_Storage{Telescope::Orientation::Correct, 0, 0, 100, 99999}}) {
    EXPECT_EQ(User::Validated(good), good);
  }
  // Each field lies outside its range, by one step or by far, so the whole record turns into the
  // defaults.
  for (const User::Setup_Data_Storage& bad :
       {User::Setup_Data_Storage{static_cast<Telescope::Orientation>(4), 101, 1101, -273, 100000},
        User::Setup_Data_Storage{static_cast<Telescope::Orientation>(255), INT32_MAX, -1, 101, -100000},
        User::Setup_Data_Storage{static_cast<Telescope::Orientation>(4), INT32_MIN, INT32_MAX, 452871148, INT32_MAX}}) {
    EXPECT_EQ(User::Validated(bad), defaults);
  }
  // Fields are judged one by one: the rate and the pressure of -1 are replaced, while the
  // orientation, temperature and magnitude beside them are kept.
  EXPECT_EQ(User::Validated({Telescope::Orientation::Backwards, -1, -1, 20, 3000}),
            (User::Setup_Data_Storage{Telescope::Orientation::Backwards, 0, defaults.Air_Pressure, 20, 3000}));
}

// Without a stored width the column gets 275. A stored one below 200 is raised to 200, even if
// negative, and one up to 32767 is taken as it is.
TEST(Display_Record, ColumnWidth) {
  EXPECT_EQ(User::Column_Width_Of(std::nullopt), 275);
  EXPECT_EQ(User::Column_Width_Of(User::Display_Data{150}), 200);
  EXPECT_EQ(User::Column_Width_Of(User::Display_Data{300}), 300);
  EXPECT_EQ(User::Column_Width_Of(User::Display_Data{-1}), 200);
  // A width no screen shows (a damaged file) is no width at all: the list would refuse it
  // and keep a column narrower than the minimum.
  EXPECT_EQ(User::Column_Width_Of(User::Display_Data{32767}), 32767);
  EXPECT_EQ(User::Column_Width_Of(User::Display_Data{32768}), 275);
  EXPECT_EQ(User::Column_Width_Of(User::Display_Data{INT32_MAX}), 275);
  std::ostringstream out;
  User::Write_Binary(out, User::Display_Data{300});
  EXPECT_EQ(out.str(), std::string("\x2C\x01\x00\x00", 4));
}

// A reader accepts blanks around the number and its unit, with or without a space between. A text
// without a leading number, a value out of range or one too large for an integer, such as
// 99999999999, is refused, and the message repeats the text as it was typed.
TEST(Setup_Entries, IntegerBoxes) {
  const struct {
    User::Entry_Result (*reader)(const std::string&);
    const char* text;
    int value;  // -9999: refused
    const char* message;
  } cases[] = {
      {User::Autoguiding_Entry_Of, "75 %", 75, ""},
      {User::Autoguiding_Entry_Of, " 50%\t", 50, ""},
      {User::Autoguiding_Entry_Of, "150", -9999, "Incorrect Autoguiding Rate: 150"},
      {User::Autoguiding_Entry_Of, "%", -9999, "Incorrect Autoguiding Rate: %"},
      {User::Autoguiding_Entry_Of, "x5", -9999, "Incorrect Autoguiding Rate: x5"},
      {User::Air_Pressure_Entry_Of, "-5", -9999, "Incorrect Air Pressure: -5"},
      {User::Air_Pressure_Entry_Of, "1100", 1100, ""},
      {User::Air_Pressure_Entry_Of, "1013 hPa", 1013, ""},
      {User::Air_Pressure_Entry_Of, "1101hPa", -9999, "Incorrect Air Pressure: 1101hPa"},
      {User::Temperature_Entry_Of, "-5°C", -5, ""},
      {User::Temperature_Entry_Of, "+12", 12, ""},
      {User::Temperature_Entry_Of, "-272", -272, ""},
      {User::Temperature_Entry_Of, "-273", -9999, "Incorrect Temperature: -273"},
      {User::Temperature_Entry_Of, "100 °C", 100, ""},
      {User::Temperature_Entry_Of, "101", -9999, "Incorrect Temperature: 101"},
      {User::Temperature_Entry_Of, "452871148°C", -9999, "Incorrect Temperature: 452871148°C"},
      {User::Temperature_Entry_Of, "99999999999", -9999, "Incorrect Temperature: 99999999999"},
  };
  // The mark -9999 lies outside the range of all three boxes, so it cannot be mistaken for an
  // accepted value.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const User::Entry_Result result = c.reader(c.text);
    if (c.value == -9999) {
      EXPECT_FALSE(result.Value);
      EXPECT_EQ(result.Message, c.message);
    } else {
      EXPECT_EQ(result.Value, c.value);
    }
  }
}

// The entry is held in thousandths, so missing decimals count as zeros: "2.5" is 2500. More than
// three decimals, a point without digits after it and anything beyond 99.999 are refused. The mark
// -1 would itself be the valid entry -0.001, which therefore cannot stand in this table.
TEST(Setup_Entries, MaximumMagnitude) {
  const struct {
    const char* text;
    int thousandths;  // -1: refused
  } cases[] = {{" 4.000", 4000}, {"2.5", 2500},   {"-99.999", -99999}, {"7", 7000}, {"abc", -1},
               {"100", -1},      {"99.9999", -1}, {"1.", -1},          {"", -1},    {"+0.001", 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const User::Entry_Result result = User::Max_Magnitude_Entry_Of(c.text);
    if (c.thousandths == -1) {
      EXPECT_FALSE(result.Value);
      EXPECT_EQ(result.Message, std::string("Incorrect Magnitude: ") + c.text);
    } else {
      EXPECT_EQ(result.Value, c.thousandths);
    }
  }
  // A positive image begins with a space in place of the sign. The entry reader accepts that form,
  // as " 4.000" above shows, so an untouched box can be read back.
  EXPECT_EQ(User::Magnitude_Image_Of(4000), " 4.000");
  EXPECT_EQ(User::Magnitude_Image_Of(-1500), "-1.500");
}

class Setup_Page : public Fixture::Window {
 protected:
  static std::string Setup_File() { return Persistent_Storage::Filename_Of("Setup"); }
  static std::string Display_File() { return Persistent_Storage::Filename_Of("Display"); }
};

TEST_F(Setup_Page, WithoutStoredFilesTheDefaultsAreUsedAndWrittenAtTheEnd) {
  User::Start();
  Enter_With(true, true);
  const User::Window_View view = User::View_For_Tests();
  EXPECT_EQ(view.Orientation, "Correct");
  EXPECT_EQ(view.Autoguiding, "0%");
  EXPECT_EQ(view.Air_Pressure, "1019hPa");
  EXPECT_EQ(view.Temperature, "10°C");
  EXPECT_EQ(view.Max_Magnitude, " 4.000");
  // Finish writes both files although nothing was entered, so the next start finds complete
  // records.
  User::Finish();
  EXPECT_EQ(Bytes_Of(Setup_File()).size(), 17u);
  EXPECT_EQ(Bytes_Of(Display_File()), std::string("\x13\x01\x00\x00", 4));  // 275
}

TEST_F(Setup_Page, EntriesAreStoredAndSurviveTheRun) {
  User::Start();
  Enter_With(true, true);
  // Typing only changes the box; the Define call after it reads the text, checks it and stores the
  // value.
  User::Type_Into_For_Tests("Autoguiding", "75 %");
  User::Define_Autoguiding();
  User::Type_Into_For_Tests("Air Pressure", "1101");
  User::Define_Air_Pressure();
  EXPECT_EQ(User::View_For_Tests().Last_Error, "Incorrect Air Pressure: 1101");
  EXPECT_EQ(User::View_For_Tests().Air_Pressure, "1019hPa");  // the box shows the stored value again
  User::Type_Into_For_Tests("Air Pressure", " 990 hPa");
  User::Define_Air_Pressure();
  User::Type_Into_For_Tests("Temperature", "-5°C");
  User::Define_Temperature();
  User::Type_Into_For_Tests("Max Magnitude", "2.5");
  User::Define_Magnitude();
  User::Type_Into_For_Tests("Orientation", "Upside Down");
  User::Set_Orientation();
  const User::Window_View view = User::View_For_Tests();
  EXPECT_EQ(view.Autoguiding, "75%");
  EXPECT_EQ(view.Air_Pressure, "990hPa");
  EXPECT_EQ(view.Temperature, "-5°C");
  EXPECT_EQ(User::Image_Orientation(), Telescope::Orientation::Upside_Down);
  // Of the entries made here, only the orientation signals an action.
  EXPECT_EQ(Signalled(), std::vector<Action>{Action::Set_Orientation});
  EXPECT_TRUE(Contains(Log_Lines(), "Refraction - Air_Pressure => 990"));
  EXPECT_TRUE(Contains(Log_Lines(), "Refraction - Temperature =>-5"));
  User::Finish();

  // The reset drops the settings held in memory, so the values seen after the second Start come
  // from the file that Finish wrote.
  User::Reset_For_Tests();
  User::Start();
  Enter_With(true, true);
  EXPECT_EQ(User::View_For_Tests().Setup,
            (User::Setup_Data_Storage{Telescope::Orientation::Upside_Down, 75, 990, -5, 2500}));
  User::Finish();
}

// Unlike a refused air pressure, a refused magnitude leaves the typed text in its box, while the
// stored 4000 stays in force.
TEST_F(Setup_Page, AWrongMagnitudeKeepsTheStoredValueAndTheBox) {
  Enter_With(true, true);
  User::Type_Into_For_Tests("Max Magnitude", "abc");
  User::Define_Magnitude();
  EXPECT_EQ(User::View_For_Tests().Last_Error, "Incorrect Magnitude: abc");
  EXPECT_EQ(User::View_For_Tests().Setup.Max_Magnitude, 4000);
  EXPECT_EQ(User::View_For_Tests().Max_Magnitude, "abc");
}

TEST_F(Setup_Page, DamagedOrOddFilesGiveDefaults) {
  // The directory must exist before the files are written, since an output stream does not create
  // it and would fail without a word. Each stream below is a temporary, closed at the end of its
  // statement, so the bytes are on disk before Start reads them.
  std::filesystem::create_directories(Persistent_Storage::Data_Directory());
  std::ofstream(Setup_File(), std::ios::binary) << std::string(10, '\x01');
  std::ofstream(Display_File(), std::ios::binary) << std::string("\x96\x00\x00\x00", 4);  // 150
  User::Start();
  EXPECT_EQ(Bytes_Of(Setup_File()), std::string(10, '\x01'));  // kept until written anew
  EXPECT_EQ(User::View_For_Tests().Setup, User::Default_Setup());
  User::Finish();
  EXPECT_EQ(Bytes_Of(Display_File()), std::string("\xC8\x00\x00\x00", 4));  // raised to 200
  EXPECT_EQ(Bytes_Of(Setup_File()).size(), 17u);
  // The unreadable ten bytes are not lost: once the new record is written, they are found under
  // the added suffix.
  EXPECT_EQ(Bytes_Of(Setup_File() + ".damaged"), std::string(10, '\x01'));

  // An orientation of 7 and a temperature the Setup page refuses: those two fields fall
  // back, and the defaults are what refraction gets and what is written back.
  for (const Refraction::Celsius temperature : {-300, 452871148}) {
    SCOPED_TRACE(temperature);
    std::ostringstream odd;
    User::Write_Binary(odd, User::Setup_Data_Storage{Telescope::Orientation::Correct, 40, 1000, temperature, 5000});
    std::string bytes = odd.str();
    // The orientation is the first byte of the record, so it can be overwritten after encoding;
    // the length stays 17 and the file is read as complete, unlike the short one above.
    bytes[0] = 7;
    std::ofstream(Setup_File(), std::ios::binary) << bytes;
    User::Reset_For_Tests();
    User::Start();
    // The two odd fields take their defaults, Correct and 10, while 40, 1000 and 5000 come through
    // from the file.
    const User::Setup_Data_Storage expected{Telescope::Orientation::Correct, 40, 1000, 10, 5000};
    EXPECT_EQ(User::View_For_Tests().Setup, expected);
    Enter_With(true, true);
    User::Private::Apply_Stored_Setup();  // as the window does while it is built
    EXPECT_EQ(User::View_For_Tests().Temperature, "10°C");
    EXPECT_TRUE(Contains(Log_Lines(), "Refraction - Temperature => 10"));
    EXPECT_FALSE(Contains(Log_Lines(), "Refraction - Temperature => " + std::to_string(temperature)));
    User::Finish();
    std::ostringstream written;
    // Encoding the expected record gives the exact bytes the file must hold, which shows that the
    // repaired values replaced the odd ones on disk.
    User::Write_Binary(written, expected);
    EXPECT_EQ(Bytes_Of(Setup_File()), written.str());
  }
}

}  // namespace
