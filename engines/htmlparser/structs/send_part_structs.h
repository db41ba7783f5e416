// The storage of a message being sent: its Subject and sender texts
// (SendHeaders) and its HTML body (PartBodyTextHtmlSend, prepared like the
// text/html part of a received message), each wrapped in a black-box object
// so that an item's store can hold it (ids nsBBItem::EmlSendHeaders and
// EmlSendHtmlPart). The send context (engines/assl/sendcontextif.h) reads
// them; no part of this system fills them.
//
// Contract:
// - Preparing a text: a transfer-encoding code of 2 means base64 (decoded
//   first); a charset named UTF-8 or UTF8 (any letter case) is taken as it
//   is; any other charset is converted to UTF-8 through the string converter
//   (a partial conversion is kept, a failed one answers -303).
// - Every operation answers an integer: 0, -1 invalid input, -2 memory, -3 the
//   body's text could not be lower-cased, -50 a start beyond the position
//   array, -303 a failed conversion, or a code passed on from the URL
//   parser, the tokenizer, the word-group hash or a string. A failed init
//   leaves what it set in place. Only mapToRawRange throws
//   (InvalidIndexException) when its scan leaves the position array.
// - The body answers its own type code, PART_TYPE_HTML_SEND, to both type
//   queries; it is none of the received-message codes (53 html, 57 archive),
//   so no switch over received parts mistakes it for one of them.
// - Work is linear in the texts; the converter's output is capped at four
//   bytes per input byte. One thread at a time per object; no lock.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/array.h"
#include "common/blackbox_object.h"
#include "common/host_alloc.h"
#include "common/sstring.h"
#include "common/string_conversion.h"
#include "engines/htmlparser/part.h"
#include "engines/phrasematch/tokenized_text.h"
#include "engines/phrasematch/word_groups_hash.h"
#include "pattlib/pattliblib.h"

namespace nsSendComponents {

inline constexpr int32_t PART_TYPE_HTML_SEND = 58;
static_assert(PART_TYPE_HTML_SEND != nsEmlComponents::PART_TYPE_HTML &&
                  PART_TYPE_HTML_SEND != nsEmlComponents::PART_TYPE_ARCHIVE,
              "an outgoing body is no received part");

// The transfer-encoding code of a base64 buffer.
inline constexpr int32_t kTransferBase64 = 2;
// Results besides those passed on.
inline constexpr int32_t kErrInvalid = -1;
inline constexpr int32_t kErrMemory = -2;
inline constexpr int32_t kErrLowerCase = -3;
inline constexpr int32_t kErrBeyondPositions = -50;
inline constexpr int32_t kErrConversion = -303;

// Converts text (length bytes, read up to a NUL) from charset to UTF-8 into
// target: 0 (also for a partial conversion, whose output is kept), -1 for a
// null text or converter, -2, or -303 (target unchanged).
int32_t convertToUtf8(const char* text, size_t length, const ascommon::sstring& charset,
                      ascommon::CStringConversion* converter, ascommon::sstring& target);

// Prepares buffer (length bytes) into target: base64-decoded when the
// transfer-encoding code is 2, then taken as it is or converted to UTF-8.
int32_t processTextBuffer(const char* buffer, size_t length, ascommon::sstring& target,
                          const ascommon::sstring& charset, ascommon::CStringConversion* converter,
                          int32_t transferEncoding);

// One header of an outgoing message.
class SendHeaderEntry : public ascommon::CHostAllocated {
 public:
  enum Kind : int32_t { kSubject = 0, kSender = 1 };

  explicit SendHeaderEntry(int32_t kind) : m_iKind(kind) {}
  ~SendHeaderEntry();
  SendHeaderEntry(const SendHeaderEntry&) = delete;
  SendHeaderEntry& operator=(const SendHeaderEntry&) = delete;

  // Takes a non-empty NUL-terminated text: the string's error code; -1 (and
  // nothing taken) for a null or empty text.
  int32_t setText(const char* text);
  // The text's tokens and their one-word group hash (517 buckets), replacing
  // earlier ones: 0 (also when memory fails: nothing is kept), or the
  // tokenizer's or the hash's code.
  int32_t buildWordHash();

  int32_t getKind() const { return m_iKind; }
  const ascommon::sstring& getText() const { return m_mbsText; }
  const CWordGroupsHash* getWordHash() const { return m_pWordHash; }
  const CTokenizedText* getTokens() const { return m_pTokens; }

 private:
  void _releaseHash() noexcept;

