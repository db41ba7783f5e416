// Small images made in memory for the image-analysis tests and benchmark:
// pixel pictures, and their files written by the codec libraries' own
// encoders (libpng, libjpeg, giflib, libwebp). Encoder failures abort: they
// are faults of the test, not of what it tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace orvel_test::images {

// 4 bytes (red, green, blue, alpha) per pixel, rows top to bottom.
struct Picture {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> rgba;

  uint8_t* at(uint32_t x, uint32_t y) { return rgba.data() + 4u * (static_cast<size_t>(y) * width + x); }
  const uint8_t* at(uint32_t x, uint32_t y) const {
    return rgba.data() + 4u * (static_cast<size_t>(y) * width + x);
  }
};

Picture flat(uint32_t width, uint32_t height, uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255);

// A scene with structure a perceptual hash sees: a diagonal gradient, a dark
// disc and a light bar, placed by the variant. Channels are multiples of 51,
// so it has at most 216 colours and a GIF holds it without loss.
Picture scene(uint32_t width, uint32_t height, int variant = 0);

// The same scene with its left third fully transparent.
Picture withTransparentBand(Picture picture);

// Luma of each pixel as red = green = blue.
Picture greyed(Picture picture);

// Grey takes the red channel, GreyAlpha red and alpha.
enum class PngColour { Rgb, Rgba, Grey, Palette, GreyAlpha };
struct PngOptions {
  PngColour colour = PngColour::Rgb;
  bool interlaced = false;
  bool sixteenBit = false;  // Rgb, Rgba, Grey and GreyAlpha only
  // 1, 2 or 4 bits per sample (Grey and Palette only; the picture's values
  // must fit: grey levels that are multiples of 255 / (2^bits - 1), or that
  // many palette entries); 0 for 8 bits.
  int lowBits = 0;
};
std::string png(const Picture& picture, PngOptions options = {});

struct JpegOptions {
  int quality = 90;
  bool progressive = false;
  bool grey = false;
  // Stored as Adobe's inverted CMYK (ink = 255 - value), with K unused.
  bool cmyk = false;
  // CMYK stored as YCCK (Adobe transform 2).
  bool ycck = false;
  // CMYK without Adobe's marker, so with the inks as they are (not inverted).
  bool noAdobeMarker = false;
};
std::string jpeg(const Picture& picture, JpegOptions options = {});

// Every frame has the first one's size and at most 256 colours; pixels with
// alpha 0 become the transparent index.
std::string gif(const std::vector<Picture>& frames, bool interlaced = false);

std::string webp(const Picture& picture, bool lossless, float quality = 90.0f);
std::string animatedWebp(const std::vector<Picture>& frames);

// A PNG of signature, IHDR (8-bit RGB), an IDAT without pixel data and IEND:
// a header that announces any size.
std::string pngHeader(uint32_t width, uint32_t height);

// CRC-32 of PNG chunks (ISO 3309).
uint32_t crc32(const uint8_t* data, size_t length, uint32_t crc = 0);

}  // namespace orvel_test::images
