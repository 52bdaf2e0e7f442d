// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The control thread's requests and loop, the information record and the target
// hand-over.
//
// A request is a record on the caller's stack: the caller queues it and waits until the
// thread has run its body and the state machine step that follows, so a caller never
// sees a half-handled request, and the motor receiver thread does not ask the controller
// for its next report before the slice of this tick has been sent. The thread serves the
// requests one at a time in the order they came.

#include "mount/telescope.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <future>
#include <mutex>
#include <thread>
#include <utility>

#include "foundation/enumeration_images.h"
#include "mount/motor.h"
#include "mount/motor_io.h"
#include "mount/telescope_control_task.h"
#include "mount/telescope_seams.h"
#include "pointing/alignment.h"
#include "pointing/matrix.h"
#include "pointing/numerics.h"
#include "pointing/parameter.h"

namespace Telescope {

namespace {

using namespace Control_Task;

constexpr const char* State_Images[] = {"DISCONNECTED", "STARTUP",     "READY",     "PARKED",      "PARKING",
                                        "STOPPED",      "STOPPING",    "DIRECTING", "POSITIONING", "PREPARING",
                                        "WAITING",      "APPROACHING", "TRACKING",  "ADJUSTING"};
constexpr const char* Command_Images[] = {
    "MOVE_LEFT", "MOVE_RIGHT", "MOVE_UP",          "MOVE_DOWN",          "END_MOVE",         "INCREASE",
    "DECREASE",  "END_CHANGE", "SET_GUIDING_RATE", "SET_CENTERING_RATE", "SET_FINDING_RATE", "SET_SLEWING_RATE"};
constexpr const char* Orientation_Images[] = {"CORRECT", "UPSIDE_DOWN", "BACKWARDS", "ROTATED"};

// ---- the mount drive ----------------------------------------------------------------

class Motor_Drive final : public Drive {
 public:
  void Open_Communication(Motor::State_Handler_Access state_handler) override {
    Motor::Open_Communication(std::move(state_handler));
  }
  void Close_Communication() override { Motor::Close_Communication(); }
  void Initialize() override { Motor::Initialize(); }
  void Define_Positions() override { Motor::Define_Positions(); }
  void Synch_Park_Position() override { Motor::Synch_Park_Position(); }
  bool Synch_Position(const Motor::Position& to) override { return Motor::Synch_Position(to); }
  Time::Ut Synchronize() override { return Motor::Synchronize(); }
  void Update_Positions() override { Motor::Update_Positions(); }
  void Synchronize_Positions() override { Motor::Synchronize_Positions(); }
  void Change_Time(Time::Ut t) override { Motor::Change_Time(t); }
  void Update() override { Motor::Update(); }
  Time::Ut Arriving_Time(const Motor::Position& at_position, const Motor::Speed& with_speed) override {
    return Motor::Arriving_Time(at_position, with_speed);
  }
  Time::Ut Time_When_At(const Motor::Position& the_position) override { return Motor::Time_When_At(the_position); }
  bool Approach_Target_At(const Motor::Position& the_position, const Motor::Speed& with_speed) override {
    return Motor::Approach_Target_At(the_position, with_speed);
  }
  bool Following(const Motor::Position& to, const Motor::Speed& final_speed, Time::Ut at_time,
                 Motor::Beyond_Limits beyond) override {
    return Motor::Following(to, final_speed, at_time, beyond);
  }
  Time::Ut Time_When_Parked() override { return Motor::Time_When_Parked(); }
  Time::Ut Time_When_Positioned(const Motor::Position& to) override { return Motor::Time_When_Positioned(to); }
  void Allow_Inversion() override { Motor::Allow_Inversion(); }
  void Direct(Device::Drive the_drive, Angle::Signed with_speed) override { Motor::Direct(the_drive, with_speed); }
  void Adjust(Device::Drive the_drive, Angle::Signed with_speed) override { Motor::Adjust(the_drive, with_speed); }
  void Stop() override { Motor::Stop(); }
  Motor::Position_Data Positions() override { return Motor::Positions(); }
  bool Is_Inverse() override { return Motor::Is_Inverse(); }
  bool Last_Loss_Is_Garbled() override { return Motor::Last_Loss_Is_Garbled(); }
  bool Holds_The_Controller() override { return Motor::Holds_The_Controller(); }
  Device::Port_Finding At_The_Port() override { return Motor::At_The_Port(); }
};

Motor_Drive the_motor_drive;
Drive* the_drive = &the_motor_drive;

Task_State the_task;

// ---- the target hand-over and the application's handlers ----------------------------

std::mutex hand_over_lock;
Hand_Over the_hand_over;

std::mutex handlers_lock;
Landmark_Access the_landmark_access;
Goto_Handler the_goto_handler;

Information_Update_Handler the_update_handler;  // written before the thread starts

// ---- the requests ---------------------------------------------------------------------

struct Request {
  std::function<void()> body;
  std::function<void()> after;  // what the caller learns once the state machine has run
  bool is_motor_state = false;
  bool is_close = false;
  bool stops_on_failure = true;  // a failure leaves the mount stopped
  bool done = false;
  std::exception_ptr failure;
};

const char* const Not_Running = "Telescope: the control thread does not run";

class Request_Queue {
 public:
  // Queues the request and waits until the thread has handled it; a failure of its body
  // is raised here. After Close a motor state is ignored.
  void Call(Request& request) {
    std::unique_lock guard(lock_);
    if (closing_ && request.is_motor_state) {
      return;
    }
    if (!running_ || closing_) {
      throw Constraint_Error(Not_Running);
    }
    if (std::this_thread::get_id() == server_) {
      // A handler on the control thread that calls back would wait for itself.
      throw Constraint_Error("Telescope: a request from the control thread itself");
    }
    pending_.push_back(&request);
    changed_.notify_all();
    changed_.wait(guard, [&] { return request.done; });
    if (request.failure) {
      std::rethrow_exception(request.failure);
    }
  }
  Request& Take() {
    std::unique_lock guard(lock_);
    server_ = std::this_thread::get_id();
    changed_.wait(guard, [this] { return !pending_.empty(); });
    Request& request = *pending_.front();
    pending_.pop_front();
    return request;
  }
  void Complete(Request& request, std::exception_ptr failure) {
    std::lock_guard guard(lock_);
    request.failure = std::move(failure);
    request.done = true;
    changed_.notify_all();
  }
  void Open() {
    std::lock_guard guard(lock_);
    running_ = true;
    closing_ = false;
  }
  // From now on motor states are ignored and every other request fails.
  void Begin_Closing() {
    std::lock_guard guard(lock_);
    closing_ = true;
    Release_Pending();
  }
  void Finish() {
    std::lock_guard guard(lock_);
    running_ = false;
    closing_ = false;
    Release_Pending();
  }
  bool Is_Running() {
    std::lock_guard guard(lock_);
    return running_;
  }

