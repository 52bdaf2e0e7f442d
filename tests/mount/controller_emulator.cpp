// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "tests/mount/controller_emulator.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <stdexcept>
#include <thread>
#include <utility>

#include "comms/network_udp.h"
#include "foundation/error.h"
#include "tests/comms/pseudo_terminal.h"

namespace Emulator {

namespace {

// One turn of the clock thread makes one Advance of the model and moves its next due time on by
// this much. Run_On counts in the same steps, so a span of 100 ms is ten of them.
constexpr auto Clock_Step = std::chrono::milliseconds(10);
// The longest wait of the clock thread in a hold that counts in full: a longer one (the
// process paused, the thread starved) counts this long.
constexpr auto Longest_Gap = std::chrono::milliseconds(50);
// How long the clock holds for an answer after a report that is not a tick: briefly while the axes
// move, since the model must not fall far behind, and much longer at rest.
constexpr auto Moving_Pause = std::chrono::milliseconds(2);
constexpr auto Idle_Pause = std::chrono::milliseconds(250);
constexpr Time::Ut Half_Second{500'000'000};

// Least significant byte first, as the datagrams carry their numbers: the bytes 01 02 00 00 give
// 0x201, which is 513. The caller makes sure that four bytes are there.
std::uint32_t Get_32(const std::uint8_t* at) {
  return static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
         static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24;
}

std::uint64_t Get_64(const std::uint8_t* at) {
  return static_cast<std::uint64_t>(Get_32(at)) | static_cast<std::uint64_t>(Get_32(at + 4)) << 32;
}

// Writes the lowest Count bytes of the value, least significant first, over bytes that must exist
// already: 40,000 (0x9C40) in two bytes becomes 40 9C. Nothing is appended.
void Put(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint64_t value, int count) {
  for (int n = 0; n < count; ++n) {
    bytes[at + static_cast<std::size_t>(n)] = static_cast<std::uint8_t>(value >> (8 * n));
  }
}

// The serial line sends its numbers most significant byte first, the reverse of Get_32. The shifts
// are made unsigned and the sum is cast last, so negative values come through.
std::int32_t Big_Endian(const std::uint8_t* at) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(at[0]) << 24 | static_cast<std::uint32_t>(at[1]) << 16 |
                                   static_cast<std::uint32_t>(at[2]) << 8 | at[3]);
}

void Put_Big_Endian(std::vector<std::uint8_t>& bytes, std::int32_t value) {
  const auto bits = static_cast<std::uint32_t>(value);
  for (int shift = 24; shift >= 0; shift -= 8) {
    bytes.push_back(static_cast<std::uint8_t>(bits >> shift));
  }
}

Time::Ut Program_Time() { return Time::Universal(); }

}  // namespace

// ---- the model and its clock ----

Controller::Controller(Natural frequency, Pacing pacing) : model_(frequency), frequency_(frequency), pacing_(pacing) {}

// Called by the constructors of the derived controllers once their own members are set: the thread
// calls On_Step, Holding and Has_Host, which belong to them, and so cannot start in the base
// constructor.
void Controller::Start_Clock() {
  clock_ = std::thread([this] { Run_Clock(); });
}

// The derived destructors call this before their members go, for the same reason. The flag is set
// under the lock, so a clock thread about to wait cannot miss it.
void Controller::Stop_Clock() {
  {
    std::lock_guard guard(lock_);
    stop_ = true;
  }
  changed_.notify_all();
  if (clock_.joinable()) {
    clock_.join();
  }
}

std::int64_t Controller::Controller_Time() {
  std::lock_guard guard(lock_);
  return model_.The_Time();
}

Step_Information Controller::Step_Data() {
  std::lock_guard guard(lock_);
  return model_.Step_Data();
}

Device::State Controller::State() {
  std::lock_guard guard(lock_);
  return model_.The_Event();
}

bool Controller::Has_Failed() {
  std::lock_guard guard(lock_);
  return failed_;
}

void Controller::Set_Silent(bool is_silent) {
  std::lock_guard guard(lock_);
  is_silent_ = is_silent;
}

// Advances the model at once, without a hold and without On_Step between the steps, so a report
// that falls due on the way is seen by the clock thread later. An exception of the model ends the
// run and marks the controller as failed.
void Controller::Run_On(Os::Clock::Duration span) {
  std::lock_guard guard(lock_);
  for (Os::Clock::Duration run{}; run < span && !failed_; run += Clock_Step) {
    try {
      model_.Advance();
    } catch (...) {
      failed_ = true;
    }
  }
  // The clock thread adds this to its next due time; without it the model would be advanced a
  // second time for the same span.
  ran_on_ += span;
}

// An empty bound lets a hold last until the host acts, lets go of the line or the clock is
// stopped.
void Controller::Bound_Holds(std::optional<Steady::duration> the_bound) {
  std::lock_guard guard(lock_);
  longest_hold_ = the_bound;
}

// Steady time without the stretches in which this process did not run, so that a paused test does
// not use up the host's time to answer. Starts and ends of holds must both be taken from here to
// be comparable.
Steady::time_point Controller::Running_Now() const { return Steady::now() - unlived_; }

bool Controller::Within_Hold(Steady::time_point since, Steady::time_point now) const {
  // A silent controller's host cannot hear it: it is waited for no longer than a stalled one.
  const std::optional<Steady::duration> bound = is_silent_ ? Stalled_Host_Hold : longest_hold_;
  return !bound || now - since < *bound;
}

// Starts the hold that follows a report, with the lock held, and forgets the answers to the report
// before. keeps_step_ is left alone, because it tells how the host behaved over earlier ticks.
void Controller::Delivered(bool tick) {
  due_seen_at_.reset();
  delivered_ = true;
  delivered_tick_ = tick;
  answered_ = false;
  answered_slice_ = false;
  polled_ = false;
  delivered_at_ = Running_Now();
  changed_.notify_all();
}

// The flags are gathered, not replaced: once a slice has come, a later command that is no slice
// does not take it back. The notice wakes the clock thread to look at its hold again.
void Controller::Answered(bool slice, bool line_start) {
  answered_ = true;
  answered_slice_ = answered_slice_ || slice;
  keeps_step_ = keeps_step_ || slice || line_start;
  changed_.notify_all();
}

void Controller::Polled() {
  polled_ = true;
  changed_.notify_all();
}

// For a report that lies ready until the host asks for it. The first call stamps the time and
// later ones measure from it; the stamp goes with the delivery or at the end of the clock's turn.
bool Controller::Waits_For_Fetch(Steady::time_point now) {
  if (!due_seen_at_) {
    due_seen_at_ = now;
  }
  return Within_Hold(*due_seen_at_, now);
}

