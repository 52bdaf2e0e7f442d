// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "sky/lexicon.h"

#include <gtest/gtest.h>

#include <string>

#include "pointing/language.h"

namespace {

using Lexicon::Word;

// Restores the default language at the end of a test.
struct In_Language {
  // The language is shared by the whole program. The destructor sets English and not the language
  // found before, so it also runs when an assertion leaves a test early, but nested objects would
  // not restore each other.
  explicit In_Language(Language::Kind kind) { Language::Define(kind); }
  ~In_Language() { Language::Define(Language::Kind::English); }
};

// Word_Of searches the texts of the different languages and does not depend on the current one.
TEST(Lexicon, Word_Of_Recognises_Every_Language) {
  const struct {
    const char* name;
    Word word;
  } cases[] = {
      {"Mars", Word::Mars},
      {"Marte", Word::Mars},
      {"\xCE\x94\xCE\xAF\xCE\xB1\xCF\x82", Word::Jupiter},  // Greek
      {"Mecurio", Word::Mercury},                           // Italian and Spanish, as users' files spell it
      {"O", Word::East},                                    // German east before the others' west
      {"W", Word::West},
      {"Off", Word::Off},
      {"NEOs", Word::Neos},
      {"Wild Duck cluster", Word::Wild_Duck_Cluster},
      {"Albireo", Word::Albireo},
  };
  for (const auto& c : cases) {
    // In French "O" is the image of West, yet the expected word is East, so the setting is shown
    // to have no influence.
    const In_Language french(Language::Kind::French);
    EXPECT_EQ(Lexicon::Word_Of(c.name), c.word) << c.name;
  }
}

// There is no trimming and no folding of case, so a caller has to pass text that is already
// trimmed.
TEST(Lexicon, Word_Of_Compares_Exact_Bytes) {
  for (const char* name : {"mars", " Mars", "Mars ", "", "MARS", "Syst\xC3\xA8me solaire"}) {
    EXPECT_THROW(Lexicon::Word_Of(name), Lexicon::Not_Found) << '"' << name << '"';
  }
  // Found asks about one given word only: a text that belongs to another word gives false, not an
  // exception.
  EXPECT_FALSE(Lexicon::Found("Neos", Word::Neos));
  EXPECT_TRUE(Lexicon::Found("NEOs", Word::Neos));
  EXPECT_FALSE(Lexicon::Found("Mars", Word::Jupiter));
}

TEST(Lexicon, Image_Of_Follows_The_Current_Language) {
  const struct {
    Language::Kind language;
    Word word;
    const char* image;
  } cases[] = {
      {Language::Kind::English, Word::East, "E"},
      {Language::Kind::German, Word::East, "O"},
      {Language::Kind::German, Word::West, "W"},
      {Language::Kind::French, Word::West, "O"},
      {Language::Kind::Greek, Word::Jupiter, "\xCE\x94\xCE\xAF\xCE\xB1\xCF\x82"},
      {Language::Kind::Greek, Word::Sun, "\xE1\xBC\xAD\xCE\xBB\xCE\xB9\xCE\xBF\xCF\x82"},
      {Language::Kind::French, Word::Solar_System, "Syst\xC3\xA8m solaire"},
      {Language::Kind::French, Word::Polaris, "\xC3\x89toile Polaire"},
      {Language::Kind::Italian, Word::Neos,
       "\xCE\xA0\xCE\xBB\xCE\xB7\xCF\x83\xCE\xAF\xCE\xBF\xCE\xBD \xCF\x84\xCE\xB7\xCF\x82 \xCE\xB3\xCE\xAE\xCF\x82 "
       "\xCE\xB1\xCE\xBD\xCF\x84\xCE\xB9\xCE\xBA\xCE\xB5\xCE\xAF\xCE\xBC\xCE\xB5\xCE\xBD\xCE\xB1"},
      {Language::Kind::Spanish, Word::Wild_Duck_Cluster, "C\xC3\xBAmulo del Pato Salvaje"},
      {Language::Kind::German, Word::Off, "Aus"},
  };
  for (const auto& c : cases) {
    // Lives for one round, so English is current again after the loop, as the last check relies
    // on.
    const In_Language language(c.language);
    EXPECT_EQ(Lexicon::Image_Of(c.word), c.image);
  }
  EXPECT_EQ(Lexicon::Image_Of(Word::Moon), "Moon");
}

// Treats the words as consecutive rows starting at 0 and visits every text of the table.
TEST(Lexicon, Every_Text_Is_Present_And_Found_For_Its_Word) {
  for (int row = 0; row < Lexicon::Number_Of_Words; ++row) {
    const auto word = static_cast<Word>(row);
    for (Language::Kind language : Language::Kinds) {
      const auto text = Lexicon::Text_Of(word, language);
      EXPECT_FALSE(text.empty()) << row;
      EXPECT_TRUE(Lexicon::Found(text, word)) << row;
      // Not an equality, because words may share a text and the first row wins: the French text of
      // West, "O", is found as East.
      EXPECT_LE(static_cast<int>(Lexicon::Word_Of(text)), row);
    }
  }
}

}  // namespace
