// The fuzzy signature of a message body: letters (fuzzy_generator.h) over a
// normalised text made of the Subject, the text/plain and text/html parts
// and the URLs of the HTML anchors, with the recipients' address words
// blanked out, so that one mailing sent to different people signs alike.
// Several text variants and block sizes are tried in a fixed order; when
// none gives a signature, an MD5 of the text written in letters may stand in.
//
// Caps: each part adds at most 30000 bytes and parts are added only while
// the text is below 30000 bytes (about 60000 bytes plus the Subject). Work
// is linear in the text, except the blanking: text length x recipient words.
//
// Threads: configured once (applySettings) by the owner under its exclusive
// lock; computeBodySignature only reads the engine and works on copies of
// the message texts, so any number of threads may call it at once.
#pragma once

#include <cstdint>

#include "common/array.h"
#include "common/bbint.h"
#include "common/host_alloc.h"
#include "common/sstring.h"
#include "engines/htmlparser/header_breaker.h"

class CASettings;
namespace nsBreakerStructs {
class CPartsContainer;
}

struct SFuzzySignature {
  ascommon::sstring signature;
  uint32_t md5 = 0;        // 1: the signature is an MD5 letter form
  uint32_t blockSize = 0;  // of a fuzzy signature; left alone for an MD5 one
};

class FuzzyEngine : public ascommon::CHostAllocated {
 public:
  // The signature tried first and the MD5 form that may stand in.
  enum : uint32_t {
    kModeExact = 177,
    kModeVariable = 178,
    kModeMd5Only32 = 179,
    kModeMd5Only16 = 180,
    kModeExactMd5_32 = 181,
    kModeExactMd5_16 = 182,
    kModeVariableMd5_32 = 183,
    kModeVariableMd5_16 = 184,
  };
  static constexpr uint32_t kPartBytes = 30000;

  // Reads the "/eml/filter/fuzzy/" keys for the session (0: module-wide) and
  // sets the mode from them. Always 0.
  int32_t applySettings(CASettings* settings, uint64_t session);

  // 0 when out holds a fuzzy or MD5 signature; otherwise the error of the
  // text assembly or of the last attempt (-800 in the usual case). With
  // halfBlock 1 half the default block size is tried as well. The words
  // blanked are recipientWords when given: the address words of To and Cc
  // (CloudUtils::addHeaderAddressWords with addresses, in that order), which
  // are read from the headers otherwise.
  int32_t computeBodySignature(nsEmlComponents::HeaderMap* headers, nsBreakerStructs::CPartsContainer* parts,
                               SFuzzySignature* out, uint8_t halfBlock,
                               const BBStringList* recipientWords = nullptr) const;

  // The assembled text without blanks and URL spans, and (unless withUrls
  // is null) with blanks left out and the anchor URLs appended. 0; -1
  // without the text part arrays; -2 no memory. With the Subject, and
  // withoutSubject not null: also the first text as buildTexts without the
  // Subject makes it, taken from this one's pass where that is the same
  // (else made again). recipientWords as computeBodySignature takes them.
  int32_t buildTexts(nsEmlComponents::HeaderMap* headers, nsBreakerStructs::CPartsContainer* parts,
                     ascommon::sstring* withoutUrls, ascommon::sstring* withUrls, uint8_t withSubject,
                     ascommon::sstring* withoutSubject = nullptr, const BBStringList* recipientWords = nullptr) const;

  uint32_t m_mode = 0;
  uint32_t m_minSigSize = 40;
  uint32_t m_maxSigSize = 120;
  uint32_t m_minBlockSize = 8;
  uint32_t m_maxBlockSize = 99;
  uint32_t m_defaultBlockSize = 32;
  uint32_t m_stepBlockSize = 8;
  uint32_t m_minChCountMd5 = 0;
  uint32_t m_md5TextChoice = 0;  // 1: the MD5 digests the text without URLs
};
