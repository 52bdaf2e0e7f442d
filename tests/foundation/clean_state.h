// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// Every test starts from the state of a fresh process, whatever ran before it in the
// same binary (a whole or shuffled run). Each unit that keeps state has a way back to
// its state at process start (mostly Reset_For_Tests); tests/<folder>/clean_state.h
// lists them for the units of one folder, and each test binary's clean_state.cpp runs
// the lists of its folder and of every folder below before each test:
//
//   const Fixture::Reset_Before_Every_Test reset{[] {
//     Fixture::Reset_Sky();
//     Fixture::Reset_Pointing_And_Below();
//   }};
//
// A new unit with state adds its reset to its folder's list. The resets read and write
// no file and assume that no thread of the previous test still runs.
#pragma once

#include <gtest/gtest.h>

#include <optional>

#include "foundation/application.h"
#include "foundation/error.h"
#include "foundation/log.h"
#include "foundation/os_application.h"
#include "foundation/os_clock.h"
#include "foundation/persistent.h"

namespace Fixture {

// Registers Reset to run before every test of the binary (from a static object).
class Reset_Before_Every_Test {
 public:
  using Reset = void (*)();
  explicit Reset_Before_Every_Test(Reset reset) {
    testing::UnitTest::GetInstance()->listeners().Append(new Listener(reset));
  }

 private:
  class Listener : public testing::EmptyTestEventListener {
   public:
    explicit Listener(Reset reset) : reset_(reset) {}
    void OnTestStart(const testing::TestInfo&) override { reset_(); }

   private:
    Reset reset_;
  };
};

// Os::Process keeps no state a test can see: it only remembers its children, so that
// an ended one is never signalled again.
inline void Reset_Foundation() {
  (void)Error::Message();  // empties the pending message
  Log::Stop();
  Os::Clock::Set_Source(nullptr);
  Os::Application::Set_Language_Id(Os::Application::Default_Language_Id);
  Os::Application::Set_Version_Resource(std::nullopt);
  Os::Application::Set_Lock_For_Tests(nullptr);
  Application::Reset_For_Tests();
  Persistent_Storage::Reset_For_Tests();
}

}  // namespace Fixture
