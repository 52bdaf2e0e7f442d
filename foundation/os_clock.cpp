// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "foundation/os_clock.h"

#include <atomic>
#include <cmath>
#include <ctime>
#include <thread>

namespace Os::Clock {

namespace {
// Sends each reading of the calendar clock, and each wait for one of its moments, through one
// replaceable source. The pointer to it is atomic and loaded anew at every call, and null selects
// the real clock, so nothing needs setting up first. The manual clock keeps its time and offset
// under a mutex; a change of its time wakes the sleepers, who then test their own moment again.
std::atomic<Source*> the_source{nullptr};  // null: the system clock

// Never destroyed: closing code that runs while the process ends still reads the clock.
Source& Current() {
  static System& the_system = *new System;
  Source* source = the_source.load();
  return source ? *source : the_system;
}
}  // namespace

Time_Point Now() { return Current().Now(); }
std::chrono::seconds Utc_Offset(Time_Point at) { return Current().Utc_Offset(at); }
void Sleep_Until(Time_Point until) { Current().Sleep_Until(until); }
void Sleep_For(Duration span) { Sleep_Until(Now() + span); }
void Wait_Until(std::condition_variable& condition, std::unique_lock<std::mutex>& guard, Time_Point until) {
  Current().Wait_Until(condition, guard, until);
}

void Source::Wait_Until(std::condition_variable& condition, std::unique_lock<std::mutex>& guard, Time_Point until) {
  // A source such as Manual can be advanced without notifying the caller's condition, so the wait
  // is cut into real milliseconds after which the caller looks at the clock again.
  if (Now() < until) condition.wait_for(guard, std::chrono::milliseconds(1));
}

void Set_Source(Source* source) { the_source.store(source); }

Time_Point System::Now() { return std::chrono::system_clock::now(); }

std::chrono::seconds System::Utc_Offset(Time_Point at) {
  const std::time_t t = std::chrono::system_clock::to_time_t(at);
  std::tm local{};
  if (localtime_r(&t, &local) == nullptr) return std::chrono::seconds(0);
  return std::chrono::seconds(local.tm_gmtoff);
}

void System::Sleep_Until(Time_Point until) { std::this_thread::sleep_until(until); }

void System::Wait_Until(std::condition_variable& condition, std::unique_lock<std::mutex>& guard, Time_Point until) {
  // A moment already reached gives zero or less, and the call returns at once without releasing
  // the mutex.
  const Duration left = until - Now();
  if (left > Duration::zero()) condition.wait_for(guard, left);
}

Manual::Manual(Time_Point start, std::chrono::seconds utc_offset) : now_(start), offset_(utc_offset) {}

Time_Point Manual::Now() {
  std::lock_guard<std::mutex> guard(lock_);
  return now_;
}

std::chrono::seconds Manual::Utc_Offset(Time_Point) {
  std::lock_guard<std::mutex> guard(lock_);
  return offset_;
}

void Manual::Sleep_Until(Time_Point until) {
  std::unique_lock<std::mutex> guard(lock_);
  changed_.wait(guard, [&] { return now_ >= until; });
}

void Manual::Set(Time_Point to) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    now_ = to;
  }
  // Notifying after the mutex is released spares the woken sleepers from blocking on it straight
  // away.
  changed_.notify_all();
}

void Manual::Advance(Duration by) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    now_ += by;
  }
  changed_.notify_all();
}

void Manual::Set_Utc_Offset(std::chrono::seconds offset) {
  std::lock_guard<std::mutex> guard(lock_);
  offset_ = offset;
}

Time_Point Utc(int year, int month, int day, int hour, int minute, double second) {
  using namespace std::chrono;
  const sys_days date =
      year_month_day{std::chrono::year(year), std::chrono::month(unsigned(month)), std::chrono::day(unsigned(day))};
  // Floor keeps the fraction from going negative: 59.25 splits into 59 and 0.25, and -0.25 into -1
  // and 0.75.
  const auto whole = static_cast<long long>(std::floor(second));
  const auto fraction = duration_cast<Duration>(duration<double>(second - double(whole)));
  return Time_Point(date) + hours(hour) + minutes(minute) + seconds(whole) + fraction;
}

}  // namespace Os::Clock
