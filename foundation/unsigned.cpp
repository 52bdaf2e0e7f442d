// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "foundation/unsigned.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace Unsigned {

namespace {

constexpr char Hex_Digits[] = "0123456789ABCDEF";

// Works from the right, taking the lowest four bits each time, and the prefilled zeros supply the
// full width: 0x2A with 4 digits gives "002A". Bits above the given width would be dropped, so
// each caller passes two digits per byte of its type.
std::string Hex_Of(Quadword the_value, int digits) {
  std::string image(static_cast<std::size_t>(digits), '0');
  for (int i = digits - 1; i >= 0; --i) {
    image[static_cast<std::size_t>(i)] = Hex_Digits[the_value & 0xF];
    the_value >>= 4;
  }
  return image;
}

template <typename Array>
std::string Hex_Image_Of_Array(const Array& the_string) {
  std::string image;
  // The element keeps its own type, and that type picks the scalar Hex_Image_Of overload and with
  // it the width. An element's image is never empty, so an empty result reliably marks the first
  // element, which gets no blank before it.
  for (const auto element : the_string) {
    if (!image.empty()) image += Space;
    image += Hex_Image_Of(element);
  }
  return image;
}

// The value of a based literal 16#The_String#, at most Limit.
Quadword Hex_Of_Limited(std::string_view the_string, Quadword limit) {
  Quadword value = 0;
  bool digit_before = false;  // an underscore must stand between two digits
  for (const char c : the_string) {
    unsigned digit = 0;
    if (c >= '0' && c <= '9') {
      digit = static_cast<unsigned>(c - '0');
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<unsigned>(c - 'A' + 10);
    } else if (c >= 'a' && c <= 'f') {
      // Each range of digits is tested separately, so letters in either case yield 10 to 15.
      digit = static_cast<unsigned>(c - 'a' + 10);
    } else if (c == '_' && digit_before) {
      // Clearing the flag makes a second underscore in a row fall through to the error branch, as
      // a leading one does.
      digit_before = false;
      continue;
    } else {
      throw Constraint_Error("not a hexadecimal number");
    }
    // Tests before multiplying, so the value cannot wrap even when the limit is the largest
    // quadword. With limit 255, value 15 and digit 15 pass because (255 - 15) / 16 = 15; a further
    // digit 0 fails because 255 exceeds 15. The limit must be at least 15 for the subtraction to
    // hold. Leading zeros never trip it, so a long text can still be in range.
    if (value > (limit - digit) / 16) throw Constraint_Error("hexadecimal number out of range");
    value = value * 16 + digit;
    digit_before = true;
  }
  // Still false here means the text was empty or ended in an underscore.
  if (!digit_before) throw Constraint_Error("not a hexadecimal number");
  return value;
}

// Little-endian: the first element is the least significant.
template <typename Array>
Quadword Little_Endian_Of(const Array& the_string, std::size_t elements) {
  constexpr int bits = std::numeric_limits<typename Array::value_type>::digits;
  Quadword value = 0;
  const std::size_t n = std::min(elements, the_string.size());
  // Runs from the last counted element down, so element 0 ends up in the lowest bits: bytes 34 12
  // give 0x1234. Elements beyond the count are ignored, and a short array leaves the high part 0.
  // Callers keep elements times bits within 64.
  for (std::size_t i = n; i > 0; --i) value = (value << bits) | the_string[i - 1];
  return value;
}

// Big-endian: the first element is the most significant; only the last ones count.
Quadword Big_Endian_Of_Bytes(const Byte_String& the_string, std::size_t bytes) {
  Quadword value = 0;
  // Extra elements are skipped at the front, because the least significant ones stand at the end.
  // For bytes 01 12 34 and a count of 2, first is 1 and the result is 0x1234. A short array is
  // taken whole, as if zeros preceded it.
  const std::size_t first = the_string.size() > bytes ? the_string.size() - bytes : 0;
  for (std::size_t i = first; i < the_string.size(); ++i) value = (value << 8) | the_string[i];
  return value;
}

template <typename Array>
Array Little_Endian_String_Of(Quadword the_value, std::size_t elements) {
  constexpr int bits = std::numeric_limits<typename Array::value_type>::digits;
  // The parentheses ask for that many elements; braces would be read as a list holding the count
  // as a value.
  Array result(elements);
  for (auto& element : result) {
    // The cast keeps the low bits and the shift brings down the next ones, so 0x1234 as two bytes
    // gives 34 12. This is the inverse of Little_Endian_Of for the same count.
    element = static_cast<typename Array::value_type>(the_value);
    the_value >>= bits;
  }
  return result;
}

}  // namespace

std::string Image_Of(Quadword the_value) { return std::to_string(the_value); }

