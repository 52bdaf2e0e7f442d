// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The serial controller link: frames and events byte by byte, and the link's two threads
// against an emulated controller at the far end of a pseudo-terminal.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <thread>
#include <vector>

#include "foundation/error.h"
#include "mount/motor_io.h"
#include "mount/motor_io_protocol_serial.h"
#include "tests/foundation/paused_process.h"
#include "tests/mount/controller_emulator.h"
#include "tests/mount/mount_fixture.h"

namespace {

using namespace std::chrono_literals;

namespace Serial = Motor::Io::Protocol::Serial;
using Device::D1;
using Device::D2;
using Motor::Io::Acceleration_Kind;
using Motor::Io::Action;
using Motor::Io::Action_List;
using Motor::Io::Step_Direction;
using Bytes = std::vector<std::uint8_t>;
using Fixture::Hex;

constexpr std::int32_t Frequency = 8'000'000;

// ---- frames and events ----

TEST(Serial_Frames, ValuesGoMostSignificantByteFirstWithTheFrameBytesEscaped) {
  const std::pair<std::int32_t, std::string> cases[] = {
      {31, "00 00 00 f8 07"},        {-1, "ff ff ff ff"},   {248, "00 00 00 f8 e0"},
      {0x1F1F, "00 00 f8 07 f8 07"}, {1000, "00 00 03 e8"}, {-8, "ff ff ff f8 e0"},
  };
  for (const auto& [value, bytes] : cases) {
    Bytes frame;
    Serial::Append(frame, value);
    EXPECT_EQ(frame, Hex(bytes)) << value;
  }
}

TEST(Serial_Frames, CommandsAndActionsAreEndedByTheTerminator) {
  EXPECT_EQ(Serial::Value_Frame_Of(Serial::Command::Set_Initial_Count_1, 1000), Hex("02 00 00 03 e8 1f"));
  EXPECT_EQ(Serial::Value_Frame_Of(Serial::Command::Set_Initial_Count_2, 1000), Hex("03 00 00 03 e8 1f"));
  EXPECT_EQ(Serial::Value_Frame_Of(Serial::Command::Adjust_2, -31), Hex("09 ff ff ff e1 1f"));
  // N 5, C 0, S 5, Decelerate, Forward for D2.
  EXPECT_EQ(Serial::Action_Frame_Of(D2, {5, 0, 5, Acceleration_Kind::Decelerate, Step_Direction::Forward}),
            Hex("01 01 01 00 00 00 05 00 00 00 00 00 00 00 05 1f"));
  // A pause of 248 ticks for D1: its N is escaped.
  EXPECT_EQ(Serial::Action_Frame_Of(D1, {248, 0, 0, Acceleration_Kind::Keep_Speed, Step_Direction::Undefined}),
            Hex("00 02 02 00 00 00 00 00 00 00 00 00 00 00 f8 e0 1f"));
}

TEST(Serial_Frames, EventsAreReadWithTheirData) {
  struct Case {
    std::string bytes;
    Serial::Event event;
  };
  using Serial::Event_Kind;
  const Case cases[] = {
      {"49", {Event_Kind::Startup, 0x49}},
      {"24", {Event_Kind::Update, 0x24}},
      {"db", {Event_Kind::Positioning, 0xDB}},
      {"92", {Event_Kind::Positioned, 0x92}},
      {"3f 07", {Event_Kind::Error, 0x3F, 7}},
      {"6d 00 01 00 00 ff ff ff fe", {Event_Kind::New_Position, 0x6D, 0, D1, 65536, -2}},
      {"b6 80 00 00 00 00 00 00 1f", {Event_Kind::New_Position, 0xB6, 0, D2, -2147483647 - 1, 31}},
      {"55", {Event_Kind::Unknown, 0x55}},
      {"00", {Event_Kind::Unknown, 0x00}},
  };
  for (const Case& c : cases) {
    const Bytes bytes = Hex(c.bytes);
    ASSERT_EQ(Serial::Data_Length_Of(bytes[0]), bytes.size() - 1) << c.bytes;
    EXPECT_EQ(Serial::Event_Of(bytes[0], bytes.data() + 1), c.event) << c.bytes;
  }
}

// ---- the link against an emulated controller ----

// A program clock that leaps on when one thread has first read it: that thread is held up
// right after it has chosen the start of the time line, past the start.
class Held_Up_Clock final : public Os::Clock::Source {
 public:
  Held_Up_Clock(Fixture::Jumping_Clock& clock, Os::Clock::Duration leap) : clock_(clock), leap_(leap) {}
  Os::Clock::Time_Point Now() override {
    const Os::Clock::Time_Point now = clock_.Now();
    if (std::this_thread::get_id() == thread_ && !has_leapt_.exchange(true)) {
      clock_.Advance(leap_);
    }
    return now;
  }
  std::chrono::seconds Utc_Offset(Os::Clock::Time_Point at) override { return clock_.Utc_Offset(at); }
  void Sleep_Until(Os::Clock::Time_Point until) override { clock_.Sleep_Until(until); }

