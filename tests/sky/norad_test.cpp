// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The orbit model against the verification vectors of Debian's python3-sgp4 package
// (SGP4-VER.TLE with the times to check, tcppver.out with the positions of the revised
// reference code), and its refusals.

#include "sky/norad.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/error.h"
#include "foundation/os_clock.h"
#include "tests/sky/site.h"

namespace {

// The first lines of an element set of the International Space Station (near-earth).
const std::string Iss_1 = "1 25544U 98067A   22166.86458333  .00006468  00000+0  12023-3 0  9995";
const std::string Iss_2 = "2 25544  51.6445  23.5473 0004485 244.3537 234.1426 15.49843689345308";

// Line with the columns First .. Last (from 1) replaced by Text, right-aligned.
std::string With(std::string line, int first, int last, const std::string& text) {
  const std::size_t width = static_cast<std::size_t>(last - first + 1);
  std::string field = text.size() >= width ? text.substr(0, width) : std::string(width - text.size(), ' ') + text;
  line.replace(static_cast<std::size_t>(first - 1), width, field);
  return line;
}

// The time of the element set's epoch (year 2000 + Year, day of the year with fraction),
// computed from the calendar without the model's own epoch arithmetic.
Time::Ut Epoch_Of(int year, double day) {
  const auto january_0 = Os::Clock::Utc(2000 + year, 1, 1) - std::chrono::hours(24) - Os::Clock::Utc(2000, 1, 1, 12);
  return std::chrono::duration_cast<Time::Ut>(january_0) +
         Time::Ut(static_cast<std::int64_t>(std::llround(day * 86'400e9)));
}

Time::Ut Minutes(double minutes) { return Time::Ut(static_cast<std::int64_t>(std::llround(minutes * 60e9))); }

double Distance(const Norad::Vector& a, const double b[3]) {
  return std::sqrt((a.X - b[0]) * (a.X - b[0]) + (a.Y - b[1]) * (a.Y - b[1]) + (a.Z - b[2]) * (a.Z - b[2]));
}

struct Row {
  double minutes;
  double position[3];  // km
  double velocity[3];  // km/s
};

struct Case {
  std::string line_1, line_2;
  std::vector<Row> rows;
};

std::string Vector_File(const std::string& name) { return std::string(QUORVALE_SGP4_VECTORS) + "/" + name; }

// The element sets of SGP4-VER.TLE with the rows tcppver.out gives for them. A catalog
// number occurring twice (two element sets) keeps the rows of its first block.
std::vector<Case> Verification_Cases() {
  std::ifstream tle(Vector_File("SGP4-VER.TLE"));
  std::ifstream out(Vector_File("tcppver.out"));
  if (!tle || !out) {
    ADD_FAILURE() << "python3-sgp4's verification vectors not found in \"" << QUORVALE_SGP4_VECTORS
                  << "\" (scripts/setup installs the package)";
    return {};
  }
  std::map<int, std::vector<Row>> rows;
  std::string line;
  int number = -1;
  while (std::getline(out, line)) {
    std::istringstream fields(line);
    if (line.find("xx") != std::string::npos) {
      fields >> number;
      if (rows.count(number) != 0) number = -1;  // a second block of the same satellite
      if (number >= 0) rows[number];
      continue;
    }
    Row row{};
    if (number < 0 || !(fields >> row.minutes >> row.position[0] >> row.position[1] >> row.position[2] >>
                        row.velocity[0] >> row.velocity[1] >> row.velocity[2])) {
      continue;
    }
    rows[number].push_back(row);
  }
  std::vector<Case> cases;
  std::string first;
  while (std::getline(tle, line)) {
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '1') {
      first = line.substr(0, Norad::Line_Length);
      continue;
    }
    const int satellite = std::stoi(line.substr(2, 5));
    cases.push_back({first, line.substr(0, Norad::Line_Length), rows[satellite]});
    rows[satellite].clear();  // the second element set of a number has rows of its own
  }
  return cases;
}

TEST(Norad, NearEarthVerificationVectorsAgreeWithinMetres) {
  double overall = 0.0;
  double overall_speed = 0.0;
  int near_earth = 0;
  int compared = 0;
  for (const Case& c : Verification_Cases()) {
    Norad::Two_Line data = Norad::Two_Line_Of(c.line_1, c.line_2);
    if (Norad::Is_In_Deep_Space(data)) continue;  // refused by the model, as tested below
    near_earth += 1;
    // The model refuses epoch years before 2000 (57 .. 99); near-earth propagation does
    // not depend on the calendar year, so those element sets are checked with the year
    // rewritten to 04 (a leap year, so that every day of the year exists).
    std::string line_1 = c.line_1;
    if (std::stoi(line_1.substr(18, 2)) >= 57) line_1.replace(18, 2, "04");
    data = Norad::Two_Line_Of(line_1, c.line_2);
    const Time::Ut epoch = Epoch_Of(std::stoi(line_1.substr(18, 2)), std::stod(line_1.substr(20, 12)));

    ASSERT_FALSE(c.rows.empty()) << c.line_1;
    double worst = 0.0;
    double worst_speed = 0.0;
    for (const Row& row : c.rows) {
      Norad::Vector position, velocity;
      Norad::Sgp(data, epoch + Minutes(row.minutes), position, velocity);
      worst = std::max(worst, Distance(position, row.position) * 1000.0);
      worst_speed = std::max(worst_speed, Distance(velocity, row.velocity) * 1000.0);
      compared += 1;
    }
    std::printf("satellite %s: %2zu times, position within %6.3f m, velocity within %7.4f m/s\n",
                c.line_1.substr(2, 5).c_str(), c.rows.size(), worst, worst_speed);
    overall = std::max(overall, worst);
    overall_speed = std::max(overall_speed, worst_speed);
  }
  std::printf("near-earth cases %d, times %d: largest difference %.3f m, %.4f m/s\n", near_earth, compared, overall,
              overall_speed);
  EXPECT_EQ(near_earth, 9);
  EXPECT_LT(overall, 1.0);
  EXPECT_LT(overall_speed, 0.001);
}

TEST(Norad, DeepSpaceVerificationCasesAreRefused) {
  int deep_space = 0;
  for (const Case& c : Verification_Cases()) {
    std::string line_1 = c.line_1;
    if (std::stoi(line_1.substr(18, 2)) >= 57) line_1.replace(18, 2, "04");
    const Norad::Two_Line data = Norad::Two_Line_Of(line_1, c.line_2);
    if (!Norad::Is_In_Deep_Space(data)) continue;
    deep_space += 1;
    Norad::Vector position, velocity;
    EXPECT_THROW(Norad::Sgp(data, Time::Ut{0}, position, velocity), Error::Occurred) << c.line_1;
    EXPECT_EQ(Error::Message(), "NORAD - Data for deep space not supported !");
  }
  EXPECT_GT(deep_space, 20);
}

// The error message Sgp raises for the lines, "" when it propagates.
std::string Refusal_Of(const std::string& line_1, const std::string& line_2) {
  (void)Error::Message();
  try {
    Norad::Vector position, velocity;
    const int year = std::stoi(line_1.substr(18, 2));
    const Time::Ut epoch = year >= 0 && year < 57 ? Epoch_Of(year, std::stod(line_1.substr(20, 12))) : Time::Ut{0};
    Norad::Sgp(Norad::Two_Line_Of(line_1, line_2), epoch + Minutes(30.0), position, velocity);
  } catch (const Error::Occurred&) {
    return Error::Message();
  }
  return "";
}

TEST(Norad, EpochYearsFrom57AreRefused) {
  EXPECT_EQ(Refusal_Of(With(Iss_1, 19, 20, "56"), Iss_2), "");
  EXPECT_EQ(Refusal_Of(With(Iss_1, 19, 20, "00"), Iss_2), "");
  EXPECT_EQ(Refusal_Of(With(Iss_1, 19, 20, "57"), Iss_2), "NORAD - Epoch year 1957 not supported!");
  EXPECT_EQ(Refusal_Of(With(Iss_1, 19, 20, "99"), Iss_2), "NORAD - Epoch year 1999 not supported!");
  Norad::Vector position, velocity;
  EXPECT_THROW(Norad::Sgp(Norad::Two_Line_Of(With(Iss_1, 19, 20, "-1"), Iss_2), Time::Ut{0}, position, velocity),
               Norad::Bad_Data);
}

TEST(Norad, EpochYearsCountFrom2000) {
  // The same elements with the epoch a whole year later give the same position a year
  // later: year 56 is 2056, year 00 is 2000 (both leap years, so day 100 is the same date).
  const Norad::Two_Line y00 = Norad::Two_Line_Of(With(Iss_1, 19, 32, "00100.50000000"), Iss_2);
  const Norad::Two_Line y56 = Norad::Two_Line_Of(With(Iss_1, 19, 32, "56100.50000000"), Iss_2);
  Norad::Vector p00, p56, v;
  Norad::Sgp(y00, Epoch_Of(0, 100.5) + Minutes(42.0), p00, v);
  Norad::Sgp(y56, Epoch_Of(56, 100.5) + Minutes(42.0), p56, v);
  EXPECT_NEAR(p00.X, p56.X, 1e-3);
  EXPECT_NEAR(p00.Y, p56.Y, 1e-3);
  EXPECT_NEAR(p00.Z, p56.Z, 1e-3);
  EXPECT_NEAR(Norad::Model_Of(y56).Epoch, 2451544.5 + 56 * 365 + 14 + 99.5, 1e-9);  // 14 leap days 2000 .. 2052
}

// Line 2 of the ISS with another mean motion (revolutions per day).
std::string With_Mean_Motion(double revolutions) {
  char text[16];
  std::snprintf(text, sizeof text, "%11.8f", revolutions);
  return With(Iss_2, 53, 63, text);
}

TEST(Norad, DeepSpaceBeginsAtAPeriodOf225Minutes) {
  // The corrected period of the ISS elements lies within a few seconds of 1440 / n; find
  // where the model's answer changes and check that it changes at 225 minutes.
  const double xincl = 51.6445 * M_PI / 180.0;
  const double eo = 4.485e-4;
  const auto corrected_period = [&](double xno) {
    // The recovery of the original mean motion, written out here on its own.
    const double k2 = 5.413079e-4;
    const double a1 = std::pow(std::sqrt(0.005530438215158448) / xno, 2.0 / 3.0);
    const double x3thm1 = 3.0 * std::cos(xincl) * std::cos(xincl) - 1.0;
    const double d1 = 1.5 * k2 * x3thm1 / (std::pow(1.0 - eo * eo, 1.5) * a1 * a1);
    const double a0 = a1 * (1.0 - d1 * (1.0 / 3.0 + d1 * (1.0 + 134.0 / 81.0 * d1)));
    const double d0 = 1.5 * k2 * x3thm1 / (std::pow(1.0 - eo * eo, 1.5) * a0 * a0);
    return 2.0 * M_PI / (xno / (1.0 + d0));
  };
  for (const double revolutions : {6.39, 6.40, 6.4001, 6.41}) {
    const double xno = revolutions * 2.0 * M_PI / 1440.0;
    const double period = corrected_period(xno);
    const Norad::Two_Line data = Norad::Two_Line_Of(Iss_1, With_Mean_Motion(revolutions));
    EXPECT_EQ(Norad::Is_Deep_Space(eo, xincl, xno), period >= 225.0) << revolutions << " " << period;
    EXPECT_EQ(Norad::Is_In_Deep_Space(data), period >= 225.0) << revolutions;
    EXPECT_EQ(Refusal_Of(Iss_1, With_Mean_Motion(revolutions)),
              period >= 225.0 ? "NORAD - Data for deep space not supported !" : "")
        << revolutions;
  }
  // Periods just on either side of the bound.
  const auto mean_motion_for = [&](double minutes) {
    double low = 2.0 * M_PI / 400.0, high = 2.0 * M_PI / 100.0;
    for (int i = 0; i < 200; ++i) {
      const double middle = 0.5 * (low + high);
      (corrected_period(middle) > minutes ? low : high) = middle;
    }
    return high;
  };
  EXPECT_TRUE(Norad::Is_Deep_Space(eo, xincl, mean_motion_for(225.0 + 1e-9)));
  EXPECT_FALSE(Norad::Is_Deep_Space(eo, xincl, mean_motion_for(225.0 - 1e-9)));
}

TEST(Norad, PerigeeBelow220KilometresUsesTheSimplifiedDrag) {
  // A circular orbit at 221 km and one at 219 km (semi-major axis from the mean motion).
  const auto revolutions_at = [](double height) {
    const double a = 1.0 + height / 6378.135;
    return std::sqrt(0.005530438215158448) / std::pow(a, 1.5) * 1440.0 / (2.0 * M_PI);
  };
  const std::string circular = With(Iss_2, 27, 33, "0000000");
  for (const auto& [height, simplified] : {std::pair{221.0, false}, std::pair{219.0, true}}) {
    char text[16];
    std::snprintf(text, sizeof text, "%11.8f", revolutions_at(height));
    const Norad::Model model = Norad::Model_Of(Norad::Two_Line_Of(Iss_1, With(circular, 53, 63, text)));
    EXPECT_EQ(model.Isimp, simplified) << height;
    EXPECT_NEAR((model.Aodp - 1.0) * 6378.135, height, 1.0) << height;
  }
}

TEST(Norad, LowPerigeesAndZeroEccentricityPropagate) {
  Norad::Vector position, velocity;
  // No eccentricity at all.
  const Norad::Two_Line circular = Norad::Two_Line_Of(Iss_1, With(Iss_2, 27, 33, "0000000"));
  Norad::Sgp(circular, Epoch_Of(22, 166.86458333) + Minutes(90.0), position, velocity);
  const double r = std::sqrt(position.X * position.X + position.Y * position.Y + position.Z * position.Z);
  EXPECT_NEAR(r, 6378.135 + 415.0, 15.0);
  // Perigees of 150 and 90 km (the altered drag parameters) still give a place near the
  // epoch.
  for (const char* eccentricity : {"0170000", "0215000"}) {
    const Norad::Two_Line low =
        Norad::Two_Line_Of(Iss_1, With(With(Iss_2, 27, 33, eccentricity), 53, 63, "15.00000000"));
    Norad::Sgp(low, Epoch_Of(22, 166.86458333) + Minutes(10.0), position, velocity);
    EXPECT_TRUE(std::isfinite(position.X)) << eccentricity;
  }
}

TEST(Norad, FieldsThatAreNoNumbers) {
  const std::string letter = With(Iss_2, 53, 63, "15.4984x689");
  Norad::Vector position, velocity;
  EXPECT_THROW(Norad::Sgp(Norad::Two_Line_Of(Iss_1, letter), Time::Ut{0}, position, velocity), Norad::Bad_Data);
  EXPECT_THROW((void)Norad::Is_In_Deep_Space(Norad::Two_Line_Of(Iss_1, letter)), Constraint_Error);
  // Fields read as decimal numbers: leading point, sign, blanks; and ones that are not.
  const std::string leading_point = With(Iss_1, 34, 43, "-.00002182");
  EXPECT_NO_THROW(Norad::Sgp(Norad::Two_Line_Of(leading_point, Iss_2), Time::Ut{0}, position, velocity));
  for (const char* bad : {"          ", "  1.2.3   ", "   1e-5   ", "   --1    "}) {
    EXPECT_THROW(Norad::Sgp(Norad::Two_Line_Of(With(Iss_1, 34, 43, bad), Iss_2), Time::Ut{0}, position, velocity),
                 Norad::Bad_Data)
        << bad;
  }
  EXPECT_THROW((void)Norad::Two_Line_Of(Iss_1 + " ", Iss_2), Constraint_Error);
}

TEST(Norad, TheOneModelAndTheCallOfEachTimeAgree) {
  const Norad::Two_Line data = Norad::Two_Line_Of(Iss_1, Iss_2);
  const Norad::Model model = Norad::Model_Of(data);
  for (const double minutes : {-700.0, 0.0, 3.5, 1440.0}) {
    Norad::Vector p1, v1, p2, v2;
    Norad::Sgp(data, Epoch_Of(22, 166.86458333) + Minutes(minutes), p1, v1);
    Norad::Sgp(model, Epoch_Of(22, 166.86458333) + Minutes(minutes), p2, v2);
    EXPECT_EQ(p1.X, p2.X);
    EXPECT_EQ(p1.Y, p2.Y);
    EXPECT_EQ(v1.Z, v2.Z);
  }
}

TEST(Norad, PowerOfTheModel) {
  EXPECT_EQ(Norad::Math::Power(1.0, 3.7), 1.0);
  EXPECT_EQ(Norad::Math::Power(5.0, 0.0), 1.0);
  EXPECT_NEAR(Norad::Math::Power(2.0, 10.0), 1024.0, 1e-10);
  EXPECT_NEAR(Norad::Math::Power(0.25, 1.5), 0.125, 1e-15);
  EXPECT_THROW((void)Norad::Math::Power(0.0, 2.0), Norad::Math::Invalid_Argument);
  EXPECT_THROW((void)Norad::Math::Power(-8.0, 1.0 / 3.0), Norad::Math::Invalid_Argument);
  EXPECT_NEAR(Norad::Xke(), 0.0743669161, 1e-10);
  EXPECT_NEAR(Norad::Qoms2t(), std::pow(42.0 / 6378.135, 4.0), 1e-20);
}

class Norad_Log : public Fixture::At_Site {};

TEST_F(Norad_Log, APowerOfNoPositiveBaseIsLoggedAndMakesTheElementsBad) {
  Enter();
  Start_Log("Norad");
  EXPECT_THROW((void)Norad::Math::Power(-1.0, 2.0), Norad::Math::Invalid_Argument);
  EXPECT_EQ(Log_Lines(), std::vector<std::string>{"Norad - Invalid argument in function Power!"});
  // A drag so strong that three days after the epoch the orbit has decayed: a power of
  // the model meets a base below 0, and the elements are bad from then on.
  const Norad::Two_Line decayed = Norad::Two_Line_Of(With(Iss_1, 54, 61, " 99999+0"), Iss_2);
  Norad::Vector position, velocity;
  EXPECT_NO_THROW(Norad::Sgp(decayed, Epoch_Of(22, 166.86458333), position, velocity));
  EXPECT_THROW(Norad::Sgp(decayed, Epoch_Of(22, 170.0), position, velocity), Norad::Bad_Data);
  EXPECT_EQ(Log_Lines().size(), 2u);
  EXPECT_EQ(Log_Lines().back(), "Norad - Invalid argument in function Power!");
}

}  // namespace
