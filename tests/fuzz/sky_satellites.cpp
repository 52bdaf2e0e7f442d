// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The planetarium's satellites file: any text is read or refused with one of the
// reader's own failures; every satellite handed on has a name without a folder
// separator and element lines of 69 characters.

#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "sky/satellite.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::istringstream input{std::string(Fuzz::Text_Of(data, size))};
  try {
    Satellite::Parse(input, [](const Satellite::Visible& satellite) {
      if (satellite.Name.find('/') != std::string::npos) std::abort();
      if (satellite.Magnitude.Sixteenths < -480 || satellite.Magnitude.Sixteenths > 480) std::abort();
      for (const int line : {1, 2}) {
        if (Norad::Line_Of(satellite.Data, line).size() != Norad::Line_Length) std::abort();
      }
    });
  } catch (const Satellite::End_Of_File&) {
  } catch (const Satellite::Incorrect_Hex_Digit&) {
  } catch (const Satellite::Incorrect_String&) {
  } catch (const Satellite::Incorrect_Token&) {
  } catch (const Satellite::Syntax_Error&) {
  } catch (const Satellite::Incorrect_Elements&) {
  } catch (const Satellite::Too_Large&) {
  }
  return 0;
}
