// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "mount/motor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "mount/motor_seams.h"

namespace {

using Device::D1;
using Device::D2;

constexpr Time::Ut Second{1'000'000'000};
constexpr double Step = 0.01;  // degrees per step on both axes

Motor::Values Values_Of(double first, double second) {
  Motor::Values result;
  result[D1] = first;
  result[D2] = second;
  return result;
}

Motor::Position Position_Of_Degrees(double first, double second) {
  return Motor::Position_Of(Angle::Of_Degrees(first), Angle::Of_Degrees(second));
}

// Maximum speed 2 degrees/s, accelerations 1 and 0.5 degrees/s**2, pole height 50,
// meridian flip offset 10 (or the one given), 0.01 degrees per step, park at (90, 40).
void Define(double flip_offset = 10.0) {
  Device::Steps_Per_Revolution steps;
  steps[D1] = 36000;
  steps[D2] = 36000;
  Motor::Define(Angle::Of_Degrees(1.0), Angle::Of_Degrees(0.5), Angle::Of_Degrees(2.0), Position_Of_Degrees(90, 40),
                Angle::Of_Degrees(50.0), Angle::Of_Degrees(flip_offset), 1'000'000, steps);
}

class Mount_Drive : public testing::Test {
 protected:
  void SetUp() override {
    Motor::Set_Stored_Data(std::nullopt);
    Define();
  }
  // The mount stands at the given axis position on the given side.
  void Stand_At(double first, double second, bool inverted = false) {
    Motor::Set_Stored_Data(Motor::Stored_Data{false, inverted, Values_Of(first, second)});
  }
};

TEST_F(Mount_Drive, DefineSetsTheAxisLimits) {
  EXPECT_NEAR(Motor::Lower_Limit()[D1], -10.0, 1e-6);
  EXPECT_NEAR(Motor::Upper_Limit()[D1], 190.0, 1e-6);
  EXPECT_NEAR(Motor::Lower_Limit()[D2], -40.01, 1e-6);
  EXPECT_NEAR(Motor::Upper_Limit()[D2], 220.01, 1e-6);
  // The lower limit belongs to the range, the upper one does not.
  EXPECT_TRUE(Motor::In_Limits(Motor::Lower_Limit()[D1], D1));
  EXPECT_FALSE(Motor::In_Limits(Motor::Upper_Limit()[D1], D1));
  EXPECT_TRUE(Motor::In_Limits(Values_Of(0.0, 219.0)));
  EXPECT_FALSE(Motor::In_Limits(Values_Of(0.0, 221.0)));
}

TEST_F(Mount_Drive, WithNothingStoredTheMountStandsParked) {
  const Motor::Stored_Data state = Motor::Stored_State();
  EXPECT_TRUE(state.Is_Parked);
  EXPECT_FALSE(state.Is_Inverted);
  EXPECT_NEAR(state.Actual_Position[D1], 90.0, 1e-6);
  EXPECT_NEAR(state.Actual_Position[D2], 40.0, 1e-6);
  EXPECT_TRUE(Motor::Was_Parked());
}

TEST_F(Mount_Drive, AParkPositionBeyondTheMeridianStartsInverted) {
  Motor::Set_Stored_Data(std::nullopt);
  Device::Steps_Per_Revolution steps;
  steps[D1] = 36000;
  steps[D2] = 36000;
  Motor::Define(Angle::Of_Degrees(1.0), Angle::Of_Degrees(0.5), Angle::Of_Degrees(2.0), Position_Of_Degrees(200, 30),
                Angle::Of_Degrees(50.0), Angle::Of_Degrees(10.0), 1'000'000, steps);
  const Motor::Stored_Data state = Motor::Stored_State();
  EXPECT_TRUE(state.Is_Parked);
  EXPECT_TRUE(state.Is_Inverted);
  EXPECT_NEAR(state.Actual_Position[D1], 20.0, 1e-6);
  EXPECT_NEAR(state.Actual_Position[D2], 150.0, 1e-6);
}

TEST(Stored_Data, TheFileLayoutIsEighteenBytes) {
  // Parked, not inverted, (10.5, 45.0) as little-endian doubles.
  Motor::Stored_Image image{};
  image[0] = 1;
  image[1] = 0;
  const double positions[] = {10.5, 45.0};
  for (int axis = 0; axis < 2; ++axis) {
    std::uint64_t bits;
    std::memcpy(&bits, &positions[axis], 8);
    for (int index = 0; index < 8; ++index) {
      image[2 + 8 * axis + index] = static_cast<std::uint8_t>(bits >> (8 * index));
    }
  }
  const auto data = Motor::Stored_Data_Of(image);
  ASSERT_TRUE(data.has_value());
  EXPECT_TRUE(data->Is_Parked);
  EXPECT_FALSE(data->Is_Inverted);
  EXPECT_EQ(data->Actual_Position, Values_Of(10.5, 45.0));
  EXPECT_EQ(Motor::Image_Of(*data), image);

  Motor::Set_Stored_Data(data);
  Define();
  const Motor::Stored_Data state = Motor::Stored_State();
  EXPECT_TRUE(state.Is_Parked);
  EXPECT_EQ(state.Actual_Position, Values_Of(10.5, 45.0));
}

TEST(Stored_Data, DamagedValuesAreNoState) {
  Motor::Stored_Image flag = Motor::Image_Of({true, false, Values_Of(1.0, 2.0)});
  flag[1] = 2;
  EXPECT_FALSE(Motor::Stored_Data_Of(flag).has_value());
  EXPECT_FALSE(Motor::Stored_Data_Of(Motor::Image_Of({false, false, Values_Of(NAN, 2.0)})).has_value());
  EXPECT_FALSE(Motor::Stored_Data_Of(Motor::Image_Of({false, false, Values_Of(1.0, INFINITY)})).has_value());
  // A position outside the limits is not where the mount can stand: where it stands is not
  // known, and the park position stands in without the mount being parked there.
  Motor::Set_Stored_Data(Motor::Stored_Data{true, false, Values_Of(500.0, 45.0)});
  Define();
  const Motor::Stored_Data state = Motor::Stored_State();
  EXPECT_FALSE(Motor::Position_Is_Known());
  EXPECT_FALSE(state.Is_Parked);
  EXPECT_NEAR(state.Actual_Position[D1], 90.0, 1e-6);
}

TEST(Motor_Invert, TurnsToTheOtherPierSide) {
  const std::pair<Motor::Values, Motor::Values> cases[] = {
      {Values_Of(10, 30), Values_Of(190, 150)},
      {Values_Of(200, 30), Values_Of(20, 150)},
      {Values_Of(180, -10), Values_Of(0, 190)},
  };
  for (const auto& [from, to] : cases) {
    Motor::Values item = from;
    Motor::Invert(item);
    EXPECT_EQ(item, to);
  }
}

TEST_F(Mount_Drive, DistanceFindsTheOneRepresentationWithinTheLimits) {
  Stand_At(5.0, 0.0);
  // Candidates -10 and 350: only -10, exactly the lower limit, lies within.
  const double lower = Motor::Lower_Limit()[D1];
  EXPECT_NEAR(lower, -10.0, 1e-6);
  EXPECT_DOUBLE_EQ(Motor::Distance(5.0, 360.0 + lower, D1), lower - 5.0);
  EXPECT_NEAR(Motor::Distance(5.0, 100.0, D1), 95.0, 1e-9);
  // From is taken within half a turn of the actual position.
  EXPECT_NEAR(Motor::Distance(365.0, 100.0, D1), 95.0, 1e-9);
  // 200 and -160 both lie outside.
  EXPECT_THROW(Motor::Distance(5.0, 200.0, D1), Motor::At_Limit);
}

TEST_F(Mount_Drive, DistanceRefusesTwoRepresentationsWithinTheLimits) {
  Define(100.0);  // D1 from -100 to 280: wider than a turn
  Stand_At(0.0, 0.0);
  EXPECT_THROW(Motor::Distance(0.0, 270.0, D1), Motor::At_Limit);
  EXPECT_NEAR(Motor::Distance(0.0, 10.0, D1), 10.0, 1e-9);
}

TEST_F(Mount_Drive, AssignedFlipsThePierSideOnlyWhenAllowed) {
  Stand_At(90.0, 40.0);
  Motor::Values values;
  EXPECT_FALSE(Motor::Assigned(values, Position_Of_Degrees(200, 30)));
  EXPECT_FALSE(Motor::Is_Inverse());
  EXPECT_TRUE(Motor::Assigned(values, Position_Of_Degrees(100, 30)));
  EXPECT_NEAR(values[D1], 100.0, 1e-6);
  Motor::Allow_Inversion();
  ASSERT_TRUE(Motor::Assigned(values, Position_Of_Degrees(200, 30)));
  EXPECT_TRUE(Motor::Is_Inverse());
  EXPECT_NEAR(values[D1], 20.0, 1e-6);
  EXPECT_NEAR(values[D2], 150.0, 1e-6);
}

TEST_F(Mount_Drive, FollowingNeverFlipsThePierSide) {
  Stand_At(90.0, 40.0);
  Motor::Allow_Inversion();
  Motor::Set_Slice(Second, 2 * Second);
  Motor::Initialize_Profile(Second, 90.0, 0.0, Motor::M1());
  Motor::Initialize_Profile(Second, 40.0, 0.0, Motor::M2());
  EXPECT_FALSE(Motor::Following(Position_Of_Degrees(200, 30), Motor::Resting, 2 * Second));
  EXPECT_FALSE(Motor::Is_Inverse());
}

TEST_F(Mount_Drive, ValuesCloserThanAStepAreEqual) {
  EXPECT_TRUE(Motor::Is_Equal(1.0, 1.0 + 0.99 * Step, D1));
  EXPECT_FALSE(Motor::Is_Equal(1.0, 1.0 + Step, D1));
  EXPECT_TRUE(Motor::Is_Equal(Values_Of(1.0, 2.0), Values_Of(1.005, 1.995)));
  EXPECT_FALSE(Motor::Is_Equal(Values_Of(1.0, 2.0), Values_Of(1.0, 2.02)));
  EXPECT_TRUE(Motor::Is_Zero(Values_Of(0.005, -0.009)));
  EXPECT_FALSE(Motor::Is_Zero(Values_Of(0.0, -0.01)));
}

TEST_F(Mount_Drive, PositioningToThePresentPositionStartsNoMove) {
  Stand_At(30.0, 20.0);
  EXPECT_EQ(Motor::Time_For_Positioning(Values_Of(30.004, 19.996)), Time::In_The_Past);
}

// ---- profiles ----

// The position and speed a profile reaches at time t, evaluated as the stepper layer does.
Motor::Get_Result Evaluate(const Motor::Profile& m, Time::Ut t) {
  Motor::Delta_Profile p{m.Sb, m.Vb, m.V, m.A, m.Se, m.Ve, m.Tm - m.Tb, m.Td - m.Tb, m.Tf - m.Tb};
  return Motor::Get(t, m.Tb, p);
}

TEST_F(Mount_Drive, GetEvaluatesTheSliceAndConsumesItsPhases) {
  // From 0 at rest: 1 s at +1 degree/s**2, 2 s at 1 degree/s, 1 s down to 0.
  Motor::Delta_Profile p{0.0, 0.0, 1.0, 1.0, 3.0, 0.0, Second, 3 * Second, 4 * Second};
  Time::Ut begin{};
  auto at = Motor::Get(begin, begin, p);
  EXPECT_EQ(at.S, 0.0);
  at = Motor::Get(Second / 2, begin, p);
  EXPECT_DOUBLE_EQ(at.S, 0.125);
  EXPECT_DOUBLE_EQ(at.V, 0.5);
  at = Motor::Get(2 * Second, at.T_Begin, p);
  EXPECT_DOUBLE_EQ(at.S, 1.5);
  EXPECT_DOUBLE_EQ(at.V, 1.0);
  EXPECT_EQ(at.T_Begin, Second);
  at = Motor::Get(6 * Second, at.T_Begin, p);
  EXPECT_DOUBLE_EQ(at.S, 3.0);
  EXPECT_DOUBLE_EQ(at.V, 0.0);
  EXPECT_EQ(p.Dtm.count() + p.Dtd.count() + p.Dtf.count(), 0);
}

TEST_F(Mount_Drive, SplitAtTheArrivalGivesTheWholeRemainingProfile) {
  Motor::Profile m;
  Motor::Initialize_Profile(Second, 10.0, 0.0, m);
  m.Se = 10.25;
  m.Ve = 0.0;
  m.V = 0.5;
  m.A = 2.0;
  m.Tm = Second + Second / 4;
  m.Td = Second + Second / 4;
  m.Tf = Second + Second / 2;
  m.Te = Second + Second / 2;
  Motor::Set_Slice(Second, Second + Second / 2);
  Motor::Profile slice;
  Motor::Split(m, slice);
  EXPECT_DOUBLE_EQ(slice.Se, 10.25);
  EXPECT_EQ(slice.Ve, 0.0);
  EXPECT_DOUBLE_EQ(m.Sb, 10.25);
  EXPECT_EQ(m.Vb, 0.0);
  EXPECT_EQ(m.Tb, Second + Second / 2);
  EXPECT_EQ(m.Tm, m.Tb);
  EXPECT_EQ(m.Tf, m.Tb);
}

struct Arrival_Case {
  double distance;
  double start_speed;
  double expected_seconds;
};

TEST_F(Mount_Drive, HasArrivingTimeIsTheEarliestArrival) {
  Stand_At(0.0, 0.0);
  // vm = 2, am = 1: 1 degree is a triangle of 2 s, 9 degrees need a cruise: 6.5 s. An
  // axis that already moves at 1.5 degrees/s towards a target 6 degrees away reaches the
  // cruise in 0.5 s (0.875 degrees), brakes in 2 s (2 degrees) and cruises 1.5625 s
  // between; moving away from it, it turns in 3.5 s (0.875 degrees) before the cruise.
  // Either way round alike.
  const Arrival_Case cases[] = {{0.0, 0.0, 0.0},    {1.0, 0.0, 2.0},      {9.0, 0.0, 6.5},     {-9.0, 0.0, 6.5},
                                {6.0, 1.5, 4.0625}, {-6.0, -1.5, 4.0625}, {6.0, -1.5, 7.0625}, {-6.0, 1.5, 7.0625}};
  for (const auto& c : cases) {
    Motor::Profile m;
    Motor::Initialize_Profile(Second, 0.0, c.start_speed, m);
    m.Se = c.distance < 0 ? 360.0 + c.distance : c.distance;
    m.Ve = 0.0;
    ASSERT_TRUE(Motor::Has_Arriving_Time(m, Motor::P1()));
    EXPECT_NEAR(std::chrono::duration<double>(m.Te - m.Tb).count(), c.expected_seconds, 1e-6)
        << c.distance << " degrees from " << c.start_speed << " degrees/s";
  }
  Motor::Profile fast;
  Motor::Initialize_Profile(Second, 0.0, 0.0, fast);
  fast.Ve = 2.5;
  EXPECT_FALSE(Motor::Has_Arriving_Time(fast, Motor::P1()));
}

struct Approach_Case {
  double sb, vb, se, ve, seconds;
};

// Approaches must bring the profile to (se, ve) at te within a step, never beyond the
// maximum acceleration.
TEST_F(Mount_Drive, ApproachesReachesTheTargetPositionAndSpeedAtTheArrival) {
  Stand_At(0.0, 0.0);
  const Approach_Case cases[] = {
      {0.0, 0.0, 0.0, 0.0, 0.5},
      {0.0, 0.1, 0.05, 0.1, 0.5},
      {0.0, 0.0, 0.01, 0.02, 0.5},
      // The four one-ramp shapes, then two ramps below the one-ramp band.
      {0.0, 0.5, 0.3, 0.7, 0.5},
      {0.0, 0.7, 0.3, 0.5, 0.5},
      {0.0, 0.5, 0.28, 0.7, 0.5},
      {0.0, 0.7, 0.28, 0.5, 0.5},
      {0.0, 0.5, 0.26, 0.7, 0.5},
      {0.0, 0.7, 0.26, 0.5, 0.5},
      {10.0, 0.0, 12.0, 0.0, 3.0},
      {10.0, 0.0, 7.9, -0.004, 3.0},
      {0.0, -0.3, 0.1, 0.2, 1.5},
      {5.0, 0.0042, 5.0021, 0.0042, 0.5},
  };
  for (const auto& c : cases) {
    Motor::Profile m;
    Motor::Initialize_Profile(Second, c.sb, c.vb, m);
    m.Se = c.se;
    m.Ve = c.ve;
    m.Te = m.Tb + Time::Ut{static_cast<std::int64_t>(c.seconds * 1e9)};
    ASSERT_TRUE(Motor::Approaches(m, Motor::P1())) << c.sb << " " << c.vb << " -> " << c.se << " " << c.ve;
    EXPECT_LE(std::abs(m.A), Motor::P1().Am * (1 + 1e-12));
    EXPECT_LE(m.Tb, m.Tm);
    EXPECT_LE(m.Tm, m.Td);
    EXPECT_LE(m.Td, m.Tf);
    EXPECT_LE(m.Tf, m.Te);
    const auto at = Evaluate(m, m.Te);
    EXPECT_NEAR(at.S, c.se, Step) << c.sb << " " << c.vb << " -> " << c.se << " " << c.ve;
    EXPECT_NEAR(at.V, c.ve, 1e-6) << c.sb << " " << c.vb << " -> " << c.se << " " << c.ve;
  }
}

TEST_F(Mount_Drive, ApproachesRefusesWhatTheSliceCannotCover) {
  Stand_At(0.0, 0.0);
  Motor::Profile m;
  Motor::Initialize_Profile(Second, 0.0, 0.0, m);
  m.Se = 1.0;  // 1 degree from rest in half a second needs 8 degrees/s**2
  EXPECT_FALSE(Motor::Approaches(m, Motor::P1()));
  Motor::Initialize_Profile(Second, 0.0, 0.0, m);
  m.Ve = -2.5;
  EXPECT_FALSE(Motor::Approaches(m, Motor::P1()));
}

// A time the arithmetic cannot hold is no plan, not an unreachable target raised to the
// telescope thread.
TEST_F(Mount_Drive, APlanBeyondTheTimeRangeIsNoPlan) {
  Stand_At(0.0, 0.0);
  Motor::Profile late;
  Motor::Initialize_Profile(Time::In_The_Future - Second, 0.0, 0.0, late);
  late.Se = 1.0;  // 2 s from rest: the arrival lies beyond the last representable time
  EXPECT_FALSE(Motor::Has_Arriving_Time(late, Motor::P1()));
  Motor::Profile wide;
  Motor::Initialize_Profile(Time::Ut{std::numeric_limits<std::int64_t>::min()}, 0.0, 0.0, wide);
  wide.Te = Time::In_The_Future;  // a duration beyond 64 bits of nanoseconds
  EXPECT_FALSE(Motor::Approaches(wide, Motor::P1()));
}

TEST_F(Mount_Drive, ACruiseAtTheSpeedItHasIsOneStraightLine) {
  Stand_At(0.0, 0.0);
  Motor::Profile m;
  Motor::Initialize_Profile(Second, 1.0, 0.2, m);
  m.Se = 1.1;  // 0.2 degrees/s for 0.5 s
  ASSERT_TRUE(Motor::Approaches(m, Motor::P1()));
  EXPECT_EQ(m.Tm, m.Tb);
  EXPECT_EQ(m.Td, m.Te);
  EXPECT_EQ(m.Tf, m.Te);
  EXPECT_NEAR(m.V, 0.2, 1e-12);
}

TEST_F(Mount_Drive, ArrivingTimeFallsOnAHalfSecond) {
  Stand_At(90.0, 40.0);
  Motor::M1().Tb = 100 * Second;
  Motor::M1().Sb = 90.0;
  Motor::M2().Tb = 100 * Second;
  Motor::M2().Sb = 40.0;
  const Time::Ut arrival = Motor::Arriving_Time(Position_Of_Degrees(95, 42), Motor::Resting);
  ASSERT_NE(arrival, Motor::Never);
  EXPECT_EQ(arrival.count() % (Second / 2).count(), 0);
  EXPECT_GE(arrival, 100 * Second + Time::Ut{3'500'000'000});  // 5 degrees take 2.5 + 1 s at best
  EXPECT_EQ(Motor::M1().Te, arrival);
  EXPECT_EQ(Motor::M2().Te, arrival);
  // Beyond the limits on this side, with no flip allowed: never.
  EXPECT_EQ(Motor::Arriving_Time(Position_Of_Degrees(200, 42), Motor::Resting), Motor::Never);
}

TEST_F(Mount_Drive, TheApproachPlannedForTheArrivalReachesTheTarget) {
  Stand_At(90.0, 40.0);
  Motor::Initialize_Profile(100 * Second, 90.0, 0.0, Motor::M1());
  Motor::Initialize_Profile(100 * Second, 40.0, 0.0, Motor::M2());
  const Motor::Position target = Position_Of_Degrees(96, 41);
  const Motor::Speed speed{Angle::Signed_Of_Degrees(0.01), 0};
  const Time::Ut arrival = Motor::Arriving_Time(target, speed);
  ASSERT_NE(arrival, Motor::Never);
  ASSERT_TRUE(Motor::Approach_Target_At(target, speed));
  const auto first = Evaluate(Motor::M1(), arrival);
  const auto second = Evaluate(Motor::M2(), arrival);
  EXPECT_NEAR(first.S, 96.0, Step);
  EXPECT_NEAR(first.V, 0.01, 1e-6);
  EXPECT_NEAR(second.S, 41.0, Step);
  EXPECT_NEAR(second.V, 0.0, 1e-6);
}

}  // namespace
