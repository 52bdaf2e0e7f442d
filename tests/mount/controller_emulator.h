// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// Stepper controllers for the tests of the real controller links: the simulated
// controller's model behind a loopback UDP socket or the far end of a pseudo-terminal,
// speaking the controller's side of each protocol, with faults that a test can inject.
//
// A clock thread advances the model every 10 ms of the program clock (Os::Clock). In
// lock step the clock stands while the host has not yet heard of a report of the model,
// and at every tick of the time line until the host has handed over the next slice (or
// stopped), however long the host takes: a host held up (a loaded machine, a process
// paused) finds the controller where it left it, as a host on time would. A host that
// handed over none at the tick before (its line was lost, it only polls) is waited for
// only until it polls, a host that lets go of the line not at all, and a silent
// controller's host a second at most. A test whose subject is a stalled host bounds every
// hold (Bound_Holds): the controller then runs on without the host, as a real one does. After any
// other report it goes on at once while the mount moves, and otherwise once the host has
// sent a command or a quarter of a second has passed, so that an idle controller does not
// flood the line. With a program clock that jumps to the end of every sleep the
// controller then runs as fast as the host answers. A controller that nobody hears
// (silent, or its line held by no host) keeps real time instead. In real time it simply
// follows the program clock.
//
// The UDP controller answers a request carrying the start sentinel or the sentinel it
// announced last; a request sent again (same sentinel, same bytes) is answered again
// without being executed twice. While its time line runs it reports as its time the
// beginning of the slice the host is to send next, half a second ahead of the slice it
// runs, and its ticks are the whole half seconds of its clock (there it stands in lock
// step). Asked to start its time line, it sets its clock to the time given and starts
// the line at the next whole half second of it, as the mount drive's slices fall on
// whole half seconds. A synchronisation of its clock (while it reports Ready) sets the
// clock only. Like a controller on a real network it may take a while to answer: the
// reply to a request then leaves that long after the request came, describing the
// controller as it was when the request came.
//
// A UDP controller that runs out of actions while its axes run (the host fell silent)
// reports the error NO_ACTION_PROVIDED from then on, and executes none of the actions it
// is sent until its positions are set (DEFINE_DIRECTIONS). Its time line goes on meanwhile:
// it reports its ticks, its axes standing through every slice it is sent.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "astronomy/time.h"
#include "comms/serial_io.h"
#include "foundation/os_clock.h"
#include "mount/motor_io.h"
#include "mount/motor_io_protocol_simulation.h"
#include "mount/motor_io_protocol_udp.h"
#include "pointing/parameter.h"

namespace Emulator {

using Motor::Io::Natural;
using Motor::Io::Step_Information;
using Steady = std::chrono::steady_clock;

enum class Pacing : std::uint8_t { Real_Time, Lock_Step };

// The hold a test gives a host that it stalls on purpose (Bound_Holds): a second of real time.
inline constexpr std::chrono::seconds Stalled_Host_Hold{1};

// What the two controllers share: the model, its clock thread and the lock-step rules.
class Controller {
 public:
  Controller(const Controller&) = delete;
  Controller& operator=(const Controller&) = delete;
  virtual ~Controller() = default;

  // The model's clock in ticks, its step data, its state.
  std::int64_t Controller_Time();
  Step_Information Step_Data();
  Device::State State();
  // The model failed (an exception in a step): its clock stands from then on.
  bool Has_Failed();
  // Makes the controller deaf and mute (nothing read is executed, nothing is sent), or
  // lets it speak again.
  void Set_Silent(bool is_silent);
  // Runs the model on this long at once, as it runs while nobody hears it (its line
  // unplugged): a test passes the program clock on as much, and waits for neither.
  void Run_On(Os::Clock::Duration span);
  // In lock step, holds the clock for the host at most this long each time, in real time
  // while the process runs (a pause of the whole process does not use it up); none (the
  // default): as long as the host needs.
  void Bound_Holds(std::optional<Steady::duration> the_bound);

