// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// Small PNG pictures that the horizon tests write: any colour type, depth and
// interlacing, each pixel given by a function of its column and its row from the top.
#pragma once

#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace Pictures {

struct Format {
  int color_type = PNG_COLOR_TYPE_RGB_ALPHA;
  int bit_depth = 8;
  int interlace = PNG_INTERLACE_NONE;
};

// Alpha of the pixel in column X, row Y counted from the top; the colour channels are
// filled with a pattern, every sample at the format's depth.
using Alpha_Of = std::function<int(std::uint32_t x, std::uint32_t y)>;

inline void Write(const std::string& name, std::uint32_t width, std::uint32_t height, const Alpha_Of& alpha,
                  Format format = {}) {
  std::FILE* file = std::fopen(name.c_str(), "wb");
  if (file == nullptr) throw std::runtime_error("cannot write " + name);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  int samples = 4;
  switch (format.color_type) {
    case PNG_COLOR_TYPE_RGB:
      samples = 3;
      break;
    case PNG_COLOR_TYPE_GRAY:
      samples = 1;
      break;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
      samples = 2;
      break;
    case PNG_COLOR_TYPE_PALETTE:
      samples = 1;
      break;
    default:
      break;
  }
  const int bytes = format.bit_depth == 16 ? 2 : 1;
  std::vector<std::vector<png_byte>> rows(height, std::vector<png_byte>(std::size_t(width) * samples * bytes));
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      for (int s = 0; s < samples; ++s) {
        const bool is_alpha = s == samples - 1 && (format.color_type & PNG_COLOR_MASK_ALPHA) != 0;
        const int value = is_alpha ? alpha(x, y) : int((x * 7 + y * 3 + s) % 200);
        png_byte* sample = &rows[y][(std::size_t(x) * samples + s) * bytes];
        sample[0] = png_byte(format.color_type == PNG_COLOR_TYPE_PALETTE ? 0 : value);
        if (bytes == 2) sample[1] = png_byte(value);
      }
    }
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    throw std::runtime_error("cannot encode " + name);
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, width, height, format.bit_depth, format.color_type, format.interlace,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_color palette[1] = {{10, 20, 30}};
  if (format.color_type == PNG_COLOR_TYPE_PALETTE) {
    png_set_PLTE(png, info, palette, 1);
    png_byte transparency[1] = {0};
    png_set_tRNS(png, info, transparency, 1, nullptr);
  }
  std::vector<png_bytep> pointers;
  for (auto& row : rows) pointers.push_back(row.data());
  png_set_rows(png, info, pointers.data());
  png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
  png_destroy_write_struct(&png, &info);
  std::fclose(file);
}

// A PNG chunk with its length and check sum.
inline std::string Chunk(const std::string& type, const std::string& data) {
  std::string chunk;
  const std::uint32_t length = static_cast<std::uint32_t>(data.size());
  for (int shift = 24; shift >= 0; shift -= 8) chunk += char(length >> shift);
  chunk += type + data;
  const std::uint32_t crc = static_cast<std::uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(chunk.data() + 4), static_cast<uInt>(chunk.size() - 4)));
  for (int shift = 24; shift >= 0; shift -= 8) chunk += char(crc >> shift);
  return chunk;
}

// The signature and header of an 8-bit RGBA picture of that size, with no pixels.
inline std::string Header_Only(std::uint32_t width, std::uint32_t height) {
  std::string ihdr;
  for (const std::uint32_t value : {width, height}) {
    for (int shift = 24; shift >= 0; shift -= 8) ihdr += char(value >> shift);
  }
  ihdr += std::string("\x08\x06\x00\x00\x00", 5);
  return std::string("\x89PNG\r\n\x1A\n", 8) + Chunk("IHDR", ihdr) + Chunk("IEND", "");
}

}  // namespace Pictures
