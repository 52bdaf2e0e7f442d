// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The program's name and version, and its per-user data folder
// "$HOME/.Silver Pelican/Quorvale", which holds the parameter file, the log settings
// and the log, the favorites, the ephemeris files and the folders of the state files.
// Every file name in it is made with Application::Composure:
//
//   Application::Composure("Log", "ini")      // <data folder>/Log.ini
//   Application::Composure("Data")            // <data folder>/Data (not created)
//
// The template Applications places the data folder of a company and a product; the
// program's own instance has the company "Silver Pelican" and no product, so its folder
// is named after the program. An instance with no company and a product places it at
// "$HOME/.<product>".
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

class Applications {
 public:
  Applications(std::string company, std::string product);

  // Fixes the data folder and creates it (with all missing parents) when it does not
  // exist; when that fails in any way ($HOME missing, an invalid name, a folder that
  // cannot be made), the data folder is the current working folder. Runs by itself on
  // first use; running it again finds the folder anew.
  void Start();

  std::string Data_Directory();
  // True when Start fell back to the working folder: the data folder is not the
  // program's own, so nothing in it may be deleted on the program's behalf.
  bool Is_Working_Folder();
  // The data folder, '/' (unless the folder ends with one), Filename, and '.' and
  // Extension when Extension is not empty; File::Name_Error when that name is not a
  // valid simple name.
  std::string Composure(const std::string& filename, const std::string& extension);
  // A folder inside the data folder, composed the same way; it is not created.
  std::string Composure(const std::string& directory);

  // For tests: forgets the data folder, as before the first Start (nothing is created).
  void Reset_For_Tests();

 private:
  std::string company_;
  std::string product_;
  std::mutex lock_;
  bool started_ = false;
  bool is_working_folder_ = false;
  std::string data_directory_;
};

namespace Application {

inline constexpr const char* Company = "Silver Pelican";
inline constexpr const char* Product = "";

// The program's instance.
Applications& Instance();

void Start();
// Os::Application::Name.
std::string Name();
// Os::Application::Version, or "no information" when that fails in any way.
std::string Version();
std::string Data_Directory();
bool Is_Working_Folder();
std::string Composure(const std::string& filename, const std::string& extension);
std::string Composure(const std::string& directory);

// For tests: the instance forgets its data folder (Applications::Reset_For_Tests).
void Reset_For_Tests();

}  // namespace Application

// The version number the program carries in its source.
namespace Program {

namespace Detail {
// The n-th decimal number of a version text "major.minor.revision".
constexpr unsigned Number_Of(const char* text, int n) {
  unsigned value = 0;
  for (; *text != '\0'; ++text) {
    if (*text == '.') {
      if (n-- == 0) return value;
      value = 0;
    } else {
      value = value * 10 + static_cast<unsigned>(*text - '0');
    }
  }
  return n == 0 ? value : 0;
}
}  // namespace Detail

#ifdef QUORVALE_VERSION
inline constexpr const char* Version_Text = QUORVALE_VERSION;
#else
inline constexpr const char* Version_Text = "0.0.0";
#endif

inline constexpr unsigned Major_Id = Detail::Number_Of(Version_Text, 0);
inline constexpr unsigned Minor_Id = Detail::Number_Of(Version_Text, 1);
inline constexpr unsigned Revision = Detail::Number_Of(Version_Text, 2);

// "1.5.3": major, minor and revision in decimal, separated by ".".
std::string Version();
// The words major, minor, 0 and revision packed with the first as the least
// significant 16 bits.
std::uint64_t Fixed_Version();

}  // namespace Program