 protected:
  Controller(Natural frequency, Pacing pacing);
  void Start_Clock();
  void Stop_Clock();
  // Called by the clock thread, with the lock held, after every step.
  virtual void On_Step() {}
  // Bookkeeping of lock step, with the lock held: the host has been told of a report
  // (Tick: a tick of the time line); the host has sent a command (Slice: the next slice
  // of the time line, or a stop; Line_Start: the start of the time line); the host has
  // polled.
  void Delivered(bool tick);
  void Answered(bool slice, bool line_start = false);
  void Polled();
  // Whether the clock stands (lock step), with the lock held.
  virtual bool Holding(Steady::time_point now) { return Holds_After_Delivery(now); }
  // Whether a host holds the controller's line, with the lock held.
  virtual bool Has_Host() { return true; }
  // Whether the host has only polled since it took the line, with the lock held: a host on
  // trial, which cannot hold the controller's pace.
  virtual bool Only_Polled() { return false; }
  // The hold after a report the host has heard of.
  bool Holds_After_Delivery(Steady::time_point now) const;
  // Bounds a hold for a report the host has not yet fetched: true while it lasts.
  bool Waits_For_Fetch(Steady::time_point now);
  // Whether a hold begun Since may go on (Bound_Holds).
  bool Within_Hold(Steady::time_point since, Steady::time_point now) const;
  // Real time less what the clock thread did not live of it in its holds (Bound_Holds):
  // the moments of the holds, with the lock held.
  Steady::time_point Running_Now() const;

  std::mutex lock_;
  std::condition_variable changed_;
  Motor::Io::Protocol::Simulation::Controller model_;
  const Natural frequency_;
  const Pacing pacing_;
  bool is_silent_ = false;
  std::optional<Steady::duration> longest_hold_;

 private:
  void Run_Clock();

  std::thread clock_;
  bool stop_ = false;
  bool failed_ = false;
  std::optional<Steady::time_point> due_seen_at_;
  bool delivered_ = false;
  bool delivered_tick_ = false;
  bool answered_ = false;
  bool answered_slice_ = false;
  Os::Clock::Duration ran_on_{};  // by Run_On, not yet passed by the clock thread
  bool polled_ = false;           // since the last report the host heard of
  bool keeps_step_ = true;        // the host handed over the slice at the last tick (or started the line)
  Steady::time_point delivered_at_{};
  Steady::duration unlived_{};  // Running_Now
};

// ---- over UDP ----

namespace Udp = Motor::Io::Protocol::Udp;

enum class Fault : std::uint8_t {
  Lost,            // executed, but no reply
  Short,           // the first 40 bytes of the reply
  Long,            // the reply and four bytes more
  Garbled,         // 56 bytes of noise
  Bad_State,       // device state 7
  Bad_Error,       // error state 5
  Bad_Synch,       // synchronisation state 6
  Hot,             // 40,000 deci-kelvin
  Wrong_Sentinel,  // The_Sentinel differs from the request's
  Wrong_Version,   // protocol version 2.5.0
  Time_At_End,     // the latest time the controller's clock field can hold
  Duplicated,      // the reply goes twice
  Falls_Silent,    // executed, but no reply, and silent from then on (as Set_Silent)
};

// A request as it arrived.
struct Request {
  Udp::Sentinel The_Sentinel = 0;
  std::uint8_t Command = 0;
  std::size_t Length = 0;
  std::int64_t Actual_Time = 0;  // SYNCHRONIZE
  bool Is_Resend = false;        // the same bytes as the request answered last
  bool Replied = false;          // a reply went back (perhaps a faulty one)
  Steady::time_point At{};
  Time::Ut Program_Time{};  // the program clock when it arrived
  // The kernel's stamp of its arrival: on loopback, when the link sent it, however late
  // the controller's thread came to read it.
  std::chrono::system_clock::time_point Sent_At{};
  // When the reply left, zero until then: stamped just before it was sent (it left no
  // sooner) and once the send had returned (on loopback it waited in the link's socket by
  // then), however long the controller's thread was held up in between. A duplicated
  // reply left twice within the two.
  std::chrono::system_clock::time_point Reply_Left_After{};
  std::chrono::system_clock::time_point Reply_Left_Before{};
  bool Reply_Is_Faulty = false;  // a reply the link must not take (a fault other than Duplicated)
};

// What the link does by its rules, to judge its requests by.
struct Link_Rules {
  // It asks again no sooner than this after it sent a request.
  std::chrono::system_clock::duration Receive_Time_Out{};
  // The least pause between a reply it took and its next request: while it only polls, the
  // pause it keeps however soon the controller asks to be asked again; zero while requests
  // wait in its slots.
  std::chrono::system_clock::duration Pause_After_Reply{};
};

// The requests from From on that the link sent although it had, by its rules, the
// answer to the request before: a copy of it sent again (sentinel and all), or a new
// chain begun (the start sentinel: the link gave up on it). It had the answer when a
// reply to a copy of that request, one the link takes, was surely in its socket before
// its receive time-out for the copy ran out, and no other datagram can have been read
// first (a faulty reply, or a late reply to an earlier request that came after the link
// had read its socket empty). Requests before Link_Begins (the connect's) are neither
// copies of the link's requests nor answered for it. Their indices.
std::vector<std::size_t> Needless_Repeats(const std::vector<Request>& requests, std::size_t from,
                                          const Link_Rules& rules, std::size_t link_begins = 0);

// How soon each request from From on (the first copy of each) followed the reply the
// link took to the request before: its arrival less the moment the earliest reply to the
// request before began to leave, so no shorter than the link's pause. Requests that
// followed a lost exchange are left out.
std::vector<std::chrono::system_clock::duration> Pauses_After_Replies(const std::vector<Request>& requests,
                                                                      std::size_t from, std::size_t link_begins = 0);

class Udp_Controller final : public Controller {
 public:
  explicit Udp_Controller(Natural frequency, Pacing pacing = Pacing::Lock_Step,
                          Udp::Protocol_Version version = {2, 4, 1});
  ~Udp_Controller() override;

