// The four format readers. Each reads the header, checks the size caps
// before anything is decoded and, given a sink, decodes the first frame into
// it. They answer false for anything they refuse (not their format, over the
// caps, cut off, corrupt); a failed allocation throws std::bad_alloc, which
// the entries catch. Nothing is kept between calls.
//
// The codec libraries report errors through setjmp/longjmp: the functions
// that call into them hold no object with a destructor, and every buffer
// they write into is made beforehand by their callers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "image_summary.h"

namespace asscanlo {

enum class Format : uint8_t { Png, Jpeg, Gif, Webp };

struct ImageFacts {
  Format format = Format::Png;
  uint32_t width = 0;
  uint32_t height = 0;
  // The file holds more than the analysed frame (known only after decoding).
  bool severalFrames = false;
};

// The format named by the image's leading bytes; false for any other.
bool sniffFormat(const uint8_t* data, size_t size, Format* format);

// Width and height of at least 1 whose product stays within ASSCANLO_MAX_PIXELS.
inline bool acceptedSize(uint64_t width, uint64_t height) {
  return width > 0 && height > 0 && width <= ASSCANLO_MAX_PIXELS && height <= ASSCANLO_MAX_PIXELS &&
         width * height <= ASSCANLO_MAX_PIXELS;
}

// A canvas worth decoding from size encoded bytes: within the allowance
// that ties the pixel count to the input's size.
inline bool worthDecoding(const ImageFacts& facts, size_t size) {
  const uint32_t bounded = size > ASSCANLO_MAX_INPUT ? ASSCANLO_MAX_INPUT : static_cast<uint32_t>(size);
  return static_cast<uint64_t>(facts.width) * facts.height <= AsscanloPixelAllowance(bounded);
}

// With a null sink only the header is read; with one, an image that is not
// worthDecoding is refused before the codec decodes anything.
bool readPng(const uint8_t* data, size_t size, ImageFacts& facts, RowSink* sink);
bool readJpeg(const uint8_t* data, size_t size, ImageFacts& facts, RowSink* sink);
bool readGif(const uint8_t* data, size_t size, ImageFacts& facts, RowSink* sink);
bool readWebp(const uint8_t* data, size_t size, ImageFacts& facts, RowSink* sink);

}  // namespace asscanlo