 private:
  void Release_Pending() {
    for (Request* request : pending_) {
      if (!request->is_motor_state) {
        request->failure = std::make_exception_ptr(Constraint_Error(Not_Running));
      }
      request->done = true;
    }
    pending_.clear();
    changed_.notify_all();
  }

  std::mutex lock_;
  std::condition_variable changed_;
  std::deque<Request*> pending_;
  std::thread::id server_;  // the control thread
  bool running_ = false;
  bool closing_ = false;
};

Request_Queue the_queue;

std::mutex lifecycle_lock;
std::thread the_thread;

void Call(std::function<void()> body, bool stops_on_failure = true) {
  Request request;
  request.body = std::move(body);
  request.stops_on_failure = stops_on_failure;
  the_queue.Call(request);
}

// A request whose body only sets the event.
void Signal(Event the_event) {
  Call([the_event] { the_task.The_Event = the_event; });
}

// ---- the information record ---------------------------------------------------------

Data Record() {
  Task_State& t = the_task;
  Data d;
  const bool holds = The_Drive().Holds_The_Controller();
  t.Held_The_Controller = t.Held_The_Controller || holds;
  d.Status = holds ? t.The_State : State::Disconnected;
  d.At_The_Port = d.Status == State::Disconnected ? The_Drive().At_The_Port() : Device::Port_Finding::Nothing_Known;
  d.Time_Adjustment = t.The_Time_Adjustment;
  switch (t.The_State) {
    case State::Parking:
    case State::Positioning:
    case State::Preparing:
      d.Arriving_Time = t.The_Time_When_Stopped;
      break;
    case State::Approaching:
      d.Arriving_Time = t.The_Arriving_Time;
      break;
    default:
      d.Arriving_Time = Time::Ut{};
      break;
  }
  d.Motor_Positions = The_Drive().Positions();
  Numerics::Calculate_Horizontal_Coordinates_For(d.Motor_Positions, d.Local_Direction, d.Adjustment);
  if (t.The_State >= State::Preparing && t.The_Current_Time != Time::Ut{}) {
    // Time control runs (a stop during a hand correction ends it before the state changes):
    // the record describes the slice the controller executes, and the mount frame is shown
    // without the correction grid's offset.
    d.Universal_Time = t.The_Current_Time - Half_Second;
    const Earth::Direction offset = Matrix::Actual_Offset();
    d.Local_Direction = d.Local_Direction - offset;
    d.Alignment_Offsets = offset == Earth::Zero_Direction ? Earth::Unknown_Direction : offset;
  } else {
    d.Universal_Time = Time::Universal();
    d.Alignment_Offsets = Earth::Unknown_Direction;
  }
  d.Pole_Offsets = Alignment::Pole_Offsets();
  d.Rotations = Alignment::Rotations();
  d.System_Error = Alignment::System_Error();
  d.Actual_Direction = Numerics::Direction_Of(d.Local_Direction, d.Universal_Time);
  d.Target_Direction = t.Get_Direction ? t.Get_Direction(t.Id, d.Universal_Time) : Space::Unknown_Direction;
  d.Target_Lost = t.Target_Is_Lost;
  d.Stopped_By = t.Stopped_By;
  d.Last_Follow = t.Last_Follow;
  t.Target_Is_Lost = false;
  return d;
}

// ---- the loop -------------------------------------------------------------------------

bool Is_Link_Gone(std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const Motor::Driver_Closing&) {
    return true;
  } catch (...) {
    return false;
  }
}

// After an action failed: the mount is stopped and the thread goes on at rest, or
// disconnected when the controller link has gone.
void Recover(std::exception_ptr failure) {
  Task_State& t = the_task;
  const bool link_is_gone = Is_Link_Gone(failure);
  Note_Planning_Fault(failure);
  t.Event_After_Stop = Event::No_Event;
  if (link_is_gone) {
    Note_Link_Lost();  // a write found it gone before the receiver told it
    Time_Control_End();
    t.The_State = State::Disconnected;
  } else if (t.The_State > State::Ready) {
    try {
      The_Drive().Stop();
    } catch (...) {
      Trace.Termination(std::current_exception());
    }
    Time_Control_End();
    if (t.The_State != State::Parked) {
      t.The_State = State::Stopped;
    }
  }
  Note_Follow_Outcome(Event::No_Event);
}

void Signal_Update() {
  if (the_update_handler) {
    try {
      the_update_handler();
    } catch (...) {
      Trace.Termination(std::current_exception());
    }
  }
}

// What follows every request body: the satellite flag, the state machine, the signal.
void After_Body() {
  Task_State& t = the_task;
  if (t.The_State == State::Tracking || t.The_State == State::Adjusting) {
    t.Is_Fast_Tracking = t.The_Next_Arriving_Time != Time::Ut{};
  } else {
    t.Is_Fast_Tracking = false;
    t.The_Adjusting_Start_Time = Never;  // an unfinished time adjustment ends with the tracking
  }
  bool handled = false;
  if (t.The_Event != Event::No_Event && t.The_Event <= Event::User_Command && t.The_Event != Event::Halt &&
      !The_Drive().Holds_The_Controller()) {
    // A device on trial is not the mount's controller: nothing is asked of it for the user.
    Trace.Warning(Image_Of(t.The_Event) + " - no controller");
    t.The_Event = Event::No_Event;
    Note_Follow_Outcome(Event::No_Event);
  }
  if (t.The_Event != Event::No_Event) {
    Trace.Write("state => " + Image_Of(t.The_State) + " - event => " + Image_Of(t.The_Event));
    if (t.The_Event <= Event::User_Command) {
      t.Stopped_By = Stop_Cause::None;  // the user has seen why the mount stopped and acts
    }
    Handle(t.The_Event);
    handled = true;
  }
  t.Held_The_Controller = t.Held_The_Controller || The_Drive().Holds_The_Controller();
  if (handled || t.Has_New_Data) {
    t.Has_New_Data = false;
    Signal_Update();
  }
}

// Serves requests until Close.
void Serve_Requests() {
  for (;;) {
    Request& request = the_queue.Take();
    the_task.The_Event = Event::No_Event;
    bool in_body = true;
    try {
      request.body();
      in_body = false;
      if (request.is_close) {
        the_queue.Begin_Closing();
        the_queue.Complete(request, nullptr);
        return;
      }
      After_Body();
      if (request.after) {
        request.after();
      }
      the_queue.Complete(request, nullptr);
    } catch (...) {
      const std::exception_ptr failure = std::current_exception();
      // A link that has gone is told by the link, once.
      if (!Is_Link_Gone(failure)) Trace.Termination(failure);
      if (request.stops_on_failure) {
        Recover(failure);
        Signal_Update();
      }
      // A failure of the body belongs to its caller; one of the state machine does not.
      the_queue.Complete(request, in_body ? failure : nullptr);
    }
  }
}

void Control(std::promise<void>& opened) {
  try {
    Motor::Io::Set_Controller_Thread("control", "Telescope");
    Control_Task::Define_Speeds(Parameter::Moving_Speeds());
    The_Drive().Open_Communication(&Motor_State_Handler);
  } catch (...) {
    Trace.Termination(std::current_exception());
    the_queue.Finish();
    opened.set_exception(std::current_exception());
    return;
  }
  opened.set_value();
  try {
    Serve_Requests();
  } catch (...) {
    Trace.Termination(std::current_exception());
    the_queue.Begin_Closing();
  }
  try {
    The_Drive().Close_Communication();
  } catch (...) {
    Trace.Termination(std::current_exception());
  }
  Trace.Write("end");
  the_queue.Finish();
}

}  // namespace

