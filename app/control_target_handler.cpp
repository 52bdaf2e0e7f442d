// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/control_target_handler.h"

#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "app/control_seams.h"
#include "astronomy/time.h"
#include "foundation/log.h"
#include "foundation/os_clock.h"
#include "pointing/sky_line.h"
#include "sky/data.h"
#include "sky/moon.h"
#include "sky/neo.h"
#include "sky/solar_system.h"
#include "sky/sssb.h"

namespace Control::Target_Handler {

namespace {

Log::Traces Trace{"Control"};

// Without a request the list is evaluated this often.
constexpr auto Evaluation_Interval = std::chrono::seconds(10);

struct Requests {
  bool is_running = false;  // the thread takes requests
  bool close = false;
  bool define_catalog = false;
  bool update = false;
  std::optional<std::string> name;     // a Get_For waiting for its lookup
  std::optional<Name::Id> identifier;  // its answer
  bool Any() const { return close || define_catalog || update || name.has_value(); }
};

std::mutex the_lock;
std::condition_variable the_change;
Requests the_requests;
std::thread the_thread;

// Whether a target is to be listed for the class: its direction is known, the class is
// selected and the direction is above the local horizon now.
bool Is_To_Add(const Space::Direction& direction, User::Object the_class, Time::Value lmst) {
  return direction.Is_Known && User::Is_Selected(the_class) && Sky_Line::Is_Above(direction, lmst);
}

bool Is_Visible(const Name::Id& item, Time::Ut ut, Time::Value lmst) {
  switch (Name::Kind_Of(item)) {
    case Name::Object_Kind::Landmark:
      return true;
    case Name::Object_Kind::Moon:
      return Is_To_Add(Moon::Direction_Of(item, ut), User::Object::Solar_System, lmst);
    case Name::Object_Kind::Sun:
    case Name::Object_Kind::Planet:
      return Is_To_Add(Solar_System::Direction_Of(item, ut), User::Object::Solar_System, lmst);
    case Name::Object_Kind::Small_Solar_System_Body:
      return Is_To_Add(Sssb::Direction_Of(item, ut), User::Object::Solar_System, lmst);
    case Name::Object_Kind::Near_Earth_Object:
      return User::Is_Selected(User::Object::Near_Earth_Objects) && Neo::Is_Arriving(item);
    case Name::Object_Kind::Sky_Object: {
      const Data::Object object = Name::Object_Of(item);
      const std::optional<User::Object> the_class = Class_Of(Data::Type_Of(object));
      return the_class && Is_To_Add(Data::Direction_Of(object, ut), *the_class, lmst);
    }
  }
  return false;
}

// Decides the visibility of every target at one moment and brings the window's list in
// line: row by row for a few changes, rebuilt for many or for a new list.
void Define_Targets(Name::Id_List& targets, bool is_new_list) {
  const Time::Ut ut = Time::Universal();
  const Time::Value lmst = Time::Lmst_Of(ut);
  int changes = 0;
  for (std::int32_t index = 0; index < targets.Last; ++index) {
    Name::Id& item = targets.Ids[static_cast<std::size_t>(index)];
    if (Name::Visibility_Changed_For(item, Is_Visible(item, ut, lmst))) changes += 1;
  }
  const Seams::Outside& window = Seams::The_Outside();
  if (changes <= Rebuild_Threshold && !is_new_list) {
    window.Update_Targets();
  } else {
    window.Clear_Targets();
    Name::Clear_History_For(targets);
    window.Define(&targets);
  }
}

void Run() {
  pthread_setname_np(pthread_self(), "targets");
  try {
    // The list belongs to this thread; the window keeps a reference to it while it lives.
    static auto the_targets = std::make_unique<Name::Id_List>();
    Name::Id_List& targets = *the_targets;
    targets = Name::Id_List{};
    std::unique_lock guard(the_lock);
    Os::Clock::Time_Point evaluation_time = Os::Clock::Now() + Evaluation_Interval;
    for (;;) {
      while (!the_requests.Any() && Os::Clock::Now() < evaluation_time) {
        Os::Clock::Wait_Until(the_change, guard, evaluation_time);
      }
      if (the_requests.close) break;
      if (the_requests.define_catalog) {
        // A new list is evaluated whole; an update that waited with it is done by that.
        the_requests.define_catalog = false;
        the_requests.update = false;
        guard.unlock();
        Seams::The_Outside().Clear_Targets();
        targets = Name::Actual_List();
        Define_Targets(targets, true);
        guard.lock();
      } else if (the_requests.update) {
        the_requests.update = false;
        guard.unlock();
        Define_Targets(targets, false);
        guard.lock();
      } else if (the_requests.name) {
        const std::string name = *the_requests.name;
        guard.unlock();
        const Name::Id identifier = Name::Item_Of(targets, name);
        guard.lock();
        the_requests.name.reset();
        the_requests.identifier = identifier;
        the_change.notify_all();
      } else {
        guard.unlock();
        Define_Targets(targets, false);
        guard.lock();
      }
      evaluation_time = Os::Clock::Now() + Evaluation_Interval;
    }
    the_requests.is_running = false;
    guard.unlock();
    the_change.notify_all();
    Trace.Write("target handler end");
  } catch (...) {
    {
      std::lock_guard guard(the_lock);
      the_requests.is_running = false;
    }
    the_change.notify_all();
    Trace.Termination(std::current_exception());
  }
}

// Only the manager starts, closes and joins the thread, so the thread object needs no
// lock; the lock is never held while joining, since the ending thread takes it.
void Join() {
  if (the_thread.joinable()) the_thread.join();
}

// Puts a request that needs no answer.
void Put(bool Requests::*flag) {
  {
    std::lock_guard guard(the_lock);
    if (!the_requests.is_running) throw Ended("the target thread does not run");
    the_requests.*flag = true;
  }
  the_change.notify_all();
}

}  // namespace

void Start() {
  {
    std::lock_guard guard(the_lock);
    if (the_requests.is_running) throw Constraint_Error("the target thread runs already");
  }
  Join();
  {
    std::lock_guard guard(the_lock);
    the_requests = Requests{};
    the_requests.is_running = true;
  }
  the_thread = std::thread(Run);
}

void Define_Catalog() { Put(&Requests::define_catalog); }

void Update() { Put(&Requests::update); }

Name::Id Get_For(const std::string& target_name) {
  std::unique_lock guard(the_lock);
  if (!the_requests.is_running) throw Ended("the target thread does not run");
  the_requests.name = target_name;
  the_requests.identifier.reset();
  the_change.notify_all();
  the_change.wait(guard, [] { return the_requests.identifier.has_value() || !the_requests.is_running; });
  if (!the_requests.identifier) throw Ended("the target thread ended");
  const Name::Id identifier = *the_requests.identifier;
  the_requests.identifier.reset();
  return identifier;
}

void Close() {
  {
    std::lock_guard guard(the_lock);
    if (the_requests.is_running) the_requests.close = true;
  }
  the_change.notify_all();
  Join();
}

bool Has_Ended() {
  const bool is_running = [] {
    std::lock_guard guard(the_lock);
    return the_requests.is_running;
  }();
  return the_thread.joinable() && !is_running;
}

std::optional<User::Object> Class_Of(Catalog::Object_Type the_type) {
  switch (the_type) {
    case Catalog::Object_Type::Star:
      return User::Object::Stars;
    case Catalog::Object_Type::Double:
      return User::Object::Multiple_Stars;
    case Catalog::Object_Type::Stars:
      return User::Object::Open_Clusters;
    case Catalog::Object_Type::Cluster:
      return User::Object::Clusters;
    case Catalog::Object_Type::Galaxy:
    case Catalog::Object_Type::Quasar:
      return User::Object::Galaxies;
    case Catalog::Object_Type::Nebula:
      return User::Object::Nebulas;
    case Catalog::Object_Type::Unknown:
      return std::nullopt;
    case Catalog::Object_Type::Landmark:
    case Catalog::Object_Type::Satellite:
      break;
  }
  throw Constraint_Error("no sky object of a catalog has the type " + std::to_string(static_cast<int>(the_type)));
}

void Reset_For_Tests() {
  Close();
  std::lock_guard guard(the_lock);
  the_requests = Requests{};
}

}  // namespace Control::Target_Handler
