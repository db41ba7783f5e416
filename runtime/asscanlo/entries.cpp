// The exported entries of libasscanlo.so and the table of live info handles.
// Everything else is hidden (the version script asscanlo.map). The fake
// builds for the binding's tests leave entries out through the
// ASSCANLO_FAKE_* definitions.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <type_traits>
#include <unordered_set>

#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>
#include <webp/decode.h>

#include "image_readers.h"

#define ASSCANLO_EXPORT extern "C" __attribute__((visibility("default")))

#if !defined(ASSCANLO_FAKE_NO_ENTRIES)

namespace asscanlo {

namespace {

struct ImageInfo {
  Format format;
  uint32_t flags;
  uint32_t width;
  uint32_t height;
  uint64_t hash;
  uint64_t descriptorHash;
  uint8_t descriptor[ASSCANLO_DESCRIPTOR_SIZE];
};

// Info handles handed out and not yet released, so that a stale or foreign
// pointer is answered -1 instead of being read.
class Registry {
 public:
  ~Registry() {
    // Unloaded with handles still out: free what is left.
    for (ImageInfo* info : live_) delete info;
  }
  void add(ImageInfo* info) {
    std::lock_guard<std::mutex> lock(mutex_);
    live_.insert(info);
  }
  bool contains(const void* info) {
    std::lock_guard<std::mutex> lock(mutex_);
    return live_.count(static_cast<ImageInfo*>(const_cast<void*>(info))) != 0;
  }
  bool remove(void* info) {
    std::lock_guard<std::mutex> lock(mutex_);
    return live_.erase(static_cast<ImageInfo*>(info)) != 0;
  }

 private:
  std::mutex mutex_;
  std::unordered_set<ImageInfo*> live_;
};

Registry& registry() {
  static Registry table;
  return table;
}

ImageInfo* live(void* info) { return info && registry().contains(info) ? static_cast<ImageInfo*>(info) : nullptr; }

const char* typeName(Format format) {
  switch (format) {
    case Format::Png:
      return "png";
    case Format::Jpeg:
      return "jpeg";
    case Format::Gif:
      return "gif";
    case Format::Webp:
      return "webp";
  }
  return "";
}

bool (*readerOf(Format format))(const uint8_t*, size_t, ImageFacts&, RowSink*) {
  switch (format) {
    case Format::Png:
      return &readPng;
    case Format::Jpeg:
      return &readJpeg;
    case Format::Gif:
      return &readGif;
    case Format::Webp:
      return &readWebp;
  }
  return nullptr;
}

// Copies length bytes into the caller's buffer of capacity *capacity.
int32_t copyOut(const void* bytes, int32_t length, char* text, int32_t* capacity, bool terminate) {
  if (!text || !capacity) return ASSCANLO_ERR_POINTER;
  if (*capacity < length) {
    *capacity = length;
    return ASSCANLO_ERR_BUFFER;
  }
  std::memcpy(text, bytes, static_cast<size_t>(length));
  if (terminate && *capacity > length) text[length] = '\0';
  *capacity = length;
  return ASSCANLO_OK;
}

#define ASSCANLO_STRING2(x) #x
#define ASSCANLO_STRING(x) ASSCANLO_STRING2(x)

const std::string& versionText() {
  static const std::string text = [] {
    const int webp = WebPGetDecoderVersion();
    char buffer[160];
    std::snprintf(buffer, sizeof buffer,
                  "asscanlo 1.0.0 (libpng %s, libjpeg-turbo %s, giflib %d.%d.%d, libwebp %d.%d.%d)",
                  png_get_libpng_ver(nullptr), ASSCANLO_STRING(LIBJPEG_TURBO_VERSION), GIFLIB_MAJOR, GIFLIB_MINOR,
                  GIFLIB_RELEASE, (webp >> 16) & 0xFF, (webp >> 8) & 0xFF, webp & 0xFF);
    return std::string(buffer);
  }();
  return text;
}

}  // namespace

bool sniffFormat(const uint8_t* data, size_t size, Format* format) {
  if (size >= 8 && std::memcmp(data, "\x89PNG\r\n\x1a\n", 8) == 0) {
    *format = Format::Png;
  } else if (size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF) {
    *format = Format::Jpeg;
  } else if (size >= 6 && (std::memcmp(data, "GIF87a", 6) == 0 || std::memcmp(data, "GIF89a", 6) == 0)) {
    *format = Format::Gif;
  } else if (size >= 12 && std::memcmp(data, "RIFF", 4) == 0 && std::memcmp(data + 8, "WEBP", 4) == 0) {
    *format = Format::Webp;
  } else {
    return false;
  }
  return true;
}

}  // namespace asscanlo

