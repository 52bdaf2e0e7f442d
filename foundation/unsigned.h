// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// Unsigned machine quantities (bytes, 16-bit words, 32-bit longwords, 64-bit
// quadwords and arrays of them) and the conversions the communication code needs:
// decimal and hexadecimal images, hexadecimal parsing, little- and big-endian packing,
// byte swaps and the split of a duration.
//
// "Little-endian" means that the first element of an array is the least significant
// part of the number, "big-endian" that it is the most significant. Hexadecimal
// images are upper case and always have the full width of their type. Arrays are
// std::vectors; element 1 of the array is [0].
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/exceptions.h"

namespace Unsigned {

using Byte = std::uint8_t;
using Word = std::uint16_t;
using Longword = std::uint32_t;
using Quadword = std::uint64_t;

// Values held with their bytes in big-endian order; only the swaps convert.
enum class Big_Endian_Word : std::uint16_t {};
enum class Big_Endian_Longword : std::uint32_t {};
enum class Big_Endian_Quadword : std::uint64_t {};

using Byte_String = std::vector<Byte>;
using Word_String = std::vector<Word>;
using Longword_String = std::vector<Longword>;

inline const Byte_String Byte_Null_String{};
inline const Word_String Word_Null_String{};
inline const Longword_String Longword_Null_String{};

constexpr char Space = ' ';

QV_DECLARE_EXCEPTION(String_Image_Error, "Unsigned.String_Image_Error");

// Decimal digits, no sign, no blank (Byte, Word, Longword, Natural and Quadword alike).
std::string Image_Of(Quadword the_value);

// Full-width upper-case hexadecimal: 2, 4, 8 or 16 digits.
std::string Hex_Image_Of(Byte the_value);
std::string Hex_Image_Of(Word the_value);
std::string Hex_Image_Of(Longword the_value);
std::string Hex_Image_Of(Quadword the_value);

// The elements' images separated by one blank; "" for no element.
std::string Hex_Image_Of(const Byte_String& the_string);
std::string Hex_Image_Of(const Word_String& the_string);
std::string Hex_Image_Of(const Longword_String& the_string);

// The_String read as a base-16 number: hexadecimal digits in either case, optionally
// with single underscores between digits, and nothing else. A Constraint_Error when it
// is not one or the value exceeds the result type:
//   Unsigned::Hex_Value_Of<Unsigned::Word>("1f_FF")
// For Byte_String: blank-separated groups, each read as a Byte, e.g. " 01 a2  FF ";
// any bad group raises String_Image_Error; an empty or blank text gives no bytes.
template <typename Result>
Result Hex_Value_Of(std::string_view the_string);
template <>
Byte Hex_Value_Of<Byte>(std::string_view the_string);
template <>
Word Hex_Value_Of<Word>(std::string_view the_string);
template <>
Longword Hex_Value_Of<Longword>(std::string_view the_string);
template <>
Quadword Hex_Value_Of<Quadword>(std::string_view the_string);
template <>
Byte_String Hex_Value_Of<Byte_String>(std::string_view the_string);

// Packing; an empty array gives 0.
Word Word_Of(const Byte_String& the_string);                     // a Constraint_Error above 65535
Word Word_Of_Big_Endian(const Byte_String& the_string);          // a Constraint_Error above 65535
Longword Longword_Of(const Byte_String& the_string);             // the first 4 bytes count
Longword Longword_Of_Big_Endian(const Byte_String& the_string);  // the last 4 bytes count
Longword Longword_Of(const Word_String& the_string);             // the first 2 words count
Quadword Quadword_Of(const Byte_String& the_string);             // the first 8 bytes count
Quadword Quadword_Of_Big_Endian(const Byte_String& the_string);  // the last 8 bytes count
Quadword Quadword_Of(const Word_String& the_string);             // the first 4 words count
// The first element is the low half, the second the high half (a missing one counts
// as 0); more than 2 elements is a Constraint_Error.
Quadword Quadword_Of(const Longword_String& the_string);
Quadword Quadword_Of(Longword most_significant, Longword least_significant);

// Unpacking, little-endian.
Byte_String Byte_String_Of(Word the_value);                     // 2 bytes
Byte_String Byte_String_Of(Longword the_value);                 // 4 bytes
Byte_String Byte_String_Of(Quadword the_value);                 // 8 bytes
Byte_String Byte_String_Of(const Longword_String& the_string);  // 4 bytes per longword
Word_String Word_String_Of(Longword the_value);                 // 2 words
Word_String Word_String_Of(Quadword the_value);                 // 4 words
Longword_String Longword_String_Of(Quadword the_value);         // 2 longwords

// Parts of a quadword.
constexpr Longword Most_Significant_Longword_Of(Quadword the_value) { return static_cast<Longword>(the_value >> 32); }
constexpr Longword Least_Significant_Longword_Of(Quadword the_value) { return static_cast<Longword>(the_value); }
constexpr Word Least_Significant_Word_Of(Quadword the_value) { return static_cast<Word>(the_value); }

// Byte swaps.
Word Swap(Word the_value);
Longword Swap(Longword the_value);
Quadword Swap(Quadword the_value);
Word Swap(Big_Endian_Word the_value);
Longword Swap(Big_Endian_Longword the_value);
Quadword Swap(Big_Endian_Quadword the_value);
Big_Endian_Word Big_Endian_Of(Word the_value);
Big_Endian_Longword Big_Endian_Of(Longword the_value);
Big_Endian_Quadword Big_Endian_Of(Quadword the_value);

// The same 32 bits, unsigned or signed.
constexpr Longword Longword_Of(std::int32_t the_integer) { return static_cast<Longword>(the_integer); }
constexpr std::int32_t To_Integer(Longword the_longword) { return static_cast<std::int32_t>(the_longword); }

// Character codes and back.
Byte_String Byte_String_Of(std::string_view the_string);
std::string String_Of(const Byte_String& the_string);

// A copy of The_Size bytes of memory at The_Address, and the byte at The_Address.
Byte_String Byte_String_Of(const void* the_address, std::size_t the_size);
Byte Byte_Of(const void* the_address);

// The whole seconds of a non-negative duration and the remaining nanoseconds.
struct Split_Time {
  Quadword The_Seconds;
  Longword The_Nanoseconds;  // 0 .. 999_999_999
};
Split_Time Split(std::chrono::nanoseconds the_time);
// Rounded to the nanosecond first.
Split_Time Split(std::chrono::duration<double> the_time);

}  // namespace Unsigned
