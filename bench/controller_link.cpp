// libraries: mount pointing comms astronomy foundation
// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The controller links' own threads while the mount tracks a star, in real time, against
// the emulated controller of the tests (on loopback UDP, or at the far end of a
// pseudo-terminal): the mount connects, parks, starts its time line and then follows a
// target at the sidereal rate, one slice per half second. The counters give the CPU
// time of the link's threads per second of real time in percent of one core (target for
// the UDP link thread "the_control": under 0.5 %) and the ticks handled.
// QUORVALE_BENCH_SECONDS sets the tracking time (default 60 s).

#include <benchmark/benchmark.h>
#include <dirent.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "mount/motor.h"
#include "mount/motor_io_protocol.h"
#include "mount/motor_seams.h"
#include "tests/mount/controller_emulator.h"

namespace {

using Device::D1;
using Device::D2;

constexpr std::int32_t Frequency = 8'000'000;
constexpr double Sidereal_Rate = 360.0 / 86164.0905;

// The CPU time (ns) the threads of this process with the given name have used so far.
std::int64_t Cpu_Of(const std::string& thread_name) {
  std::int64_t total = 0;
  DIR* tasks = ::opendir("/proc/self/task");
  if (tasks == nullptr) {
    return -1;
  }
  while (const dirent* entry = ::readdir(tasks)) {
    const std::string task = std::string("/proc/self/task/") + entry->d_name;
    std::string name;
    std::getline(std::ifstream(task + "/comm"), name);
    if (name != thread_name) {
      continue;
    }
    std::ifstream stat(task + "/schedstat");
    std::int64_t running = 0;
    if (stat >> running) {
      total += running;
    }
  }
  ::closedir(tasks);
  return total;
}

// The telescope thread's part: start the time line once parked, then plan a slice to the
// target at every tick.
class Telescope {
 public:
  void Handle(Motor::State the_state) {
    std::lock_guard guard(lock_);
    if (the_state == Motor::State::Parked && current_ == Time::Ut{}) {
      current_ = Motor::Synchronize();
      start_ = current_;
    } else if (the_state == Motor::State::Update && current_ != Time::Ut{}) {
      Motor::Change_Time(current_);
      current_ += Motor::Time_Delta;
      const Time::Ut tb = current_;
      const Time::Ut te = tb + Motor::Time_Delta;
      const Time::Ut tn = te + Motor::Time_Delta;
      Motor::Following(Target(te), Motor::Speed_Of(Target(tn), Target(tb)), te);
      Motor::Update();
      ++ticks_;
    }
    states_.push_back(the_state);
    changed_.notify_all();
  }
  bool Wait_For(Motor::State the_state) {
    std::unique_lock guard(lock_);
    return changed_.wait_for(guard, std::chrono::seconds(10),
                             [&] { return std::find(states_.begin(), states_.end(), the_state) != states_.end(); });
  }
  std::int64_t Ticks() {
    std::lock_guard guard(lock_);
    return ticks_;
  }

 private:
  Motor::Position Target(Time::Ut at) const {
    const double s = std::chrono::duration<double>(at - start_).count();
    return Motor::Position_Of(Angle::Of_Degrees(90.0 + Sidereal_Rate * s), Angle::Of_Degrees(40.0));
  }

  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<Motor::State> states_;
  Time::Ut current_{};
  Time::Ut start_{};
  std::int64_t ticks_ = 0;
};

enum class Line { Udp, Serial };

void Track(benchmark::State& state, Line line, const std::vector<std::string>& threads) {
  const char* seconds_text = std::getenv("QUORVALE_BENCH_SECONDS");
  const int seconds = seconds_text != nullptr ? std::atoi(seconds_text) : 60;
  for (auto _ : state) {
    std::unique_ptr<Emulator::Udp_Controller> udp;
    std::unique_ptr<Emulator::Serial_Controller> serial;
    Parameter::Connection connection;
    if (line == Line::Udp) {
      udp = std::make_unique<Emulator::Udp_Controller>(Frequency, Emulator::Pacing::Real_Time);
      connection = udp->Connection();
    } else {
      serial = std::make_unique<Emulator::Serial_Controller>(Frequency, Emulator::Pacing::Real_Time);
      connection.Kind = Parameter::Connection_Kind::Is_Serial;
      connection.Port = serial->Port();
    }
    Motor::Io::Protocol::Do_Connect(connection);
    Motor::Set_Stored_Data(std::nullopt);
    Device::Steps_Per_Revolution steps;
    steps[D1] = 3'600'000;
    steps[D2] = 3'600'000;
    Motor::Define(Angle::Of_Degrees(1.0), Angle::Of_Degrees(0.5), Angle::Of_Degrees(2.0),
                  Motor::Position_Of(Angle::Of_Degrees(90.0), Angle::Of_Degrees(40.0)), Angle::Of_Degrees(47.0),
                  Angle::Of_Degrees(10.0), Frequency, steps);
    Telescope telescope;
    Motor::Open_Communication([&telescope](Motor::State s) { telescope.Handle(s); });
    bool ready = telescope.Wait_For(Motor::State::Startup);
    Motor::Initialize();
    ready = ready && telescope.Wait_For(Motor::State::Ready);
    Motor::Define_Positions();
    ready = ready && telescope.Wait_For(Motor::State::Parked) && telescope.Wait_For(Motor::State::Update);
    if (!ready) {
      Motor::Close_Communication();
      state.SkipWithError("the mount did not connect");
      return;
    }
    std::int64_t cpu_before = 0;
    for (const std::string& name : threads) {
      cpu_before += Cpu_Of(name);
    }
    const std::int64_t ticks_before = telescope.Ticks();
    const auto began = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    std::int64_t cpu = -cpu_before;
    for (const std::string& name : threads) {
      cpu += Cpu_Of(name);
    }
    const double real = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    const std::int64_t ticks = telescope.Ticks() - ticks_before;
    Motor::Close_Communication();
    state.SetIterationTime(real);
    state.counters["link_cpu_percent"] = 100.0 * static_cast<double>(cpu) * 1e-9 / real;
    state.counters["ticks_per_second"] = static_cast<double>(ticks) / real;
  }
}

void Udp_Link_Tracking(benchmark::State& state) { Track(state, Line::Udp, {"the_control"}); }
void Serial_Link_Tracking(benchmark::State& state) { Track(state, Line::Serial, {"the_control", "receiver"}); }

}  // namespace

BENCHMARK(Udp_Link_Tracking)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(Serial_Link_Tracking)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
