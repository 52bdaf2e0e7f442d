// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/lx200.h"

#include <cstring>
#include <mutex>
#include <optional>

#include "astronomy/time.h"
#include "comms/network_tcp_server.h"
#include "foundation/error.h"
#include "foundation/log.h"
#include "foundation/strings.h"
#include "pointing/sky_line.h"

namespace Lx200 {

namespace {

Log::Traces Trace{"Lx200"};

struct Link {
  std::mutex lock;  // every field
  Goto_Handler goto_location;
  Input_Handler input;
  Angle::Value actual_ra;
  Angle::Value actual_dec;
  const void* move_owner = nullptr;  // the client whose move runs (its Own_Client), if any
};

Link& The_Link() {
  static Link link;
  return link;
}

// The coordinates of ":Sr" and ":Sd", of the client whose reader thread this is.
struct Goto_Coordinates {
  Angle::Value ra;
  Angle::Value dec;
};
thread_local Goto_Coordinates The_Goto;

// Stands for the client whose reader thread this is: its address tells the clients apart.
thread_local const char Own_Client = 0;

// Notes whether this client's command starts a move or ends whatever move runs: the
// input queue takes every client of the link as one source, so any client's end of a
// move ends it.
void Note_Move(Device::Command the_command) {
  std::lock_guard guard(The_Link().lock);
  switch (the_command) {
    case Device::Command::Move_Left:
    case Device::Command::Move_Right:
    case Device::Command::Move_Up:
    case Device::Command::Move_Down:
      The_Link().move_owner = &Own_Client;
      break;
    case Device::Command::No_Command:
    case Device::Command::Stop:
      The_Link().move_owner = nullptr;
      break;
    default:
      break;
  }
}

void Put(Device::Command the_command) {
  Input_Handler input;
  {
    std::lock_guard guard(The_Link().lock);
    input = The_Link().input;
  }
  Note_Move(the_command);
  if (input) input(the_command);
}

// A client that goes away while the move it started runs ends that move, as its
// release would have.
void Client_Ended() {
  bool was_moving = false;
  {
    std::lock_guard guard(The_Link().lock);
    was_moving = The_Link().move_owner == &Own_Client;
    if (was_moving) The_Link().move_owner = nullptr;
  }
  if (was_moving) {
    Trace.Write("Client gone - move ended");
    Put(Device::Command::No_Command);
  }
}

// Replaces the characters 6 and 3 places before the last one and the last one.
std::string Marked(std::string image, char first, char second, char last) {
  const std::size_t n = image.size();
  image[n - 7] = first;
  image[n - 4] = second;
  image[n - 1] = last;
  return image;
}

// The argument of ":Sr" or ":Sd" (after the command, "#" included) read in hours or
// degrees; nothing when it cannot be read.
std::optional<Angle::Value> Argument_Of(const std::string& data, bool in_hours) {
  std::string argument = data.substr(3);
  if (argument.size() < 7) return std::nullopt;
  argument = in_hours ? Marked(argument, 'h', 'm', 's') : Marked(argument, 'd', '\'', '"');
  try {
    return Angle::Value_Of(argument, in_hours ? Angle::Units::In_Hours : Angle::Units::In_Degrees);
  } catch (const Error::Occurred&) {
    (void)Error::Message();  // the client's mistake is no message for the user
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

std::string Goto() {
  Goto_Handler handler;
  {
    std::lock_guard guard(The_Link().lock);
    handler = The_Link().goto_location;
  }
  if (!handler) return "2not reachable#";
  const Space::Direction direction = Space::Direction_Of(The_Goto.dec, The_Goto.ra);
  if (!Sky_Line::Is_Above(direction, Time::Lmst())) return "1below horizon#";
  return handler(direction) ? "0" : "2not reachable#";
}

struct Entry {
  const char* command;
  Device::Command input;
};

constexpr Entry Input_Commands[] = {
    {":Me", Device::Command::Move_Left},        {":Mw", Device::Command::Move_Right},
    {":Mn", Device::Command::Move_Up},          {":Ms", Device::Command::Move_Down},
    {":Qe", Device::Command::No_Command},       {":Qw", Device::Command::No_Command},
    {":Qn", Device::Command::No_Command},       {":Qs", Device::Command::No_Command},
    {":RG", Device::Command::Set_Guiding_Rate}, {":RC", Device::Command::Set_Centering_Rate},
    {":RM", Device::Command::Set_Finding_Rate}, {":RS", Device::Command::Set_Slewing_Rate},
};

std::string Image_With_Two_Digits(std::string image, std::size_t first_digit) {
  if (image.find(':') == first_digit + 1) image.insert(first_digit, "0");
  return image;
}

}  // namespace

std::string Hours_Image_Of(Angle::Value ra) {
  const std::string image = Strings::Ansi_Of(Angle::Image_Of(ra, Angle::Units::In_Hours, 0, false));
  std::string reply = Image_With_Two_Digits(Marked(image, ':', ':', '#'), 0);
  // The last half second before 24 h rounds up to a full day, which is hour 00.
  if (reply.compare(0, 3, "24:") == 0) reply.replace(0, 2, "00");
  return reply;
}

std::string Degrees_Image_Of(Angle::Value dec) {
  const std::string image = Strings::Ansi_Of(Angle::Image_Of(dec, Angle::Units::In_Degrees, 0, true));
  return Image_With_Two_Digits(Marked(image, ':', ':', '#'), 1);
}

void Start(Network::Port_Number used_port, Network::Ip_Address listen_address) {
  Trace.Write("start - port: " + std::to_string(used_port));
  Network::Tcp::Server::Define_Client_End_Handler(Client_Ended);
  Network::Tcp::Server::Start(Message_Handler, used_port, Command_Terminator, listen_address);
}

Network::Port_Number Server_Port() { return Network::Tcp::Server::Port(); }

void Define_Handler(Goto_Handler the_handler) {
  std::lock_guard guard(The_Link().lock);
  The_Link().goto_location = std::move(the_handler);
}

void Define_Input(Input_Handler the_handler) {
  std::lock_guard guard(The_Link().lock);
  The_Link().input = std::move(the_handler);
}

void Set(const Space::Direction& direction) {
  const bool is_known = Space::Direction_Is_Known(direction);
  std::lock_guard guard(The_Link().lock);
  The_Link().actual_dec = is_known ? Space::Dec_Of(direction) : Angle::Zero;
  The_Link().actual_ra = is_known ? Space::Ra_Of(direction) : Angle::Zero;
}

void Close() {
  Network::Tcp::Server::Close();
  Network::Tcp::Server::Define_Client_End_Handler(nullptr);
  Trace.Write("end");
}

std::string Answer_Of(const std::string& data) {
  try {
    if (data.size() < 4 || data.back() != Command_Terminator) {
      if (data == ":Q#") {
        Put(Device::Command::Stop);
      } else {
        Trace.Error("Unknown Data");
      }
      return "";
    }
    const std::string command = data.substr(0, 3);
    if (command == ":GR" || command == ":GD") {
      Angle::Value ra{}, dec{};
      {
        std::lock_guard guard(The_Link().lock);
        ra = The_Link().actual_ra;
        dec = The_Link().actual_dec;
      }
      return command == ":GR" ? Lx200::Hours_Image_Of(ra) : Lx200::Degrees_Image_Of(dec);
    }
    if (command == ":Sr" || command == ":Sd") {
      const bool in_hours = command == ":Sr";
      const std::optional<Angle::Value> value = Argument_Of(data, in_hours);
      if (!value) {
        Trace.Error("Incorrect Argument");
        return "0";
      }
      (in_hours ? The_Goto.ra : The_Goto.dec) = *value;
      return "1";
    }
    if (command == ":MS") return Goto();
    if (command == ":CM") {
      Put(Device::Command::Enter);
      return "#";
    }
    for (const Entry& entry : Input_Commands) {
      if (command == entry.command) {
        Put(entry.input);
        return "";
      }
    }
    Trace.Error("Unknown Command");
    return "";
  } catch (...) {
    // A failing goto or input handler must not end the client's session.
    Trace.Termination(std::current_exception());
    return data.compare(0, 3, ":MS") == 0 ? "2not reachable#" : "";
  }
}

void Reset_For_Tests() {
  Network::Tcp::Server::Close();
  Network::Tcp::Server::Define_Client_End_Handler(nullptr);
  std::lock_guard guard(The_Link().lock);
  The_Link().goto_location = nullptr;
  The_Link().input = nullptr;
  The_Link().actual_ra = Angle::Zero;
  The_Link().actual_dec = Angle::Zero;
  The_Link().move_owner = nullptr;
  The_Goto = Goto_Coordinates{};
}

void Message_Handler(const std::string& data, const Network::Tcp::Socket& from) {
  Trace.Write("Data: " + data);
  const std::string answer = Answer_Of(data);
  if (!answer.empty()) Network::Tcp::Server::Reply(answer, from);
}

}  // namespace Lx200
