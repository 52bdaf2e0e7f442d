// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The main window: the alignment workflow of the Setup page (horizon recording, global
// and local correction grids, one-star and three-star alignment).

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>

#include "astronomy/angle.h"
#include "astronomy/time.h"
#include "foundation/enumeration_images.h"
#include "foundation/exceptions.h"
#include "foundation/real_image.h"
#include "foundation/strings.h"
#include "pointing/alignment.h"
#include "pointing/matrix.h"
#include "pointing/numerics.h"
#include "pointing/sky_line.h"
#include "ui/user_private.h"
#include "ui/user_report.h"
#include "ui/user_seams.h"

namespace User {

namespace {

using Private::Window_State;

// Runs the alignment steps behind two buttons, whose text and enabling tell the user what a press
// does next. Define_Operation reads the chosen operation and resets the workflow;
// Enable_Operation_Buttons and Disable_Operation_Buttons then open and shut its steps. A press
// arrives in Handle_Add_Or_Adjust or Handle_Next_Or_Clear, which act on the flags and the
// alignment star kept in the window's state. The window's lock is held around each decision and
// has to be recursive, because these functions call one another while holding it; the long
// calculation runs after its release.
const auto Operation_Button = &Window_State::Operation_Button;
const auto Next_Clear_Button = &Window_State::Next_Clear_Button;

// The plain auto return type hands back a copy, never a reference into the state. Callers
// therefore fetch related fields in one call and decide on the copies.
template <typename Work>
auto With_State(const Work& work) {
  return Private::With_State(work);
}

Operation The_Operation() {
  return With_State([](Window_State& state) { return state.The_Operation; });
}

// The operation named by the Operation box's text ("Align Global").
Operation Operation_Of(const std::string& text) {
  // Both sides of the comparison pass through Legible_Of, so the spelling in the box and the one
  // in the log meet in one form: "Align Global" becomes "Align_Global" here and is compared with
  // the legible form of "ALIGN_GLOBAL".
  std::string identifier = text;
  std::replace(identifier.begin(), identifier.end(), ' ', '_');
  // Counts through the raw values, so the enumeration must have no gaps and Operation_Last must
  // name its last value; an operation beyond it would not be found.
  for (std::uint8_t value = 0; value <= Operation_Last; ++value) {
    const auto item = static_cast<Operation>(value);
    if (Strings::Legible_Of(identifier) == Strings::Legible_Of(Image_Of(item))) return item;
  }
  throw Constraint_Error("no operation " + identifier);
}

// The magnitude in thousandths; an object without one (or beyond the catalog's range)
// stops the search.
std::int32_t Magnitude_In_Thousandths(const Name::Id& item) {
  // Rounded before the range test, so 5.4321 is tested and returned as 5432.
  const double magnitude = std::round(static_cast<double>(Name::Magnitude_Of(item)) * 1000.0);
  // Written as a negated inside test so that a NaN, which fails both comparisons, is refused too;
  // the two limits themselves are accepted.
  if (!(magnitude >= -Catalog::Magnitude_Limit && magnitude <= Catalog::Magnitude_Limit)) {
    throw Constraint_Error("a target without magnitude: " + Name::Image_Of(item));
  }
  return static_cast<std::int32_t>(magnitude);
}

// Selects and approaches the next star of the global alignment: of the stars not used
// yet, visible and brighter than the maximum magnitude, within the altitude band around
// the first point, the one with the largest azimuth distance from it.
void Next_Global_Alignment() {
  // One copy of the search values serves the whole loop, so all the stars are measured against the
  // same point, band and magnitude.
  const auto [used, next_altitude, next_azimuth, next_width, max_magnitude] = With_State([](Window_State& state) {
    return std::tuple(state.The_Next_Stars, state.The_Next_Altitude, state.The_Next_Azimuth, state.The_Next_Width,
                      state.Setup.Max_Magnitude);
  });
  std::optional<Name::Id> best;
  double best_distance = std::numeric_limits<double>::max();
  for (const Name::Id& item : Private::Target_Ids()) {
    // Worked out before the other tests, so a row without a usable magnitude ends the search by an
    // exception even if it is no star or is not visible.
    const std::int32_t magnitude = Magnitude_In_Thousandths(item);
    const bool is_candidate = Name::Type_Of(item) == Data::Object_Type::Star &&
                              std::find(used.begin(), used.end(), item) == used.end() && Name::Is_Visible(item) &&
                              magnitude < max_magnitude;
    if (!is_candidate) continue;
    const Earth::Direction direction =
        Numerics::Direction_Of(Name::Direction_Of(item, Time::Universal()), Time::Lmst());
    const double altitude = Angle::Degrees_Of(Angle::Signed_Of(direction.Alt));
    const double azimuth = Angle::Degrees_Of(direction.Az);
    // The difference keeps its sign and is not wrapped at 360, and the smallest one wins: with the
    // first point at 100 degrees, stars at 40 and 300 give 60 and -200, so the star at 300 is
    // taken.
    const double az_distance = next_azimuth - azimuth;
    const double alt_distance = std::abs(next_altitude - altitude);
    // Half the width lies on each side of the first point's altitude, edges excluded: a width of
    // 10 around 45 degrees admits altitudes between 40 and 50. Of two equal azimuths the earlier
    // row stays.
    if (best_distance > az_distance && alt_distance < next_width / 2.0) {
      best = item;
      best_distance = az_distance;
    }
  }
  // With no candidate left nothing is signalled, and the Next button stays disabled as
  // Next_Or_Clear left it.
  if (!best) return;
  // Noted as used before the approach is requested, so the next search passes over this star even
  // if the goto is not carried out.
  With_State([&best](Window_State& state) { state.The_Next_Stars.insert(state.The_Next_Stars.begin(), *best); });
  // The order matters: the object is chosen first, then made the target, and only then approached.
  Private::Choose_Object(*best);
  Signal_Action(Action::Define_Target);
  Signal_Action(Action::Go_To);
}

// The next/clear button's work once the maximum magnitude has been read.
void Next_Or_Clear() {
  // Held over the whole switch, so that state and buttons change together; Set_Add_Button_Text
  // takes the same lock again further down.
  const std::lock_guard<std::recursive_mutex> guard(Private::Window_Lock());
  switch (The_Operation()) {
    case Operation::Set_Sky_Line:
      Sky_Line::Clear();
      Private::Set_Button_Enabling(Next_Clear_Button, false);
      break;
    case Operation::Align_Global: {
      // Disabled before the search, so the button is off whether the search finds a star, finds
      // none or throws.
      Private::Set_Button_Enabling(Next_Clear_Button, false);
      const auto [azimuth, altitude] =
          With_State([](Window_State& state) { return std::pair(state.The_Next_Azimuth, state.The_Next_Altitude); });
      Private::Log("Next_Azimuth : " + Real_Image::Image_Of(azimuth));
      Private::Log("Next_Altitude: " + Real_Image::Image_Of(altitude));
      Next_Global_Alignment();
      break;
    }
    case Operation::Align_Local:
      // Adding is allowed again, and Set_Add_Button_Text also withdraws a pending "Apply", since
      // the corrections it would have worked on are cleared next.
      With_State([](Window_State& state) { state.Alignment_Adding_Is_Enabled = true; });
      Set_Add_Button_Text();
      Alignment::Clear_Corrections();
      Private::Set_Button_Enabling(Next_Clear_Button, false);
      break;
    case Operation::Align_Pole_Axis:
      // Clearing starts the three stars over at "Add First", but with adding switched off: until
      // it is enabled again, a press of the operation button records nothing.
      With_State([](Window_State& state) {
        state.Alignment_Adding_Is_Enabled = false;
        state.The_Alignment_Star = Alignment_Star::First_Star;
      });
      Set_Add_Button_Text();
      Alignment::Clear_Corrections();
      Private::Set_Button_Enabling(Next_Clear_Button, false);
      break;
    case Operation::Align_1_Star:
      // Define_Operation leaves this button disabled for the one-star alignment; if the call comes
      // all the same, Handle_Next_Or_Clear catches the exception and reports it.
      throw Constraint_Error("no next or clear in a one-star alignment");
  }
}

// One press of the operation button in the three-star alignment.
void Add_Pole_Axis_Star() {
  const Alignment_Star star = With_State([](Window_State& state) { return state.The_Alignment_Star; });
  // The star is stored first because Set_Add_Button_Text derives the text from it. The operation
  // button then stays off until it is enabled for the new star, while Clear becomes available.
  const auto next_star = [](Alignment_Star star_to_come) {
    With_State([star_to_come](Window_State& state) { state.The_Alignment_Star = star_to_come; });
    Set_Add_Button_Text();
    Private::Set_Button_Enabling(Next_Clear_Button, true);
    Private::Set_Button_Enabling(Operation_Button, false);
  };
  switch (star) {
    case Alignment_Star::First_Star:
      // The star is recorded before the step advances, so if this throws, the same star is still
      // the one to add.
      Alignment::Add_First();
      next_star(Alignment_Star::Second_Star);
      break;
    case Alignment_Star::Second_Star:
      Alignment::Add_Second();
      next_star(Alignment_Star::Third_Star);
      break;
    case Alignment_Star::Third_Star:
      try {
        Alignment::Add_Third();
      } catch (const Alignment::Failure&) {
        // The three stars gave no solution, so the sequence begins again with "Add First"; any
        // other exception goes on to Handle_Add_Or_Adjust.
        next_star(Alignment_Star::First_Star);
        return;
      }
      // No_Star marks the sequence as complete. Once adding is enabled again,
      // Enable_Operation_Buttons finds it and offers "Align" instead of another star.
      With_State([](Window_State& state) {
        state.Alignment_Adding_Is_Enabled = false;
        state.The_Alignment_Star = Alignment_Star::No_Star;
      });
      Private::Set_Button_Text(Operation_Button, "Adjust");
      // Requests another goto now that all three stars have been taken in.
      Signal_Action(Action::Go_To);
      break;
    case Alignment_Star::No_Star:
      Private::Set_Button_Enabling(Next_Clear_Button, true);
      Private::Set_Button_Enabling(Operation_Button, false);
      break;
  }
}

// What remains to do after the operation button's work under the window's lock.
enum class Then : std::uint8_t { Nothing, Apply, Next_Star };

// The operation button's work.
Then Add_Or_Adjust() {
  // Released on return, before the caller acts on the result; that is why the lengthy work is only
  // named here and not done.
  const std::lock_guard<std::recursive_mutex> guard(Private::Window_Lock());
  const Operation the_operation = The_Operation();
  switch (the_operation) {
    case Operation::Set_Sky_Line:
      // The operation button is left enabled, so one horizon point can be recorded after another.
      Sky_Line::Add(With_State([](Window_State& state) { return state.The_Actual_Direction; }));
      Private::Set_Button_Enabling(Next_Clear_Button, true);
      return Then::Nothing;
    case Operation::Align_1_Star:
      Signal_Action(Action::Align);
      Private::Set_Button_Enabling(Operation_Button, false);
      return Then::Nothing;
    default:
      break;
  }
  const auto [align_is_enabled, is_ready, adding_is_enabled] = With_State([](Window_State& state) {
    return std::tuple(state.Align_Is_Enabled, state.Is_Ready_For_Alignment_Calculations,
                      state.Alignment_Adding_Is_Enabled);
  });
  // The tests are in order of precedence: a pending Align comes before Apply, and Apply before
  // adding a point.
  if (align_is_enabled) {
    Private::Set_Button_Enabling(Next_Clear_Button, false);
    // The flag is used up by this press. First_Star also matters outside the three-star alignment:
    // Enable_Operation_Buttons raises the flag only at No_Star, so in the global and local
    // alignments later presses add points.
    With_State([](Window_State& state) {
      state.Align_Is_Enabled = false;
      state.The_Alignment_Star = Alignment_Star::First_Star;
    });
    Set_Add_Button_Text();
    Signal_Action(Action::Align);
    Private::Set_Button_Enabling(Operation_Button, false);
    return Then::Nothing;
  }
  if (is_ready) {
    // Cleared before the calculation starts, so that a second press cannot request it again.
    With_State([](Window_State& state) { state.Is_Ready_For_Alignment_Calculations = false; });
    Private::Set_Button(Operation_Button, "busy...", false);
    return Then::Apply;  // computed outside the window's lock
  }
  // No point may be added now; the press only restores the text that fits the operation and
  // switches the button off.
  if (!adding_is_enabled) {
    Set_Add_Button_Text();
    Private::Set_Button_Enabling(Operation_Button, false);
    return Then::Nothing;
  }
  switch (the_operation) {
    case Operation::Align_Local:
      Alignment::Add();
      Private::Set_Button_Text(Operation_Button, "Add");
      Private::Set_Button_Enabling(Next_Clear_Button, Alignment::Has_Correction());
      // Off after each point, so a further press cannot add another one until the button is
      // enabled again.
      Private::Set_Button_Enabling(Operation_Button, false);
      return Then::Nothing;
    case Operation::Align_Pole_Axis:
      Add_Pole_Axis_Star();
      return Then::Nothing;
    case Operation::Align_Global: {
      With_State([](Window_State& state) {
        // Only the first point sets the centre of the search; later points leave it alone, so
        // every following star is measured from the same place.
        if (state.Next_Is_First) {
          state.The_Next_Altitude = Angle::Degrees_Of(state.The_Actual_Direction.Alt);
          state.The_Next_Azimuth = Angle::Degrees_Of(state.The_Actual_Direction.Az);
          state.Next_Is_First = false;
        }
      });
      Alignment::Store();
      Private::Set_Button_Enabling(Operation_Button, false);
      // The search for the next star runs through Handle_Next_Or_Clear, which reads the maximum
      // magnitude afresh.
      return Then::Next_Star;
    }
    default:
      return Then::Nothing;
  }
}

}  // namespace

// Does more than its name says: it also withdraws the readiness to calculate, so the next press
// adds or aligns instead of applying. The text follows from the operation and, in the three-star
// alignment, from the star to come.
void Set_Add_Button_Text() {
  const std::lock_guard<std::recursive_mutex> guard(Private::Window_Lock());
  const std::string text = With_State([](Window_State& state) {
    state.Is_Ready_For_Alignment_Calculations = false;
    switch (state.The_Operation) {
      case Operation::Align_1_Star:
        return "Align";
      case Operation::Align_Pole_Axis:
        switch (state.The_Alignment_Star) {
          case Alignment_Star::No_Star:
            return "Align";
          case Alignment_Star::First_Star:
            return "Add First";
          case Alignment_Star::Second_Star:
            return "Add Second";
          case Alignment_Star::Third_Star:
            return "Add Third";
        }
        return "Align";
      default:
        return "Add";
    }
  });
  Private::Set_Button_Text(Operation_Button, text);
}

// Takes over the operation chosen in the box and brings both buttons and the stored progress to
// its starting point. Exceptions end here and are reported.
void Define_Operation() {
  try {
    Define_Magnitude();
    const std::lock_guard<std::recursive_mutex> guard(Private::Window_Lock());
    // Parsed before anything is stored, so an unknown text leaves the previous operation in force.
    const Operation the_operation = Operation_Of(Private::Entry_Of(Private::State().Operation_Box));
    const std::int32_t max_magnitude = With_State([the_operation](Window_State& state) {
      state.The_Operation = the_operation;
      state.Operation_Box.Text = Strings::Legible_Of(Image_Of(the_operation));
      return state.Setup.Max_Magnitude;
    });
    std::string name = Strings::Legible_Of(Image_Of(the_operation));
    std::replace(name.begin(), name.end(), ' ', '_');
    Private::Log("Operation - " + name + " - Maximum Magnitude:" + Magnitude_Image_Of(max_magnitude));
    switch (the_operation) {
      case Operation::Set_Sky_Line:
        Private::Set_Button_Text(Operation_Button, "Add");
        Private::Set_Button(Next_Clear_Button, "Clear", Sky_Line::Is_Defined());
        break;
      case Operation::Align_Global: {
        Matrix::Clear();
        const double width = Report::Next_Width_Of(max_magnitude);
        With_State([width](Window_State& state) {
          // A new global alignment forgets the used stars and lets the next stored point become
          // the centre of the search. The band's width is derived here from the maximum magnitude.
          state.The_Next_Stars.clear();
          state.Next_Is_First = true;
          state.The_Next_Width = width;
        });
        Private::Log("Next Width:" + Real_Image::Image_Of(width));
        Private::Choose_Catalog(Data::Kind::Hip);
        Private::Set_Button(Next_Clear_Button, "Next", false);
        break;
      }
      case Operation::Align_Local:
        Matrix::Clear();
        Private::Set_Button_Text(Operation_Button, "Add");
        Private::Set_Button(Next_Clear_Button, "Clear", false);
        break;
      case Operation::Align_1_Star:
        Private::Set_Button_Text(Operation_Button, "Align");
        Private::Set_Button(Next_Clear_Button, "Clear", false);
        break;
      case Operation::Align_Pole_Axis:
        // Unlike the local alignment, this one starts without the earlier corrections; both clear
        // the matrix.
        Alignment::Clear_Corrections();
        Matrix::Clear();
        Set_Add_Button_Text();
        Private::Set_Button(Next_Clear_Button, "Clear", false);
        break;
    }
    // Whatever the operation, its first step waits until Enable_Operation_Buttons or
    // Disable_Operation_Buttons releases the button.
    Private::Set_Button_Enabling(Operation_Button, false);
  } catch (...) {
    Private::Error("Define_Operation");
  }
}

void Handle_Add_Or_Adjust() {
  try {
    switch (Add_Or_Adjust()) {
      case Then::Nothing:
        break;
      case Then::Apply:
        Alignment::Apply();  // may take a while; reports and Stop go on meanwhile
        // Replaces "busy..."; the button stays off until the next point may be added.
        Private::Set_Button(Operation_Button, "Add", false);
        break;
      case Then::Next_Star:
        // Safe to call only because Add_Or_Adjust has returned and the result is known; its errors
        // are caught inside and reported under its own name.
        Handle_Next_Or_Clear();
        break;
    }
  } catch (...) {
    Private::Error("Handle_Add_Or_Adjust");
  }
}

void Handle_Next_Or_Clear() {
  try {
    Define_Magnitude();
    Next_Or_Clear();
  } catch (...) {
    Private::Error("Handle_Next_Or_Clear");
  }
}

// Shuts the steps that need a pointing on a star. The parameter decides only about the horizon
// points; the local alignment looks at the stored telescope status instead.
void Disable_Operation_Buttons(bool is_stopped) {
  const std::lock_guard<std::recursive_mutex> guard(Private::Window_Lock());
  const auto [is_expert_mode, the_operation, status] = With_State([](Window_State& state) {
    // Both flags fall even outside expert mode, so no Align or Apply stays pending from before.
    state.Align_Is_Enabled = false;
    state.Is_Ready_For_Alignment_Calculations = false;
    return std::tuple(state.Is_Expert_Mode, state.The_Operation, state.The_Status);
  });
  if (!is_expert_mode) return;
  switch (the_operation) {
    case Operation::Set_Sky_Line:
      Private::Set_Button_Enabling(Operation_Button, is_stopped);
      break;
    case Operation::Align_Global:
    case Operation::Align_1_Star:
      Private::Set_Button_Enabling(Operation_Button, false);
      Private::Set_Button_Enabling(Next_Clear_Button, false);
      break;
    case Operation::Align_Local:
      // With the mount stopped and points collected, the same button turns from "Add" to "Apply",
      // and the flag makes Add_Or_Adjust take the calculating branch.
      if (status == Telescope::State::Stopped && Alignment::Has_Correction_Data()) {
        With_State([](Window_State& state) { state.Is_Ready_For_Alignment_Calculations = true; });
        Private::Set_Button(Operation_Button, "Apply", true);
      } else {
        Private::Set_Button_Enabling(Operation_Button, false);
      }
      Private::Set_Button_Enabling(Next_Clear_Button, Alignment::Has_Correction());
      break;
    case Operation::Align_Pole_Axis:
      Private::Set_Button_Enabling(Operation_Button, false);
      Private::Set_Button_Enabling(Next_Clear_Button, Alignment::Has_Correction());
      break;
  }
}

// Opens the steps that add or align. For the horizon it does the reverse and switches "Add" off,
// which Disable_Operation_Buttons turns on when the mount is stopped.
void Enable_Operation_Buttons() {
  const std::lock_guard<std::recursive_mutex> guard(Private::Window_Lock());
  const auto [the_operation, adding_is_enabled] =
      With_State([](Window_State& state) { return std::pair(state.The_Operation, state.Alignment_Adding_Is_Enabled); });
  switch (the_operation) {
    case Operation::Set_Sky_Line:
      Private::Set_Button(Operation_Button, "Add", false);
      Private::Set_Button_Enabling(Next_Clear_Button, Sky_Line::Is_Defined());
      break;
    case Operation::Align_1_Star:
      Private::Set_Button_Enabling(Operation_Button, Alignment::Has_One_Star_Offsets());
      break;
    case Operation::Align_Global:
    case Operation::Align_Local:
    case Operation::Align_Pole_Axis: {
      if (adding_is_enabled) {
        Set_Add_Button_Text();
        With_State([](Window_State& state) {
          // No_Star means that no sequence has begun, so the next press signals Align before any
          // point is added.
          if (state.The_Alignment_Star == Alignment_Star::No_Star) state.Align_Is_Enabled = true;
        });
      }
      Private::Set_Button_Enabling(Operation_Button, true);
      // Next is offered at any time in the global alignment. Otherwise Clear needs something to
      // clear: at First_Star without a correction it is off, at Second_Star it is on.
      const bool next_is_enabled =
          the_operation == Operation::Align_Global ||
          With_State([](Window_State& state) { return state.The_Alignment_Star != Alignment_Star::First_Star; }) ||
          Alignment::Has_Correction();
      Private::Set_Button_Enabling(Next_Clear_Button, next_is_enabled);
      break;
    }
  }
}

std::string Image_Of(Operation item) {
  // In the order of the enumeration's values. Operation_Of matches the box's text against these
  // words, so changing one changes what the box must contain.
  static constexpr const char* images[] = {"SET_SKY_LINE", "ALIGN_GLOBAL", "ALIGN_LOCAL", "ALIGN_1_STAR",
                                           "ALIGN_POLE_AXIS"};
  return Enumeration_Images::Entry_Of(images, item);
}

}  // namespace User