using asscanlo::ImageInfo;

ASSCANLO_EXPORT const char* GetLibVersion(void) {
  try {
    return asscanlo::versionText().c_str();
  } catch (...) {
    return "asscanlo 1.0.0";
  }
}

ASSCANLO_EXPORT const char* GetLibAuthor(void) { return "orvel developers"; }

ASSCANLO_EXPORT int32_t OcrTrain(const char*, const char*) { return ASSCANLO_ERR_NOT_IMPLEMENTED; }

ASSCANLO_EXPORT void* OcrLoadData(const char*) { return nullptr; }

ASSCANLO_EXPORT void OcrUnloadData(void*) {}

ASSCANLO_EXPORT void* GetImageInfo(const void* image, uint32_t size, uint32_t flags) {
  using namespace asscanlo;
  if (!image || size == 0 || size > ASSCANLO_MAX_INPUT || (flags & ~ASSCANLO_INFO_ALL) != 0) return nullptr;
  try {
    const auto* data = static_cast<const uint8_t*>(image);
    Format format;
    if (!sniffFormat(data, size, &format)) return nullptr;
    ImageFacts facts;
    const bool decode = flags != 0;
    // The sums are made only for an image that is decoded.
    std::optional<PixelSummary> summary;
    if (decode) summary.emplace();
    if (!readerOf(format)(data, size, facts, decode ? &*summary : nullptr)) return nullptr;
    if (decode && !summary->complete()) return nullptr;

    auto info = std::make_unique<ImageInfo>();
    std::memset(info.get(), 0, sizeof(ImageInfo));
    info->format = format;
    info->flags = flags;
    info->width = facts.width;
    info->height = facts.height;
    if (flags & ASSCANLO_INFO_HASH) info->hash = summary->hash();
    if (flags & ASSCANLO_INFO_DESCRIPTOR) {
      summary->descriptor(info->descriptor, facts.severalFrames);
      info->descriptorHash = descriptorHash(info->descriptor, ASSCANLO_DESCRIPTOR_SIZE);
    }
    registry().add(info.get());
    return info.release();
  } catch (...) {
    return nullptr;
  }
}

ASSCANLO_EXPORT int32_t GetImageHash(void* handle, uint64_t* hash) {
  ImageInfo* info = asscanlo::live(handle);
  if (!info || !hash) return ASSCANLO_ERR_POINTER;
  if (!(info->flags & ASSCANLO_INFO_HASH)) return ASSCANLO_ERR_INPUT;
  *hash = info->hash;
  return ASSCANLO_OK;
}

ASSCANLO_EXPORT int32_t GetImageType(void* handle, char* text, int32_t* length) {
  ImageInfo* info = asscanlo::live(handle);
  if (!info) return ASSCANLO_ERR_POINTER;
  const char* name = asscanlo::typeName(info->format);
  return asscanlo::copyOut(name, static_cast<int32_t>(std::strlen(name)), text, length, true);
}

ASSCANLO_EXPORT int32_t GetImageSize(void* handle, uint32_t* width, uint32_t* height) {
  ImageInfo* info = asscanlo::live(handle);
  if (!info || !width || !height) return ASSCANLO_ERR_POINTER;
  *width = info->width;
  *height = info->height;
  return ASSCANLO_OK;
}

ASSCANLO_EXPORT int32_t GetImagePixs(void* handle, uint8_t*, uint32_t*) {
  if (!asscanlo::live(handle)) return ASSCANLO_ERR_POINTER;
  return ASSCANLO_ERR_NOT_IMPLEMENTED;
}

