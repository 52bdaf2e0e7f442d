// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "pointing/parameter.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "foundation/application.h"
#include "foundation/error.h"
#include "foundation/log.h"
#include "foundation/strings.h"
#include "pointing/language.h"
#include "tests/foundation/scratch.h"

namespace {

// Runs the parameter reader against real files in a scratch home folder and compares the values it
// gives, the message of the error it raises, and the bytes left on disk. The fixture sets up a
// planetarium folder and starts the units; a test then writes a parameter file, or leaves it out
// so that the default is written, and calls Read_Message, which turns a raised error into its
// text. Variants are made from the expected default text by replacing one line, so each case
// differs from a valid file in one place. Start must come before Read, because the default text
// takes its language and site from the planetarium's files.
const std::string Bom = "\xEF\xBB\xBF";
const std::string Deg = "\xC2\xB0";
const std::string Sq = "\xC2\xB2";

// The default file, byte for byte, for a planetarium with a German locale and no location. It is
// built from the three constants above, so it must stay below them: namespace-scope objects of one
// source file are initialised in the order they are written. The degree sign is joined on as a
// string of its own because a hex escape takes every hex digit that follows, so "\xB000" would be
// one escape. The column padding matters as well, since tests look up lines by their exact text.
const std::string Standard_File = Bom +
                                  "[Localization]\n"
                                  "Language = German\n"
                                  "\n"
                                  "[Telescope]\n"
                                  "Name                        = R-Seven\n"
                                  "IP Address                  = None\n"
                                  "First Steps Per Revolution  = 1232086\n"
                                  "Second Steps Per Revolution = 1232086\n"
                                  "Clocks Per Second           = 5000000\n"
                                  "Park Azimuth                = +180" +
                                  Deg +
                                  "00'\n"
                                  "Park Altitude               = +0" +
                                  Deg +
                                  "00'\n"
                                  "Meridian Flip Offset        = 30" +
                                  Deg +
                                  "\n"
                                  "Moving Speed List           = 6\"/s, 1'/s, 10'/s, 6" +
                                  Deg +
                                  "/s\n"
                                  "First Acceleration          = 3" +
                                  Deg + "/s" + Sq +
                                  "\n"
                                  "Second Acceleration         = 3" +
                                  Deg + "/s" + Sq +
                                  "\n"
                                  "Synch On Targets            = True\n"
                                  "Expert Mode                 = False\n"
                                  "\n"
                                  "[Lx200]\n"
                                  "Port = 4030\n"
                                  "\n"
                                  "[Stellarium]\n"
                                  "Port      = 10001\n"
                                  "Magnitude = 8.0\n"
                                  "\n"
                                  "[Network]\n"
                                  "; The LX200 and Stellarium servers accept only programs on this computer.\n"
                                  "; To let other computers connect, give the address to listen on: an address\n"
                                  "; of this computer, or 0.0.0.0 for every network interface. Anybody who can\n"
                                  "; reach that address can then move the telescope.\n"
                                  "; Server Address = 0.0.0.0\n"
                                  "\n"
                                  "[Site]\n"
                                  "Longitude = +2" +
                                  Deg +
                                  "26'55.68\"\n"
                                  "Latitude  = +48" +
                                  Deg +
                                  "51'12.27\"\n"
                                  "Altitude  = 42m\n";

using Fixture::Content_Of;

// The text with the first occurrence of Line (a whole line) replaced; an empty
// replacement drops the line.
std::string With(std::string text, const std::string& line, const std::string& replacement) {
  // The newline in the search keeps a line from matching the start of a longer one: "Port = 4030"
  // does not match "Port = 40301".
  const std::size_t at = text.find(line + "\n");
  // A line misspelt by even one padding space ends the test here; otherwise the case would run on
  // an unchanged file and prove nothing.
  if (at == std::string::npos) throw std::runtime_error("no line " + line);
  // The count takes in the newline, so an empty replacement leaves no blank line behind and the
  // lines after it move up by one. A replacement with a newline inside adds lines.
  text.replace(at, line.size() + 1, replacement.empty() ? "" : replacement + "\n");
  return text;
}

class ParameterTest : public testing::Test {
 protected:
  // Everything the default text depends on is in place before a test body runs: first the
  // environment and the planetarium's files, then the units that read them.
  ParameterTest() {
    // Comes before setenv, while the variable still has its earlier value.
    scratch_.Remember("STELLARIUM_DATA_PATH");
    ::setenv("STELLARIUM_DATA_PATH", scratch_.Path("planetarium").c_str(), 1);
    // Only a locale is given. German therefore ends up in the default file, while the site falls
    // back to the built-in one at 42 m.
    scratch_.Write("planetarium/config.ini", "[localization]\nsky_locale = de_DE\n");
    Application::Start();
    Stellarium::Start();
    (void)Error::Message();
  }
  // The bytes go out unchanged in binary mode, replacing what the file held. The stream is a
  // temporary, closed at the end of the statement, so the content is on disk before Read opens it.
  // A stream creates no folders: the one of Filename must already exist.
  void Write_Parameters(const std::string& content) {
    std::ofstream(Parameter::Filename(), std::ios::binary) << content;
  }
  // The message of the error Read raises, "" when it raises none.
  std::string Read_Message() {
    // Only Error::Occurred is turned into text. An exception of another type leaves the function
    // and fails the test.
    try {
      Parameter::Read();
    } catch (const Error::Occurred&) {
      return Error::Message();
    }
    return "";
  }
  // Moves the planetarium to a site of the test's choice. "Here, There" is matched against the
  // first and third tab-separated fields of the line, so the line has to begin with "Here", a
  // field of any content, then "There". Call it before the first Read: an existing parameter file
  // is not written anew, and a later site would not reach it.
  void Site(const std::string& user_locations_line) {
    // Replaces the constructor's config.ini, and the German locale with it.
    scratch_.Write("planetarium/config.ini", "[init_location]\nlocation = Here, There\n");
    scratch_.Write("planetarium/data/user_locations.txt", user_locations_line);
    // The files are read at the start, so the unit is started again to see the new ones.
    Stellarium::Start();
  }
  Fixture::Scratch scratch_;
};

// The scratch home holds no parameter file yet, so this Read first writes the default and then
// takes its settings from it. The getters below thus check that the written text reads back to the
// intended values.
TEST_F(ParameterTest, DefaultFileIsWrittenAndRead) {
  EXPECT_EQ(Read_Message(), "");
  EXPECT_EQ(Content_Of(Parameter::Filename()), Standard_File);
  EXPECT_EQ(Parameter::Filename(), scratch_.Home() + "/.Silver Pelican/Quorvale/Quorvale.ini");
  EXPECT_EQ(Language::Actual(), Language::Kind::German);
  EXPECT_EQ(Parameter::Steps_Per_Revolution(), (Device::Steps_Per_Revolution{{1232086, 1232086}}));
  EXPECT_EQ(Parameter::Clocks_Per_Second(), 5000000);
  EXPECT_EQ(Parameter::Park_Azimuth(), Angle::Of_Degrees(180.0));
  EXPECT_EQ(Parameter::Park_Altitude(), Angle::Zero);
  EXPECT_EQ(Parameter::Meridian_Flip_Offset(), Angle::Of_Degrees(30.0));
  // Speeds are held in degrees per second: 6\"/s is 6/3600, 1'/s is 1/60, 10'/s is 10/60.
  const Angle::Values speeds{Angle::Of_Degrees(6.0 / 3600), Angle::Of_Degrees(1.0 / 60), Angle::Of_Degrees(10.0 / 60),
                             Angle::Of_Degrees(6.0)};
  EXPECT_EQ(Parameter::Moving_Speeds(), speeds);
  // The fastest speed of the list, its last one here.
  EXPECT_EQ(Parameter::Maximum_Speed(), Angle::Of_Degrees(6.0));
  EXPECT_EQ(Parameter::First_Acceleration(), Angle::Of_Degrees(3.0));
  EXPECT_EQ(Parameter::Second_Acceleration(), Angle::Of_Degrees(3.0));
  EXPECT_EQ(Parameter::Lx200_Port(), 4030);
  EXPECT_EQ(Parameter::Stellarium_Port(), 10001);
  // The Server Address line of the default file is a comment, so the servers stay on the loopback
  // address.
  EXPECT_EQ(Parameter::Server_Address(), Network::Loopback_Address);
  EXPECT_EQ(Parameter::Magnitude_Maximum().Value(), 8.0);
  // "IP Address = None" selects the simulation, which also adds its word to the telescope's name.
  EXPECT_EQ(Parameter::Telescope_Connection().Kind, Parameter::Connection_Kind::Is_Simulated);
  EXPECT_EQ(Parameter::Telescope_Name(), "R-Seven Simulation");
  EXPECT_TRUE(Parameter::Synch_On_Targets());
  EXPECT_FALSE(Parameter::Expert_Mode());
  EXPECT_EQ(Parameter::Elevation(), 42);
  // The file gives seconds with two decimals, so equality is asked only to 0.01 of an arc second.
  // 48°51'12.27\" is 48 + 3072.27/3600 = 48.8534083 degrees.
  EXPECT_LE(std::abs(Angle::Degrees_Difference(Parameter::Latitude(), Angle::Of_Degrees(48.8534083333))), 0.01 / 3600);
  EXPECT_EQ(Parameter::Pole_Height(), Parameter::Latitude());
}

// Each case puts its line in place of the commented one; the empty line removes it and leaves the
// default. The second address row shows that the key's case and the spaces around "=" do not
// matter. A name, an IPv6 address and an octet of 256 are refused with the text as written.
TEST_F(ParameterTest, TheServerAddressOpensTheServersToTheNetwork) {
  const std::string commented = "; Server Address = 0.0.0.0";
  const struct {
    const char* line;
    Network::Ip_Address address;
    const char* message;
  } cases[] = {
      {"", Network::Loopback_Address, ""},
      {"Server Address = 0.0.0.0", Network::Any_Address, ""},
      {"server address=192.168.20.7", Network::Ip_Address(192, 168, 20, 7), ""},
      {"Server Address = 127.0.0.1", Network::Loopback_Address, ""},
      {"Server Address = everywhere", Network::Loopback_Address, "Incorrect Server Address: <everywhere>"},
      {"Server Address = ::1", Network::Loopback_Address, "Incorrect Server Address: <::1>"},
      {"Server Address = 10.0.0.256", Network::Loopback_Address, "Incorrect Server Address: <10.0.0.256>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    Write_Parameters(With(Standard_File, commented, c.line));
    EXPECT_EQ(Read_Message(), c.message);
    // The address is compared only after a successful read; in the refused rows that column is not
    // looked at.
    if (c.message[0] == '\0') {
      EXPECT_EQ(Parameter::Server_Address(), c.address);
    }
  }
}

TEST_F(ParameterTest, AnExistingFileIsNeverRewritten) {
  // The new line is not padded like the default text, so a file written anew in the standard
  // layout would differ from it.
  const std::string own = With(Standard_File, "Name                        = R-Seven", "Name = Mine");
  Write_Parameters(own);
  EXPECT_EQ(Read_Message(), "");
  EXPECT_EQ(Content_Of(Parameter::Filename()), own);
  EXPECT_EQ(Parameter::Telescope_Name(), "Mine Simulation");
}

// A line too long to be a setting is passed over and named in the log; the settings
// around it count.
TEST_F(ParameterTest, AnOverLongLineIsLoggedAndPassedOver) {
  // The log's settings must be in the data folder before Log::Start, which opens the log they
  // name.
  const std::string log_name = Application::Data_Directory() + "/test.log";
  std::ofstream(Application::Data_Directory() + "/Log.ini")
      << "[File]\nName = " << log_name << "\nFlush = True\n[Filter]\nCategories = Debug\n";
  Log::Start();
  Write_Parameters(With(Standard_File, "[Lx200]", "[Lx200]\n" + std::string(100'000, ';')));
  EXPECT_EQ(Read_Message(), "");
  EXPECT_EQ(Parameter::Lx200_Port(), 4030);
  EXPECT_EQ(Parameter::Elevation(), 42);
  // The log is stopped before its file is read.
  Log::Stop();
  EXPECT_NE(Content_Of(log_name).find("=> <E> Parameter - Line 20 too long in " + Parameter::Filename() + "\n"),
            std::string::npos)
      << Content_Of(log_name);
}

// A file that is no parameter file, or cannot be read, is named in the message with what
// is wrong with it, and stays as it is.
TEST_F(ParameterTest, AFileThatIsNoParameterFileIsNamedAndKept) {
  const std::string name = Parameter::Filename();
  // 4096 bytes from a generator with a fixed seed. The standard defines the output of mt19937, so
  // every run and platform gets the same content.
  std::string random(4096, '\0');
  std::mt19937 bits(23);
  for (char& c : random) c = static_cast<char>(bits());
  // An empty file, random bytes, and a well-formed settings file with a foreign section. The empty
  // one matters most: it is refused and left empty, whereas a missing file gets the default text.
  for (const std::string& content : {std::string(), random, std::string("[Window]\nWidth = 800\n")}) {
    SCOPED_TRACE(content.substr(0, 20));
    Write_Parameters(content);
    EXPECT_EQ(Read_Message(), name + " is no parameter file");
    EXPECT_EQ(Content_Of(name), content);
  }
  // A file without read permission (which does not stop the superuser) ...
  if (::geteuid() != 0) {
    Write_Parameters(Standard_File);
    std::filesystem::permissions(name, std::filesystem::perms::none);
    EXPECT_EQ(Read_Message(), "cannot read " + name);
    // Content_Of below needs the read permission back.
    std::filesystem::permissions(name, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_EQ(Content_Of(name), Standard_File);
  }
  // ... or a folder in its place.
  std::filesystem::remove(name);
  // The file has to be removed first, as a folder cannot be created under a name in use.
  std::filesystem::create_directory(name);
  EXPECT_EQ(Read_Message(), "cannot read " + name);
  EXPECT_TRUE(std::filesystem::is_directory(name));
  EXPECT_TRUE(std::filesystem::is_empty(name));
  std::filesystem::remove(name);
}

TEST_F(ParameterTest, TheTemplateFollowsThePlanetariumSite) {
  // A southern and western site below sea level, so that all three numbers come out negative in
  // the default text.
  Site("Here\tx\tThere\tX\t0\t12.5S\t70.25W\t-5\n");
  EXPECT_EQ(Read_Message(), "");
  const std::string text = Content_Of(Parameter::Filename());
  // The minus sign stands where a positive altitude has its space: "= 42m" but "=-5m". The
  // newlines at both ends make the search match a whole line.
  EXPECT_NE(text.find("\nAltitude  =-5m\n"), std::string::npos) << text;
  // 70.25 degrees west is 70 degrees and 0.25 * 60 = 15 minutes, with a minus sign.
  EXPECT_NE(text.find("\nLongitude = -70" + Deg + "15'00.00\"\n"), std::string::npos) << text;
  EXPECT_EQ(Parameter::Elevation(), -5);
}

// One degree of latitude is about 111 km, so 1.0e-5 degrees is about 1.1 m and 2.0e-5 about 2.2 m.
// The first row is off by the small step on both axes and is still home; the others are off by the
// large step on one axis alone and are not.
TEST_F(ParameterTest, HomeSiteWithinTwoMeters) {
  const struct {
    double latitude, longitude;
    Parameter::Location location;
  } cases[] = {{Parameter::Home_Latitude + 1.0e-5, Parameter::Home_Longitude + 1.0e-5, Parameter::Location::Home},
               {Parameter::Home_Latitude + 2.0e-5, Parameter::Home_Longitude, Parameter::Location::Unknown},
               {Parameter::Home_Latitude, Parameter::Home_Longitude - 2.0e-5, Parameter::Location::Unknown}};
  for (const auto& c : cases) {
    char line[128];
    // Nine decimals keep the offsets of 1.0e-5 degrees intact in the text.
    std::snprintf(line, sizeof line, "Here\tx\tThere\tX\t0\t%.9fN\t%.9fE\t400\n", c.latitude, c.longitude);
    Site(line);
    EXPECT_EQ(Parameter::Default_Location(), c.location) << line;
  }
  // The home template reads back too; its controller is looked up by name.
  Site("Here\tx\tThere\tX\t0\t" + std::to_string(Parameter::Home_Latitude) + "N\t" +
       std::to_string(Parameter::Home_Longitude) + "E\t400\n");
  // std::to_string keeps six decimals, so the coordinates are rounded by up to 5e-7 degrees. The
  // result of the read is dropped because the controller's name may not resolve on the machine
  // running the test; the file written is what counts.
  if (Parameter::Default_Location() == Parameter::Location::Home) {
    (void)Read_Message();
    const std::string text = Content_Of(Parameter::Filename());
    // The home template gives one number of steps for both axes, where the standard text has a
    // first and a second.
    EXPECT_NE(text.find("\nSteps Per Revolution = 2256000\n"), std::string::npos) << text;
    EXPECT_NE(text.find(std::string("\nIP Address           = ") + Parameter::Home_Controller_Host + ".local\n"),
              std::string::npos);
  }
}

// Each row has one departure from the valid file and the message it must give; an empty message
// marks a variant that is accepted. The steps are bounded below 2^28: 268435455 passes, 268435456
// does not. "None" is accepted for a serial port but "none" is not. With the Lx200 port removed,
// the port of [Stellarium] does not stand in for it, as keys are looked up within their section.
TEST_F(ParameterTest, ProblemsEndTheReadWithTheirMessage) {
  const std::string s = Standard_File;
  // This and the two below are lines of the standard text, repeated with their padding so that
  // With finds them.
  const std::string steps_1 = "First Steps Per Revolution  = 1232086";
  const std::string speeds = "Moving Speed List           = 6\"/s, 1'/s, 10'/s, 6" + Deg + "/s";
  const std::string mag = "Magnitude = 8.0";
  const struct {
    std::string file;
    std::string message;
  } cases[] = {
      {With(s, "Language = German", ""), "No language defined"},
      {With(s, "Language = German", "Language = Deutsch"), "Incorrect Language: <Deutsch>"},
      {With(s, "Language = German", "Language = german"), ""},
      // A message quotes the start of a long value only.
      {With(s, "Language = German", "Language = " + std::string(10'000, 'x')),
       "Incorrect Language: <" + std::string(Strings::Excerpt_Length, 'x') + "...>"},
      {With(s, "Latitude  = +48" + Deg + "51'12.27\"", "Latitude = abc"),
       "Incorrect Latitude: <abc> (a is not a number)"},
      // The character refused is quoted as written, whole: from a UTF-8 line, from a Latin-1
      // line, and one beyond Latin-1 (a prime).
      {With(s, speeds, "Moving Speed List = 6\"/s, 1'/s, 10'/s, 6.44" + Deg + "/s"),
       "Incorrect 4. value of Moving Speed List: <6\"/s, 1'/s, 10'/s, 6.44" + Deg + "/s> (unexpected: " + Deg + ")"},
      {With(s.substr(Bom.size()), "Latitude  = +48" + Deg + "51'12.27\"", "Latitude = 48.5\xB0"),
       "Incorrect Latitude: <48.5" + Deg + "> (unexpected: " + Deg + ")"},
      {With(s, "Latitude  = +48" + Deg + "51'12.27\"", "Latitude = 48" + Deg + "30\xE2\x80\xB2"),
       "Incorrect Latitude: <48" + Deg + "30\xE2\x80\xB2> (unexpected: \xE2\x80\xB2)"},
      {With(s, "Altitude  = 42m", "Altitude = 42"), "Incorrect Altitude: <42>"},
      {With(s, "Expert Mode                 = False", ""), "Parameter <Expert Mode> not defined"},
      {With(s, "IP Address                  = None", "Serial Port = none"), "Incorrect Serial Port: <none>"},
      {With(s, "IP Address                  = None", "Serial Port = COM100"), "Incorrect Serial Port: <COM100>"},
      {With(s, "IP Address                  = None", "Serial Port = None"), ""},
      {With(s, "IP Address                  = None", ""), "Parameter <IP Address> not defined"},
      {With(s, steps_1, steps_1 + "\nSteps Per Revolution = 1232086"),
       "The steps per revolution are defined more then once"},
      {With(s, steps_1, "First Steps Per Revolution = 268435455"), ""},
      {With(s, steps_1, "First Steps Per Revolution = 268435456"), "Too many steps per revolution"},
      {With(s, steps_1, "First Steps Per Revolution = 0"), "Incorrect First Steps Per Revolution: <0>"},
      {With(s, speeds, "Moving Speed List = 6\xC2\xB0/s"), "The speed list must contain at least two values"},
      {With(s, speeds, "Moving Speed List = 1'/s, 180\xC2\xB0/s"),
       "Incorrect 2. value of Moving Speed List: <1'/s, 180\xC2\xB0/s> (value too large)"},
      {With(s, speeds, "Moving Speed List = 1', 2'/s"), "Incorrect 1. value of Moving Speed List: <1', 2'/s>"},
      {With(s, "Port = 4030", "Port = 65536"), "Lx200 port number out of range"},
      {With(s, "Port = 4030", "Port = -1"), "Lx200 port number out of range"},
      {With(s, "Port = 4030", ""), "Lx200 port number out of range (Parameter <Port> not defined)"},
      {With(s, "Port      = 10001", "Port = x"), "Stellarium port number out of range (Incorrect Port: <x>)"},
      {With(s, mag, "Magnitude = 30.04"), "Magnitude out of range"},
      {With(s, mag, "Magnitude = bright"), "Magnitude out of range"},
      {With(s, mag, "Magnitude = 8.0\nProgram = /nonexistent/stellarium"),
       "Stellarium program file \"/nonexistent/stellarium\" not found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    Write_Parameters(c.file);
    EXPECT_EQ(Read_Message(), c.message);
  }
}

// Covers the two real connections, serial and UDP, then the rounding of the magnitude. Each part
// writes a new file and reads again in the same process, so it also shows that a later read
// replaces the earlier settings.
TEST_F(ParameterTest, ConnectionsAndMagnitudes) {
  const std::string s = Standard_File;
  const std::string ip = "IP Address                  = None";
  Write_Parameters(With(s, ip, "Serial Port = com7"));
  // An assertion that stops the test, since the connection asked for next is meaningful only after
  // a successful read.
  ASSERT_EQ(Read_Message(), "");
  const Parameter::Connection serial = Parameter::Telescope_Connection();
  EXPECT_EQ(serial.Kind, Parameter::Connection_Kind::Is_Serial);
  ASSERT_TRUE(serial.Port.has_value());
  // Serial ports are counted from 1 in the file and from 0 in the device name: com7 becomes ttyS6.
  // The lower case is accepted.
  EXPECT_EQ(serial.Port->Device(), "/dev/ttyS6");
  // With a real connection the name is the file's own, without the simulation's suffix.
  EXPECT_EQ(Parameter::Telescope_Name(), "R-Seven");

  Write_Parameters(With(s, ip, "IP Address = 127.0.0.1"));
  ASSERT_EQ(Read_Message(), "");
  const Parameter::Connection udp = Parameter::Telescope_Connection();
  EXPECT_EQ(udp.Kind, Parameter::Connection_Kind::Is_Udp);
  EXPECT_EQ(udp.Address, (Network::Socket_Address{Network::Loopback_Address, Parameter::Datagram_Port}));
  EXPECT_EQ(udp, Parameter::Telescope_Connection());
  // The socket is connected to the controller, so no other host's datagram is read as a report.
  sockaddr_in peer{};
  // getpeername takes the size of the buffer here and puts the size of the address in its place.
  socklen_t length = sizeof peer;
  // On a UDP socket this succeeds only after a connect, so the call itself is the proof; the
  // address and port below show to whom.
  ASSERT_EQ(getpeername(udp.Socket.The_Socket, reinterpret_cast<sockaddr*>(&peer), &length), 0);
  EXPECT_EQ(ntohs(peer.sin_port), Parameter::Datagram_Port);
  EXPECT_EQ(ntohl(peer.sin_addr.s_addr), 0x7F000001u);
  // Closed only now, as getpeername needs the open socket.
  Network::Udp::Close(udp.Socket);

  const struct {
    const char* line;
    // The magnitude is held in sixteenths, rounded to the nearest with halves away from zero:
    // 0.03125 * 16 = 0.5 gives 1, and -0.5 gives -1. The limit of 30 is 480 and applies after
    // rounding: 30.03 * 16 = 480.48 gives 480 and passes, while the 30.04 refused in the test
    // above gives 480.64 and so 481. Without the line the maximum is 480.
    std::int16_t sixteenths;
  } magnitudes[] = {{"Magnitude = 30", 480},    {"Magnitude = 30.03", 480},  {"Magnitude = -30.03", -480}, {"", 480},
                    {"Magnitude = 0.03125", 1}, {"Magnitude = -0.03125", -1}};
  for (const auto& m : magnitudes) {
    Write_Parameters(With(s, "Magnitude = 8.0", m.line));
    ASSERT_EQ(Read_Message(), "") << m.line;
    EXPECT_EQ(Parameter::Magnitude_Maximum().Sixteenths, m.sixteenths) << m.line;
  }
}

// The callback captures nothing, so it leaves what it saw in this variable and the next.
std::string Name_When_Connecting;
int Connect_Calls = 0;

TEST_F(ParameterTest, TheControllerIsConnectedOnceTheConnectionIsSettled) {
  // Counted by this run of the test alone (a repeated run counts anew).
  Connect_Calls = 0;
  Name_When_Connecting.clear();
  // The name is taken while the callback runs. Its suffix depends on the kind of connection, so it
  // tells whether that was already decided.
  Parameter::Set_Connect_Communication([] {
    ++Connect_Calls;
    Name_When_Connecting = Parameter::Telescope_Name();
  });
  EXPECT_EQ(Read_Message(), "");
  // Takes the callback out again, or reads in later tests of this process would still call it.
  Parameter::Set_Connect_Communication(nullptr);
  EXPECT_EQ(Connect_Calls, 1);
  // A bare "R-Seven" would mean that the callback ran before the connection was known to be
  // simulated.
  EXPECT_EQ(Name_When_Connecting, "R-Seven Simulation");
}

}  // namespace
