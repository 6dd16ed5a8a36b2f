#pragma once
// An image pattern's picture made at the size it is drawn, never at the file's own size when
// that is larger: a PNG file whose rows are not interlaced is read one row at a time, each row
// added into the box of the picture's pixel that it falls in, so what decoding holds is one
// row of the file and one row of sums besides the picture made. Any other picture (an
// interlaced PNG, a JPEG, a GIF) is decoded whole and then drawn down to the size asked, so it
// holds its whole size while it is made.
//
// Threads: any; nothing is shared. Ownership: the picture made is the caller's.
#include <cstdint>
#include <memory>
#include <optional>

#include "platform/foundation/Data.h"
#include "platform/gfx/Image.h"

namespace ombrix {

struct HCPictureFile {
  // The longest side of a picture read, whatever size it is drawn at.
  static constexpr int kMaxSide = 8192;

  // The picture's own size, read from its header.
  int width = 0, height = 0;
  // Whether it is read a row at a time (a PNG without interlacing).
  bool streams = false;

  // From a PNG, GIF or JPEG header alone; absent for anything else.
  static std::optional<HCPictureFile> read(const platform::Data& bytes);
  // The size made for a size drawn: each side the smallest power of two not below the side
  // drawn (at least 1), at most the picture's own side, so a picture drawn at many sizes is
  // made again only when one of them passes a power of two.
  std::pair<int, int> sizeFor(int drawnWidth, int drawnHeight) const;
  // The bytes held while the picture is made at that size: the picture (four bytes a pixel,
  // twice: its pixels and the image made of them) and the decoder's own, one row of the file
  // and one of sums when it streams, the whole picture decoded otherwise.
  uint64_t bytesToMake(int width, int height) const;
  // Whether it is within kMaxSide and that many pixels.
  bool readable(uint64_t mostPixels) const {
    return width <= kMaxSide && height <= kMaxSide &&
           uint64_t(width) * uint64_t(height) <= mostPixels;
  }
  // The bytes the made picture keeps.
  static uint64_t bytesKept(int width, int height) {
    return uint64_t(width) * uint64_t(height) * 4;
  }
};

// The picture at that size (at most its own); null when the file is broken or is not the
// picture its header says.
std::shared_ptr<platform::Image> HCMakePicture(const platform::Data& bytes,
                                               const HCPictureFile& file, int width, int height);

}  // namespace ombrix
