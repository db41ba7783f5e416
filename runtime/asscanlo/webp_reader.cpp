// WebP through libwebp: a still image decodes into one frame buffer; an
// animation's first frame is taken from the animation decoder, which draws it
// on the canvas. The canvas size from the header is checked before either
// decoder allocates anything.
#include <webp/decode.h>
#include <webp/demux.h>

#include <vector>

#include "image_readers.h"

namespace asscanlo {

namespace {

bool decodeStill(const uint8_t* data, size_t size, ImageFacts& facts, RowSink& sink) {
  const size_t stride = static_cast<size_t>(facts.width) * 4u;
  std::vector<uint8_t> frame(stride * facts.height);
  if (!WebPDecodeRGBAInto(data, size, frame.data(), frame.size(), static_cast<int>(stride))) return false;
  sink.begin(facts.width, facts.height);
  for (uint32_t y = 0; y < facts.height; ++y) sink.row(frame.data() + stride * y);
  return true;
}

bool decodeFirstFrame(const uint8_t* data, size_t size, ImageFacts& facts, RowSink& sink) {
  WebPAnimDecoderOptions options;
  if (!WebPAnimDecoderOptionsInit(&options)) return false;
  options.color_mode = MODE_RGBA;
  options.use_threads = 0;
  const WebPData input = {data, size};
  WebPAnimDecoder* decoder = WebPAnimDecoderNew(&input, &options);
  if (!decoder) return false;
  WebPAnimInfo info;
  uint8_t* canvas = nullptr;
  int timestamp = 0;
  bool ok = WebPAnimDecoderGetInfo(decoder, &info) && info.canvas_width == facts.width &&
            info.canvas_height == facts.height && WebPAnimDecoderGetNext(decoder, &canvas, &timestamp) && canvas;
  if (ok) {
    facts.severalFrames = info.frame_count > 1;
    const size_t stride = static_cast<size_t>(facts.width) * 4u;
    sink.begin(facts.width, facts.height);
    for (uint32_t y = 0; y < facts.height; ++y) sink.row(canvas + stride * y);
  }
  WebPAnimDecoderDelete(decoder);
  return ok;
}

}  // namespace

bool readWebp(const uint8_t* data, size_t size, ImageFacts& facts, RowSink* sink) {
  facts.format = Format::Webp;
  WebPBitstreamFeatures features;
  if (WebPGetFeatures(data, size, &features) != VP8_STATUS_OK) return false;
  if (features.width <= 0 || features.height <= 0) return false;
  facts.width = static_cast<uint32_t>(features.width);
  facts.height = static_cast<uint32_t>(features.height);
  if (!acceptedSize(facts.width, facts.height)) return false;
  if (!sink) return true;
  if (!worthDecoding(facts, size)) return false;
  return features.has_animation ? decodeFirstFrame(data, size, facts, *sink) : decodeStill(data, size, facts, *sink);
}

}  // namespace asscanlo
