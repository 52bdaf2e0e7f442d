// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "foundation/decimal.h"

#include <gtest/gtest.h>

namespace {

// Runs tables of texts through the two conversions of Decimal and checks the returned verdict
// together with the output argument. Each case starts from a marker value, 99.0 or 7, so a refused
// text must leave the caller's variable as it was. A fraction such as "310.5" is refused by
// Whole_Of, while a leading sign is accepted by both.
TEST(Decimal, PlainDecimalNumbers) {
  struct Case {
    const char* text;
    bool valid;
    double value;
  };
  const Case cases[] = {{"48.85", true, 48.85}, {"-12.5", true, -12.5}, {"+7", true, 7.0}, {" 2.35 ", true, 2.35},
                        {"310", true, 310.0},   {"", false, 0},         {"abc", false, 0}, {"1e3", false, 0},
                        {"1.", false, 0},       {".5", false, 0},       {"1,5", false, 0}, {"- 1", false, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    double value = 99.0;
    EXPECT_EQ(Decimal::Value_Of(c.text, value), c.valid);
    EXPECT_DOUBLE_EQ(value, c.valid ? c.value : 99.0);
  }
}

TEST(Decimal, WholeNumbers) {
  struct Case {
    const char* text;
    bool valid;
    std::int64_t value;
  };
  // The last text exceeds 9223372036854775807, the largest std::int64_t, so overflow has to be
  // reported as a refusal.
  const Case cases[] = {{"268435456", true, 268435456},
                        {"-5", true, -5},
                        {"+42", true, 42},
                        {"310.5", false, 0},
                        {"+-5", false, 0},
                        {"", false, 0},
                        {"12m", false, 0},
                        {"99999999999999999999", false, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::int64_t value = 7;
    EXPECT_EQ(Decimal::Whole_Of(c.text, value), c.valid);
    EXPECT_EQ(value, c.valid ? c.value : 7);
  }
}

}  // namespace
