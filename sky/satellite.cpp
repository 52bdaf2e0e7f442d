// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "sky/satellite.h"

#include <array>
#include <charconv>
#include <cmath>
#include <fstream>
#include <string_view>
#include <unordered_set>

#include "foundation/application.h"
#include "foundation/file.h"
#include "foundation/log.h"
#include "foundation/strings.h"
#include "pointing/parameter.h"

namespace Satellite {

namespace {

// Reads the visible satellites out of a JSON text and leaves an element file for each accepted
// one, together with a table of their magnitudes. Reader takes the text in pieces, cuts it into
// tokens and descends recursively through objects and arrays. A satellite's key arms an action and
// a following value of the matching kind fires it, so the members gather in the reader's fields
// until a true "visible" hands them to the handler. Read_Satellites supplies that handler, which
// filters by magnitude, name and orbit and writes the files. Text() looks into the current piece,
// so it must be used before the next token is read.
Log::Traces Trace{"Satellite"};

enum class Token : std::uint8_t {
  Is_String,
  Number,
  Start_Object,
  Start_Array,
  Is_True,
  Is_False,
  Is_Null,
  Pair_Separator,
  Separator,
  End_Object,
  End_Array,
};

enum class Action : std::uint8_t { None, Add_Name, Add_Tle1, Add_Tle2, Add_Magnitude, Add_Satellite };

bool Is_Hex_Digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool Is_Digit(char c) { return c >= '0' && c <= '9'; }

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The reader of one satellites file: one line at a time, in pieces of 256 characters.
class Reader {
 public:
  Reader(std::istream& input, const Visible_Handler& handler, std::uint64_t maximum_size)
      : input_(*input.rdbuf()), handler_(handler), maximum_size_(maximum_size) {}

  void Read() {
    Get_Token(Token::Start_Object);
    Get_Object();
  }

 private:
  // The next piece of a line into The_Line; empty lines and pieces are skipped. False
  // at the end of the file.
  bool Read_Piece() {
    // A line of 300 characters comes as pieces of 256 and 44. After a line of exactly 256, the
    // next round meets only its newline, has length 0 and goes on to the following line.
    for (;;) {
      length_ = 0;
      bool ended_line = false;
      while (length_ < Piece_Length) {
        const int c = input_.sbumpc();
        if (c == std::char_traits<char>::eof()) break;
        // Newlines count too, the end of the file does not; a text of exactly maximum_size_
        // characters still passes.
        if (++characters_ > maximum_size_) QV_RAISE(Too_Large);
        if (c == '\n') {
          ended_line = true;
          break;
        }
        line_[length_++] = static_cast<char>(c);
      }
      if (length_ > 0) return true;
      if (!ended_line) return false;
    }
  }

  char Next_Character() {
    if (index_ >= length_) {
      if (!Read_Piece()) QV_RAISE(End_Of_File);
      index_ = 0;
    }
    character_ = line_[index_];
    index_ += 1;
    return character_;
  }

  // Consumes the character after the last one read when it is a digit of this piece;
  // otherwise leaves it in Character_ (code 0 at the end of the piece).
  bool Next_Is_Digit() {
    if (index_ >= length_) {
      character_ = '\0';
      return false;
    }
    character_ = line_[index_];
    if (!Is_Digit(character_)) return false;
    index_ += 1;
    return true;
  }

  // The rest of a literal: "rue", "alse" or "ull", in any letter case.
  void Expect(std::string_view rest) {
    // Reads through Next_Character, so a literal may run on into the next piece, which a string or
    // number cannot: Text() needs those whole in line_.
    for (const char c : rest) {
      if (Lower(Next_Character()) != c) QV_RAISE(Incorrect_Token);
    }
  }

  Token Next_Token() {
    // Control characters count as blanks, among them the '\r' of a CR LF line end. Without the
    // cast, bytes from 128 up would be negative where char is signed and would be skipped as well.
    while (static_cast<unsigned char>(Next_Character()) <= 32) {
    }
    token_start_ = index_;
    token_end_ = index_;
    switch (character_) {
      case '{':
        return Token::Start_Object;
      case '[':
        return Token::Start_Array;
      case '}':
        return Token::End_Object;
      case ']':
        return Token::End_Array;
      case ',':
        return Token::Separator;
      case ':':
        return Token::Pair_Separator;
      case '"':
        return String_Token();
      case 't':
      case 'T':
        Expect("rue");
        return Token::Is_True;
      case 'f':
      case 'F':
        Expect("alse");
        return Token::Is_False;
      case 'n':
      case 'N':
        Expect("ull");
        return Token::Is_Null;
      default:
        if (character_ == '-' || Is_Digit(character_)) return Number_Token();
        QV_RAISE(Incorrect_Token);
    }
  }

