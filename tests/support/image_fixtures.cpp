#include "support/image_fixtures.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>
#include <webp/encode.h>
#include <webp/mux.h>

namespace orvel_test::images {

namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "image fixture: %s\n", what);
  std::abort();
}

uint8_t level(uint32_t value) { return static_cast<uint8_t>((value + 25) / 51 * 51); }

uint8_t lumaOf(const uint8_t* p) { return static_cast<uint8_t>((299u * p[0] + 587u * p[1] + 114u * p[2] + 500u) / 1000u); }

// --- PNG

void pngError(png_structp, png_const_charp message) { fail(message); }
void pngWarning(png_structp, png_const_charp) {}
void pngWrite(png_structp png, png_bytep data, size_t length) {
  static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), length);
}
void pngFlush(png_structp) {}

// --- JPEG

void jpegError(j_common_ptr cinfo) {
  char message[JMSG_LENGTH_MAX];
  (*cinfo->err->format_message)(cinfo, message);
  fail(message);
}

// --- GIF

int gifWrite(GifFileType* gif, const GifByteType* data, int length) {
  static_cast<std::string*>(gif->UserData)->append(reinterpret_cast<const char*>(data), static_cast<size_t>(length));
  return length;
}

void appendChunk(std::string& out, const char* type, const std::string& data) {
  auto be32 = [&out](uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((v >> shift) & 0xFF));
  };
  be32(static_cast<uint32_t>(data.size()));
  std::string typed = std::string(type, 4) + data;
  out += typed;
  be32(crc32(reinterpret_cast<const uint8_t*>(typed.data()), typed.size()));
}

}  // namespace

Picture flat(uint32_t width, uint32_t height, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  Picture p{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height * 4)};
  for (size_t i = 0; i < p.rgba.size(); i += 4) {
    p.rgba[i] = r;
    p.rgba[i + 1] = g;
    p.rgba[i + 2] = b;
    p.rgba[i + 3] = a;
  }
  return p;
}

Picture scene(uint32_t width, uint32_t height, int variant) {
  Picture p = flat(width, height, 0, 0, 0);
  const int64_t w = width, h = height;
  const int64_t cx = w * 3 / 10, cy = h * 35 / 100, radius = std::min(w, h) / 5;
  for (int64_t y = 0; y < h; ++y)
    for (int64_t x = 0; x < w; ++x) {
      uint8_t* px = p.at(static_cast<uint32_t>(x), static_cast<uint32_t>(y));
      const uint32_t gx = static_cast<uint32_t>(255 * x / w), gy = static_cast<uint32_t>(255 * y / h);
      px[0] = level(gx);
      px[1] = level(gy);
      px[2] = level(255 - (gx + gy) / 2);
      if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius) {
        px[0] = 0;
        px[1] = 0;
        px[2] = 51;
      }
      if (x >= w * 55 / 100 && x < w * 90 / 100 && y >= h * 65 / 100 && y < h * 80 / 100) {
        px[0] = 255;
        px[1] = 255;
        px[2] = 204;
      }
    }
  if (variant % 2 == 1) {  // turned half-way round
    Picture turned = p;
    for (uint32_t y = 0; y < height; ++y)
      for (uint32_t x = 0; x < width; ++x) std::memcpy(turned.at(width - 1 - x, height - 1 - y), p.at(x, y), 4);
    p = turned;
  }
  return p;
}

Picture withTransparentBand(Picture picture) {
  for (uint32_t y = 0; y < picture.height; ++y)
    for (uint32_t x = 0; x < picture.width / 3; ++x) std::memset(picture.at(x, y), 0, 4);
  return picture;
}

Picture greyed(Picture picture) {
  for (size_t i = 0; i < picture.rgba.size(); i += 4) {
    const uint8_t y = lumaOf(&picture.rgba[i]);
    picture.rgba[i] = picture.rgba[i + 1] = picture.rgba[i + 2] = y;
  }
  return picture;
}

