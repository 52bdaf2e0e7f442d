// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "sky/favorites.h"

#include <cmath>
#include <fstream>
#include <optional>

#include "astronomy/angle.h"
#include "astronomy/earth.h"
#include "astronomy/space.h"
#include "foundation/application.h"
#include "foundation/error.h"
#include "foundation/file.h"
#include "foundation/integer_image.h"
#include "foundation/line_reader.h"
#include "foundation/log.h"
#include "foundation/strings.h"
#include "sky/data.h"
#include "sky/lexicon.h"
#include "sky/neo.h"
#include "sky/sssb.h"

namespace Favorites {

namespace {

// Turns the text of the favorites file into a sorted linked list of entries and hands it to
// Set_Favorites. Read_Favorites writes a default text where no file exists, then Read passes each
// line to a Reader, which splits it at "|" and stores a landmark, a new sky object or a reference
// to a known target. Lines with coordinates of their own add objects to Data, while near-earth
// objects are only looked up there and so must have been added before. Target_Names is a separate,
// tolerant pass over the same file that only collects the names of targets and does not touch
// Data.
Log::Traces Trace{"Name"};

using Lexicon::Word;

// The pixel of an angle in a panorama 8192 pixels wide.
long Pixel_Of(Angle::Value angle) { return std::lround(Angle::Degrees_Of(angle) * 8192.0 / 360.0); }

// Entries are ordered by their numbering (enumerated, Caldwell, Messier), then by number;
// entries with equal keys keep the file's order.
bool Is_Less(const Name::Element_Data& left, const Name::Element_Data& right) {
  if (left.Number_Id != right.Number_Id) return left.Number_Id < right.Number_Id;
  return left.Number < right.Number;
}

// Walks the links rather than the entries, so putting an entry at the head needs no special case.
// It stops at the first entry that is strictly greater, which places equal keys behind those
// already there. The list must start as nullptr or be sorted already.
void Insert(Name::Element_Access& first, Name::Element_Access entry) {
  Name::Element_Access* link = &first;
  while (*link != nullptr && !Is_Less(*entry, **link)) link = &(*link)->Next;
  entry->Next = *link;
  *link = entry;
}

// A catalog number of a one-word Caldwell or Messier entry: digits only.
std::uint32_t Number_Of(const std::string& digits) {
  // Nine digits at most keep the value at 999,999,999 or less, which fits 32 bits without a check
  // inside the loop.
  if (digits.empty() || digits.size() > 9) throw Constraint_Error("no number: " + digits);
  std::uint32_t value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') throw Constraint_Error("no number: " + digits);
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
  }
  return value;
}

// The object of a catalog number; a number without an object there is refused.
Data::Object Catalog_Object_Of(std::uint32_t number, Data::Kind kind) {
  // Number 0, a number outside the table and a gap in the table all end in an exception, so
  // callers need one handler for the three cases.
  if (number == 0) throw Constraint_Error("number 0");
  const Data::Object object = Data::Object_Of(number, kind);
  if (object == Data::Undefined) throw Constraint_Error("no such object");
  return object;
}

// The comparison is exact, including case: "OCl" is known, "OCL" is not. Caldwell and Messier are
// absent because their numbers are written without a blank ("M31") and are taken apart in
// Store_Word.
std::optional<Data::Kind> Catalog_Of(const std::string& prefix) {
  if (prefix == "HR") return Data::Kind::Hr;
  if (prefix == "3C") return Data::Kind::Quasars;
  if (prefix == "HIP") return Data::Kind::Hip;
  if (prefix == "NGC") return Data::Kind::Ngc;
  if (prefix == "OCl") return Data::Kind::Ocl;
  return std::nullopt;
}

// The parts of a line: the line trimmed and split at every "|", parts of length 0
// dropped, each part trimmed. None for an empty line.
std::vector<std::string> Parts_Of(const std::string& line) {
  // Empty pieces are dropped before trimming, so a piece made of blanks survives as an empty part:
  // "A || B" has two parts, "A | | B" has three. The number of parts decides how a line is read.
  const Strings::Item pieces = Strings::Purge_Of(Strings::Item_Of(line, '|'));
  std::vector<std::string> parts;
  for (const std::string& piece : pieces) parts.push_back(Strings::Trimmed(piece));
  return parts;
}

// The words of a first part, at blanks.
Strings::Item Words_Of(const std::string& part) { return Strings::Purge_Of(Strings::Item_Of(part, ' ')); }

// Words are counted from 1 here, unlike the parts. A lone "LM" has no name, does not count as a
// landmark and is handled as an ordinary target word.
bool Is_Landmark(const Strings::Item& words) { return words.Count() >= 2 && words[1] == "LM"; }

// Why the start-up made no near-earth object of an element file.
std::string Why_No_Object(const std::string& name) {
  // Asked only after Neo::Exists has accepted the name and Data has no object for it; standings
  // that give no particular reason get the general text.
  switch (Neo::Standing_Of(name)) {
    case Neo::Standing::No_Pass:
      return " has no pass today";
    case Neo::Standing::Unusable:
      return " could not be read";
    case Neo::Standing::Left_Out:
      return " exceeds the limit of near earth objects";
    case Neo::Standing::Added:
    case Neo::Standing::Not_Taken:
      break;
  }
  return " is no near earth object";
}

// Reads one line at a time: Stored fills line_, parts_ and words_, and the other methods work on
// these. Entries go straight into the caller's list, so those of earlier lines remain there when a
// later line raises.
class Reader {
 public:
  Reader(const std::string& filename, Name::Element_Access& first, const Element_Maker& new_element)
      : filename_(filename), first_(first), new_element_(new_element) {}

