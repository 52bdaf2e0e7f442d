// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The stepper controller over UDP. The program and the controller talk in strict
// request/reply pairs: one request datagram (16-byte little-endian header and a payload
// that depends on the command), one 56-byte reply. Every reply names the sentinel that
// the next request must carry, so a reply is only taken when it answers the request
// just sent.
//
// One thread, "the_control", owns the socket. The mount drive's operations hand it
// requests (three slots: commands, direction updates, guiding) and read the controller's
// last reported state from it. Between requests it polls the controller at least every
// 0.1 s, resends a request that got no valid reply for up to 0.5 s after it went (the
// controller's silence, however late its own thread comes to look: a reply that came in
// time is still taken) and then declares the link lost and starts a new chain, wakes
// the motor receiver at every half second of the controller's clock while the time line
// runs, and turns the hand controller's keys into hand-box commands.
//
// A controller that reports an error state (it has run out of actions, say) drops the
// actions it is sent until its positions are set again: the link reports the state Fault
// once for every error it takes, before the controller's state, as the serial controller
// reports its errors.
//
// Requests and replies are put on and taken off the wire field by field; a datagram
// that is not a reply (too short, too long, a state, error or synchronisation byte out
// of range, an impossible temperature or clock) is refused and counts as no reply.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "astronomy/time.h"
#include "comms/network.h"
#include "comms/network_udp.h"
#include "foundation/exceptions.h"
#include "mount/motor_io.h"
#include "pointing/device.h"
#include "pointing/motor_types.h"
#include "pointing/parameter.h"