std::string png(const Picture& picture, PngOptions options) {
  std::string out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, &pngError, &pngWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) fail("png_create_write_struct");
  png_set_write_fn(png, &out, &pngWrite, &pngFlush);

  int colourType = PNG_COLOR_TYPE_RGB;
  int channels = 3;
  switch (options.colour) {
    case PngColour::Rgb:
      break;
    case PngColour::Rgba:
      colourType = PNG_COLOR_TYPE_RGB_ALPHA;
      channels = 4;
      break;
    case PngColour::Grey:
      colourType = PNG_COLOR_TYPE_GRAY;
      channels = 1;
      break;
    case PngColour::Palette:
      colourType = PNG_COLOR_TYPE_PALETTE;
      channels = 1;
      break;
    case PngColour::GreyAlpha:
      colourType = PNG_COLOR_TYPE_GRAY_ALPHA;
      channels = 2;
      break;
  }
  const bool wide = options.sixteenBit && options.colour != PngColour::Palette;
  const int low = options.lowBits;
  if (low != 0 && ((low != 1 && low != 2 && low != 4) || wide ||
                   (options.colour != PngColour::Grey && options.colour != PngColour::Palette)))
    fail("low bit depths are for 8-bit grey and palette images");
  png_set_IHDR(png, info, picture.width, picture.height, wide ? 16 : low ? low : 8, colourType,
               options.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);

  std::map<uint32_t, uint8_t> indexOf;
  if (options.colour == PngColour::Palette) {
    std::vector<png_color> palette;
    std::vector<png_byte> alpha;
    for (size_t i = 0; i < picture.rgba.size(); i += 4) {
      uint32_t key;
      std::memcpy(&key, &picture.rgba[i], 4);
      if (indexOf.count(key)) continue;
      if (indexOf.size() == (low ? 1u << low : 256u)) fail("too many colours for the palette");
      indexOf[key] = static_cast<uint8_t>(palette.size());
      palette.push_back(png_color{picture.rgba[i], picture.rgba[i + 1], picture.rgba[i + 2]});
      alpha.push_back(picture.rgba[i + 3]);
    }
    png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
    bool translucent = false;
    for (png_byte a : alpha) translucent |= a != 255;
    if (translucent) png_set_tRNS(png, info, alpha.data(), static_cast<int>(alpha.size()), nullptr);
  }
  png_write_info(png, info);

  const size_t sample = wide ? 2 : 1;
  std::vector<png_byte> row(picture.width * channels * sample);
  std::vector<png_byte> packed(low ? (static_cast<size_t>(picture.width) * low + 7) / 8 : 0);
  const uint32_t greyStep = low ? 255u / ((1u << low) - 1u) : 1u;
  const int rows = static_cast<int>(picture.height);
  const int passes = options.interlaced ? png_set_interlace_handling(png) : 1;
  for (int pass = 0; pass < passes; ++pass)
    for (int y = 0; y < rows; ++y) {
      png_byte* out8 = row.data();
      for (uint32_t x = 0; x < picture.width; ++x) {
        const uint8_t* p = picture.at(x, static_cast<uint32_t>(y));
        uint8_t values[4];
        int n = 0;
        if (options.colour == PngColour::Palette) {
          uint32_t key;
          std::memcpy(&key, p, 4);
          values[n++] = indexOf[key];
        } else if (options.colour == PngColour::Grey) {
          if (low && p[0] % greyStep != 0) fail("a grey level the bit depth cannot hold");
          values[n++] = low ? static_cast<uint8_t>(p[0] / greyStep) : p[0];
        } else if (options.colour == PngColour::GreyAlpha) {
          values[n++] = p[0];
          values[n++] = p[3];
        } else {
          for (int c = 0; c < channels; ++c) values[n++] = p[c];
        }
        for (int c = 0; c < n; ++c) {
          *out8++ = values[c];
          if (wide) *out8++ = values[c];  // v * 257: the same byte twice
        }
      }
      if (low) {  // samples packed from the high bits down
        std::fill(packed.begin(), packed.end(), 0);
        for (uint32_t x = 0; x < picture.width; ++x) {
          const size_t bit = static_cast<size_t>(x) * low;
          packed[bit / 8] |= static_cast<png_byte>(row[x] << (8 - low - bit % 8));
        }
        png_write_row(png, packed.data());
      } else {
        png_write_row(png, row.data());
      }
    }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

