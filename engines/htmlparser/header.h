// The header objects of a message or MIME part.
//
// The header breaker (header_breaker.h) makes one object per header name
// through createHeader, gives it the raw value (repeats appended), then runs
// ConvertValue (RFC 2047 decoding to UTF-8) and Break (the kind's own
// parse). Objects record their failures (SetError: code and accumulated text)
// instead of throwing; a recorded error stops every later ConvertValue and
// Break, and the breaker drops a header that holds one after Break.
//
// Value decoding. Text outside encoded words is taken as UTF-8 when it is
// valid UTF-8 (RFC 6532), else read as CP1250. Encoded words ("=?cs?B|Q?..?=")
// are converted from their charset, zero bytes included (UTF-16 words);
// blanks between two adjacent encoded words are dropped (RFC 2047 6.2). When
// the conversion fails, the header keeps a decoded value made of the raw
// value's UTF-8 sequences and ASCII, every other byte shown as U+FFFD, and
// records the failure in the failed flag and the error text; its error code
// stays 0, so the kind still parses and the header stays in the map.
//
// Objects are not thread-safe; one item's headers are used by one thread at a
// time. Every parse is linear in the value (regex searches run under the
// regex library's limits).
#pragma once

#include <cstdint>

#include "common/array.h"
#include "common/host_alloc.h"
#include "common/sstring.h"
#include "engines/htmlparser/date_data.h"
#include "engines/htmlparser/regex_info.h"
#include "engines/urlparser/url_record.h"

namespace ascommon {
class CStringConversion;
}
class CWordGroupsHash;
class CTokenizedText;

namespace nsEmlComponents {

// Kind codes (CHeader::m_iType).
enum : int32_t {
  kHeaderBase = 1,
  kHeaderOther = 2,
  kHeaderAddress = 3,
  kHeaderDate = 4,
  kHeaderReceived = 5,
  kHeaderContentType = 6,
  kHeaderContentDisposition = 7,
  kHeaderIdentification = 8,
  kHeaderSubject = 9,
  kHeaderDKIM = 10,
  kHeaderAuthResults = 11,
};

// Error codes a header records.
enum : int32_t {
  kHeaderErrMemory = -10,
  kHeaderErrConversion = -50,
};

// The names a header object is made with: the field name as it appeared and
// its map key (moved from), both or neither; without a key the object is
// named "None" / "NONE".
struct SHeaderNames {
  const char* name = nullptr;
  ascommon::sstring* key = nullptr;
};

class CHeader : public ascommon::CHostAllocated {
 public:
  explicit CHeader(SHeaderNames names = {});
  // Slot 0.
  virtual ~CHeader();
  CHeader(const CHeader&) = delete;
  CHeader& operator=(const CHeader&) = delete;

  // Slot 1: the extract regexes of the kind (kept by the address, Received
  // and other kinds; the list belongs to the header breaker).
  virtual void SetRegexInfo(RegexInfoList* list);
  // Slot 2: parses the decoded value into the kind's fields.
  virtual void Break(ascommon::CStringConversion* conversion);

  // Null is ignored; leading blanks, tabs and line feeds are skipped
  // (carriage returns are kept).
  void SetRawValue(const char* value);
  // Where SetRawValue starts reading value (not null).
  static const char* rawValueStart(const char* value);
  // Takes a value with data and a non-zero length as the raw value.
  void SetValue(const ascommon::sstring& value);
  // Appends a line feed (newLine) and text; linear over repeated calls.
  void AppendRawValue(const char* text, bool newLine);
  // Fills the lower raw value, the decoded value, its length and its lower
  // form (see the file comment). Nothing when an error is recorded.
  void ConvertValue(ascommon::CStringConversion* conversion);
  // Records code (when not 0 and the message has data) and appends a line
  // feed and the message to the error text.
  void SetError(int32_t code, const ascommon::sstring& message);

  int32_t GetErrorCode() const { return m_iErrorCode; }
  bool IsPartialConverted() const { return m_bPartial != 0; }
  bool IsConversionFailed() const { return m_bFailed != 0; }
  bool IsLowerDecodedFailed() const { return m_bLowerFailed != 0; }
  uint64_t GetCount() const { return m_u64Count; }
  void AddCount(uint64_t n) { m_u64Count += n; }
  void IncrementCount() { ++m_u64Count; }
  int32_t GetType() const { return m_iType; }

