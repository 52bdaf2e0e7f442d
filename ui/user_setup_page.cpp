// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The main window: the stored settings (Setup.bin, Display.bin) and the Setup page.

#include <algorithm>
#include <array>
#include <mutex>

#include "astronomy/refraction.h"
#include "foundation/exceptions.h"
#include "foundation/persistent.h"
#include "foundation/strings.h"
#include "mount/motor.h"
#include "ui/user_private.h"
#include "ui/user_seams.h"
#include "ui/user_setup.h"

namespace User {

namespace {

using Private::Window_State;

// Reads an integer box: a right value is stored and handed on, a wrong one reported; the
// box then shows the stored value.
template <typename Store, typename Image>
void Define_Integer(Private::Box_Slot Window_State::*box, const Entry_Result& result, const Store& store,
                    const Image& image) {
  // The lock is held across the whole of store, so the new value in the state and its hand-over to
  // the motor or refraction are not interleaved with another holder of the lock. It must stay
  // recursive, because store enters With_State itself. An error is shown without this lock.
  if (result.Value) {
    const std::lock_guard<std::recursive_mutex> guard(Private::Window_Lock());
    store(*result.Value);
  } else {
    Show_Error(result.Message);
  }
  // image() is called after the store and reads the state, so one line serves both outcomes: an
  // accepted "50" comes back as "50%", and a refused entry gives way to the value still stored.
  Private::Set_Box(Private::State().*box, image());
}

std::string Entry_Of(Private::Box_Slot Window_State::*box) { return Private::Entry_Of(Private::State().*box); }

}  // namespace

// Loads both records before touching the state and then publishes them in one step. Nothing is
// handed to the motor or refraction here; Apply_Stored_Setup does that.
void Start() {
  Setup_Data_Storage setup = Default_Setup();
  if (Persistent_Storage::Read("Setup", "Persistent", [&setup](std::istream& stream) { Read_Binary(stream, setup); })) {
    setup = Validated(setup);
  } else {
    // Makes the outcome of a failed read independent of what the callback did before it failed.
    setup = Default_Setup();
  }
  Display_Data display;
  const bool has_display = Persistent_Storage::Read("Display", "Persistent",
                                                    [&display](std::istream& stream) { Read_Binary(stream, display); });
  // A failed read is passed on as no value, so a partly read width is never looked at.
  const std::int32_t width = Column_Width_Of(has_display ? std::optional<Display_Data>(display) : std::nullopt);
  Private::With_State([&](Window_State& state) {
    state.Setup = setup;
    state.Column_Width = width;
    // Allows Finish to write. Without it, a Finish that follows no Start would replace the stored
    // records with values that were never loaded.
    state.Is_Started = true;
  });
}

// Takes the values and clears Is_Started in the same step, so a second call finds false and writes
// nothing. The flag is cleared with the ending Keep too, which leaves the files as they are. The
// files are written from copies, after With_State has returned.
void Finish(Persistent_Storage::Ending ending) {
  const auto [setup, width, is_started] = Private::With_State([](Window_State& state) {
    const bool was_started = state.Is_Started;
    state.Is_Started = false;
    return std::tuple(state.Setup, state.Column_Width, was_started);
  });
  if (!is_started || ending == Persistent_Storage::Ending::Keep) return;
  // Init-captures, not captured bindings: clang 14 (the fuzz build) cannot capture those.
  Persistent_Storage::Write("Display", "Persistent",
                            [width = width](std::ostream& stream) { Write_Binary(stream, Display_Data{width}); });
  Persistent_Storage::Write("Setup", "Persistent",
                            [&setup = setup](std::ostream& stream) { Write_Binary(stream, setup); });
}

Telescope::Orientation Image_Orientation() {
  return Private::With_State([](Window_State& state) { return state.Setup.Image_Orientation; });
}

void Set_Orientation() {
  try {
    // A text that names no orientation gives Correct, and the box text is then set to that name,
    // so box and setup agree.
    const Telescope::Orientation orientation = Orientation_Of(Private::Entry_Of(Private::State().Orientation_Box));
    Private::With_State([orientation](Window_State& state) {
      state.Setup.Image_Orientation = orientation;
      state.Orientation_Box.Text = Legible_Image_Of(orientation);
    });
    // Signalled after the store because the action carries no value: whoever reacts by asking
    // Image_Orientation must find the new one.
    Signal_Action(Action::Set_Orientation);
  } catch (...) {
    Private::Error("Set_Orientation");
  }
}

void Define_Autoguiding() {
  try {
    Define_Integer(
        &Window_State::Autoguiding_Box, Autoguiding_Entry_Of(Entry_Of(&Window_State::Autoguiding_Box)),
        [](std::int32_t rate) {
          Private::With_State([rate](Window_State& state) {
            state.Setup.Autoguiding_Rate = rate;
            // Set for a rate the user enters; Apply_Stored_Setup sends the stored rate to the
            // motor without setting it.
            state.Autoguiding_Change = true;
          });
          Motor::Set(rate);
        },
        [] {
          return Autoguiding_Image_Of(Private::With_State([](Window_State& s) { return s.Setup.Autoguiding_Rate; }));
        });
  } catch (...) {
    Private::Error("Define_Autoguiding");
  }
}

// The accepted range is 0 to 1100 hPa. An entry of "2000" reaches neither the setup nor
// refraction: the message appears and the box returns to the stored pressure.
void Define_Air_Pressure() {
  try {
    Define_Integer(
        &Window_State::Air_Pressure_Box, Air_Pressure_Entry_Of(Entry_Of(&Window_State::Air_Pressure_Box)),
        [](std::int32_t pressure) {
          Private::With_State([pressure](Window_State& state) { state.Setup.Air_Pressure = pressure; });
          Refraction::Set_Air_Pressure(pressure);
        },
        [] {
          return Air_Pressure_Image_Of(Private::With_State([](Window_State& s) { return s.Setup.Air_Pressure; }));
        });
  } catch (...) {
    Private::Error("Define_Air_Pressure");
  }
}

void Define_Temperature() {
  // Read ahead of the try block so that the handler below can quote what was typed.
  const std::string text = Entry_Of(&Window_State::Temperature_Box);
  try {
    Define_Integer(
        &Window_State::Temperature_Box, Temperature_Entry_Of(text),
        [](std::int32_t temperature) {
          Private::With_State([temperature](Window_State& state) { state.Setup.Temperature = temperature; });
          Refraction::Set_Temperature(temperature);
        },
        [] { return Temperature_Image_Of(Private::With_State([](Window_State& s) { return s.Setup.Temperature; })); });
  } catch (...) {
    Show_Error("Incorrect Temperature: " + Trimmed_Entry_Of(text));
  }
}

// Does not use Define_Integer, since the box behaves differently: a refused entry stays in it for
// correction, and an accepted one stays as typed. After "4" the box still reads "4", while the
// setup holds 4000.
void Define_Magnitude() {
  const std::string text = Entry_Of(&Window_State::Magnitude_Box);
  try {
    const Entry_Result result = Max_Magnitude_Entry_Of(text);
    if (!result.Value) {
      Show_Error(result.Message);
      return;
    }
    Private::With_State([&result, &text](Window_State& state) {
      state.Setup.Max_Magnitude = *result.Value;
      state.Magnitude_Box.Text = text;
    });
  } catch (...) {
    Show_Error("Incorrect Magnitude: " + text);
  }
}

namespace Private {

// Brings the other modules in line with the setup, so it has to run after Start has loaded it. It
// works on a copy and makes its calls outside With_State. The maximum magnitude is not handed on
// here.
void Apply_Stored_Setup() {
  const Setup_Data_Storage setup = With_State([](Window_State& state) { return state.Setup; });
  Signal_Action(Action::Set_Orientation);
  Motor::Set(setup.Autoguiding_Rate);
  Refraction::Set_Air_Pressure(setup.Air_Pressure);
  Refraction::Set_Temperature(setup.Temperature);
}

// Writes to the state alone and calls no control, so it also serves without a window. It takes the
// state by reference and does no locking: call it from within With_State, as Create_Setup_Page
// does. A new box on the page needs its start text here as well as in its control.
void Set_Setup_Texts(Window_State& state) {
  const Setup_Data_Storage& setup = state.Setup;
  state.Operation_Button.Text = "Align";
  state.Operation_Button.Is_Enabled = false;
  state.Next_Clear_Button.Text = "Clear";
  state.Next_Clear_Button.Is_Enabled = false;
  state.Orientation_Box.Text = Legible_Image_Of(setup.Image_Orientation);
  state.Autoguiding_Box.Text = Autoguiding_Image_Of(setup.Autoguiding_Rate);
  state.Air_Pressure_Box.Text = Air_Pressure_Image_Of(setup.Air_Pressure);
  state.Temperature_Box.Text = Temperature_Image_Of(setup.Temperature);
  state.Operation_Box.Text = Strings::Legible_Of(Image_Of(state.The_Operation));
  state.Magnitude_Box.Text = Magnitude_Image_Of(setup.Max_Magnitude);
  for (Box_Slot& result : state.Results) result.Text = "";
}

void Create_Setup_Page() {
  // The widest texts expected set the common widths of titles and boxes, with 5 to spare, so the
  // boxes line up. A longer title or value added to the page has to be measured here too.
  const int title_size = std::max(Gui::Text_Size_Of("Max Magnitude"), Gui::Text_Size_Of("Pole Alt Offset")) + 5;
  const int box_size = std::max(Gui::Text_Size_Of("+360d00'00.000\""), Gui::Text_Size_Of("Upside Down sb")) + 5;
  // Copies what the controls need, so that they are created outside With_State; the last step
  // below enters it again to store them.
  const auto [setup, the_operation] =
      With_State([](Window_State& state) { return std::pair(state.Setup, state.The_Operation); });
  const Gui::Page page = Gui::Add_Page("Setup", Gui::Default_Page_Style, Enter_Setup_Page, 100);
  const Gui::Button operation_button = Gui::Button::Create(page, "Align", Handle_Add_Or_Adjust, 100);
  operation_button.Disable();
  const Gui::Button next_clear_button = Gui::Button::Create(page, "Clear", Handle_Next_Or_Clear, 100);
  next_clear_button.Disable();

  const Gui::Plain_Combo_Box orientation = Gui::Plain_Combo_Box::Create(page, "Orientation", Set_Orientation,
                                                                        Gui::Default_Combo_Style, box_size, title_size);
  for (std::uint8_t value = 0; value <= Telescope::Orientation_Last; ++value) {
    // The list is filled with the same Legible_Image_Of that Orientation_Of compares with, so each
    // choice can be turned back into its value. Select_Text below relies on it as well.
    orientation.Add_Text(Legible_Image_Of(static_cast<Telescope::Orientation>(value)));
  }
  orientation.Select_Text(Legible_Image_Of(setup.Image_Orientation));
  const auto box = [&](const char* title, const std::string& text, const Gui::Action_Routine& action) {
    return Gui::Plain_Edit_Box::Create(page, title, text, action, false, true, box_size, title_size);
  };
  const Gui::Plain_Edit_Box autoguiding =
      box("Autoguiding", Autoguiding_Image_Of(setup.Autoguiding_Rate), Define_Autoguiding);
  const Gui::Plain_Edit_Box air_pressure =
      box("Air Pressure", Air_Pressure_Image_Of(setup.Air_Pressure), Define_Air_Pressure);
  const Gui::Plain_Edit_Box temperature =
      box("Temperature", Temperature_Image_Of(setup.Temperature), Define_Temperature);

  const Gui::Plain_Combo_Box operation =
      Gui::Plain_Combo_Box::Create(page, "Operation", Define_Operation, Gui::Default_Combo_Style, box_size, title_size);
  for (std::uint8_t value = 0; value <= Operation_Last; ++value) {
    // Follows the enumeration from 0 to Operation_Last, so a new operation appears once
    // Operation_Last covers it. The texts must be formed as in Select_Text below and in
    // Set_Setup_Texts.
    operation.Add_Text(Strings::Legible_Of(Image_Of(static_cast<Operation>(value))));
  }
  operation.Select_Text(Strings::Legible_Of(Image_Of(the_operation)));
  const Gui::Plain_Edit_Box magnitude = box("Max Magnitude", Magnitude_Image_Of(setup.Max_Magnitude), Define_Magnitude);

  // The order is a contract: results are matched to boxes by index, and Report::Results_Of
  // delivers them in this order. Swapping two titles would label the values wrongly without any
  // error.
  static constexpr std::array<const char*, Result_Box_Count> result_titles{
      "Aligned Stars", "Pole Az Offset", "Pole Alt Offset", "Ra Rotation", "Dec Rotation", "System Error"};
  std::array<Gui::Plain_Edit_Box, Result_Box_Count> results;
  for (std::size_t index = 0; index < results.size(); ++index) {
    // Result boxes get an empty action routine, as nothing is read back from them, and start empty
    // like their slots.
    results[index] =
        Gui::Plain_Edit_Box::Create(page, result_titles[index], "", {}, false, false, box_size, title_size);
  }
  // Texts and controls enter the state in one step, so no other user of With_State sees a page
  // with some of its controls missing. The texts set here are formed like those the controls were
  // created with.
  With_State([&](Window_State& state) {
    Set_Setup_Texts(state);
    state.Setup_Page = page;
    state.Operation_Button.Control = operation_button;
    state.Next_Clear_Button.Control = next_clear_button;
    state.Orientation_Box.Control = orientation;
    state.Autoguiding_Box.Control = autoguiding;
    state.Air_Pressure_Box.Control = air_pressure;
    state.Temperature_Box.Control = temperature;
    state.Operation_Box.Control = operation;
    state.Magnitude_Box.Control = magnitude;
    for (std::size_t index = 0; index < results.size(); ++index) state.Results[index].Control = results[index];
  });
}

}  // namespace Private

}  // namespace User