std::string jpeg(const Picture& picture, JpegOptions options) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr error;
  cinfo.err = jpeg_std_error(&error);
  error.error_exit = &jpegError;
  jpeg_create_compress(&cinfo);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = picture.width;
  cinfo.image_height = picture.height;
  cinfo.input_components = options.grey ? 1 : options.cmyk ? 4 : 3;
  cinfo.in_color_space = options.grey ? JCS_GRAYSCALE : options.cmyk ? JCS_CMYK : JCS_RGB;
  jpeg_set_defaults(&cinfo);
  if (options.cmyk && options.ycck) jpeg_set_colorspace(&cinfo, JCS_YCCK);
  if (options.cmyk && options.noAdobeMarker) cinfo.write_Adobe_marker = FALSE;
  jpeg_set_quality(&cinfo, options.quality, TRUE);
  if (options.progressive) jpeg_simple_progression(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<JSAMPLE> row(static_cast<size_t>(picture.width) * cinfo.input_components);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPLE* out = row.data();
    for (uint32_t x = 0; x < picture.width; ++x) {
      const uint8_t* p = picture.at(x, cinfo.next_scanline);
      if (options.grey) {
        *out++ = p[0];
      } else if (options.cmyk && options.noAdobeMarker) {
        *out++ = static_cast<JSAMPLE>(255 - p[0]);
        *out++ = static_cast<JSAMPLE>(255 - p[1]);
        *out++ = static_cast<JSAMPLE>(255 - p[2]);
        *out++ = 0;
      } else {
        *out++ = p[0];
        *out++ = p[1];
        *out++ = p[2];
        if (options.cmyk) *out++ = 255;
      }
    }
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&cinfo, rows, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::string out(reinterpret_cast<const char*>(buffer), size);
  std::free(buffer);
  return out;
}

std::string gif(const std::vector<Picture>& frames, bool interlaced) {
  if (frames.empty()) fail("a GIF needs a frame");
  const uint32_t width = frames[0].width, height = frames[0].height;
  // One global map for all frames; the transparent index comes last.
  std::map<uint32_t, int> indexOf;
  std::vector<GifColorType> colours;
  bool transparent = false;
  for (const Picture& frame : frames)
    for (size_t i = 0; i < frame.rgba.size(); i += 4) {
      if (frame.rgba[i + 3] == 0) {
        transparent = true;
        continue;
      }
      const uint32_t key = frame.rgba[i] | frame.rgba[i + 1] << 8 | frame.rgba[i + 2] << 16;
      if (indexOf.count(key)) continue;
      indexOf[key] = static_cast<int>(colours.size());
      colours.push_back(GifColorType{frame.rgba[i], frame.rgba[i + 1], frame.rgba[i + 2]});
    }
  const int transparentIndex = static_cast<int>(colours.size());
  if (colours.size() + (transparent ? 1 : 0) > 256) fail("more than 256 colours for a GIF");
  colours.resize(256, GifColorType{0, 0, 0});

  std::string out;
  int error = 0;
  GifFileType* file = EGifOpen(&out, &gifWrite, &error);
  if (!file) fail("EGifOpen");
  EGifSetGifVersion(file, true);
  ColorMapObject* map = GifMakeMapObject(256, colours.data());
  if (EGifPutScreenDesc(file, static_cast<int>(width), static_cast<int>(height), 8, 0, map) == GIF_ERROR)
    fail("EGifPutScreenDesc");
  GifFreeMapObject(map);

  std::vector<GifPixelType> line(width);
  for (const Picture& frame : frames) {
    const GifByteType control[4] = {static_cast<GifByteType>(transparent ? 0x09 : 0x08), 10, 0,
                                    static_cast<GifByteType>(transparent ? transparentIndex : 0)};
    if (EGifPutExtension(file, GRAPHICS_EXT_FUNC_CODE, 4, control) == GIF_ERROR) fail("EGifPutExtension");
    if (EGifPutImageDesc(file, 0, 0, static_cast<int>(width), static_cast<int>(height), interlaced, nullptr) ==
        GIF_ERROR)
      fail("EGifPutImageDesc");
    std::vector<uint32_t> order;
    if (interlaced) {
      const uint32_t start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
      for (int pass = 0; pass < 4; ++pass)
        for (uint32_t y = start[pass]; y < height; y += step[pass]) order.push_back(y);
    } else {
      for (uint32_t y = 0; y < height; ++y) order.push_back(y);
    }
    for (uint32_t y : order) {
      for (uint32_t x = 0; x < width; ++x) {
        const uint8_t* p = frame.at(x, y);
        line[x] = p[3] == 0 ? static_cast<GifPixelType>(transparentIndex)
                            : static_cast<GifPixelType>(indexOf[p[0] | p[1] << 8 | p[2] << 16]);
      }
      if (EGifPutLine(file, line.data(), static_cast<int>(width)) == GIF_ERROR) fail("EGifPutLine");
    }
  }
  if (EGifCloseFile(file, &error) == GIF_ERROR) fail("EGifCloseFile");
  return out;
}

