// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/user_report.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>

#include "astronomy/angle.h"
#include "astronomy/earth.h"
#include "astronomy/space.h"
#include "foundation/exceptions.h"
#include "foundation/strings.h"

namespace User::Report {

namespace {

using State = Telescope::State;

// The image argument is already built when this runs, so the flag only decides whether the text is
// used; the image functions are therefore called for unknown directions too.
std::string Known_Image(bool is_known, const std::string& image) { return is_known ? image : std::string(); }

// " 0.500000000s": a span in seconds with nine decimals.
std::string Duration_Image_Of(Time::Ut span) {
  const std::int64_t nanoseconds = span.count();
  // The most negative count has no positive counterpart in 64 signed bits, so one is added before
  // the negation and given back in unsigned arithmetic: -5 becomes 4, then 5.
  const std::uint64_t magnitude =
      nanoseconds < 0 ? static_cast<std::uint64_t>(-(nanoseconds + 1)) + 1 : static_cast<std::uint64_t>(nanoseconds);
  char image[48];
  // The sign is printed apart from the digits, because the whole seconds of a span between -1 s
  // and 0 are 0 and would lose it: -500000000 ns gives "-0.500000000s".
  std::snprintf(image, sizeof image, "%c%" PRIu64 ".%09" PRIu64 "s", nanoseconds < 0 ? '-' : ' ',
                magnitude / 1'000'000'000u, magnitude % 1'000'000'000u);
  return image;
}

// " 2 minutes", "" for 0.
std::string Amount_Image_Of(std::int64_t amount, const char* unit) {
  // Each amount brings its own leading space and vanishes at zero, so the caller can join two of
  // them without a gap: 120 s reads "Visible in 2 minutes".
  if (amount == 0) return "";
  return " " + std::to_string(amount) + " " + unit + (amount == 1 ? "" : "s");
}

}  // namespace

// Main_Buttons_For takes the button's text from this choice, so text and action must stay in step
// here. No target gives no action.
std::optional<Action> Goto_Park_Action_For(State status, Target_Selection selection) {
  switch (selection) {
    case Target_Selection::No_Target:
      return std::nullopt;
    case Target_Selection::Park_Position:
      return Action::Park;
    case Target_Selection::Target_Object:
      // Relies on the declared order of the telescope states: in Ready and every state before it,
      // an object still yields Park.
      return status <= State::Ready ? Action::Park : Action::Go_To;
  }
  return std::nullopt;
}

// Holds in Ready alone, unlike the ordered test above, which also takes in the states before it.
bool Object_Falls_Back_To_Park(State status) { return status == State::Ready; }

// Works in three steps: the Stop/Synch text and whether it synchronizes, then the enabling by
// state, and last an override that disables Goto/Park when there is no target. The enabling reads
// the result of the first step, so the order matters.
Main_Buttons Main_Buttons_For(State status, Target_Selection selection, bool synch_on_targets) {
  Main_Buttons result;
  const bool is_park_target = selection == Target_Selection::Park_Position;
  // An empty optional never equals Park, so without a target the button reads "Goto".
  result.Goto_Park_Text = Goto_Park_Action_For(status, selection) == Action::Park ? "Park" : "Goto";
  if (is_park_target) {
    switch (status) {
      case State::Startup:
      case State::Ready:
      case State::Stopped:
        result.Stop_Synch_Text = "Synch";
        result.Synchronizing_Is_Enabled = true;
        break;
      case State::Parking:
      case State::Stopping:
      case State::Directing:
      case State::Positioning:
        result.Stop_Synch_Text = "Stop";
        break;
      // In the remaining states the text and the synchronizing flag keep the initial values of
      // Main_Buttons.
      default:
        break;
    }
  } else {
    // An object can be synchronized on only when the caller allows it, and in Ready, Parked or
    // Stopped; Startup counts for the park position only.
    const bool synchronizes = synch_on_targets && selection == Target_Selection::Target_Object &&
                              (status == State::Ready || status == State::Parked || status == State::Stopped);
    result.Stop_Synch_Text = synchronizes ? "Synch" : "Stop";
    result.Synchronizing_Is_Enabled = synchronizes;
  }
  const auto enable = [&result](std::optional<bool> stop_synch, std::optional<bool> goto_park) {
    result.Stop_Synch_Enabled = stop_synch;
    result.Goto_Park_Enabled = goto_park;
  };
  // In Ready and Stopped the left button is enabled only where it means Synch. With an object in
  // Stopped, synch_on_targets true gives an enabled "Synch", false a disabled "Stop".
  const bool synch_or_park = is_park_target || result.Synchronizing_Is_Enabled;
  switch (status) {
    case State::Disconnected:
    case State::Startup:
    case State::Stopping:
    case State::Directing:
      enable(false, false);
      break;
    case State::Ready:
      enable(synch_or_park, true);
      break;
    case State::Stopped:
      result.Alignment = Main_Buttons::Alignment_Rule::Reset_Stopped;
      enable(synch_or_park, true);
      break;
    case State::Parked:
      // With the park position as target both buttons are disabled here; an object enables
      // Goto/Park, and Synch if it is allowed.
      enable(!is_park_target && result.Synchronizing_Is_Enabled, !is_park_target);
      break;
    case State::Parking:
      enable(true, false);
      break;
    case State::Positioning:
    case State::Preparing:
    case State::Approaching:
      enable(true, true);
      break;
    case State::Waiting:
      enable(false, true);
      break;
    case State::Tracking:
      result.Alignment = Main_Buttons::Alignment_Rule::Tracking;
      enable(true, true);
      break;
    case State::Adjusting:
      // The Stop/Synch button gets no value here, which is distinct from false; Goto/Park is
      // disabled.
      enable(std::nullopt, false);
      break;
  }
  // Nothing the target box shows: the Goto/Park button has nothing to act on.
  if (selection == Target_Selection::No_Target && result.Goto_Park_Enabled) result.Goto_Park_Enabled = false;
  return result;
}

// An empty text means that the mount did not stop by itself.
std::string Stop_Cause_Of(const Telescope::Data& information) {
  switch (information.Stopped_By) {
    case Telescope::Stop_Cause::None:
      break;
    case Telescope::Stop_Cause::Link_Lost:
      return "link lost";
    case Telescope::Stop_Cause::Controller_Error:
      return "controller error";
    case Telescope::Stop_Cause::Not_Planned:
      return "motion not planned";
    case Telescope::Stop_Cause::Drive_Behind:
      return "drive behind its motion";
    case Telescope::Stop_Cause::Found_Moving:
      return "found moving after the link was lost";
  }
  return "";
}

std::string Port_Note_Of(const Telescope::Data& information) {
  switch (information.At_The_Port) {
    case Device::Port_Finding::Nothing_Known:
      break;
    case Device::Port_Finding::No_Answer:
      return "no controller answers at the port";
    case Device::Port_Finding::Stranger:
      return "a device answers at the port, but not as the controller";
  }
  return "";
}

// The indices follow the order of Display_Box, so a box added or moved there must be matched here.
// A value that is not known leaves its text empty.
std::array<std::string, 18> Display_Texts_Of(const Telescope::Data& information, const Drive_Facts& facts) {
  std::array<std::string, 18> texts;
  const Earth::Direction& adjustment = information.Adjustment;
  const Earth::Direction& offsets = information.Alignment_Offsets;
  const Earth::Direction& local = information.Local_Direction;
  const Motor::Position& motors = information.Motor_Positions.Positions;
  texts[0] = Known_Image(information.Target_Direction.Is_Known, Space::Ra_Image_Of(information.Target_Direction));
  texts[1] = Known_Image(information.Target_Direction.Is_Known, Space::Dec_Image_Of(information.Target_Direction));
  texts[2] = Known_Image(information.Actual_Direction.Is_Known, Space::Ra_Image_Of(information.Actual_Direction));
  texts[3] = Known_Image(information.Actual_Direction.Is_Known, Space::Dec_Image_Of(information.Actual_Direction));
  texts[4] = Known_Image(local.Is_Known, Earth::Az_Image_Of(local));
  texts[5] = Known_Image(local.Is_Known, Earth::Alt_Image_Of(local));
  texts[6] = Known_Image(adjustment.Is_Known, Earth::Az_Offset_Image_Of(adjustment));
  texts[7] = Known_Image(adjustment.Is_Known, Earth::Alt_Offset_Image_Of(adjustment));
  texts[8] = Known_Image(offsets.Is_Known, Earth::Az_Offset_Image_Of(offsets));
  texts[9] = Known_Image(offsets.Is_Known, Earth::Alt_Offset_Image_Of(offsets));
  // Undefined motor positions leave the inversion text empty as well, instead of showing "FALSE".
  if (Motor::Is_Defined(motors)) {
    texts[10] = Angle::Unsigned_Degrees_Image_Of(Motor::First_Of(motors));
    texts[11] = Angle::Unsigned_Degrees_Image_Of(Motor::Second_Of(motors));
    texts[12] = information.Motor_Positions.Inverted ? "TRUE" : "FALSE";
  }
  if (facts.Board_Temperature) {
    const std::string image = facts.Board_Temperature->Image();
    // A space stands in for the missing minus sign, so that values of either sign line up: "12"
    // becomes " 12°C", "-3" becomes "-3°C".
    texts[13] = (image.starts_with('-') ? "" : " ") + image + "°C";
  }
  if (facts.Synch_State != Device::Time_Synch_State::Idle) {
    texts[14] = Strings::Legible_Of(Device::Image_Of(facts.Synch_State));
  }
  // A universal time of zero counts as no time, and both clock texts stay empty.
  if (information.Universal_Time != Time::Ut{0}) {
    texts[15] = Time::Image_Of(Time::Lmst_Of(information.Universal_Time));
    texts[16] = Time::Image_Of(information.Universal_Time, true);
  }
  if (information.Time_Adjustment != Time::Ut{0}) texts[17] = Duration_Image_Of(information.Time_Adjustment);
  return texts;
}

// The indices follow the order of Result_Box. The star count appears for Align_Local only, even
// when it is zero.
std::array<std::string, 6> Results_Of(const Telescope::Data& information, Operation the_operation,
                                      int number_of_aligned_stars) {
  std::array<std::string, 6> texts;
  if (the_operation == Operation::Align_Local) texts[0] = std::to_string(number_of_aligned_stars);
  const Earth::Direction& pole = information.Pole_Offsets;
  texts[1] = Known_Image(pole.Is_Known, Earth::Az_Offset_Image_Of(pole));
  texts[2] = Known_Image(pole.Is_Known, Earth::Alt_Offset_Image_Of(pole));
  const Space::Direction& rotations = information.Rotations;
  // The system error has no flag of its own here and is shown only together with known rotations.
  if (rotations.Is_Known) {
    texts[3] = Angle::Image_Of(Space::Ra_Of(rotations), Angle::Units::In_Degrees, 3, true);
    texts[4] = Angle::Image_Of(Space::Dec_Of(rotations), Angle::Units::In_Degrees, 3, true);
    texts[5] = Angle::Image_Of(information.System_Error, Angle::Units::In_Degrees, 3, true);
  }
  return texts;
}

std::string Visible_In_Image_Of(Time::Ut visible_in) {
  const std::int64_t nanoseconds = visible_in.count();
  if (nanoseconds < 0) throw Constraint_Error("User.Show: a negative span");
  // Whole seconds, a half rounding up.
  const std::int64_t seconds = nanoseconds / 1'000'000'000 + (nanoseconds % 1'000'000'000 >= 500'000'000 ? 1 : 0);
  // A 64-bit nanosecond count can reach about 9.2 billion seconds, so this limit can really be
  // exceeded.
  if (seconds > INT32_MAX) throw Constraint_Error("User.Show: a span beyond range");
  // Spans under half a second have rounded to zero and give no text.
  if (seconds == 0) return "";
  if (seconds < 3600) {
    return "Visible in" + Amount_Image_Of(seconds / 60, "minute") + Amount_Image_Of(seconds % 60, "second");
  }
  // From one hour on, seconds are dropped and minutes round up: 3601 s becomes 61 minutes,
  // "Visible in 1 hour 1 minute".
  const std::int64_t minutes = (seconds + 59) / 60;
  return "Visible in" + Amount_Image_Of(minutes / 60, "hour") + Amount_Image_Of(minutes % 60, "minute");
}

// The width shrinks in steps as the limit grows, and each bound belongs to the wider step: 2000
// gives 20, 2001 gives 15. Zero and negative limits share the widest.
double Next_Width_Of(std::int32_t max_magnitude) {
  if (max_magnitude <= 0) return 45.0;
  if (max_magnitude <= 1000) return 30.0;
  if (max_magnitude <= 2000) return 20.0;
  if (max_magnitude <= 3000) return 15.0;
  return 10.0;
}

}  // namespace User::Report
