// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// Where the actions handed to the controller can take its axes.
//
// A controller whose line is lost (an adapter unplugged while the controller keeps its
// power) runs on with what it was handed, whatever the host does meanwhile: the slices of a
// goto or of tracking, a park handed whole, a hand move's cruise of 2**31 steps. A device
// found at the port later is our controller only if its positions lie where those actions
// can have taken the axes since the controller was last known to stand somewhere (reported
// there, or set there by the host).
//
// Each action list handed to an axis is read forward once, on the controller's own rules
// (its ramp recurrence, the period a cruise goes on with, its pauses, the guiding offset it
// folds into every cruise): how far it takes the axis either way, its fastest period and how
// long it runs. A list runs at the earliest from the moment it is handed, and at the latest,
// queued behind those before it, a lead later (slices go out up to a second ahead of their
// time), for twice the time the rules give it (a controller whose clock is slower than the
// parameter file says). From a position known at some moment, the axis can by now have got no farther than
//   - the sum of the extents of every list that can run at or after that moment: along a
//     point-to-point move's path to its end, along the slices it was handed; and
//   - the steps its fastest period allows in the time since (with a slack for reports on
//     their way): a hand move's cruise goes on at its speed for as long as it runs,
// whichever is less, and a stop beyond, as the controller stops from that period (it stops so
// when its actions run out, and when it is told to). A stop the host wrote ends every list
// handed before it, within the stop's own time, once the line has been heard alive well
// after it: its bytes did not go with the line. Without a list that can still run the axis
// stands where it was known: its reach does not grow with time.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "foundation/os_clock.h"
#include "mount/motor_io.h"
#include "pointing/device.h"

namespace Motor::Io::Reach {

// A list may begin this long after it was handed: the slices go out a second ahead.
inline constexpr Os::Clock::Duration Lead = std::chrono::seconds(1);
// Reports on their way: a position reported may be this old when it is read.
inline constexpr Os::Clock::Duration Slack = std::chrono::seconds(2);
// A stop written is taken to have reached the controller once the line has been heard alive
// this long after it.
inline constexpr Os::Clock::Duration Delivery = std::chrono::seconds(1);
// A list may run this many times as long as the controller's rules say before the axis stands:
// a controller whose clock runs slower than the parameter file says (down to half of it), or
// one that falls behind with its steps, runs on after the host's reckoning.
inline constexpr int Late_Factor = 2;

// One action list of an axis read forward on the controller's rules.
struct Course {
  std::int64_t Forward = 0;    // the farthest it takes the axis forward of where it begins, in steps
  std::int64_t Backward = 0;   // the farthest backward, in steps (not negative)
  Natural Fastest = Infinite;  // its shortest gap between steps, in ticks
  std::int64_t Ticks = 0;      // how long its actions run
  Natural Then = Infinite;     // the period the drive goes on with after it (Infinite: it stands)
  friend bool operator==(const Course&, const Course&) = default;
};

// How the controller stops a drive running at period C (first-step period C0): the steps of
// its deceleration and the ticks they take. None at C0 or slower: the drive halts at once.
struct Stop {
  std::int64_t Steps = 0;
  std::int64_t Ticks = 0;
  friend bool operator==(const Stop&, const Stop&) = default;
};

// Steps either way from where an axis was known.
struct Span {
  std::int64_t Backward = 0;
  std::int64_t Forward = 0;
  friend bool operator==(const Span&, const Span&) = default;
};

// One list, read forward from the period the drive has (Present: Infinite at rest, where the
// drive goes on with its first-step period C0) with the guiding offset the controller folds
// into every cruise action (Offset). The ramps read are kept: a park's or a hand move's come
// again and again, and may take millions of steps.
Course Course_Of(const Action_List& list, Natural present, Step_Count offset, Natural c0);
Stop Stop_From(Natural c, Natural c0);

// What the actions handed to one axis can do to it. Not guarded: its owner's lock is.
//
// A stop reaches the controller only if the line stays up a while after it is written. One
// written to a device taken on the port opened again, but not yet known as ours, reached that
// device: while it is on probation the axis is taken to stop with it (May_Move), and only once
// the device is known as ours does the stop end the lists for the reach (Since); a device let
// go takes its stop with it.
class Axis {
 public:
  explicit Axis(Device::Drive the_drive) : drive_(the_drive) {}

  // The period the drive goes on with after what it was handed, and the guiding offset it
  // folds into every cruise: what Course_Of reads the next list from.
  Natural Present() const { return present_; }
  Step_Count Offset() const { return offset_; }

  // A list handed at At, read with Course_Of.
  void Hand(const Course& course, Os::Clock::Time_Point at);
  void Adjust(Step_Count offset_per_action) { offset_ = offset_per_action; }
  // A stop written at At.
  void Stop_Written(Os::Clock::Time_Point at);
  // The device at the port was heard at At (Is_Ours: it is known as our controller): a stop
  // written a delivery time before has reached it.
  void Heard(Os::Clock::Time_Point at, bool is_ours);
  // The device that was heard is known as ours now.
  void Known_As_Ours();
  // The line went, or the device at the port was let go: a stop not yet known to have
  // reached our controller tells nothing of it.
  void Line_Lost();

  // How far the axis can have got by Now from where it was known at From.
  Span Since(Os::Clock::Time_Point from, Os::Clock::Time_Point now) const;
  // Whether the axis can still be moving at Now.
  bool May_Move(Os::Clock::Time_Point now) const;
  // The lists that ended before From can no longer move the axis from any position known
  // since: forgotten.
  void Forget_Before(Os::Clock::Time_Point from);
  void Reset();

 private:
  struct Handed {
    Course course;
    Os::Clock::Time_Point at;  // handed
  };
  // When a list's actions have run by the controller's rules (each queued behind those before
  // it), and when the axis stands at the latest after it, however late the controller runs
  // (Late_Factor; a list that leaves the drive moving is followed by the controller's own stop,
  // should no list come after it); a stop that reached the controller at Stop ends those
  // handed before it within the stop's time.
  struct Timed {
    Os::Clock::Time_Point runs_to;
    Os::Clock::Time_Point ends;
  };
  std::vector<Timed> Timing(std::optional<Os::Clock::Time_Point> stop) const;
  Os::Clock::Duration Duration_Of(std::int64_t ticks) const;

  Device::Drive drive_;
  std::vector<Handed> handed_;
  // The lists forgotten ran until then: those after them queue behind it.
  std::optional<Os::Clock::Time_Point> queued_behind_;
  std::optional<Os::Clock::Time_Point> stop_written_;       // not yet known to have reached a device
  std::optional<Os::Clock::Time_Point> stop_on_probation_;  // reached the device taken, not yet ours
  std::optional<Os::Clock::Time_Point> stop_reached_;       // reached our controller
  Natural present_ = Infinite;
  Step_Count offset_ = 0;
};

}  // namespace Motor::Io::Reach
