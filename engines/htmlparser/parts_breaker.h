// Turns one part record into its body: chooses the body kind from the
// Content-Type, reads the bytes through the packer node, decodes text to
// UTF-8 and fills the text bodies. Holds only settings; every call works on
// the part it is given, so calls on different parts may run at once.
//
// Work per message: the image bytes analysed are bounded by the encoded
// image limit (imageBytesUsed carries what earlier parts took), and decoded
// image pixels and style matching by the CMessageBudget the caller passes
// for the whole message (message_budget.h). Without one, each call gets a
// budget of its own.
#pragma once

#include <cstdint>

#include "common/sstring.h"
#include "engines/clouddata/breaking_regex.h"
#include "engines/htmlparser/message_budget.h"
#include "engines/htmlparser/part.h"

class IMimeEntity;
class CLibScanlo;
class CHtmlSummary2;
namespace ascommon {
class CStringConversion;
}
namespace pattlib {
struct SLibrary;
}

namespace nsEmlComponents {

inline constexpr uint64_t kDefaultMaxContentSize = 1024000;

// Whether the character set (a name as the breaker passes it, ASCII case
// ignored) reads every ASCII byte as that character: text of such bytes
// converts to UTF-8 as itself, so the breaker copies it.
bool readsAsciiAsItself(const char* charset);

class CPartsBreaker : public ascommon::CHostAllocated {
 public:
  CPartsBreaker(ascommon::CStringConversion* conversion, uint32_t maxBreakingDepth);
  virtual ~CPartsBreaker() = default;
  CPartsBreaker(const CPartsBreaker&) = delete;
  CPartsBreaker& operator=(const CPartsBreaker&) = delete;

  // Creates and fills part->m_pBody. 0, or a negative code (the caller then
  // drops the part). imageBytesUsed: image bytes already analysed in this
  // message; budget: what is left of the message's work (null: this part's
  // own).
  virtual int32_t breakPart(CPart* part, uint64_t imageBytesUsed, CMessageBudget* budget = nullptr);

  void setExtractRegexes(const CBreakingRegexList* regexes) { m_pExtractRegexes = regexes; }
  void setStringConversion(ascommon::CStringConversion* conversion) { m_pStringConversion = conversion; }
  void setRegexLibrary(pattlib::SLibrary* library) { m_pRegexLib = library; }
  void setOcrLibrary(CLibScanlo* library) { m_pOcrLib = library; }
  void setEncodedImageMaxSize(int32_t size) { m_iEncodedImageMaxSize = size; }
  void setEncodedBinaryPartMaxSize(uint64_t size) { m_uEncodedBinaryPartMaxSize = size; }
  // Raises the content limit to kb x 1000; it never shrinks.
  void setMaxSizeKB(uint64_t kb);

  uint64_t getMaxContentSize() const { return m_uMaxContentSize; }
  uint32_t getMaxBreakingDepth() const { return _maxBreakingDepth; }
  int32_t getEncodedImageMaxSize() const { return m_iEncodedImageMaxSize; }
  uint64_t getEncodedBinaryPartMaxSize() const { return m_uEncodedBinaryPartMaxSize; }

  // A null budget leaves style matching and images to their own caps.
  int32_t _breakTextHtmlPart(CPart* part, uint64_t imageBudget, CMessageBudget* budget = nullptr);
  int32_t _breakTextPlainPart(CPart* part);
  // text: the part's text decoded to UTF-8, unset for a part without a node.
  bool _beginTextPart(CPart* part, const char* kind, ascommon::sstring& text, int32_t* result);
  // The non-text road: a zip or 7z body becomes an archive body, anything
  // else a binary body (see _breakBinaryPart); both get the sniffed format.
  int32_t _breakNonTextPart(CPart* part, bool imageAllowed, CMessageBudget* budget = nullptr);
  // Fills the binary body: content type, image flag, size, image analysis
  // when imageAllowed, attachment information up to the binary-part limit.
  // -3 for an image part without the image library.
  int32_t _breakBinaryPart(CPart* part, bool imageAllowed, CMessageBudget* budget = nullptr);
  // Analyses the body's bytes within the single-image limit; the image flag
  // then says whether the library gave a descriptor with a non-zero hash.
  int32_t _breakImagePart(CPartBodyBinary* body, const uint8_t* buffer, CMessageBudget* budget = nullptr);
  // Writes the part's attachment document (format, digests, names, sizes,
  // raw Content-Type and Content-Disposition); always 0.
  int32_t _addAttachmentInfo(CPart* part, const char* buffer, uint32_t size, bool isImage);
  // The attachment document of a text part whose disposition is
  // "attachment"; 0, or -2 when memory fails.
  int32_t _addTextAttachmentInfo(CPart* part);
  // "CP1250" unless the part declares a charset other than us-ascii.
  int32_t _getCharset(CPart* part, ascommon::sstring& charset);
  // The part's bytes (at most the content limit) decoded to UTF-8 into text
  // (unset, and 0, without a node). declared: whether charset came from the
  // part's header (an undeclared one is replaced by UTF-8 when the bytes are
  // UTF-8 beyond ASCII). 0, -1 or -2 (see _readPartBuffer).
  int32_t _decodeToUtf8(CPart* part, const ascommon::sstring& charset, bool declared, ascommon::sstring& text);
  // The body bytes, at most the content limit, into bytes (emptied first;
  // their length is what the node copied). -2 when memory fails, -1 when the
  // node answers no size or copies more bytes than it was given room for.
  int32_t _readPartBuffer(IMimeEntity* node, ascommon::sstring& bytes);
  int32_t _buildHtmlSummary(CPart* part, CHtmlSummary2& summary);
  // One call sequence into the image library; fills the record. 0, -1 when
  // the library gives no handle, -801 when the description does not fit,
  // -3 without a library. With a budget, the image's header is read first
  // and it is decoded only when its pixels are within its allowance
  // (AsscanloPixelAllowance) and fit what is left of the budget (-4 and a
  // trace otherwise, the record untouched).
  int32_t _getImageInfo(const uint8_t* buffer, uint32_t size, const ascommon::sstring& mediaType,
                        CImageData& image, CMessageBudget* budget = nullptr);
  int32_t _buildTextSummary(CPart* part);

 private:
  bool _charsetDeclared(CPart* part);
  // Reads the image's header; takes its pixels from the budget when the
  // library would decode it and they fit (traced when not).
  bool _affordImage(const uint8_t* buffer, uint32_t size, CMessageBudget& budget);
  // _breakBinaryPart on the body's bytes already read (size of them, null
  // when none).
  int32_t _breakBinaryBody(CPart* part, bool imageAllowed, CMessageBudget* budget, const char* buffer,
                           uint32_t size);

  const CBreakingRegexList* m_pExtractRegexes = nullptr;
  ascommon::CStringConversion* m_pStringConversion;
  pattlib::SLibrary* m_pRegexLib = nullptr;
  uint64_t m_uMaxContentSize = kDefaultMaxContentSize;
  CLibScanlo* m_pOcrLib = nullptr;
  int32_t m_iEncodedImageMaxSize = 0;
  uint64_t m_uEncodedBinaryPartMaxSize = 0;
  uint32_t _maxBreakingDepth;
};

}  // namespace nsEmlComponents
