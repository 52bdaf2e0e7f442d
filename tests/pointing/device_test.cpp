// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "pointing/device.h"

#include <gtest/gtest.h>

namespace {

// Checks the value types of Device at their edges: which raw bytes convert to a state, command or
// synchronisation state, how values are named, and which drives and step numbers are accepted. The
// tests share no state.
TEST(Device, BytesOutsideTheTypesAreNoValues) {
  struct Case {
    std::uint8_t code;
    bool state, command, synch;
  };
  // The rows straddle the end of each type: states end at 6, commands at 12 and synchronisation
  // states at 5, and the next byte yields no value.
  const Case cases[] = {{0, true, true, true},     {5, true, true, true},    {6, true, true, false},
                        {7, false, true, false},   {12, false, true, false}, {13, false, false, false},
                        {255, false, false, false}};
  for (const Case& c : cases) {
    // Converted to int, as a std::uint8_t would be printed as a character.
    SCOPED_TRACE(int(c.code));
    EXPECT_EQ(Device::State_Of(c.code).has_value(), c.state);
    EXPECT_EQ(Device::Command_Of(c.code).has_value(), c.command);
    EXPECT_EQ(Device::Time_Synch_State_Of(c.code).has_value(), c.synch);
  }
  EXPECT_EQ(Device::State_Of(5), Device::State::Stopping);
  EXPECT_EQ(Device::Command_Of(12), Device::Command::Set_Slewing_Rate);
  EXPECT_EQ(Device::Time_Synch_State_Of(5), Device::Time_Synch_State::Synchronised);
}

TEST(Device, ImagesAreTheUpperCaseNames) {
  EXPECT_EQ(Device::Image_Of(Device::State::Synchronised), "SYNCHRONISED");
  // The image of Stopping is MOVING, not its own name.
  EXPECT_EQ(Device::Image_Of(Device::State::Stopping), "MOVING");
  EXPECT_EQ(Device::Image_Of(Device::Command::Set_Centering_Rate), "SET_CENTERING_RATE");
  EXPECT_EQ(Device::Image_Of(Device::Time_Synch_State::Measuring), "MEASURING");
  EXPECT_EQ(Device::Image_Of(Device::Extended_Drive::D3), "D3");
}

TEST(Device, PerDriveTablesRefuseD3) {
  Device::Steps_Per_Revolution steps;
  steps[Device::D1] = 1;
  steps[Device::D2] = Device::Step_Number_Last;
  EXPECT_EQ(steps.items[0], 1);
  EXPECT_EQ(steps.items[1], 268435455);
  // The table holds items for D1 and D2, so D3 has to raise instead of indexing past them.
  EXPECT_THROW((void)steps[Device::Extended_Drive::D3], Constraint_Error);
}

TEST(Device, StepNumberBounds) {
  EXPECT_FALSE(Device::Is_Step_Number(0));
  EXPECT_TRUE(Device::Is_Step_Number(1));
  // 268435455 is 2^28 - 1, the last valid number; zero is excluded.
  EXPECT_TRUE(Device::Is_Step_Number(268435455));
  EXPECT_FALSE(Device::Is_Step_Number(268435456));
}

}  // namespace
