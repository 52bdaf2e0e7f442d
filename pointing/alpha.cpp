// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "pointing/alpha.h"

#include <png.h>

#include <atomic>
#include <csetjmp>
#include <cstdio>
#include <memory>

#include "foundation/file.h"

namespace Alpha {

namespace {

std::atomic<Row> The_Last_Row{0};

constexpr std::uint8_t Opaque_From = 245;

// libpng reports every error through this routine, which must not return: it goes back
// to the setjmp of the decoding step under way. Only C frames of libpng lie between.
struct Failure {
  char reason[128] = "decoding failed";
};

extern "C" void On_Error(png_structp png, png_const_charp message) {
  auto* failure = static_cast<Failure*>(png_get_error_ptr(png));
  if (failure != nullptr && message != nullptr) std::snprintf(failure->reason, sizeof failure->reason, "%s", message);
  png_longjmp(png, 1);
}

extern "C" void On_Warning(png_structp, png_const_charp) {}

struct Header {
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  int bit_depth = 0;
  int color_type = 0;
  int interlace = 0;
};

// The steps that may end in On_Error hold no object with a destructor, so that the jump
// back skips none.
bool Read_Header(png_structp png, png_infop info, std::FILE* file, Header* header) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_init_io(png, file);
  png_set_user_limits(png, Width_Limit, Height_Limit);
  png_read_info(png, info);
  png_get_IHDR(png, info, &header->width, &header->height, &header->bit_depth, &header->color_type, &header->interlace,
               nullptr, nullptr);
  return true;
}

struct Decoding {
  Row* limits;
  png_bytep row_buffer;
  png_uint_32 width;
  png_uint_32 height;
  Row row_offset;  // the rows below it are the ground
};

void Take_Row(const Decoding& d, Row row) {
  if (row < d.row_offset) {
    for (png_uint_32 x = 0; x < d.width; ++x) {
      if (d.limits[x] == Undefined) d.limits[x] = 0;
    }
    return;
  }
  const Row height = row - d.row_offset + 1;
  for (png_uint_32 x = 0; x < d.width; ++x) {
    if (d.row_buffer[4 * x + 3] < Opaque_From) {
      d.limits[x] = Undefined;
    } else if (d.limits[x] == Undefined) {
      d.limits[x] = height;
    }
  }
}

bool Read_Rows(png_structp png, const Decoding* d) {
  if (setjmp(png_jmpbuf(png))) return false;
  // PNG rows come from the top down; rows are counted from the bottom.
  for (png_uint_32 r = 0; r < d->height; ++r) {
    png_read_row(png, d->row_buffer, nullptr);
    Take_Row(*d, d->height - 1 - r);
  }
  return true;
}

struct File_Closer {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

class Png_Reader {
 public:
  explicit Png_Reader(Failure* failure) {
    png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, failure, On_Error, On_Warning);
    if (png_ != nullptr) info_ = png_create_info_struct(png_);
  }
  ~Png_Reader() { png_destroy_read_struct(&png_, info_ != nullptr ? &info_ : nullptr, nullptr); }
  Png_Reader(const Png_Reader&) = delete;
  Png_Reader& operator=(const Png_Reader&) = delete;
  bool Is_Ready() const { return png_ != nullptr && info_ != nullptr; }
  png_structp Png() const { return png_; }
  png_infop Info() const { return info_; }

 private:
  png_structp png_ = nullptr;
  png_infop info_ = nullptr;
};

[[noreturn]] void Refuse(const std::string& reason) { throw Unknown_File(reason); }

}  // namespace

Limits Limits_Of(const std::string& filename) {
  // Only an ordinary file is opened: a FIFO would hold the start until somebody wrote.
  if (!File::Is_Readable(filename)) throw File_Not_Found(filename);
  const std::unique_ptr<std::FILE, File_Closer> file(std::fopen(filename.c_str(), "rb"));
  if (!file) throw File_Not_Found(filename);
  png_byte signature[8];
  if (std::fread(signature, 1, sizeof signature, file.get()) != sizeof signature ||
      png_sig_cmp(signature, 0, sizeof signature) != 0) {
    Refuse("not a PNG picture");
  }
  Failure failure;
  Png_Reader reader(&failure);
  if (!reader.Is_Ready()) Refuse("no decoder");
  png_set_sig_bytes(reader.Png(), sizeof signature);
  Header header;
  if (!Read_Header(reader.Png(), reader.Info(), file.get(), &header)) Refuse(failure.reason);
  if (header.bit_depth != 8 || header.color_type != PNG_COLOR_TYPE_RGB_ALPHA) {
    Refuse("not 8-bit red, green, blue and alpha");
  }
  if (header.interlace != PNG_INTERLACE_NONE) Refuse("interlaced");
  if (std::uint64_t{header.width} * header.height > Pixel_Limit) Refuse("too large");
  if (header.height < 2) Refuse("no middle row");
  Limits limits(header.width, Undefined);
  std::vector<png_byte> row_buffer(png_get_rowbytes(reader.Png(), reader.Info()));
  if (row_buffer.size() < std::size_t{4} * header.width) Refuse("unexpected row size");
  const Decoding decoding{limits.data(), row_buffer.data(), header.width, header.height, (header.height + 1) / 2};
  if (!Read_Rows(reader.Png(), &decoding)) Refuse(failure.reason);
  The_Last_Row = header.height / 2 - 1;
  return limits;
}

Row Last_Row() { return The_Last_Row; }

void Reset_For_Tests() { The_Last_Row = 0; }

}  // namespace Alpha