  int32_t m_iKind;
  ascommon::sstring m_mbsText;
  CWordGroupsHash* m_pWordHash = nullptr;
  CTokenizedText* m_pTokens = nullptr;
};

// The Subject and the sender of an outgoing message; either may be absent.
class SendHeaders : public ascommon::CHostAllocated {
 public:
  SendHeaders() = default;
  ~SendHeaders();
  SendHeaders(const SendHeaders&) = delete;
  SendHeaders& operator=(const SendHeaders&) = delete;

  // Prepares each given text (null: that entry is not made) and keeps it as
  // its entry, the subject first; the first failure is answered (an empty
  // prepared text gives -1) and ends the work. Earlier entries are replaced.
  int32_t init(const char* subject, const char* sender, const ascommon::sstring& charset,
               ascommon::CStringConversion* converter, int32_t transferEncoding);

  SendHeaderEntry* getSubject() const { return m_pSubject; }
  SendHeaderEntry* getFrom() const { return m_pFrom; }

 private:
  int32_t _initEntry(SendHeaderEntry*& entry, int32_t kind, const char* text, const ascommon::sstring& charset,
                     ascommon::CStringConversion* converter, int32_t transferEncoding);

  SendHeaderEntry* m_pSubject = nullptr;
  SendHeaderEntry* m_pFrom = nullptr;
};

// The HTML body of an outgoing message: the members of a received text/html
// body, filled by init, and the raw-HTML offset of every byte of its parsed
// text.
class PartBodyTextHtmlSend : public nsEmlComponents::CPartBodyTextHtml {
 public:
  PartBodyTextHtmlSend() = default;
  ~PartBodyTextHtmlSend() override = default;

  int32_t getType() const override { return PART_TYPE_HTML_SEND; }
  int32_t getTypeHtml() const override { return PART_TYPE_HTML_SEND; }

  // Prepares the buffer as the raw HTML, parses it, collects its URLs, texts,
  // tokens, word groups and buffer maps (made with library, which may be
  // null). 0 or the first failing step's code. Once per body: its parser
  // parses one document.
  int32_t init(const char* buffer, size_t length, const ascommon::sstring& charset, pattlib::SLibrary* library,
               ascommon::CStringConversion* converter, int32_t transferEncoding);

  // Each copies the text into its member and answers that string's error.
  int32_t setText(const ascommon::sstring& text);
  int32_t setLowerText(const ascommon::sstring& text);
  int32_t setRaw(const ascommon::sstring& text);
  int32_t setLowerRaw(const ascommon::sstring& text);
  int32_t setSummary(const ascommon::sstring& text);

  // Maps the parsed-text range (start, length) to the raw HTML that produced
  // it: 0, or -50 for a start beyond the positions (nothing changed).
  int32_t mapToRawRange(int32_t& start, int32_t& length) const;

  const ascommon::CArray<int, 64>& getPositions() const { return m_arrPositions; }

 private:
  void _releaseMaps() noexcept;

  // The raw-HTML offset of each byte of the parsed text (getAllText), -1
  // for a byte without one.
  ascommon::CArray<int, 64> m_arrPositions;
};

// The black-box wrapper of the send headers.
class SendHeadersBlackboxStorage : public ascommon::CBlackBoxObject {
 public:
  SendHeadersBlackboxStorage() = default;
  ~SendHeadersBlackboxStorage() override;
  SendHeadersBlackboxStorage(const SendHeadersBlackboxStorage&) = delete;
  SendHeadersBlackboxStorage& operator=(const SendHeadersBlackboxStorage&) = delete;

  // An empty record: 0, or -2 (the record stays absent). A record made
  // before is released first.
  int32_t create();
  SendHeaders* getHeaders() const { return m_pHeaders; }

 private:
  SendHeaders* m_pHeaders = nullptr;
};

// The black-box wrapper of the send HTML body.
class SendHtmlBlackboxStorage : public ascommon::CBlackBoxObject {
 public:
  SendHtmlBlackboxStorage() = default;
  ~SendHtmlBlackboxStorage() override;
  SendHtmlBlackboxStorage(const SendHtmlBlackboxStorage&) = delete;
  SendHtmlBlackboxStorage& operator=(const SendHtmlBlackboxStorage&) = delete;

  // An empty body: 0, or -2 (the body stays absent). A body made before is
  // released first.
  int32_t create();
  PartBodyTextHtmlSend* getPart() const { return m_pPart; }

 private:
  PartBodyTextHtmlSend* m_pPart = nullptr;
};

}  // namespace nsSendComponents