// Whether the clock must still wait for the host's reaction to what it was given in this step.
// Without a delivery there is nothing to wait for.
bool Controller::Holds_After_Delivery(Steady::time_point now) const {
  if (!delivered_) {
    return false;
  }
  // After a tick only a slice, or the bound, ends the hold for a host that keeps step. A host that
  // has not kept step is also let go by its poll, since it may have no slice to send.
  if (delivered_tick_) {
    return !answered_slice_ && (keeps_step_ || !polled_) && Within_Hold(delivered_at_, now);
  }
  // Any other report needs no slice: any answer ends the pause, and its length depends on whether
  // the axes are in motion.
  const Device::State state = model_.The_Event();
  const bool is_moving = state == Device::State::Moving || state == Device::State::Synchronised;
  const auto pause = is_moving ? Moving_Pause : Idle_Pause;
  return !answered_ && now - delivered_at_ < pause;
}

// Each turn sleeps to the next due time, lets On_Step hand out what the last Advance brought,
// holds for the host in lock step, and then advances the model once. The lock is held from On_Step
// to Advance except in the waits, where the line thread can take the host's answers.
void Controller::Run_Clock() {
  pthread_setname_np(pthread_self(), "emulator_clock");
  Os::Clock::Time_Point next = Os::Clock::Now();
  for (;;) {
    Os::Clock::Sleep_Until(next);
    const Os::Clock::Time_Point now = Os::Clock::Now();
    // Without this a clock set forward by an hour would make 360,000 steps in a row to catch up.
    if (now - next > std::chrono::seconds(1)) {
      next = now;  // the program clock jumped: go on from now
    }
    std::unique_lock guard(lock_);
    next += std::exchange(ran_on_, Os::Clock::Duration::zero());  // those steps are made
    On_Step();
    const bool has_host = Has_Host();
    if (pacing_ == Pacing::Lock_Step && (is_silent_ || !has_host || Only_Polled())) {
      // Nobody hears it, or a host that only polls (as it tries the line): it keeps real time
      // instead of racing, as a real controller runs on whatever its host does, and no host
      // hands over its slices meanwhile.
      keeps_step_ = false;
      changed_.wait_for(guard, Clock_Step);
    }
    // In lock step the model stands still here until the host has reacted, so a slow machine does
    // not make the axes run out of actions.
    if (pacing_ == Pacing::Lock_Step && has_host) {
      // A host that lets go of the line (it closes it) is waited for no longer.
      Steady::time_point woke = Steady::now();
      while (!stop_ && Has_Host() && Holding(Running_Now())) {
        // The wait is cut to a millisecond because the end of a bound and the closing of the line
        // come without a notice.
        changed_.wait_for(guard, std::chrono::milliseconds(1));
        const Steady::time_point last = std::exchange(woke, Steady::now());
        // A wait that took 300 ms instead of 1 ms counts as 50 ms; the other 250 ms are taken off
        // Running_Now.
        unlived_ += std::max(Steady::duration::zero(), woke - last - Longest_Gap);
        // Repeated within the hold because a request may have made a new report due, and a time
        // line may have to begin while the model stands.
        On_Step();
      }
      // A tick that passed without its slice means that the host no longer keeps step, so at the
      // next tick a poll is enough to let the clock go on.
      if (delivered_ && delivered_tick_) {
        keeps_step_ = answered_slice_;
      }
    }
    if (stop_) {
      break;
    }
    // After a failure the thread goes on turning and the line goes on answering, but the model
    // stays where it failed.
    if (!failed_) {
      try {
        model_.Advance();
      } catch (...) {
        failed_ = true;
      }
    }
    // A hold belongs to the step just left. What the line thread delivers from here to the next
    // turn, while this thread sleeps, is held for in that turn.
    delivered_ = false;
    due_seen_at_.reset();
    next += Clock_Step;
  }
}

// ---- over UDP ----

namespace {
// For SO_TIMESTAMPNS: every datagram comes with the kernel's stamp of its arrival.
constexpr int Stamped = 1;
}  // namespace

Udp_Controller::Udp_Controller(Natural frequency, Pacing pacing, Udp::Protocol_Version version)
    : Controller(frequency, pacing), version_(version) {
  socket_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // Port 0 lets the system choose a free one, and getsockname puts the choice into the same
  // address, so several controllers can run side by side.
  if (socket_ < 0 || ::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
      ::setsockopt(socket_, SOL_SOCKET, SO_TIMESTAMPNS, &Stamped, sizeof Stamped) != 0) {
    throw std::runtime_error("no emulator socket");
  }
  port_ = ntohs(address.sin_port);
  // Set before the threads start, as both of them use it. From here the controller's clock reads
  // the program's time at model time 0 plus what the model has run since.
  origin_ = Program_Time();
  Start_Clock();
  line_ = std::thread([this] { Run_Line(); });
}

// The line thread goes first, because it uses the socket; it sees the flag after its poll of at
// most 10 ms and after any reply still being sent. The socket is closed when neither thread is
// left.
Udp_Controller::~Udp_Controller() {
  {
    std::lock_guard guard(lock_);
    stop_line_ = true;
  }
  if (line_.joinable()) {
    line_.join();
  }
  Stop_Clock();
  ::close(socket_);
}

// The host's socket is made first, because its port is needed to connect the emulator's own socket
// to it. After that the kernel passes on datagrams from this host alone, and replies can be sent
// without an address.
Parameter::Connection Udp_Controller::Connection() {
  Parameter::Connection result;
  result.Kind = Parameter::Connection_Kind::Is_Udp;
  result.Address = Network::Socket_Address{Network::Loopback_Address, port_};
  result.Socket = Network::Udp::Socket_For(0, result.Address, Network::Udp::Duration(0.1));
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  peer.sin_port = htons(Network::Udp::Port_Of(result.Socket));
  if (::connect(socket_, reinterpret_cast<sockaddr*>(&peer), sizeof peer) != 0) {
    throw std::runtime_error("emulator socket not connected");
  }
  // Lets the line thread begin to read, so it is set last.
  std::lock_guard guard(lock_);
  is_connected_ = true;
  return result;
}

// Runs the caller's connect against the emulator and hands back a connection on which nothing of
// that exchange is left over. Failures become runtime_error, so a test sees them as a broken
// setup.
Parameter::Connection Udp_Controller::Connected(Connect connect) {
  const Parameter::Connection connection = Connection();
  try {
    connect(connection);
  } catch (const Error::Occurred&) {
    throw std::runtime_error("the emulated controller was not found: " + Error::Message());
  }
  if (!Settled()) {
    throw std::runtime_error("the emulated controller's answers to the connect did not leave");
  }
  // On loopback an answer that has left is waiting in the link's socket.
  std::uint8_t late[Udp::Reply_Length + 16];
  // Reads until the socket is empty; an answer left in it would be taken as the reply to the next
  // request.
  while (::recv(connection.Socket.The_Socket, late, sizeof late, MSG_DONTWAIT) > 0) {
  }
  return connection;
}

