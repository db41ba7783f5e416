// Image writers of the cloud-query sequence: the largest images of the
// message with their hashes, sizes, types, resolutions and descriptors
// (21300) and counters over them (21301..21307); the number of image parts
// and a digest over their contents (21226, 21227).
#include <algorithm>
#include <cstdio>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "common/bb_ids.h"
#include "common/host_alloc.h"
#include "common/json_compat.h"
#include "common/json_compat_stored.h"
#include "common/md5.h"
#include "common/stowkit_api.h"
#include "engines/clouddata/cloud_store.h"
#include "engines/clouddata/cloudutils.h"
#include "engines/htmlparser/part.h"
#include "engines/htmlparser/parts_container.h"

namespace CloudUtils {

namespace {

using nsEmlComponents::CImageData;

// Descriptor bytes written per image at most.
constexpr uint32_t kMaxDescriptorBytes = 256;

// Its growth can throw std::bad_alloc, which is why the functions below fill such vectors inside a
// try block.
template <typename T>
using HostVector = std::vector<T, ascommon::host_allocator<T>>;

// Null unless the part has a binary body that is flagged as an image, so callers need just one
// test. The result points into the part.
const nsEmlComponents::CPartBodyBinary* imageBodyOf(const nsEmlComponents::CPart* part) {
  auto* body = part ? dynamic_cast<const nsEmlComponents::CPartBodyBinary*>(part->m_pBody) : nullptr;
  return body && body->m_bIsImage ? body : nullptr;
}

// The largest 64-bit value has 20 digits, so 24 bytes hold it with its NUL. Hashes go out as text
// because JSON readers that use doubles lose digits above 2^53.
std::string decimal(uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "%llu", static_cast<unsigned long long>(value));
  return text;
}

Json::Value imageObject(const CImageData& image) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string descriptor;
  // A null descriptor counts as zero bytes whatever its stated length. At the cap of 256 bytes the
  // text has 512 digits.
  const uint32_t bytes = image.descriptor ? std::min(image.descriptorLength, kMaxDescriptorBytes) : 0;
  for (uint32_t i = 0; i < bytes; ++i) {
    // High half first: the byte 0x3F becomes "3F".
    descriptor += kHex[image.descriptor[i] >> 4];
    descriptor += kHex[image.descriptor[i] & 15];
  }
  Json::Value object(Json::objectValue);
  object["hash"] = decimal(image.hash);
  object["size"] = Json::UInt(image.size);
  object["type"] = std::string(image.type.c_str() ? image.type.c_str() : "", image.type.length());
  object["rezX"] = Json::UInt(image.resX);
  object["rezY"] = Json::UInt(image.resY);
  object["desc_hash"] = decimal(image.descriptorHash);
  object["desc"] = descriptor;
  return object;
}

}  // namespace

// A negative result puts a before b, so the larger image sorts first: sizes 10 and 20 give 1.
// Comparing instead of subtracting avoids wraparound.
int32_t compareImageSize(const CImageData& a, const CImageData& b) {
  if (a.size < b.size) return 1;
  if (a.size > b.size) return -1;
  return 0;
}