ASSCANLO_EXPORT int32_t GetImageDesc(void* handle, char* text, int32_t* length) {
  ImageInfo* info = asscanlo::live(handle);
  if (!info) return ASSCANLO_ERR_POINTER;
  if (!(info->flags & ASSCANLO_INFO_DESCRIPTOR)) return ASSCANLO_ERR_INPUT;
  return asscanlo::copyOut(info->descriptor, ASSCANLO_DESCRIPTOR_SIZE, text, length, false);
}

ASSCANLO_EXPORT int32_t GetImageDescEx(void* handle, char* text, int32_t* length, uint64_t* descriptorHash) {
  ImageInfo* info = asscanlo::live(handle);
  if (!info || !descriptorHash) return ASSCANLO_ERR_POINTER;
  if (!(info->flags & ASSCANLO_INFO_DESCRIPTOR)) return ASSCANLO_ERR_INPUT;
  const int32_t result = asscanlo::copyOut(info->descriptor, ASSCANLO_DESCRIPTOR_SIZE, text, length, false);
  if (result == ASSCANLO_OK) *descriptorHash = info->descriptorHash;
  return result;
}

ASSCANLO_EXPORT int32_t DelImageInfo(void* handle) {
  if (!handle || !asscanlo::registry().remove(handle)) return ASSCANLO_ERR_POINTER;
  delete static_cast<ImageInfo*>(handle);
  return ASSCANLO_OK;
}

ASSCANLO_EXPORT char* GetImageInfoJSON(const void*, uint32_t, void*) { return nullptr; }

ASSCANLO_EXPORT int32_t DelImageInfoJSON(char*) { return ASSCANLO_ERR_NOT_IMPLEMENTED; }

#if !defined(ASSCANLO_FAKE_NO_DESCRIPTORDIF)
ASSCANLO_EXPORT int32_t DescriptorDif(const char* a, int32_t aLength, const char* b, int32_t bLength) {
  if (!a || !b) return ASSCANLO_ERR_POINTER;
  if (aLength != ASSCANLO_DESCRIPTOR_SIZE || bLength != ASSCANLO_DESCRIPTOR_SIZE ||
      a[0] != ASSCANLO_DESCRIPTOR_VERSION || b[0] != ASSCANLO_DESCRIPTOR_VERSION)
    return ASSCANLO_ERR_INPUT;
  int32_t distance = 0;
  for (int i = 12; i < ASSCANLO_DESCRIPTOR_SIZE; ++i)
    distance += std::abs(static_cast<int32_t>(static_cast<uint8_t>(a[i])) - static_cast<uint8_t>(b[i]));
  return distance;
}
static_assert(std::is_same_v<decltype(&DescriptorDif), DescriptorDif_fn>);
#endif

static_assert(std::is_same_v<decltype(&GetLibVersion), AsscanloText_fn>);
static_assert(std::is_same_v<decltype(&GetLibAuthor), AsscanloText_fn>);
static_assert(std::is_same_v<decltype(&OcrTrain), OcrTrain_fn>);
static_assert(std::is_same_v<decltype(&OcrLoadData), OcrLoadData_fn>);
static_assert(std::is_same_v<decltype(&OcrUnloadData), OcrUnloadData_fn>);
static_assert(std::is_same_v<decltype(&GetImageInfo), GetImageInfo_fn>);
static_assert(std::is_same_v<decltype(&GetImageHash), GetImageHash_fn>);
static_assert(std::is_same_v<decltype(&GetImageType), GetImageType_fn>);
static_assert(std::is_same_v<decltype(&GetImageSize), GetImageSize_fn>);
static_assert(std::is_same_v<decltype(&GetImagePixs), GetImagePixs_fn>);
static_assert(std::is_same_v<decltype(&GetImageDesc), GetImageDesc_fn>);
static_assert(std::is_same_v<decltype(&GetImageDescEx), GetImageDescEx_fn>);
static_assert(std::is_same_v<decltype(&DelImageInfo), DelImageInfo_fn>);
static_assert(std::is_same_v<decltype(&GetImageInfoJSON), GetImageInfoJSON_fn>);
static_assert(std::is_same_v<decltype(&DelImageInfoJSON), DelImageInfoJSON_fn>);

#endif  // ASSCANLO_FAKE_NO_ENTRIES: a shared library of another kind, without any entry
