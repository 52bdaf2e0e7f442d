// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "foundation/unsigned.h"

#include <gtest/gtest.h>

namespace {

using namespace Unsigned;

TEST(Unsigned, Images) {
  EXPECT_EQ(Image_Of(0u), "0");
  EXPECT_EQ(Image_Of(Quadword{18446744073709551615u}), "18446744073709551615");
  EXPECT_EQ(Hex_Image_Of(Byte{10}), "0A");
  EXPECT_EQ(Hex_Image_Of(Word{10}), "000A");
  EXPECT_EQ(Hex_Image_Of(Longword{0x00ABCDEF}), "00ABCDEF");
  EXPECT_EQ(Hex_Image_Of(Quadword{0x0102030405060708}), "0102030405060708");
  EXPECT_EQ(Hex_Image_Of(Byte_String{1, 162, 255}), "01 A2 FF");
  EXPECT_EQ(Hex_Image_Of(Byte_Null_String), "");
  EXPECT_EQ(Hex_Image_Of(Word_String{1, 0xBEEF}), "0001 BEEF");
  EXPECT_EQ(Hex_Image_Of(Longword_String{1, 0xCAFEBABE}), "00000001 CAFEBABE");
}

TEST(Unsigned, HexValuesAreBasedLiterals) {
  struct Case {
    const char* text;
    bool valid;
    Quadword value;
  } const cases[] = {
      {"0", true, 0},   {"ff", true, 255},  {"1_F", true, 31}, {"00FF", true, 255}, {"", false, 0},   {"_1", false, 0},
      {"1_", false, 0}, {"1__2", false, 0}, {"0x1", false, 0}, {" 1", false, 0},    {"-1", false, 0}, {"G", false, 0},
  };
  for (const Case& c : cases) {
    if (c.valid) {
      EXPECT_EQ(Hex_Value_Of<Quadword>(c.text), c.value) << c.text;
    } else {
      EXPECT_THROW((void)Hex_Value_Of<Quadword>(c.text), Constraint_Error) << c.text;
    }
  }
  EXPECT_EQ(Hex_Value_Of<Byte>("FF"), 255);
  EXPECT_THROW((void)Hex_Value_Of<Byte>("1FF"), Constraint_Error);
  EXPECT_EQ(Hex_Value_Of<Word>("FFFF"), 0xFFFF);
  EXPECT_THROW((void)Hex_Value_Of<Word>("10000"), Constraint_Error);
  EXPECT_EQ(Hex_Value_Of<Longword>("ffffFFFF"), 0xFFFFFFFFu);
  EXPECT_THROW((void)Hex_Value_Of<Longword>("100000000"), Constraint_Error);
  EXPECT_EQ(Hex_Value_Of<Quadword>("FFFF_FFFF_FFFF_FFFF"), 0xFFFFFFFFFFFFFFFFu);
  EXPECT_THROW((void)Hex_Value_Of<Quadword>("1_0000_0000_0000_0000"), Constraint_Error);
}

TEST(Unsigned, HexByteStrings) {
  EXPECT_EQ(Hex_Value_Of<Byte_String>(" 01  a2 FF "), (Byte_String{1, 162, 255}));
  EXPECT_EQ(Hex_Value_Of<Byte_String>("   "), Byte_Null_String);
  EXPECT_EQ(Hex_Value_Of<Byte_String>(""), Byte_Null_String);
  EXPECT_THROW((void)Hex_Value_Of<Byte_String>("1 G2"), String_Image_Error);
  EXPECT_THROW((void)Hex_Value_Of<Byte_String>("01 100"), String_Image_Error);
}

TEST(Unsigned, Packing) {
  const Byte_String b12345678{0x78, 0x56, 0x34, 0x12};
  EXPECT_EQ(Longword_Of(b12345678), 0x12345678u);
  EXPECT_EQ(Longword_Of_Big_Endian(b12345678), 0x78563412u);
  EXPECT_EQ(Longword_Of_Big_Endian(Byte_String{1, 2, 3, 4, 5}), 0x02030405u);
  EXPECT_EQ(Longword_Of(Byte_String{1, 2, 3, 4, 5}), 0x04030201u);
  EXPECT_EQ(Longword_Of(Byte_Null_String), 0u);
  EXPECT_EQ(Word_Of(Byte_String{1, 2, 0}), 0x0201);
  EXPECT_THROW((void)Word_Of(Byte_String{1, 2, 3}), Constraint_Error);
  EXPECT_EQ(Word_Of_Big_Endian(Byte_String{0, 1, 2}), 0x0102);
  EXPECT_THROW((void)Word_Of_Big_Endian(Byte_String{3, 1, 2}), Constraint_Error);
  EXPECT_EQ(Longword_Of(Word_String{0x5678, 0x1234, 0xFFFF}), 0x12345678u);
  EXPECT_EQ(Quadword_Of(Byte_String{8, 7, 6, 5, 4, 3, 2, 1, 9}), 0x0102030405060708u);
  EXPECT_EQ(Quadword_Of_Big_Endian(Byte_String{9, 1, 2, 3, 4, 5, 6, 7, 8}), 0x0102030405060708u);
  EXPECT_EQ(Quadword_Of(Word_String{0x0708, 0x0506, 0x0304, 0x0102}), 0x0102030405060708u);
  EXPECT_EQ(Quadword_Of(Longword_String{0x05060708, 0x01020304}), 0x0102030405060708u);
  EXPECT_EQ(Quadword_Of(Longword_String{0x05060708}), 0x05060708u);
  EXPECT_THROW((void)Quadword_Of(Longword_String{1, 2, 3}), Constraint_Error);
  EXPECT_EQ(Quadword_Of(0x01020304u, 0x05060708u), 0x0102030405060708u);
}

TEST(Unsigned, UnpackingAndParts) {
  const Quadword q = 0x0102030405060708u;
  EXPECT_EQ(Byte_String_Of(q), (Byte_String{8, 7, 6, 5, 4, 3, 2, 1}));
  EXPECT_EQ(Word_String_Of(q), (Word_String{0x0708, 0x0506, 0x0304, 0x0102}));
  EXPECT_EQ(Longword_String_Of(q), (Longword_String{0x05060708, 0x01020304}));
  EXPECT_EQ(Byte_String_Of(Longword{0x01020304}), (Byte_String{4, 3, 2, 1}));
  EXPECT_EQ(Byte_String_Of(Word{0x0102}), (Byte_String{2, 1}));
  EXPECT_EQ(Word_String_Of(Longword{0x01020304}), (Word_String{0x0304, 0x0102}));
  EXPECT_EQ(Byte_String_Of(Longword_String{0x01020304, 0x0A0B0C0D}), (Byte_String{4, 3, 2, 1, 0xD, 0xC, 0xB, 0xA}));
  EXPECT_EQ(Most_Significant_Longword_Of(q), 0x01020304u);
  EXPECT_EQ(Least_Significant_Longword_Of(q), 0x05060708u);
  EXPECT_EQ(Least_Significant_Word_Of(q), 0x0708);
  for (const Quadword v : {Quadword{0}, q, ~Quadword{0}}) {
    EXPECT_EQ(Quadword_Of(Byte_String_Of(v)), v);
    EXPECT_EQ(Quadword_Of(Word_String_Of(v)), v);
    EXPECT_EQ(Quadword_Of(Longword_String_Of(v)), v);
  }
}

TEST(Unsigned, SwapsAndSignedViews) {
  EXPECT_EQ(Swap(Longword{0x11223344}), 0x44332211u);
  EXPECT_EQ(Swap(Word{0x1122}), 0x2211);
  EXPECT_EQ(Swap(Quadword{0x1122334455667788}), 0x8877665544332211u);
  EXPECT_EQ(static_cast<Longword>(Big_Endian_Of(Longword{0x11223344})), 0x44332211u);
  EXPECT_EQ(Swap(Big_Endian_Of(Word{0x1234})), 0x1234);
  EXPECT_EQ(Swap(Big_Endian_Of(Longword{0x12345678})), 0x12345678u);
  EXPECT_EQ(Swap(Big_Endian_Of(Quadword{0x123456789})), 0x123456789u);
  EXPECT_EQ(Longword_Of(std::int32_t{-1}), 0xFFFFFFFFu);
  EXPECT_EQ(To_Integer(0x80000000u), INT32_MIN);
  EXPECT_EQ(To_Integer(0xFFFFFFFEu), -2);
}

TEST(Unsigned, CharactersAndMemory) {
  EXPECT_EQ(Byte_String_Of(std::string_view("A\xFF")), (Byte_String{0x41, 0xFF}));
  EXPECT_EQ(String_Of(Byte_String{0x41, 0, 0xFF}), std::string("A\0\xFF", 3));
  const std::uint32_t memory = 0x04030201;
  EXPECT_EQ(Byte_String_Of(&memory, 3), (Byte_String{1, 2, 3}));
  EXPECT_EQ(Byte_String_Of(&memory, 0), Byte_Null_String);
  EXPECT_EQ(Byte_Of(&memory), 1);
}

TEST(Unsigned, SplitOfADuration) {
  using namespace std::chrono_literals;
  struct Case {
    std::chrono::duration<double> time;
    Quadword seconds;
    Longword nanoseconds;
  } const cases[] = {{2.75s, 2, 750000000}, {0.3s, 0, 300000000}, {0s, 0, 0}, {59.999999999s, 59, 999999999}};
  for (const Case& c : cases) {
    const Split_Time split = Split(c.time);
    EXPECT_EQ(split.The_Seconds, c.seconds) << c.time.count();
    EXPECT_EQ(split.The_Nanoseconds, c.nanoseconds) << c.time.count();
  }
  const Split_Time exact = Split(std::chrono::nanoseconds(5'000'000'001));
  EXPECT_EQ(exact.The_Seconds, 5u);
  EXPECT_EQ(exact.The_Nanoseconds, 1u);
  EXPECT_THROW((void)Split(std::chrono::nanoseconds(-1)), Constraint_Error);
}

}  // namespace
