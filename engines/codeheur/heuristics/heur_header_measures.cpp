// Measures of the header block and the subject: header count, Message-ID
// local part, subject length, separators, longest word and letter share,
// the punctuation pattern of the Date value and the Received lines before
// the filter service's relays.
#include <new>
#include <string>
#include <string_view>

#include "common/as_exceptions.h"
#include "engines/assl/sendcontextif.h"
#include "engines/codeheur/codeheur_engine.h"
#include "engines/codeheur/heuristic_frame.h"
#include "engines/codeheur/heuristics/header_access.h"
#include "engines/codeheur/heuristics/header_families.h"

using namespace codeheur;
using nsEmlComponents::CHeader;

namespace {

// Authored constants, each beside the rule that reads it.
struct AuthoredConstant {
  const char* rule;
  const char* value;
};
constexpr AuthoredConstant kAuthored[] = {
    // The relays of an outside spam-filtering service in Received lines
    // (19 characters, searched byte for byte). A deployment that knows the
    // service it sits behind puts that service's domain here.
    {"H_MAIL_HEADER_RECEIVED_COUNT", "spamfilters.example"},
};
// Picks the entry by position, so a constant added to kAuthored must go after this one or the
// index must change with it.
constexpr std::string_view kFilterServiceDomain = kAuthored[0].value;
// A domain of another length stops the build until this number is changed along with it.
static_assert(kFilterServiceDomain.size() == 19);

// These blanks are not counted by pfMailSubjectSeparatorsCount. A carriage return is not among
// them and does count.
constexpr std::string_view kSeparatorExempt = " \t\n\v";

// ASCII ranges alone, independent of the locale. Each byte of a non-ASCII letter is therefore no
// letter: it counts as a separator and ends a word.
bool isAlnum(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The view borrows the header's buffer and is valid only as long as the header. A missing header
// and an empty value look the same to callers.
std::string_view rawOf(const HeadersMap* map, const HeaderKey& upperName) {
  const CHeader* h = findHeader(map, upperName);
  return h ? bytesOf(h->m_strValueRaw) : std::string_view();
}

// The stored integer is capped at INT32_MAX, while the returned float is made from the uncapped
// count.
float stored(CAFeature* feature, uint64_t count, SourceSpot at) {
  int32_t value = count > INT32_MAX ? INT32_MAX : static_cast<int32_t>(count);
  storeInt(feature, value, at);
  return static_cast<float>(count);
}

// Counts the bytes before "@", without leading spaces and one "<": in " <abc@host>" start moves to
// 2, "@" is at 5, the result 3. Without "@" the whole raw size counts, brackets and spaces
// included, so "<abc>" gives 5.
uint64_t localPartLength(std::string_view raw) {
  size_t start = raw.find_first_not_of(' ');
  // Replaces npos with the end of the text, so the bracket test below never indexes with npos.
  if (start == std::string_view::npos) start = raw.size();
  if (start < raw.size() && raw[start] == '<') ++start;
  size_t at = raw.find('@', start);
  return at == std::string_view::npos ? raw.size() : at - start;
}

// Lines that do not mention the domain while a later line does: every line
// before the last one that mentions it, less those that mention it. Lines
// after the last mention do not count.
uint64_t linesBeforeFilterService(std::string_view raw) {
  std::string text(raw);
  // Gives the last line a line feed as well, so the loop sees it as a complete line.
  text += '\n';
  uint64_t counted = 0;
  size_t start = 0;
  // next is brought up to the first mention at or after the current line's start. It only moves
  // forward, which keeps the scan linear. With D for the domain, "a\nb D\nc" counts "a", passes
  // over "b D" and stops at "c": the result is 1.
  size_t next = text.find(kFilterServiceDomain);
  for (size_t feed = text.find('\n'); feed != std::string::npos; feed = text.find('\n', start)) {
    while (next != std::string::npos && next < start) next = text.find(kFilterServiceDomain, next + 1);
    if (next == std::string::npos) break;
    // The next mention lies beyond this line's end, so the line itself has none but a later one
    // does.
    if (next > feed) ++counted;
    start = feed + 1;
  }
  return counted;
}

}  // namespace

float CCodeHeurEngine::pfMailHeadersCount(void*, void* context, CAFeature* feature) {
  CEmlContextInterface* eml = emlContext(context, HEUR_HERE);
  if (!eml) return 0.0f;
  uint64_t count = 0;
  if (const HeadersMap* map = eml->GetHeadersMap()) {
    for (HeadersMap::CConstIterator it(*map); it.isValid(); it.next()) {
      std::string_view name = bytesOf(*it.keyPtr());
      // Leaves out RECEIVED and the X- names, with X-MAILER as the exception: FROM, RECEIVED,
      // X-TEST and X-MAILER give 2.
      if (name.empty() || name == "RECEIVED" || (name.starts_with("X-") && name != "X-MAILER")) continue;
      ++count;
    }
  }
  return stored(feature, count, HEUR_HERE);
}

float CCodeHeurEngine::pfMailMessageIDLength(void*, void* context, CAFeature* feature) {
  CEmlContextInterface* eml = emlContext(context, HEUR_HERE);
  if (!eml) return 0.0f;
  const CHeader* id = findHeader(eml->GetHeadersMap(), headerKey<"MESSAGE-ID">());
  return stored(feature, id ? localPartLength(bytesOf(id->m_strValueRaw)) : 0, HEUR_HERE);
}

float CCodeHeurEngine::pfMailSubjectLength(void*, void* context, CAFeature* feature) {
  CEmlContextInterface* eml = emlContext(context, HEUR_HERE);
  if (!eml) return 0.0f;
  return stored(feature, rawOf(eml->GetHeadersMap(), headerKey<"SUBJECT">()).size(), HEUR_HERE);
}

// "Hi, you!" gives 2: the comma and the exclamation mark count, the space does not.
float CCodeHeurEngine::pfMailSubjectSeparatorsCount(void*, void* context, CAFeature* feature) {
  CEmlContextInterface* eml = emlContext(context, HEUR_HERE);
  if (!eml) return 0.0f;
  uint64_t count = 0;
  for (char c : rawOf(eml->GetHeadersMap(), headerKey<"SUBJECT">()))
    if (!isAlnum(c) && kSeparatorExempt.find(c) == std::string_view::npos) ++count;
  return stored(feature, count, HEUR_HERE);
}

float CCodeHeurEngine::pfMailSubjectMaxLenWord(void*, void* context, CAFeature* feature) {
  CEmlContextInterface* eml = emlContext(context, HEUR_HERE);
  if (!eml) return 0.0f;
  uint64_t longest = 0, run = 0;
  for (char c : rawOf(eml->GetHeadersMap(), headerKey<"SUBJECT">())) {
    // A byte that is neither letter nor digit resets the run, so "Win1000 now" gives 7.
    run = isAlnum(c) ? run + 1 : 0;
    if (run > longest) longest = run;
  }
  return stored(feature, longest, HEUR_HERE);
}

// E-mail contexts only so far: any other kind gives 0.0.
// An outgoing message's subject counts as well (its send context's entry).
float CCodeHeurEngine::pfMailSubjectAlNumRatio(void*, void* context, CAFeature* feature) {
  // A null handle is reported through throwAt, while a handle of neither known kind returns 0.0
  // below with nothing stored.
  if (!context) throwAt(HEUR_HERE, AS_TRACE_WARNING, "invalid context handle");
  std::string_view text;
  if (CEmlContextInterface* eml = CEmlContextInterface::FromHandle(context)) {
    text = rawOf(eml->GetHeadersMap(), headerKey<"SUBJECT">());
  } else if (SENDContextInterface* send = SENDContextInterface::FromHandle(context)) {
    const nsSendComponents::SendHeaders* headers = send->GetSendHeaders();
    const nsSendComponents::SendHeaderEntry* subject = headers ? headers->getSubject() : nullptr;
    if (subject) text = bytesOf(subject->getText());
  } else {
    return 0.0f;
  }
  uint64_t letters = 0;
  for (char c : text)
    if (isAlnum(c)) ++letters;
  // Hits when fewer than 8 percent of the bytes are letters or digits: of 50 bytes, 3 give 6 and
  // hit, 4 give 8 and do not. An empty text must be ruled out first, since the size is the
  // divisor.
  float result = !text.empty() && letters * 100 / text.size() < 8 ? 1.0f : 0.0f;
  storeInt(feature, static_cast<int32_t>(result), HEUR_HERE);
  return result;
}

// Keeps what is left of the Date value without letters and digits: "Mon, 10:20:30 +0100" becomes
// ", :: +". That text is stored and its length, here 6, is returned.
float CCodeHeurEngine::pfMailGetDataFormat(void*, void* context, CAFeature* feature) {
  CEmlContextInterface* eml = emlContext(context, HEUR_HERE);
  if (!eml) return 0.0f;
  const CHeader* date = findHeader(eml->GetHeadersMap(), headerKey<"DATE">());
  if (!date) {
    // Stores an empty text for a missing header, so the feature is set on this path too.
    storeText(feature, ascommon::sstring(), HEUR_HERE);
    return 0.0f;
  }
  std::string_view raw = bytesOf(date->m_strValueRaw);
  ascommon::sstring format;
  size_t length = 0;
  // std::string signals lack of memory by an exception, ascommon::sstring through getLastError.
  // Both checks are needed to report either failure the same way.
  try {
    std::string bytes;
    bytes.reserve(raw.size());
    for (char c : raw)
      if (!isAlnum(c)) bytes += c;
    length = bytes.size();
    format = ascommon::sstring(bytes.data(), bytes.size());
  } catch (const std::bad_alloc&) {
    throwAt(HEUR_HERE, AS_TRACE_ERROR, "Memory problems");
  }
  if (format.getLastError() != 0) throwAt(HEUR_HERE, AS_TRACE_ERROR, "Memory problems");
  storeText(feature, format, HEUR_HERE);
  return static_cast<float>(length);
}

// A missing Received header and one that never mentions the service both give 0.
float CCodeHeurEngine::pfMailHeaderReceivedCount(void*, void* context, CAFeature* feature) {
  CEmlContextInterface* eml = emlContext(context, HEUR_HERE);
  if (!eml) return 0.0f;
  const CHeader* received = findHeader(eml->GetHeadersMap(), headerKey<"RECEIVED">());
  return stored(feature, received ? linesBeforeFilterService(bytesOf(received->m_strValueRaw)) : 0, HEUR_HERE);
}

namespace {
constexpr RuleBinding kRules[] = {
    HEUR_BIND(H_MAIL_HEADERS_COUNT, pfMailHeadersCount),
    HEUR_BIND(H_MAIL_HEADER_MESSAGEID_LENGTH, pfMailMessageIDLength),
    HEUR_BIND(H_MAIL_HEADER_SUBJECT_LENGTH, pfMailSubjectLength),
    HEUR_BIND(H_MAIL_SUBJECT_SEPARATORS_COUNT, pfMailSubjectSeparatorsCount),
    HEUR_BIND(H_MAIL_SUBJECT_MAX_LEN_WORD, pfMailSubjectMaxLenWord),
    HEUR_BIND(H_MAIL_SUBJECT_ALNUM8, pfMailSubjectAlNumRatio),
    HEUR_BIND(H_MAIL_HEADER_DATE_FORMAT, pfMailGetDataFormat),
    HEUR_BIND(H_MAIL_HEADER_RECEIVED_COUNT, pfMailHeaderReceivedCount),
};
}  // namespace

// Exposes the table above, whose name is local to this file.
constinit const std::span<const RuleBinding> codeheur::kHeaderMeasureRules{kRules};
