// The parts breaker's non-text road: archive and binary bodies, image
// analysis through the image library, and the attachment document that the
// cloud breaker collects for binary and text attachments.
#include <cstdio>
#include <cstring>
#include <new>

#include "common/as_services.h"
#include "common/host_alloc.h"
#include "common/md5.h"
#include "common/stowkit_api.h"
#include "engines/htmlparser/content_sniff.h"
#include "engines/htmlparser/header.h"
#include "engines/htmlparser/part_body_reader.h"
#include "engines/htmlparser/parts_breaker.h"
#include "engines/libscanlo/libscanlo.h"

namespace nsEmlComponents {

namespace {

template <typename Body, typename... Args>
Body* newBinaryBody(Args&&... args) {
  try {
    return new (std::nothrow) Body(std::forward<Args>(args)...);
  } catch (...) {
    return nullptr;
  }
}

bool hasPrefix(const ascommon::sstring& text, const char* prefix) {
  const size_t n = std::strlen(prefix);
  return text.c_str() && text.length() >= n && std::memcmp(text.c_str(), prefix, n) == 0;
}

bool equals(const ascommon::sstring& text, const char* other) {
  return text.c_str() && std::strcmp(text.c_str(), other) == 0;
}

// Whether text equals lower (lower-case ASCII) once its letters are folded.
bool equalsFolded(const ascommon::sstring& text, const char* lower) {
  if (!text.c_str() || text.length() != std::strlen(lower)) return false;
  for (size_t i = 0; i < text.length(); ++i) {
    char c = text.c_str()[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower[i]) return false;
  }
  return true;
}

template <typename Kind>
Kind* headerOf(CPart* part, const char* name) {
  CHeader** stored = part->m_mapHeaders.lookup(ascommon::sstring(name));
  return stored && *stored ? dynamic_cast<Kind*>(*stored) : nullptr;
}

// The lower-cased (validated UTF-8) copy of a header parameter.
ascommon::sstring lowered(const ascommon::sstring& value) {
  ascommon::sstring result(value);
  if (result.getLastError() == 0 && result.c_str() && result.length() > 0) result.UTF8_tolower(true);
  return result;
}

// The text after the last '.', or nothing.
ascommon::sstring extensionOf(const ascommon::sstring& name) {
  ascommon::sstring ext;
  if (!name.c_str()) return ext;
  const char* dot = std::strrchr(name.c_str(), '.');
  if (dot) ext = dot + 1;
  return ext;
}

Json::Value jsonText(const ascommon::sstring& text) {
  if (!text.c_str()) return Json::Value("");
  return Json::Value(text.c_str(), text.c_str() + text.length());
}

}  // namespace

int32_t CPartsBreaker::_breakNonTextPart(CPart* part, bool imageAllowed, CMessageBudget* budget) {
  ascommon::sstring format("n/a");
  char* buffer = nullptr;
  uint32_t size = 0;
  uint32_t copied = 0;
  if (part->m_pMimeNode) {
    if (readDecodedBody(part->m_pMimeNode, &buffer, &size, &copied) != 0) {
      AS_TRACE(AS_TRACE_ERROR, "[CPartsBreaker] Memory allocation error when trying to non text part\n");
      return -2;
    }
    format = nsEmlBreakerUtils::getBufferContentType(buffer, copied);
  }
  int32_t result = 0;
  const bool whole = part->m_pMimeNode && copied == size;
  const uint32_t archiveKind = !whole ? 0 : equals(format, "zip") ? 1 : equals(format, "7z") ? 2 : 0;
  if (archiveKind != 0) {
    part->m_pBody = newBinaryBody<CPartBodyArchive>(archiveKind, part->m_mbsContentType);
    if (!part->m_pBody) {
      AS_TRACE(AS_TRACE_ERROR, "[CPartsBreaker] Memory allocation error when trying to create archive part\n");
      result = -2;
    }
  } else {
    part->m_pBody = newBinaryBody<CPartBodyBinary>();
    if (!part->m_pBody) {
      AS_TRACE(AS_TRACE_ERROR, "[CPartsBreaker] Memory allocation error when trying to create binary part\n");
      result = -2;
    } else {
      // The attachment document takes the format sniffed here rather than
      // sniffing the same bytes again.
      part->m_pBody->m_mbsFormat = format;
      // The bytes read for the sniffing are the body's: not read again. A
      // part without a node has none (and _breakBinaryPart refuses it).
      result = part->m_pMimeNode ? _breakBinaryBody(part, imageAllowed, budget, buffer, copied)
                                 : _breakBinaryPart(part, imageAllowed, budget);
    }
  }
  if (part->m_pBody) part->m_pBody->m_mbsFormat = format;
  ascommon::hostFree(buffer);
  return result;
}

int32_t CPartsBreaker::_breakBinaryPart(CPart* part, bool imageAllowed, CMessageBudget* budget) {
  if (!part->m_pMimeNode) {
    AS_TRACE(AS_TRACE_ERROR, "[CPartBreaker] Internal error: NULL pointer to packer\n");
    return -3;
  }
  char* buffer = nullptr;
  uint32_t announced = 0;
  uint32_t size = 0;
  if (readDecodedBody(part->m_pMimeNode, &buffer, &announced, &size) == -2) {
    AS_TRACE(AS_TRACE_ERROR,
             "[CPartBreaker] Memory allocation error while trying to allocate memory for binary part body\n");
    return -2;
  }
  const int32_t result = _breakBinaryBody(part, imageAllowed, budget, buffer, size);
  ascommon::hostFree(buffer);
  return result;
}

int32_t CPartsBreaker::_breakBinaryBody(CPart* part, bool imageAllowed, CMessageBudget* budget, const char* buffer,
                                        uint32_t size) {
  auto* body = dynamic_cast<CPartBodyBinary*>(part->m_pBody);
  if (!body) {
    AS_TRACE(AS_TRACE_ERROR, "[CPartBreaker] Dynamic type cast error: CPartBodyBinary*\n");
    return -3;
  }
  body->m_mbsContentType = part->m_mbsContentType;
  body->m_bIsImage = hasPrefix(part->m_mbsContentType, "image/") ? 1 : 0;
  // Without image analysis an image part does not break.
  if (body->m_bIsImage && !m_pOcrLib) return -3;
  body->m_oImage.size = size;
  if (size > 0) {
    if (imageAllowed) {
      _breakImagePart(body, reinterpret_cast<const uint8_t*>(buffer), budget);
    } else if (body->m_bIsImage) {
      AS_TRACE(AS_TRACE_ERROR, "sumImgSize will be too large ( thisImgSize = %d / LIMIT = %d )\n",
               static_cast<int>(size), static_cast<int>(m_iEncodedImageMaxSize));
    }
    if (size > m_uEncodedBinaryPartMaxSize) {
      AS_TRACE(AS_TRACE_ERROR, "[CPartsBreaker] BinPart buffer too large ( size = %d / LIMIT = %d )\n",
               static_cast<int>(size), static_cast<int>(m_uEncodedBinaryPartMaxSize));
    } else {
      _addAttachmentInfo(part, buffer, size, body->m_bIsImage != 0);
    }
  }
  return 0;
}

int32_t CPartsBreaker::_breakImagePart(CPartBodyBinary* body, const uint8_t* buffer, CMessageBudget* budget) {
  if (!body || !buffer || !m_pOcrLib) {
    AS_TRACE(AS_TRACE_DIAG, "[CPartsBreaker] Invalid input for CPartsBreaker::_breakImagePart\n");
    return -3;
  }
  const int32_t size = static_cast<int32_t>(body->m_oImage.size);
  if (size > m_iEncodedImageMaxSize) {
    if (body->m_bIsImage == 1)
      AS_TRACE(AS_TRACE_ERROR, "Encoded image buffer too large ( size = %d / LIMIT = %d )\n", size,
               m_iEncodedImageMaxSize);
  } else if (size < 1) {
    AS_TRACE(AS_TRACE_INFO, "[WRG] pBin->encodedSize=%d\n", size);
  } else {
    _getImageInfo(buffer, static_cast<uint32_t>(size), body->m_mbsContentType, body->m_oImage, budget);
  }
  body->m_bIsImage = body->m_oImage.descriptor && body->m_oImage.descriptorHash != 0 ? 1 : 0;
  return 0;
}

bool CPartsBreaker::_affordImage(const uint8_t* buffer, uint32_t size, CMessageBudget& budget) {
  void* header = m_pOcrLib->GetImageInfo(buffer, size, 0);
  if (!header) return true;  // the decode refuses it at no cost
  uint32_t width = 0, height = 0;
  if (m_pOcrLib->GetImageSize(header, &width, &height) != 0) width = height = 0;
  m_pOcrLib->DelImageInfo(header);
  const uint64_t pixels = static_cast<uint64_t>(width) * height;
  if (pixels > AsscanloPixelAllowance(size)) {
    AS_TRACE(AS_TRACE_WARNING, "[CPartsBreaker] Image not decoded: %ux%u pixels from %u bytes\n", width, height, size);
    return false;
  }
  if (!budget.takeImagePixels(pixels)) {
    AS_TRACE(AS_TRACE_WARNING,
             "[CPartsBreaker] Image not decoded: %ux%u pixels over the %llu left of the message's budget\n", width,
             height, static_cast<unsigned long long>(budget.imagePixelsLeft()));
    return false;
  }
  return true;
}

int32_t CPartsBreaker::_getImageInfo(const uint8_t* buffer, uint32_t size, const ascommon::sstring& mediaType,
                                     CImageData& image, CMessageBudget* budget) {
  if (!m_pOcrLib) return -3;
  if (budget && !_affordImage(buffer, size, *budget)) return -4;
  void* handle = m_pOcrLib->GetImageInfo(buffer, size, 7);
  if (!handle) {
    AS_TRACE(AS_TRACE_ERROR, "[ERR] libScanlo->getImgInfo return NULL !\n");
    return -1;
  }
  uint64_t hash = 0;
  if (m_pOcrLib->GetImageHash(handle, &hash) != 0) hash = 0;
  image.hash = hash;
  char text[512];
  int32_t length = 512;
  if (m_pOcrLib->GetImageType(handle, text, &length) == 0 && length >= 0 && length <= 512)
    image.type.assign(text, static_cast<size_t>(length));
  uint32_t resX = 0, resY = 0;
  if (m_pOcrLib->GetImageSize(handle, &resX, &resY) != 0) resX = resY = 0;
  image.resX = resX;
  image.resY = resY;
  length = 512;
  uint64_t descriptorHash = 0;
  if (m_pOcrLib->GetImageDescEx(handle, text, &length, &descriptorHash) == 0 && length >= 0 && length <= 512) {
    image.descriptorHash = descriptorHash;
    image.setDescriptor(reinterpret_cast<const uint8_t*>(text), static_cast<uint32_t>(length));
  }
  // A zero height or size gives 0 rather than an infinite or undefined
  // quotient, and the pixel count of a large image needs 64 bits.
  const uint64_t pixels = static_cast<uint64_t>(resX) * resY;
  const double aspect = resY ? static_cast<double>(resX) / resY : 0.0;
  const double compression = size ? static_cast<double>(pixels) / size : 0.0;
  char info[512];
  const int written = std::snprintf(
      info, sizeof info,
      "ContentType=%.20s Hash=%016llX EncodedSize=%06d EncodedType=%.20s RezX=%05d RezY=%05d AspectRatio=%07.3f "
      "PixCount=%07llu Compression=%07.3f",
      mediaType.c_str() ? mediaType.c_str() : "", static_cast<unsigned long long>(hash), static_cast<int>(size),
      image.type.c_str() ? image.type.c_str() : "", static_cast<int>(resX), static_cast<int>(resY), aspect,
      static_cast<unsigned long long>(pixels), compression);
  m_pOcrLib->DelImageInfo(handle);
  if (written < 0 || written > 511) return -801;
  image.info = info;
  return 0;
}

int32_t CPartsBreaker::_addTextAttachmentInfo(CPart* part) {
  auto* disposition = headerOf<CHeaderContentDisposition>(part, "CONTENT-DISPOSITION");
  if (!disposition) return 0;
  if (!equalsFolded(disposition->m_strType, "attachment") || !part->m_pMimeNode) return 0;
  char* buffer = nullptr;
  uint32_t announced = 0;
  uint32_t size = 0;
  const int32_t read = readDecodedBody(part->m_pMimeNode, &buffer, &announced, &size);
  if (read == -2) {
    AS_TRACE(AS_TRACE_ERROR,
             "[CPartBreaker] Memory allocation error while trying to allocate memory for binary part body\n");
    return -2;
  }
  if (read == 0) _addAttachmentInfo(part, buffer, size, false);
  ascommon::hostFree(buffer);
  return 0;
}

int32_t CPartsBreaker::_addAttachmentInfo(CPart* part, const char* buffer, uint32_t size, bool isImage) {
  ascommon::sstring name("");
  ascommon::sstring ext("");
  ascommon::sstring ctype("");
  ascommon::sstring cdisp("n/a");
  if (auto* contentType = headerOf<CHeaderContentType>(part, "CONTENT-TYPE")) {
    ctype = contentType->m_strValueRaw;
    name = lowered(contentType->m_strName);
  }
  ext = extensionOf(name);
  if (auto* disposition = headerOf<CHeaderContentDisposition>(part, "CONTENT-DISPOSITION")) {
    cdisp = disposition->m_strValueRaw;
    name = lowered(disposition->m_strFilename);
    if (!ext.c_str() || ext.length() == 0) ext = extensionOf(name);
  }
  CPartBody* body = part->m_pBody;
  if (!body) return 0;
  if (!body->m_mbsFormat.c_str() || body->m_mbsFormat.length() == 0)
    body->m_mbsFormat = nsEmlBreakerUtils::getBufferContentType(buffer, buffer ? size : 0);
  const ascommon::sstring md5 = ascommon::md5Hex(buffer ? buffer : "", buffer ? size : 0);
  const ascommon::sstring nameMd5 = ascommon::md5Hex(name.c_str() ? name.c_str() : "", name.c_str() ? name.length() : 0);
  char sizeText[16];
  std::snprintf(sizeText, sizeof sizeText, "%d", static_cast<int>(size));
  try {
    // The member names are literals: static keys are not copied into the
    // document.
    using Key = Json::StaticString;
    Json::Value& info = part->m_jsonAttachment[Key("info")];
    info[Key("format")] = jsonText(body->m_mbsFormat);
    info[Key("md5")] = jsonText(md5);
    info[Key("type")] = jsonText(part->m_mbsContentType);
    info[Key("name")] = jsonText(nameMd5);
    info[Key("filename")] = jsonText(name);
    info[Key("ext")] = jsonText(ext);
    info[Key("size")] = Json::Value(sizeText);
    info[Key("val_type")] = Json::Value(partTypeName(body->getType()));
    info[Key("img")] = Json::Value(isImage ? "1" : "0");
    Json::Value& headers = part->m_jsonAttachment[Key("headers")];
    headers[Key("cdisp")] = jsonText(cdisp);
    headers[Key("ctype")] = jsonText(ctype);
  } catch (...) {
    // A document cut short by memory is still a document; the part breaks.
  }
  return 0;
}

}  // namespace nsEmlComponents