  // A string ends in the piece where it starts; its text is the raw text between the
  // quotation marks, escapes not decoded.
  Token String_Token() {
    // Positions count from 1. For "ab" at the start of a piece the quotation marks are at 1 and 4,
    // so the token is 2 .. 3; an empty string gives an end one below its start, which Text()
    // answers with an empty view.
    token_start_ = index_ + 1;
    for (;;) {
      if (index_ >= length_) QV_RAISE(Incorrect_String);
      const char c = line_[index_++];
      if (c == '"') break;
      if (c != '\\') continue;
      if (index_ >= length_) QV_RAISE(Incorrect_String);
      const char escaped = line_[index_++];
      if (escaped == 'u') {
        for (int digit = 0; digit < 4; ++digit) {
          if (index_ >= length_ || !Is_Hex_Digit(line_[index_])) QV_RAISE(Incorrect_Hex_Digit);
          index_ += 1;
        }
      } else if (std::string_view("\\\"/bfnrt").find(escaped) == std::string_view::npos) {
        QV_RAISE(Incorrect_String);
      }
    }
    token_end_ = index_ - 1;  // before the closing quotation mark
    character_ = '"';
    return Token::Is_String;
  }

  // Finds only the extent of the number; Add_Magnitude does the strict conversion. "-1.5e+3," at
  // the start of a piece gives the token 1 .. 7 and leaves the comma unread for the next token.
  Token Number_Token() {
    while (Next_Is_Digit()) {
    }
    // Next_Is_Digit has left the character that stopped it in character_ without consuming it, so
    // the step of index_ below is what takes the point.
    if (character_ == '.') {
      index_ += 1;
      while (Next_Is_Digit()) {
      }
    }
    if (character_ == 'e' || character_ == 'E') {
      index_ += 1;
      if (index_ < length_ && (line_[index_] == '+' || line_[index_] == '-' || Is_Digit(line_[index_]))) {
        index_ += 1;
      }
      while (Next_Is_Digit()) {
      }
    }
    token_end_ = index_;
    return Token::Number;
  }

  // The text of the current token (positions Token_Start .. Token_End from 1).
  std::string_view Text() const {
    if (token_end_ < token_start_) return {};
    return std::string_view(line_.data() + token_start_ - 1, token_end_ - token_start_ + 1);
  }

  void Get_Token(Token kind) {
    if (Next_Token() != kind) QV_RAISE(Syntax_Error);
  }

  // Counts one open object or array for as long as it lives, so the early returns of Get_Array
  // give their level back too. The limit bounds the recursion through Value_Of, and with it the
  // call stack: 64 levels may be open, the 65th raises.
  class Level {
   public:
    explicit Level(int& depth) : depth_(depth) {
      if (++depth_ > Maximum_Depth) QV_RAISE(Too_Large);
    }
    ~Level() { depth_ -= 1; }
    Level(const Level&) = delete;
    Level& operator=(const Level&) = delete;

   private:
    int& depth_;
  };

  // After "{".
  void Get_Object() {
    const Level level(depth_);
    nesting_level_ += 1;
    // Object 1 is the whole file, 2 the value of "satellites" and 3 one satellite. The fields must
    // be cleared here, before its first key can arm anything.
    if (nesting_level_ == 3 && is_satellites_) Start_Satellite();
    Token token = Next_Token();
    if (token != Token::End_Object) {
      if (token != Token::Is_String) QV_RAISE(Syntax_Error);
      for (;;) {
        // The key has to be judged before the separator is read, since that moves the token
        // positions and may overwrite the piece.
        Apply_Key_Rules(Text());
        Get_Token(Token::Pair_Separator);
        Value_Of(Next_Token());
        token = Next_Token();
        if (token == Token::End_Object) break;
        if (token != Token::Separator) QV_RAISE(Syntax_Error);
        if (Next_Token() != Token::Is_String) QV_RAISE(Syntax_Error);
      }
    }
    nesting_level_ -= 1;
  }

  // After "[".
  void Get_Array() {
    const Level level(depth_);
    Token token = Next_Token();
    if (token == Token::End_Array) return;
    Value_Of(token);
    for (;;) {
      token = Next_Token();
      if (token == Token::End_Array) return;
      if (token != Token::Separator) QV_RAISE(Syntax_Error);
      // A comma must be followed by a value: for "[1,]" the closing bracket arrives here and
      // raises Syntax_Error.
      Value_Of(Next_Token());
    }
  }

