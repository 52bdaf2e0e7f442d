// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The emulated serial controller of the tests as a program of its own, in real time, to try
// the whole program against by hand or from a script: it answers at the far end of a
// pseudo-terminal, and a symbolic link under /dev/shm names that end as udev names an
// adapter. Its cable can be pulled and put back while it keeps its power and runs on with
// what it was handed. tests/tools/cable_pull.py runs the program against it that way.
//
//   serial_controller [clocks per second] [steps per revolution]
//
// Defaults: 5000000 and 1232086, those of a new parameter file. Its first line is
// "link <path>": the program's Serial Port. Then it reads commands on standard input, one a
// line, and answers each with a line of where the controller is:
//   where    nothing else
//   unplug   the link goes and the line hangs up; a new line waits, not yet named
//   plug     the link names the line again
//   mute     deaf and mute, as a controller switched off behind an adapter that stays
//   speak    answers again
//   restart  a controller switched on again behind a new line, the link pointed at it: it
//            knows no positions, and its start report went unheard
//   delay N  what it writes from now on reaches the host N ms late
//   quit     (or the end of the input) ends it, the link removed
// The answer: "<seconds since its start> <state> <steps 1> <steps 2> <degrees 1> <degrees 2>";
// a command it does not know is answered "unknown <command>".

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "pointing/device.h"
#include "tests/comms/pseudo_terminal.h"
#include "tests/mount/controller_emulator.h"

namespace {

using Steady = std::chrono::steady_clock;

std::string Where(Emulator::Serial_Controller& controller, Steady::time_point start, double steps_per_revolution) {
  const Motor::Io::Step_Information data = controller.Step_Data();
  const double seconds = std::chrono::duration<double>(Steady::now() - start).count();
  char text[160];
  std::snprintf(text, sizeof text, "%.3f %s %d %d %.3f %.3f", seconds, Device::Image_Of(controller.State()).c_str(),
                data.Positions.M1, data.Positions.M2, data.Positions.M1 * 360.0 / steps_per_revolution,
                data.Positions.M2 * 360.0 / steps_per_revolution);
  return text;
}

int Run(int argument_count, char** arguments) {
  if (argument_count > 3) {
    std::cerr << "usage: serial_controller [clocks per second] [steps per revolution]\n";
    return EXIT_FAILURE;
  }
  const Motor::Io::Natural frequency = argument_count > 1 ? std::stoi(arguments[1]) : 5'000'000;
  const double steps_per_revolution = argument_count > 2 ? std::stod(arguments[2]) : 1'232'086.0;
  const Steady::time_point start = Steady::now();
  auto controller = std::make_unique<Emulator::Serial_Controller>(frequency, Emulator::Pacing::Real_Time);
  const Fixture::Device_Name link("controller");
  link.Point_At(controller->Port().Device());
  std::cout << "link " << link.Path() << '\n' << Where(*controller, start, steps_per_revolution) << std::endl;
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream words(line);
    std::string command;
    words >> command;
    int milliseconds = 0;
    if (command == "quit") {
      break;
    } else if (command == "unplug") {
      link.Remove();
      controller->Replace_Line();
    } else if (command == "plug") {
      link.Point_At(controller->Port().Device());
    } else if (command == "mute" || command == "speak") {
      controller->Set_Silent(command == "mute");
    } else if (command == "restart") {
      controller = std::make_unique<Emulator::Serial_Controller>(frequency, Emulator::Pacing::Real_Time,
                                                                 Emulator::Boot::Unheard);
      link.Point_At(controller->Port().Device());
    } else if (command == "delay" && words >> milliseconds) {
      controller->Set_Line_Delay(std::chrono::milliseconds(milliseconds));
    } else if (command != "where") {
      std::cout << "unknown " << line << std::endl;
      continue;
    }
    std::cout << Where(*controller, start, steps_per_revolution) << std::endl;
  }
  return EXIT_SUCCESS;
}

}  // namespace

int main(int argument_count, char** arguments) {
  try {
    return Run(argument_count, arguments);
  } catch (const std::exception& error) {
    std::cerr << "serial_controller: " << error.what() << '\n';
    return EXIT_FAILURE;
  }
}