 private:
  Fixture::Jumping_Clock& clock_;
  const Os::Clock::Duration leap_;
  const std::thread::id thread_ = std::this_thread::get_id();
  std::atomic<bool> has_leapt_ = false;
};

class Serial_Link : public testing::Test {
 protected:
  Serial_Link() {
    Error::Message();  // no message left pending by an earlier test
    Device::Steps_Per_Revolution steps;
    steps[D1] = 3'600'000;
    steps[D2] = 3'600'000;
    Motor::Values epsilon;
    Motor::Io::Define(Frequency, steps, {2.0, 1.0, D1}, {2.0, 1.0, D2}, epsilon);
  }
  ~Serial_Link() override {
    Serial::Finish();
    states.Join();
  }
  void Start() {
    Serial::Connect_Device(emulator->Port());
    Serial::Start();
    states.Start(Serial::Actual_Stepper_State);
  }
  std::vector<Emulator::Frame> Frames_From(std::size_t from) {
    std::vector<Emulator::Frame> all = emulator->Frames();
    all.erase(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(std::min(from, all.size())));
    return all;
  }
  // The frames after the given number, polls left out.
  std::vector<Bytes> Sent_From(std::size_t from) {
    std::vector<Bytes> result;
    for (const Emulator::Frame& frame : Frames_From(from)) {
      if (frame.Bytes != Bytes{10}) {
        result.push_back(frame.Bytes);
      }
    }
    return result;
  }