  void Value_Of(Token token) {
    switch (token) {
      case Token::Is_String:
        Fire(handle_string_);
        return;
      case Token::Number:
        Fire(handle_number_);
        return;
      case Token::Is_True:
        Fire(handle_true_);
        return;
      case Token::Is_False:
        // Disarms "visible": otherwise a later true member of the same satellite would fire
        // Add_Satellite for one that is marked false.
        handle_true_ = Action::None;
        return;
      case Token::Is_Null:
        return;
      case Token::Start_Object:
        Get_Object();
        return;
      case Token::Start_Array:
        Get_Array();
        return;
      default:
        QV_RAISE(Syntax_Error);
    }
  }

  void Apply_Key_Rules(std::string_view key) {
    if (nesting_level_ == 1) {
      // Set anew by each top-level key, so objects at level 3 under another top-level member are
      // read for their syntax but arm nothing.
      is_satellites_ = key == "satellites";
    } else if (nesting_level_ == 3 && is_satellites_) {
      if (key == "name") {
        magnitude_ = Stellarium::Magnitude{Stellarium::Magnitude::Last};
        handle_string_ = Action::Add_Name;
      } else if (key == "tle1") {
        handle_string_ = Action::Add_Tle1;
      } else if (key == "tle2") {
        handle_string_ = Action::Add_Tle2;
      } else if (key == "stdMag") {
        handle_number_ = Action::Add_Magnitude;
      } else if (key == "visible") {
        handle_true_ = Action::Add_Satellite;
      }
    }
  }

  // Every satellite starts with nothing of the one before: no name, no elements, the
  // magnitude 30.0 and no armed action.
  void Start_Satellite() {
    name_.clear();
    has_name_ = false;
    magnitude_ = Stellarium::Magnitude{Stellarium::Magnitude::Last};
    data_.fill(' ');
    has_tle1_ = false;
    has_tle2_ = false;
    handle_string_ = Action::None;
    handle_number_ = Action::None;
    handle_true_ = Action::None;
  }

  void Fire(Action& handle) {
    const Action action = handle;
    // Cleared before the action runs, so one key serves one value; a further string or number is
    // ignored until a key arms it again.
    handle = Action::None;
    switch (action) {
      case Action::None:
        return;
      case Action::Add_Name:
        Add_Name();
        return;
      case Action::Add_Tle1:
        Add_Tle(0, has_tle1_);
        return;
      case Action::Add_Tle2:
        Add_Tle(Norad::Line_Length, has_tle2_);
        return;
      case Action::Add_Magnitude:
        Add_Magnitude();
        return;
      case Action::Add_Satellite:
        if (has_name_ && has_tle1_ && has_tle2_) handler_(Visible{name_, magnitude_, data_});
        return;
    }
  }

  // "ISS (ZARYA)" is cut to "ISS " and trimmed to "ISS"; "A/B" becomes "A-B". A name starting with
  // '(' ends up empty but still counts as present, and Filename_Of refuses it later.
  void Add_Name() {
    std::string name(Text());
    for (std::size_t i = 0; i < name.size(); ++i) {
      if (name[i] == '(') {
        name.resize(i);
        break;
      }
      if (std::string_view("*/:<>?\\|").find(name[i]) != std::string_view::npos) name[i] = '-';
    }
    name_ = Strings::Trimmed(name);
    has_name_ = true;
  }

  void Add_Magnitude() {
    const std::string_view text = Text();
    double value = 0.0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    const double sixteenths = std::round(value * 16.0);
    // Magnitudes are kept in sixteenths: 4.5 becomes 72, and the bounds of 480 stand for 30.0
    // either way. The comparisons are negated so that a NaN fails them, and the range is settled
    // before the cast to 16 bits. A rejected value is logged and the reading goes on.
    if (result.ec != std::errc() || result.ptr != text.data() + text.size() || !(sixteenths >= -480.0) ||
        !(sixteenths <= 480.0)) {
      Trace.Error("incorrect magnitude");
      return;
    }
    magnitude_ = Stellarium::Magnitude{static_cast<std::int16_t>(sixteenths)};
  }

  void Add_Tle(std::size_t offset, bool& has_line) {
    const std::string_view text = Text();
    // Unlike a bad magnitude, a wrong length ends the whole reading. The check also keeps the copy
    // within its half of data_, 0 .. 68 or 69 .. 137.
    if (text.size() != Norad::Line_Length) QV_RAISE(Incorrect_Elements);
    std::copy(text.begin(), text.end(), data_.begin() + static_cast<std::ptrdiff_t>(offset));
    has_line = true;
  }

