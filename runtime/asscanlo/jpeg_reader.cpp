// JPEG through libjpeg(-turbo), decoded one scanline at a time into the sink.
//
// Hostile streams are bounded three ways besides the pixel cap: a
// progressive image may have at most kMaxScans scans (each one is a pass over
// the whole coefficient buffer), the codec's memory is capped, and a stream
// the codec reports incomplete is refused rather than padded with grey: one
// that runs out before its end marker (the codec reads ahead, so even one
// that lacks only the marker), or whose entropy-coded data stops early at a
// marker. Decoding stops at the first such report.
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include <jpeglib.h>
#include <jerror.h>

#include "image_readers.h"

namespace asscanlo {

namespace {

constexpr int kMaxScans = 256;
// A progressive 4:4:4 image at the pixel cap needs 96 MiB of coefficients.
constexpr long kMaxCodecMemory = 160L << 20;

struct ErrorManager {
  jpeg_error_mgr base;
  std::jmp_buf jump;
  bool incomplete;
};

class JpegReader {
 public:
  JpegReader(const uint8_t* data, size_t size) : data_(data), size_(size) {
    std::memset(&cinfo_, 0, sizeof cinfo_);
    std::memset(&error_, 0, sizeof error_);
    std::memset(&progress_, 0, sizeof progress_);
  }
  ~JpegReader() { jpeg_destroy_decompress(&cinfo_); }
  JpegReader(const JpegReader&) = delete;
  JpegReader& operator=(const JpegReader&) = delete;

  bool readHeader(ImageFacts& facts) {
    cinfo_.err = jpeg_std_error(&error_.base);
    error_.base.error_exit = &JpegReader::onError;
    error_.base.emit_message = &JpegReader::onMessage;
    error_.base.output_message = &JpegReader::onOutput;
    if (setjmp(error_.jump)) return false;
    jpeg_create_decompress(&cinfo_);
    cinfo_.mem->max_memory_to_use = kMaxCodecMemory;
    progress_.progress_monitor = &JpegReader::onProgress;
    cinfo_.progress = &progress_;
    jpeg_mem_src(&cinfo_, data_, static_cast<unsigned long>(size_));
    if (jpeg_read_header(&cinfo_, TRUE) != JPEG_HEADER_OK) return false;
    facts.width = cinfo_.image_width;
    facts.height = cinfo_.image_height;
    return true;
  }

  // Colour and grey output as 8-bit RGBA (the codec expands grey itself);
  // CMYK (and YCCK) as CMYK, converted here.
  bool start() {
    if (setjmp(error_.jump)) return false;
    cmyk_ = cinfo_.jpeg_color_space == JCS_CMYK || cinfo_.jpeg_color_space == JCS_YCCK;
    cinfo_.out_color_space = cmyk_ ? JCS_CMYK : JCS_EXT_RGBA;
    jpeg_start_decompress(&cinfo_);
    return cinfo_.output_width == cinfo_.image_width && cinfo_.output_height == cinfo_.image_height &&
           cinfo_.output_components == 4;
  }

  bool readRows(RowSink& sink, uint8_t* row) {
    if (setjmp(error_.jump)) return false;
    while (cinfo_.output_scanline < cinfo_.output_height) {
      JSAMPROW rows[1] = {row};
      if (jpeg_read_scanlines(&cinfo_, rows, 1) != 1 || error_.incomplete) return false;
      if (cmyk_) cmykToRgba(row, cinfo_.output_width, cinfo_.saw_Adobe_marker != 0);
      sink.row(row);
    }
    return !error_.incomplete;
  }

 private:
  // Adobe's files store the inks inverted.
  static void cmykToRgba(uint8_t* p, uint32_t width, bool inverted) {
    for (uint32_t x = 0; x < width; ++x, p += 4) {
      uint32_t c = p[0], m = p[1], y = p[2], k = p[3];
      if (!inverted) {
        c = 255 - c;
        m = 255 - m;
        y = 255 - y;
        k = 255 - k;
      }
      p[0] = static_cast<uint8_t>((c * k + 127) / 255);
      p[1] = static_cast<uint8_t>((m * k + 127) / 255);
      p[2] = static_cast<uint8_t>((y * k + 127) / 255);
      p[3] = 255;
    }
  }

  static void onError(j_common_ptr cinfo) {
    auto* error = reinterpret_cast<ErrorManager*>(cinfo->err);
    std::longjmp(error->jump, 1);
  }
  // Warnings: those that say pixel data is missing count (the codec would
  // pad the rest of the image); other corruption decodes as it decodes.
  static void onMessage(j_common_ptr cinfo, int level) {
    auto* error = reinterpret_cast<ErrorManager*>(cinfo->err);
    if (level >= 0) return;
    switch (cinfo->err->msg_code) {
      case JWRN_JPEG_EOF:       // the data ended before the end marker
      case JWRN_HIT_MARKER:     // a data segment ended before its last block
      case JWRN_MUST_RESYNC:    // a marker where a restart marker belonged
        error->incomplete = true;
        break;
      default:
        break;
    }
  }
  static void onOutput(j_common_ptr) {}
  static void onProgress(j_common_ptr cinfo) {
    if (!cinfo->is_decompressor) return;
    auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
    if (d->input_scan_number > kMaxScans) {
      cinfo->err->msg_code = JERR_UNKNOWN_MARKER;
      onError(cinfo);
    }
  }

  const uint8_t* data_;
  size_t size_;
  jpeg_decompress_struct cinfo_;
  ErrorManager error_;
  jpeg_progress_mgr progress_;
  bool cmyk_ = false;
};

}  // namespace

bool readJpeg(const uint8_t* data, size_t size, ImageFacts& facts, RowSink* sink) {
  facts.format = Format::Jpeg;
  JpegReader reader(data, size);
  if (!reader.readHeader(facts)) return false;
  if (!acceptedSize(facts.width, facts.height)) return false;
  if (!sink) return true;
  if (!worthDecoding(facts, size)) return false;
  if (!reader.start()) return false;
  std::vector<uint8_t> row(static_cast<size_t>(facts.width) * 4u);
  sink->begin(facts.width, facts.height);
  return reader.readRows(*sink, row.data());
}

}  // namespace asscanlo