  // The link's connection: a socket on an ephemeral loopback port, connected to this
  // controller. The link closes it when it finishes; a test that does not start the
  // link closes it itself.
  Parameter::Connection Connection();
  // The link's connection once the program's own connect (Udp::Connect_Device, or the
  // one given) has found this controller on it, and the controller has answered every
  // request of the connect. An answer the connect did not read away within its time (a
  // loaded machine) is read away then, so that the link never takes one for its own.
  using Connect = void (*)(const Parameter::Connection&);
  Parameter::Connection Connected(Connect connect = Udp::Connect_Device);
  // Waits until the controller has read every request sent to it so far and every reply
  // has left; false after the time given.
  bool Settled(std::chrono::seconds within = std::chrono::seconds(20));
  Network::Port_Number Port() const { return port_; }

  // The next replies get these faults, one each, in order; with a command given, only the
  // replies to requests of that command (a poll in flight does not take a fault meant for
  // a move).
  void Inject(Fault the_fault, int count = 1, std::optional<Udp::Command> only = std::nullopt);
  void Set_Keys(std::uint8_t the_keys);  // Left 1, Right 2, Up 4, Down 8
  void Set_Synch_State(Device::Time_Synch_State the_state);
  // A controller that takes a time line's SYNCHRONIZE but never starts the line.
  void Set_Line_Refused(bool is_refused);
  void Set_Temperature(Udp::Deci_Kelvin the_temperature);
  // The delay asked for in every reply (none: by the pacing).
  void Set_Next_Delay(std::optional<Udp::Micro_Seconds> the_delay);
  // How long (real time) the controller takes to answer each request from now on.
  void Set_Reply_Time(std::chrono::microseconds the_time);
  std::vector<Request> Requests();
  // The program time of the controller's clock.
  Time::Ut Clock();
  // The time in the first reply of the last time line.
  std::optional<Time::Ut> First_Line_Time();
  // The error state it reports; Set_Error makes it report one from now on (until its
  // positions are set), as though it had run out of actions.
  Udp::Error_State Error_State();
  void Set_Error(Udp::Error_State the_error);
  // A controller that keeps its error to itself: its replies carry NO_ERROR.
  void Set_Error_Hidden(bool is_hidden);

 private:
  void On_Step() override;
  bool Holding(Steady::time_point now) override;
  bool Is_Tick() const;
  void Run_Line();
  void Handle(const std::vector<std::uint8_t>& bytes, std::chrono::system_clock::time_point sent_at);
  bool Execute(std::uint8_t command, const std::vector<std::uint8_t>& bytes);
  std::vector<std::uint8_t> Reply_For(Udp::Sentinel sentinel);
  Udp::Sentinel New_Sentinel();