// The digit count is what sets the width, since the value itself is widened to a quadword on the
// way in.
std::string Hex_Image_Of(Byte the_value) { return Hex_Of(the_value, 2); }
std::string Hex_Image_Of(Word the_value) { return Hex_Of(the_value, 4); }
std::string Hex_Image_Of(Longword the_value) { return Hex_Of(the_value, 8); }
std::string Hex_Image_Of(Quadword the_value) { return Hex_Of(the_value, 16); }

std::string Hex_Image_Of(const Byte_String& the_string) { return Hex_Image_Of_Array(the_string); }
std::string Hex_Image_Of(const Word_String& the_string) { return Hex_Image_Of_Array(the_string); }
std::string Hex_Image_Of(const Longword_String& the_string) { return Hex_Image_Of_Array(the_string); }

template <>
Byte Hex_Value_Of<Byte>(std::string_view the_string) {
  // The limit passed in makes the narrowing cast lossless: "FF" gives 255 and "100" throws instead
  // of being cut to 0. The other widths work the same way.
  return static_cast<Byte>(Hex_Of_Limited(the_string, std::numeric_limits<Byte>::max()));
}

template <>
Word Hex_Value_Of<Word>(std::string_view the_string) {
  return static_cast<Word>(Hex_Of_Limited(the_string, std::numeric_limits<Word>::max()));
}

template <>
Longword Hex_Value_Of<Longword>(std::string_view the_string) {
  return static_cast<Longword>(Hex_Of_Limited(the_string, std::numeric_limits<Longword>::max()));
}

template <>
Quadword Hex_Value_Of<Quadword>(std::string_view the_string) {
  return Hex_Of_Limited(the_string, std::numeric_limits<Quadword>::max());
}

template <>
Byte_String Hex_Value_Of<Byte_String>(std::string_view the_string) {
  Byte_String result;
  std::size_t i = 0;
  while (i < the_string.size()) {
    // Only the blank separates groups. A tab or line end becomes part of a group and makes it
    // fail.
    if (the_string[i] == Space) {
      ++i;
      continue;
    }
    std::size_t end = the_string.find(Space, i);
    if (end == std::string_view::npos) end = the_string.size();
    try {
      // A group may be any text the Byte parser takes, so "a" counts as 0A and "001" as 01. The
      // range error is turned into String_Image_Error, and no partial result is returned.
      result.push_back(Hex_Value_Of<Byte>(the_string.substr(i, end - i)));
    } catch (const Constraint_Error&) {
      QV_RAISE(String_Image_Error);
    }
    // Continues at the blank that ended the group, which the next pass skips, or at the end of the
    // text, which ends the loop.
    i = end;
  }
  return result;
}

Word Word_Of(const Byte_String& the_string) {
  // Extra high bytes are allowed as long as they are 0: 34 12 00 gives 0x1234, while 34 12 01
  // throws. The longword and quadword packings from bytes make no such check and ignore the
  // excess.
  for (std::size_t i = 2; i < the_string.size(); ++i) {
    if (the_string[i] != 0) throw Constraint_Error("value exceeds a word");
  }
  return static_cast<Word>(Little_Endian_Of(the_string, 2));
}

Word Word_Of_Big_Endian(const Byte_String& the_string) {
  // Here the excess stands at the front. Writing i + 2 < size avoids size - 2, which would wrap
  // for arrays of fewer than two bytes.
  for (std::size_t i = 0; i + 2 < the_string.size(); ++i) {
    if (the_string[i] != 0) throw Constraint_Error("value exceeds a word");
  }
  return static_cast<Word>(Big_Endian_Of_Bytes(the_string, 2));
}

Longword Longword_Of(const Byte_String& the_string) { return static_cast<Longword>(Little_Endian_Of(the_string, 4)); }

Longword Longword_Of_Big_Endian(const Byte_String& the_string) {
  return static_cast<Longword>(Big_Endian_Of_Bytes(the_string, 4));
}

Longword Longword_Of(const Word_String& the_string) { return static_cast<Longword>(Little_Endian_Of(the_string, 2)); }

Quadword Quadword_Of(const Byte_String& the_string) { return Little_Endian_Of(the_string, 8); }

Quadword Quadword_Of_Big_Endian(const Byte_String& the_string) { return Big_Endian_Of_Bytes(the_string, 8); }

Quadword Quadword_Of(const Word_String& the_string) { return Little_Endian_Of(the_string, 4); }

Quadword Quadword_Of(const Longword_String& the_string) {
  // The element count decides here, so a third longword throws even if it is 0, unlike the surplus
  // bytes in Word_Of.
  if (the_string.size() > 2) throw Constraint_Error("more than two longwords");
  return Little_Endian_Of(the_string, 2);
}