  // Stores the entry of one line under Number; False for a line without parts.
  bool Stored(const std::string& line, std::uint32_t number) {
    // Set before anything can fail, because the error messages quote line_.
    line_ = Strings::Trimmed(line);
    parts_ = Parts_Of(line_);
    if (parts_.empty()) return false;
    // Tested after the empty-line return, so blank lines at the end of a full file do no harm.
    if (number > static_cast<std::uint32_t>(Name::Max_Ids)) Error::Raise_With("Too many entries in " + filename_);
    words_ = Words_Of(parts_[0]);
    // The landmark test comes before the part count, so an "LM" line with four parts is refused as
    // an incorrect location instead of becoming a new sky object.
    if (Is_Landmark(words_)) {
      Store_Landmark(number);
    } else if (parts_.size() == 4) {
      Store_New_Object(number);
    } else {
      Store_Target(number);
    }
    return true;
  }

 private:
  // A message quotes a short excerpt of the line only.
  [[noreturn]] void Incorrect_Location() { Error::Raise_With("Incorrect Location - " + Strings::Excerpt_Of(line_)); }
  // Called from catch blocks to replace a bare number or table error with a message that names the
  // file and the line.
  [[noreturn]] void Unknown_Object() {
    Error::Raise_With("Unknown object in " + filename_ + ": " + Strings::Excerpt_Of(line_));
  }

  // Gives every entry the line numbering first. Store_Word changes it for Caldwell and Messier
  // entries, which has to happen before Insert, since the list is sorted by these fields.
  Name::Element_Access New_Entry(bool is_landmark, Name::Object_Kind kind, std::uint32_t number) {
    const Name::Element_Access entry = new_element_(is_landmark);
    entry->Kind = kind;
    entry->Number = number;
    entry->Number_Id = Name::Selector::Enumerated;
    return entry;
  }