// ---- Control_Task's shared parts ------------------------------------------------------

namespace Control_Task {

const Log::Traces Trace{"Telescope"};

Drive& The_Drive() { return *the_drive; }

Task_State& Task() { return the_task; }

Hand_Over Handed_Over() {
  std::lock_guard guard(hand_over_lock);
  return the_hand_over;
}

Earth::Direction Landmark_Direction_Of(const Name::Id& landmark) {
  Landmark_Access access;
  {
    std::lock_guard guard(handlers_lock);
    access = the_landmark_access;
  }
  if (!access) {
    throw Program_Error("Telescope: no landmark access");
  }
  return access(landmark);
}

void Perform_Goto() {
  Goto_Handler handler;
  {
    std::lock_guard guard(handlers_lock);
    handler = the_goto_handler;
  }
  if (handler) {
    handler();
  }
}

}  // namespace Control_Task

// ---- images ---------------------------------------------------------------------------

std::string Image_Of(State item) { return Enumeration_Images::Entry_Of(State_Images, item); }
std::string Image_Of(Command item) { return Enumeration_Images::Entry_Of(Command_Images, item); }
std::string Image_Of(Orientation item) { return Enumeration_Images::Entry_Of(Orientation_Images, item); }

// ---- start and end --------------------------------------------------------------------

