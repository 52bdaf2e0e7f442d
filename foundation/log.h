// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The program's one diagnostic log. Each unit logs through its own front end, a
// Log::Traces bound to the unit's category name:
//
//   namespace { Log::Traces Trace{"Motor"}; }
//   Trace.Write("connected");          // "Motor - connected" under "Motor"
//   Trace.Warning("late reply");       // "<W> Motor - late reply" under "Debug"
//   Trace.Termination(std::current_exception());   // in a thread's outer handler
//
// A front end looks its category up the first time it is used after Log::Start.
//
// Log.ini in the data folder decides whether there is a log, where it goes, how many
// lines a file holds before it rolls over to "<name>_2.<ext>", and which categories are
// written ([Filter] Categories = Motor, Udp, Debug  or  All). A missing Log.ini is
// written with logging switched off. A Log.ini that cannot be read (or a folder or a FIFO
// in its place, left as it is) leaves the run without a log, and standard error says so;
// a log file that cannot be opened without waiting (a FIFO nobody reads) does the same,
// silently.
//
// A line of the file reads " 45296.1234 (00012345) => Motor - connected": the local
// time of day in seconds, the calling thread's identifier and the text. A text always
// stays on its one line: its line breaks and other control characters (but tabs) are
// written as escapes ("\n", "\r", "\x1B"). Only the exception information of
// Write(reason, occurrence) spans several lines.
//
// A disabled line costs one bit test and no lock; callers that would build an
// expensive text test Is_Enabled first.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <string>

namespace Log {

using Category = std::uint32_t;

constexpr Category First_Category = 1;
constexpr Category Other_Category = 0x8000'0000u;
constexpr Category No_Categories = 0;
constexpr Category All_Categories = 0xFFFF'FFFFu;
constexpr int Max_Number_Of_Categories = 31;
inline constexpr const char* All_Categories_Id = "All";
inline constexpr const char* No_Categories_Id = "None";
inline constexpr const char* Debug_Category_Id = "Debug";
constexpr int Unlimited = 0;
constexpr int Default_Maximum_Size = 100000;
constexpr bool Default_Multiple_Files = false;
constexpr bool Default_Flush_After_Write = false;
constexpr double Log_Time_Delta = 0.0001;

// The unit's start-up: reads (or creates) Log.ini in the data folder and opens the log.
// Called once by the program's start-up after the data folder exists; calling it again
// (tests) first stops the log.
void Start();

// Closes the log and forgets its settings, so that Start can run again (tests).
void Stop();

// A counter that changes at every Start and Stop; front ends look their category up
// again when it has changed.
std::uint32_t Generation();

Category Lookup(const std::string& the_category);
bool Is_Enabled(Category the_category);
void Write(const std::string& the_string, Category the_category);
void Write(const std::string& the_string);
void Write(const std::string& reason, std::exception_ptr occurrence);
void Write(std::exception_ptr occurrence);
Category Debug();
constexpr Category Union(Category left, Category right) { return left | right; }

// The process-wide handler of an exception that nothing caught.
void Last_Chance_Handler(std::exception_ptr occurrence);

// The per-unit front end.
class Traces {
 public:
  explicit Traces(const char* id) : id_(id) {}
  bool Is_Enabled() const;
  void Write(const std::string& message) const;
  void Warning(const std::string& message) const;
  void Error(const std::string& message) const;
  void Termination(std::exception_ptr occurrence) const;
  const char* Id() const { return id_; }

 private:
  Category Category_Of() const;
  const char* id_;
  mutable std::atomic<std::uint64_t> cache_{0};  // generation << 32 | category, 0 = not looked up
};

}  // namespace Log

namespace Date_Time {
// The local date and time as "YYYY-MM-DD HH:MM:SS"; "" when the clock cannot be read.
std::string Image();
}  // namespace Date_Time