  uint8_t m_bModified = 0;
  // Set by the header breaker while the object holds the value of the last
  // field of its name, the one the analysis reads: a commit then writes into
  // that field alone. Merged values, the first DKIM-Signature and headers
  // made by the modules replace every field of their name.
  uint8_t m_bLastOfName = 0;
  // "utf-8" when the packer delivered the header as UTF-16, else the charset
  // of the last encoded word.
  ascommon::sstring m_strCharset;
  ascommon::sstring m_strNameUpper;  // the map key
  ascommon::sstring m_strName;       // as it appeared
  CWordGroupsHash* m_pWordGroupsHash = nullptr;  // subject only, owned
  CTokenizedText* m_pTokenizedText = nullptr;    // subject only, owned
  int32_t m_iType = kHeaderBase;
  RegexInfoList* m_pRegexInfo = nullptr;
  ascommon::sstring m_strValueRaw;
  ascommon::sstring m_strlwrValueRaw;      // 'A'..'Z' lower-cased
  ascommon::sstring m_strValueDecoded;     // UTF-8
  uint64_t m_u64DecodedLength = 0;         // characters (bytes without decoding)
  ascommon::sstring m_strlwrValueDecoded;  // UTF8_tolower of the decoded value
  uint8_t m_bPartial = 0;
  uint8_t m_bFailed = 0;
  uint8_t m_bLowerFailed = 0;
  uint64_t m_u64Count = 1;
  int32_t m_iErrorCode = 0;
  ascommon::sstring m_strErrorMessage;

 protected:
  // Appends a line feed and text to the error text, leaving the code alone.
  void noteError(const char* text);
};

// Makes the header object for a name (ASCII case ignored): the address,
// identification, subject, Received, date, Content-Type, Content-Disposition,
// DKIM-Signature and Authentication-Results kinds, else the other kind. Null
// when memory fails. With a key, the object is made with name and key (moved
// from) as its names.
CHeader* createHeader(const char* name, ascommon::sstring* key = nullptr);

// The short code of an address header name ("f" for From ... "rp" for
// Return-Path), else "".
ascommon::sstring getAddressHeaderCode(const char* name);

// Decodes the encoded words of text into decoded (UTF-8) and names the
// charset of the last word in charset; both are emptied first. 0; -53 when
// some conversion was partial; -2 without memory; -303 when a conversion
// failed. A charset the library does not know is read as CP1250 (the
// conversion object's retry).
int32_t decodeHeaderValue(const char* text, ascommon::sstring& decoded, ascommon::sstring& charset,
                          ascommon::CStringConversion* conversion);

// ---- Kinds -------------------------------------------------------------------

// Any header without a kind of its own. From a header whose name marks an
// address of origin (X-Originating-IP and the like) it keeps the public IPv4
// address of the value.
class CHeaderOther : public CHeader {
 public:
  explicit CHeaderOther(SHeaderNames names = {}) : CHeader(names) { m_iType = kHeaderOther; }
  void SetRegexInfo(RegexInfoList* list) override { m_pRegexInfo = list; }
  void Break(ascommon::CStringConversion* conversion) override;

  ascommon::sstring m_strIP;
};

// From, To, Cc and the other address lists: entries separated by ',' or ';'
// (repeated headers are joined with ';'), each a display name and an address
// that the address regex accepts.
class CHeaderAddress : public CHeader {
 public:
  struct FullAddress {
    ascommon::sstring m_strName;        // display name
    ascommon::sstring m_strAddress;     // lower-cased
    ascommon::sstring m_strNormalized;  // visually normalised address
    uint8_t m_bNameIsAddress = 0;       // the display name is itself an address
    uint8_t m_bNormalized = 0;
  };
  // Nearly every address header holds one or two addresses: the list grows
  // from a two-slot block (each slot is a record built and destroyed with it).
  using AddressList = ascommon::CArray<FullAddress, 1>;

  explicit CHeaderAddress(SHeaderNames names = {}) : CHeader(names) { m_iType = kHeaderAddress; }
  void SetRegexInfo(RegexInfoList* list) override { m_pRegexInfo = list; }
  void Break(ascommon::CStringConversion* conversion) override;

  // Fills a record from text: the address (the first token on
  // " \t\n\r>,;"), or with isName the display name (trimmed). 0 or -10.
  static int32_t fillFullAddress(FullAddress& record, char* text, bool isName);

  bool isMalformed() const { return m_bMalformed != 0; }
  const AddressList& getAddresses() const { return m_arrAddresses; }

  AddressList m_arrAddresses;
  uint8_t m_bMalformed = 0;  // quotes or angle brackets of the raw value do not pair up
  ascommon::CStringConversion* m_pConversion = nullptr;

 private:
  // Validates, normalises, lower-cases and appends; false on memory failure.
  bool addEntry(const char* name, const char* address);
};

class CHeaderDate : public CHeader {
 public:
  explicit CHeaderDate(SHeaderNames names = {}) : CHeader(names) { m_iType = kHeaderDate; }
  void Break(ascommon::CStringConversion* conversion) override;
  const DateData& getDateData() const { return m_date; }