  void Store_Landmark(std::uint32_t number) {
    // The form is "LM name | azimuth | altitude", with no optional parts.
    if (parts_.size() != 3) Incorrect_Location();
    Angle::Value az{}, alt{};
    Angle::Degrees alt_degrees = 0.0;
    try {
      // The altitude is read as a plain number too, because the range check needs its sign and
      // size. That check is written as a negated "<=" so that a NaN is refused as well.
      alt_degrees = Angle::Degrees_Of(parts_[2], Angle::Units::Default_Degrees);
      az = Angle::Value_Of(parts_[1], Angle::Units::Default_Degrees);
      alt = Angle::Value_Of(parts_[2], Angle::Units::Default_Degrees);
    } catch (const Error::Occurred&) {
      Incorrect_Location();
    }
    // The azimuth goes round the horizon circle (-10 degrees is 350, 360 is 0); an altitude
    // past the zenith or the nadir names no place.
    if (!(std::abs(alt_degrees) <= 90.0)) Incorrect_Location();
    const Name::Element_Access entry = New_Entry(true, Name::Object_Kind::Landmark, number);
    // Joins the words from the second on, which drops "LM" and reduces runs of blanks in the name
    // to one.
    entry->Name = Strings::Data_Of(Strings::Item_Of(words_, {2, words_.Count()}), " ");
    entry->Direction = Earth::Direction_Of(alt, az, false);
    // The pixel positions are only traced; nothing is computed from them later.
    Trace.Write("Pixels of LM " + entry->Name);
    // Azimuth 90 degrees falls on column 0. The remainder of a negative number is negative in C++,
    // hence the added 8192 and the second remainder: azimuth 0 gives -2048 and then 6144, and
    // 259.82 degrees gives 5912 - 2048 = 3864.
    Trace.Write("  AZ :" + Integer_Image::Image_Of(((Pixel_Of(az) - 2048) % 8192 + 8192) % 8192));
    // Rows count downwards from the zenith: 90 degrees is 2048 pixels and gives row 0, 45 degrees
    // gives 1024, and the horizon gives 2048.
    Trace.Write("  ALT:" + Integer_Image::Image_Of(2048 - Pixel_Of(alt)));
    Insert(first_, entry);
  }

  // The form is "name | description | right ascension | declination". The object is added to Data
  // first, and the entry then refers to it by its id.
  void Store_New_Object(std::uint32_t number) {
    Data::Object object = Data::Undefined;
    try {
      // Space::Direction_Of takes the declination first, hence part 3 before part 2. It is
      // evaluated before New_Object_For runs, so coordinates that cannot be read use up no
      // extension slot.
      object = Data::New_Object_For(parts_[0], parts_[1], Data::Object_Type::Star,
                                    Space::Direction_Of(parts_[3], parts_[2]));
    } catch (const Error::Occurred&) {
      Incorrect_Location();
    }
    const Name::Element_Access entry = New_Entry(false, Name::Object_Kind::Sky_Object, number);
    entry->Name = parts_[0];
    entry->Object = object;
    Insert(first_, entry);
  }

  // The last part is the name shown: "HIP 95947 | Albireo" shows "Albireo", and a line with a
  // single part, such as "3C 273", shows that part.
  const std::string& Display_Name() const { return parts_.back(); }

  void Store(Name::Object_Kind kind, std::uint32_t number, Data::Object object = Data::Undefined) {
    const Name::Element_Access entry = New_Entry(false, kind, number);
    entry->Name = Display_Name();
    entry->Object = object;
    // The name shown may differ from the one the body was found under, so the first part is kept
    // as well for these two kinds.
    if (kind == Name::Object_Kind::Small_Solar_System_Body || kind == Name::Object_Kind::Near_Earth_Object) {
      entry->Source_Name = parts_[0];
    }
    Insert(first_, entry);
  }

  // Small body or near-earth object of the name of part 1; False when it is neither.
  bool Stored_Body(std::uint32_t number) {
    // The whole first part is compared, not its first word, so names of several words can match.
    const std::string& name = parts_[0];
    // Small bodies are asked first; a name known to both sides becomes a small body.
    if (Sssb::Exists(name)) {
      Store(Name::Object_Kind::Small_Solar_System_Body, number);
      return true;
    }
    if (Neo::Exists(name)) {
      Data::Object object = Data::Undefined;
      try {
        // Raises when no object in the run has exactly this name. That costs only this line: a
        // warning is written and reading goes on.
        object = Data::Neo_Object_Of(name);
      } catch (const std::exception&) {
        // Its element file is there, but the start-up made no object of it.
        Trace.Warning(name + Why_No_Object(name) + ": " + line_ + " left out");
        // True although nothing was inserted: the line is dealt with, so the caller must not try
        // other meanings. It still uses up its number, which leaves a gap in the numbering.
        return true;
      }
      Store(Name::Object_Kind::Near_Earth_Object, number, object);
      return true;
    }
    return false;
  }

