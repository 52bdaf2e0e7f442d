// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// A real LX200 client against the link: INDI's "LX200 Basic" driver (tests/app/indi_client.h)
// connects, polls the position, sends a goto, a sync and an abort.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/lx200.h"
#include "tests/app/indi_client.h"
#include "tests/app/links.h"

namespace {

class Lx200IndiTest : public testing::Test {
 protected:
  Lx200IndiTest() : place_("Lx200") {}
  void SetUp() override {
    const std::string missing = Indi::Missing_Program();
    if (!missing.empty()) GTEST_SKIP() << missing << " is not installed (Debian package indi-bin)";
    Lx200::Start(0);
    Lx200::Define_Handler(recorder_.Goto());
    Lx200::Define_Input(recorder_.Input());
    client_.emplace();
  }
  void TearDown() override {
    client_.reset();
    Lx200::Close();
    Lx200::Define_Handler({});
    Lx200::Define_Input({});
    Lx200::Set(Space::Unknown_Direction);
  }
  void Set_Property(const std::string& assignment) { client_->Set(assignment); }
  bool Reads(const std::string& property, const std::string& expected) { return client_->Reads(property, expected); }

  Links::Place place_;
  Links::Recorder recorder_;
  std::optional<Indi::Client> client_;
};

TEST_F(Lx200IndiTest, TheLx200BasicDriverWorksUnmodified) {
  Lx200::Set(Space::Direction_Of(Angle::Of_Degrees(45.0), Angle::Of_Hours(5.5)));
  ASSERT_TRUE(client_->Connect_To(Lx200::Server_Port())) << client_->Last_Read();
  // The driver polls the position every second.
  ASSERT_TRUE(Reads("EQUATORIAL_EOD_COORD.RA", "EQUATORIAL_EOD_COORD.RA=5.5\n")) << client_->Last_Read();
  ASSERT_TRUE(Reads("EQUATORIAL_EOD_COORD.DEC", "EQUATORIAL_EOD_COORD.DEC=45\n")) << client_->Last_Read();

  // A goto to the zenith: ":Sr", ":Sd", ":MS#".
  const Space::Direction zenith = place_.Zenith();
  const std::string ra = std::to_string(Angle::Hours_Of(zenith.Ra));
  const std::string dec = std::to_string(Angle::Degrees_Of(Angle::Signed_Of(zenith.Dec)));
  Set_Property("ON_COORD_SET.TRACK=Off;SLEW=On;SYNC=Off");
  Set_Property("EQUATORIAL_EOD_COORD.RA;DEC=" + ra + ";" + dec);
  const auto gotos = recorder_.Directions(1);
  ASSERT_EQ(gotos.size(), 1u);
  EXPECT_NEAR(Angle::Degrees_Difference(gotos[0].Ra, zenith.Ra), 0.0, 1.0 / 240);  // one second of time
  EXPECT_NEAR(Angle::Degrees_Difference(gotos[0].Dec, zenith.Dec), 0.0, 1.0 / 3600);

  // A sync ends with ":CM#", which the link takes as Enter.
  Set_Property("ON_COORD_SET.TRACK=Off;SLEW=Off;SYNC=On");
  Set_Property("EQUATORIAL_EOD_COORD.RA;DEC=" + ra + ";" + dec);
  EXPECT_EQ(recorder_.Commands(1), std::vector<Device::Command>{Device::Command::Enter});

  // Abort: ":Q#".
  Set_Property("TELESCOPE_ABORT_MOTION.ABORT=On");
  EXPECT_EQ(recorder_.Commands(2), (std::vector<Device::Command>{Device::Command::Enter, Device::Command::Stop}));
  EXPECT_EQ(recorder_.Directions().size(), 1u);
  EXPECT_TRUE(place_.Has_Logged("=> Lx200 - Data: :GR#\n"));
  EXPECT_TRUE(place_.Has_Logged("=> Lx200 - Data: :MS#\n"));
}

}  // namespace