Quadword Quadword_Of(Longword most_significant, Longword least_significant) {
  // The cast has to come before the shift, because shifting a 32-bit value by 32 is undefined. The
  // shift binds tighter than the or, so the low half drops into the cleared bits.
  return static_cast<Quadword>(most_significant) << 32 | least_significant;
}

Byte_String Byte_String_Of(Word the_value) { return Little_Endian_String_Of<Byte_String>(the_value, 2); }
Byte_String Byte_String_Of(Longword the_value) { return Little_Endian_String_Of<Byte_String>(the_value, 4); }
Byte_String Byte_String_Of(Quadword the_value) { return Little_Endian_String_Of<Byte_String>(the_value, 8); }

Byte_String Byte_String_Of(const Longword_String& the_string) {
  Byte_String result;
  result.reserve(4 * the_string.size());
  for (const Longword element : the_string) {
    // Longwords keep their order and each is unpacked low byte first, so 0x04030201 followed by
    // 0x08070605 gives 01 to 08 in sequence.
    const Byte_String bytes = Byte_String_Of(element);
    result.insert(result.end(), bytes.begin(), bytes.end());
  }
  return result;
}

Word_String Word_String_Of(Longword the_value) { return Little_Endian_String_Of<Word_String>(the_value, 2); }
Word_String Word_String_Of(Quadword the_value) { return Little_Endian_String_Of<Word_String>(the_value, 4); }
Longword_String Longword_String_Of(Quadword the_value) {
  return Little_Endian_String_Of<Longword_String>(the_value, 2);
}

// The compiler builtins reverse the bytes unconditionally, so swapping twice restores the value:
// 0x1234 becomes 0x3412 and back.
Word Swap(Word the_value) { return __builtin_bswap16(the_value); }
Longword Swap(Longword the_value) { return __builtin_bswap32(the_value); }
Quadword Swap(Quadword the_value) { return __builtin_bswap64(the_value); }
// The cast selects the plain overload; without it the call would resolve to this same function and
// recurse without end.
Word Swap(Big_Endian_Word the_value) { return Swap(static_cast<Word>(the_value)); }
Longword Swap(Big_Endian_Longword the_value) { return Swap(static_cast<Longword>(the_value)); }
Quadword Swap(Big_Endian_Quadword the_value) { return Swap(static_cast<Quadword>(the_value)); }
Big_Endian_Word Big_Endian_Of(Word the_value) { return static_cast<Big_Endian_Word>(Swap(the_value)); }
Big_Endian_Longword Big_Endian_Of(Longword the_value) { return static_cast<Big_Endian_Longword>(Swap(the_value)); }
Big_Endian_Quadword Big_Endian_Of(Quadword the_value) { return static_cast<Big_Endian_Quadword>(Swap(the_value)); }

// Each char is converted modulo 256, so a negative char of -23 becomes 233. The copy goes by
// length, so zero bytes inside the text are kept.
Byte_String Byte_String_Of(std::string_view the_string) { return Byte_String(the_string.begin(), the_string.end()); }

std::string String_Of(const Byte_String& the_string) { return std::string(the_string.begin(), the_string.end()); }

Byte_String Byte_String_Of(const void* the_address, std::size_t the_size) {
  const auto* const first = static_cast<const Byte*>(the_address);
  // With size 0 the address is not used and may be null. Otherwise the caller must make sure that
  // the_size bytes are readable there.
  return the_size == 0 ? Byte_String{} : Byte_String(first, first + the_size);
}

Byte Byte_Of(const void* the_address) { return *static_cast<const Byte*>(the_address); }

Split_Time Split(std::chrono::nanoseconds the_time) {
  // Refused first, because the casts to unsigned below would turn a negative count into a huge
  // one.
  if (the_time.count() < 0) throw Constraint_Error("negative duration");
  const auto seconds = std::chrono::floor<std::chrono::seconds>(the_time);
  // The remainder after floor is below one second, so it fits a longword: 1_500_000_000 ns gives 1
  // and 500_000_000.
  return {static_cast<Quadword>(seconds.count()), static_cast<Longword>((the_time - seconds).count())};
}

Split_Time Split(std::chrono::duration<double> the_time) {
  // The negated comparison also catches NaN, for which every ordering test is false. The upper
  // bound keeps the nanosecond count below about 9.22e18, the most a signed 64-bit count can hold,
  // and rejects infinity too.
  if (!(the_time.count() >= 0.0) || the_time.count() >= 9.2e9) throw Constraint_Error("duration out of range");
  // Rounding before the split lets a carry reach the seconds: 0.9999999999 s becomes 1_000_000_000
  // ns and so 1 s and 0 ns, never a nanosecond part of a full second.
  return Split(std::chrono::round<std::chrono::nanoseconds>(the_time));
}

}  // namespace Unsigned