  DateData m_date;
};

// Every Received header of the part (the breaker joins them with line feeds),
// one hop per line in message order.
class CHeaderReceived : public CHeader {
 public:
  struct DomainInfo {
    ascommon::sstring strHeloName;  // lower-cased
    ascommon::sstring strHost;      // lower-cased
    ascommon::sstring strAddr;      // the IP text
    uint64_t relevant = 0;          // 1 when strAddr is a public address
  };
  struct ReceivedData {
    DateData date;
    DomainInfo FromDomain;
    DomainInfo ByDomain;  // only the host is filled
    ascommon::sstring strRest;   // the route text after the by host
    ascommon::sstring strRoute;  // the text before the first ';'
  };

  explicit CHeaderReceived(SHeaderNames names = {}) : CHeader(names) { m_iType = kHeaderReceived; }
  void SetRegexInfo(RegexInfoList* list) override { m_pRegexInfo = list; }
  void Break(ascommon::CStringConversion* conversion) override;

  // Parses one Received line into record: 0, or -3 when memory fails.
  int32_t parseLine(const char* line, ReceivedData& record) const;

  // A message has a handful of hops: the list grows eight records at a time
  // (each slot of a block is a record built and destroyed with it).
  using HopList = ascommon::CArray<ReceivedData, 8>;
  const HopList& getHops() const { return m_arrReceived; }

  HopList m_arrReceived;
};

class CHeaderContentType : public CHeader {
 public:
  explicit CHeaderContentType(SHeaderNames names = {}) : CHeader(names) { m_iType = kHeaderContentType; }
  void Break(ascommon::CStringConversion* conversion) override;

  ascommon::sstring m_strType;
  ascommon::sstring m_strCharset;  // unset when absent
  ascommon::sstring m_strBoundary;
  ascommon::sstring m_strName;
  ascommon::sstring m_strName2;
};

class CHeaderContentDisposition : public CHeader {
 public:
  explicit CHeaderContentDisposition(SHeaderNames names = {}) : CHeader(names) { m_iType = kHeaderContentDisposition; }
  void Break(ascommon::CStringConversion* conversion) override;

  ascommon::sstring m_strType;
  ascommon::sstring m_strFilename;
  ascommon::sstring m_strFilename2;
};

// Message-Id, Content-ID, In-Reply-To, References.
class CHeaderIdentification : public CHeader {
 public:
  explicit CHeaderIdentification(SHeaderNames names = {}) : CHeader(names) { m_iType = kHeaderIdentification; }
  void Break(ascommon::CStringConversion* conversion) override;

  ascommon::sstring m_strIdentifier;
};

// The subject: the word hashes of its lower-cased decoded value (517
// buckets, single words) and the URLs found in its decoded value.
class CHeaderSubject : public CHeader {
 public:
  explicit CHeaderSubject(SHeaderNames names = {}) : CHeader(names) { m_iType = kHeaderSubject; }
  ~CHeaderSubject() override;
  void Break(ascommon::CStringConversion* conversion) override;

  const urlutils::TUrlVector& getUrls() const { return m_vecUrls; }

  urlutils::TUrlVector m_vecUrls;
};

class CHeaderDKIM : public CHeader {
 public:
  explicit CHeaderDKIM(SHeaderNames names = {}) : CHeader(names) { m_iType = kHeaderDKIM; }
  void Break(ascommon::CStringConversion* conversion) override;

  ascommon::sstring m_strA, m_strC, m_strV, m_strD, m_strS, m_strQ, m_strI, m_strT, m_strX, m_strH, m_strBH,
      m_strB;
  int32_t m_iL = 0;
  uint64_t m_u64TagCount = 0;
  ascommon::sstring m_strTagList;  // the recognised tags in order, joined by '-'
};

class CHeaderAuthResults : public CHeader {
 public:
  explicit CHeaderAuthResults(SHeaderNames names = {}) : CHeader(names) { m_iType = kHeaderAuthResults; }
  void Break(ascommon::CStringConversion* conversion) override;

  // Splits a "key=value" token; for smtp.mailfrom the value starts after its
  // first '@'. A token without '=' is all key.
  static void splitToken(const char* token, ascommon::sstring& key, ascommon::sstring& value);

  ascommon::sstring m_strMailFromDomain;
  ascommon::sstring m_strAuthServId;
  ascommon::sstring m_strSpf;
  ascommon::sstring m_strDkim;
};

}  // namespace nsEmlComponents