void Start(Information_Update_Handler update_handler) {
  std::lock_guard lifecycle(lifecycle_lock);
  if (the_queue.Is_Running() || the_thread.joinable()) {
    throw Constraint_Error("Telescope: the control thread runs already");
  }
  the_update_handler = std::move(update_handler);
  the_queue.Open();  // the receiver's first reports wait until the link is open
  std::promise<void> opened;
  std::future<void> is_open = opened.get_future();
  the_thread = std::thread(Control, std::ref(opened));
  try {
    is_open.get();
  } catch (...) {
    the_thread.join();
    throw;
  }
}

void Close() {
  Request request;
  request.body = [] {};
  request.is_close = true;
  request.stops_on_failure = false;
  the_queue.Call(request);
  std::lock_guard lifecycle(lifecycle_lock);
  if (the_thread.joinable()) {
    the_thread.join();
  }
}

void Set_Landmark_Access(Landmark_Access landmark_access) {
  std::lock_guard guard(handlers_lock);
  the_landmark_access = std::move(landmark_access);
}

void Set_Goto_Handler(Goto_Handler goto_handler) {
  std::lock_guard guard(handlers_lock);
  the_goto_handler = std::move(goto_handler);
}

void Define_Space_Access(Get_Space_Access get_direction, const Name::Id& the_id) {
  std::lock_guard guard(hand_over_lock);
  the_hand_over.Get_Direction = std::move(get_direction);
  the_hand_over.Id = the_id;
}

// ---- requests -------------------------------------------------------------------------

void Motor_State_Handler(Motor::State new_state) {
  Request request;
  request.is_motor_state = true;
  // The program error of an unexpected Terminated belongs to the caller alone.
  request.stops_on_failure = new_state != Motor::State::Terminated;
  request.body = [new_state] {
    Task_State& t = the_task;
    switch (new_state) {
      case Motor::State::Disconnected:
        Note_Link_Lost(The_Drive().Last_Loss_Is_Garbled());
        t.The_State = State::Disconnected;
        t.The_Event = Event::Motor_Disconnected;
        break;
      case Motor::State::Fault:
        t.The_Event = Event::Motor_Fault;
        break;
      case Motor::State::Startup:
        t.The_Event = Event::Motor_Startup;
        break;
      case Motor::State::Ready:
        t.The_Event = Event::Motor_Ready;
        break;
      case Motor::State::Parked:
        t.The_Event = Event::Motor_Parked;
        break;
      case Motor::State::Parking:
        t.The_Event = Event::Motor_Parking;
        break;
      case Motor::State::Directing:
        t.The_Event = Event::Motor_Directing;
        break;
      case Motor::State::Positioned:
        t.The_Event = Event::Motor_Positioned;
        break;
      case Motor::State::Positioning:
        t.The_Event = Event::Motor_Positioning;
        break;
      case Motor::State::Update:
        t.The_Event = Increment_Time();
        break;
      case Motor::State::Terminated:
        throw Program_Error("Telescope: motor state Terminated while running");
    }
    t.Has_New_Data = true;
  };
  the_queue.Call(request);
}

