// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "pointing/stellarium.h"

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <mutex>

#include "comms/network_tcp.h"
#include "foundation/configuration.h"
#include "foundation/decimal.h"
#include "foundation/file.h"
#include "foundation/line_reader.h"
#include "foundation/log.h"
#include "foundation/os_process.h"
#include "foundation/strings.h"

namespace Stellarium {

namespace {

// Gathers the planetarium's settings into one State and serves them through accessors that take no
// lock. Start finds the data folder, reads config.ini, then uses its entries to choose the
// landscape and the site, and installs the result in one move; it must therefore finish before
// other threads call the accessors. Startup and Shutdown stand apart from this: they share only
// the process id, under Process_Lock.
Log::Traces Trace{"Stellarium"};

struct State {
  std::string application_data_directory;
  Configuration::Section_Handle init_location;
  Configuration::Section_Handle localization;
  std::string landscape_name, location, last_location, sky_locale;
  std::string satellites_json;
  std::string landscapes_directory;
  // The folder the picture is looked up in. Read_Landscape switches it to the installed landscape
  // when the settings come from there.
  File::Folder landscape_directory;
  Configuration::Section_Handle landscape_section;
  std::string landscape_configuration;  // the landscape.ini read ("" when none)
  double latitude = Paris_Latitude;
  double longitude = Paris_Longitude;
  int altitude = Paris_Altitude;
};

// Written by Start before any thread runs; only read afterwards.
State The_State;
std::mutex Process_Lock;
// Defined only once Startup has itself created a process, not when it found a planetarium already
// running.
Os::Process::Id The_Process_Id;

// The flag tells an unset variable from one set to an empty text, which the returned string alone
// cannot do.
std::string Environment_Value(const char* name, bool& is_defined) {
  const char* value = std::getenv(name);
  is_defined = value != nullptr;
  return is_defined ? std::string(value) : std::string();
}

std::string Current_Folder() {
  char buffer[4096];
  // getcwd fails when the path does not fit the buffer or the folder has been removed; "." still
  // names the current folder for relative access.
  return ::getcwd(buffer, sizeof buffer) != nullptr ? std::string(buffer) : std::string(".");
}

// Falls back to the current folder when HOME is unset or empty, or when the folder cannot be
// checked or made, so that Start always has a folder to go on with.
std::string Default_Directory() {
  try {
    bool has_home = false;
    const std::string home = Environment_Value("HOME", has_home);
    if (!has_home || home.empty()) return Current_Folder();
    const std::string folder = File::Folder_Of(home, ".stellarium").Path();
    if (!File::Directory_Exists(folder)) File::Create_Directory(folder);
    return folder;
  } catch (...) {
    return Current_Folder();
  }
}

std::string Data_Directory_Of() {
  const std::string default_directory = Default_Directory();
  bool is_defined = false;
  const std::string value = Environment_Value("STELLARIUM_DATA_PATH", is_defined);
  if (!is_defined) return default_directory;
  if (File::Directory_Exists(value)) {
    Trace.Write("Data Directory " + value + " used from STELLARIUM_DATA_PATH");
    return value;
  }
  // A variable that is set but names no folder does not lead back to the default folder.
  Trace.Error("Data Directory " + value + " not found");
  return "";
}

// What is wrong with a file read, for the log.
void Tell_Error(const std::string& text) { Trace.Error(text); }

// Whether the planetarium's file can be read. One that stands there but cannot be read (a
// folder, a file without read permission, a FIFO, which is never opened: the start would
// wait for a writer) is logged as such, and the caller goes on as without it.
bool Is_Readable(const std::string& filename) {
  if (File::Is_Readable(filename)) return true;
  if (!File::Is_Missing(filename)) Trace.Error("cannot read " + filename);
  return false;
}

// Tries the user's landscape.ini first, then the installed one of the same name. Needs
// landscape_name, landscapes_directory and landscape_directory already set in s. When neither file
// is readable the name stays empty, which is also how Start asks for a configuration without a
// file.
void Read_Landscape(State& s, const std::string& system_landscapes) {
  std::string name;
  try {
    std::string candidate = File::Composure(s.landscape_directory, "landscape", "ini");
    if (Is_Readable(candidate)) {
      Trace.Write("Landscape configuration: " + candidate);
      name = candidate;
    } else {
      Trace.Warning("Landscape configuration " + candidate + " not defined by user");
      if (!s.landscape_name.empty()) {
        const File::Folder installed = File::Folder_Of(system_landscapes, s.landscape_name);
        const std::string system_candidate = File::Composure(installed, "landscape", "ini");
        if (Is_Readable(system_candidate)) {
          Trace.Write("Landscape configuration: " + system_candidate);
          name = system_candidate;
          // Folder and settings must change together, since Landscape_Filename joins the picture
          // named in the settings to this folder.
          s.landscape_directory = installed;
        }
      }
    }
  } catch (...) {
    Trace.Warning("No landsape defined by user in " + s.landscapes_directory);
    // The exception may have come after a name was chosen; clearing it keeps a half-made choice
    // from being read.
    name.clear();
  }
  const Configuration::File_Handle config = Configuration::Handle_For(name, Tell_Error);
  s.landscape_section = Configuration::Handle_For(config, "landscape");
  s.landscape_configuration = name;
}

// Applies only when the location is "auto". Items count from 1, so "47.37,8.54,400" gives latitude
// 47.37 and longitude 8.54; further items are ignored and the altitude becomes 0.
bool Automatic_Location(State& s) {
  if (s.location != "auto" || s.last_location.empty()) return false;
  const Strings::Item parts = Strings::Item_Of(s.last_location, ',');
  // Parsed into locals so that a failure on the second number leaves s as it was.
  double latitude = 0.0, longitude = 0.0;
  if (parts.Count() >= 2 && Decimal::Value_Of(parts[1], latitude) && Decimal::Value_Of(parts[2], longitude)) {
    Trace.Write("automatic location => " + s.last_location);
    s.latitude = latitude;
    s.longitude = longitude;
    s.altitude = 0;
    return true;
  }
  Trace.Error("automatic location handling failed");
  return false;
}

// A coordinate of user_locations.txt: a decimal number followed by one letter, which
// is Positive for the positive half.
bool Coordinate_Of(const std::string& field, char positive, double& value) {
  if (field.size() < 2) return false;
  if (!Decimal::Value_Of(field.substr(0, field.size() - 1), value)) return false;
  // Any letter other than the positive one negates: with 'E' as positive, "8.54E" gives 8.54 and
  // "8.54W" gives -8.54.
  if (field.back() != positive) value = -value;
  return true;
}

// Searches for the line whose fields 1 and 3, joined by a comma and a space, equal the configured
// location: "Bern" and "Switzerland" match "Bern, Switzerland". The first match decides; if its
// coordinates are bad, later lines are not tried. On false, s is unchanged.
bool User_Location(State& s, const std::string& filename) {
  if (File::Is_Missing(filename)) {
    Trace.Warning(filename + " not found");
    return false;
  }
  std::ifstream file;
  // A file that is not readable is left unopened, so the check below covers it together with a
  // failed open.
  if (Is_Readable(filename)) file.open(filename, std::ios::binary);
  if (!file.is_open()) {
    Trace.Error("user location handling failed");
    return false;
  }
  Line_Reader::Lines lines(file, filename);
  std::string line;
  for (;;) {
    const Line_Reader::Outcome outcome = lines.Get(line);
    if (outcome == Line_Reader::Outcome::End) break;
    if (outcome == Line_Reader::Outcome::Too_Long) {
      Trace.Error(lines.Too_Long_Text());
      Trace.Error("user location handling failed");
      // One line too long ends the search, even if the wanted site stands further down.
      return false;
    }
    // With CR LF line ends the carriage return would otherwise stick to the last field and could
    // spoil the altitude's conversion.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const Strings::Item fields = Strings::Item_Of(line, '\t');
    // Comment lines and lines too short to name a site name none.
    if (fields.Count() < 3 || line.starts_with('#')) continue;
    if (fields[1] + ", " + fields[3] != s.location) continue;
    double latitude = 0.0, longitude = 0.0;
    std::int32_t altitude = 0;
    // The count is tested first, so fields 6 to 8 are looked at only when they exist.
    if (fields.Count() >= 8 && Coordinate_Of(fields[6], 'N', latitude) && Coordinate_Of(fields[7], 'E', longitude) &&
        Configuration::Integer_Of(fields[8], altitude)) {
      Trace.Write("user location => " + s.location);
      s.latitude = latitude;
      s.longitude = longitude;
      s.altitude = altitude;
      return true;
    }
    Trace.Error("user location handling failed");
    return false;
  }
  // The loop also ends when reading breaks off; bad() tells that from a plain end of file without
  // a match.
  if (file.bad()) Trace.Error("user location handling failed");
  return false;
}

// The first source that succeeds wins: automatic, then the user's list, then Paris. A configured
// place that is not in the user's list also ends up as Paris.
void Read_Location(State& s, const std::string& user_locations_filename) {
  if (Automatic_Location(s)) return;
  if (User_Location(s, user_locations_filename)) return;
  Trace.Write("location Paris => " + s.last_location);
  s.latitude = Paris_Latitude;
  s.longitude = Paris_Longitude;
  s.altitude = Paris_Altitude;
}

}  // namespace

Magnitude Magnitude_Of(double value) {
  const double steps = value * 16.0;
  // Written as a negation because each comparison with a NaN is false, so a NaN is refused here
  // too.
  if (!(std::abs(steps) < 1.0e6)) throw Constraint_Error("magnitude out of range");
  // Rounds halves away from zero on both sides: 16.5 steps become 17 and -16.5 become -17.
  const double rounded = steps >= 0.0 ? std::floor(steps + 0.5) : -std::floor(-steps + 0.5);
  // Tested after rounding, so 30.03 (480.48 steps) is accepted as 480, while 30.04 (480.64 steps)
  // becomes 481 and is refused. What passes fits the 16-bit field.
  if (rounded < Magnitude::First || rounded > Magnitude::Last) throw Constraint_Error("magnitude out of range");
  return Magnitude{static_cast<std::int16_t>(rounded)};
}

void Start(const std::string& system_landscapes) {
  State s;
  s.application_data_directory = Data_Directory_Of();
  // A reference into s, valid for use only until s is moved from at the end.
  const std::string& folder = s.application_data_directory;
  const std::string config_filename = File::Composure(folder, "config", "ini");
  // Without a readable config.ini the sections come from a configuration with no file, and the
  // settings below take their empty defaults.
  const Configuration::File_Handle config = Is_Readable(config_filename)
                                                ? Configuration::Handle_For(config_filename, Tell_Error)
                                                : Configuration::Handle_For("");
  s.init_location = Configuration::Handle_For(config, "init_location");
  s.localization = Configuration::Handle_For(config, "localization");
  s.landscape_name = Configuration::Value_Of(s.init_location, "landscape_name", "");
  s.location = Configuration::Value_Of(s.init_location, "location", "");
  s.last_location = Configuration::Value_Of(s.init_location, "last_location", "");
  s.sky_locale = Configuration::Value_Of(s.localization, "sky_locale", "");

  const File::Folder data_directory = File::Folder_Of(folder, "data");
  const std::string user_locations_filename = File::Composure(data_directory, "user_locations", "txt");
  const File::Folder satellites_directory = File::Folder_Of(folder, "modules") + "Satellites";
  s.satellites_json = File::Composure(satellites_directory, "satellites", "json");
  s.landscapes_directory = folder + File::Folder_Separator() + "landscapes";
  s.landscape_directory = File::Folder_Of(s.landscapes_directory, s.landscape_name);
  // Both calls rely on the fields filled above, so they must follow the reading of config.ini.
  Read_Landscape(s, system_landscapes);
  Read_Location(s, user_locations_filename);
  The_State = std::move(s);
}

double Latitude() { return The_State.latitude; }
double Longitude() { return The_State.longitude; }
int Altitude() { return The_State.altitude; }
std::string Application_Data_Directory() { return The_State.application_data_directory; }

Language::Kind Language() {
  const std::string& locale = The_State.sky_locale;
  if (locale.size() >= 2) {
    // The first two letters decide, so "de" and "de_AT" are both German. Other codes and locales
    // shorter than two letters give English.
    const std::string code = locale.substr(0, 2);
    if (code == "fr") return Language::Kind::French;
    if (code == "de") return Language::Kind::German;
    if (code == "el") return Language::Kind::Greek;
    if (code == "it") return Language::Kind::Italian;
    if (code == "es") return Language::Kind::Spanish;
  }
  return Language::Kind::English;
}

std::string Satellites_Filename() {
  // Readability is tested at each call, not in Start, so a file that appears later is found.
  if (!The_State.satellites_json.empty() && Is_Readable(The_State.satellites_json)) {
    Trace.Write("Satellites filename: " + The_State.satellites_json);
    return The_State.satellites_json;
  }
  Trace.Warning("No satellites defined");
  return "";
}

std::string Landscape_Filename() {
  const std::string picture = Configuration::Value_Of(The_State.landscape_section, "maptex", "");
  if (!picture.empty()) return File::Composure(The_State.landscape_directory, picture);
  // What the user is to mend is the landscape's configuration, not its folder.
  if (!The_State.landscape_configuration.empty()) {
    Trace.Error("no panorama picture (maptex) in " + The_State.landscape_configuration);
  }
  return "";
}

double Landscape_Rotation() {
  double rotation = 0.0;
  if (Decimal::Value_Of(Configuration::Value_Of(The_State.landscape_section, "angle_rotatez", ""), rotation)) {
    return rotation;
  }
  Trace.Error("Incorrect landscape rotation angle (assumed 0.0)");
  return 0.0;
}

// Listens briefly on the server's own port, so it has to run before that server takes the port;
// otherwise the listener cannot be made and the program is started even if one is running.
bool Startup(const std::string& filename, Network::Port_Number the_port) {
  // A planetarium that runs keeps trying to connect its telescope client to our port.
  try {
    const Network::Tcp::Listener_Socket listener =
        Network::Tcp::Create_Socket_For(the_port, Network::Tcp::Protocol::Raw);
    try {
      Network::Ip_Address client_address;
      const Network::Tcp::Socket client =
          Network::Tcp::Accept_Client_From(listener, client_address, std::chrono::seconds(1));
      // The connection only proves that a planetarium is there. Both sockets are closed so that
      // the port is free again for the real server.
      Network::Tcp::Close(client);
      Network::Tcp::Close(listener);
      return true;
    } catch (...) {
      // Nobody connected in time, or the accept failed. The listener must not keep the port while
      // the program is started below.
      Network::Tcp::Close(listener);
    }
  } catch (...) {
    // The port is taken, or the listener failed: start the program.
  }
  try {
    const Os::Process::Id id = Os::Process::Create(filename, {}, {}, "", Os::Process::No_Handle, Os::Process::No_Handle,
                                                   Os::Process::No_Handle, Os::Process::Console_Type::Normal);
    // Locked only to store the id, so a slow process start does not hold up Shutdown.
    std::lock_guard lock(Process_Lock);
    The_Process_Id = id;
    return true;
  } catch (...) {
    return false;
  }
}

void Shutdown() {
  std::lock_guard lock(Process_Lock);
  // Also the case when Startup found a planetarium already running: that one is left alone.
  if (!The_Process_Id.Is_Defined) {  // none was started
    Trace.Write("already terminated");
    return;
  }
  try {
    Os::Process::Terminate_With(The_Process_Id);
  } catch (...) {
    Trace.Write("already terminated");
  }
}

void Reset_For_Tests() {
  The_State = State{};
  std::lock_guard lock(Process_Lock);
  The_Process_Id = {};
}

}  // namespace Stellarium
