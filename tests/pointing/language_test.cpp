// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "pointing/language.h"

#include <gtest/gtest.h>

namespace {

// Checks how language names and kinds convert into each other, and the current language that
// Define sets and Actual returns. That language is shared by the whole process, so a test that
// changes it must restore it.
TEST(Language, NamesAreKnownInAnyLetterCase) {
  struct Case {
    const char* name;
    std::optional<Language::Kind> kind;
  };
  // The whole name has to match: a leading blank, a missing last letter or an empty text gives
  // nullopt.
  const Case cases[] = {{"English", Language::Kind::English},
                        {"german", Language::Kind::German},
                        {"GREEK", Language::Kind::Greek},
                        {"sPaNiSh", Language::Kind::Spanish},
                        {"Deutsch", std::nullopt},
                        {" German", std::nullopt},
                        {"", std::nullopt},
                        {"Englis", std::nullopt}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Language::Kind_Of(c.name), c.kind);
  }
}

TEST(Language, ImagesReadBackAsTheirKind) {
  for (Language::Kind kind : Language::Kinds) {
    EXPECT_EQ(Language::Kind_Of(Language::Image_Of(kind)), kind);
  }
  EXPECT_EQ(Language::Image_Of(Language::Kind::Italian), "ITALIAN");
}

TEST(Language, EnglishUntilDefined) {
  EXPECT_EQ(Language::Actual(), Language::Kind::English);
  Language::Define(Language::Kind::French);
  EXPECT_EQ(Language::Actual(), Language::Kind::French);
  // Puts the start value back, as the first expectation above fails if French is left behind.
  Language::Define(Language::Kind::English);
}

}  // namespace