  const Udp::Protocol_Version version_;
  int socket_ = -1;
  Network::Port_Number port_ = 0;
  std::thread line_;
  bool stop_line_ = false;
  bool is_connected_ = false;  // the socket is connected to the link (set by Connection)
  std::deque<Fault> faults_;
  std::optional<Udp::Command> faulty_command_;  // the command the faults are meant for, if any
  std::uint8_t keys_ = 0;
  Device::Time_Synch_State synch_state_ = Device::Time_Synch_State::Idle;
  Udp::Deci_Kelvin temperature_ = 2932;
  std::optional<Udp::Micro_Seconds> next_delay_;
  std::chrono::microseconds reply_time_{0};
  std::vector<Request> requests_;
  bool is_handling_ = false;            // a request has been read and its reply has not yet left
  Time::Ut origin_{};                   // the program time of model time 0
  std::int64_t tick_time_ = -1;         // the model time of the last tick the host heard of
  std::optional<Time::Ut> line_start_;  // the program time the time line is to start
  bool line_refused_ = false;
  std::optional<Time::Ut> first_line_time_;
  Udp::Error_State error_ = Udp::Error_State::No_Error;  // until the positions are set
  bool error_is_hidden_ = false;
  Udp::Sentinel expected_ = 0;
  Udp::Sentinel last_sentinel_ = 0;
  std::vector<std::uint8_t> last_request_;
  std::uint32_t seed_ = 12345;
};

// ---- over a serial line ----

// Whether the host heard the controller's start report: a controller that boots while no
// host holds its line (an adapter closed, the program between two tries) sends it into the
// void, and is heard only once polled.
enum class Boot : std::uint8_t { Heard, Unheard };

// A frame as it arrived, unescaped: the command byte and the value, or the drive and the
// action; single bytes (poll, synchronise, stop) are frames of one byte.
struct Frame {
  std::vector<std::uint8_t> Bytes;
  Steady::time_point At{};
  Time::Ut Program_At{};  // the program time as the frame was read
};

// The position events of a serial controller for its step data: D1's, then D2's.
std::vector<std::uint8_t> Position_Events_Of(const Step_Information& data);

// A controller that has restarted knows no positions: until they are set it answers a poll
// with its state alone.
class Serial_Controller final : public Controller {
 public:
  explicit Serial_Controller(Natural frequency, Pacing pacing = Pacing::Lock_Step, Boot boot = Boot::Heard);
  ~Serial_Controller() override;

  // The program's end of the line.
  Serial_Io::Port Port() const;
  // The line goes (the host's reads find it hung up) and a new one takes its place, as an
  // adapter unplugged and plugged in again while the controller kept its power: the
  // controller runs on, and Port names the new line.
  void Replace_Line();
  // Whether the program's end of the line is held exclusively (by the host).
  bool Is_Held();
  // How long (real time) what the controller writes from now on takes to reach the host,
  // in the order written: an adapter or a controller slow to answer. In lock step a tick
  // holds the clock until its report has reached the host.
  void Set_Line_Delay(std::chrono::milliseconds the_delay);
  // Silent, it also drops what is still on the way to the host, unless the host may be
  // reading the line just then (Drops_Pending false): a read that finds its bytes taken
  // away looks like a line that hung up.
  void Set_Silent(bool is_silent, bool drops_pending = true);
  // Falls silent (as Set_Silent) once it has executed a frame of the command (a value
  // frame, or a single byte such as the start of its time line): its line fails right
  // then, and its report of the frame is lost.
  void Silent_After(std::uint8_t command);
  // Writes bytes to the host as they are.
  void Send_Raw(const std::vector<std::uint8_t>& bytes);
  // When the controller last wrote to the host.
  Steady::time_point Last_Write();
  // Answers every poll with these bytes, silent or not (none: as the model says).
  void Set_Poll_Answer(std::optional<std::vector<std::uint8_t>> bytes);
  std::vector<Frame> Frames();

 private:
  // Bytes written while the line delays them.
  struct On_The_Way {
    Steady::time_point due;
    std::vector<std::uint8_t> bytes;
    bool is_tick = false;
  };

  void On_Step() override;
  bool Holding(Steady::time_point now) override;
  bool Has_Host() override;
  bool Only_Polled() override { return only_polled_; }
  void Open_Line();
  void Stop_Line();
  void Run_Line();
  void Take(std::uint8_t the_byte);
  void Execute(const std::vector<std::uint8_t>& frame);
  void Answer_Poll();
  bool Report(Device::State the_state, bool with_state, bool is_tick = false);
  // Writes the bytes to the host, or puts them on their way while the line delays them;
  // whether they have reached the host.
  bool Write(const std::vector<std::uint8_t>& bytes, bool is_tick = false);
  // Writes the bytes whose time has come; whether a tick was among them.
  bool Write_Due();
  void Put(const std::vector<std::uint8_t>& bytes);

  int master_ = -1;
  int slave_ = -1;
  bool only_polled_ = true;  // since the line was opened
  std::string device_;
  std::mutex write_lock_;
  Steady::time_point last_write_{};          // guarded by write_lock_
  std::chrono::milliseconds line_delay_{0};  // guarded by write_lock_
  std::deque<On_The_Way> on_the_way_;        // guarded by write_lock_
  bool tick_on_the_way_ = false;             // a tick's report has not reached the host yet
  std::optional<std::uint8_t> silent_after_;
  std::thread line_;
  bool stop_line_ = false;
  std::vector<Frame> frames_;
  std::vector<std::uint8_t> frame_;
  std::optional<std::vector<std::uint8_t>> poll_answer_;
  bool in_frame_ = false;
  bool escaped_ = false;
  Natural c0_1_ = 0;
  Step_Information pending_{};
  int actions_1_ = 0;
  int actions_2_ = 0;
};

}  // namespace Emulator