std::string webp(const Picture& picture, bool lossless, float quality) {
  uint8_t* output = nullptr;
  const int stride = static_cast<int>(picture.width * 4);
  const size_t size =
      lossless ? WebPEncodeLosslessRGBA(picture.rgba.data(), static_cast<int>(picture.width),
                                        static_cast<int>(picture.height), stride, &output)
               : WebPEncodeRGBA(picture.rgba.data(), static_cast<int>(picture.width), static_cast<int>(picture.height),
                                stride, quality, &output);
  if (size == 0) fail("WebPEncode");
  std::string out(reinterpret_cast<const char*>(output), size);
  WebPFree(output);
  return out;
}

std::string animatedWebp(const std::vector<Picture>& frames) {
  if (frames.empty()) fail("an animation needs a frame");
  const int width = static_cast<int>(frames[0].width), height = static_cast<int>(frames[0].height);
  WebPAnimEncoderOptions options;
  if (!WebPAnimEncoderOptionsInit(&options)) fail("WebPAnimEncoderOptionsInit");
  WebPAnimEncoder* encoder = WebPAnimEncoderNew(width, height, &options);
  if (!encoder) fail("WebPAnimEncoderNew");
  WebPConfig config;
  if (!WebPConfigInit(&config)) fail("WebPConfigInit");
  config.lossless = 1;
  int timestamp = 0;
  for (const Picture& frame : frames) {
    WebPPicture picture;
    if (!WebPPictureInit(&picture)) fail("WebPPictureInit");
    picture.width = width;
    picture.height = height;
    picture.use_argb = 1;
    if (!WebPPictureImportRGBA(&picture, frame.rgba.data(), width * 4)) fail("WebPPictureImportRGBA");
    if (!WebPAnimEncoderAdd(encoder, &picture, timestamp, &config)) fail("WebPAnimEncoderAdd");
    WebPPictureFree(&picture);
    timestamp += 100;
  }
  if (!WebPAnimEncoderAdd(encoder, nullptr, timestamp, nullptr)) fail("WebPAnimEncoderAdd (end)");
  WebPData data;
  WebPDataInit(&data);
  if (!WebPAnimEncoderAssemble(encoder, &data)) fail("WebPAnimEncoderAssemble");
  std::string out(reinterpret_cast<const char*>(data.bytes), data.size);
  WebPDataClear(&data);
  WebPAnimEncoderDelete(encoder);
  return out;
}

std::string pngHeader(uint32_t width, uint32_t height) {
  std::string out("\x89PNG\r\n\x1a\n", 8);
  std::string ihdr;
  for (uint32_t v : {width, height})
    for (int shift = 24; shift >= 0; shift -= 8) ihdr.push_back(static_cast<char>((v >> shift) & 0xFF));
  ihdr += std::string("\x08\x02\x00\x00\x00", 5);  // 8-bit RGB, deflate, adaptive filters, no interlace
  appendChunk(out, "IHDR", ihdr);
  appendChunk(out, "IDAT", std::string("\x78\x9c", 2));  // a deflate stream that stops at its header
  appendChunk(out, "IEND", std::string());
  return out;
}

uint32_t crc32(const uint8_t* data, size_t length, uint32_t crc) {
  crc = ~crc;
  for (size_t i = 0; i < length; ++i) {
    crc ^= data[i];
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

}  // namespace orvel_test::images
