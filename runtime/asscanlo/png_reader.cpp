// PNG through libpng's sequential reader: the header first, the size
// check, then the rows straight into the sink (an interlaced image needs its
// whole frame, which only the caller's buffer holds).
#include <png.h>

#include <cstring>
#include <vector>

#include "image_readers.h"

namespace asscanlo {

namespace {

// Ancillary chunks that carry nothing the analysis uses; compressed text and
// profiles would only cost inflating them.
const png_byte kIgnoredChunks[] = "tEXt\0zTXt\0iTXt\0iCCP\0sPLT\0eXIf\0";
constexpr int kIgnoredChunkCount = 6;

// Largest ancillary chunk libpng may allocate for.
constexpr png_alloc_size_t kMaxChunkBytes = 1u << 20;

class PngReader {
 public:
  PngReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  ~PngReader() {
    if (png_) png_destroy_read_struct(&png_, info_ ? &info_ : nullptr, nullptr);
  }
  PngReader(const PngReader&) = delete;
  PngReader& operator=(const PngReader&) = delete;

  bool open() {
    png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, this, &PngReader::onError, &PngReader::onWarning);
    if (!png_) return false;
    info_ = png_create_info_struct(png_);
    return info_ != nullptr;
  }

  bool readHeader(ImageFacts& facts, bool& interlaced) {
    if (setjmp(png_jmpbuf(png_))) return false;
    png_set_read_fn(png_, this, &PngReader::onRead);
    png_set_chunk_malloc_max(png_, kMaxChunkBytes);
    png_set_keep_unknown_chunks(png_, PNG_HANDLE_CHUNK_NEVER, kIgnoredChunks, kIgnoredChunkCount);
    png_read_info(png_, info_);
    facts.width = png_get_image_width(png_, info_);
    facts.height = png_get_image_height(png_, info_);
    interlaced = png_get_interlace_type(png_, info_) != PNG_INTERLACE_NONE;
    return true;
  }

  // Every format becomes 8-bit RGBA (no gamma or colour correction: the
  // stored values are analysed as they are).
  bool prepare(uint32_t width) {
    if (setjmp(png_jmpbuf(png_))) return false;
    const png_byte colour = png_get_color_type(png_, info_);
    if (colour == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png_);
    if (png_get_valid(png_, info_, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png_);
    if (colour == PNG_COLOR_TYPE_GRAY && png_get_bit_depth(png_, info_) < 8) png_set_expand_gray_1_2_4_to_8(png_);
    if (png_get_bit_depth(png_, info_) == 16) png_set_scale_16(png_);
    if (colour == PNG_COLOR_TYPE_GRAY || colour == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png_);
    png_set_add_alpha(png_, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(png_);
    png_read_update_info(png_, info_);
    return png_get_rowbytes(png_, info_) == static_cast<size_t>(width) * 4u;
  }

  bool readRows(RowSink& sink, uint8_t* row, uint32_t height) {
    if (setjmp(png_jmpbuf(png_))) return false;
    for (uint32_t y = 0; y < height; ++y) {
      png_read_row(png_, row, nullptr);
      sink.row(row);
    }
    return true;
  }

  bool readImage(uint8_t** rows) {
    if (setjmp(png_jmpbuf(png_))) return false;
    png_read_image(png_, rows);
    return true;
  }

 private:
  static void onError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
  static void onWarning(png_structp, png_const_charp) {}

  static void onRead(png_structp png, png_bytep out, size_t length) {
    auto* self = static_cast<PngReader*>(png_get_io_ptr(png));
    if (length > self->size_ - self->offset_) png_error(png, "cut off");
    std::memcpy(out, self->data_ + self->offset_, length);
    self->offset_ += length;
  }

  const uint8_t* data_;
  size_t size_;
  size_t offset_ = 0;
  png_structp png_ = nullptr;
  png_infop info_ = nullptr;
};

}  // namespace

bool readPng(const uint8_t* data, size_t size, ImageFacts& facts, RowSink* sink) {
  facts.format = Format::Png;
  PngReader reader(data, size);
  bool interlaced = false;
  if (!reader.open() || !reader.readHeader(facts, interlaced)) return false;
  if (!acceptedSize(facts.width, facts.height)) return false;
  if (!sink) return true;
  if (!worthDecoding(facts, size)) return false;
  if (!reader.prepare(facts.width)) return false;

  const size_t rowBytes = static_cast<size_t>(facts.width) * 4u;
  sink->begin(facts.width, facts.height);
  if (!interlaced) {
    std::vector<uint8_t> row(rowBytes);
    return reader.readRows(*sink, row.data(), facts.height);
  }
  std::vector<uint8_t> frame(rowBytes * facts.height);
  std::vector<uint8_t*> rows(facts.height);
  for (uint32_t y = 0; y < facts.height; ++y) rows[y] = frame.data() + rowBytes * y;
  if (!reader.readImage(rows.data())) return false;
  for (uint32_t y = 0; y < facts.height; ++y) sink->row(rows[y]);
  return true;
}

}  // namespace asscanlo
