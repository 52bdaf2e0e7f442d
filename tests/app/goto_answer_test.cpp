// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// An LX200 client's goto is answered within 3.5 s of the program clock, whatever the
// controller does: INDI's LX200 driver waits five seconds for the first byte of the
// answer, then gives the goto up, and its later replies shift by the late bytes. Here
// the controller takes the requests to start its time line but never starts it, and two
// clients ask one after the other, the second while the first one's goto still waits.

#include <gtest/gtest.h>

#include <future>

#include "tests/app/whole_road.h"

namespace {

using namespace Road;

class Goto_Answer : public Whole_Road {
 protected:
  void SetUp() override { Start(Line::Udp); }
};

TEST_F(Goto_Answer, ComesWithinThreeAndAHalfSecondsWhenTheTimeLineDoesNotStart) {
  ASSERT_TRUE(Eventually([] { return Control::Manager::Last_State() == State::Parked; }));
  udp_->Set_Line_Refused(true);
  const Space::Direction first = Star(1.0, 40);
  const Space::Direction second = Star(2.0, 30);
  const auto timed = [](const Space::Direction& star) {
    const Time::Ut asked = Time::Universal();
    const std::string answer = Goto(star);
    return std::pair{answer, Time::Universal() - asked};
  };
  auto first_goto = std::async(std::launch::async, [&] { return timed(first); });
  // The second client asks a moment later, while the first goto waits for the controller.
  std::this_thread::sleep_for(20ms);
  const auto [second_answer, second_span] = timed(second);
  const auto [first_answer, first_span] = first_goto.get();
  for (const auto& [answer, span] : {std::pair{first_answer, first_span}, {second_answer, second_span}}) {
    EXPECT_TRUE(answer == "0" || answer == "2not reachable#") << answer;
    EXPECT_LE(span, Time::Ut{3'500'000'000})
        << "answered after " << std::chrono::duration<double>(span).count() << " s";
  }
}

}  // namespace