  Fixture::Jumping_Clock clock{Os::Clock::Utc(2026, 3, 20, 21, 0, 20)};
  Os::Clock::Scoped_Source source{clock};
  std::unique_ptr<Emulator::Serial_Controller> emulator =
      std::make_unique<Emulator::Serial_Controller>(Frequency, Emulator::Pacing::Lock_Step);
  Fixture::Link_States states;
  std::optional<Held_Up_Clock> held_up;  // a clock a test sets for a while
};

TEST_F(Serial_Link, ConnectsToAControllerThatAnswersThePoll) {
  emulator->Set_Silent(true);  // nothing but the answers below
  const std::string name = emulator->Port().Image();
  struct Case {
    std::optional<Bytes> answer;
    std::string message;  // empty: connected
  };
  const Case cases[] = {
      {Hex("49"), ""},
      {Hex("6d 00 00 00 01 00 00 00 00"), ""},  // a position event: its data is dropped
      {Hex("3f 02"), ""},
      {Hex("55"), "No access to " + name + " (Unknown Device on " + name + ")"},
  };
  for (const Case& c : cases) {
    emulator->Set_Poll_Answer(c.answer);
    if (c.message.empty()) {
      EXPECT_NO_THROW(Serial::Connect_Device(emulator->Port()));
    } else {
      EXPECT_THROW(Serial::Connect_Device(emulator->Port()), Error::Occurred);
      EXPECT_EQ(Error::Message(), c.message);
    }
  }
  EXPECT_THROW(Serial::Connect_Device(Serial_Io::Port("/dev/quorvale-no-such-line")), Error::Occurred);
  EXPECT_EQ(Error::Message(), "No access to /dev/quorvale-no-such-line");
}

TEST_F(Serial_Link, ASilentLineIsNoController) {
  emulator->Set_Silent(true);
  EXPECT_THROW(Serial::Connect_Device(emulator->Port()), Error::Occurred);
  EXPECT_EQ(Error::Message(), "Can't connect to the telescope on port " + emulator->Port().Image());
}

// The first poll goes out as the link starts, then one after every 0.2 s without a frame.
// A busy machine may send a poll late, never early: the times are checked from below,
// from the moments the polls fall due.
TEST_F(Serial_Link, PollsWhenTheHostHasBeenQuietForAFifthOfASecond) {
  using std::chrono::milliseconds;
  emulator->Set_Silent(true);
  emulator->Set_Poll_Answer(Hex("92"));  // keeps the line alive
  Serial::Connect_Device(emulator->Port());
  const std::size_t from = emulator->Frames().size();
  Fixture::Standstill_Watch& watch = Fixture::Standstill_Watch::Started();
  const auto started = Emulator::Steady::now();
  Serial::Start();
  states.Start(Serial::Actual_Stepper_State);
  ASSERT_TRUE(Fixture::Eventually([&] { return Frames_From(from).size() >= 3; }));
  const std::vector<Emulator::Frame> frames = Frames_From(from);
  for (std::size_t n = 0; n < 3; ++n) {
    EXPECT_EQ(frames[n].Bytes, Bytes{10});
    EXPECT_GE(frames[n].At - started, milliseconds(200) * static_cast<int>(n)) << n;
  }
  // The time the process stood is no time the link held a poll back.
  const auto ran_until = [&](const Emulator::Frame& frame) {
    return frame.At - started - watch.Stood(started, frame.At);
  };
  EXPECT_LT(ran_until(frames[0]), milliseconds(200));   // at once, not after a quiet fifth
  EXPECT_LT(ran_until(frames[2]), milliseconds(1000));  // not held back
  // A frame puts the next poll off.
  const std::size_t before = emulator->Frames().size();
  const auto adjusting = Emulator::Steady::now();
  Serial::Adjust(D1, 2);
  // The first poll after the frame on the line.
  auto poll_after_frame = [&]() -> std::optional<Emulator::Frame> {
    bool framed = false;
    for (const Emulator::Frame& frame : Frames_From(before)) {
      if (frame.Bytes.front() == static_cast<std::uint8_t>(Serial::Command::Adjust_1)) {
        framed = true;
      } else if (framed && frame.Bytes == Bytes{10}) {
        return frame;
      }
    }
    return std::nullopt;
  };
  ASSERT_TRUE(Fixture::Eventually([&] { return poll_after_frame().has_value(); }));
  EXPECT_GE(poll_after_frame()->At - adjusting, milliseconds(200));
}

TEST_F(Serial_Link, ReportsTheControllersStatesAndPositions) {
  Start();
  ASSERT_GE(states.Wait_For(Device::State::Startup), 0);
  const std::size_t from = emulator->Frames().size();
  Serial::Set_Initial_Count(1000, 2000);
  // The controller's restart event after both counts means it is initialised.
  const int initialized = states.Wait_For(Device::State::Initialized);
  ASSERT_GE(initialized, 0);
  Serial::Set_Step_Positions({31, -1});
  ASSERT_GE(states.Wait_For(Device::State::Stopped, static_cast<std::size_t>(initialized)), 0);
  ASSERT_TRUE(Fixture::Eventually([] { return Serial::Step_Position_Known(); }));
  EXPECT_EQ(Serial::Actual_Step_Data().Positions, (Motor::Io::Step_Positions{31, -1}));
  Serial::Update_Step_Positions({5, 6});
  Serial::Stop_All();
  ASSERT_TRUE(Fixture::Eventually([&] { return Sent_From(from).size() >= 7; }));
  const std::vector<Bytes> expected = {
      Hex("02 00 00 03 e8"),
      Hex("03 00 00 07 d0"),
      Hex("04 00 00 00 1f"),
      Hex("05 ff ff ff ff"),
      Hex("06 00 00 00 05"),
      Hex("07 00 00 00 06"),
      Hex("1f"),
  };
  EXPECT_EQ(Sent_From(from), expected);
  // The offsets move the positions.
  EXPECT_EQ(emulator->Step_Data().Positions, (Motor::Io::Step_Positions{36, 5}));
}

// Positions count as known once both axes have reported, until the controller restarts.
TEST_F(Serial_Link, KnowsThePositionsOnceBothAxesHaveReported) {
  emulator->Set_Silent(true);
  emulator->Set_Poll_Answer(Hex("92"));
  Start();
  ASSERT_GE(states.Wait_For(Device::State::Stopped), 0);
  emulator->Send_Raw(Hex("6d 00 00 00 07 00 00 00 01"));
  emulator->Send_Raw(Hex("92"));
  ASSERT_GE(states.Wait_For(Device::State::Stopped, states.Count()), 0);
  EXPECT_FALSE(Serial::Step_Position_Known());
  emulator->Send_Raw(Hex("b6 ff ff ff f9 00 00 00 02 92"));
  ASSERT_TRUE(Fixture::Eventually([] { return Serial::Step_Position_Known(); }));
  const Motor::Io::Step_Information data = Serial::Actual_Step_Data();
  EXPECT_EQ(data.Positions, (Motor::Io::Step_Positions{7, -7}));
  EXPECT_EQ(data.Offsets, (Motor::Io::Step_Positions{1, 2}));
  // A controller that has restarted answers as restarted until it is set up.
  const std::size_t before = states.Count();
  emulator->Set_Poll_Answer(Hex("49"));
  emulator->Send_Raw(Hex("49"));
  ASSERT_GE(states.Wait_For(Device::State::Startup, before), 0);
  EXPECT_FALSE(Serial::Step_Position_Known());
}

// A line quiet for a second, a byte that is no event: the controller counts as lost. A
// restart event after a loss is a plain start-up again.
// A host held up (the whole process paused): running again, it asks once, not once for
// every poll it missed, and it loses no controller: the controller had no time to be heard.
TEST_F(Serial_Link, AHostHeldUpPollsOnceAndLosesNoController) {
  Start();
  Serial::Set_Initial_Count(1000, 1000);
  ASSERT_GE(states.Wait_For(Device::State::Initialized), 0);
  const std::size_t mark = states.Count();
  const std::size_t from = emulator->Frames().size();
  ASSERT_NO_FATAL_FAILURE(Fixture::Pause_Process(std::chrono::milliseconds(1500)));
  const auto resumed = Emulator::Steady::now();
  // The link's second of silence, and some more, from the moment it runs again.
  ASSERT_TRUE(Fixture::Eventually([&] { return Emulator::Steady::now() - resumed > std::chrono::milliseconds(1300); }));
  const std::vector<Emulator::Frame> frames = Frames_From(from);
  const auto polls_within = [&](std::chrono::milliseconds span) {
    return std::count_if(frames.begin(), frames.end(), [&](const Emulator::Frame& frame) {
      return frame.Bytes == Bytes{10} && frame.At - resumed < span;
    });
  };
  EXPECT_LE(polls_within(std::chrono::milliseconds(100)), 2);  // the one due, and one that was on its way
  const std::vector<Device::State> after = states.States();
  EXPECT_EQ(std::count(after.begin() + static_cast<std::ptrdiff_t>(mark), after.end(), Device::State::Disconnected), 0);
}

TEST_F(Serial_Link, LosesTheControllerOnASilentOrGarbledLine) {
  Start();
  Serial::Set_Initial_Count(1000, 1000);
  ASSERT_GE(states.Wait_For(Device::State::Initialized), 0);
  emulator->Set_Silent(true, false);
  const std::size_t before = states.Count();
  const int lost = states.Wait_For(Device::State::Disconnected, before, 3.0);
  ASSERT_GE(lost, 0);
  // Only after a second in which nothing came.
  EXPECT_GE(Emulator::Steady::now() - emulator->Last_Write(), std::chrono::milliseconds(900));
  emulator->Set_Silent(false);  // the model still stands initialised: it reports "I"
  ASSERT_GE(states.Wait_For(Device::State::Startup, static_cast<std::size_t>(lost)), 0);
  const std::vector<Device::State> after_loss = states.States();
  EXPECT_EQ(std::count(after_loss.begin() + lost, after_loss.end(), Device::State::Initialized), 0);
  // From here on only the bytes below, each within the second the line may be quiet.
  emulator->Set_Silent(true, false);
  std::size_t mark = states.Count();
  emulator->Send_Raw(Hex("55"));
  ASSERT_GE(states.Wait_For(Device::State::Disconnected, mark, 0.8), 0);
  mark = states.Count();
  emulator->Send_Raw(Hex("3f 07"));
  ASSERT_GE(states.Wait_For(Device::State::Fault, mark, 0.8), 0);
}

// A byte that is no event, then a second of silence: still the controller's error, the
// line was there.
TEST_F(Serial_Link, ASilenceAfterAnUnknownEventIsStillTheControllersError) {
  Start();
  ASSERT_GE(states.Wait_For(Device::State::Startup), 0);
  emulator->Set_Silent(true, false);
  std::size_t mark = states.Count();
  emulator->Send_Raw(Hex("55"));
  ASSERT_GE(states.Wait_For(Device::State::Disconnected, mark), 0);
  EXPECT_TRUE(Serial::Last_Loss_Is_Garbled());
  mark = states.Count();
  ASSERT_GE(states.Wait_For(Device::State::Disconnected, mark, 3.0), 0) << "the receiver's timeout";
  EXPECT_TRUE(Serial::Last_Loss_Is_Garbled());
}

// A line taken that brings only bytes the protocol does not know (noise, another rate)
// no longer speaks it: the device is let go, well within a second, and the port opened
// again; the controller answering there again is taken up once more.
TEST_F(Serial_Link, ALineThatSpeaksOnlyUnknownEventsIsLetGo) {
  Start();
  ASSERT_GE(states.Wait_For(Device::State::Startup), 0);
  ASSERT_TRUE(emulator->Is_Held());
  emulator->Set_Silent(true);
  const std::size_t before = states.Count();
  const auto sent = Emulator::Steady::now();
  emulator->Send_Raw(Bytes(64, 0x55));
  ASSERT_TRUE(Fixture::Eventually([&] { return !emulator->Is_Held(); }));
  // Let go within a second of real time from the bytes, as the test saw it.
  EXPECT_LT(Emulator::Steady::now() - sent, std::chrono::seconds(1));
  ASSERT_GE(states.Wait_For(Device::State::Disconnected, before), 0);
  EXPECT_FALSE(Serial::Last_Loss_Is_Garbled()) << "the line's loss, not the controller's error";
  // Opened again 2 s later: the controller, restarted meanwhile, answers the polls.
  emulator->Set_Silent(false);
  const std::size_t lost = states.Count();
  clock.Advance(std::chrono::seconds(2));
  ASSERT_GE(states.Wait_For(Device::State::Startup, lost), 0);
  EXPECT_TRUE(emulator->Is_Held());
}

// A position event whose data came garbled, as over a marginal cable, on the line taken:
// no position a controller has (noise), or one that ours cannot have reached since it was
// last heard. It is the controller's error, and not where the controller stands: after a
// loss, the controller answering at its true position is ours, and taken up again.
class Garbled_Position : public Serial_Link, public testing::WithParamInterface<const char*> {};

TEST_P(Garbled_Position, IsTheControllersErrorAndLocksNoControllerOut) {
  const Motor::Io::Step_Positions ours{250'000, -90'000};
  Start();
  Serial::Set_Initial_Count(1000, 1000);
  ASSERT_GE(states.Wait_For(Device::State::Initialized), 0);
  Serial::Set_Step_Positions(ours);
  ASSERT_TRUE(Fixture::Eventually([&] { return Serial::Actual_Step_Data().Positions == ours; }));
  // Heard there long after they were given: where it stood is what it reported.
  clock.Advance(std::chrono::seconds(2));
  std::size_t mark = states.Count();
  ASSERT_GE(states.Wait_For(Device::State::Stopped, mark), 0);
  emulator->Set_Silent(true, false);
  mark = states.Count();
  emulator->Send_Raw(Hex(std::string("6d ") + GetParam()));
  ASSERT_GE(states.Wait_For(Device::State::Disconnected, mark), 0);
  EXPECT_TRUE(Serial::Last_Loss_Is_Garbled()) << "the controller's error, not a silent line";
  // The line is lost and opened again 2 s later: the controller answers where it stood.
  emulator->Send_Raw(Bytes(64, 0x55));
  ASSERT_TRUE(Fixture::Eventually([&] { return !emulator->Is_Held(); }));
  emulator->Set_Silent(false);
  mark = states.Count();
  clock.Advance(std::chrono::seconds(2));
  ASSERT_GE(states.Wait_For(Device::State::Stopped, mark), 0);
  EXPECT_TRUE(emulator->Is_Held());
  EXPECT_EQ(Serial::Actual_Step_Data().Positions, ours);
}

INSTANTIATE_TEST_SUITE_P(Cases, Garbled_Position,
                         testing::Values("5a 3c 91 07 e2 44 18 b3",    // about 1.5e9 steps: no controller's
                                         "00 9a 3c 10 00 21 4e 07"));  // within 4 turns, 10e6 steps away

// A controller slow to answer: its reports from before the positions the host set reach the
// link up to a few seconds after them, and only then its report of them. A report counts for
// the positions it can answer, in the order they came: the positions set are the controller's
// until it has reported them, however late that comes and however near or far they are.
struct Late_Answer {
  Motor::Io::Step_Position away;  // steps of both axes from where the controller stood
  std::chrono::milliseconds late;
  friend void PrintTo(const Late_Answer& c, std::ostream* out) {
    *out << c.away << " steps " << c.late.count() << " ms";
  }
};

class Late_Controller : public Serial_Link, public testing::WithParamInterface<Late_Answer> {};

TEST_P(Late_Controller, PositionsSetCountUntilTheControllerHasReportedThem) {
  const Motor::Io::Step_Positions before{31, -1};
  const Motor::Io::Step_Positions set{before.M1 + GetParam().away, before.M2 - GetParam().away};
  Start();
  Serial::Set_Initial_Count(1000, 1000);
  ASSERT_GE(states.Wait_For(Device::State::Initialized), 0);
  Serial::Set_Step_Positions(before);
  ASSERT_TRUE(Fixture::Eventually([&] { return Serial::Actual_Step_Data().Positions == before; }));
  // From here on the test plays what the controller sends.
  emulator->Set_Silent(true, false);
  Serial::Set_Step_Positions(set);
  const auto report_of = [](const Motor::Io::Step_Positions& positions) {
    Bytes bytes = Emulator::Position_Events_Of({positions, {}});
    bytes.push_back(Serial::Positioned_Id);
    return bytes;
  };
  // Two reports from before, the later one read once the controller is as late as it is.
  emulator->Send_Raw(report_of(before));
  ASSERT_TRUE(Fixture::Eventually([&] { return Serial::Actual_Step_Data().Positions == before; }));
  clock.Advance(GetParam().late);
  const std::size_t mark = states.Count();
  emulator->Send_Raw(report_of(before));
  ASSERT_GE(states.Wait_For(Device::State::Stopped, mark), 0);
  emulator->Send_Raw(report_of(set));
  ASSERT_TRUE(Fixture::Eventually([&] { return Serial::Actual_Step_Data().Positions == set; }));
  EXPECT_FALSE(Serial::Last_Loss_Is_Garbled()) << "refused as out of reach";
}

INSTANTIATE_TEST_SUITE_P(Cases, Late_Controller,
                         testing::Values(Late_Answer{250'000, 2000ms}, Late_Answer{50'000, 1600ms},
                                         Late_Answer{30'000, 1000ms}, Late_Answer{2'000, 1500ms}),
                         [](const testing::TestParamInfo<Late_Answer>& info) {
                           return std::to_string(info.param.away) + "_Steps_" +
                                  std::to_string(info.param.late.count()) + "ms";
                         });

// A hand move whose stop went with the line: the controller runs on at its speed, far beyond
// the turns of any controller's positions, for as long as the line is out. Found there, in the
// move's direction, it is ours; as far the other way, it is another controller, let go.
struct Far_Run {
  const char* name;
  Motor::Io::Step_Position found;  // on the first axis, after 1,000 s at 20,000 steps a second
  bool is_ours;
  friend void PrintTo(const Far_Run& c, std::ostream* out) { *out << c.name; }
};

class Far_Run_Return : public Serial_Link, public testing::WithParamInterface<Far_Run> {};

TEST_P(Far_Run_Return, IsTakenAlongTheHandMoveOnly) {
  Start();
  Serial::Set_Initial_Count(1000, 1000);
  ASSERT_GE(states.Wait_For(Device::State::Initialized), 0);
  Serial::Set_Step_Positions({0, 0});
  ASSERT_TRUE(Fixture::Eventually([&] { return Serial::Step_Position_Known(); }));
  // From here on the test plays what the controller sends. The move at the axis's top speed
  // (2 degrees/s), its line lost at once.
  emulator->Set_Silent(true, false);
  const Motor::Io::Action_List move =
      Motor::Io::Action_List_For(2147483647, Motor::Io::C0(D1), Motor::Io::Dt_Of(2.0, D1));
  Serial::Transfer_Actions(move, Motor::Io::No_Actions);
  std::size_t mark = states.Count();
  emulator->Send_Raw(Bytes(64, 0x55));
  ASSERT_GE(states.Wait_For(Device::State::Disconnected, mark), 0);
  ASSERT_TRUE(Fixture::Eventually([&] { return !emulator->Is_Held(); }));
  // Out for 1,000 s, 5.6 turns of the axis; then the polls are answered from where it runs.
  clock.Advance(std::chrono::seconds(1000));
  Bytes answer = Emulator::Position_Events_Of({{GetParam().found, 0}, {}});
  answer.push_back(Serial::Positioning_Id);
  emulator->Set_Poll_Answer(answer);
  mark = states.Count();
  clock.Advance(std::chrono::seconds(2));
  if (GetParam().is_ours) {
    ASSERT_GE(states.Wait_For(Device::State::Moving, mark), 0) << "taken";
    EXPECT_TRUE(emulator->Is_Held());
  } else {
    ASSERT_TRUE(Fixture::Eventually([&] { return emulator->Is_Held(); }));
    ASSERT_TRUE(Fixture::Eventually([&] { return !emulator->Is_Held(); })) << "let go";
    const std::vector<Device::State> after = states.States();
    EXPECT_EQ(std::count(after.begin() + static_cast<std::ptrdiff_t>(mark), after.end(), Device::State::Moving), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, Far_Run_Return,
                         testing::Values(Far_Run{"AlongTheMove", 20'000'000, true},
                                         Far_Run{"TheOtherWay", -20'000'000, false},
                                         Far_Run{"BeyondItsSpeed", 40'000'000, false}),
                         [](const testing::TestParamInfo<Far_Run>& info) { return std::string(info.param.name); });

// Actions go alternately for the two drives; a pause of no ticks is not sent.
TEST_F(Serial_Link, SendsTheActionsOfBothDrivesInTurn) {
  emulator->Set_Silent(true);
  emulator->Set_Poll_Answer(Hex("92"));
  Start();
  const Action a{0, 500, 3, Acceleration_Kind::Accelerate, Step_Direction::Forward};
  const Action b{3, 0, 3, Acceleration_Kind::Decelerate, Step_Direction::Forward};
  const Action pause{0, 0, 0, Acceleration_Kind::Keep_Speed, Step_Direction::Undefined};
  const Action wait{250, 0, 0, Acceleration_Kind::Keep_Speed, Step_Direction::Undefined};
  Action_List m1;
  m1.Append(a);
  m1.Append(pause);
  m1.Append(b);
  Action_List m2;
  m2.Append(wait);
  const std::size_t from = emulator->Frames().size();
  Serial::Transfer_Actions(m1, m2);
  ASSERT_TRUE(Fixture::Eventually([&] { return Sent_From(from).size() >= 3; }));
  const std::vector<Bytes> expected = {
      Hex("00 00 01 00 00 00 03 00 00 01 f4 00 00 00 00"),
      Hex("01 02 02 00 00 00 00 00 00 00 00 00 00 00 fa"),
      Hex("00 01 01 00 00 00 03 00 00 00 00 00 00 00 03"),
  };
  EXPECT_EQ(Sent_From(from), expected);
}

TEST_F(Serial_Link, StartsTheTimeLineAtTheNextHalfSecond) {
  Start();
  const std::size_t from = emulator->Frames().size();
  const Time::Ut before = Time::Universal();
  const Time::Ut start = Serial::Synchronize_Start_Time();
  EXPECT_EQ(start.count() % 500'000'000, 0);
  EXPECT_GT(start, before);
  EXPECT_LE(start - before, Time::Ut{1'000'000'000});
  EXPECT_GE(Time::Universal(), start);  // it waited for it
  ASSERT_TRUE(Fixture::Eventually([&] { return !Sent_From(from).empty(); }));
  EXPECT_EQ(Sent_From(from).front(), Bytes{12});
  ASSERT_GE(states.Wait_For(Device::State::Synchronised), 0);
}

// The program time reads in steps of 10**-9 day (86.4 µs), which do not divide the half
// second: the start goes out only once the program time reads it. The program clock is
// placed where its reading runs the most ahead of it, right past a step's midpoint.
TEST_F(Serial_Link, WritesTheStartOnlyOnceTheProgramTimeReadsIt) {
  Start();
  for (int round = 0; round < 3; ++round) {
    const Time::Ut reading = Time::Universal();
    while (Time::Universal() == reading) {
      clock.Advance(std::chrono::microseconds(1));
    }
    const std::size_t from = emulator->Frames().size();
    const std::size_t reports = states.Count();
    const Time::Ut start = Serial::Synchronize_Start_Time();
    ASSERT_GE(states.Wait_For(Device::State::Synchronised, reports), 0);
    for (const Emulator::Frame& frame : Frames_From(from)) {
      if (frame.Bytes == Bytes{12}) {
        EXPECT_GE(frame.Program_At, start) << round;
      }
    }
  }
}

TEST_F(Serial_Link, AThreadHeldUpPastTheStartWritesItAtOnce) {
  Start();
  const std::size_t from = emulator->Frames().size();
  const Time::Ut before = Time::Universal();
  Time::Ut start{};
  {
    // The link's threads may still be reading the clock they last took: it lasts as long as
    // they do.
    Os::Clock::Set_Source(&held_up.emplace(clock, std::chrono::seconds(2)));
    struct Back {
      Fixture::Jumping_Clock& clock;
      ~Back() { Os::Clock::Set_Source(&clock); }
    } back{clock};
    start = Serial::Synchronize_Start_Time();
  }
  EXPECT_LT(start, before + Time::One_Second);
  ASSERT_TRUE(Fixture::Eventually([&] { return !Sent_From(from).empty(); }));
  for (const Emulator::Frame& frame : Frames_From(from)) {
    if (frame.Bytes == Bytes{12}) {
      // Back 2 s after it left; sleeping on would have held the start back by as much again
      // as the thread came late.
      EXPECT_LT(frame.Program_At, before + 2 * Time::One_Second + Time::One_Second / 2);
    }
  }
}

// Positions given right before the time line starts (a synch, then a goto) are the ones the
// link holds once the line has started: the mount drive plans the line from them.
TEST_F(Serial_Link, PositionsGivenRightBeforeTheTimeLineAreKnownOnceItHasStarted) {
  Start();
  Serial::Set_Initial_Count(1000, 1000);
  const int initialized = states.Wait_For(Device::State::Initialized);
  ASSERT_GE(initialized, 0);
  Serial::Set_Step_Positions({31, -1});
  ASSERT_GE(states.Wait_For(Device::State::Stopped, static_cast<std::size_t>(initialized)), 0);
  ASSERT_TRUE(Fixture::Eventually([] { return Serial::Actual_Step_Data().Positions.M1 == 31; }));
  const std::size_t before = states.Count();
  Serial::Set_Step_Positions({250'000, -90'000});
  Serial::Synchronize_Start_Time();
  EXPECT_EQ(Serial::Actual_Step_Data().Positions, (Motor::Io::Step_Positions{250'000, -90'000}));
  ASSERT_GE(states.Wait_For(Device::State::Synchronised, before), 0);
}

// A controller that answers but never reports the start of its line: the wait ends after
// its limit of program time.
TEST_F(Serial_Link, ATimeLineThatNeverStartsEndsTheWait) {
  Start();
  ASSERT_GE(states.Wait_For(Device::State::Startup), 0);
  emulator->Set_Silent(true, false);
  emulator->Set_Poll_Answer(Hex("92"));
  // Program time passes in quarter seconds while the wait lasts.
  std::atomic<bool> waiting = true;
  std::thread pusher([&waiting] {
    while (waiting) {
      Os::Clock::Sleep_For(std::chrono::milliseconds(250));
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  const Os::Clock::Time_Point asked = Os::Clock::Now();
  EXPECT_THROW(Serial::Synchronize_Start_Time(), Serial::Time_Line_Not_Started);
  waiting = false;
  pusher.join();
  EXPECT_GE(Os::Clock::Now() - asked, Serial::Start_Time_Limit);
}

// A link that has ended refuses its operations; a start time is never made up.
TEST_F(Serial_Link, AnEndedLinkRefusesItsOperations) {
  Start();
  Serial::Finish();
  EXPECT_THROW(Serial::Actual_Stepper_State(), Motor::Driver_Closing);
  EXPECT_THROW(Serial::Actual_Step_Data(), Motor::Driver_Closing);
  EXPECT_THROW(Serial::Synchronize_Start_Time(), Motor::Driver_Closing);
  EXPECT_THROW(Serial::Stop_All(), Motor::Driver_Closing);
}

}  // namespace
