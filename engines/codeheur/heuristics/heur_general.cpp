// General heuristics: non-ASCII text, the transfer encodings and attachment
// kinds of the parts (as digit strings), invisible HTML text and meta
// charset declarations. Every rule is linear in the text and parts it reads.
#include <charconv>
#include <cstring>
#include <set>

#include <strings.h>

#include "engines/codeheur/codeheur_engine.h"
#include "engines/codeheur/encoding_ids.h"
#include "engines/codeheur/heuristic_frame.h"
#include "engines/codeheur/heuristics/heur_access.h"

using nsEmlComponents::CHeader;
using nsEmlComponents::CPart;
using nsEmlComponents::CPartBodyTextHtml;
using nsEmlComponents::CPartBodyTextPlain;
using nsEmlComponents::PART_TYPE_HTML;
using nsEmlComponents::PART_TYPE_TEXT;

namespace generalheur {

// The digit string the encoding and attachment ids are written as: once the
// value reaches 21474836 further digits are dropped, so it never overflows.
class DigitString {
 public:
  // Appends one decimal digit on the right: 2 then 3 makes 23. Callers pass single digits, so the
  // largest result is 21474835 * 10 + 9 = 214748359. Eight 1s (11111111) still take a ninth digit,
  // while eight 2s (22222222) are past the limit and stay at eight. A 0 appended to an empty
  // string leaves no trace.
  void append(int32_t digit) {
    if (value_ < 21474836) value_ = value_ * 10 + digit;
  }
  int32_t value() const { return value_; }

 private:
  int32_t value_ = 0;
};

}  // namespace generalheur