  void Store_Target(std::uint32_t number) {
    // Happens when the first part consists of blanks only, as in "| | x".
    if (words_.Count() == 0) Error::Raise_With("No Object defined in " + Strings::Excerpt_Of(line_));
    if (words_.Count() == 1) {
      Store_Word(words_[1], number);
      return;
    }
    // Two or more words: a catalog prefix and its number, a small body, a satellite.
    const std::optional<Data::Kind> catalog = Catalog_Of(words_[1]);
    // A known prefix settles the matter: the line is then a catalog number or an error, and is not
    // tried as the name of a body.
    if (catalog) {
      Data::Object object = Data::Undefined;
      try {
        // Data::Value_Of cuts at the point, so "OCl 113.0" looks up number 113.
        object = Catalog_Object_Of(Data::Value_Of(words_[2]), *catalog);
      } catch (const std::exception&) {
        Unknown_Object();
      }
      Store(Name::Object_Kind::Sky_Object, number, object);
      return;
    }
    if (Stored_Body(number)) return;
    // Only chooses the message, as the line is refused either way. "M 31" has a readable number
    // and is reported as unknown in the file, while a second word that is no number gives the
    // unknown-object message.
    try {
      (void)Data::Value_Of(words_[2]);
    } catch (const std::exception&) {
      Unknown_Object();
    }
    Error::Raise_With(Strings::Excerpt_Of(parts_[0]) + " unknown in " + filename_);
  }

  // The order matters. Names from the lexicon and names of bodies are tried before the letters C
  // and M, because "Mars" would otherwise be taken for a Messier number and refused for its "ars".
  void Store_Word(const std::string& word, std::uint32_t number) {
    if (Lexicon::Found(word, Word::Sun)) return Store(Name::Object_Kind::Sun, number);
    if (Lexicon::Found(word, Word::Mercury) || Lexicon::Found(word, Word::Venus)) {
      return Store(Name::Object_Kind::Planet, number);
    }
    if (Lexicon::Found(word, Word::Moon)) return Store(Name::Object_Kind::Moon, number);
    for (const Word planet : {Word::Mars, Word::Jupiter, Word::Saturn, Word::Uranus, Word::Neptune, Word::Pluto}) {
      if (Lexicon::Found(word, planet)) return Store(Name::Object_Kind::Planet, number);
    }
    if (Stored_Body(number)) return;
    // The word is never empty here, since Words_Of drops empty pieces.
    if (word[0] == 'C' || word[0] == 'M') {
      const bool is_caldwell = word[0] == 'C';
      std::uint32_t catalog_number = 0;
      Data::Object object = Data::Undefined;
      try {
        // "M31" gives 31; "M" alone leaves an empty text, which Number_Of refuses.
        catalog_number = Number_Of(word.substr(1));
        object = Catalog_Object_Of(catalog_number, is_caldwell ? Data::Kind::Caldwell : Data::Kind::Messier);
      } catch (const std::exception&) {
        Unknown_Object();
      }
      // Carries the catalog number instead of the line's number. The line is still counted: after
      // "Mars" and "M13", a third line "Sun" gets number 3, while M13 is sorted under Messier with
      // 13.
      const Name::Element_Access entry = New_Entry(false, Name::Object_Kind::Sky_Object, catalog_number);
      entry->Number_Id = is_caldwell ? Name::Selector::Caldwell : Name::Selector::Messier;
      // Unlike other targets, these keep their catalog id in the name shown: "M42 | Orion" becomes
      // "M42 Orion", and "M13" stays "M13".
      entry->Name = parts_.size() >= 2 ? word + " " + Display_Name() : word;
      entry->Object = object;
      Insert(first_, entry);
      return;
    }
    Error::Raise_With("Incorrect Object id in " + filename_ + ": " + Strings::Excerpt_Of(word));
  }

  // The three references belong to the caller of Read and must outlive the reader; first_ is the
  // head of the caller's own list.
  const std::string& filename_;
  Name::Element_Access& first_;
  const Element_Maker& new_element_;
  // These three describe the current line and are overwritten by the next call of Stored, so
  // entries copy what they need from them.
  std::string line_;
  std::vector<std::string> parts_;
  Strings::Item words_;
};

}  // namespace

