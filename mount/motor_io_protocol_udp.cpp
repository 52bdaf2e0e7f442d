// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "mount/motor_io_protocol_udp.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <thread>

#include "comms/network.h"
#include "comms/network_udp.h"
#include "foundation/error.h"
#include "foundation/exceptions.h"
#include "foundation/integer_image.h"
#include "foundation/log.h"
#include "foundation/os_clock.h"
#include "foundation/unsigned.h"

namespace Motor::Io::Protocol::Udp {

namespace {

Log::Traces Trace{"Udp"};

// ---- little-endian fields ----

void Put_8(std::uint8_t* at, std::uint8_t value) { at[0] = value; }

void Put_16(std::uint8_t* at, std::uint16_t value) {
  at[0] = static_cast<std::uint8_t>(value);
  at[1] = static_cast<std::uint8_t>(value >> 8);
}

void Put_32(std::uint8_t* at, std::uint32_t value) {
  for (int n = 0; n < 4; ++n) {
    at[n] = static_cast<std::uint8_t>(value >> (8 * n));
  }
}

void Put_64(std::uint8_t* at, std::uint64_t value) {
  for (int n = 0; n < 8; ++n) {
    at[n] = static_cast<std::uint8_t>(value >> (8 * n));
  }
}

std::uint16_t Get_16(const std::uint8_t* at) { return static_cast<std::uint16_t>(at[0] | at[1] << 8); }

std::uint32_t Get_32(const std::uint8_t* at) {
  std::uint32_t value = 0;
  for (int n = 3; n >= 0; --n) {
    value = value << 8 | at[n];
  }
  return value;
}

std::uint64_t Get_64(const std::uint8_t* at) {
  std::uint64_t value = 0;
  for (int n = 7; n >= 0; --n) {
    value = value << 8 | at[n];
  }
  return value;
}

// Two's complement: the bits of a signed field.
std::uint32_t Bits_Of(std::int32_t value) { return static_cast<std::uint32_t>(value); }
std::int32_t Signed_Of(std::uint32_t bits) { return static_cast<std::int32_t>(bits); }

void Put_Action(std::uint8_t* at, const Action& the_action) {
  Put_32(at, Bits_Of(the_action.N));
  Put_32(at + 4, Bits_Of(the_action.C));
  Put_32(at + 8, Bits_Of(the_action.S));
  Put_8(at + 12, static_cast<std::uint8_t>(the_action.K));
  Put_8(at + 13, static_cast<std::uint8_t>(the_action.D));
  Put_16(at + 14, 0);
}

// Seconds with nine decimals, a blank in front when not negative: " 12.500000000".
std::string Seconds_Image(Time::Ut item) {
  const std::int64_t ns = item.count();
  const std::uint64_t magnitude = ns < 0 ? 0 - static_cast<std::uint64_t>(ns) : static_cast<std::uint64_t>(ns);
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%s%llu.%09llu", ns < 0 ? "-" : " ",
                static_cast<unsigned long long>(magnitude / 1'000'000'000),
                static_cast<unsigned long long>(magnitude % 1'000'000'000));
  return buffer;
}

std::string Boolean_Image(bool item) { return item ? "TRUE" : "FALSE"; }

}  // namespace

std::string Image_Of(Command item) {
  static constexpr const char* Images[] = {
      "INITIALIZE",        "GET_DATA", "DEFINE_DIRECTIONS", "SYNCHRONIZE",     "UPDATE",
      "UPDATE_DIRECTIONS", "ADJUST_1", "ADJUST_2",          "SET_AUTOGUIDING", "STOP"};
  const auto index = static_cast<std::size_t>(item);
  return index <= Command_Last ? Images[index] : "?";
}

std::string Image_Of(Error_State item) {
  static constexpr const char* Images[] = {"NO_ERROR", "NO_ACTION_PROVIDED", "NO_INCREMENT_IN_TIME", "DIVISION_BY_ZERO",
                                           "UNDEFINED_DIRECTION"};
  const auto index = static_cast<std::size_t>(item);
  return index <= Error_State_Last ? Images[index] : "?";
}

std::string Image_Of(const Protocol_Version& the_version) {
  return std::to_string(the_version.Major_Id) + "." + std::to_string(the_version.Minor_Id) + "." +
         std::to_string(the_version.Revision);
}

Motor::Hardware_Version Hardware_Version_Of(const Protocol_Version& the_version) {
  if (the_version.Major_Id == 2 && the_version.Minor_Id == 3) {
    return Motor::Hardware_Version::Stepper_Version_0;
  }
  if (the_version.Major_Id == 2 && the_version.Minor_Id == 4) {
    return Motor::Hardware_Version::Stepper_Version_1;
  }
  return Motor::Hardware_Version::Unknown;
}

Transmit_Data Request_Of(Command the_command) {
  Transmit_Data result;
  result.The_Command = the_command;
  return result;
}

std::size_t Length_Of(const Transmit_Data& the_request) {
  switch (the_request.The_Command) {
    case Command::Initialize:
    case Command::Define_Directions:
    case Command::Synchronize:
    case Command::Update_Directions:
    case Command::Set_Autoguiding:
      return Header_Length + 8;
    case Command::Update:
      return Header_Length + Action_Length * static_cast<std::size_t>(the_request.Action_List_1.Count() +
                                                                      the_request.Action_List_2.Count());
    case Command::Get_Data:
    case Command::Adjust_1:
    case Command::Adjust_2:
    case Command::Stop:
      break;
  }
  return Header_Length;
}

std::size_t Encode(const Transmit_Data& the_request, Request_Bytes& the_bytes) {
  std::uint8_t* const b = the_bytes.data();
  const Command command = the_request.The_Command;
  if (static_cast<std::uint8_t>(command) > Command_Last) {
    throw Constraint_Error("Motor.Io.Protocol.Udp: command out of range");
  }
  const bool is_update = command == Command::Update;
  const bool is_adjust = command == Command::Adjust_1 || command == Command::Adjust_2;
  Put_32(b, the_request.The_Sentinel);
  Put_8(b + 4, the_request.The_Version.Major_Id);
  Put_8(b + 5, the_request.The_Version.Minor_Id);
  Put_16(b + 6, the_request.The_Version.Revision);
  Put_8(b + 8, the_request.The_Protocol_Type);
  Put_8(b + 9, static_cast<std::uint8_t>(command));
  Put_8(b + 10, is_update ? static_cast<std::uint8_t>(the_request.Action_List_1.Count()) : 0);
  Put_8(b + 11, is_update ? static_cast<std::uint8_t>(the_request.Action_List_2.Count()) : 0);
  Put_32(b + 12, is_adjust ? Bits_Of(the_request.Steps_Per_Action) : 0);
  std::uint8_t* const payload = b + Header_Length;
  switch (command) {
    case Command::Initialize:
      Put_32(payload, Bits_Of(the_request.Start_Count_1));
      Put_32(payload + 4, Bits_Of(the_request.Start_Count_2));
      break;
    case Command::Define_Directions:
      Put_32(payload, Bits_Of(the_request.Positions.M1));
      Put_32(payload + 4, Bits_Of(the_request.Positions.M2));
      break;
    case Command::Synchronize:
      Put_64(payload, static_cast<std::uint64_t>(the_request.Actual_Time.count()));
      break;
    case Command::Update: {
      std::uint8_t* at = payload;
      for (const Action_List* list : {&the_request.Action_List_1, &the_request.Action_List_2}) {
        for (const Action& the_action : *list) {
          Put_Action(at, the_action);
          at += Action_Length;
        }
      }
      break;
    }
    case Command::Update_Directions:
      Put_32(payload, Bits_Of(the_request.Offsets.M1));
      Put_32(payload + 4, Bits_Of(the_request.Offsets.M2));
      break;
    case Command::Set_Autoguiding: {
      const Autoguiding_Parameters& p = the_request.Parameters;
      constexpr std::uint32_t Steps_Limit = 1U << 28;
      if (p.Rate < Device::Autoguiding_Rate_First || p.Rate > Device::Autoguiding_Rate_Last ||
          p.Steps_Per_Revolution_1 >= Steps_Limit || p.Steps_Per_Revolution_2 >= Steps_Limit) {
        throw Constraint_Error("Motor.Io.Protocol.Udp: autoguiding parameters out of range");
      }
      Put_64(payload, static_cast<std::uint64_t>(p.Rate) | std::uint64_t{p.Steps_Per_Revolution_1} << 8 |
                          std::uint64_t{p.Steps_Per_Revolution_2} << 36);
      break;
    }
    case Command::Get_Data:
    case Command::Adjust_1:
    case Command::Adjust_2:
    case Command::Stop:
      break;
  }
  return Length_Of(the_request);
}

std::optional<Telescope_Data> Reply_Of(const std::uint8_t* the_bytes, std::size_t count, std::string* refusal) {
  auto refuse = [refusal](const std::string& reason) -> std::optional<Telescope_Data> {
    if (refusal != nullptr) {
      *refusal = reason;
    }
    return std::nullopt;
  };
  if (count != Reply_Length) {
    return refuse("reply of " + std::to_string(count) + " bytes");
  }
  const std::uint8_t* const b = the_bytes;
  const std::optional<Device::State> state = Device::State_Of(b[9]);
  if (!state) {
    return refuse("device state " + std::to_string(b[9]) + " out of range");
  }
  if (b[10] > Error_State_Last) {
    return refuse("error state " + std::to_string(b[10]) + " out of range");
  }
  const std::optional<Device::Time_Synch_State> synch = Device::Time_Synch_State_Of(b[15]);
  if (!synch) {
    return refuse("synch state " + std::to_string(b[15]) + " out of range");
  }
  const Deci_Kelvin temperature = Get_16(b + 12);
  if (temperature > Highest_Temperature) {
    return refuse("temperature " + std::to_string(temperature) + " out of range");
  }
  // The link counts half seconds on from the controller's clock and shows it in local
  // time: a clock within a day of either end of the time scale cannot be a real one.
  const auto the_time = static_cast<std::int64_t>(Get_64(b + 24));
  constexpr std::int64_t Day = 86'400'000'000'000;
  if (the_time > std::numeric_limits<std::int64_t>::max() - Day ||
      the_time < std::numeric_limits<std::int64_t>::min() + Day) {
    return refuse("time " + std::to_string(the_time) + " out of range");
  }
  Telescope_Data result;
  result.The_Sentinel = Get_32(b);
  result.The_Version = {b[4], b[5], Get_16(b + 6)};
  result.The_Protocol_Type = b[8];
  result.The_Device_State = *state;
  result.The_Error_State = static_cast<Error_State>(b[10]);
  result.Telescope_Id = b[11];
  result.Temperature = temperature;
  result.Left = (b[14] & 0x01) != 0;
  result.Right = (b[14] & 0x02) != 0;
  result.Up = (b[14] & 0x04) != 0;
  result.Down = (b[14] & 0x08) != 0;
  result.The_Synch_State = *synch;
  result.Clocks_Per_Minute = Get_64(b + 16);
  result.The_Time = Time::Ut{the_time};
  result.Actual_Data.Positions = {Signed_Of(Get_32(b + 32)), Signed_Of(Get_32(b + 36))};
  result.Actual_Data.Offsets = {Signed_Of(Get_32(b + 40)), Signed_Of(Get_32(b + 44))};
  result.Next_Maximum_Delay = Get_32(b + 48);
  result.Next_Sentinel = Get_32(b + 52);
  return result;
}

Motor::Celsius Celsius_Of(Deci_Kelvin the_temperature) {
  const float degrees = static_cast<float>(the_temperature) / 10.0F - 273.25F;
  return Motor::Celsius(static_cast<std::int32_t>(std::lround(degrees * 16.0F)));
}

Device::Command Command_Of(bool left, bool right, bool up, bool down) {
  const int keys = (left ? 1 : 0) | (right ? 2 : 0) | (up ? 4 : 0) | (down ? 8 : 0);
  switch (keys) {
    case 1:
      return Device::Command::Move_Left;
    case 2:
      return Device::Command::Move_Right;
    case 4:
      return Device::Command::Move_Up;
    case 8:
      return Device::Command::Move_Down;
    case 1 | 4:
      return Device::Command::Increase;
    case 1 | 8:
      return Device::Command::Decrease;
    case 2 | 4:
      return Device::Command::Stop;
    case 2 | 8:
      return Device::Command::Enter;
    default:
      return Device::Command::No_Command;
  }
}

void Send(const Transmit_Data& the_datagram, const Network::Socket_Address& the_address,
          const Network::Udp::Socket& used_socket) {
  Request_Bytes bytes{};
  const std::size_t length = Encode(the_datagram, bytes);
  Network::Udp::Send(bytes.data(), length, the_address, used_socket);
}

// ---- the link thread --------------------------------------------------------------------

namespace {

using Steady = std::chrono::steady_clock;

constexpr auto Maximum_Timeout = std::chrono::milliseconds(500);  // the resend window
// A receive that ends this much past its time was held up with the host.
constexpr auto Held_Up_Slack = std::chrono::milliseconds(250);
constexpr auto Default_Delay_Time = std::chrono::milliseconds(100);
// However soon the controller asks to be asked again, the link waits this long between
// two exchanges, so that it never polls without pause.
constexpr auto Shortest_Delay_Time = std::chrono::milliseconds(5);
constexpr Time::Ut Half_Second{500'000'000};
constexpr Time::Ut One_Minute{60'000'000'000};

QV_DECLARE_EXCEPTION(Not_Started, "Motor.Io.Protocol.Udp.Not_Started");
QV_DECLARE_EXCEPTION(No_Genuine_Controller, "Motor.Io.Protocol.Udp.No_Genuine_Controller");

struct Link {
  std::mutex lock;
  std::condition_variable changed;
  std::thread thread;
  Parameter::Connection connection;
  bool started = false;  // a thread has been created
  bool running = false;  // the thread takes requests
  std::atomic<bool> finish{false};
  bool send_now = false;  // a request waits in a slot: no delay before the next exchange
  Steady::duration delay_time = Default_Delay_Time;

  Transmit_Data transmit_data;
  bool has_new_transmit_data = false;
  Transmit_Data update_direction_data;
  bool has_update_direction_data = false;
  Transmit_Data guiding_data;
  bool has_guiding_data = false;
  bool is_autoguiding = false;

  Device::State actual_state = Device::State::Disconnected;
  bool has_new_state = false;
  Error_State controller_error = Error_State::No_Error;  // of the last reply taken
  bool has_new_error = false;                            // Fault is to be reported
  Step_Information actual_data{};
  bool positions_are_known = false;
  Time::Ut start_time{};
  bool has_new_start_time = false;
  std::uint64_t losses = 0;  // links lost so far
  // A loss not yet reported: the controller may answer again before the motor receiver
  // comes for the state, and the loss must still be told (the lost link dropped the
  // request it was sending).
  bool has_untold_loss = false;
  Device::Time_Synch_State synch_state = Device::Time_Synch_State::Idle;
  Deci_Kelvin temperature = Unknown_Temperature;

  // Only the thread's own.
  Sentinel expected_sentinel = Start_Sentinel;
  Error_State error_state = Error_State::No_Error;
  Device::Command actual_command = Device::Command::No_Command;
  Time::Ut update_time{};

  void Reset() {
    send_now = false;
    delay_time = Default_Delay_Time;
    transmit_data = Request_Of(Command::Initialize);
    has_new_transmit_data = false;
    update_direction_data = transmit_data;
    has_update_direction_data = false;
    guiding_data = transmit_data;
    has_guiding_data = false;
    is_autoguiding = false;
    actual_state = Device::State::Disconnected;
    has_new_state = false;
    controller_error = Error_State::No_Error;
    has_new_error = false;
    actual_data = {};
    positions_are_known = false;
    start_time = {};
    has_new_start_time = false;
    losses = 0;
    has_untold_loss = false;
    synch_state = Device::Time_Synch_State::Idle;
    temperature = Unknown_Temperature;
    expected_sentinel = Start_Sentinel;
    error_state = Error_State::No_Error;
    actual_command = Device::Command::No_Command;
    update_time = {};
  }
};

Link& The_Link() {
  static Link the_link;
  return the_link;
}

std::atomic<Motor::Hardware_Version> the_hardware_version{Motor::Hardware_Version::Undefined};
std::atomic<Device::Autoguiding_Rate> the_autoguiding_rate{0};

std::mutex the_handler_lock;
Handbox_Handler the_handbox_handler;

void Put_Command(Device::Command the_command) {
  Handbox_Handler handler;
  {
    std::lock_guard guard(the_handler_lock);
    handler = the_handbox_handler;
  }
  if (handler) {
    handler(the_command);
  }
}

// A request of the link thread: runs while the caller holds the link's lock.
template <typename Body>
auto Ask(Body&& body) {
  Link& link = The_Link();
  std::unique_lock guard(link.lock);
  if (!link.started) {
    throw Not_Started("the UDP controller link has not been started");
  }
  if (!link.running) {
    QV_RAISE(Motor::Driver_Closing);
  }
  return body(link, guard);
}

// The link is lost: nothing is known of the controller until a new chain is answered.
// Keys held down are taken as released.
void Lose_Link(Link& link) {
  bool releases = false;
  {
    std::lock_guard guard(link.lock);
    link.positions_are_known = false;
    link.temperature = Unknown_Temperature;
    link.actual_state = Device::State::Disconnected;
    link.has_new_state = true;
    // Nothing is known of the controller: an error it still has is reported anew.
    link.controller_error = Error_State::No_Error;
    link.has_new_error = false;
    link.expected_sentinel = Start_Sentinel;
    ++link.losses;
    link.has_untold_loss = true;
    releases = link.actual_command != Device::Command::No_Command;
    link.actual_command = Device::Command::No_Command;
    link.changed.notify_all();
  }
  if (releases) {
    Put_Command(Device::Command::No_Command);
  }
}

void Log_Reply(const Telescope_Data& reply) {
  const Step_Information& d = reply.Actual_Data;
  Trace.Write("received: actual state => " + Device::Image_Of(reply.The_Device_State) + "; sentinel => " +
              Unsigned::Hex_Image_Of(Unsigned::Longword{reply.Next_Sentinel}));
  Trace.Write("          position 1 =>" + Integer_Image::Image_Of(d.Positions.M1) + "; position 2 =>" +
              Integer_Image::Image_Of(d.Positions.M2) + "; offset 1 =>" + Integer_Image::Image_Of(d.Offsets.M1) +
              "; offset 2 =>" + Integer_Image::Image_Of(d.Offsets.M2));
  Trace.Write("          left => " + Boolean_Image(reply.Left) + "; right => " + Boolean_Image(reply.Right) +
              "; up => " + Boolean_Image(reply.Up) + "; down => " + Boolean_Image(reply.Down));
  Trace.Write("          synch => " + Device::Image_Of(reply.The_Synch_State) + "; Clocks => " +
              std::to_string(reply.Clocks_Per_Minute) + "; time =>" + Seconds_Image(reply.The_Time) +
              "; temperature =>" + Integer_Image::Image_Of(reply.Temperature));
}

// Takes a reply that answers the request sent.
void Take(Link& link, const Telescope_Data& reply) {
  link.expected_sentinel = reply.Next_Sentinel;
  std::optional<Device::Command> command;
  {
    std::lock_guard guard(link.lock);
    const auto asked =
        std::chrono::duration_cast<Steady::duration>(std::chrono::microseconds(reply.Next_Maximum_Delay));
    link.delay_time = std::max<Steady::duration>(std::min(link.delay_time, asked), Shortest_Delay_Time);
    const Device::State new_state = reply.The_Device_State;
    if (new_state != link.actual_state) {
      link.has_new_state = true;
      link.actual_state = new_state;
      Trace.Write("$$$ NEW STATE:" + Device::Image_Of(new_state));
      if (new_state == Device::State::Synchronised) {
        link.start_time = reply.The_Time - Half_Second;
        Trace.Write("$$$ START TIME:" + Time::Image_Of(link.start_time, false));
        link.has_new_start_time = true;
        // The change itself is the tick of this moment; the next falls half a second on.
        link.update_time = reply.The_Time + Half_Second;
      }
    } else if (new_state == Device::State::Synchronised && reply.The_Time >= link.update_time) {
      if (Trace.Is_Enabled()) {
        Trace.Write("$$$ UPDATE TIME:" + Time::Image_Of(link.update_time, false));
      }
      link.update_time += Half_Second;
      link.has_new_state = true;
    }
    bool handles_keys = true;
    switch (link.actual_state) {
      case Device::State::Stopped:
      case Device::State::Moving:
      case Device::State::Fault:
        if (reply.Actual_Data != link.actual_data) {
          link.actual_data = reply.Actual_Data;
          link.has_new_state = true;
        }
        link.positions_are_known = true;
        break;
      case Device::State::Synchronised:
        link.actual_data = reply.Actual_Data;
        link.positions_are_known = true;
        break;
      case Device::State::Disconnected:
      case Device::State::Startup:
      case Device::State::Initialized:
        link.positions_are_known = false;
        // The controller has restarted: keys held down count as released.
        if (link.actual_command != Device::Command::No_Command) {
          command = Device::Command::No_Command;
        }
        link.actual_command = Device::Command::No_Command;
        handles_keys = false;
        break;
    }
    link.synch_state = reply.The_Synch_State;
    if (handles_keys && link.is_autoguiding && link.actual_command != Device::Command::No_Command) {
      // The keys are the guider's now: the move they began ends here.
      link.actual_command = Device::Command::No_Command;
      command = Device::Command::No_Command;
    } else if (handles_keys && !link.is_autoguiding) {
      const bool any_key = reply.Left || reply.Right || reply.Up || reply.Down;
      if (link.actual_command != Device::Command::No_Command) {
        // A new combination needs a full release first.
        if (!any_key) {
          link.actual_command = Device::Command::No_Command;
          command = Device::Command::No_Command;
        }
      } else {
        const Device::Command pressed = Command_Of(reply.Left, reply.Right, reply.Up, reply.Down);
        if (pressed != Device::Command::No_Command) {
          link.actual_command = pressed;
          command = pressed;
        }
      }
    }
    link.temperature = reply.Temperature;
    link.error_state = reply.The_Error_State;
    if (reply.The_Error_State != link.controller_error) {
      link.controller_error = reply.The_Error_State;
      link.has_new_error = reply.The_Error_State != Error_State::No_Error;
    }
    if (link.has_new_state || link.has_new_start_time || link.has_new_error) {
      link.changed.notify_all();
    }
  }
  if (command) {
    Put_Command(*command);
  }
}

// A request the lost link could not deliver is dropped, except a stop: the mount must not
// go on with a move it was told to end once the controller answers again. So the stop
// goes first in the new chain, unless a later command has taken its slot.
void Keep_Stop(Link& link, const Transmit_Data& request) {
  if (request.The_Command != Command::Stop) {
    return;
  }
  std::lock_guard guard(link.lock);
  if (!link.has_new_transmit_data) {
    // After the usual wait: a controller that refuses at once is not asked without pause.
    link.transmit_data = request;
    link.has_new_transmit_data = true;
  }
}

enum class Outcome : std::uint8_t { Taken, No_Reply, Lost };

// A receive that only takes what waits in the socket (one millisecond at the most).
constexpr Network::Udp::Duration No_Wait{0.000'001};
// However many datagrams keep coming, the link reads no more than this many at a time
// without a request of its own in between.
constexpr int Most_Read_At_Once = 64;

// Replies still waiting on the socket came after their request had been answered or given
// up (a datagram that arrived twice, a reply that came after its request had been sent
// again): none of them answers a request not yet sent. Read as replies, each would send
// the next request once more, whose answer would then wait for the request after it, and
// so on for ever, one more copy of every request for each such reply.
void Drop_Stale_Replies(const Network::Udp::Socket& socket) {
  std::array<std::uint8_t, Reply_Length> bytes{};
  for (int n = 0; n < Most_Read_At_Once; ++n) {
    try {
      Network::Udp::Receive(bytes.data(), bytes.size(), No_Wait, socket);
    } catch (const Network::Udp::Message_Too_Long&) {
      // dropped as well
    } catch (const Network::Timeout&) {
      return;
    } catch (const Network::Receive_Error&) {
      return;  // the receive after the request decides
    }
  }
}

// One request and its reply, resent while no valid reply comes within the resend window.
// The window measures the controller's silence, not the link thread's: it begins once the
// request has gone, and when it has passed, the socket is read once more without waiting
// before the link is given up. A thread held up on its way (a busy machine, a slow disk
// under the log) may come to look only after the window, with the reply that came within
// it waiting in the socket.
void Exchange(Link& link, const Parameter::Connection& connection, const Transmit_Data& request) {
  Request_Bytes bytes{};
  const std::size_t length = Encode(request, bytes);
  Drop_Stale_Replies(connection.Socket);
  const Motor::Hardware_Version hardware = the_hardware_version.load();
  std::optional<Steady::time_point> latest_transmit_time;
  int last_looks = 0;  // datagrams read without waiting since the window passed
  for (;;) {
    const bool sends = last_looks == 0;
    if (sends) {
      if (Trace.Is_Enabled()) {
        Trace.Write("transmit " + Image_Of(request.The_Command) + " - sentinel => " +
                    Unsigned::Hex_Image_Of(Unsigned::Longword{request.The_Sentinel}));
      }
      try {
        Network::Udp::Send(bytes.data(), length, connection.Address, connection.Socket);
      } catch (const std::exception&) {
        // Already logged; the receive decides.
      }
      if (!latest_transmit_time) {
        latest_transmit_time = Steady::now() + Maximum_Timeout;
      }
    }
    Outcome outcome = Outcome::No_Reply;
    bool is_empty = false;
    std::array<std::uint8_t, Reply_Length> reply_bytes{};
    std::size_t count = 0;
    const Steady::time_point receiving_from = Steady::now();
    // The time the link was held up past the receive (a loaded machine, a process paused)
    // is no silence of the controller's: the window moves on by it.
    const auto move_window = [&] {
      const auto waited = std::chrono::duration_cast<Steady::duration>(connection.Socket.The_Timeout);
      const Steady::duration held_up = Steady::now() - receiving_from - (sends ? waited : Steady::duration{});
      if (held_up > Held_Up_Slack) *latest_transmit_time += held_up;
    };
    try {
      count = sends ? Network::Udp::Receive(reply_bytes.data(), reply_bytes.size(), connection.Socket)
                    : Network::Udp::Receive(reply_bytes.data(), reply_bytes.size(), No_Wait, connection.Socket);
      std::string refusal;
      const std::optional<Telescope_Data> reply = Reply_Of(reply_bytes.data(), count, &refusal);
      if (!reply) {
        Trace.Error("reply refused: " + refusal);
      } else {
        if (Trace.Is_Enabled()) {
          Log_Reply(*reply);
        }
        if (reply->The_Error_State != link.error_state) {
          // An error is an error line; that it has cleared is information.
          if (reply->The_Error_State == Error_State::No_Error) {
            Trace.Write(Image_Of(reply->The_Error_State));
          } else {
            Trace.Error(Image_Of(reply->The_Error_State));
          }
        }
        if (reply->The_Sentinel == request.The_Sentinel && Hardware_Version_Of(reply->The_Version) == hardware) {
          Take(link, *reply);
          outcome = Outcome::Taken;
        } else {
          link.error_state = reply->The_Error_State;
        }
      }
    } catch (const Network::Timeout&) {
      is_empty = true;
      if (sends) {
        Trace.Write("$$$ RECEIVE TIMEOUT");
      }
    } catch (const Network::Udp::Message_Too_Long&) {
      Trace.Error("reply refused: longer than " + std::to_string(Reply_Length) + " bytes");
    } catch (const Network::Receive_Error&) {
      Trace.Write("$$$ RECEIVE ERROR");
      outcome = Outcome::Lost;
    }
    if (outcome == Outcome::Taken) {
      return;
    }
    move_window();
    const bool has_passed = Steady::now() > *latest_transmit_time;
    if (outcome == Outcome::Lost || link.finish.load() || (!sends && is_empty) || last_looks >= Most_Read_At_Once) {
      Lose_Link(link);
      Keep_Stop(link, request);
      return;
    }
    // Once the window has passed, nothing is sent any more: what waits in the socket is read.
    last_looks = has_passed ? last_looks + 1 : 0;
  }
}

// The request of the next exchange: the first slot that holds one, else a poll.
Transmit_Data Next_Request(Link& link) {
  if (link.has_new_transmit_data) {
    link.has_new_transmit_data = false;
    return link.transmit_data;
  }
  if (link.has_update_direction_data) {
    link.has_update_direction_data = false;
    return link.update_direction_data;
  }
  if (link.has_guiding_data) {
    link.has_guiding_data = false;
    return link.guiding_data;
  }
  if (link.synch_state == Device::Time_Synch_State::Ready) {
    Transmit_Data result = Request_Of(Command::Synchronize);
    result.Actual_Time = Time::Nearest_Universal(One_Minute);
    return result;
  }
  return Request_Of(Command::Get_Data);
}

bool Goes_To_Transmit_Slot(Command the_command) {
  switch (the_command) {
    case Command::Update_Directions:
    case Command::Set_Autoguiding:
    case Command::Adjust_1:
    case Command::Adjust_2:
      return false;
    default:
      return true;
  }
}

// A request that sets the controller up rather than moves it.
bool Is_Setting(Command the_command) {
  return the_command == Command::Initialize || the_command == Command::Define_Directions;
}

// The controller's initialisation and a position given to it go out before any other
// request of their slot: replaced before they were sent (by the start of a time line
// right after a synch, say), they would be lost without a trace. Waits, with the link's
// lock held through Guard, until the slot can take a request of the command.
void Wait_For_Slot(Link& link, std::unique_lock<std::mutex>& guard, Command the_command) {
  const auto waits = [&] {
    return link.running && link.has_new_transmit_data && Goes_To_Transmit_Slot(the_command) &&
           Is_Setting(link.transmit_data.The_Command) && the_command != link.transmit_data.The_Command;
  };
  link.changed.wait(guard, [&] { return !waits(); });
  if (!link.running) {
    QV_RAISE(Motor::Driver_Closing);
  }
}

// Hands a request to the link thread: into its slot, and the wait ends. With the link's
// lock held.
void Put_In_Slot(Link& link, const Transmit_Data& the_data) {
  switch (the_data.The_Command) {
    case Command::Update_Directions:
      link.update_direction_data = the_data;
      link.has_update_direction_data = true;
      break;
    case Command::Set_Autoguiding:
      link.guiding_data = the_data;
      link.has_guiding_data = true;
      link.is_autoguiding = the_data.Parameters.Rate != 0;
      break;
    case Command::Adjust_1:
    case Command::Adjust_2:
      if (link.has_guiding_data) {
        return;  // a guiding request not yet sent stands
      }
      link.guiding_data = the_data;
      link.has_guiding_data = true;
      break;
    case Command::Initialize:
    case Command::Get_Data:
    case Command::Define_Directions:
    case Command::Synchronize:
    case Command::Update:
    case Command::Stop:
      link.transmit_data = the_data;
      link.has_new_transmit_data = true;
      break;
  }
  link.send_now = true;
  link.changed.notify_all();
}

void Run() {
  Link& link = The_Link();
  Set_Controller_Thread("the_control", "Udp");
  Parameter::Connection connection;
  try {
    std::unique_lock guard(link.lock);
    connection = link.connection;
    for (;;) {
      // The wait between exchanges; a request in a slot ends it at once.
      const Steady::time_point until = Steady::now() + link.delay_time;
      link.changed.wait_until(guard, until, [&] { return link.finish.load() || link.send_now; });
      if (link.finish.load()) {
        break;
      }
      link.send_now = false;
      link.delay_time = Default_Delay_Time;
      Transmit_Data request = Next_Request(link);
      request.The_Sentinel = link.expected_sentinel;
      link.changed.notify_all();  // a request waiting for its slot to empty
      guard.unlock();
      Exchange(link, connection, request);
      guard.lock();
    }
    guard.unlock();
    Network::Udp::Close(connection.Socket);
  } catch (...) {
    Trace.Termination(std::current_exception());
  }
  std::lock_guard guard(link.lock);
  link.running = false;
  link.changed.notify_all();
}

}  // namespace

void Set_Handbox_Handler(Handbox_Handler the_handler) {
  std::lock_guard guard(the_handler_lock);
  the_handbox_handler = std::move(the_handler);
}

void Connect_Device() { Connect_Device(Parameter::Telescope_Connection()); }

namespace {

QV_DECLARE_EXCEPTION(No_Answer, "Motor.Io.Protocol.Udp.No_Answer");

// A wait of the connect's receive: what is left until Until, and never none (a time-out
// of 0 would wait for ever).
Network::Udp::Duration Wait_Until(Steady::time_point until) {
  constexpr Network::Udp::Duration Shortest_Wait{0.001};
  return std::max<Network::Udp::Duration>(until - Steady::now(), Shortest_Wait);
}

// The wait for the connect's first request: the socket's receive time-out.
Steady::duration First_Wait(const Parameter::Connection& the_connection) {
  const Network::Udp::Duration time_out = the_connection.Socket.The_Timeout;
  return time_out == Network::Udp::Infinite ? Steady::duration(Connect_Time_Limit)
                                            : std::chrono::duration_cast<Steady::duration>(time_out);
}

// A receive that waited until Until and came back more than Held_Up_Slack after it was held
// up with the host (a busy machine, a paused process): that time is no silence of the
// controller's, and the connect's times move on by it, each at least a Grace from now (an
// answer sent meanwhile is then heard).
void Move_By_Hold_Up(Steady::time_point until, Steady::duration grace,
                     std::initializer_list<Steady::time_point*> times) {
  const Steady::time_point now = Steady::now();
  const Steady::duration held_up = now - until;
  if (held_up > Held_Up_Slack) {
    for (Steady::time_point* time : times) {
      *time = std::max(*time + held_up, now + grace);
    }
  }
}

// The first reply of the connect exchange. The controller is asked with GET_DATA and the
// start sentinel; a request that has no answer within its wait is sent again, and every
// wait is twice the one before, the first the socket's receive time-out. An answer to any
// of the requests is taken; none before the limit is No_Answer. The limit and the waits
// move on by the time the connect was held up (Move_By_Hold_Up). Requests counts the
// requests sent.
Telescope_Data Connect_Reply(const Parameter::Connection& the_connection, Steady::time_point& limit, int& requests) {
  const Steady::duration first_wait = First_Wait(the_connection);
  Steady::duration wait = first_wait;
  Steady::time_point next_request = Steady::now();
  std::array<std::uint8_t, Reply_Length> bytes{};
  for (;;) {
    const Steady::time_point now = Steady::now();
    if (now >= limit) {
      QV_RAISE(No_Answer);
    }
    if (now >= next_request) {
      if (requests > 0) {
        Trace.Write("no answer to the connect yet - asked again");
      }
      Send(Request_Of(Command::Get_Data), the_connection.Address, the_connection.Socket);
      ++requests;
      next_request = Steady::now() + wait;  // from the moment the request has gone
      wait *= 2;
    }
    std::size_t count = 0;
    const Steady::time_point until = std::min(next_request, limit);
    try {
      count = Network::Udp::Receive(bytes.data(), bytes.size(), Wait_Until(until), the_connection.Socket);
    } catch (const Network::Timeout&) {
      Move_By_Hold_Up(until, first_wait, {&limit, &next_request});
      continue;
    }
    std::string refusal;
    const std::optional<Telescope_Data> reply = Reply_Of(bytes.data(), count, &refusal);
    if (!reply) {
      Trace.Error("reply refused: " + refusal);
      QV_RAISE(No_Genuine_Controller);
    }
    return *reply;
  }
}

// The requests of the connect that were still out when one was answered are answered
// too, later: their answers are read away until as many have come as requests were sent,
// or the limit has passed (moved on by the time the connect was held up). One left behind
// would be read by the link thread as the answer to its first request.
void Read_Away_Answers(const Parameter::Connection& the_connection, Steady::time_point limit, int requests) {
  std::array<std::uint8_t, Reply_Length> bytes{};
  int answers = 1;  // the one taken
  while (answers < requests) {
    try {
      Network::Udp::Receive(bytes.data(), bytes.size(), Wait_Until(limit), the_connection.Socket);
      ++answers;
    } catch (const Network::Udp::Message_Too_Long&) {
      ++answers;  // read away as well
    } catch (const Network::Timeout&) {
      Move_By_Hold_Up(limit, First_Wait(the_connection), {&limit});
      if (Steady::now() >= limit) {
        return;  // nothing more has come: the link drops what comes later
      }
    } catch (const std::exception&) {
      return;  // the socket failed: the link decides
    }
  }
}

}  // namespace

void Connect_Device(const Parameter::Connection& the_connection) {
  {
    Link& link = The_Link();
    std::lock_guard guard(link.lock);
    link.connection = the_connection;
    if (!link.running) {
      link.started = false;  // a new controller: no thread until Start
    }
  }
  the_hardware_version = Motor::Hardware_Version::Undefined;
  try {
    Steady::time_point limit = Steady::now() + Connect_Time_Limit;
    int requests = 0;
    const Telescope_Data reply = Connect_Reply(the_connection, limit, requests);
    if (reply.The_Sentinel != Start_Sentinel) {
      QV_RAISE(No_Genuine_Controller);
    }
    Trace.Write("Connected Quorvaler protocol version " + Image_Of(reply.The_Version));
    const Motor::Hardware_Version version = Hardware_Version_Of(reply.The_Version);
    if (version != Motor::Hardware_Version::Stepper_Version_0 &&
        version != Motor::Hardware_Version::Stepper_Version_1) {
      the_hardware_version = Motor::Hardware_Version::Unknown;
      Error::Raise_With("firmware update required in stepper hardware.");
    }
    Read_Away_Answers(the_connection, limit, requests);
    the_hardware_version = version;
  } catch (const std::exception&) {
    Error::Raise_With("Can't connect the telescope");
  }
}

Motor::Hardware_Version Stepper_Version() {
  const Motor::Hardware_Version result = the_hardware_version.load();
  if (result == Motor::Hardware_Version::Undefined) {
    throw Not_Started("no UDP controller has been connected");
  }
  return result;
}

void Start() {
  Trace.Write("start");
  Link& link = The_Link();
  if (link.thread.joinable()) {
    Finish();
  }
  {
    std::lock_guard guard(link.lock);
    link.Reset();
    link.finish = false;
    link.started = true;
    link.running = true;
  }
  link.thread = std::thread(Run);
}

void Transmit(const Transmit_Data& the_data) {
  Ask([&](Link& link, std::unique_lock<std::mutex>& guard) {
    Wait_For_Slot(link, guard, the_data.The_Command);
    Put_In_Slot(link, the_data);
  });
}

void Set_Initial_Count(Natural c0_1, Natural c0_2) {
  Trace.Write("set initial count: C0_1 =>" + Integer_Image::Image_Of(c0_1) + "; C0_2 =>" +
              Integer_Image::Image_Of(c0_2));
  Transmit_Data request = Request_Of(Command::Initialize);
  request.Start_Count_1 = c0_1;
  request.Start_Count_2 = c0_2;
  Transmit(request);
  Define_Autoguiding();
}

void Define_Autoguiding() {
  const Device::Autoguiding_Rate rate = the_autoguiding_rate.load();
  Trace.Write("define autoguiding - rate =>" + Integer_Image::Image_Of(rate) + "%");
  Transmit_Data request = Request_Of(Command::Set_Autoguiding);
  request.Parameters.Rate = rate;
  request.Parameters.Steps_Per_Revolution_1 = static_cast<std::uint32_t>(Nspr_Of(Device::D1));
  request.Parameters.Steps_Per_Revolution_2 = static_cast<std::uint32_t>(Nspr_Of(Device::D2));
  Transmit(request);
}

void Set_Autoguiding_Rate(Device::Autoguiding_Rate the_rate) {
  if (the_rate < Device::Autoguiding_Rate_First || the_rate > Device::Autoguiding_Rate_Last) {
    throw Constraint_Error("Device.Autoguiding_Rate out of range");
  }
  the_autoguiding_rate = the_rate;
}

Device::State Actual_Stepper_State() {
  const Device::State result = Ask([](Link& link, std::unique_lock<std::mutex>& guard) {
    link.changed.wait(guard, [&] { return !link.running || link.has_new_state || link.has_new_error; });
    if (!link.running) {
      QV_RAISE(Motor::Driver_Closing);
    }
    if (link.has_untold_loss) {
      link.has_untold_loss = false;
      if (link.actual_state != Device::State::Disconnected) {
        return Device::State::Disconnected;  // found again meanwhile: its state comes next
      }
    }
    if (link.has_new_error) {
      link.has_new_error = false;
      return Device::State::Fault;
    }
    link.has_new_state = false;
    return link.actual_state;
  });
  if (Trace.Is_Enabled()) {
    Trace.Write("actual stepper state => " + Device::Image_Of(result));
  }
  return result;
}

Device::Time_Synch_State Time_Synch_State() {
  return Ask([](Link& link, auto&) { return link.synch_state; });
}

bool Step_Position_Known() {
  const bool result = Ask([](Link& link, auto&) { return link.positions_are_known; });
  if (Trace.Is_Enabled()) {
    Trace.Write("step position known => " + Boolean_Image(result));
  }
  return result;
}

Step_Information Actual_Step_Data() {
  Trace.Write("actual step data");
  return Ask([](Link& link, auto&) { return link.actual_data; });
}

Motor::Celsius Actual_Temperature() {
  return Celsius_Of(Ask([](Link& link, auto&) { return link.temperature; }));
}

void Set_Step_Positions(const Step_Positions& the_positions) {
  Trace.Write("set step position: P1 =>" + Integer_Image::Image_Of(the_positions.M1) + "; P2 =>" +
              Integer_Image::Image_Of(the_positions.M2));
  Transmit_Data request = Request_Of(Command::Define_Directions);
  request.Positions = the_positions;
  Transmit(request);
}

void Update_Step_Positions(const Step_Positions& offsets) {
  Trace.Write("update step position: O1 =>" + Integer_Image::Image_Of(offsets.M1) + "; O2 =>" +
              Integer_Image::Image_Of(offsets.M2));
  Transmit_Data request = Request_Of(Command::Update_Directions);
  request.Offsets = offsets;
  Transmit(request);
}

Time::Ut Synchronize_Start_Time() {
  Trace.Write("synchronize time");
  const Time::Ut now = Time::Universal();
  Trace.Write("  - actual time => " + Time::Image_Of(now, false));
  Transmit_Data request = Request_Of(Command::Synchronize);
  request.Actual_Time = now;
  std::uint64_t losses = 0;
  Ask([&](Link& link, std::unique_lock<std::mutex>& guard) {
    Wait_For_Slot(link, guard, request.The_Command);
    // A change into the time line that nobody collected began an earlier line (one the
    // link found running when it came back): this request waits for its own.
    link.has_new_start_time = false;
    losses = link.losses;
    Put_In_Slot(link, request);
  });
  const Os::Clock::Time_Point until = Os::Clock::Now() + Start_Time_Limit;
  const Time::Ut result = Ask([&](Link& link, std::unique_lock<std::mutex>& guard) {
    // A link lost while waiting ends the wait: the controller has forgotten the request.
    const auto is_over = [&] { return !link.running || link.has_new_start_time || link.losses != losses; };
    while (!is_over() && Os::Clock::Now() < until) {
      Os::Clock::Wait_Until(link.changed, guard, until);
    }
    if (!link.running) {
      QV_RAISE(Motor::Driver_Closing);
    }
    if (!link.has_new_start_time) {
      if (link.losses != losses) {
        QV_RAISE(Link_Lost);
      }
      Trace.Error("time line not started");
      QV_RAISE(Time_Line_Not_Started);
    }
    link.has_new_start_time = false;
    return link.start_time;
  });
  Trace.Write("  - start time => " + Time::Image_Of(result, false));
  return result;
}

void Transfer_Actions(const Action_List& m1, const Action_List& m2) {
  Trace.Write("transfer actions");
  Transmit_Data request = Request_Of(Command::Update);
  request.Action_List_1 = m1;
  request.Action_List_2 = m2;
  Transmit(request);
}

void Adjust(Device::Drive the_drive, Step_Count offset_per_action) {
  Trace.Write("adjust " + Device::Image_Of(the_drive) + " - Offset:" + Integer_Image::Image_Of(offset_per_action));
  Transmit_Data request = Request_Of(the_drive == Device::D1 ? Command::Adjust_1 : Command::Adjust_2);
  request.Steps_Per_Action = offset_per_action;
  Transmit(request);
}

void Stop_All() {
  Trace.Write("stop all");
  Transmit(Request_Of(Command::Stop));
  Define_Autoguiding();
}

void Finish() {
  Trace.Write("finish");
  Link& link = The_Link();
  {
    std::lock_guard guard(link.lock);
    link.finish = true;
  }
  link.changed.notify_all();
  if (link.thread.joinable()) {
    link.thread.join();
  }
}

}  // namespace Motor::Io::Protocol::Udp