  std::streambuf& input_;
  // Held by reference, as is the stream buffer: both must outlive the reader, which Parse ensures
  // by keeping it local to the call.
  const Visible_Handler& handler_;
  const std::uint64_t maximum_size_;
  std::array<char, Piece_Length> line_{};
  std::size_t length_ = 0;
  std::size_t index_ = 0;  // position (from 1) of the last character read
  char character_ = '\0';
  std::size_t token_start_ = 0;
  std::size_t token_end_ = 0;
  std::uint64_t characters_ = 0;
  int depth_ = 0;
  // Counts objects only, while depth_ counts arrays as well; the key rules rely on this one.
  int nesting_level_ = 0;
  bool is_satellites_ = false;
  Action handle_string_ = Action::None;
  Action handle_number_ = Action::None;
  Action handle_true_ = Action::None;
  std::string name_;
  bool has_name_ = false;
  Stellarium::Magnitude magnitude_{Stellarium::Magnitude::Last};
  Norad::Two_Line data_{};
  bool has_tle1_ = false;
  bool has_tle2_ = false;
};

// Writes the two element lines whole, replacing a file of that name.
void Write_Elements(const std::string& filename, const Norad::Two_Line& data) {
  File::Write_Whole(filename, Norad::Line_Of(data, 1) + "\n" + Norad::Line_Of(data, 2) + "\n");
}

}  // namespace

std::string Directory() { return Application::Composure("Neo"); }

std::string Filename_Of(const std::string& name) {
  const std::string simple_name = name + "." + Extension;
  // The check covers the name with its extension, because that is what becomes the file name. An
  // empty name would give ".neo" and is therefore tested separately.
  if (name.empty() || !File::Is_Valid_Simple_Name(simple_name)) QV_RAISE(File::Name_Error);
  return File::Composure(Directory(), name, Extension);
}

void Parse(std::istream& input, const Visible_Handler& handler, std::uint64_t maximum_size) {
  Reader reader(input, handler, maximum_size);
  reader.Read();
}

Magnitudes Read_Satellites(const std::string& satellites_filename) {
  Magnitudes magnitudes;  // of the files written
  try {
    // Must come before the deletion, which would otherwise remove a folder "Neo" from the working
    // folder.
    if (Application::Is_Working_Folder()) {
      Trace.Warning("no data folder of its own: the element folder is left as it is");
      return magnitudes;
    }
    const std::string directory = Directory();
    // The old files go before the new source is looked at, so they are gone even when the
    // satellites file is unnamed or cannot be opened.
    File::Delete_Directory(directory);
    if (satellites_filename.empty()) return magnitudes;
    File::Create_Directory(directory);
    std::ifstream file(satellites_filename, std::ios::binary);
    if (!file) throw File::Name_Error("cannot open " + satellites_filename);

    const Stellarium::Magnitude limit = Parameter::Magnitude_Maximum();
    // Kept apart from magnitudes because its entries are never removed: the second satellite of a
    // written name deletes the file, and a third is still refused instead of writing it again.
    std::unordered_set<std::string> names;  // the names written in this run
    Parse(file, [&](const Visible& satellite) {
      // Failures are caught per satellite here, so they do not reach Parse and the reading
      // continues. Those of the reader itself end in the outer handler.
      try {
        const std::string filename = Filename_Of(satellite.Name);
        if (satellite.Magnitude <= limit && !names.contains(satellite.Name) &&
            !Norad::Is_In_Deep_Space(satellite.Data)) {
          names.insert(satellite.Name);
          Write_Elements(filename, satellite.Data);
          // Entered only after the write has succeeded, so a file that could not be written has no
          // magnitude in the answer.
          magnitudes[satellite.Name] = satellite.Magnitude;
          Trace.Write("added: " + satellite.Name);
        } else {
          // A later satellite of a name already written makes the name ambiguous.
          magnitudes.erase(satellite.Name);
          File::Delete(filename);
        }
      } catch (const std::exception&) {
        // an unusable name or element line, or a file that cannot be written: skipped
      }
    });
  } catch (const std::exception&) {
    Trace.Termination(std::current_exception());
  }
  return magnitudes;
}

Magnitudes Read_Stellarium_Data() { return Read_Satellites(Stellarium::Satellites_Filename()); }

}  // namespace Satellite
