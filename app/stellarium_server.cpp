// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/stellarium_server.h"

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "foundation/log.h"

namespace Stellarium {

namespace {

// Links the mount to a planetarium over TCP: goto payloads are decoded and passed to the
// registered handler, while Set encodes the mount's direction and broadcasts it. A reporter thread
// repeats the last report until it is too old. Set and the reporter share that report under
// report_lock and both send through Send_Latest, whose send_lock keeps the frames in order. Where
// both locks are held, send_lock is taken first.
Log::Traces Trace{"Stellarium"};

using Clock = std::chrono::steady_clock;

// The lowest byte comes first, whatever the computer's own byte order: 00 00 00 40 gives
// 0x40000000, which is 2**30, or 90 degrees as a declination.
std::uint32_t Longword_At(const Receive_Message& message, std::size_t offset) {
  return std::uint32_t(message.Bytes[offset]) | std::uint32_t(message.Bytes[offset + 1]) << 8 |
         std::uint32_t(message.Bytes[offset + 2]) << 16 | std::uint32_t(message.Bytes[offset + 3]) << 24;
}

void Put_Longword(Send_Message& message, std::size_t offset, std::uint32_t value) {
  for (std::size_t k = 0; k < 4; ++k) message.Bytes[offset + k] = static_cast<std::uint8_t>(value >> (8 * k));
}

// Offsets within the payload, which lacks the 2-byte length: byte 12 of the frame is byte 10 here.
constexpr std::size_t Ra_Offset = 10;
constexpr std::size_t Dec_Offset = 14;

struct Link {
  Server server;
  std::atomic<bool> is_started{false};  // Start and Close run on one thread at a time (start-up, manager)

  std::mutex handler_lock;
  Goto_Handler goto_location;

  // The last report, repeated by the reporter thread while reports keep coming.
  std::mutex report_lock;
  std::condition_variable report_changed;
  bool is_reporting = false;
  std::optional<Send_Message> last_report;
  Clock::time_point reported_at;  // when Set stored the last report
  Clock::time_point sent_at;      // when a report last went out
  std::thread reporter;

  // One broadcast at a time, so that a repeat never overtakes a newer report.
  std::mutex send_lock;

  ~Link() { Stop_Reporter(); }

  // Sends the newest report, not necessarily the one its caller stored: of two overlapping Set
  // calls, both may send the later direction.
  void Send_Latest() {
    std::lock_guard one_at_a_time(send_lock);
    Send_Message message;
    {
      std::lock_guard guard(report_lock);
      if (!last_report) return;
      message = *last_report;
    }
    // Sent from a copy with report_lock free, so a slow broadcast does not keep others from the
    // report.
    server.Send(message);
    std::lock_guard guard(report_lock);
    sent_at = Clock::now();
  }

  void Report() {
    pthread_setname_np(pthread_self(), "the_reports");
    try {
      std::unique_lock guard(report_lock);
      while (is_reporting) {
        const std::optional<Clock::time_point> due =
            last_report ? Next_Repeat_At(reported_at, sent_at) : std::optional<Clock::time_point>();
        const Clock::time_point now = Clock::now();
        // Without a client there is nobody to repeat to: the next report wakes the thread,
        // and a client that connects meanwhile gets its frames from then on.
        if (!due || now - reported_at >= Report_Lifetime || server.Client_Count() == 0) {
          // Waits without a time limit; after each wake-up the loop works out everything afresh,
          // so a needless one does no harm.
          report_changed.wait(guard);
          continue;
        }
        if (now < *due) {
          report_changed.wait_until(guard, *due);
          continue;
        }
        // Send_Latest takes report_lock itself and would deadlock if it were still held here.
        guard.unlock();
        Send_Latest();
        guard.lock();
      }
    } catch (...) {
      Trace.Termination(std::current_exception());
    }
  }

  void Start_Reporter() {
    {
      std::lock_guard guard(report_lock);
      is_reporting = true;
      last_report.reset();
    }
    reporter = std::thread([this] { Report(); });
  }

