// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "astronomy/angle.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "foundation/error.h"
#include "foundation/exceptions.h"
#include "foundation/strings.h"

namespace Angle {

namespace {

// Converts angles between floating point, the 32-bit circle count and text. Images bring the angle
// to an integer count, of 1/16384 second or of 2**-20 degree or hour, and round and split it in
// integer arithmetic. Text goes the other way: Parsed decodes it into characters, runs a Parser
// over them once and turns whatever that throws into one raised message. The Parser keeps a
// cursor, a running sum and a unit that the text itself may settle, so the unit must be consulted
// only after the number has been read.
constexpr double Units_Per_Degree = 11930464.711111112;  // the 64-bit float nearest 2**32/360
constexpr double Two_To_63 = 9223372036854775808.0;

// Working value of images and the parser: a count of 1/16384 second.
using Seconds = std::int64_t;
constexpr Seconds Seconds_Unit = 16384;
constexpr Seconds Full_Circle_Seconds = 1'296'000 * Seconds_Unit;
constexpr Seconds Half_Circle_Seconds = 648'000 * Seconds_Unit;

Seconds Seconds_Of(double item) {
  const double x = std::round(item * double(Seconds_Unit));  // halves away from 0
  // The negated comparison also refuses a NaN, which compares false; testing for x > limit would
  // let it through to the cast.
  if (!(std::abs(x) <= double(Full_Circle_Seconds))) throw Constraint_Error("seconds out of range");
  return static_cast<Seconds>(x);
}

std::uint32_t Units_Of(Degrees item) {
  const double x = item * Units_Per_Degree;
  // This must precede the cast, because converting a NaN or a value too large for 64 bits to an
  // integer is undefined. An item of -90 passes, rounds to -1073741824 and ends as 3221225472
  // units, the direction of 270 degrees.
  if (std::isnan(x) || std::abs(x) >= Two_To_63) throw Constraint_Error("angle out of range");
  // Rounding stays below 2**63 in magnitude; the conversion to 32 bits is modulo 2**32.
  return static_cast<std::uint32_t>(static_cast<std::int64_t>(std::round(x)));
}

// Q / D rounded to the nearest integer, halves away from 0 (D > 0).
std::int64_t Rounded_Quotient(std::int64_t q, std::int64_t d) { return q >= 0 ? (q + d / 2) / d : -((-q + d / 2) / d); }

// Holds for 0 <= n <= 99; the callers pass remainders modulo 60.
std::string Two_Digits(std::int64_t n) { return std::string(1, char('0' + n / 10)) + char('0' + n % 10); }

// Sixths: value k * 2**-20 with six decimals, a leading blank when not negative.
std::string Fixed_Image(std::int64_t k) {
  // The smallest step, k = 1, gives 1000000 / 1048576, rounded to 1, so it still shows as 0.000001
  // and a nonzero k keeps its sign.
  const std::int64_t m = Rounded_Quotient(k * 1'000'000, 1 << 20);
  const std::int64_t a = m < 0 ? -m : m;
  std::string fraction = std::to_string(a % 1'000'000);
  // Without the padding a remainder of 5000 would read as .5000 instead of .005000.
  fraction.insert(0, 6 - fraction.size(), '0');
  return (m < 0 ? "-" : " ") + std::to_string(a / 1'000'000) + "." + fraction;
}

}  // namespace

Value Of_Degrees(Degrees item) { return Value{Units_Of(item)}; }
Signed Signed_Of_Degrees(Degrees item) { return static_cast<Signed>(Units_Of(item)); }
Unsigned Unsigned_Of_Degrees(Degrees item) { return Units_Of(item); }
Value Of_Hours(Hours item) { return Value{Units_Of(item * 15.0)}; }

Signed Negated(Value item) {
  const Signed s = Signed_Of(item);
  if (s == std::numeric_limits<Signed>::min()) throw Constraint_Error("negation of the semi-circle");
  return -s;
}

std::string Image_Of(Value the_value, In_Unit unit, Decimal_Places decimals, bool show_signed) {
  // The two Default_ units are refused as well, since Unit_Table has rows only for degrees and
  // hours.
  if (unit != Units::In_Degrees && unit != Units::In_Hours) throw Constraint_Error("unit of an image");
  if (decimals < 0 || decimals > 3) throw Constraint_Error("decimals of an image");
  std::int64_t factor = 1;
  for (int i = 0; i < decimals; ++i) factor *= 10;

  // One unit is about 4.94 of these counts, so different angles stay different here. Maximum lands
  // 5 counts below the full circle, hence 0 <= s < Full_Circle_Seconds.
  Seconds s = Seconds_Of(Degrees_Of(the_value) * 3600.0);
  std::string text;
  if (show_signed) {
    // Exactly half a circle is written as +180, although the Signed view reads the same bits as
    // -180. Beyond it the complement is shown: 270 degrees becomes -90.
    if (s <= Half_Circle_Seconds) {
      text = "+";
    } else {
      text = "-";
      s = Full_Circle_Seconds - s;
    }
  }
  const int u = unit == Units::In_Hours ? 1 : 0;
  // 15 arc seconds are one second of time, so after this division the same split by 3600 and 60
  // yields hours. The sign has to be settled first, because Half_Circle_Seconds counts arc
  // seconds.
  if (u == 1) s /= 15;
  // For 1.25 seconds with one decimal, s = 20480 and (204800 + 8192) / 16384 = 13, printed as 1.3.
  // Nothing wraps after the rounding, so an unsigned angle just short of the circle can print as
  // 360 degrees.
  const std::int64_t n = (s * factor + Seconds_Unit / 2) / Seconds_Unit;  // s >= 0
  const std::int64_t w = n / factor;
  const std::int64_t r = n % factor;

  // Unit_Table holds the degree sign as a single Latin-1 byte, which would be invalid in this
  // UTF-8 result; its other characters are ASCII and can be taken as they are.
  const char* first = u == 1 ? "h" : "\xC2\xB0";  // the degree sign in UTF-8
  text += std::to_string(w / 3600) + first + Two_Digits((w / 60) % 60) + Unit_Table[u][1] + Two_Digits(w % 60);
  if (decimals > 0) {
    std::string fraction = std::to_string(r);
    fraction.insert(0, std::size_t(decimals) - fraction.size(), '0');
    text += "." + fraction;
  }
  text += Unit_Table[u][2];
  return text;
}

std::string Hours_Image_Of(Value item) {
  // A quarter circle gives 2**30 * 3 / 512 = 6 * 2**20, printed as 6.000000.
  return Fixed_Image(Rounded_Quotient(std::int64_t(item.Units) * 3, 512));  // units * 3 * 2**-29 h
}

std::string Signed_Degrees_Image_Of(Value item) {
  const Signed s = Signed_Of(item);
  // Both ends are allowed: +90 degrees is 2**30 units, and 2**30 * 45 / 512 = 90 * 2**20.
  if (s < -Signed(Quadrant.Units) || s > Signed(Quadrant.Units)) {
    throw Constraint_Error("declination or altitude outside +-90 degrees");
  }
  return Fixed_Image(Rounded_Quotient(std::int64_t(s) * 45, 512));  // units * 45 * 2**-29 degrees
}

std::string Unsigned_Degrees_Image_Of(Value item) {
  // One unit is less than half of 2**-20 degree, so Maximum rounds up and prints as 360.000000.
  return Fixed_Image(Rounded_Quotient(std::int64_t(item.Units) * 45, 512));
}

std::string Appended(const std::string& left, Unsigned right) {
  return left + Unsigned_Degrees_Image_Of(Value_Of(right));
}
// The argument's type alone picks the overload, and this one throws for angles beyond +-90
// degrees.
std::string Appended(const std::string& left, Signed right) { return left + Signed_Degrees_Image_Of(Value_Of(right)); }

Signed Interpolation_Of(Unsigned a, Unsigned a1, Unsigned a2, Signed v1, Signed v2) {
  // Also keeps the divisor below from being 0.
  if (a2 == a1) return v1;
  constexpr std::int64_t Low = std::numeric_limits<Signed>::min();
  constexpr std::int64_t High = std::numeric_limits<Signed>::max();
  const std::int64_t dv = std::int64_t(v2) - v1;
  // Must come before the product: with dv inside 32 signed bits and the angle difference below
  // 2**32, the product cannot overflow 64 bits.
  if (dv < Low || dv > High) throw Constraint_Error("interpolation difference out of range");
  // The unsigned subtractions carry the interval through 0. With a1 = 4294967286, a2 = 10, a = 0,
  // v1 = 100 and v2 = 200, this is 10 * 100 / 20 = 50 and the result 150. An angle outside the
  // interval is not clamped.
  const std::int64_t q = std::int64_t(Unsigned(a - a1)) * dv / std::int64_t(Unsigned(a2 - a1));
  if (q < Low || q > High) throw Constraint_Error("interpolation quotient out of range");
  const std::int64_t sum = v1 + q;
  if (sum < Low || sum > High) throw Constraint_Error("interpolation out of range");
  return Signed(sum);
}

// ---------------------------------------------------------------------------------------
// Parser. It works on the text's characters, so that a message quotes a character as it
// was written, whole, whatever its encoding.

namespace {

// The characters of a text: decoded from UTF-8 when it is written so (its byte-order mark
// passed over); otherwise, as a file without the mark may hold, one Latin-1 character a
// byte.
std::u32string Characters_Of(std::string_view text) {
  if (Strings::Is_Utf8_Encoded(text)) {
    const std::string_view data = Strings::Has_Bom_8(text) ? text.substr(Strings::Bom_8.size()) : text;
    std::u32string characters;
    std::size_t at = 0;
    while (at < data.size()) {
      const auto lead = static_cast<unsigned char>(data[at]);
      const std::size_t length = lead < 0x80   ? 1
                                 : lead < 0xC0 ? 0
                                 : lead < 0xE0 ? 2
                                 : lead < 0xF0 ? 3
                                 : lead < 0xF8 ? 4
                                               : 0;
      // A stray continuation byte or a cut-off sequence ends the loop early; at then falls short
      // of the size, and the whole text is read again as Latin-1.
      if (length == 0 || at + length > data.size()) break;
      // The mask keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for lengths 2, 3 and
      // 4. The bytes C2 B0 give 2, then 2 << 6 | 0x30 = 0xB0, the degree sign.
      char32_t code = length == 1 ? lead : lead & (0x7Fu >> length);
      std::size_t k = 1;
      for (; k < length && (static_cast<unsigned char>(data[at + k]) & 0xC0) == 0x80; ++k) {
        code = code << 6 | (static_cast<unsigned char>(data[at + k]) & 0x3Fu);
      }
      if (k < length) break;
      characters += code;
      at += length;
    }
    if (at == data.size()) return characters;
  }
  std::u32string characters;
  // Going through unsigned char matters where char is signed; otherwise 0xB0 would be
  // sign-extended and never match Degree_Sign.
  for (const char c : text) characters += static_cast<char32_t>(static_cast<unsigned char>(c));
  return characters;
}

// Characters in UTF-8.
std::string Utf8_Of(std::u32string_view characters) {
  std::string text;
  for (const char32_t c : characters) {
    if (c < 0x80) {
      text += static_cast<char>(c);
    } else if (c < 0x800) {
      text += static_cast<char>(0xC0 | c >> 6);
      text += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      text += static_cast<char>(0xE0 | c >> 12);
      text += static_cast<char>(0x80 | (c >> 6 & 0x3F));
      text += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      text += static_cast<char>(0xF0 | c >> 18);
      text += static_cast<char>(0x80 | (c >> 12 & 0x3F));
      text += static_cast<char>(0x80 | (c >> 6 & 0x3F));
      text += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return text;
}

constexpr char32_t Degree_Sign = U'\u00B0';

// Thrown when the message is already complete; Parsed passes it on unchanged.
struct Refusal {
  std::string message;
};
// Thrown for numbers that are malformed or too large; Parsed then quotes the entire text instead
// of one spot.
struct Illegal {};

class Parser {
 public:
  // Keeps only a reference, so the text must outlive the parser.
  Parser(const std::u32string& text, Units unit) : text_(text), unit_(unit) {}

  Value Parse() {
    const double value = Parse_Number();
    // Asked after Parse_Number, because a unit sign in the text may have replaced a default unit.
    if (Is_In_Hours()) return Of_Hours(value);
    return Of_Degrees(value);
  }

  Degrees Parse_Degrees() {
    const double value = Parse_Number();
    return Is_In_Hours() ? value * 15.0 : value;
  }

 private:
  // Names the field that may come next. A field closed by a seconds sign leads to At_End, and a
  // decimal point leaves the state alone, so no further field is read in either case.
  enum class State { At_Begin, At_Minutes, At_Seconds, At_End };

  // The text's number in its unit (degrees or hours), signed.
  double Parse_Number() {
    Skip_Blanks();
    bool negative = false;
    if (!At_End() && (Current() == '+' || Current() == '-')) {
      negative = Current() == '-';
      ++p_;
      Skip_Blanks();
    }
    First_Field();
    Skip_Blanks();
    if (state_ == State::At_Minutes) Second_Field();
    Skip_Blanks();
    if (state_ == State::At_Seconds) Third_Field();
    Skip_Blanks();
    if (!At_End()) Refuse("unexpected: " + Strings::Excerpt_Of(Utf8_Of(text_.substr(p_))));
    // The sign is applied last: the sum stays nonnegative while fields are added, so Add_Units
    // needs only an upper limit, and a text such as -0°30' keeps its minus and gives -0.5.
    if (negative) s_ = -s_;
    return double(s_) * (1.0 / double(Seconds_Unit)) * 0.0002777777777777778;
  }

  bool Is_In_Hours() const { return unit_ == Units::In_Hours || unit_ == Units::Default_Hours; }

  [[noreturn]] static void Refuse(std::string message) { throw Refusal{std::move(message)}; }

  bool At_End() const { return p_ >= text_.size(); }
  char32_t Current() const { return text_[p_]; }
  // The character under the cursor as the user wrote it.
  std::string Written() const { return Utf8_Of(text_.substr(p_, 1)); }
  bool Is_Blank() const { return !At_End() && Current() == ' '; }

  void Skip_Blanks() {
    while (Is_Blank()) ++p_;
    // Lets a text stop after any field: the following field is then not asked for.
    if (At_End()) state_ = State::At_End;
  }

  // True only for a settled unit, unlike Is_In_Hours, which also counts the default. While the
  // unit is a default, either family of signs is accepted; the first sign found settles it and
  // later ones must agree.
  bool Is_Degree_Kind() const { return unit_ == Units::In_Degrees; }
  bool Is_Hour_Kind() const { return unit_ == Units::In_Hours; }

  // An unsigned decimal number that fits a signed 32-bit integer.
  std::int64_t Number() {
    // Also guarantees that the cursor is inside the text, so Current can be read on the next line.
    if (text_.find_first_not_of(U' ', p_) == std::u32string::npos) Refuse("Number expected");
    if (Current() < '0' || Current() > '9') Refuse(Written() + " is not a number");
    std::int64_t n = 0;
    while (!At_End() && Current() >= '0' && Current() <= '9') {
      n = n * 10 + (Current() - '0');
      // Checked after each digit, so n never grows enough to overflow 64 bits.
      if (n > std::numeric_limits<std::int32_t>::max()) throw Illegal{};
      ++p_;
    }
    return n;
  }

  void Add(std::int64_t whole_seconds) { Add_Units(whole_seconds * Seconds_Unit); }
  void Add_Units(Seconds units) {
    s_ += units;
    // The limit is 1296000 seconds in either unit, which is 360 degrees or 360 hours.
    if (s_ > Full_Circle_Seconds) throw Illegal{};
  }

  static std::int64_t Checked_Product(std::int64_t n, std::int64_t factor) {
    if (n * factor > std::numeric_limits<std::int32_t>::max()) throw Illegal{};
    return n * factor;
  }

  // The digits behind a point; the number before it has been added as whole seconds.
  void Fraction() {
    ++p_;  // the point
    if (At_End()) throw Illegal{};
    const std::size_t first = p_;
    (void)Number();
    const std::string digits = "0." + Utf8_Of(text_.substr(first, p_ - first));
    double fraction = 0.0;
    // from_chars expects a point whatever the locale, which matches the text built above.
    const auto result = std::from_chars(digits.data(), digits.data() + digits.size(), fraction);
    if (result.ec != std::errc()) throw Illegal{};
    if (!At_End()) {
      while (Is_Blank()) ++p_;
      // The closing sign is optional and may follow blanks. A different character is left in place
      // for Parse_Number to refuse.
      if (!At_End()) {
        if (Current() == '"') {
          if (Is_Hour_Kind()) Refuse("s expected");
          unit_ = Units::In_Degrees;
          ++p_;
        } else if (Current() == 's') {
          if (Is_Degree_Kind()) Refuse("\" expected");
          unit_ = Units::In_Hours;
          ++p_;
        }
      }
    }
    // A fraction of .5 adds 8192 counts, so 15.5 seconds total 253952.
    Add_Units(Seconds_Of(fraction));
  }

  void First_Field() {
    const std::int64_t n = Number();
    // The end of the text counts as a blank, so a bare 12 means 12 degrees or hours.
    const char32_t c = At_End() ? U' ' : Current();
    switch (c) {
      case Degree_Sign:
      case 'd':
        if (Is_Hour_Kind()) Refuse("h, m or s expected");
        unit_ = Units::In_Degrees;
        [[fallthrough]];
      // A blank leaves the unit open: with a default of degrees, "12 30 15s" becomes hours at its
      // last character.
      case ' ':
        Add(Checked_Product(n, 3600));
        state_ = State::At_Minutes;
        break;
      case 'h':
        if (Is_Degree_Kind()) Refuse("\xC2\xB0, ' or \" expected");
        unit_ = Units::In_Hours;
        Add(Checked_Product(n, 3600));
        state_ = State::At_Minutes;
        break;
      case '\'':
        if (Is_Hour_Kind()) Refuse("h, m or s expected");
        unit_ = Units::In_Degrees;
        Add(Checked_Product(n, 60));
        state_ = State::At_Seconds;
        break;
      case 'm':
        if (Is_Degree_Kind()) Refuse("\xC2\xB0, ' or \" expected");
        unit_ = Units::In_Hours;
        Add(Checked_Product(n, 60));
        state_ = State::At_Seconds;
        break;
      case '"':
        if (Is_Hour_Kind()) Refuse("h, m or s expected");
        unit_ = Units::In_Degrees;
        Add(n);
        state_ = State::At_End;
        break;
      case 's':
        if (Is_Degree_Kind()) Refuse("\xC2\xB0, ' or \" expected");
        unit_ = Units::In_Hours;
        Add(n);
        state_ = State::At_End;
        break;
      // A number with a decimal point is taken as seconds in whichever field it stands, so 12.5
      // alone is 12.5 seconds.
      case '.':
        Add(n);
        Fraction();
        return;
      default:
        Refuse("unexpected: " + Written());
    }
    // Steps over the unit sign or blank; the decimal case returns earlier because Fraction has
    // already moved the cursor.
    if (!At_End()) ++p_;
  }

  void Second_Field() {
    const std::int64_t n = Number();
    const char32_t c = At_End() ? U' ' : Current();
    switch (c) {
      case '\'':
        if (Is_Hour_Kind()) Refuse("m or s expected");
        unit_ = Units::In_Degrees;
        [[fallthrough]];
      case ' ':
        Add(Checked_Product(n, 60));
        state_ = State::At_Seconds;
        break;
      case 'm':
        if (Is_Degree_Kind()) Refuse("' or \" expected");
        unit_ = Units::In_Hours;
        Add(Checked_Product(n, 60));
        state_ = State::At_Seconds;
        break;
      // Minutes may be left out: in 12°5" the second number goes straight to seconds.
      case '"':
        if (Is_Hour_Kind()) Refuse("m or s expected");
        unit_ = Units::In_Degrees;
        Add(n);
        state_ = State::At_End;
        break;
      case 's':
        if (Is_Degree_Kind()) Refuse("' or \" expected");
        unit_ = Units::In_Hours;
        Add(n);
        state_ = State::At_End;
        break;
      case '.':
        Add(n);
        Fraction();
        return;
      default:
        Refuse("unexpected: " + Written());
    }
    if (!At_End()) ++p_;
  }

  void Third_Field() {
    const std::int64_t n = Number();
    const char32_t c = At_End() ? U' ' : Current();
    switch (c) {
      case '"':
        if (Is_Hour_Kind()) Refuse("s expected");
        unit_ = Units::In_Degrees;
        break;
      case 's':
        if (Is_Degree_Kind()) Refuse("\" expected");
        unit_ = Units::In_Hours;
        break;
      case ' ':
        break;
      case '.':
        Add(n);
        Fraction();
        return;
      default:
        Refuse("unexpected: " + Written());
    }
    Add(n);
    if (!At_End()) ++p_;
  }

  const std::u32string& text_;
  Units unit_;
  // Index of the next unread character; it only moves forward.
  std::size_t p_ = 0;
  State state_ = State::At_Begin;
  Seconds s_ = 0;
};

}  // namespace

namespace {

template <typename Result>
Result Parsed(const std::string& the_image, Units with_units, Result (Parser::*parse)()) {
  // Declared outside the try block because both the parser and the illegal value message use it.
  const std::u32string text = Characters_Of(the_image);
  std::string message;
  try {
    Parser parser(text, with_units);
    return (parser.*parse)();
  } catch (const Refusal& refusal) {
    message = refusal.message;
  } catch (...) {
    message = "illegal value: " + Strings::Excerpt_Of(Utf8_Of(text));
  }
  // Must not return, since no value follows it.
  Error::Raise_With(message);
}

}  // namespace

Value Value_Of(const std::string& the_image, Units with_units) { return Parsed(the_image, with_units, &Parser::Parse); }

Degrees Degrees_Of(const std::string& the_image, Units with_units) {
  return Parsed(the_image, with_units, &Parser::Parse_Degrees);
}

}  // namespace Angle
