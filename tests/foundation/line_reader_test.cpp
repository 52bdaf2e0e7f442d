// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "foundation/line_reader.h"

#include <gtest/gtest.h>

#include <sstream>

#include "foundation/error.h"

namespace {

TEST(Line_Reader, LinesUpToTheBoundAndBeyond) {
  std::istringstream input("abc\n\r\nabcdef\nabcd\nlast");
  std::string line;
  EXPECT_EQ(Line_Reader::Get(input, line, 4), Line_Reader::Outcome::Line);
  EXPECT_EQ(line, "abc");
  EXPECT_EQ(Line_Reader::Get(input, line, 4), Line_Reader::Outcome::Line);
  EXPECT_EQ(line, "\r");
  EXPECT_EQ(Line_Reader::Get(input, line, 4), Line_Reader::Outcome::Too_Long);
  EXPECT_EQ(line, "abcd");
  EXPECT_EQ(Line_Reader::Get(input, line, 4), Line_Reader::Outcome::Line);  // exactly the bound
  EXPECT_EQ(line, "abcd");
  EXPECT_EQ(Line_Reader::Get(input, line, 4), Line_Reader::Outcome::Line);  // no line feed at the end
  EXPECT_EQ(line, "last");
  EXPECT_EQ(Line_Reader::Get(input, line, 4), Line_Reader::Outcome::End);
  EXPECT_EQ(line, "");
  std::istringstream empty("\n");
  EXPECT_EQ(Line_Reader::Get(empty, line, 4), Line_Reader::Outcome::Line);
  EXPECT_EQ(Line_Reader::Get(empty, line, 4), Line_Reader::Outcome::End);
}

// A file that has no room for an over-long line names it by its number.
TEST(Line_Reader, NextCountsTheLinesAndRefusesAnOverLongOne) {
  std::istringstream input("ab\n\nabcde\nab");
  std::string line;
  std::size_t lines = 0;
  EXPECT_TRUE(Line_Reader::Next(input, line, 4, lines, "f.txt"));
  EXPECT_EQ(line, "ab");
  EXPECT_TRUE(Line_Reader::Next(input, line, 4, lines, "f.txt"));
  EXPECT_EQ(line, "");
  (void)Error::Message();
  EXPECT_THROW(Line_Reader::Next(input, line, 4, lines, "f.txt"), Error::Occurred);
  EXPECT_EQ(Error::Message(), "Line 3 too long in f.txt");
  std::istringstream rest("ab");
  lines = 3;
  EXPECT_TRUE(Line_Reader::Next(rest, line, 4, lines, "f.txt"));
  EXPECT_EQ(lines, 4u);
  EXPECT_FALSE(Line_Reader::Next(rest, line, 4, lines, "f.txt"));
  EXPECT_EQ(lines, 4u);
}

}  // namespace
