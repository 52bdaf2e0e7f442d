// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "pointing/parameter.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <mutex>
#include <optional>
#include <vector>

#include "foundation/application.h"
#include "foundation/configuration.h"
#include "foundation/decimal.h"
#include "foundation/error.h"
#include "foundation/file.h"
#include "foundation/integer_image.h"
#include "foundation/log.h"
#include "foundation/real_image.h"
#include "foundation/strings.h"
#include "pointing/language.h"

namespace Parameter {

namespace {

// Loads the program's settings from its parameter file, writing a default file first when none
// exists, and serves them through plain accessors. Read resets one shared state and fills it
// section by section; small helpers fetch a text, strip its unit, convert it and check its range,
// and report bad input through Error. The connect operation has to be registered before Read,
// which calls it halfway, once the connection and drive constants stand. Until a value is read,
// its accessor returns the default from State, and a failed Read leaves the state partly filled.
Log::Traces Trace{"Parameter"};

// Units are matched as exact text at the end of a value and cut off before the angle is parsed, so
// the default file has to spell them the same way, down to the UTF-8 bytes of the superscript two.
constexpr const char* Speed_Unit = "/s";
constexpr const char* Acceleration_Unit = "/s\xC2\xB2";

// The initial values are what the accessors return before Read. They also stay in force for
// optional keys: without a Server Address the servers keep the loopback address, and without a
// Magnitude the limit stays at Last. Steps and clocks start at 1, the smallest number Number_Of
// accepts.
struct State {
  Angle::Value latitude, longitude;
  int altitude = 0;
  std::string telescope_name;
  bool is_expert_mode = false;
  bool is_synch_on_targets = false;
  Connection connection;
  int clocks_per_second = 1;
  Device::Steps_Per_Revolution steps{{1, 1}};
  Angle::Value park_azimuth, park_altitude, meridian_flip_offset;
  Angle::Values moving_speeds;
  Angle::Value first_acceleration, second_acceleration;
  Network::Port_Number lx200_port = 0;
  Network::Port_Number stellarium_port = 0;
  Network::Ip_Address server_address = Network::Loopback_Address;
  Stellarium::Magnitude magnitude_maximum{Stellarium::Magnitude::Last};
};

// Written by Read during start-up; only read afterwards.
State The_State;
Connect_Operation The_Connect_Operation = nullptr;

// ---- the default file -------------------------------------------------------------

void Put_Steps_Per_Revolution(std::vector<std::string>& lines, int steps, bool single_parameter) {
  // One key for both axes or one for each, never both forms: Read_Controller refuses a file that
  // holds the two together.
  if (single_parameter) {
    lines.push_back("Steps Per Revolution =" + Integer_Image::Image_Of(steps));
  } else {
    lines.push_back("First Steps Per Revolution  =" + Integer_Image::Image_Of(steps));
    lines.push_back("Second Steps Per Revolution =" + Integer_Image::Image_Of(steps));
  }
}

// Every line written here is parsed again by Read in the same start, so key names, units and
// number formats have to match what the reading functions expect.
std::vector<std::string> Default_Lines() {
  std::vector<std::string> lines;
  lines.push_back("[Localization]");
  lines.push_back("Language = " + Strings::Legible_Of(Language::Image_Of(Stellarium::Language())));
  lines.push_back("");
  // The location reported by Stellarium decides which telescope is described: the home one with
  // its controller's host name, or a generic one whose address None asks for no connection.
  if (Default_Location() == Location::Home) {
    lines.push_back("[Telescope]");
    lines.push_back(std::string("Name                 = ") + Home_Telescope_Name);
    lines.push_back(std::string("IP Address           = ") + Home_Controller_Host + ".local");
    Put_Steps_Per_Revolution(lines, 2256000, true);
    lines.push_back("Clocks Per Second    = 5000000");
    // The literal is split after the degree sign because a hex escape takes in every hex digit
    // that follows; joined up, the digits of the minutes would become part of the escape.
    lines.push_back(
        "Park Azimuth         = +137\xC2\xB0"
        "16'00.0\"");
    lines.push_back(
        "Park Altitude        = +5\xC2\xB0"
        "35'00.0\"");
    lines.push_back("Meridian Flip Offset = 5\xC2\xB0");
    lines.push_back("Moving Speed List    = 6\"/s, 1'/s, 10'/s, 6\xC2\xB0/s");
    lines.push_back("First Acceleration   = 6\xC2\xB0/s\xC2\xB2");
    lines.push_back("Second Acceleration  = 6\xC2\xB0/s\xC2\xB2");
    lines.push_back("Synch On Targets     = True");
    lines.push_back("Expert Mode          = True");
  } else {
    lines.push_back("[Telescope]");
    lines.push_back("Name                        = R-Seven");
    lines.push_back("IP Address                  = None");
    Put_Steps_Per_Revolution(lines, 1232086, false);
    lines.push_back("Clocks Per Second           = 5000000");
    lines.push_back(
        "Park Azimuth                = +180\xC2\xB0"
        "00'");
    lines.push_back(
        "Park Altitude               = +0\xC2\xB0"
        "00'");
    lines.push_back("Meridian Flip Offset        = 30\xC2\xB0");
    lines.push_back("Moving Speed List           = 6\"/s, 1'/s, 10'/s, 6\xC2\xB0/s");
    lines.push_back("First Acceleration          = 3\xC2\xB0/s\xC2\xB2");
    lines.push_back("Second Acceleration         = 3\xC2\xB0/s\xC2\xB2");
    lines.push_back("Synch On Targets            = True");
    lines.push_back("Expert Mode                 = False");
  }
  lines.push_back("");
  lines.push_back("[Lx200]");
  lines.push_back("Port = 4030");
  lines.push_back("");
  lines.push_back("[Stellarium]");
  lines.push_back("Port      = 10001");
  lines.push_back("Magnitude = 8.0");
  lines.push_back("");
  lines.push_back("[Network]");
  lines.push_back("; The LX200 and Stellarium servers accept only programs on this computer.");
  lines.push_back("; To let other computers connect, give the address to listen on: an address");
  lines.push_back("; of this computer, or 0.0.0.0 for every network interface. Anybody who can");
  lines.push_back("; reach that address can then move the telescope.");
  lines.push_back("; Server Address = 0.0.0.0");
  lines.push_back("");
  lines.push_back("[Site]");
  // Site angles are written as degree images, which Angle_Of reads back without a unit suffix of
  // its own.
  const auto image = [](double degrees) {
    return Angle::Image_Of(Angle::Of_Degrees(degrees), Angle::Units::In_Degrees, 2, true);
  };
  lines.push_back("Longitude = " + image(Stellarium::Longitude()));
  lines.push_back("Latitude  = " + image(Stellarium::Latitude()));
  // The m is required, since Read_Site asks for this unit and rejects a bare number.
  lines.push_back("Altitude  =" + Integer_Image::Image_Of(Stellarium::Altitude()) + "m");
  return lines;
}

void Create_Default_Parameters(const std::string& filename) {
  // The text starts with the UTF-8 byte order mark, as the values hold degree signs and
  // superscripts outside ASCII.
  std::string text(Strings::Bom_8);
  try {
    // Building the text and writing it fail with separate messages. The original exception goes to
    // the trace first, because the error raised afterwards no longer carries its cause.
    for (const std::string& line : Default_Lines()) text += line + '\n';
  } catch (...) {
    Trace.Termination(std::current_exception());
    Error::Raise_With("Internal Error - creating default parameters");
  }
  try {
    File::Write_Whole(filename, text);
  } catch (...) {
    Trace.Termination(std::current_exception());
    Error::Raise_With("Can't create " + filename);
  }
}

// ---- reading ------------------------------------------------------------------------

// A reading failure without a message of its own.
struct Incorrect {};

using Section = Configuration::Section_Handle;

// A missing key and an empty value both come back as an empty string, so callers cannot tell them
// apart and treat both as not given.
std::string String_Value_Of(const Section& section, const std::string& key) {
  return Configuration::Value_Of(section, key, "");
}

// For required keys: an absent or empty value ends the reading with an error that names the key.
// Optional keys go through String_Value_Of instead.
std::string String_Of(const Section& section, const std::string& key) {
  std::string value = String_Value_Of(section, key);
  if (value.empty()) Error::Raise_With("Parameter <" + key + "> not defined");
  return value;
}

// With the unit m, 350m becomes 350, while a plain 350 throws Incorrect. An empty unit returns the
// item unchanged. Callers catch Incorrect and turn it into a message with the key and the value.
std::string Image_Of(const std::string& item, const std::string& unit) {
  if (unit.empty()) return item;
  if (!item.ends_with(unit)) throw Incorrect{};
  return item.substr(0, item.size() - unit.size());
}

[[noreturn]] void Raise_Incorrect(const std::string& key, const std::string& value) {
  Error::Raise_With("Incorrect " + key + ": <" + Strings::Excerpt_Of(value) + ">");
}

std::int64_t Number_Of(const Section& section, const std::string& key) {
  const std::string value = String_Of(section, key);
  std::int64_t number = 0;
  // Zero and negative numbers are refused along with text that is no whole number, so callers get
  // at least 1 and only have to check the upper limit.
  if (!Decimal::Whole_Of(value, number) || number < 1) Raise_Incorrect(key, value);
  return number;
}

std::int64_t Whole_Value_Of(const Section& section, const std::string& key, const std::string& unit) {
  // Fetched outside the try block, so a missing key keeps its own message; only a wrong unit or a
  // malformed number is reported as incorrect. Negative numbers pass, which a site below sea level
  // needs.
  const std::string value = String_Of(section, key);
  std::int64_t number = 0;
  try {
    if (!Decimal::Whole_Of(Image_Of(value, unit), number)) throw Incorrect{};
  } catch (const Incorrect&) {
    Raise_Incorrect(key, value);
  }
  return number;
}

Angle::Value Angle_Of(const Section& section, const std::string& key, const std::string& unit) {
  const std::string value = String_Of(section, key);
  Trace.Write(key + ": " + value);
  try {
    // A missing unit and an unparsable angle both fall out of the empty handlers to the common
    // message below. Other exceptions pass through unchanged.
    return Angle::Value_Of(Image_Of(value, unit), Angle::Units::Default_Degrees);
  } catch (const Incorrect&) {
  } catch (const Error::Occurred&) {
  }
  Raise_Incorrect(key, value);
}

Device::Step_Number Step_Number_Of(const Section& section, const std::string& key) {
  const std::int64_t number = Number_Of(section, key);
  // Checked while the number is still 64 bits wide, since the cast to the step type could
  // otherwise change an oversized value without notice.
  if (number > Device::Step_Number_Last) Error::Raise_With("Too many steps per revolution");
  return static_cast<Device::Step_Number>(number);
}

bool Switch_Of(const Section& section, const std::string& key) {
  std::string value = String_Of(section, key);
  for (char& c : value) c = Strings::Lowercase_Of(c);
  // True in any mix of cases switches on. Any other text, such as yes or 1, counts as off without
  // an error; only an absent or empty value raises one.
  return value == "true";
}

Connection Prepare_Udp(const std::string& telescope) {
  try {
    Network::Ip_Address address;
    // The text is tried as a numeric address first, and only when that fails is it looked up as a
    // host name. The trace records the result of the lookup, as the file shows only the name.
    try {
      address = Network::Ip_Address_Of(telescope);
    } catch (...) {
      address = Network::Ip_Address_Of_Host(telescope);
      Trace.Write("IP address of: " + telescope + " = " + Network::Image_Of(address));
    }
    Connection result;
    result.Kind = Connection_Kind::Is_Udp;
    result.Address = Network::Address_Of(address, Datagram_Port);
    // Connected, so that only the controller's datagrams are taken as its reports.
    result.Socket = Network::Udp::Socket_For(Datagram_Port, result.Address, Datagram_Timeout);
    return result;
  } catch (...) {
    // A failed lookup and a socket that cannot be opened end in this same message.
    Error::Raise_With("Can't find the telescope " + Strings::Excerpt_Of(telescope));
  }
}

Connection Connection_Of(const Section& section) {
  // The serial port takes precedence: when it is given, even as None, the IP Address key is not
  // looked at. Without it, IP Address becomes a required key. None has to be spelled exactly so;
  // in other cases it would be taken for a port or host name.
  const std::string serial_port = String_Value_Of(section, "Serial Port");
  if (serial_port.empty()) {
    const std::string telescope = String_Of(section, "IP Address");
    if (telescope == "None") return Connection{};
    return Prepare_Udp(telescope);
  }
  if (serial_port == "None") return Connection{};
  Connection result;
  result.Kind = Connection_Kind::Is_Serial;
  try {
    result.Port = Serial_Io::Port(serial_port);
  } catch (...) {
    Error::Raise_With("Incorrect Serial Port: <" + Strings::Excerpt_Of(serial_port) + ">");
  }
  return result;
}

Angle::Values Moving_Speeds_Of(const Section& section) {
  const std::string text = String_Of(section, "Moving Speed List");
  Trace.Write("Moving Speed List: " + text);
  const Strings::Item parts = Strings::Item_Of(text, ',');
  Angle::Values speeds;
  // Elements are counted from 1, which also gives the position shown in the messages.
  for (Strings::Element_Index n = 1; n <= parts.Count(); ++n) {
    try {
      const Angle::Value speed = Angle::Value_Of(Image_Of(parts[n], Speed_Unit), Angle::Units::Default_Degrees);
      // Speeds have to stay below 180 degrees per second. This error is caught by the handler
      // below, so the user sees the position in the list and the whole list instead of this text.
      if (speed.Units >= Angle::Semi_Circle.Units) Error::Raise_With("value too large");
      speeds.push_back(speed);
    } catch (const Incorrect&) {
      Error::Raise_With("Incorrect " + std::to_string(n) + ". value of Moving Speed List: <" +
                        Strings::Excerpt_Of(text) + ">");
    } catch (const Error::Occurred&) {
      Error::Raise_With("Incorrect " + std::to_string(n) + ". value of Moving Speed List: <" +
                        Strings::Excerpt_Of(text) + ">");
    }
  }
  // The order of the list is kept and matters: Maximum_Speed takes the last entry, so the fastest
  // speed belongs at the end.
  if (speeds.size() < 2) Error::Raise_With("The speed list must contain at least two values");
  return speeds;
}

Network::Port_Number Port_Of(const Section& section, const char* message) {
  std::int64_t port = -1;
  try {
    // A missing key, a malformed number and a number out of range all lead to the caller's
    // message, which names the server concerned. The range is checked before the narrowing cast.
    port = Whole_Value_Of(section, "Port", "");
  } catch (const Error::Occurred&) {
    Error::Raise_With(message);
  }
  if (port < 0 || port > 65535) Error::Raise_With(message);
  return static_cast<Network::Port_Number>(port);
}

std::string Magnitude_Image(Stellarium::Magnitude m) {
  char image[16];
  std::snprintf(image, sizeof image, "%.1f", m.Value());
  // Numbers that are not negative get a blank where the minus sign would stand, so 8.0 becomes a
  // blank and 8.0. The trace text in front ends with its colon and relies on this.
  return m.Sixteenths < 0 ? std::string(image) : std::string(" ") + image;
}

// The sections of the file, in the order Read takes them.

void Define_Language(const Section& localization) {
  // Read without String_Of so that a missing language gets its own message. Define takes effect at
  // once and stays, even if a later section fails.
  const std::string language = String_Value_Of(localization, "Language");
  if (language.empty()) Error::Raise_With("No language defined");
  const std::optional<Language::Kind> kind = Language::Kind_Of(language);
  if (!kind) Error::Raise_With("Incorrect Language: <" + Strings::Excerpt_Of(language) + ">");
  Language::Define(*kind);
}

void Read_Site(const Section& site, State& s) {
  s.latitude = Angle_Of(site, "Latitude", "");
  s.longitude = Angle_Of(site, "Longitude", "");
  const std::int64_t altitude = Whole_Value_Of(site, "Altitude", "m");
  // The range is tested on the 64-bit number before it is narrowed to int; the text is fetched
  // again only to quote it in the message.
  if (altitude < std::numeric_limits<int>::min() || altitude > std::numeric_limits<int>::max()) {
    Raise_Incorrect("Altitude", String_Of(site, "Altitude"));
  }
  s.altitude = static_cast<int>(altitude);
}

// The telescope's name, the connection to its controller and the drive constants.
void Read_Controller(const Section& telescope, State& s) {
  s.telescope_name = String_Value_Of(telescope, "Name");
  Trace.Write("Name: " + s.telescope_name);
  s.is_expert_mode = Switch_Of(telescope, "Expert Mode");
  // Comes before the simulation test at the end, which depends on the kind of connection found
  // here.
  s.connection = Connection_Of(telescope);

  const std::int64_t clocks = Number_Of(telescope, "Clocks Per Second");
  if (clocks > std::numeric_limits<int>::max()) {
    Raise_Incorrect("Clocks Per Second", String_Of(telescope, "Clocks Per Second"));
  }
  s.clocks_per_second = static_cast<int>(clocks);
  // Presence is judged by a text that is not empty. One key of the pair is enough to clash with
  // the single key, but without the single key both are required. If none of the three is given,
  // the error names the first key of the pair.
  const bool has_single = !String_Value_Of(telescope, "Steps Per Revolution").empty();
  const bool has_pair = !String_Value_Of(telescope, "First Steps Per Revolution").empty() ||
                        !String_Value_Of(telescope, "Second Steps Per Revolution").empty();
  if (has_single && has_pair) Error::Raise_With("The steps per revolution are defined more then once");
  if (has_single) {
    const Device::Step_Number steps = Step_Number_Of(telescope, "Steps Per Revolution");
    s.steps[Device::D1] = steps;
    s.steps[Device::D2] = steps;
  } else {
    s.steps[Device::D1] = Step_Number_Of(telescope, "First Steps Per Revolution");
    s.steps[Device::D2] = Step_Number_Of(telescope, "Second Steps Per Revolution");
  }

  // The suffix becomes part of the stored name, so callers of Telescope_Name see that no real
  // mount is driven.
  if (s.connection.Kind == Connection_Kind::Is_Simulated) {
    s.telescope_name += " Simulation";
    Trace.Write("Telescope Simulation");
  }
}

// The park position, the meridian flip offset, the speeds and accelerations.
void Read_Movements(const Section& telescope, State& s) {
  s.park_azimuth = Angle_Of(telescope, "Park Azimuth", "");
  s.park_altitude = Angle_Of(telescope, "Park Altitude", "");
  s.meridian_flip_offset = Angle_Of(telescope, "Meridian Flip Offset", "");
  s.moving_speeds = Moving_Speeds_Of(telescope);
  // Accelerations must end in the unit with the superscript two: 6°/s² is cut to 6° before
  // parsing, and a value that ends in /s alone is refused.
  s.first_acceleration = Angle_Of(telescope, "First Acceleration", Acceleration_Unit);
  s.second_acceleration = Angle_Of(telescope, "Second Acceleration", Acceleration_Unit);
  s.is_synch_on_targets = Switch_Of(telescope, "Synch On Targets");
}

// The planetarium's port and magnitude limit; starts the planetarium program when one is named.
void Read_Stellarium(const Section& stellarium, State& s) {
  // Read first because the planetarium program is started below with this port.
  s.stellarium_port = Port_Of(stellarium, "Stellarium port number out of range");
  Trace.Write("Stellarium Port:" + Integer_Image::Image_Of(s.stellarium_port));

  const std::string magnitude = String_Value_Of(stellarium, "Magnitude");
  // An absent magnitude keeps the default limit. Text that is no number and a number outside the
  // range of Magnitude end in the same message, the second by way of the Constraint_Error caught
  // here.
  if (!magnitude.empty()) {
    double value = 0.0;
    if (!Decimal::Value_Of(magnitude, value)) Error::Raise_With("Magnitude out of range");
    try {
      s.magnitude_maximum = Stellarium::Magnitude_Of(value);
    } catch (const Constraint_Error&) {
      Error::Raise_With("Magnitude out of range");
    }
  }
  Trace.Write("Magnitude Maximum:" + Magnitude_Image(s.magnitude_maximum));

  const std::string program = String_Value_Of(stellarium, "Program");
  if (!program.empty()) {
    Trace.Write("Stellarium program file: \"" + program + "\"");
    // Tested separately so that a wrong path can be told from a program that exists but does not
    // start. Either one ends the reading.
    if (!File::Exists(program)) Error::Raise_With("Stellarium program file \"" + program + "\" not found");
    if (!Stellarium::Startup(program, s.stellarium_port)) Error::Raise_With("Stellarium not started");
  }
}

// A parameter file has at least one of its sections; an empty file, or one with other
// content, has none.
bool Is_Parameter_File(const Configuration::File_Handle& handle) {
  // A single known section is enough; whether the required keys are there is left to the section
  // readers. A new section that can stand alone in a file has to be added to this list.
  for (const char* name : {"Localization", "Site", "Telescope", "Lx200", "Stellarium", "Network"}) {
    if (Configuration::Handle_For(handle, name)) return true;
  }
  return false;
}

void Read_Network(const Section& network, State& s) {
  const std::string server_address = String_Value_Of(network, "Server Address");
  if (!server_address.empty()) {
    try {
      // Only a numeric address is accepted here, with no host lookup as there is for the
      // telescope.
      s.server_address = Network::Ip_Address_Of(server_address);
    } catch (const std::exception&) {
      Error::Raise_With("Incorrect Server Address: <" + Strings::Excerpt_Of(server_address) + ">");
    }
  }
  Trace.Write("Server Address: " + Network::Image_Of(s.server_address));
}

}  // namespace

Location Default_Location() {
  // Both coordinates have to lie within the same small angle, in degrees, of the home site. The
  // comparison uses the position from Stellarium, not the site in the parameter file, which may
  // not exist yet.
  if (std::abs(Stellarium::Latitude() - Home_Latitude) < Two_Meters &&
      std::abs(Stellarium::Longitude() - Home_Longitude) < Two_Meters) {
    return Location::Home;
  }
  return Location::Unknown;
}

// Has to be called before Read to have an effect. A null operation makes Read go on without
// connecting.
void Set_Connect_Communication(Connect_Operation connect) { The_Connect_Operation = connect; }

std::string Filename() { return Application::Composure(Application::Name(), "ini"); }

void Read(bool /*is_stepper_driver*/) {
  const std::string filename = Filename();
  // Whatever stands under the name is the user's: it is read, never replaced.
  if (File::Is_Missing(filename)) Create_Default_Parameters(filename);
  State& s = The_State;
  // Starting from defaults keeps a second Read from inheriting optional values of the first. The
  // readers fill the shared state directly rather than a copy, so the connect operation can
  // already use the accessors during Read.
  s = State{};
  // A file without read permission cannot be read, nor can a folder or a FIFO in its place
  // (which is never opened: the start would wait for a writer).
  if (!File::Is_Readable(filename)) Error::Raise_With("cannot read " + filename);
  // Remarks made while the file is parsed go to the trace as errors.
  const Configuration::File_Handle handle =
      Configuration::Handle_For(filename, [](const std::string& text) { Trace.Error(text); });
  if (!Is_Parameter_File(handle)) Error::Raise_With(filename + " is no parameter file");
  Define_Language(Configuration::Handle_For(handle, "Localization"));
  Read_Site(Configuration::Handle_For(handle, "Site"), s);
  const Section telescope = Configuration::Handle_For(handle, "Telescope");
  Read_Controller(telescope, s);
  // The mount drive reads the connection and the drive constants as it connects.
  if (The_Connect_Operation != nullptr) The_Connect_Operation();
  // These values follow the connect operation, which would therefore still find the defaults for
  // park position, speeds and accelerations if it asked for them.
  Read_Movements(telescope, s);
  s.lx200_port = Port_Of(Configuration::Handle_For(handle, "Lx200"), "Lx200 port number out of range");
  Trace.Write("Lx200 Port:" + Integer_Image::Image_Of(s.lx200_port));
  Read_Stellarium(Configuration::Handle_For(handle, "Stellarium"), s);
  Read_Network(Configuration::Handle_For(handle, "Network"), s);
  // These two lines trace the position from Stellarium, which can differ from the site just read
  // from the file.
  Trace.Write("Home_Longitude = " + Real_Image::Image_Of(Stellarium::Longitude()));
  Trace.Write("Home_Latitude  = " + Real_Image::Image_Of(Stellarium::Latitude()));
}

// Clears the registered operation as well as the values, so a test that expects Read to connect
// has to register it again.
void Reset_For_Tests() {
  The_State = State{};
  The_Connect_Operation = nullptr;
}

Angle::Value Latitude() { return The_State.latitude; }
Angle::Value Longitude() { return The_State.longitude; }
int Elevation() { return The_State.altitude; }
// The mount's pole is taken to stand at the site latitude. Numerics asks for the two separately,
// so a mount with another tilt would need a change only here.
Angle::Value Pole_Height() { return The_State.latitude; }
std::string Telescope_Name() { return The_State.telescope_name; }
Connection Telescope_Connection() { return The_State.connection; }
Device::Steps_Per_Revolution Steps_Per_Revolution() { return The_State.steps; }
int Clocks_Per_Second() { return The_State.clocks_per_second; }
Angle::Value Park_Azimuth() { return The_State.park_azimuth; }
Angle::Value Park_Altitude() { return The_State.park_altitude; }
Angle::Value Meridian_Flip_Offset() { return The_State.meridian_flip_offset; }
Angle::Values Moving_Speeds() { return The_State.moving_speeds; }
// The last entry of the list, not a computed maximum. Before Read the list is empty and the result
// is zero, as back on an empty list would be undefined.
Angle::Value Maximum_Speed() { return The_State.moving_speeds.empty() ? Angle::Zero : The_State.moving_speeds.back(); }
Angle::Value First_Acceleration() { return The_State.first_acceleration; }
Angle::Value Second_Acceleration() { return The_State.second_acceleration; }
bool Synch_On_Targets() { return The_State.is_synch_on_targets; }
bool Expert_Mode() { return The_State.is_expert_mode; }
Network::Port_Number Lx200_Port() { return The_State.lx200_port; }
Network::Port_Number Stellarium_Port() { return The_State.stellarium_port; }
Network::Ip_Address Server_Address() { return The_State.server_address; }
Stellarium::Magnitude Magnitude_Maximum() { return The_State.magnitude_maximum; }

}  // namespace Parameter