  void Stop_Reporter() {
    {
      std::lock_guard guard(report_lock);
      // Changed under the lock, so that the reporter cannot miss the notification between its test
      // and its wait.
      is_reporting = false;
      last_report.reset();
    }
    report_changed.notify_all();
    if (reporter.joinable()) reporter.join();
  }
};

Link& The_Link() {
  static Link link;
  return link;
}

}  // namespace

// With a report stored and sent at 0 ms, repeats fall due at 200, 400, 600 and 800 ms. After the
// last of these the next would be due at 1000 ms, which reaches Report_Lifetime, so there is none.
std::optional<Clock::time_point> Next_Repeat_At(Clock::time_point reported_at, Clock::time_point sent_at) {
  const Clock::time_point due = sent_at + Report_Interval;
  if (due - reported_at >= Report_Lifetime) return std::nullopt;
  return due;
}

Space::Direction Direction_Of(const Receive_Message& the_message) {
  return Space::Direction_Of(Angle::Value{Longword_At(the_message, Dec_Offset)},
                             Angle::Value{Longword_At(the_message, Ra_Offset)});
}

Send_Message Message_Of(const Space::Direction& direction) {
  Send_Message message;  // type, time and status stay 0
  Put_Longword(message, Ra_Offset, Angle::Unsigned_Of(Space::Ra_Of(direction)));
  Put_Longword(message, Dec_Offset, Angle::Unsigned_Of(Space::Dec_Of(direction)));
  return message;
}

void Start(Network::Port_Number used_port, Network::Ip_Address listen_address) {
  Link& link = The_Link();
  if (link.is_started) return;
  Trace.Write("start - port: " + std::to_string(used_port));
  link.server.Start(Message_Handler, used_port, listen_address);
  try {
    link.Start_Reporter();
  } catch (...) {
    // Without its reporter the server is not kept: Start either brings up both or leaves neither
    // running.
    link.server.Close();
    throw;
  }
  link.is_started = true;
}

Network::Port_Number Server_Port() { return The_Link().is_started ? The_Link().server.Port() : 0; }

void Define_Handler(Goto_Handler the_handler) {
  Link& link = The_Link();
  std::lock_guard guard(link.handler_lock);
  link.goto_location = std::move(the_handler);
}

void Message_Handler(const Receive_Message& the_message) {
  Link& link = The_Link();
  Goto_Handler handler;
  {
    std::lock_guard guard(link.handler_lock);
    // Copied so that the call runs unlocked and one client's goto does not hold up another's.
    handler = link.goto_location;
  }
  if (!handler) return;
  (void)handler(Direction_Of(the_message));
}

void Set(const Space::Direction& direction) {
  try {
    const Angle::Signed dec = Angle::Signed_Of(Space::Dec_Of(direction));
    if (dec < -Right_Angle || dec > Right_Angle) return;
    Link& link = The_Link();
    {
      std::lock_guard guard(link.report_lock);
      // Outside the time between Start and Close a direction is dropped, not kept for later.
      if (!link.is_reporting) return;
      link.last_report = Message_Of(direction);
      link.reported_at = Clock::now();
    }
    // Sending before the notification renews sent_at, so the woken reporter finds the next repeat
    // due 200 ms later and not at once.
    link.Send_Latest();
    link.report_changed.notify_all();
  } catch (...) {
  }
}

void Forget_Position() {
  Link& link = The_Link();
  // A frame on its way goes out first; none follows.
  std::lock_guard one_at_a_time(link.send_lock);
  std::lock_guard guard(link.report_lock);
  link.last_report.reset();
}

void Close() {
  Link& link = The_Link();
  if (link.is_started) {
    // The reporter uses the server, so it has to end before the server is closed.
    link.Stop_Reporter();
    link.server.Close();
    link.is_started = false;
  }
  Trace.Write("end");
}

void Reset_Server_For_Tests() {
  Link& link = The_Link();
  if (link.is_started) {
    link.Stop_Reporter();
    link.server.Close();
    link.is_started = false;
  }
  Define_Handler(nullptr);
}

}  // namespace Stellarium