namespace Motor::Io::Protocol::Udp {

// ---- datagrams --------------------------------------------------------------------------

using Sentinel = std::uint32_t;
// The first sentinel of every chain; a genuine controller answers it with the same value.
inline constexpr Sentinel Start_Sentinel = 0x5156'C0DE;

inline constexpr std::uint8_t Stepper_Motor_Protocol = 1;
inline constexpr std::uint32_t One_Second = 1'000'000;  // microseconds

using Deci_Kelvin = std::uint16_t;
inline constexpr Deci_Kelvin Unknown_Temperature = 0;
// The hottest board a reply may report: 3276.75 degrees Celsius, the end of Motor::Celsius.
inline constexpr Deci_Kelvin Highest_Temperature = 35'500;
using Micro_Seconds = std::uint32_t;
using Clocks = std::uint64_t;
using Telescope_Identifier = std::uint8_t;

enum class Command : std::uint8_t {
  Initialize = 0,
  Get_Data = 1,
  Define_Directions = 2,
  Synchronize = 3,
  Update = 4,
  Update_Directions = 5,
  Adjust_1 = 6,
  Adjust_2 = 7,
  Set_Autoguiding = 8,
  Stop = 9,
};
constexpr std::uint8_t Command_Last = 9;
std::string Image_Of(Command item);  // "GET_DATA"

enum class Error_State : std::uint8_t {
  No_Error = 0,
  No_Action_Provided = 1,
  No_Increment_In_Time = 2,
  Division_By_Zero = 3,
  Undefined_Direction = 4,
};
constexpr std::uint8_t Error_State_Last = 4;
std::string Image_Of(Error_State item);  // "NO_ACTION_PROVIDED"

struct Protocol_Version {
  std::uint8_t Major_Id = 0;
  std::uint8_t Minor_Id = 0;
  std::uint16_t Revision = 0;
  friend bool operator==(const Protocol_Version&, const Protocol_Version&) = default;
};
// Every request carries the program's protocol version.
inline constexpr Protocol_Version Program_Version{1, 5, 3};
// "2.4.1"
std::string Image_Of(const Protocol_Version& the_version);
// 2.3 is Stepper_Version_0, 2.4 Stepper_Version_1, anything else Unknown.
Motor::Hardware_Version Hardware_Version_Of(const Protocol_Version& the_version);

struct Autoguiding_Parameters {
  Device::Autoguiding_Rate Rate = 0;         // percent, 0 .. 100
  std::uint32_t Steps_Per_Revolution_1 = 0;  // below 2**28
  std::uint32_t Steps_Per_Revolution_2 = 0;  // below 2**28
  friend bool operator==(const Autoguiding_Parameters&, const Autoguiding_Parameters&) = default;
};

// A request. The command decides which payload fields go on the wire.
struct Transmit_Data {
  Sentinel The_Sentinel = Start_Sentinel;
  Protocol_Version The_Version = Program_Version;
  std::uint8_t The_Protocol_Type = Stepper_Motor_Protocol;
  Command The_Command = Command::Initialize;
  Step_Count Steps_Per_Action = 0;  // ADJUST_1, ADJUST_2
  Natural Start_Count_1 = 0;        // INITIALIZE
  Natural Start_Count_2 = 0;
  Step_Positions Positions{};  // DEFINE_DIRECTIONS
  Time::Ut Actual_Time{};      // SYNCHRONIZE
  Action_List Action_List_1;   // UPDATE
  Action_List Action_List_2;
  Step_Positions Offsets{};             // UPDATE_DIRECTIONS
  Autoguiding_Parameters Parameters{};  // SET_AUTOGUIDING
};

// A request of the command with every other field at its start value.
Transmit_Data Request_Of(Command the_command);

constexpr std::size_t Header_Length = 16;
constexpr std::size_t Action_Length = 16;
constexpr std::size_t Largest_Request = Header_Length + 2 * Action_List::Capacity * Action_Length;  // 528
constexpr std::size_t Reply_Length = 56;
using Request_Bytes = std::array<std::uint8_t, Largest_Request>;

// 24 bytes for INITIALIZE, DEFINE_DIRECTIONS, SYNCHRONIZE, UPDATE_DIRECTIONS and
// SET_AUTOGUIDING; 16 + 16 per action for UPDATE; 16 for the others.
std::size_t Length_Of(const Transmit_Data& the_request);
// The request's bytes on the wire; returns their count.
std::size_t Encode(const Transmit_Data& the_request, Request_Bytes& the_bytes);

// A reply.
struct Telescope_Data {
  Sentinel The_Sentinel = 0;
  Protocol_Version The_Version{};
  std::uint8_t The_Protocol_Type = 0;
  Device::State The_Device_State = Device::State::Disconnected;
  Error_State The_Error_State = Error_State::No_Error;
  Telescope_Identifier Telescope_Id = 0;
  Deci_Kelvin Temperature = Unknown_Temperature;
  bool Left = false;  // the hand controller's keys held down
  bool Right = false;
  bool Up = false;
  bool Down = false;
  Device::Time_Synch_State The_Synch_State = Device::Time_Synch_State::Idle;
  Clocks Clocks_Per_Minute = 0;
  Time::Ut The_Time{};
  Step_Information Actual_Data{};
  Micro_Seconds Next_Maximum_Delay = 0;
  Sentinel Next_Sentinel = 0;
  friend bool operator==(const Telescope_Data&, const Telescope_Data&) = default;
};

// The reply a datagram of Count bytes carries. No value when it carries none; then
// Refusal (when given) says why.
std::optional<Telescope_Data> Reply_Of(const std::uint8_t* the_bytes, std::size_t count,
                                       std::string* refusal = nullptr);

// The board temperature of a reply: -273.25 degrees for Unknown_Temperature.
Motor::Celsius Celsius_Of(Deci_Kelvin the_temperature);

// The hand-box command of a set of keys held down; No_Command for none or a
// combination without a meaning.
Device::Command Command_Of(bool left, bool right, bool up, bool down);

// Puts the request on the wire as one datagram to the address.
void Send(const Transmit_Data& the_datagram, const Network::Socket_Address& the_address,
          const Network::Udp::Socket& used_socket);

// ---- the link ---------------------------------------------------------------------------

// Where the hand controller's keys go: one command when a combination is pressed, one
// No_Command when every key is released. The application installs the input queue's
// entry at start-up; until then the keys are dropped.
using Handbox_Handler = std::function<void(Device::Command)>;
void Set_Handbox_Handler(Handbox_Handler the_handler);

// Checks that a genuine controller of a supported firmware answers on the parameter
// file's connection (or the one given); Error::Occurred "Can't connect the telescope".
// A controller whose answer comes later than the socket's receive time-out (a wireless
// link, a busy machine) is asked again, each time after twice the wait before, until
// Connect_Time_Limit has passed since the first request; answers to the requests that
// were still out when one was taken are read away before the connect returns, within
// the same limit (and those come by then, where the connect was held up beyond it), so
// that the link never takes one of them for its own.
inline constexpr std::chrono::seconds Connect_Time_Limit{2};
void Connect_Device();
void Connect_Device(const Parameter::Connection& the_connection);
// The controller's firmware as found by the connect.
Motor::Hardware_Version Stepper_Version();

void Start();
void Set_Initial_Count(Natural c0_1, Natural c0_2);
void Define_Autoguiding();
void Set_Autoguiding_Rate(Device::Autoguiding_Rate the_rate);
// Waits until the link has something new to report: Disconnected when the link was lost
// since the last call, also when it has found the controller again meanwhile; Fault when
// the controller has begun to report an error state since the last call. The
// controller's own state comes with the next call.
Device::State Actual_Stepper_State();
Device::Time_Synch_State Time_Synch_State();
bool Step_Position_Known();
Step_Information Actual_Step_Data();
Motor::Celsius Actual_Temperature();
void Set_Step_Positions(const Step_Positions& the_positions);
void Update_Step_Positions(const Step_Positions& offsets);
// The link was lost while Synchronize_Start_Time waited for the controller's time line.
QV_DECLARE_EXCEPTION(Link_Lost, "Motor.Io.Protocol.Udp.Link_Lost");

// The controller answered but did not start its time line within Start_Time_Limit. A
// controller starts it at the next half second of its clock; the limit leaves a goto from
// rest decided before its link's answer is due (three seconds).
QV_DECLARE_EXCEPTION(Time_Line_Not_Started, "Motor.Io.Protocol.Udp.Time_Line_Not_Started");
inline constexpr std::chrono::seconds Start_Time_Limit{2};

// Hands the controller the present time and waits until its time line runs; returns the
// beginning of its first slice; Link_Lost when the link is lost meanwhile,
// Time_Line_Not_Started when the line has not started within Start_Time_Limit of the
// program clock (the caller, the telescope thread, must not hang on a controller that
// never starts it).
Time::Ut Synchronize_Start_Time();
void Transfer_Actions(const Action_List& m1, const Action_List& m2);
void Adjust(Device::Drive the_drive, Step_Count offset_per_action);
void Stop_All();
// Ends the link thread and closes the socket.
void Finish();
// The common way in of the operations above.
void Transmit(const Transmit_Data& the_data);

}  // namespace Motor::Io::Protocol::Udp
