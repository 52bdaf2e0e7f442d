// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "mount/motor_io_reach.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>
#include <mutex>
#include <tuple>

namespace Motor::Io::Reach {

namespace {

constexpr std::int64_t Int64_Last = std::numeric_limits<std::int64_t>::max();
// A ramp is read step by step up to this many steps (a tenth of a second's work); a longer one
// (a hand move far beyond the drive's top speed) is bounded instead: none of its gaps shorter
// than a tick, an acceleration's none longer than its first, a deceleration's none longer than
// twice C0.
constexpr std::int64_t Steps_Read = std::int64_t{1} << 24;
// Ramps read before, at most this many.
constexpr std::size_t Ramps_Kept = 256;
// No list is taken to run longer than this (a cruise of 2**31 steps at a slow period).
constexpr Os::Clock::Duration Longest = std::chrono::hours(24 * 1000);

// A ramp action read forward: its gaps and the period it ends with.
struct Ramp {
  std::int64_t Ticks = 0;
  Natural Fastest = Infinite;
  Natural End = Infinite;  // Infinite: a deceleration that ran out; the drive stands
};

// The controller's recurrence (each step's period computed before the step, the remainder
// carried), one step at a time: an acceleration from ramp position N, or a deceleration that
// first raises it by one. An action without steps still takes one gap.
Ramp Ramp_Read(Acceleration_Kind k, std::int64_t c, std::int64_t n, std::int64_t s, std::int64_t c0) {
  Ramp result;
  const std::int64_t gaps = std::max<std::int64_t>(s, 1);
  if (gaps > Steps_Read) {
    // An acceleration's gaps shorten from the first; a deceleration's lengthen towards C0.
    const std::int64_t longest =
        std::max<std::int64_t>(k == Acceleration_Kind::Accelerate ? c : 2 * std::max(c, c0), 1);
    result.Ticks = gaps > Int64_Last / longest ? Int64_Last : gaps * longest;
    result.Fastest = 1;
    result.End = k == Acceleration_Kind::Accelerate ? 1 : Infinite;
    return result;
  }
  std::int64_t rest = 0;
  if (k == Acceleration_Kind::Decelerate) {
    n = n + 1;
  }
  for (std::int64_t gap = 0; gap < gaps; ++gap) {
    if (k == Acceleration_Kind::Accelerate) {
      n = n + 1;
      const std::int64_t dividend = rest + 2 * c;
      const std::int64_t divisor = 4 * n + 1;
      const std::int64_t q = dividend / divisor;
      c = std::max<std::int64_t>(c - q, 1);
      rest = dividend - q * divisor;
    } else {
      const std::int64_t divisor = std::max<std::int64_t>(4 * n - 1, 1);
      const std::int64_t q = (2 * c + divisor - 1 - rest) / divisor;
      rest = q * divisor + rest - 2 * c;
      c = std::min<std::int64_t>(c + q, Infinite);
      n = n - 1;
    }
    result.Fastest = static_cast<Natural>(std::min<std::int64_t>(result.Fastest, c));
    // A deceleration that runs out halts the drive after its last step (out of a time line),
    // or has it wait its first-step period (within one).
    const bool ran_out = k == Acceleration_Kind::Decelerate && gap + 1 == gaps && n <= 1;
    result.Ticks += ran_out ? std::max<std::int64_t>(c0, 0) : c;
    result.End = ran_out ? Infinite : static_cast<Natural>(c);
  }
  return result;
}

// Ramps read before, for every axis and thread.
Ramp Ramp_Of(Acceleration_Kind k, Natural c, Natural n, Natural s, Natural c0) {
  static std::mutex lock;
  static std::map<std::tuple<Acceleration_Kind, Natural, Natural, Natural, Natural>, Ramp> kept;
  const auto key = std::tuple{k, c, n, s, c0};
  {
    std::lock_guard guard(lock);
    if (const auto found = kept.find(key); found != kept.end()) {
      return found->second;
    }
  }
  const Ramp result = Ramp_Read(k, c, n, s, c0);
  std::lock_guard guard(lock);
  if (kept.size() >= Ramps_Kept) {
    kept.clear();
  }
  kept.emplace(key, result);
  return result;
}

}  // namespace

Course Course_Of(const Action_List& list, Natural present, Step_Count offset, Natural c0) {
  Course result;
  std::int64_t at = 0;  // steps from where the list begins
  Natural period = present;
  // The period an action with C = 0 goes on with: a drive at rest starts from C0.
  const auto going_on = [&](Natural c) { return c != 0 ? c : period == Infinite ? c0 : period; };
  for (const Action& a : list) {
    std::int64_t steps = a.S;
    Step_Direction d = a.D;
    if (a.K == Acceleration_Kind::Keep_Speed) {
      std::int64_t c = going_on(a.C);
      std::int64_t extra = a.N;
      if (offset != 0) {
        // The controller folds the guiding offset into the cruise (or the pause), over the same
        // time.
        const std::int64_t t = extra + c * steps;
        const std::int64_t signed_steps = offset + (d == Step_Direction::Forward    ? steps
                                                    : d == Step_Direction::Backward ? -steps
                                                                                    : 0);
        steps = std::llabs(signed_steps);
        d = signed_steps > 0 ? Step_Direction::Forward : Step_Direction::Backward;
        c = steps == 0 ? 0 : t / steps;
        extra = steps == 0 ? t : t - c * steps;
      }
      if (steps == 0) {
        // A pause: the drive waits N ticks, and goes on from that period.
        result.Ticks += extra;
        period = static_cast<Natural>(std::min<std::int64_t>(extra, Infinite));
      } else {
        result.Ticks += c * steps + extra;
        result.Fastest = static_cast<Natural>(std::min<std::int64_t>(result.Fastest, c));
        period = static_cast<Natural>(c);
      }
    } else {
      const Ramp ramp = Ramp_Of(a.K, going_on(a.C), a.N, a.S, c0);
      result.Ticks = ramp.Ticks > Int64_Last - result.Ticks ? Int64_Last : result.Ticks + ramp.Ticks;
      result.Fastest = std::min(result.Fastest, ramp.Fastest);
      period = ramp.End;
    }
    // The controller steps backward in any direction but forward.
    at += d == Step_Direction::Forward ? steps : -steps;
    result.Forward = std::max(result.Forward, at);
    result.Backward = std::max(result.Backward, -at);
  }
  result.Then = period;
  return result;
}

Stop Stop_From(Natural c, Natural c0) {
  if (c >= c0 || c <= 0) {
    return {};
  }
  // As the controller stops: a deceleration from the present period over (3 C0 / C)**2 / 16
  // steps, its ramp position as many.
  const std::int64_t n = 3 * std::int64_t{c0} / c;
  const std::int64_t steps = std::clamp<std::int64_t>(n * n / 16, 1, Infinite);
  const auto s = static_cast<Natural>(steps);
  return {steps, Ramp_Of(Acceleration_Kind::Decelerate, c, s, s, c0).Ticks};
}

Os::Clock::Duration Axis::Duration_Of(std::int64_t ticks) const {
  const double seconds = static_cast<double>(ticks) / Freq();
  const double longest = std::chrono::duration<double>(Longest).count();
  return std::chrono::duration_cast<Os::Clock::Duration>(std::chrono::duration<double>(std::min(seconds, longest)));
}

std::vector<Axis::Timed> Axis::Timing(std::optional<Os::Clock::Time_Point> stop) const {
  const Natural c0 = C0(drive_);
  std::vector<Timed> result;
  result.reserve(handed_.size());
  std::optional<Os::Clock::Time_Point> before = queued_behind_;
  for (const Handed& h : handed_) {
    Timed t;
    const Os::Clock::Time_Point begins = std::max(h.at + Lead, before.value_or(h.at));
    t.runs_to = begins + Duration_Of(h.course.Ticks);
    t.ends = begins + Late_Factor * (Duration_Of(h.course.Ticks) + Duration_Of(Stop_From(h.course.Then, c0).Ticks));
    if (stop && h.at < *stop) {
      const Os::Clock::Time_Point stopped = *stop + Late_Factor * Duration_Of(Stop_From(h.course.Fastest, c0).Ticks);
      t.runs_to = std::min(t.runs_to, stopped);
      t.ends = std::min(t.ends, stopped);
    }
    before = t.runs_to;
    result.push_back(t);
  }
  return result;
}

void Axis::Hand(const Course& course, Os::Clock::Time_Point at) {
  handed_.push_back({course, at});
  present_ = course.Then;
}

void Axis::Stop_Written(Os::Clock::Time_Point at) { stop_written_ = at; }

void Axis::Heard(Os::Clock::Time_Point at, bool is_ours) {
  if (!stop_written_ || at < *stop_written_ + Delivery) {
    return;
  }
  (is_ours ? stop_reached_ : stop_on_probation_) = stop_written_;
  if (handed_.empty() || handed_.back().at < *stop_written_) {
    present_ = Infinite;  // the drive stands
  }
  stop_written_.reset();
}

void Axis::Known_As_Ours() {
  if (stop_on_probation_) {
    stop_reached_ = std::max(stop_reached_.value_or(*stop_on_probation_), *stop_on_probation_);
    stop_on_probation_.reset();
  }
}

void Axis::Line_Lost() {
  stop_written_.reset();
  stop_on_probation_.reset();
}

Span Axis::Since(Os::Clock::Time_Point from, Os::Clock::Time_Point now) const {
  Span extents;
  Natural fastest = Infinite;
  Os::Clock::Time_Point first = now;
  Os::Clock::Time_Point last = from;
  const std::vector<Timed> timing = Timing(stop_reached_);
  for (std::size_t i = 0; i < handed_.size(); ++i) {
    const Handed& h = handed_[i];
    if (h.at > now || timing[i].ends + Slack < from) {
      continue;
    }
    extents.Forward += h.course.Forward;
    extents.Backward += h.course.Backward;
    fastest = std::min(fastest, h.course.Fastest);
    first = std::min(first, h.at);
    last = std::max(last, timing[i].ends);
  }
  if (fastest == Infinite) {
    return {};  // nothing that can run since moves the axis
  }
  // No step comes sooner than the fastest period after the one before, from when the first
  // list could begin until the last has ended.
  const double seconds = std::chrono::duration<double>(std::min(now, last) - std::max(from, first) + Slack).count();
  const double by_time = 1.0 + std::ceil(seconds * Freq() / fastest);
  const std::int64_t in_time = by_time >= 9.0e18 ? Int64_Last : static_cast<std::int64_t>(by_time);
  const std::int64_t stop = Stop_From(fastest, C0(drive_)).Steps;
  return {std::min(extents.Backward, in_time) + stop, std::min(extents.Forward, in_time) + stop};
}

bool Axis::May_Move(Os::Clock::Time_Point now) const {
  // A stop that reached the device taken counts here: if it is ours, it stops with it.
  const std::optional<Os::Clock::Time_Point> stop = stop_on_probation_ ? stop_on_probation_ : stop_reached_;
  const std::vector<Timed> timing = Timing(stop);
  return std::any_of(timing.begin(), timing.end(), [now](const Timed& t) { return t.ends + Slack >= now; });
}

void Axis::Forget_Before(Os::Clock::Time_Point from) {
  const std::vector<Timed> timing = Timing(stop_reached_);
  std::size_t ended = 0;
  while (ended < handed_.size() && timing[ended].ends + Slack < from) {
    queued_behind_ = timing[ended].runs_to;
    ++ended;
  }
  handed_.erase(handed_.begin(), handed_.begin() + static_cast<std::ptrdiff_t>(ended));
}

void Axis::Reset() {
  handed_.clear();
  queued_behind_.reset();
  stop_written_.reset();
  stop_on_probation_.reset();
  stop_reached_.reset();
  present_ = Infinite;
  offset_ = 0;
}

}  // namespace Motor::Io::Reach
