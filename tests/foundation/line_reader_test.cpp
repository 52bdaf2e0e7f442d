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
  Line_Reader::Lines lines(input, "f.txt", 4);
  std::string line;
  EXPECT_EQ(lines.Get(line), Line_Reader::Outcome::Line);
  EXPECT_EQ(line, "abc");
  EXPECT_EQ(lines.Get(line), Line_Reader::Outcome::Line);
  EXPECT_EQ(line, "\r");
  EXPECT_EQ(lines.Get(line), Line_Reader::Outcome::Too_Long);
  EXPECT_EQ(line, "abcd");
  EXPECT_EQ(lines.Too_Long_Text(), "Line 3 too long in f.txt");
  EXPECT_EQ(lines.Get(line), Line_Reader::Outcome::Line);  // exactly the bound
  EXPECT_EQ(line, "abcd");
  EXPECT_EQ(lines.Get(line), Line_Reader::Outcome::Line);  // no line feed at the end
  EXPECT_EQ(line, "last");
  EXPECT_EQ(lines.Get(line), Line_Reader::Outcome::End);
  EXPECT_EQ(line, "");
  EXPECT_EQ(lines.Count(), 5u);
  std::istringstream empty("\n");
  Line_Reader::Lines empty_lines(empty, "e.txt");
  EXPECT_EQ(empty_lines.Get(line), Line_Reader::Outcome::Line);
  EXPECT_EQ(empty_lines.Get(line), Line_Reader::Outcome::End);
  EXPECT_EQ(empty_lines.Count(), 1u);
}

// The one bound of every reader but the settings files'.
TEST(Line_Reader, TheBoundIsTheSameForEveryFile) {
  std::istringstream input(std::string(Line_Reader::Maximum_Length, 'x') + "\n" +
                           std::string(Line_Reader::Maximum_Length + 1, 'x') + "\n");
  Line_Reader::Lines lines(input, "f.txt");
  std::string line;
  EXPECT_EQ(lines.Get(line), Line_Reader::Outcome::Line);
  EXPECT_EQ(lines.Get(line), Line_Reader::Outcome::Too_Long);
  EXPECT_EQ(line.size(), Line_Reader::Maximum_Length);
}

// A file that has no room for an over-long line names it by its number.
TEST(Line_Reader, NextCountsTheLinesAndRefusesAnOverLongOne) {
  std::istringstream input("ab\n\nabcde\nab");
  Line_Reader::Lines lines(input, "f.txt", 4);
  std::string line;
  EXPECT_TRUE(lines.Next(line));
  EXPECT_EQ(line, "ab");
  EXPECT_TRUE(lines.Next(line));
  EXPECT_EQ(line, "");
  (void)Error::Message();
  EXPECT_THROW(lines.Next(line), Error::Occurred);
  EXPECT_EQ(Error::Message(), "Line 3 too long in f.txt");
  EXPECT_TRUE(lines.Next(line));
  EXPECT_EQ(line, "ab");
  EXPECT_EQ(lines.Count(), 4u);
  EXPECT_FALSE(lines.Next(line));
  EXPECT_EQ(lines.Count(), 4u);
}

}  // namespace
