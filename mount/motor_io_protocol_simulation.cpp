// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "mount/motor_io_protocol_simulation.h"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>

#include "foundation/exceptions.h"
#include "foundation/integer_image.h"
#include "foundation/log.h"
#include "foundation/os_clock.h"
#include "pointing/motor_types.h"

namespace Motor::Io::Protocol::Simulation {

namespace {

Log::Traces Trace{"Simulation"};

constexpr std::int64_t Int32_Last = std::numeric_limits<std::int32_t>::max();
constexpr std::int64_t Int32_First = std::numeric_limits<std::int32_t>::min();

// The controller's registers are 32 bits wide: a result beyond them is a fault.
std::int32_t Register(std::int64_t value) {
  if (value < Int32_First || value > Int32_Last) {
    throw Constraint_Error("Simulation: register overflow");
  }
  return static_cast<std::int32_t>(value);
}

std::int32_t Natural_Register(std::int64_t value) {
  if (value < 0 || value > Int32_Last) {
    throw Constraint_Error("Simulation: register out of range");
  }
  return static_cast<std::int32_t>(value);
}

Device::Drive Other(Device::Drive d) { return d == Device::D1 ? Device::D2 : Device::D1; }

}  // namespace

std::string Image_Of(Action_State item) {
  switch (item) {
    case Action_State::Inactive:
      return "INACTIVE";
    case Action_State::Accelleration:
      return "ACCELLERATION";
    case Action_State::Decelleration:
      return "DECELLERATION";
    case Action_State::Continuation:
      return "CONTINUATION";
    case Action_State::Halted:
      return "HALTED";
  }
  return "?";
}

Controller::Controller(Natural frequency) : frequency_(frequency), half_second_(frequency / 2) {
  if (frequency < 100) {
    throw Constraint_Error("Simulation: controller frequency below 100 ticks per second");
  }
}

Device::State Controller::Take_Report() {
  send_event_ = false;
  return the_event_;
}

Step_Information Controller::Step_Data() const {
  return {{the_actions_[Device::D1].Position, the_actions_[Device::D2].Position},
          {the_actions_[Device::D1].Offset, the_actions_[Device::D2].Offset}};
}

void Controller::Set_Initial_Count(Natural c0_1, Natural c0_2) {
  the_actions_[Device::D1].C0 = c0_1;
  the_actions_[Device::D1].Cs = c0_1;
  the_actions_[Device::D2].C0 = c0_2;
  the_actions_[Device::D2].Cs = c0_2;
  the_event_ = Device::State::Initialized;
  Report();
}

void Controller::Set_Positions(const Step_Positions& p) {
  the_actions_[Device::D1].Position = p.M1;
  the_actions_[Device::D2].Position = p.M2;
  the_actions_[Device::D1].Offset = 0;
  the_actions_[Device::D2].Offset = 0;
  step_positions_known_ = true;
  the_event_ = Device::State::Stopped;
  has_error_ = false;
  Report();
}

void Controller::Synchronize() {
  if (Trace.Is_Enabled()) {
    Trace.Write("task: start updating");
  }
  the_event_ = Device::State::Synchronised;
  Report();
  the_time_ = 0;
  for (const auto d : Device::Drives) {
    the_actions_[d].Next_Step = half_second_;
    the_actions_[d].State = Action_State::Inactive;
  }
  next_send_time_ = half_second_;
}

bool Controller::Update(Device::Drive the_drive, const Action& the_action) {
  if (has_error_) {
    return true;  // dropped while an error is pending
  }
  Action_Data& da = the_actions_[the_drive];
  if (da.Count >= Ring_Size) {
    // The slot to write still holds an action that has not run: refuse the new one.
    Trace.Error("action ring full - " + Device::Image_Of(the_drive) + " action refused");
    return false;
  }
  da.Ring[da.Put_Index] = the_action;
  da.Put_Index = static_cast<std::uint8_t>(da.Put_Index + 1);
  da.Count = da.Count + 1;
  if (da.State == Action_State::Halted) {
    da.Next_Step = the_time_;
    if (Trace.Is_Enabled()) {
      Trace.Write("task: update " + Device::Image_Of(the_drive) + " D.Next_Step =>" +
                  Integer_Image::Image_Of(da.Next_Step));
    }
  }
  return true;
}

void Controller::Update_Positions(const Step_Positions& offsets) {
  Action_Data& d1 = the_actions_[Device::D1];
  Action_Data& d2 = the_actions_[Device::D2];
  d1.Position = Register(std::int64_t{d1.Position} - d1.Offset + offsets.M1);
  d1.Offset = 0;
  d2.Position = Register(std::int64_t{d2.Position} - d2.Offset + offsets.M2);
  d2.Offset = 0;
}

void Controller::Define_For(Device::Drive the_drive, Step_Count offset_per_action) {
  the_actions_[the_drive].Sa = offset_per_action;
}

void Controller::Fail(const char* what) {
  Trace.Error(what);
  has_error_ = true;
  last_error_ = what;
}

void Controller::Stop(Device::Drive d) {
  Action_Data& da = the_actions_[d];
  if (da.State == Action_State::Halted) {
    return;
  }
  if (da.C0 > da.Cs) {
    // Faster than a start from standstill: ramp down, in the direction the axis moves.
    if (da.Cs == 0) {
      da.Cs = da.C0;
      Fail("would leed to division by zero");
    }
    Action& a = da.Ring[da.Get_Index];
    a.C = da.Cs;
    const std::int64_t n = 3 * std::int64_t{da.C0} / da.Cs;
    a.S = Natural_Register(std::max<std::int64_t>(n * n / 16, 1));
    a.N = a.S;
    a.K = Acceleration_Kind::Decelerate;
    a.D = da.Moving == Step_Direction::Undefined ? a.D : da.Moving;
    da.R = 0;
    da.State = Action_State::Decelleration;
    da.Count = 1;  // queued actions are dropped
    da.Put_Index = static_cast<std::uint8_t>(da.Get_Index + 1);
  } else {
    da.Cs = da.C0;
    da.State = Action_State::Halted;
    if (Trace.Is_Enabled()) {
      Trace.Write("task: halted from stop " + Device::Image_Of(d));
    }
    da.Offset = 0;
    da.Count = 0;
    da.Put_Index = da.Get_Index;
    if (the_actions_[Other(d)].State == Action_State::Halted) {
      the_event_ = Device::State::Stopped;
      has_error_ = false;
      Report();
    }
  }
}

void Controller::Stop_All() {
  Stop(Device::D1);
  Stop(Device::D2);
  if (the_event_ == Device::State::Synchronised) {
    the_event_ = Device::State::Moving;
    Report();
  }
}

void Controller::Dump(Device::Drive d) const {
  const Action_Data& da = the_actions_[d];
  const Action& a = da.Ring[da.Get_Index];
  Trace.Write("  Motor        => " + Device::Image_Of(d));
  Trace.Write("  State        => " + Image_Of(da.State));
  Trace.Write(std::string("  Has_Position => ") + (da.Has_Position ? "TRUE" : "FALSE"));
  Trace.Write("  Position     =>" + Integer_Image::Image_Of(da.Position));
  Trace.Write("  Offset       =>" + Integer_Image::Image_Of(da.Offset));
  Trace.Write("  Put_Index    =>" + Integer_Image::Image_Of(da.Put_Index));
  Trace.Write("  Get_Index    =>" + Integer_Image::Image_Of(da.Get_Index));
  Trace.Write("  Count        =>" + Integer_Image::Image_Of(da.Count));
  Trace.Write("  Next_Step    =>" + Integer_Image::Image_Of(da.Next_Step));
  Trace.Write("  R            =>" + Integer_Image::Image_Of(da.R));
  Trace.Write("  I            =>" + Integer_Image::Image_Of(da.I));
  Trace.Write("  Cs           =>" + Integer_Image::Image_Of(da.Cs));
  Trace.Write("  C0           =>" + Integer_Image::Image_Of(da.C0));
  Trace.Write("  A.C          =>" + Integer_Image::Image_Of(a.C));
  Trace.Write("  A.N          =>" + Integer_Image::Image_Of(a.N));
  Trace.Write("  A.S          =>" + Integer_Image::Image_Of(a.S));
  Trace.Write("  Q            =>" + Integer_Image::Image_Of(last_q_));
  Trace.Write("  X            =>" + Integer_Image::Image_Of(last_x_));
}

// The steps of a due moment run for every simulated motor step, tens of thousands a
// second while slewing: they are kept inline in Work_For, which costs no more than the
// single function it once was.

// Steps 1 and 2 of a due moment: an axis out of actions halts (or, when it was still
// running, stops with an error); a halted axis with actions queued starts moving.
[[gnu::always_inline]] inline void Controller::Look_At_Queue(Device::Drive d) {
  Action_Data& da = the_actions_[d];
  if (da.Count == 0) {
    if (da.State == Action_State::Halted) {
      if (the_actions_[Other(d)].State == Action_State::Halted && the_event_ == Device::State::Moving) {
        the_event_ = Device::State::Stopped;
        has_error_ = false;
      }
    } else {
      Stop(d);
      Fail("no actions received");
    }
  } else if (da.State == Action_State::Halted) {
    the_event_ = Device::State::Moving;
    da.State = Action_State::Inactive;
    da.Cs = da.C0;
    da.Next_Step = the_time_;
  }
}

// A cruise with a guiding offset per action: the offset's steps are folded into the
// action's own over the same duration; a count that comes to zero makes it a pause.
void Controller::Fold_Guiding_Offset(Action_Data& da, Action& a) {
  da.Offset = Register(std::int64_t{da.Offset} + da.Sa);
  const std::int64_t t = std::int64_t{a.N} + std::int64_t{a.C} * a.S;
  std::int64_t sc = da.Sa;
  if (a.D == Step_Direction::Backward) {
    sc = std::int64_t{da.Sa} - a.S;
  } else if (a.D == Step_Direction::Forward) {
    sc = std::int64_t{da.Sa} + a.S;
  } else if (a.S != 0) {
    Fail("Undefined direction");
  }
  if (sc == 0) {
    a.D = Step_Direction::Undefined;
    a.S = 0;
    a.N = Natural_Register(t);
    a.C = 0;
  } else {
    a.D = sc > 0 ? Step_Direction::Forward : Step_Direction::Backward;
    a.S = Natural_Register(std::llabs(sc));
    a.C = Natural_Register(t / a.S);
    a.N = Natural_Register(t - std::int64_t{a.C} * a.S);
  }
}

// Step 3: the next action of the ring begins.
[[gnu::always_inline]] inline void Controller::Start_Action(Action_Data& da, Action& a) {
  if (a.C == 0) {
    a.C = da.Cs;  // go on at the present period
  }
  switch (a.K) {
    case Acceleration_Kind::Accelerate:
      da.State = Action_State::Accelleration;
      break;
    case Acceleration_Kind::Decelerate:
      a.N = Natural_Register(std::int64_t{a.N} + 1);
      da.State = Action_State::Decelleration;
      break;
    case Acceleration_Kind::Keep_Speed:
      da.State = Action_State::Continuation;
      if (da.Sa != 0) {
        Fold_Guiding_Offset(da, a);
      }
      if (a.N > 0) {
        da.I = a.S;
      }
      break;
  }
  da.R = 0;
}

// Step 4: the period until the axis next acts. False for a halted axis, which only looks
// at its queue again.
[[gnu::always_inline]] inline bool Controller::Next_Period(Action_Data& da, Action& a) {
  switch (da.State) {
    case Action_State::Accelleration: {
      a.N = Natural_Register(std::int64_t{a.N} + 1);
      da.I = Natural_Register(std::int64_t{da.R} + 2 * std::int64_t{a.C});
      const std::int64_t x = 4 * std::int64_t{a.N} + 1;
      const std::int64_t q = da.I / x;
      last_q_ = q;
      last_x_ = x;
      a.C = Natural_Register(a.C - q);
      da.R = Natural_Register(da.I - q * x);
      da.Cs = a.C;
      return true;
    }
    case Action_State::Decelleration: {
      if (a.N < 1) {
        throw Constraint_Error("Simulation: deceleration without ramp position");
      }
      const std::int64_t x = 4 * std::int64_t{a.N} - 1;
      const std::int64_t q = (2 * std::int64_t{a.C} + x - 1 - da.R) / x;
      last_q_ = q;
      last_x_ = x;
      da.R = Natural_Register(q * x + da.R - 2 * std::int64_t{a.C});
      a.C = Natural_Register(std::int64_t{a.C} + q);
      a.N = a.N - 1;
      da.Cs = a.C;
      return true;
    }
    case Action_State::Continuation:
      if (a.S > 0) {
        // A cruise: the period, one tick longer whenever the extra ticks have added up.
        da.Cs = a.C;
        if (a.N > 0) {
          da.R = Natural_Register(std::int64_t{da.R} + a.N);
          if (da.R >= da.I) {
            da.R = da.R - da.I;
            da.Cs = Natural_Register(std::int64_t{da.Cs} + 1);
          }
        }
      } else {
        // A pause of N ticks.
        if (a.N == 0) {
          Fail("no increment in time");
        }
        da.Cs = a.N;
        a.N = 0;
      }
      return true;
    case Action_State::Halted:
      // The axis looks again after C0 ticks (at the next clock step before C0 is known).
      da.Next_Step = da.Next_Step + (da.C0 > 0 ? da.C0 : frequency_ / 100);
      return false;
    case Action_State::Inactive:
      break;
  }
  throw Constraint_Error("Simulation: action not started");
}

// Step 5: one step in the action's direction.
[[gnu::always_inline]] inline void Controller::Make_Step(Action_Data& da, Action& a) {
  a.S = a.S - 1;
  if (a.D == Step_Direction::Forward) {
    da.Position = Register(std::int64_t{da.Position} + 1);
    da.Moving = Step_Direction::Forward;
  } else {
    da.Position = Register(std::int64_t{da.Position} - 1);
    da.Moving = Step_Direction::Backward;
  }
}

// Step 6: the action has made its last step and leaves the ring. False when a ramp that
// ran out halted the axis of a move: its queue is dropped and it waits for new actions.
[[gnu::always_inline]] inline bool Controller::Finish_Action(Device::Drive d, Action_Data& da, const Action& a) {
  if (da.State == Action_State::Decelleration) {
    da.State = Action_State::Inactive;
    if (a.N <= 1) {
      da.Cs = da.C0;
      if (the_event_ == Device::State::Moving) {
        da.State = Action_State::Halted;
        if (Trace.Is_Enabled()) {
          Trace.Write("task: halted from moving " + Device::Image_Of(d));
        }
        da.Offset = 0;
        da.Get_Index = static_cast<std::uint8_t>(da.Get_Index + 1);
        da.Put_Index = da.Get_Index;
        da.Count = 0;
        return false;
      }
    }
  } else {
    da.State = Action_State::Inactive;
  }
  da.Get_Index = static_cast<std::uint8_t>(da.Get_Index + 1);
  da.Count = da.Count - 1;
  return true;
}

// One due moment of an axis: the controller makes the step that has fallen due and
// computes the wait until the next one.
void Controller::Work_For(Device::Drive d) {
  Action_Data& da = the_actions_[d];
  try {
    Look_At_Queue(d);
    Action& a = da.Ring[da.Get_Index];
    if (da.State == Action_State::Inactive) {
      Start_Action(da, a);
    }
    if (!Next_Period(da, a)) {
      return;
    }
    if (a.S > 0) {
      Make_Step(da, a);
      if (step_observer_) {
        step_observer_(d, da.Next_Step, da.Moving);
      }
    }
    if (a.S == 0 && !Finish_Action(d, da, a)) {
      return;
    }
    da.Next_Step = da.Next_Step + da.Cs;  // step 7
  } catch (const Constraint_Error&) {
    Dump(d);
    throw;
  }
}

void Controller::Advance() {
  for (;;) {
    bool worked = false;
    if (the_actions_[Device::D1].Next_Step <= the_time_) {
      Work_For(Device::D1);
      worked = true;
    }
    if (the_actions_[Device::D2].Next_Step <= the_time_) {
      Work_For(Device::D2);
      worked = true;
    }
    if (!worked) {
      break;
    }
  }
  if (the_time_ > next_send_time_) {
    if (Trace.Is_Enabled()) {
      Trace.Write("task: send time =>" + Integer_Image::Image_Of(the_time_));
    }
    next_send_time_ = next_send_time_ + half_second_;
    Report();
  }
  the_time_ = the_time_ + frequency_ / 100;
}

// ---- the simulation thread ------------------------------------------------------------

namespace {

constexpr auto Clock_Step = std::chrono::milliseconds(10);
// A program clock set forward or back by more than this (by hand, or by a time service) is
// not followed step by step: the controller keeps its own pace from the new time on, and
// this real-time thread never runs through hours of clock steps in one go.
constexpr auto Clock_Jump = std::chrono::seconds(1);

struct Link {
  std::mutex lock;
  std::condition_variable changed;
  std::unique_ptr<Controller> model;
  std::thread thread;
  bool running = false;  // the thread runs and takes requests
  bool finish = false;
  int waiting_reporters = 0;
  Pacing pacing = Pacing::Real_Time;
  std::int64_t steps_ahead = 0;  // clock steps to make whatever the host does (Run_Ahead)
};

Link& The_Link() {
  static Link the_link;
  return the_link;
}

// A request of the simulation thread: the caller holds the lock while the model runs it.
template <typename Request>
auto Make(Request&& request) {
  Link& link = The_Link();
  std::unique_lock guard(link.lock);
  if (!link.running) {
    QV_RAISE(Motor::Driver_Closing);
  }
  return request(*link.model, guard);
}

void Run() {
  Link& link = The_Link();
  Set_Controller_Thread("the_simulation", "Simulation");
  try {
    Os::Clock::Time_Point the_next_time = Os::Clock::Now();
    for (;;) {
      Os::Clock::Sleep_Until(the_next_time);
      const Os::Clock::Time_Point now = Os::Clock::Now();
      if (now - the_next_time > Clock_Jump || the_next_time - now > Clock_Jump) {
        Trace.Warning("program clock jumped; the controller clock goes on from now");
        the_next_time = now;
      }
      std::unique_lock guard(link.lock);
      if (link.pacing == Pacing::Lock_Step) {
        link.changed.wait(guard, [&] {
          return link.finish || link.steps_ahead > 0 || (link.waiting_reporters > 0 && !link.model->Report_Is_Due());
        });
      }
      if (link.finish) {
        break;
      }
      link.model->Advance();
      const bool has_run_ahead = link.steps_ahead > 0 && --link.steps_ahead == 0;
      if (link.model->Report_Is_Due() || has_run_ahead) {
        link.changed.notify_all();
      }
      the_next_time += Clock_Step;
    }
    Trace.Write("task: end");
  } catch (...) {
    Trace.Termination(std::current_exception());
  }
  {
    std::lock_guard guard(link.lock);
    link.running = false;
  }
  link.changed.notify_all();
}

}  // namespace

void Set_Pacing(Pacing the_pacing) {
  Link& link = The_Link();
  std::lock_guard guard(link.lock);
  link.pacing = the_pacing;
}

void Run_Ahead(std::chrono::milliseconds span) {
  Link& link = The_Link();
  std::unique_lock guard(link.lock);
  link.steps_ahead = span / Clock_Step;
  link.changed.notify_all();
  link.changed.wait(guard, [&] { return !link.running || link.steps_ahead == 0; });
}

void Start() {
  Link& link = The_Link();
  if (link.thread.joinable()) {
    Finish();
  }
  {
    std::lock_guard guard(link.lock);
    link.model = std::make_unique<Controller>(Freq());
    link.finish = false;
    link.waiting_reporters = 0;
    link.steps_ahead = 0;
    link.running = true;
  }
  link.thread = std::thread(Run);
}

Device::State Actual_Stepper_State() {
  const Device::State result = Make([](Controller& model, std::unique_lock<std::mutex>& guard) {
    Link& link = The_Link();
    ++link.waiting_reporters;
    link.changed.notify_all();
    link.changed.wait(guard, [&] { return !link.running || model.Report_Is_Due(); });
    --link.waiting_reporters;
    if (!link.running) {
      QV_RAISE(Motor::Driver_Closing);
    }
    return model.Take_Report();
  });
  if (Trace.Is_Enabled()) {
    Trace.Write("actual device state => " + Device::Image_Of(result));
  }
  return result;
}

bool Step_Position_Known() {
  const bool result = Make([](Controller& model, auto&) { return model.Position_Known(); });
  if (Trace.Is_Enabled()) {
    Trace.Write(std::string("step position known => ") + (result ? "TRUE" : "FALSE"));
  }
  return result;
}

Step_Information Actual_Step_Data() {
  const Step_Information result = Make([](Controller& model, auto&) { return model.Step_Data(); });
  if (Trace.Is_Enabled()) {
    Trace.Write("actual step positions: M1 =>" + Integer_Image::Image_Of(result.Positions.M1) + "; M2 =>" +
                Integer_Image::Image_Of(result.Positions.M2));
    Trace.Write("actual step offsets: M1 =>" + Integer_Image::Image_Of(result.Offsets.M1) + "; M2 =>" +
                Integer_Image::Image_Of(result.Offsets.M2));
  }
  return result;
}

void Set_Initial_Count(Natural c0_1, Natural c0_2) {
  Trace.Write("set initial count: M1 =>" + Integer_Image::Image_Of(c0_1) + "; M2 =>" + Integer_Image::Image_Of(c0_2));
  Make([&](Controller& model, auto&) { model.Set_Initial_Count(c0_1, c0_2); });
  The_Link().changed.notify_all();
}

void Set_Step_Positions(const Step_Positions& the_positions) {
  Trace.Write("set step positions: M1 =>" + Integer_Image::Image_Of(the_positions.M1) + "; M2 =>" +
              Integer_Image::Image_Of(the_positions.M2));
  Make([&](Controller& model, auto&) { model.Set_Positions(the_positions); });
  The_Link().changed.notify_all();
}

Time::Ut Synchronize_Start_Time() {
  const Time::Ut t = Time::Synchronized_Universal(Time::Ut{500'000'000});
  Trace.Write("start time => " + Time::Image_Of(t, false));
  const Time::Ut now = Time::Universal();
  // A thread that comes late (t has passed already) starts at once rather than waiting
  // as long again.
  if (t > now) Os::Clock::Sleep_Until(Os::Clock::Now() + std::chrono::nanoseconds((t - now).count()));
  Make([](Controller& model, auto&) { model.Synchronize(); });
  The_Link().changed.notify_all();
  return t;
}

void Update_Step_Positions(const Step_Positions& offsets) {
  Trace.Write("update step positions: M1 =>" + Integer_Image::Image_Of(offsets.M1) + "; M2 =>" +
              Integer_Image::Image_Of(offsets.M2));
  Make([&](Controller& model, auto&) { model.Update_Positions(offsets); });
}

void Transfer_Actions(const Action_List& m1, const Action_List& m2) {
  if (Trace.Is_Enabled()) {
    Trace.Write("transfer actions");
  }
  Make([&](Controller& model, auto&) {
    for (int index = 0; index < std::max(m1.Count(), m2.Count()); ++index) {
      if (index < m1.Count()) {
        model.Update(Device::D1, m1[index]);
      }
      if (index < m2.Count()) {
        model.Update(Device::D2, m2[index]);
      }
    }
  });
}

void Adjust(Device::Drive the_drive, Step_Count offset_per_action) {
  Trace.Write("adjust " + Device::Image_Of(the_drive) + " - steps:" + Integer_Image::Image_Of(offset_per_action));
  Make([&](Controller& model, auto&) { model.Define_For(the_drive, offset_per_action); });
}

void Stop_All() {
  Trace.Write("stop all");
  Make([](Controller& model, auto&) { model.Stop_All(); });
  The_Link().changed.notify_all();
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

std::int64_t Controller_Time() {
  return Make([](Controller& model, auto&) { return model.The_Time(); });
}

}  // namespace Motor::Io::Protocol::Simulation
