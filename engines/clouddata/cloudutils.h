// The cloud-query properties of a message (item ids 21146..21342, common/bb_ids.h)
// and the small functions their writers share with the real-time cloud filter.
//
// storeCloudProperties runs once per body step, after the header map (20001),
// the header array (20003) and the parts container (20002) are stored, and
// calls the writers in a fixed order: header writers first (Subject fuzzy,
// Received, From, To, Reply-To), then, when the parts container exists, the
// part writers (fuzzy, fingerprints, DKIM, header counters, URLs, image URLs,
// topics, HTML trace and styles, the message properties, character
// statistics, image parts, archives, address patterns, images). The message
// properties count the URL list, so they run after the URL writer; the From
// domain fingerprint reads the From domain written just before it. A writer
// that cannot do its work writes nothing (or what it has) and the next one
// runs; no writer's result stops the sequence. A null engine makes the
// writers of that engine write nothing.
//
// Caps and work: every writer is linear (or n log n) in the size of what it
// reads; the URL writer keeps each distinct URL and host once and orders the
// URL list by hosts in time linear in the URLs' text and their host matches
// (host_interleave.h), however many URLs share a host. Traces that carry
// message content are written at the debug level (4), capped.
//
// Threads: the functions keep no state of their own. Several items may be
// processed at once on different threads (the breaker's shared lock); each
// call writes only into its own item and uses the engines it is given
// without locking of its own.
//
// Exceptions: the container getters' index errors (InvalidIndexException) are
// not caught here; they pass to the breaking step.
#pragma once

#include <cstdint>

#include "common/array.h"
#include "common/bbint.h"
#include "common/map.h"
#include "common/sstring.h"
#include "engines/urlparser/url_record.h"

class CEmlItem;
class FuzzyEngine;
class CFiprEngine;
class CCategoryClassifierEngine;
namespace ascommon {
class CStringConversion;
}
namespace nsEmlComponents {
class CHeader;
struct CImageData;
}
namespace nsBreakerStructs {
class CPartsContainer;
}

