// GIF through giflib's record-level reader. Only the first frame is decoded,
// drawn on the logical screen (outside the frame the screen is transparent);
// reading stops at the start of a second frame, so an animation costs no more
// than its first picture. The screen and the frame are both checked against
// the pixel cap before any pixel is decoded.
#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "image_readers.h"

namespace asscanlo {

namespace {

constexpr int kNoTransparency = -1;

class GifReader {
 public:
  GifReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  ~GifReader() {
    if (gif_) DGifCloseFile(gif_, nullptr);
  }
  GifReader(const GifReader&) = delete;
  GifReader& operator=(const GifReader&) = delete;

  // Up to the first frame's descriptor: the screen, the frame, and the
  // transparent index of the control block before it.
  bool readHeader(ImageFacts& facts) {
    int error = 0;
    gif_ = DGifOpen(this, &GifReader::onRead, &error);
    if (!gif_) return false;
    for (;;) {
      GifRecordType type;
      if (DGifGetRecordType(gif_, &type) == GIF_ERROR) return false;
      if (type == TERMINATE_RECORD_TYPE) return false;  // no picture at all
      if (type == EXTENSION_RECORD_TYPE) {
        if (!readExtension()) return false;
        continue;
      }
      if (type != IMAGE_DESC_RECORD_TYPE) return false;
      if (DGifGetImageDesc(gif_) == GIF_ERROR) return false;
      break;
    }
    const GifImageDesc& frame = gif_->Image;
    if (frame.Left < 0 || frame.Top < 0 || frame.Width < 0 || frame.Height < 0) return false;
    // A screen of 0 x 0 is taken to be the frame's extent, as viewers do.
    uint64_t width = static_cast<uint64_t>(gif_->SWidth > 0 ? gif_->SWidth : 0);
    uint64_t height = static_cast<uint64_t>(gif_->SHeight > 0 ? gif_->SHeight : 0);
    if (width == 0 || height == 0) {
      width = static_cast<uint64_t>(frame.Left) + static_cast<uint64_t>(frame.Width);
      height = static_cast<uint64_t>(frame.Top) + static_cast<uint64_t>(frame.Height);
    }
    if (!acceptedSize(width, height)) return false;
    if (frame.Width > 0 && frame.Height > 0 && !acceptedSize(frame.Width, frame.Height)) return false;
    facts.width = static_cast<uint32_t>(width);
    facts.height = static_cast<uint32_t>(height);
    return true;
  }

  bool decode(ImageFacts& facts, RowSink& sink) {
    const GifImageDesc frame = gif_->Image;
    const ColorMapObject* map = frame.ColorMap ? frame.ColorMap : gif_->SColorMap;
    if (!map || !map->Colors || map->ColorCount <= 0) return false;
    const uint32_t fw = static_cast<uint32_t>(frame.Width);
    const uint32_t fh = static_cast<uint32_t>(frame.Height);
    const int transparent = transparent_;  // the control block of the first frame

    std::vector<GifPixelType> indices(static_cast<size_t>(fw) * fh);
    if (fw > 0 && fh > 0 && !readLines(frame.Interlace, fw, fh, indices.data())) return false;
    facts.severalFrames = secondFrameFollows();

    std::vector<uint8_t> row(static_cast<size_t>(facts.width) * 4u);
    const uint32_t left = static_cast<uint32_t>(frame.Left);
    const uint32_t top = static_cast<uint32_t>(frame.Top);
    sink.begin(facts.width, facts.height);
    for (uint32_t y = 0; y < facts.height; ++y) {
      std::memset(row.data(), 0, row.size());
      if (y >= top && y - top < fh && left < facts.width) {
        const GifPixelType* line = indices.data() + static_cast<size_t>(y - top) * fw;
        const uint32_t visible = std::min(fw, facts.width - left);
        for (uint32_t x = 0; x < visible; ++x) {
          uint8_t* p = row.data() + 4u * (left + x);
          const int index = line[x];
          if (index == transparent) continue;
          if (index < map->ColorCount) {
            p[0] = map->Colors[index].Red;
            p[1] = map->Colors[index].Green;
            p[2] = map->Colors[index].Blue;
          }
          p[3] = 255;
        }
      }
      sink.row(row.data());
    }
    return true;
  }

 private:
  bool readExtension() {
    int code = 0;
    GifByteType* block = nullptr;
    if (DGifGetExtension(gif_, &code, &block) == GIF_ERROR) return false;
    if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4)
      transparent_ = (block[1] & 0x01) ? block[4] : kNoTransparency;
    while (block) {
      if (DGifGetExtensionNext(gif_, &block) == GIF_ERROR) return false;
    }
    return true;
  }

  bool readLines(bool interlaced, uint32_t fw, uint32_t fh, GifPixelType* out) {
    if (!interlaced) {
      for (uint32_t y = 0; y < fh; ++y)
        if (DGifGetLine(gif_, out + static_cast<size_t>(y) * fw, static_cast<int>(fw)) == GIF_ERROR) return false;
      return true;
    }
    static const uint32_t kStart[4] = {0, 4, 2, 1};
    static const uint32_t kStep[4] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass)
      for (uint32_t y = kStart[pass]; y < fh; y += kStep[pass])
        if (DGifGetLine(gif_, out + static_cast<size_t>(y) * fw, static_cast<int>(fw)) == GIF_ERROR) return false;
    return true;
  }

  // Whether another frame starts after the first. The first frame is whole
  // by now, so a file that breaks off after it still counts as read.
  bool secondFrameFollows() {
    for (;;) {
      GifRecordType type;
      if (DGifGetRecordType(gif_, &type) == GIF_ERROR) return false;
      if (type == IMAGE_DESC_RECORD_TYPE) return true;
      if (type != EXTENSION_RECORD_TYPE || !readExtension()) return false;
    }
  }

  static int onRead(GifFileType* gif, GifByteType* out, int length) {
    auto* self = static_cast<GifReader*>(gif->UserData);
    if (length <= 0) return 0;
    const size_t n = std::min(static_cast<size_t>(length), self->size_ - self->offset_);
    std::memcpy(out, self->data_ + self->offset_, n);
    self->offset_ += n;
    return static_cast<int>(n);
  }

  const uint8_t* data_;
  size_t size_;
  size_t offset_ = 0;
  GifFileType* gif_ = nullptr;
  int transparent_ = kNoTransparency;
};

}  // namespace

bool readGif(const uint8_t* data, size_t size, ImageFacts& facts, RowSink* sink) {
  facts.format = Format::Gif;
  GifReader reader(data, size);
  if (!reader.readHeader(facts)) return false;
  if (!sink) return true;
  if (!worthDecoding(facts, size)) return false;
  return reader.decode(facts, *sink);
}

}  // namespace asscanlo