Data Information() {
  Data result;
  Call([&result] { result = Record(); }, false);
  return result;
}

void Execute(Command the_command) {
  Call([the_command] {
    Task_State& t = the_task;
    if (t.The_State > State::Startup) {
      t.The_User_Command = the_command;
      t.The_Event = Event::User_Command;
    }
  });
}

void Set(Orientation the_orientation) {
  Call([the_orientation] { Set_Orientation(the_orientation); });
}

void Halt() { Signal(Event::Halt); }

bool Follow_Claim::Commit() { return Decide(Committed); }

bool Follow_Claim::Withdraw() { return Decide(Withdrawn); }

// The first decision stands; a later one of the same kind agrees with it.
bool Follow_Claim::Decide(std::uint8_t decision) {
  std::uint8_t open = Open;
  return state_.compare_exchange_strong(open, decision) || open == decision;
}

bool Follow_Claim::Is_Withdrawn() const { return state_.load() == Withdrawn; }

bool Follow(Time::Ut arriving_time, Claim claim) {
  bool is_taken = false;
  bool is_withdrawn = false;
  Request request;
  request.body = [arriving_time, claim = std::move(claim), &is_withdrawn] {
    if (claim && claim->Is_Withdrawn()) {
      // Not taken: a follow that waits for its first planning goes on waiting as it was.
      Trace.Warning("follow withdrawn");
      is_withdrawn = true;
      if (the_task.Last_Follow != Follow_Outcome::Waiting) the_task.Last_Follow = Follow_Outcome::Failed;
      return;
    }
    the_task.The_Next_Arriving_Time = arriving_time;
    the_task.Follow_Is_Taken = false;
    the_task.Last_Follow = Follow_Outcome::Failed;  // unless the state machine takes it
    the_task.Follow_Claims.push_back(claim);
    the_task.Follow_Target = Handed_Over();
    the_task.The_Event = Event::Follow;
  };
  request.after = [&is_taken, &is_withdrawn] { is_taken = !is_withdrawn && the_task.Follow_Is_Taken; };
  the_queue.Call(request);
  return is_taken;
}

void Position_To(const Name::Id& landmark) {
  Call([landmark] {
    the_task.The_Landmark = landmark;
    the_task.The_Event = Event::Position;
  });
}

void Align() { Signal(Event::Align); }
void Synch_On_Target() { Signal(Event::Synch_On_Target); }
void Synch_Park_Position() { Signal(Event::Synch_Park_Position); }
bool Park() {
  bool is_taken = false;
  Request request;
  request.body = [] { the_task.The_Event = Event::Park; };
  request.after = [&is_taken] {
    // A park dropped for want of a controller (a device on trial) is not taken, whatever the
    // state stands at.
    const Task_State& t = the_task;
    is_taken = t.The_Event == Event::Park && (t.The_State == State::Parking || t.The_State == State::Parked ||
                                              (t.The_State == State::Stopping && t.Event_After_Stop == Event::Park));
  };
  the_queue.Call(request);
  return is_taken;
}

// ---- test seams -------------------------------------------------------------------------

void Reset_For_Tests() {
  std::lock_guard lifecycle(lifecycle_lock);
  if (the_queue.Is_Running()) {
    throw Constraint_Error("Telescope.Reset_For_Tests: the control thread runs");
  }
  the_task = Task_State{};
  the_drive = &the_motor_drive;
  the_update_handler = nullptr;
  Define_Space_Access(nullptr, Name::No_Id);
  Set_Landmark_Access(nullptr);
  Set_Goto_Handler(nullptr);
}

void Use_Drive(Drive* drive) {
  std::lock_guard lifecycle(lifecycle_lock);
  if (the_queue.Is_Running()) {
    throw Constraint_Error("Telescope.Use_Drive: the control thread runs");
  }
  the_drive = drive == nullptr ? &the_motor_drive : drive;
}

void Inspect(const std::function<void(Task_State&)>& look) {
  Call([&look] { look(the_task); }, false);
}

}  // namespace Telescope