namespace {

// The longest int32_t text, "-2147483648", has 11 characters, so the conversion cannot run out of
// room and its error code is not read. to_chars writes no terminator, which is why the length is
// taken from the end pointer.
ascommon::sstring decimalText(int32_t value) {
  char text[16];
  auto end = std::to_chars(text, text + sizeof text, value).ptr;
  return ascommon::sstring(text, static_cast<size_t>(end - text));
}

bool hasHighByte(const ascommon::sstring& text) { return codeheur::hasHighByte(codeheur::bytesOf(text)); }

// The lower-cased Content-Transfer-Encoding values of the text parts, in
// visiting order: the message's own header when the root is a text part,
// then each text/plain and each text/html part's header.
template <class Visit>
void visitTextEncodings(CEmlContextInterface* eml, Visit visit) {
  // A missing header and an empty value are both passed over, so such a part adds neither a set
  // entry nor a digit in the callers.
  auto take = [&](const codeheur::HeadersMap* map) {
    const CHeader* h = codeheur::findHeader(map, "CONTENT-TRANSFER-ENCODING");
    if (h && !h->m_strlwrValueRaw.empty()) visit(h->m_strlwrValueRaw);
  };
  // Without a parts container nothing is visited, not even the message's own header, because the
  // root's body type is needed to decide on it.
  nsBreakerStructs::CPartsContainer* parts = eml->GetParts();
  if (!parts) return;
  const CPart* root = parts->getRootPart();
  if (root && root->m_pBody &&
      (root->m_pBody->getType() == PART_TYPE_TEXT || root->m_pBody->getType() == PART_TYPE_HTML))
    take(eml->GetHeadersMap());
  // Plain parts come before HTML parts whatever their place in the message; this order fixes the
  // digit order in pfPartsEncodingID. Repeated values are passed on as they come, which a set
  // absorbs but a digit string does not.
  for (nsBreakerStructs::CPartsArray* list : {parts->getTextPlainParts(), parts->getTextHtmlParts()}) {
    if (!list) continue;
    for (const CPart* part : *list)
      if (part) take(&part->m_mapHeaders);
  }
}

// The digit of an attachment's file extension (lower-case, without the dot).
int32_t attachmentKind(const ascommon::sstring& extension) {
  // Each digit must stay between 1 and 9, since DigitString makes room for one decimal place per
  // append and would lose a leading 0. Lengths are compared before the bytes, so "jpe" does not
  // match "jpeg".
  static constexpr struct {
    const char* extension;
    int32_t digit;
  } kKinds[] = {{"jpg", 2}, {"gif", 2}, {"png", 2}, {"jpeg", 2}, {"txt", 3}, {"doc", 3},
                {"htm", 4}, {"html", 4}, {"eml", 5}, {"msg", 5}, {"exe", 6}, {"pif", 6},
                {"zip", 8}, {"rar", 8}, {"pdf", 9}};
  for (const auto& kind : kKinds)
    if (extension.length() == std::strlen(kind.extension) &&
        std::memcmp(extension.c_str(), kind.extension, extension.length()) == 0)
      return kind.digit;
  // Unknown and empty extensions share the digit that pfPartsAttachID gives to a name without a
  // dot.
  return 1;
}

// The attachment's file name: the Content-Type name parameter, else the
// Content-Disposition file name.
const ascommon::sstring* attachmentName(const CHeader* type, const CHeader* disposition) {
  // dynamic_cast yields null both for a null header and for a header object of another class, so
  // callers may pass either. The returned pointer refers to a string inside the header and must
  // not outlive it.
  if (const auto* ct = dynamic_cast<const nsEmlComponents::CHeaderContentType*>(type)) {
    if (!ct->m_strName.empty()) return &ct->m_strName;
    if (!ct->m_strName2.empty()) return &ct->m_strName2;
  }
  if (const auto* cd = dynamic_cast<const nsEmlComponents::CHeaderContentDisposition*>(disposition)) {
    if (!cd->m_strFilename.empty()) return &cd->m_strFilename;
    if (!cd->m_strFilename2.empty()) return &cd->m_strFilename2;
  }
  return nullptr;
}

// Tries http-equiv, content and charset in turn; the first that fits decides. The values are spans
// with a length in n, which is reused for each attribute.
bool metaDeclaresCharset(const CHTMLMeta* meta) {
  if (!meta) return false;
  size_t n = 0;
  // n > 0 is needed because strncasecmp over zero bytes reports equality, so an empty attribute
  // would match. "Content" (7 bytes) matches as a leading piece; a 13-byte value is refused by the
  // length test.
  const char* equiv = meta->getHttpEquiv(&n);
  // The whole word or a leading piece of it; a longer value does not count.
  // Attribute values keep the document's letter case: ASCII case is ignored.
  if (equiv && n > 0 && n <= std::strlen("content-type") && strncasecmp(equiv, "content-type", n) == 0) return true;
  // The word may stand anywhere in the value, as in "text/html; CHARSET=utf-8", and the element's
  // http-equiv value does not matter here.
  const char* content = meta->getContent(&n);
  if (content && n > 0 && codeheur::spanContainsNoCase(content, n, "charset")) return true;
  const char* charset = meta->getCharset(&n);
  return charset && n > 0;
}

// Whether some meta element of some text/html part declares a charset;
// *anyHtml tells whether there is a text/html part at all.
bool htmlDeclaresCharset(CEmlContextInterface* eml, bool* anyHtml) {
  *anyHtml = false;
  nsBreakerStructs::CPartsContainer* parts = eml->GetParts();
  nsBreakerStructs::CPartsArray* html = parts ? parts->getTextHtmlParts() : nullptr;
  // An empty list is treated like an absent one: *anyHtml stays false, which keeps
  // HtmlMetaCharsetMissing from hitting on mail without HTML.
  if (!html || html->getSize() == 0) return false;
  *anyHtml = true;
  for (const CPart* part : *html) {
    const auto* body = codeheur::bodyAs<CPartBodyTextHtml>(part, PART_TYPE_HTML);
    // A part without a usable HTML body cannot declare a charset, but *anyHtml is already true, so
    // HtmlMetaCharsetMissing can still hit because of it.
    if (!body) continue;
    for (const CHTMLMeta* meta : body->m_oParser2.getMetas())
      if (metaDeclaresCharset(meta)) return true;
  }
  return false;
}

}  // namespace