int32_t setImageProperties(CPartsContainer* parts, BBInt* store, int32_t maxImages) {
  // Ending here for a limit below 1 also means the casts of maxImages to size_t never see a
  // negative number.
  if (!parts || !store || maxImages < 1) return 0;
  // Holds borrowed pointers into the part bodies, so parts must stay unchanged until the JSON is
  // built.
  HostVector<const CImageData*> images;
  // Running out of memory ends the gathering, but the images found so far are still used.
  try {
    if (nsBreakerStructs::CPartsArray* binary = parts->getBinaryParts())
      for (const nsEmlComponents::CPart* part : *binary)
        if (auto* body = imageBodyOf(part); body && body->m_oImage.hash != 0) images.push_back(&body->m_oImage);
    // Images held by HTML bodies are taken without the hash test applied to binary parts, and they
    // follow the binary ones in the list.
    if (nsBreakerStructs::CPartsArray* html = parts->getTextHtmlParts())
      for (const nsEmlComponents::CPart* part : *html)
        if (auto* body = part ? dynamic_cast<const nsEmlComponents::CPartBodyTextHtml*>(part->m_pBody) : nullptr)
          for (const CImageData* image : body->m_vecImages)
            if (image) images.push_back(image);
  } catch (const std::bad_alloc&) {
  }
  // With no image the JSON id gets the text of a JSON null, and the counters are not written at
  // all.
  if (images.empty()) {
    store->Set(nsBBItem::EmlImagesJson, BB_TYPE_TEXT, 0, "null\n");
    return 0;
  }
  // The largest first; equal sizes keep message order.
  if (images.size() > static_cast<size_t>(maxImages)) {
    // Sorting happens only when images must be cut: three images under a limit of five stay in the
    // order they were gathered.
    std::stable_sort(images.begin(), images.end(),
                     [](const CImageData* a, const CImageData* b) { return compareImageSize(*a, *b) < 0; });
    images.resize(static_cast<size_t>(maxImages));
  }
  Json::Value root(Json::objectValue);
  root["img"]["v"] = 1;
  // A reference into root, so it must not be used once root has been moved at the end.
  Json::Value& list = root["img"]["val"] = Json::Value(Json::arrayValue);
  uint64_t largestArea = 0;
  const CImageData* largest = nullptr;
  int32_t png = 0, jpeg = 0, gif = 0;
  for (const CImageData* image : images) {
    list.append(imageObject(*image));
    // The first letter alone picks the counter, in lower case; a type with another first letter or
    // no text adds to none.
    const char first = image->type.c_str() ? image->type.c_str()[0] : '\0';
    png += first == 'p' ? 1 : 0;
    jpeg += first == 'j' ? 1 : 0;
    gif += first == 'g' ? 1 : 0;
    const uint64_t area = static_cast<uint64_t>(image->resX) * image->resY;  // 64 bits: no overflow
    // Strictly greater, so the first of equal areas stays: 100x50 is not replaced by a later
    // 50x100. An image with a zero side is never chosen, and if all are like that the three values
    // below are 0.
    if (area > largestArea) {
      largestArea = area;
      largest = image;
    }
  }
  // Counted after the cut, so at most maxImages; the type counters cover the same reduced list.
  storeInt(store, nsBBItem::EmlImageCounters, static_cast<int32_t>(images.size()));
  storeInt(store, nsBBItem::EmlImageCounters + 1, largest ? static_cast<int32_t>(largest->resX) : 0);
  storeInt(store, nsBBItem::EmlImageCounters + 2, largest ? static_cast<int32_t>(largest->resY) : 0);
  storeInt(store, nsBBItem::EmlImageCounters + 3, png);
  storeInt(store, nsBBItem::EmlImageCounters + 4, jpeg);
  storeInt(store, nsBBItem::EmlImageCounters + 5, gif);
  // The size of the image with the largest area, which need not be the largest size in the list.
  storeInt(store, nsBBItem::EmlImageCounters + 6, largest ? static_cast<int32_t>(largest->size) : 0);
  std::string json = jsoncompat::StyledWriter().write(root);
  store->Set(nsBBItem::EmlImagesJson, BB_TYPE_TEXT, 0, json.c_str());
  jsoncompat::rememberParsed(store, nsBBItem::EmlImagesJson, std::move(json), std::move(root));
  return 0;
}

// Takes an MD5 of each image's decoded content, joins these digests in part order and stores the
// MD5 of the joined bytes. The same images in another order therefore give another hash.
int32_t setImagePartsHash(CPartsContainer* parts, BBInt* store) {
  if (!parts || !store) return 0;
  nsBreakerStructs::CPartsArray* binary = parts->getBinaryParts();
  ascommon::sstring digests;
  int32_t count = 0;
  try {
    HostVector<char> content;
    for (uint64_t i = 0; binary && i < binary->getSize(); ++i) {
      const nsEmlComponents::CPart* part = binary->getAt(i);
      if (!imageBodyOf(part) || !part->m_pMimeNode) continue;
      // The first call, without a buffer, asks for the length; the second fills the buffer sized
      // from it.
      const int32_t length = part->m_pMimeNode->GetBody(nullptr, 0, stowkit::kBodyDecoded);
      // A part that can't be read is left out of both the count and the hash.
      if (length < 0) continue;
      content.resize(static_cast<size_t>(length));
      // Empty content needs no second call, yet the image still counts, with the MD5 of zero
      // bytes.
      const int32_t read = length > 0 ? part->m_pMimeNode->GetBody(content.data(), static_cast<uint32_t>(length),
                                                                   stowkit::kBodyDecoded)
                                      : 0;
      if (read < 0) continue;
      ascommon::MD5Context context;
      ascommon::md5Init(&context);
      // Hashes what the second call returned, not the length announced by the first.
      ascommon::md5Update(&context, content.data(), static_cast<uint32_t>(read));
      unsigned char digest[16];
      ascommon::md5Final(digest, &context);
      // Raw bytes, not hex: three images join to 48 bytes.
      digests.append(reinterpret_cast<const char*>(digest), sizeof digest);
      // A failed append drops the whole result, since a hash over some of the digests would not
      // match the count.
      if (digests.getLastError() != 0) return 0;
      ++count;
    }
  } catch (const std::bad_alloc&) {
    return 0;
  }
  // Without a readable image both ids stay unset, so no zero count is stored.
  if (count == 0) return 0;
  storeInt(store, nsBBItem::EmlImagePartsCount, count);
  storeText(store, nsBBItem::EmlImagePartsHash, getMD5Hex(digests));
  return 0;
}

}  // namespace CloudUtils