std::string Filename() { return Application::Composure("Favorites", "txt"); }

// Whatever is added here must be readable by Reader, since Read_Favorites writes this text and
// then reads it back like any user's file. The names come from the lexicon, which Store_Word also
// uses to recognize the planets.
std::string Default_Text() {
  const auto word = [](Word item) { return Lexicon::Image_Of(item); };
  // The leading mark makes both reading passes take the lines as UTF-8 and skip the conversion by
  // Utf8_Of.
  std::string text(Strings::Bom_8);
  for (const Word planet : {Word::Mercury, Word::Venus, Word::Moon, Word::Mars, Word::Jupiter, Word::Saturn,
                            Word::Uranus, Word::Neptune, Word::Pluto}) {
    text += word(planet) + "\n";
  }
  text += "\n";
  text += "LM " + word(Word::Road_Sign) + " | 259\xC2\xB0 49' 13\" | 2\xC2\xB0 56' 15\"\n";
  text += "\n";
  // Each prefix already contains the "|", so the appended word becomes the second part and thereby
  // the name shown.
  const std::pair<const char*, Word> stars[] = {
      {"HIP 95947  | ", Word::Albireo},  {"HIP 21421  | ", Word::Aldebaran},  {"HIP 97649  | ", Word::Altair},
      {"HIP 69673  | ", Word::Arkturus}, {"HIP 27989  | ", Word::Betelgeuse}, {"HIP 102098 | ", Word::Deneb},
      {"HIP 65378  | ", Word::Mizar},    {"HIP 11767  | ", Word::Polaris},    {"HIP 37826  | ", Word::Pollux},
      {"HIP 37279  | ", Word::Procyon},  {"HIP 49669  | ", Word::Regulus},    {"HIP 24436  | ", Word::Rigel},
      {"HIP 32349  | ", Word::Sirius},   {"HIP 91262  | ", Word::Vega}};
  for (const auto& [prefix, name] : stars) text += prefix + word(name) + "\n";
  text += "\n";
  text += "NGC 869   | h-Persei\n";
  text += "NGC 884   | \xCF\x87-Persei\n";
  text += "OCl 113.0 | Cr399\n";
  text += "3C 273\n";
  text += "\n";
  text += "C39 | " + word(Word::Eskimo_Nebula) + "\n";
  text += "C34 | " + word(Word::Veil_Nebula) + "\n";
  text += "C46 | " + word(Word::Hubbles_Nebula) + "\n";
  text += "C55 | " + word(Word::Saturn_Nebula) + "\n";
  text += "\n";
  // An entry without a word is written as the bare id, and its line then has a single part.
  const std::pair<const char*, std::optional<Word>> messier[] = {{"M1", {}},
                                                                 {"M2", {}},
                                                                 {"M3", {}},
                                                                 {"M5", {}},
                                                                 {"M8", {}},
                                                                 {"M10", {}},
                                                                 {"M11", Word::Wild_Duck_Cluster},
                                                                 {"M12", {}},
                                                                 {"M13", {}},
                                                                 {"M15", {}},
                                                                 {"M16", {}},
                                                                 {"M17", {}},
                                                                 {"M20", {}},
                                                                 {"M22", {}},
                                                                 {"M27", {}},
                                                                 {"M31", Word::Andromeda_Galaxie},
                                                                 {"M33", {}},
                                                                 {"M34", {}},
                                                                 {"M35", {}},
                                                                 {"M36", {}},
                                                                 {"M37", {}},
                                                                 {"M38", {}},
                                                                 {"M39", {}},
                                                                 {"M41", {}},
                                                                 {"M42", Word::Orion_Nebula},
                                                                 {"M44", {}},
                                                                 {"M45", {}},
                                                                 {"M46", {}},
                                                                 {"M47", {}},
                                                                 {"M51", Word::Whirlpool_Galaxy},
                                                                 {"M52", {}},
                                                                 {"M57", Word::Ring_Nebula},
                                                                 {"M63", {}},
                                                                 {"M64", {}},
                                                                 {"M65", {}},
                                                                 {"M66", {}},
                                                                 {"M67", {}},
                                                                 {"M76", {}},
                                                                 {"M77", {}},
                                                                 {"M78", {}},
                                                                 {"M81", {}},
                                                                 {"M82", {}},
                                                                 {"M92", {}},
                                                                 {"M96", {}},
                                                                 {"M97", {}},
                                                                 {"M103", {}},
                                                                 {"M104", {}},
                                                                 {"M106", {}}};
  for (const auto& [id, name] : messier) text += std::string(id) + (name ? " | " + word(*name) : "") + "\n";
  return text;
}