// Looks at the subject, then the plain parts, then the HTML parts, and stops at the first high
// byte. A miss is stored as 0 too; without an e-mail context nothing is stored.
float CCodeHeurEngine::pfMailHaveNonAsciiCharacters(void*, void* context, CAFeature* feature) {
  CEmlContextInterface* eml = codeheur::emlContext(context, HEUR_HERE);
  if (!eml) return 0.0f;
  bool hit = false;
  // This tests the decoded subject, whereas pfMailHeaderNonASCIIChars tests raw header values, so
  // the two rules can differ on the same message.
  if (const CHeader* subject = codeheur::findHeader(eml->GetHeadersMap(), codeheur::headerKey<"SUBJECT">()))
    hit = hasHighByte(subject->m_strValueDecoded);
  nsBreakerStructs::CPartsContainer* parts = eml->GetParts();
  if (!hit && parts) {
    if (nsBreakerStructs::CPartsArray* plain = parts->getTextPlainParts())
      for (const CPart* part : *plain) {
        const auto* body = codeheur::bodyAs<CPartBodyTextPlain>(part, PART_TYPE_TEXT);
        if (body && hasHighByte(body->m_mbsText)) {
          hit = true;
          break;
        }
      }
    // After a hit the list pointer is null, which skips the HTML loop altogether.
    if (nsBreakerStructs::CPartsArray* html = hit ? nullptr : parts->getTextHtmlParts())
      for (const CPart* part : *html) {
        const auto* body = codeheur::bodyAs<CPartBodyTextHtml>(part, PART_TYPE_HTML);
        if (body && hasHighByte(body->m_mbsText)) {
          hit = true;
          break;
        }
      }
  }
  codeheur::storeInt(feature, hit ? 1 : 0, HEUR_HERE);
  return hit ? 1.0f : 0.0f;
}

// Counts distinct encodings, not parts: the values "base64", "base64" and "7bit" give 2. No
// encoding header at all gives 0.
float CCodeHeurEngine::pfPartsEncodingCount(void*, void* context, CAFeature* feature) {
  CEmlContextInterface* eml = codeheur::emlContext(context, HEUR_HERE);
  if (!eml) return 0.0f;
  std::set<ascommon::sstring, ascommon::sstringLess> seen;
  visitTextEncodings(eml, [&](const ascommon::sstring& value) { seen.insert(value); });
  int32_t count = static_cast<int32_t>(seen.size());
  codeheur::storeInt(feature, count, HEUR_HERE);
  return static_cast<float>(count);
}

// Unlike pfPartsEncodingCount, repeats are kept: parts with ids 2, 2 and 3 give 223.
float CCodeHeurEngine::pfPartsEncodingID(void*, void* context, CAFeature* feature) {
  CEmlContextInterface* eml = codeheur::emlContext(context, HEUR_HERE);
  if (!eml) return 0.0f;
  generalheur::DigitString id;
  visitTextEncodings(eml, [&](const ascommon::sstring& value) { id.append(generalheur::encodingId(value)); });
  // The text keeps every digit of the id, while the returned float is exact only up to 16777216:
  // 111111111 is returned as 111111112.
  codeheur::storeText(feature, decimalText(id.value()), HEUR_HERE);
  return static_cast<float>(id.value());
}

