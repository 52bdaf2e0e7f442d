// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "foundation/error.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

// Raises errors and checks what the exception carries against the text that Raise_With leaves
// pending. The helper swallows the exception so that texts pile up until Error::Message returns
// and clears them. The pending text outlives a test and is shared between threads, so the tests
// that examine it first discard what is left.
std::string Raised_Message(const std::string& item) {
  try {
    Error::Raise_With(item);
  } catch (const Error::Occurred&) {
    return "raised";
  }
  return "not raised";
}

TEST(Error, NothingPendingGivesEmptyTextTwice) {
  (void)Error::Message();
  EXPECT_EQ(Error::Message(), "");
  EXPECT_EQ(Error::Message(), "");
}

TEST(Error, MessagesNestOutermostFirst) {
  (void)Error::Message();
  EXPECT_EQ(Raised_Message("A"), "raised");
  EXPECT_EQ(Raised_Message("B"), "raised");
  EXPECT_EQ(Raised_Message("C"), "raised");
  // Each raise wraps what is pending: "A", then "B (A)", then "C (B (A))". Reading clears it, so
  // "D" later stands alone.
  EXPECT_EQ(Error::Message(), "C (B (A))");
  EXPECT_EQ(Raised_Message("D"), "raised");
  EXPECT_EQ(Error::Message(), "D");
}

TEST(Error, InformationNamesTheExceptionAndNotThePendingText) {
  (void)Error::Message();
  try {
    Error::Raise_With("secret pending text");
  } catch (const Error::Occurred& e) {
    const std::string info = Exceptions::Information_Of(e);
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    EXPECT_EQ(info.rfind("Exception: Error.Occurred\n", 0), 0u) << info;
    EXPECT_EQ(info.find("secret pending text"), std::string::npos);
  }
  (void)Error::Message();
}

TEST(Error, ForeignExceptionsFallBackToStandardInformation) {
  const std::string info = Exceptions::Information_Of(std::make_exception_ptr(std::runtime_error("boom")));
  EXPECT_NE(info.find("runtime_error"), std::string::npos) << info;
  EXPECT_NE(info.find("boom"), std::string::npos) << info;
}

TEST(Error, UnitExceptionsCarryThePlaceOfTheRaise) {
  QV_DECLARE_EXCEPTION(Usage_Error, "Test.Usage_Error");
  try {
    QV_RAISE(Usage_Error);
  } catch (const Usage_Error& e) {
    EXPECT_EQ(e.Name(), "Test.Usage_Error");
    EXPECT_EQ(std::string(e.what()).rfind("error_test.cpp:", 0), 0u) << e.what();
  }
}

TEST(Error, ConcurrentRaisesKeepEveryText) {
  (void)Error::Message();
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([i] {
      // Eight threads raise 50 texts each, and every text holds one 't', so counting that letter
      // must give 400.
      for (int k = 0; k < 50; ++k) (void)Raised_Message("t" + std::to_string(i));
    });
  }
  for (auto& t : threads) t.join();
  const std::string all = Error::Message();
  std::size_t count = 0;
  for (std::size_t p = all.find('t'); p != std::string::npos; p = all.find('t', p + 1)) ++count;
  EXPECT_EQ(count, 400u);
}

}  // namespace