// Gives the first part of each target line as written, repeated names included. Planets and
// catalog numbers are in the result as well, because nothing is looked up here.
std::vector<std::string> Target_Names() {
  std::vector<std::string> names;
  // Read_Favorites says what is wrong with a file that cannot be read; a FIFO is never
  // opened (the start would wait for a writer).
  if (!File::Is_Readable(Filename())) return names;
  try {
    std::ifstream file(Filename(), std::ios::binary);
    if (!file) return names;
    // Must come before the line reader is set up, because it consumes the mark from the stream;
    // otherwise the mark would become part of the first name.
    const bool is_utf8 = Strings::Has_Skipped_Bom_8(file);
    Line_Reader::Lines lines(file, Filename());
    std::string line;
    // Stops quietly at the limit, where Read raises an error; the same holds for any outcome other
    // than a line.
    while (lines.Count() < Maximum_Lines) {
      if (lines.Get(line) != Line_Reader::Outcome::Line) break;
      const std::vector<std::string> parts = Parts_Of(Strings::Trimmed(is_utf8 ? line : Strings::Utf8_Of(line)));
      // Must match the choice made in Reader::Stored: four parts define a new object and "LM" a
      // landmark, so neither names an existing target.
      if (parts.empty() || parts.size() == 4 || Is_Landmark(Words_Of(parts[0]))) continue;
      names.push_back(parts[0]);
    }
  } catch (const std::exception&) {
    // the names read so far
  }
  return names;
}

// Adds to the list at first, which the caller owns. An error leaves the entries of the lines
// before it in that list, and Read_Favorites relies on this.
void Read(std::istream& input, const std::string& filename, Name::Element_Access& first,
          const Element_Maker& new_element) {
  const bool is_utf8 = Strings::Has_Skipped_Bom_8(input);
  Reader reader(filename, first, new_element);
  std::uint32_t number = 1;
  Line_Reader::Lines lines(input, filename);
  std::string line;
  while (lines.Next(line)) {
    // A count equal to Maximum_Lines is still accepted. Blank lines count here, whereas the limit
    // on entries ignores them.
    if (lines.Count() > Maximum_Lines) Error::Raise_With("Too many lines in " + filename);
    // Blank lines do not advance the number, so spacing in the file does not change the numbering
    // of entries.
    if (reader.Stored(is_utf8 ? line : Strings::Utf8_Of(line), number)) number += 1;
  }
}

}  // namespace Favorites

namespace Name {

// A default text that was just written goes through the same checks and the same reading as an
// existing file.
void Read_Favorites() {
  const std::string filename = Favorites::Filename();
  // Whatever stands under the name is the user's: the default goes only where nothing is,
  // and a folder or a FIFO is not opened.
  if (File::Is_Missing(filename)) {
    try {
      File::Write_Whole(filename, Favorites::Default_Text());
    } catch (const std::exception&) {
      Error::Raise_With("Can't create " + filename);
    }
  }
  if (!File::Is_Readable(filename)) Error::Raise_With("cannot read " + filename);
  std::ifstream file(filename, std::ios::binary);
  if (!file) Error::Raise_With(filename + " not found");
  // Insert needs a null head to recognize the end of the list.
  Element_Access first = nullptr;
  try {
    Favorites::Read(file, filename, first);
  } catch (...) {
    // Hands over the entries read before the bad line, so they stay usable, and then passes the
    // error on unchanged to the caller.
    Set_Favorites(first);
    throw;
  }
  Set_Favorites(first);
}

}  // namespace Name
