// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The one seam through which the program reads the calendar clock and the local
// time-zone offset, and waits for a moment of that clock. Tests replace the source
// with a Manual clock that they set and advance, so nothing depends on today's date
// and no test sleeps for real.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace Os::Clock {

using Time_Point = std::chrono::system_clock::time_point;  // UTC
using Duration = std::chrono::system_clock::duration;

class Source {
 public:
  virtual ~Source() = default;
  virtual Time_Point Now() = 0;
  // Offset of local civil time from UTC at the given moment (east positive).
  virtual std::chrono::seconds Utc_Offset(Time_Point at) = 0;
  // Blocks the caller until Now() >= until (or returns at once when it is).
  virtual void Sleep_Until(Time_Point until) = 0;
  // Waits on Condition, whose mutex the caller holds through Guard, until it is notified
  // or the clock may have reached Until. It may return early: the caller tests its own
  // condition and the time again. This one looks at the clock again every millisecond.
  virtual void Wait_Until(std::condition_variable& condition, std::unique_lock<std::mutex>& guard, Time_Point until);
};

// The source in use: the system clock unless a test has set another.
Time_Point Now();
std::chrono::seconds Utc_Offset(Time_Point at);
inline std::chrono::seconds Utc_Offset() { return Utc_Offset(Now()); }
void Sleep_Until(Time_Point until);
void Sleep_For(Duration span);
// A wait for a condition that also ends at a moment of the clock (Source::Wait_Until):
//
//   std::unique_lock guard(lock);
//   while (!ready && Os::Clock::Now() < until) Os::Clock::Wait_Until(changed, guard, until);
void Wait_Until(std::condition_variable& condition, std::unique_lock<std::mutex>& guard, Time_Point until);

// Replaces the source (nullptr restores the system clock). The source must outlive its use.
void Set_Source(Source* source);

// The system's calendar clock and time-zone rules.
class System final : public Source {
 public:
  Time_Point Now() override;
  std::chrono::seconds Utc_Offset(Time_Point at) override;
  void Sleep_Until(Time_Point until) override;
  // Waits on the steady clock, so that a change of the calendar clock neither stretches
  // nor cuts the wait short beyond one return.
  void Wait_Until(std::condition_variable& condition, std::unique_lock<std::mutex>& guard, Time_Point until) override;
};

// A clock that stands still until it is set or advanced; sleepers wake when the time
// they wait for is reached. Its zone offset is fixed.
class Manual final : public Source {
 public:
  explicit Manual(Time_Point start, std::chrono::seconds utc_offset = std::chrono::seconds(0));
  Time_Point Now() override;
  std::chrono::seconds Utc_Offset(Time_Point at) override;
  void Sleep_Until(Time_Point until) override;

  void Set(Time_Point to);
  void Advance(Duration by);
  void Set_Utc_Offset(std::chrono::seconds offset);

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  Time_Point now_;
  std::chrono::seconds offset_;
};

// Sets a source for the life of a scope (tests).
class Scoped_Source {
 public:
  explicit Scoped_Source(Source& source) { Set_Source(&source); }
  ~Scoped_Source() { Set_Source(nullptr); }
  Scoped_Source(const Scoped_Source&) = delete;
  Scoped_Source& operator=(const Scoped_Source&) = delete;
};

// A UTC moment from its calendar parts (proleptic Gregorian), for tests and readers.
Time_Point Utc(int year, int month, int day, int hour = 0, int minute = 0, double second = 0.0);

}  // namespace Os::Clock