// Waits until no request is pending and none is being answered; false when that takes too long.
// The peek of length zero gives 0 for a waiting datagram, which it leaves in place, and -1 for an
// empty socket.
bool Udp_Controller::Settled(std::chrono::seconds within) {
  std::unique_lock guard(lock_);
  // The line thread reads the socket with the lock held: a request is either waiting in
  // it or being handled.
  return changed_.wait_for(
      guard, within, [this] { return !is_handling_ && ::recv(socket_, nullptr, 0, MSG_DONTWAIT | MSG_PEEK) < 0; });
}

// Queues the fault Count times; a reply uses up one at a time. The command filter holds for the
// whole queue, earlier faults included: two Lost with Update as the filter swallow the next two
// replies to Update and let all others pass. Without a filter the next replies of any kind are
// hit.
void Udp_Controller::Inject(Fault the_fault, int count, std::optional<Udp::Command> only) {
  std::lock_guard guard(lock_);
  faulty_command_ = only;
  for (int n = 0; n < count; ++n) {
    faults_.push_back(the_fault);
  }
}

void Udp_Controller::Set_Keys(std::uint8_t the_keys) {
  std::lock_guard guard(lock_);
  keys_ = the_keys;
}

// Also decides what a Synchronize does: in state Ready it sets the clock alone, in any other it
// asks for a time line.
void Udp_Controller::Set_Synch_State(Device::Time_Synch_State the_state) {
  std::lock_guard guard(lock_);
  synch_state_ = the_state;
}

// A refused line is not an error to the host: its Synchronize is answered as usual, but no line
// begins.
void Udp_Controller::Set_Line_Refused(bool is_refused) {
  std::lock_guard guard(lock_);
  line_refused_ = is_refused;
}

void Udp_Controller::Set_Temperature(Udp::Deci_Kelvin the_temperature) {
  std::lock_guard guard(lock_);
  temperature_ = the_temperature;
}

// Holds for all replies until it is set again; an empty value goes back to the computed delay.
void Udp_Controller::Set_Next_Delay(std::optional<Udp::Micro_Seconds> the_delay) {
  std::lock_guard guard(lock_);
  next_delay_ = the_delay;
}

// The time between making a reply and sending it. The model goes on in it, so the host gets data
// that are older by this much.
void Udp_Controller::Set_Reply_Time(std::chrono::microseconds the_time) {
  std::lock_guard guard(lock_);
  reply_time_ = the_time;
}

std::vector<Request> Udp_Controller::Requests() {
  std::lock_guard guard(lock_);
  return requests_;
}

std::optional<Time::Ut> Udp_Controller::First_Line_Time() {
  std::lock_guard guard(lock_);
  return first_line_time_;
}

Udp::Error_State Udp_Controller::Error_State() {
  std::lock_guard guard(lock_);
  return error_;
}

void Udp_Controller::Set_Error(Udp::Error_State the_error) {
  std::lock_guard guard(lock_);
  error_ = the_error;
}

// Hides the error in the replies only: the slices are still dropped as long as error_ stands.
void Udp_Controller::Set_Error_Hidden(bool is_hidden) {
  std::lock_guard guard(lock_);
  error_is_hidden_ = is_hidden;
}

// Turns model ticks into nanoseconds with a whole number per tick: at 1,000,000 ticks a second
// that is 1000, and 10,000 ticks are 10 ms after origin_.
Time::Ut Udp_Controller::Clock() {
  std::lock_guard guard(lock_);
  return origin_ + Time::Ut{model_.The_Time() * (1'000'000'000 / frequency_)};
}

void Udp_Controller::Run_Line() {
  pthread_setname_np(pthread_self(), "emulator_line");
  std::vector<std::uint8_t> buffer(1024);
  for (;;) {
    bool is_connected = false;
    {
      std::lock_guard guard(lock_);
      if (stop_line_) {
        return;
      }
      is_connected = is_connected_;
    }
    // The socket is not read before it is connected, so that reading and connecting never
    // meet on it.
    if (!is_connected) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      continue;
    }
    pollfd item{socket_, POLLIN, 0};
    // The time-out of 10 ms brings the thread back to the stop flag when no host sends anything.
    if (::poll(&item, 1, 10) <= 0) {
      continue;
    }
    iovec data{buffer.data(), buffer.size()};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timespec))];
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    ssize_t count = 0;
    {
      // Reading and marking as handled happen under one lock, so Settled cannot look between them
      // and find neither.
      std::lock_guard guard(lock_);
      count = ::recvmsg(socket_, &message, MSG_DONTWAIT);
      is_handling_ = count > 0;
    }
    if (count <= 0) {
      continue;
    }
    // Stands in when no stamp came with the datagram. The kernel's stamp is better, because it
    // does not include the time this thread took to wake; on loopback it is in effect the time of
    // sending.
    std::chrono::system_clock::time_point sent_at = std::chrono::system_clock::now();
    for (cmsghdr* item = CMSG_FIRSTHDR(&message); item != nullptr; item = CMSG_NXTHDR(&message, item)) {
      if (item->cmsg_level == SOL_SOCKET && item->cmsg_type == SCM_TIMESTAMPNS) {
        timespec stamp{};
        std::memcpy(&stamp, CMSG_DATA(item), sizeof stamp);
        sent_at = std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::seconds(stamp.tv_sec) + std::chrono::nanoseconds(stamp.tv_nsec)));
      }
    }
    Handle({buffer.begin(), buffer.begin() + count}, sent_at);
    std::lock_guard guard(lock_);
    is_handling_ = false;
    changed_.notify_all();
  }
}

// A fixed arithmetic sequence, so runs repeat. A value equal to the start sentinel would look like
// a new chain, and one equal to the present one would not move the chain on; both are passed over.
Udp::Sentinel Udp_Controller::New_Sentinel() {
  do {
    seed_ = seed_ * 1'103'515'245U + 12'345U;
  } while (seed_ == Udp::Start_Sentinel || seed_ == expected_);
  return seed_;
}