namespace CloudUtils {

using HeaderMap = ascommon::CMap<ascommon::sstring, nsEmlComponents::CHeader*>;
using nsBreakerStructs::CPartsContainer;
using nsEmlComponents::CHeader;

// ---- The sequence ----------------------------------------------------------

// Writes the cloud-query properties of the item (see the file comment).
// extraReceivedName is the upper-cased name of the administrator's extra
// Received header (may be null or empty). Always 0.
int32_t storeCloudProperties(CEmlItem* item, FuzzyEngine* fuzzy, CCategoryClassifierEngine* classifier,
                             CFiprEngine* fingerprints, const ascommon::sstring* extraReceivedName,
                             ascommon::CStringConversion* converter, uint32_t encodedBinaryPartMaxSize);

// ---- Shared functions --------------------------------------------------------

// Appends every non-empty piece of text between delimiter bytes to out, in
// text order (a null delimiter set: the whole text is one piece). 0; -50 for
// a null text; -3 when an append fails (the pieces before it stay).
int32_t splitString(const char* text, BBStringList& out, const char* delimiters);

// MD5 (RFC 1321) of the text's bytes as 32 lower-case hexadecimal digits.
ascommon::sstring getMD5Hex(const ascommon::sstring& text);

// The canonical form of an address at a webmail service that ignores dots
// and "+tag" suffixes in the local part (the table in cloudutils.cpp): local
// part cut at its first '+', dots removed, then the service's domain. Only
// an address whose domain (after its last '@') is one of the table's
// domains, compared whole and ignoring ASCII case, is changed; any other is
// copied as it is. The address itself is left alone. 0, or -102 when memory
// fails (out is then empty).
int32_t normalizeWebmailAddress(const ascommon::sstring& address, ascommon::sstring& out);

// Drops trailing '/', ',', '#', '.' and '?' in place, never the first byte.
void trimUrlTail(ascommon::sstring& text);

// ---- Writers, in sequence order ---------------------------------------------
// Each takes what it reads and the item's store; the results are not used by
// the sequence.

// Signatures of the Subject, the sender and the body (fuzzy, fingerprint and
// topic engines; cloud_signature_properties.cpp).

// Block size and letter bounds of the Subject's fuzzy signature, and the
// encoding of every single-text fingerprint.
inline constexpr uint32_t kSubjectFuzzyBlockSize = 4;
inline constexpr uint32_t kSubjectFuzzyMinLetters = 4;
inline constexpr uint32_t kSubjectFuzzyMaxLetters = 10;
inline constexpr uint32_t kTextFingerprintMode = 13;

// 21220: the exact fuzzy signature of the raw Subject value (at most 9
// letters: the limit of 10 less one).
int32_t setSubjectFuzzy(HeaderMap* headers, BBInt* store);
// 21238, 21273: fingerprint of the first From display name; 21273 = 0 when
// that name is empty. The engine's result.
int32_t setFromNameFingerprint(CHeader* from, BBInt* store, CFiprEngine* fingerprints);
// 21250: fingerprint of the From domain (21218, read back) with each '-'
// spelt "bWludXM". The engine's result, 0 when nothing was computed.
int32_t setFromDomainFingerprint(BBInt* store, CFiprEngine* fingerprints);
// Each '-' replaced by the seven bytes "bWludXM".
ascommon::sstring replaceMinus(const ascommon::sstring& text);
// 21146, 21147: the body's fuzzy (or MD5 letter) signature. recipientWords:
// the address words of To and Cc (addHeaderAddressWords with addresses),
// read from the headers when null.
int32_t setBodyFuzzy(HeaderMap* headers, CPartsContainer* parts, BBInt* store, FuzzyEngine* fuzzy,
                     const BBStringList* recipientWords = nullptr);
// 21224, 21225, 21233, 21251, 21265, 21271, 21269, 21244, 21245, 21272,
// 21268, 21230, 21231, 21239, 21240, in that order: words and fingerprints
// of the body (recipients' and sender's address words blanked), of the
// HTML parts' visible text, of the Subject and of all parts. addressWords:
// those of getAddressWords, read from the headers when null.
int32_t setFingerprints(HeaderMap* headers, CPartsContainer* parts, BBInt* store, CFiprEngine* fingerprints,
                        const BBStringList* addressWords = nullptr);
// 21264: the category classifier's topics JSON (an empty text when its tags
// are off); nothing when it fails or there is no engine.
int32_t setTopics(HeaderMap* headers, CPartsContainer* parts, BBInt* store, CCategoryClassifierEngine* classifier);

// Senders, recipients and Received (21210, 21217..21219, 21221, 21222, 21247,
// 21248, 21308).
int32_t setReceivedProperties(HeaderMap* headers, BBInt* store, const ascommon::sstring* extraReceivedName);
int32_t setFromHash(CHeader* from, BBInt* store);
int32_t setFromDomain(CHeader* from, BBInt* store);
int32_t setSameFromTo(CHeader* from, HeaderMap* headers, BBInt* store);
int32_t setToDomain(CHeader* to, BBInt* store);
int32_t setReplyToDomain(CHeader* replyTo, BBInt* store);
// Whether an address of the header occurs as a word sequence in a text part
// (the parts' single-word tables, built by the signature step).
bool isAddressInBody(CHeader* header, CPartsContainer* parts);

// DKIM signature and body-hash check (21236).
int32_t setDkimInfo(CEmlItem* item);

// Header counters and address shapes (21311, 21252).
int32_t setHeaderCounters(CEmlItem* item);
int32_t setAddressPatterns(HeaderMap* headers, BBInt* store);

// URLs and image URLs (21223, 21229, 21249, 21254, 21256..21262, 21266,
// 21270, 21340..21342).
int32_t setUrlProperties(HeaderMap* headers, CPartsContainer* parts, BBInt* store);
int32_t setImageUrlProperties(CPartsContainer* parts, BBInt* store);

// Text statistics and HTML style (21234, 21320..21325).
int32_t setHtmlTraceSign(CPartsContainer* parts, BBInt* store);
int32_t setHtmlTextColors(CPartsContainer* parts, BBInt* store);
int32_t setHtmlBackgroundColors(CPartsContainer* parts, BBInt* store);
int32_t setHtmlFontSizes(CPartsContainer* parts, BBInt* store);
int32_t setCharacterStatistics(HeaderMap* headers, CPartsContainer* parts, BBInt* store,
                               ascommon::CStringConversion* converter);
// The character statistics of the URL texts (21243). Not part of the
// sequence. 0; -50 without headers and parts or without store; -1 without
// converter; else the statistics call's error.
int32_t SetURLCharacterStatistics(HeaderMap* headers, CPartsContainer* parts, BBInt* store,
                                  ascommon::CStringConversion* converter);
// Appends each record's URL text from its scheme on, without separator.
void appendUrlTexts(const urlutils::TUrlVector& urls, ascommon::sstring& text);
// Blanks, in text, the span of each URL record found in that same text (from
// the record's scheme on); spans past the end are cut.
void blankUrlSpans(const urlutils::TUrlVector& urls, ascommon::sstring& text);

// Images (21226, 21227, 21300..21307).
int32_t setImagePartsHash(CPartsContainer* parts, BBInt* store);
int32_t setImageProperties(CPartsContainer* parts, BBInt* store, int32_t maxImages);
// Descending size: 1 when a is smaller than b, -1 when larger, else 0.
int32_t compareImageSize(const nsEmlComponents::CImageData& a, const nsEmlComponents::CImageData& b);

// Archive attachments (21232, 21246); cloud_archive_properties.h has the
// contract and the walk.
int32_t getArchiveMD5(CPartsContainer* parts, BBInt* store, uint32_t maxArchiveSize);

}  // namespace CloudUtils