// Builds one digit per attachment in part order: "report.PDF" followed by "photo.jpg" gives 9,
// then 92. A message without attachments stores "0".
float CCodeHeurEngine::pfPartsAttachID(void*, void* context, CAFeature* feature) {
  CEmlContextInterface* eml = codeheur::emlContext(context, HEUR_HERE);
  if (!eml) return 0.0f;
  generalheur::DigitString id;
  nsBreakerStructs::CPartsContainer* parts = eml->GetParts();
  if (nsBreakerStructs::CPartsArray* all = parts ? parts->getParts() : nullptr) {
    for (const CPart* part : *all) {
      if (!part) continue;
      const CHeader* disposition =
          codeheur::findHeader(&part->m_mapHeaders, codeheur::headerKey<"CONTENT-DISPOSITION">());
      // The semicolon belongs to the test, so a bare "attachment" without parameters is not
      // counted. The fallback to "" is there because strncmp must not be given a null pointer.
      if (!disposition || std::strncmp(disposition->m_strlwrValueRaw.c_str() ? disposition->m_strlwrValueRaw.c_str()
                                                                              : "",
                                       "attachment;", 11) != 0)
        continue;
      const CHeader* type = codeheur::findHeader(&part->m_mapHeaders, codeheur::headerKey<"CONTENT-TYPE">());
      // An attachment without a Content-Type header adds no digit, not even the default 1.
      if (!type) continue;
      int32_t digit = 1;
      size_t dot = 0;
      const ascommon::sstring* name = attachmentName(type, disposition);
      // The last dot counts: "a.tar.gz" yields "gz" and so 1. A name ending in a dot yields an
      // empty extension, also 1.
      if (name && name->rfind_char('.', dot)) {
        // Lower-casing works on a copy, as the name belongs to the message model and is const
        // here.
        ascommon::sstring extension(name->c_str() + dot + 1, name->length() - dot - 1);
        for (size_t i = 0; i < extension.length(); ++i)
          if (extension[i] >= 'A' && extension[i] <= 'Z') extension[i] = static_cast<char>(extension[i] - 'A' + 'a');
        digit = attachmentKind(extension);
      }
      id.append(digit);
    }
  }
  codeheur::storeText(feature, decimalText(id.value()), HEUR_HERE);
  return static_cast<float>(id.value());
}

// Relies on the flag kept in the parsed body and ends at the first part that has it. The result is
// returned without being stored in a feature.
float CCodeHeurEngine::HtmlHasInvisibleText(void*, void* context, CAFeature*) {
  CEmlContextInterface* eml = codeheur::emlContext(context, HEUR_HERE);
  if (!eml || !eml->GetParts()) return 0.0f;
  nsBreakerStructs::CPartsArray* html = eml->GetParts()->getTextHtmlParts();
  if (!html) return 0.0f;
  for (const CPart* part : *html) {
    const auto* body = codeheur::bodyAs<CPartBodyTextHtml>(part, PART_TYPE_HTML);
    if (body && body->m_bHasInvisibleText) return 1.0f;
  }
  return 0.0f;
}

float CCodeHeurEngine::HtmlMetaCharsetMissing(void*, void* context, CAFeature*) {
  CEmlContextInterface* eml = codeheur::emlContext(context, HEUR_HERE);
  if (!eml) return 0.0f;
  bool anyHtml = false;
  bool declared = htmlDeclaresCharset(eml, &anyHtml);
  // This is not the plain opposite of HtmlMetaCharsetExisting: a message without text/html parts
  // gives 0.0 in both rules.
  return anyHtml && !declared ? 1.0f : 0.0f;
}

float CCodeHeurEngine::HtmlMetaCharsetExisting(void*, void* context, CAFeature*) {
  CEmlContextInterface* eml = codeheur::emlContext(context, HEUR_HERE);
  if (!eml) return 0.0f;
  bool anyHtml = false;
  return htmlDeclaresCharset(eml, &anyHtml) ? 1.0f : 0.0f;
}

namespace codeheur {

namespace {
// Ties each rule id to its method. A method added to this file has to be listed here to become
// part of the family.
constexpr RuleBinding kGeneralRules[] = {
    HEUR_BIND(H_MAIL_HAVE_NON_ASCII_CHARS, pfMailHaveNonAsciiCharacters),
    HEUR_BIND(H_PARTS_ENCODING_COUNT, pfPartsEncodingCount),
    HEUR_BIND(H_PARTS_ENCODING_ID, pfPartsEncodingID),
    HEUR_BIND(H_PARTS_ATTACH_ID, pfPartsAttachID),
    HEUR_BIND(H_HTML_HAS_INVISIBLE_TEXT, HtmlHasInvisibleText),
    HEUR_BIND(H_HTML_META_CHARSET_MISSING, HtmlMetaCharsetMissing),
    HEUR_BIND(H_HTML_META_CHARSET_EXISTING, HtmlMetaCharsetExisting),
};
}  // namespace

// A const object at namespace scope has internal linkage by default. This extern declaration ahead
// of the definition gives it external linkage, so other source files can refer to it.
extern const RuleFamily kGeneralFamily;
const RuleFamily kGeneralFamily{"general", kGeneralRules};

}  // namespace codeheur