// Takes one request from record to reply: it is noted, checked against the chain, run on the
// model, answered, and the answer spoilt if a fault is queued. All that is done under the lock;
// waiting and sending are not, so the clock thread is not held up by them.
void Udp_Controller::Handle(const std::vector<std::uint8_t>& bytes, std::chrono::system_clock::time_point sent_at) {
  std::vector<std::uint8_t> reply;
  std::size_t index = 0;  // of the request replied to (only this thread adds requests)
  int copies = 1;
  std::chrono::microseconds reply_time{0};
  {
    std::lock_guard guard(lock_);
    // Too short to hold a sentinel and a command, so it is not even recorded.
    if (bytes.size() < Udp::Header_Length) {
      return;
    }
    Request request;
    request.The_Sentinel = Get_32(bytes.data());
    request.Command = bytes[9];
    request.Length = bytes.size();
    request.At = Steady::now();
    request.Program_Time = Program_Time();
    request.Sent_At = sent_at;
    if (request.Command == static_cast<std::uint8_t>(Udp::Command::Synchronize) && bytes.size() >= 24) {
      request.Actual_Time = static_cast<std::int64_t>(Get_64(bytes.data() + 16));
    }
    // A resend must match the last executed request in every byte; the same sentinel with other
    // contents does not count as one.
    request.Is_Resend = request.The_Sentinel == last_sentinel_ && bytes == last_request_;
    requests_.push_back(request);
    // A silent controller still records what it is sent, so a test can see how the host tries on.
    if (is_silent_) {
      return;
    }
    // A resend is answered again but not executed again. Otherwise a lost reply to an Update would
    // put its actions into the model twice.
    if (!request.Is_Resend) {
      if (request.The_Sentinel != Udp::Start_Sentinel && request.The_Sentinel != expected_) {
        return;  // not of this chain
      }
      // A malformed request gets no answer and leaves the chain where it was, so the host can
      // still send a good one with the same sentinel.
      if (!Execute(request.Command, bytes)) {
        return;
      }
      last_sentinel_ = request.The_Sentinel;
      last_request_ = bytes;
      // Renewed before the reply is made, because the reply tells the host the sentinel of its
      // next request. A resend does not renew it, so both replies lead to the same next request.
      expected_ = New_Sentinel();
    }
    reply = Reply_For(request.The_Sentinel);
    requests_.back().Replied = true;
    index = requests_.size() - 1;
    reply_time = reply_time_;
    // Faults are applied after execution: with Lost the model has already taken the command, and
    // only the host does not know it.
    if (!faults_.empty() && (!faulty_command_ || static_cast<std::uint8_t>(*faulty_command_) == request.Command)) {
      const Fault fault = faults_.front();
      faults_.pop_front();
      switch (fault) {
        case Fault::Lost:
          requests_.back().Replied = false;
          return;
        case Fault::Falls_Silent:
          requests_.back().Replied = false;
          is_silent_ = true;
          return;
        case Fault::Duplicated:
          copies = 2;
          break;
        case Fault::Short:
          reply.resize(40);
          break;
        case Fault::Long:
          reply.resize(Udp::Reply_Length + 4, 0xA5);
          break;
        case Fault::Garbled:
          for (std::uint8_t& b : reply) {
            // Uses the same sequence as the sentinels, so the garbage is the same in each run.
            seed_ = seed_ * 1'103'515'245U + 12'345U;
            b = static_cast<std::uint8_t>(seed_ >> 16);
          }
          reply[9] = 0xEE;  // never a valid reply by chance
          break;
        case Fault::Bad_State:
          reply[9] = 7;
          break;
        case Fault::Bad_Error:
          reply[10] = 5;
          break;
        case Fault::Bad_Synch:
          reply[15] = 6;
          break;
        case Fault::Hot:
          Put(reply, 12, 40'000, 2);
          break;
        case Fault::Wrong_Sentinel:
          // Flipping the lowest bit gives a sentinel that surely differs from the request's.
          Put(reply, 0, request.The_Sentinel ^ 1U, 4);
          break;
        case Fault::Wrong_Version:
          reply[4] = 2;
          reply[5] = 5;
          Put(reply, 6, 0, 2);
          break;
        case Fault::Time_At_End:
          Put(reply, 24, 0x7FFF'FFFF'FFFF'FFFF, 8);
          break;
      }
      // Both copies of a duplicated reply are good, so the checks below may count it as one the
      // host should have taken.
      requests_.back().Reply_Is_Faulty = fault != Fault::Duplicated;
    }
  }
  // The model goes on meanwhile; the next request is read after the reply has left.
  std::this_thread::sleep_for(reply_time);
  // The reply left at some moment between this reading and the one after the sends. Both are kept,
  // so that the checks can use whichever bound makes them certain.
  const auto leaves = std::chrono::system_clock::now();
  for (int copy = 0; copy < copies; ++copy) {
    ::send(socket_, reply.data(), reply.size(), MSG_NOSIGNAL);
  }
  const auto left = std::chrono::system_clock::now();
  std::lock_guard guard(lock_);
  requests_[index].Reply_Left_After = leaves;
  requests_[index].Reply_Left_Before = left;
}

namespace {

using System_Time = std::chrono::system_clock::time_point;

// Two requests with the start sentinel and the same command also count as copies, which is why the
// searches below are told where the link begins.
bool Is_Copy_Of(const Request& copy, const Request& request) {
  return copy.The_Sentinel == request.The_Sentinel && copy.Command == request.Command && copy.Length == request.Length;
}

// The first copy of the request at Index.
std::size_t First_Copy(const std::vector<Request>& requests, std::size_t index, std::size_t link_begins) {
  // With requests A A A B, index 2 leads to 0 and index 3 stays. The search does not cross the
  // beginning of the link, even if the request before it looks the same.
  while (index > 0 && index != link_begins && Is_Copy_Of(requests[index - 1], requests[index])) {
    --index;
  }
  return index;
}

// A reply that left and that the link takes.
bool Left_As_Reply(const Request& request) {
  return request.Replied && !request.Reply_Is_Faulty && request.Reply_Left_Before != System_Time{};
}

// When the link read its socket empty before it sent the request whose first copy is at
// First, at the earliest: after it was done with the request before. It took a reply to
// that one (the request carries another than the start sentinel) no sooner than the
// earliest of them began to leave and its last copy had gone, and paused after it;
// otherwise it gave up on it after its last copy.
System_Time Emptied_Before(const std::vector<Request>& requests, std::size_t first, const Link_Rules& rules,
                           std::size_t link_begins) {
  // First must be above 0, since the request before it is looked at.
  const std::size_t before = First_Copy(requests, first - 1, link_begins);
  const System_Time last_sent = requests[first - 1].Sent_At;
  // A start sentinel shows that the link gave up on its last request, so no reply and no pause are
  // counted.
  if (requests[first].The_Sentinel == Udp::Start_Sentinel) {
    return last_sent;
  }
  std::optional<System_Time> earliest;
  for (std::size_t n = before; n < first; ++n) {
    if (Left_As_Reply(requests[n]) && (!earliest || requests[n].Reply_Left_After < *earliest)) {
      earliest = requests[n].Reply_Left_After;
    }
  }
  // With copies sent at 0 and 100 ms, a reply leaving at 40 ms and a pause of 5 ms, the socket was
  // emptied at 105 ms at the earliest: the last copy was sent before the reply was taken.
  return earliest ? std::max(*earliest, last_sent) + rules.Pause_After_Reply : last_sent;
}

}  // namespace

// Finds the requests that were sent again, or a chain that was begun again, although a good reply
// had left in time. A case in which the host may have read something else instead is not reported,
// so what is returned is certain. The result holds indexes into Requests.
std::vector<std::size_t> Needless_Repeats(const std::vector<Request>& requests, std::size_t from,
                                          const Link_Rules& rules, std::size_t link_begins) {
  std::vector<std::size_t> result;
  // Begins at 1 at the earliest, because each request is compared with the one before it.
  for (std::size_t n = std::max<std::size_t>(from, 1); n < requests.size(); ++n) {
    const bool is_copy = First_Copy(requests, n, link_begins) != n;
    // A start sentinel within the link means that the host dropped the chain, which is as much a
    // sign of a missed reply as a resend.
    const bool begins_chain = !is_copy && n != link_begins && requests[n].The_Sentinel == Udp::Start_Sentinel;
    if (!is_copy && !begins_chain) {
      continue;
    }
    const std::size_t first = First_Copy(requests, n - 1, link_begins);
    const Request& before = requests[n - 1];
    const Request& repeat = requests[n];
    bool had_reply = false;
    bool may_have_read_another = false;
    for (std::size_t copy = first; copy < n; ++copy) {
      const Request& r = requests[copy];
      // The later bound of leaving is compared with the time-out after the last copy. With a
      // time-out of 100 ms, a reply to a request sent at 0 counts if it had left by 30 ms, and not
      // if that is sure only at 120 ms.
      had_reply = had_reply || (Left_As_Reply(r) && r.Reply_Left_Before < before.Sent_At + rules.Receive_Time_Out);
      may_have_read_another =
          may_have_read_another || (r.Replied && r.Reply_Is_Faulty && r.Reply_Left_After < repeat.Sent_At);
    }
    if (first > 0 && first != link_begins) {
      // A late reply to an older request may have been read in place of the right one. It can
      // matter only if it may have left after the link last emptied its socket and before the
      // repeat.
      const System_Time emptied = Emptied_Before(requests, first, rules, link_begins);
      for (std::size_t earlier = 0; earlier < first; ++earlier) {
        const Request& r = requests[earlier];
        may_have_read_another = may_have_read_another ||
                                (r.Replied && r.Reply_Left_Before >= emptied && r.Reply_Left_After < repeat.Sent_At);
      }
    } else if (first == link_begins && first > 0) {
      // An answer to the connect that left after the link had begun.
      for (std::size_t earlier = 0; earlier < first; ++earlier) {
        const Request& r = requests[earlier];
        may_have_read_another = may_have_read_another || (r.Replied && r.Reply_Left_Before >= requests[first].Sent_At &&
                                                          r.Reply_Left_After < repeat.Sent_At);
      }
    }
    if (had_reply && !may_have_read_another) {
      result.push_back(n);
    }
  }
  return result;
}

// Measures from the earliest moment the first good reply could have left to the sending of the
// next request, so a value is no shorter than the real span. Requests without a good reply before
// them add nothing, so the result can be shorter than the list.
std::vector<std::chrono::system_clock::duration> Pauses_After_Replies(const std::vector<Request>& requests,
                                                                      std::size_t from, std::size_t link_begins) {
  std::vector<std::chrono::system_clock::duration> result;
  for (std::size_t n = std::max<std::size_t>(from, 1); n < requests.size(); ++n) {
    // Copies, new chains and the first request of the link do not follow from a reply, so they
    // show no pause.
    if (n == link_begins || First_Copy(requests, n, link_begins) != n ||
        requests[n].The_Sentinel == Udp::Start_Sentinel) {
      continue;
    }
    std::optional<System_Time> earliest;
    for (std::size_t copy = First_Copy(requests, n - 1, link_begins); copy < n; ++copy) {
      if (Left_As_Reply(requests[copy]) && (!earliest || requests[copy].Reply_Left_After < *earliest)) {
        earliest = requests[copy].Reply_Left_After;
      }
    }
    if (earliest) {
      result.push_back(requests[n].Sent_At - *earliest);
    }
  }
  return result;
}

// Runs a request on the model; false for a request that is not well formed.
bool Udp_Controller::Execute(std::uint8_t command, const std::vector<std::uint8_t>& bytes) {
  using Udp::Command;
  const std::uint8_t* payload = bytes.data() + Udp::Header_Length;
  const std::size_t length = bytes.size();
  auto signed_at = [&](std::size_t at) { return static_cast<std::int32_t>(Get_32(payload + at)); };
  // Also keeps the cast in the switch below to known commands.
  if (command > Udp::Command_Last) {
    return false;
  }
  // Get_Data only asks, so it does not end the clock's hold. Update and Stop count as the slice
  // that a tick waits for; the others count as an answer, but not as a slice.
  if (command != static_cast<std::uint8_t>(Command::Get_Data)) {
    Answered(command == static_cast<std::uint8_t>(Command::Update) ||
             command == static_cast<std::uint8_t>(Command::Stop));
  }
  // Each case checks the whole length before it reads its payload, so no read goes past the
  // datagram. A wrong length returns false, and Handle then sends no reply.
  switch (static_cast<Command>(command)) {
    case Command::Initialize:
      if (length != 24) return false;
      model_.Set_Initial_Count(signed_at(0), signed_at(4));
      break;
    case Command::Get_Data:
      if (length != 16) return false;
      break;
    case Command::Define_Directions:
      if (length != 24) return false;
      model_.Set_Positions({signed_at(0), signed_at(4)});
      // Of the commands this one alone clears the error; until then each Update is answered but
      // its actions are dropped.
      error_ = Udp::Error_State::No_Error;
      break;
    case Command::Synchronize: {
      if (length != 24) return false;
      // A line start is rounded up to a half second: 10.2 s becomes 10.5 s, and 10.5 s stays. The
      // line itself begins in On_Step when the program's time gets there.
      const Time::Ut the_time{static_cast<std::int64_t>(Get_64(payload))};
      if (synch_state_ == Device::Time_Synch_State::Ready) {
        // Sets the clock only.
        origin_ = the_time - Time::Ut{model_.The_Time() * (1'000'000'000 / frequency_)};
        synch_state_ = Device::Time_Synch_State::Synchronised;
      } else if (!line_refused_) {
        // The time line starts at the next whole half second of the clock.
        line_start_ =
            Time::Ut{(the_time.count() + Half_Second.count() - 1) / Half_Second.count() * Half_Second.count()};
        origin_ = the_time - Time::Ut{model_.The_Time() * (1'000'000'000 / frequency_)};
      }
      break;
    }
    case Command::Update: {
      // The counts sit in the header, and the actions of the first axis come before those of the
      // second. With 5 and 5 the length must be 16 + 160 = 176 bytes.
      const int count_1 = bytes[10];
      const int count_2 = bytes[11];
      if (count_1 > 16 || count_2 > 16 || length != 16 + 16 * static_cast<std::size_t>(count_1 + count_2)) {
        return false;
      }
      // An action takes 16 bytes, of which the last two are not read.
      auto action_at = [&](int index) {
        const std::uint8_t* a = payload + 16 * index;
        return Motor::Io::Action{static_cast<Natural>(Get_32(a)), static_cast<Natural>(Get_32(a + 4)),
                                 static_cast<Natural>(Get_32(a + 8)), static_cast<Motor::Io::Acceleration_Kind>(a[12]),
                                 static_cast<Motor::Io::Step_Direction>(a[13])};
      };
      if (error_ != Udp::Error_State::No_Error) {
        // The slice is not executed: in a time line the axes stand for as long as it lasts.
        const Motor::Io::Action pause{static_cast<Natural>(model_.Half_Second()), 0, 0,
                                      Motor::Io::Acceleration_Kind::Keep_Speed, Motor::Io::Step_Direction::Undefined};
        for (const auto d : Device::Drives) {
          if (model_.The_Event() == Device::State::Synchronised) model_.Update(d, pause);
        }
        break;
      }
      // The axes are filled in turn, and the shorter list simply ends earlier.
      for (int index = 0; index < std::max(count_1, count_2); ++index) {
        if (index < count_1) {
          model_.Update(Device::D1, action_at(index));
        }
        if (index < count_2) {
          model_.Update(Device::D2, action_at(count_1 + index));
        }
      }
      break;
    }
    case Command::Update_Directions:
      if (length != 24) return false;
      model_.Update_Positions({signed_at(0), signed_at(4)});
      break;
    case Command::Adjust_1:
    case Command::Adjust_2:
      if (length != 16) return false;
      // The value lies in the header at byte 12, so this request is as short as one without
      // payload.
      model_.Define_For(command == static_cast<std::uint8_t>(Command::Adjust_1) ? Device::D1 : Device::D2,
                        static_cast<std::int32_t>(Get_32(bytes.data() + 12)));
      break;
    // Accepted and answered, without an effect on the model.
    case Command::Set_Autoguiding:
      if (length != 24) return false;
      break;
    case Command::Stop:
      if (length != 16) return false;
      model_.Stop_All();
      break;
  }
  return true;
}

void Udp_Controller::On_Step() {
  // Runs with the lock held, in each turn of the clock and again during its holds.
  if (model_.Has_Error()) {
    // The model drops actions only until its axes have halted; this controller keeps its
    // error, and its model is made to take the pauses that stand for the slices.
    error_ = Udp::Error_State::No_Action_Provided;
    if (model_.Axis(Device::D1).State == Motor::Io::Protocol::Simulation::Action_State::Halted &&
        model_.Axis(Device::D2).State == Motor::Io::Protocol::Simulation::Action_State::Halted) {
      // Sets the model to the positions it already has, so the axes do not appear to move.
      model_.Set_Positions(model_.Step_Data().Positions);
    }
  }
  // Done once per line, as line_start_ is cleared below. It comes after the error is dealt with,
  // so a line can begin in the same step.
  if (line_start_ && Program_Time() >= *line_start_) {
    model_.Synchronize();
    // At model time 0 the clock reads half a second after the start of the line: 11.0 s for a line
    // that starts at 10.5 s.
    origin_ = *line_start_ + Half_Second;
    // No tick has this time, so the first one of the new line counts as new even if the last line
    // delivered one at the same model time.
    tick_time_ = -1;
    line_start_.reset();
    first_line_time_.reset();
  }
}

// With a half second of 500,000 ticks, the model times 500,000 and 1,000,000 are ticks. tick_time_
// holds the one last delivered, so a second request at the same model time does not deliver it
// again.
bool Udp_Controller::Is_Tick() const {
  return model_.The_Event() == Device::State::Synchronised && model_.The_Time() % model_.Half_Second() == 0 &&
         model_.The_Time() != tick_time_;
}

// A report not yet fetched is waited for first, and then the reaction to it. In a time line the
// ticks stand for the reports, so the model's own report is left out.
bool Udp_Controller::Holding(Steady::time_point now) {
  const bool is_due = model_.Report_Is_Due() && model_.The_Event() != Device::State::Synchronised;
  if (Is_Tick() || is_due) {
    return Waits_For_Fetch(now);
  }
  return Holds_After_Delivery(now);
}

// Besides filling the reply, this is the moment at which the host gets a report: taking it here
// starts the clock's hold. The lock is held, and Handle has already renewed the sentinel.
std::vector<std::uint8_t> Udp_Controller::Reply_For(Udp::Sentinel sentinel) {
  std::vector<std::uint8_t> reply(Udp::Reply_Length, 0);
  const Device::State state = model_.The_Event();
  // Take_Report uses the report up, also in a time line, where the tick below counts instead.
  if (model_.Report_Is_Due() && model_.Take_Report() != Device::State::Synchronised) {
    Delivered(false);
  }
  if (Is_Tick()) {
    tick_time_ = model_.The_Time();
    Delivered(true);
  }
  const Step_Information data = model_.Step_Data();
  const std::int64_t tick_ns = 1'000'000'000 / frequency_;
  Udp::Micro_Seconds delay = 0;
  if (next_delay_) {
    delay = *next_delay_;
  } else if (pacing_ == Pacing::Real_Time) {
    // In real time the host is told to come back 20 ms after the next half second, but within 100
    // ms: 30 ms left give 50,000 microseconds, 200 ms left give 100,000. In lock step the delay is
    // 0, since the clock waits for the host.
    const std::int64_t half = model_.Half_Second();
    const std::int64_t left = half - model_.The_Time() % half;
    delay = static_cast<Udp::Micro_Seconds>(std::min<std::int64_t>(left * tick_ns / 1000 + 20'000, 100'000));
  }
  Put(reply, 0, sentinel, 4);
  reply[4] = version_.Major_Id;
  reply[5] = version_.Minor_Id;
  Put(reply, 6, version_.Revision, 2);
  reply[8] = 1;
  reply[9] = static_cast<std::uint8_t>(state);
  reply[10] = static_cast<std::uint8_t>(error_is_hidden_ ? Udp::Error_State::No_Error : error_);
  reply[11] = 0;
  Put(reply, 12, temperature_, 2);
  reply[14] = keys_;
  reply[15] = static_cast<std::uint8_t>(synch_state_);
  Put(reply, 16, static_cast<std::uint64_t>(frequency_) * 60, 8);
  const Time::Ut the_time = origin_ + Time::Ut{model_.The_Time() * tick_ns};
  // Kept from the first reply in the new line and cleared when another line begins.
  if (state == Device::State::Synchronised && !first_line_time_) {
    first_line_time_ = the_time;
  }
  Put(reply, 24, static_cast<std::uint64_t>(the_time.count()), 8);
  Put(reply, 32, static_cast<std::uint32_t>(data.Positions.M1), 4);
  Put(reply, 36, static_cast<std::uint32_t>(data.Positions.M2), 4);
  Put(reply, 40, static_cast<std::uint32_t>(data.Offsets.M1), 4);
  Put(reply, 44, static_cast<std::uint32_t>(data.Offsets.M2), 4);
  Put(reply, 48, delay, 4);
  Put(reply, 52, expected_, 4);
  return reply;
}

// ---- over a serial line ----

Serial_Controller::Serial_Controller(Natural frequency, Pacing pacing, Boot boot) : Controller(frequency, pacing) {
  Open_Line();
  if (boot == Boot::Unheard) {
    // Takes the report of the start away before the clock thread runs, so the host does not hear
    // it unless it polls.
    model_.Take_Report();
  }
  Start_Clock();
  line_ = std::thread([this] { Run_Line(); });
}

// Both threads write to the line, so both have ended before it is closed.
Serial_Controller::~Serial_Controller() {
  Stop_Line();
  Stop_Clock();
  ::close(master_);
  ::close(slave_);
}

// A program the test starts does not hold the line open (the controller's end closes with
// it), and what nobody reads is dropped instead of blocking the controller.
void Serial_Controller::Open_Line() {
  const Fixture::Pseudo_Terminal line = Fixture::Open_Pseudo_Terminal();
  master_ = line.master;
  slave_ = line.slave;
  device_ = line.device;
  // Raw from the start: no echo of the events back to the controller's side.
  termios settings{};
  ::tcgetattr(slave_, &settings);
  ::cfmakeraw(&settings);
  ::tcsetattr(slave_, TCSANOW, &settings);
}

// Ends the thread that serves the line; the line itself stays open.
void Serial_Controller::Stop_Line() {
  {
    std::lock_guard guard(lock_);
    stop_line_ = true;
  }
  if (line_.joinable()) {
    line_.join();
  }
}

// The thread is ended before the locks are taken, because it needs them itself to finish. Both are
// then held over the change, as the clock thread could otherwise write to a closed line.
void Serial_Controller::Replace_Line() {
  Stop_Line();
  {
    // The order is lock_ before write_lock_, as in the reports that the clock thread writes; the
    // reverse could lock up the two.
    std::lock_guard guard(lock_);
    std::lock_guard writing(write_lock_);
    ::close(master_);
    ::close(slave_);
    Open_Line();
    // The next host counts as one that only polls until it sends a command.
    only_polled_ = true;
    stop_line_ = false;
    // Half a frame and delayed bytes belong to the old line. A tick left marked as on its way
    // would hold the clock for good.
    in_frame_ = false;
    on_the_way_.clear();
    tick_on_the_way_ = false;
  }
  line_ = std::thread([this] { Run_Line(); });
}

bool Serial_Controller::Is_Held() {
  std::lock_guard writing(write_lock_);
  return Fixture::Is_Held_Exclusively(slave_);
}

// The line changes only under both locks.
bool Serial_Controller::Has_Host() { return Fixture::Is_Held_Exclusively(slave_); }

// Applies to what is written from now on; bytes already on their way keep their time.
void Serial_Controller::Set_Line_Delay(std::chrono::milliseconds the_delay) {
  std::lock_guard writing(write_lock_);
  line_delay_ = the_delay;
}

// Ask again after Replace_Line, which sets the device anew.
Serial_Io::Port Serial_Controller::Port() const { return Serial_Io::Port(device_); }

void Serial_Controller::Set_Silent(bool is_silent, bool drops_pending) {
  Controller::Set_Silent(is_silent);
  if (is_silent && drops_pending) {
    std::lock_guard guard(lock_);
    std::lock_guard writing(write_lock_);
    ::tcflush(slave_, TCIFLUSH);
    // Dropping pending bytes covers both those the host has not read yet and those still delayed;
    // the tick among them no longer holds the clock.
    on_the_way_.clear();
    tick_on_the_way_ = false;
  }
}

// The command named is itself still executed, and the silence begins with it. A poll does not set
// it off, as polls are handled before the check.
void Serial_Controller::Silent_After(std::uint8_t command) {
  std::lock_guard guard(lock_);
  silent_after_ = command;
}

void Serial_Controller::Send_Raw(const std::vector<std::uint8_t>& bytes) { Write(bytes); }

Steady::time_point Serial_Controller::Last_Write() {
  std::lock_guard guard(write_lock_);
  return last_write_;
}

// Given bytes are sent even by a silent controller; an empty value brings back the real report.
void Serial_Controller::Set_Poll_Answer(std::optional<std::vector<std::uint8_t>> bytes) {
  std::lock_guard guard(lock_);
  poll_answer_ = std::move(bytes);
}

std::vector<Frame> Serial_Controller::Frames() {
  std::lock_guard guard(lock_);
  return frames_;
}

// True if the bytes went out at once, false if they wait for Write_Due. On_Step needs this to know
// whether the host has its tick.
bool Serial_Controller::Write(const std::vector<std::uint8_t>& bytes, bool is_tick) {
  std::lock_guard guard(write_lock_);
  // Bytes still waiting force later ones into the queue even without a delay, so that nothing
  // overtakes them.
  if (line_delay_ > std::chrono::milliseconds(0) || !on_the_way_.empty()) {
    on_the_way_.push_back({Steady::now() + line_delay_, bytes, is_tick});
    return false;
  }
  Put(bytes);
  return true;
}

// Stops at the first entry that is not due, which keeps the order even if the delay was lowered in
// between. The result tells whether a tick was among what went out.
bool Serial_Controller::Write_Due() {
  std::lock_guard guard(write_lock_);
  bool has_tick = false;
  while (!on_the_way_.empty() && on_the_way_.front().due <= Steady::now()) {
    Put(on_the_way_.front().bytes);
    has_tick = has_tick || on_the_way_.front().is_tick;
    on_the_way_.pop_front();
  }
  return has_tick;
}

// With the write lock held.
void Serial_Controller::Put(const std::vector<std::uint8_t>& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t count = ::write(master_, bytes.data() + done, bytes.size() - done);
    if (count < 0 && errno == EINTR) {
      continue;
    }
    // What the line does not take is dropped, as from a controller whose host does not read.
    if (count <= 0) {
      break;
    }
    done += static_cast<std::size_t>(count);
  }
  last_write_ = Steady::now();
}

// Nine bytes per axis: its event, then position and offset, most significant byte first.
std::vector<std::uint8_t> Position_Events_Of(const Step_Information& data) {
  std::vector<std::uint8_t> bytes;
  bytes.push_back(0x6D);
  Put_Big_Endian(bytes, data.Positions.M1);
  Put_Big_Endian(bytes, data.Offsets.M1);
  bytes.push_back(0xB6);
  Put_Big_Endian(bytes, data.Positions.M2);
  Put_Big_Endian(bytes, data.Offsets.M2);
  return bytes;
}

// Positions of both axes once they have been set, then (With_State) the event of the state;
// whether the bytes have reached the host already.
bool Serial_Controller::Report(Device::State the_state, bool with_state, bool is_tick) {
  std::vector<std::uint8_t> bytes;
  if (model_.Position_Known()) {
    bytes = Position_Events_Of(model_.Step_Data());
  }
  if (with_state) {
    switch (the_state) {
      case Device::State::Startup:
      case Device::State::Initialized:
        bytes.push_back(0x49);
        break;
      case Device::State::Stopped:
        bytes.push_back(0x92);
        break;
      case Device::State::Synchronised:
        bytes.push_back(0x24);
        break;
      case Device::State::Moving:
        bytes.push_back(0xDB);
        break;
      case Device::State::Fault:
        // This event is followed by one more byte, unlike the other states.
        bytes.push_back(0x3F);
        bytes.push_back(1);
        break;
      case Device::State::Disconnected:
        break;
    }
  }
  return Write(bytes, is_tick);
}

// A tick's report on a line that delays it holds the clock until it has reached the host.
void Serial_Controller::On_Step() {
  // A silent controller does not take the report from the model, so nothing is used up unheard.
  if (model_.Report_Is_Due() && !is_silent_) {
    const Device::State state = model_.Take_Report();
    const bool is_tick = state == Device::State::Synchronised;
    // A new report asks for a new slice, so the actions are counted from zero again.
    actions_1_ = 0;
    actions_2_ = 0;
    // Only a tick is held for until it has arrived; any other report counts as delivered even if
    // the line delays it.
    if (Report(state, true, is_tick) || !is_tick) {
      Delivered(is_tick);
    } else {
      tick_on_the_way_ = true;
    }
  }
}

bool Serial_Controller::Holding(Steady::time_point now) { return tick_on_the_way_ || Holds_After_Delivery(now); }

void Serial_Controller::Run_Line() {
  pthread_setname_np(pthread_self(), "emulator_line");
  std::uint8_t buffer[256];
  for (;;) {
    {
      std::lock_guard guard(lock_);
      if (stop_line_) {
        return;
      }
    }
    {
      // What the line has delayed long enough reaches the host now.
      std::lock_guard guard(lock_);
      // Write_Due stands first because it does the writing and must run in each turn. The hold for
      // the slice starts here, when the tick has really gone out.
      if (Write_Due() && tick_on_the_way_) {
        tick_on_the_way_ = false;
        Delivered(true);
      }
    }
    pollfd item{master_, POLLIN, 0};
    if (::poll(&item, 1, 10) <= 0) {
      continue;
    }
    const ssize_t count = ::read(master_, buffer, sizeof buffer);
    // The pause keeps the thread from spinning when poll reports a line that cannot be read.
    if (count <= 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      continue;
    }
    std::lock_guard guard(lock_);
    for (ssize_t n = 0; n < count; ++n) {
      Take(buffer[n]);
    }
  }
}

// One byte from the host, with the lock held.
void Serial_Controller::Take(std::uint8_t the_byte) {
  // Outside a frame three bytes are commands by themselves, 0 to 9 begin a frame, and others are
  // skipped. The state lives in members, so a frame may be spread over several reads.
  if (!in_frame_) {
    if (the_byte == 10 || the_byte == 12 || the_byte == 0x1F) {
      Execute({the_byte});
    } else if (the_byte <= 9) {
      frame_ = {the_byte};
      in_frame_ = true;
      escaped_ = false;
    }
    return;
  }
  // The byte after 0xF8 is sent 24 lower than it is meant, so that the end mark can occur in data:
  // F8 07 stands for 1F, and F8 E0 for F8 itself.
  if (escaped_) {
    frame_.push_back(static_cast<std::uint8_t>(the_byte + 24));
    escaped_ = false;
  } else if (the_byte == 0xF8) {
    escaped_ = true;
  } else if (the_byte == 0x1F) {
    in_frame_ = false;
    Execute(frame_);
  } else {
    frame_.push_back(the_byte);
  }
}

// With the lock held.
void Serial_Controller::Answer_Poll() {
  if (poll_answer_) {
    Write(*poll_answer_);
  } else if (!is_silent_) {
    // In a time line the poll gets positions only, because the event of that state would look like
    // a tick to the host.
    Report(model_.The_Event(), model_.The_Event() != Device::State::Synchronised);
  }
}

void Serial_Controller::Execute(const std::vector<std::uint8_t>& frame) {
  // Recorded before any check, so polls and frames sent to a silent controller are listed too.
  frames_.push_back({frame, Steady::now(), Time::Universal()});
  const std::uint8_t first = frame[0];
  if (first == 10 && frame.size() == 1) {
    Polled();
    Answer_Poll();
    return;
  }
  if (is_silent_) {
    return;
  }
  if (silent_after_ == first) {
    silent_after_.reset();
    is_silent_ = true;
  }
  only_polled_ = false;
  // A stop counts as a slice and a synchronize as the start of a line; a single action is an
  // answer, but not yet a slice.
  Answered(first == 0x1F && frame.size() == 1, first == 12 && frame.size() == 1);
  if (frame.size() == 1) {
    if (first == 12) {
      model_.Synchronize();
    } else if (first == 0x1F) {
      model_.Stop_All();
    }
    return;
  }
  // Fifteen bytes: the axis, kind, direction and three numbers of four bytes. The numbers come in
  // the reverse order of the action's fields, hence 11, 7, 3.
  if (first <= 1 && frame.size() == 15) {
    const Motor::Io::Action action{Big_Endian(&frame[11]), Big_Endian(&frame[7]), Big_Endian(&frame[3]),
                                   static_cast<Motor::Io::Acceleration_Kind>(frame[1]),
                                   static_cast<Motor::Io::Step_Direction>(frame[2])};
    const Device::Drive drive = first == 0 ? Device::D1 : Device::D2;
    model_.Update(drive, action);
    (drive == Device::D1 ? actions_1_ : actions_2_) += 1;
    // The slice is complete when both axes have their full number of actions since the last
    // report; only then is a tick's hold released.
    if (actions_1_ >= Motor::Io::Actions_Per_Update && actions_2_ >= Motor::Io::Actions_Per_Update) {
      Answered(true);
    }
    return;
  }
  // Drops frames of a wrong length, actions included, without an answer.
  if (first < 2 || frame.size() != 5) {
    return;
  }
  const std::int32_t value = Big_Endian(&frame[1]);
  switch (first) {
    case 2:
      // Values for two axes come in two frames. The first is only remembered, and the second hands
      // both to the model, so the host must send them in this order; 4 with 5 and 6 with 7 work
      // alike.
      c0_1_ = value;
      break;
    case 3:
      model_.Set_Initial_Count(c0_1_, value);
      break;
    case 4:
      pending_.Positions.M1 = value;
      break;
    case 5:
      model_.Set_Positions({pending_.Positions.M1, value});
      break;
    case 6:
      pending_.Offsets.M1 = value;
      break;
    case 7:
      model_.Update_Positions({pending_.Offsets.M1, value});
      break;
    case 8:
      model_.Define_For(Device::D1, value);
      break;
    case 9:
      model_.Define_For(Device::D2, value);
      break;
    default:
      break;
  }
}

}  // namespace Emulator
