/*
 * Turns the features of a request into store keys, keeps the cloud's scores under them and later
 * rebuilds a cloud-shaped answer from what is kept. AddData and GetData use the same key builders
 * for IPs, fingerprints and the five text kinds, so both sides form a key alike; URLs and host
 * names differ, as lookups take them from the item's lists. Scores pass through storedAnswer on
 * the way in and readAnswer on the way out. The per-kind helpers return counts, and their sums
 * decide whether the legitimate fingerprints are written or asked.
 */
#include "engines/rtda/rtda_cache.h"

#include <cctype>
#include <exception>
#include <map>
#include <vector>

#include "common/array.h"
#include "common/as_services.h"
#include "common/bb_ids.h"
#include "common/bbint.h"
#include "common/json_compat.h"
#include "common/trace_text.h"

namespace {

using Text = CRtdaCache::Text;

// Keys and texts from messages and answers are hostile: traces show a capped
// prefix of them.
#define RTDA_TRACE_KEY(fmt, key, value) \
  AS_TRACE(AS_TRACE_INFO, fmt, ::ascommon::tracedLength((key).size()), (key).data(), (value))

// Host names longer than this are no DNS names: they are looked up whole
// only, so a hostile name cannot make its suffix walk quadratic.
constexpr size_t kMaxHostNameForSuffixes = 255;

// An IP text of the request with its key.
struct SIpText {
  // The request's own spelling is kept beside the numbers because a hit is reported under it,
  // while the store is asked by address.
  std::string text;
  uint64_t address = 0;
  uint64_t network = 0;
};

// One "%d" of the C scanf: blanks, a sign, at least one digit.
bool readScanNumber(const std::string& text, size_t& pos, int64_t& value) {
  while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos]))) ++pos;
  bool negative = false;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) negative = text[pos++] == '-';
  // Blanks and a sign are already consumed here even if no digit follows, so pos may have moved
  // when the function fails. The caller stops at the first failure and does not use pos again.
  const size_t start = pos;
  int64_t n = 0;
  while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
    // n stops growing once it reaches 1000000, so it stays below 10000000 and cannot overflow. The
    // remaining digits are still consumed, so pos ends on the separator: "99999999." gives 9999999
    // and stops at the dot.
    if (n < 1000000) n = n * 10 + (text[pos] - '0');  // saturates: anything this big is unusable
    ++pos;
  }
  if (pos == start) return false;
  value = negative ? -n : n;
  return true;
}

SIpText readIpText(const std::string& text) {
  const SRtdaIpKey key = readRtdaIpKey(text);
  SIpText ip;
  ip.text = text;
  ip.address = key.address;
  ip.network = key.network;
  return ip;
}

// A request section that is a real object, or null.
const Json::Value* section(const Json::Value& root, const char* name) {
  // Looking up a name in a JSON value of another kind, such as an array or a string, would throw.
  // A missing member reads as null, which is no object, so it also gives a null pointer. The
  // pointer refers into the caller's JSON and is good only while that lives.
  if (!root.isObject()) return nullptr;
  const Json::Value& value = root[name];
  return value.isObject() ? &value : nullptr;
}

// The array member name of an object section, or null.
const Json::Value* arrayMember(const Json::Value* object, const char* name) {
  if (!object) return nullptr;
  const Json::Value& value = (*object)[name];
  return value.isArray() ? &value : nullptr;
}

// Elements of the wrong shape are skipped without an exception. An element with an unreadable IP
// text stays in the list with address and network 0, and _addIp and _getIp skip it by those zeros.
std::vector<SIpText> requestIps(const Json::Value& request) {
  std::vector<SIpText> ips;
  if (const Json::Value* values = arrayMember(section(request, "ip"), "val")) {
    for (const Json::Value& element : *values) {
      if (element.isObject() && element["ip"].isString()) ips.push_back(readIpText(element["ip"].asString()));
    }
  }
  return ips;
}

// The texts of an array member, read as text (null "", booleans "true" and
// "false", other kinds throw); empty texts are no keys.
void appendTexts(const Json::Value* values, std::vector<std::string>& keys) {
  if (!values) return;
  for (const Json::Value& element : *values) {
    std::string text = jsoncompat::asString(element);
    if (!text.empty()) keys.push_back(std::move(text));
  }
}

// Used when adding only. _getUrl reads the item's URL list instead, so a cached URL is found again
// only if both sources spell it the same.
std::vector<std::string> requestUrls(const Json::Value& request) {
  std::vector<std::string> keys;
  appendTexts(arrayMember(section(request, "url"), "val"), keys);
  return keys;
}

// The body key ("<bdzo>_<bd>") and the subject key ("<subjzo>+<subj>"),
// empty when their parts are missing.
struct SFiprKeys {
  // Both keys share one store. The character after the zone number keeps them apart: zone 3 gives
  // "3_..." for a body and "3+..." for a subject, so equal texts in equal zones do not collide.
  std::string body;
  std::string subject;
  bool any() const { return !body.empty() || !subject.empty(); }
};

// A missing zone reads as null, which asInt would turn into 0 and so into a key for zone 0.
// Leaving null out of this list makes fiprKey return an empty key instead.
bool isNumberLike(const Json::Value& value) {
  switch (value.type()) {
    case Json::intValue:
    case Json::uintValue:
    case Json::realValue:
    case Json::booleanValue:
      return true;
    default:
      return false;
  }
}

// Zone 2, text "ab12" and joint '_' give "2_ab12". A zone of true counts as 1 and a real one is
// truncated, so 2.7 gives the same key as 2; a zone beyond 32 bits throws and ends the caller's
// whole call.
std::string fiprKey(const Json::Value& fipr, const char* zoneName, const char* textName, char joint) {
  const Json::Value& zone = fipr[zoneName];
  const Json::Value& text = fipr[textName];
  if (!text.isString() || !isNumberLike(zone)) return std::string();
  return std::to_string(jsoncompat::asInt(zone)) + joint + text.asString();
}

SFiprKeys requestFiprKeys(const Json::Value& request) {
  SFiprKeys keys;
  if (const Json::Value* fipr = section(request, "fipr")) {
    keys.body = fiprKey(*fipr, "bdzo", "bd", '_');
    keys.subject = fiprKey(*fipr, "subjzo", "subj", '+');
  }
  return keys;
}

std::vector<std::string> requestEmails(const Json::Value& request) {
  std::vector<std::string> keys;
  appendTexts(arrayMember(section(request, "email"), "val"), keys);
  return keys;
}

std::vector<std::string> requestBtcs(const Json::Value& request) {
  std::vector<std::string> keys;
  appendTexts(arrayMember(section(request, "btc"), "val"), keys);
  return keys;
}

std::vector<std::string> requestBins(const Json::Value& request) {
  std::vector<std::string> keys;
  if (const Json::Value* values = arrayMember(section(request, "bin"), "val")) {
    for (const Json::Value& element : *values) {
      // Elements without a digest are passed over. One whose md5 is null reads as an empty text
      // and is dropped below, but an md5 that is an array or object throws.
      if (!element.isObject() || !element.isMember("md5")) continue;
      std::string text = jsoncompat::asString(element["md5"]);
      if (!text.empty()) keys.push_back(std::move(text));
    }
  }
  return keys;
}

// Gives at most one key. Unlike the array kinds, a body that is no string is ignored here rather
// than converted or thrown on.
std::vector<std::string> requestHts(const Json::Value& request) {
  std::vector<std::string> keys;
  if (const Json::Value* hts = section(request, "hts")) {
    const Json::Value& body = (*hts)["bd"];
    if (body.isString() && !body.asString().empty()) keys.push_back(body.asString());
  }
  return keys;
}

// The main domain comes first, then the extra ones. A main domain that is no string is ignored,
// while the extras follow appendTexts and may throw. A domain present in both places is returned
// twice.
std::vector<std::string> requestFromDomains(const Json::Value& request) {
  std::vector<std::string> keys;
  if (const Json::Value* od = section(request, "od")) {
    const Json::Value& domain = (*od)["fromDomain"];
    if (domain.isString() && !domain.asString().empty()) keys.push_back(domain.asString());
    appendTexts(arrayMember(od, "fromDomainExtra"), keys);
  }
  return keys;
}

// The object hits.<kind> of a response, or null.
const Json::Value* hitsOf(const Json::Value& hits, const char* kind) { return hits.isObject() ? section(hits, kind) : nullptr; }

// A cloud answer value as the stores keep it: an integer (reals truncated,
// booleans 0/1, null 0; other kinds and numbers beyond 32 bits throw) in its
// low 16 bits.
uint16_t storedAnswer(const Json::Value& value) { return static_cast<uint16_t>(jsoncompat::asInt(value)); }
// ... and read back signed, so -1 stays -1.
int32_t readAnswer(uint16_t stored) { return static_cast<int16_t>(stored); }

// Text has another allocator than std::string and so is another type, which makes this copy
// necessary. It copies by length, so a key with a zero byte inside keeps its full length.
Text toText(const std::string& text) { return Text(text.data(), text.size()); }
ascommon::sstring toSstring(const std::string& text) { return ascommon::sstring(text.data(), text.size()); }

// Raises answer["score"] to value unless it already holds an integer at least
// that high.
void updateMaxScore(Json::Value& answer, int32_t value) {
  // The first access creates the member as null, which is no integer, so the first score is taken
  // even when it is negative. Scores of -1, 40 and 10 in turn leave 40.
  const Json::Value& score = answer["score"];
  if (score.isInt() && score.asInt() >= value) return;
  answer["score"] = value;
}

// The levels "hits" and kind are created by the assignment itself, so a kind without a hit leaves
// no empty member in the answer, and a null answer becomes an object. The same key put twice keeps
// the later value.
void putHit(Json::Value& answer, const char* kind, const std::string& key, int32_t value) {
  answer["hits"][kind][key] = value;
  updateMaxScore(answer, value);
}

// The cast is unchecked and relies on the list type asked for in the call. A null result means
// there is nothing to look up, and both callers then return 0.
const BBStringList* itemList(BBInt* item, uint32_t id) {
  if (!item) return nullptr;
  return static_cast<const BBStringList*>(item->Get(id, BB_TYPE_LIST, 1, nullptr));
}

std::string jsonText(const Json::Value& value) {
  jsoncompat::FastWriter writer;
  return writer.write(value);
}

// The byte-string kinds that map one request text to one answer member.
enum class EKind { Email, Bin, Hts, Btc, Fdom };

// A new kind needs a case here, in nameOf and in both trace functions, plus a store that AddData
// and GetData pass along with it.
std::vector<std::string> keysOf(EKind kind, const Json::Value& request) {
  switch (kind) {
    case EKind::Email:
      return requestEmails(request);
    case EKind::Bin:
      return requestBins(request);
    case EKind::Hts:
      return requestHts(request);
    case EKind::Btc:
      return requestBtcs(request);
    case EKind::Fdom:
      return requestFromDomains(request);
  }
  return {};
}

// The same name reads the kind from the cloud's hits and writes it to the rebuilt answer, which
// keeps the two in one shape.
const char* nameOf(EKind kind) {
  switch (kind) {
    case EKind::Email:
      return "email";
    case EKind::Bin:
      return "bin";
    case EKind::Hts:
      return "hts";
    case EKind::Btc:
      return "btc";
    case EKind::Fdom:
      return "fdom";
  }
  return "";
}

void traceAdded(EKind kind, const std::string& key, int32_t value) {
  switch (kind) {
    case EKind::Email:
      RTDA_TRACE_KEY("CRtdaCache::_addEmail(...) [EMAIL] Adding '%.*s' ==> %d", key, value);
      break;
    case EKind::Bin:
      RTDA_TRACE_KEY("CRtdaCache::_addBin(...) [BIN] Adding '%.*s' ==> %d", key, value);
      break;
    case EKind::Hts:
      RTDA_TRACE_KEY("CRtdaCache::_addHts(...) [hts] Adding '%.*s' ==> %d", key, value);
      break;
    case EKind::Btc:
      RTDA_TRACE_KEY("CRtdaCache::_addBTC(...) [BTC] Adding '%.*s' ==> %d", key, value);
      break;
    case EKind::Fdom:
      RTDA_TRACE_KEY("CRtdaCache::_addFDOM(...) [FDOM] Adding '%.*s' ==> %d", key, value);
      break;
  }
}

void traceFound(EKind kind, const std::string& key, int32_t value) {
  switch (kind) {
    case EKind::Email:
      RTDA_TRACE_KEY("CRtdaCache::GetData(...) [email] Found '%.*s' ==> %d", key, value);
      break;
    case EKind::Bin:
      RTDA_TRACE_KEY("CRtdaCache::GetData(...) [bin] Found '%.*s' ==> %d", key, value);
      break;
    case EKind::Hts:
      RTDA_TRACE_KEY("CRtdaCache::GetData(...) [hts] Found '%.*s' ==> %d", key, value);
      break;
    case EKind::Btc:
      RTDA_TRACE_KEY("CRtdaCache::GetData(...) [btc] Found '%.*s' ==> %d", key, value);
      break;
    case EKind::Fdom:
      RTDA_TRACE_KEY("CRtdaCache::GetData(...) [fdom] Found '%.*s' ==> %d", key, value);
      break;
  }
}

// Stores each key that hits.<kind> names, drops each that it does not.
int32_t addTexts(EKind kind, CLocalCache<Text>& store, const Json::Value& request, const Json::Value& hits) {
  int32_t stored = 0;
  // Null when the answer has no object for this kind. Every key of the request is then removed
  // from the store, just as if the object were there but empty.
  const Json::Value* named = hitsOf(hits, nameOf(kind));
  for (const std::string& key : keysOf(kind, request)) {
    if (named && named->isMember(key)) {
      const Json::Value& value = (*named)[key];
      // The conversion comes before Add, so a value that throws leaves this key's old entry in
      // place. -1 is stored as 65535 and reads back as -1, while 40000 would read back as -25536.
      const uint16_t answer = storedAnswer(value);
      traceAdded(kind, key, jsoncompat::asInt(value));
      if (store.Add(toText(key), answer)) ++stored;
    } else {
      store.Remove(toText(key));
    }
  }
  return stored;
}

// Counts successful lookups rather than members: a text that occurs twice in the request can add 2
// to the count but gives one member under hits.
int32_t getTexts(EKind kind, CLocalCache<Text>& store, const Json::Value& request, Json::Value& answer) {
  int32_t found = 0;
  for (const std::string& key : keysOf(kind, request)) {
    uint16_t stored = 0;
    if (!store.Find(toText(key), stored)) continue;
    const int32_t value = readAnswer(stored);
    traceFound(kind, key, value);
    putHit(answer, nameOf(kind), key, value);
    ++found;
  }
  return found;
}

// An empty object such as {"url":{}} does not count as a hit, but {"url":{"a":0}} does, because
// the score itself is not looked at.
bool hasAnyHit(const Json::Value& hits) {
  if (!hits.isObject()) return false;
  for (const Json::Value& kind : hits) {
    if (kind.isObject() && !kind.empty()) return true;
  }
  return false;
}

}  // namespace

SRtdaIpKey readRtdaIpKey(const std::string& text) {
  SRtdaIpKey key;
  // The fifth number is the prefix. It starts at 32, so a text without one stands for the single
  // address and its network equals its address.
  int64_t numbers[5] = {0, 0, 0, 0, 32};
  int count = 0;
  size_t pos = 0;
  static const char kSeparators[] = {'.', '.', '.', '/'};
  while (count < 5) {
    if (count > 0) {
      if (pos >= text.size() || text[pos] != kSeparators[count - 1]) break;
      ++pos;
    }
    int64_t value = 0;
    if (!readScanNumber(text, pos, value)) break;
    numbers[count++] = value;
  }
  if (count < 4) return key;
  for (int i = 0; i < 4; ++i) {
    if (numbers[i] < 0 || numbers[i] > 255) return key;
  }
  // With the prefix in 1 to 32 the shift below is 0 to 31. A prefix of 0 or 33 makes the whole
  // text unusable, address included.
  if (numbers[4] < 1 || numbers[4] > 32) return key;
  // The cast makes the sum 64 bits wide from the start; in 32 signed bits a first number of 128 or
  // more would overflow.
  key.address = ((static_cast<uint64_t>(numbers[0]) * 256 + numbers[1]) * 256 + numbers[2]) * 256 + numbers[3];
  key.network = key.address >> (32 - numbers[4]);
  return key;
}

// One clock goes to all eleven stores, so entries of different kinds age on the same time.
CRtdaCache::CRtdaCache(Clock clock)
    : ip_(clock),
      url_(clock),
      urlx_(clock),
      urlDomains_(clock),
      fipr_(clock),
      legit_(clock),
      email_(clock),
      bin_(clock),
      hts_(clock),
      btc_(clock),
      fdom_(clock) {}

void CRtdaCache::AddData(const Json::Value& request, const Json::Value& response, bool addLegit) {
  try {
    // A response that is no object counts as an answer without hits: the request's IPs, URLs and
    // text keys are dropped, and with addLegit its fingerprints are stored as legitimate.
    const Json::Value& hits = response.isObject() ? response["hits"] : Json::Value::nullSingleton();
    // Counts the entries the stores accepted. It is not enough alone for the test below, since an
    // answer can name hits that match no key of this request; hasAnyHit covers those. The count in
    // turn covers url_domains, which lies outside hits.
    int32_t stored = 0;
    stored += _addIp(request, hits);
    // The kinds are handled in this order within one try, so a bad value ends the call for the
    // kinds after it. An object as a URL score leaves the IP entries updated and the e-mail store
    // untouched.
    stored += _addUrl(request, hits);
    stored += _addUrlDomain(response);
    stored += _addFipr(request, hits);
    stored += addTexts(EKind::Email, email_, request, hits);
    stored += addTexts(EKind::Bin, bin_, request, hits);
    stored += addTexts(EKind::Hts, hts_, request, hits);
    stored += addTexts(EKind::Btc, btc_, request, hits);
    stored += addTexts(EKind::Fdom, fdom_, request, hits);
    // Only an answer that named nothing at all marks the message legitimate.
    if (stored == 0 && addLegit && !hasAnyHit(hits)) _addLegitFipr(request);
  } catch (const std::exception& e) {
    const std::string requestText = jsonText(request);
    const std::string responseText = jsonText(response);
    AS_TRACE(AS_TRACE_INFO,
             "Exception raised when trying to add data to rtda_cache! Exception message: %s\nRequest json %.*s "
             "\t\t\t\nResponse json%.*s\n",
             e.what(), ascommon::tracedLength(requestText.size()), requestText.data(),
             ascommon::tracedLength(responseText.size()), responseText.data());
  }
}

int32_t CRtdaCache::_addIp(const Json::Value& request, const Json::Value& hits) {
  const std::vector<SIpText> ips = requestIps(request);
  if (ips.empty()) return 0;
  // The first member (in name order) of each network value named.
  std::map<uint64_t, Json::Value::const_iterator> byNetwork;
  if (const Json::Value* named = hitsOf(hits, "ip")) {
    // emplace keeps the first entry for a network. Names that cannot be read all land on network
    // 0.
    for (auto it = named->begin(); it != named->end(); ++it) byNetwork.emplace(readRtdaIpKey(it.name()).network, it);
  }
  int32_t stored = 0;
  for (const SIpText& ip : ips) {
    // Without this test an unreadable request IP would match an unreadable name of the answer, as
    // both have network 0.
    if (ip.network == 0) continue;
    auto match = byNetwork.find(ip.network);
    if (match == byNetwork.end()) {
      ip_.Remove(ip.address);
      continue;
    }
    const Json::Value& value = *match->second;
    const uint16_t answer = storedAnswer(value);
    RTDA_TRACE_KEY("CRtdaCache::_addIp(...) [IP] Adding '%.*s' ==> %d", match->second.name(), jsoncompat::asInt(value));
    if (ip_.Add(ip.address, answer)) ++stored;
  }
  return stored;
}

int32_t CRtdaCache::_addUrl(const Json::Value& request, const Json::Value& hits) {
  int32_t stored = 0;
  const Json::Value* urls = hitsOf(hits, "url");
  const Json::Value* urlxs = hitsOf(hits, "urlx");
  for (const std::string& url : requestUrls(request)) {
    const ascommon::sstring key = toSstring(url);
    // A URL may be named under both kinds. It is then written to both stores and counted twice.
    const bool inUrl = urls && urls->isMember(url);
    const bool inUrlx = urlxs && urlxs->isMember(url);
    if (inUrl) {
      const Json::Value& value = (*urls)[url];
      const uint16_t answer = storedAnswer(value);
      RTDA_TRACE_KEY("CRtdaCache::_addUrl(...) [URL] Adding '%.*s' ==> %d", url, jsoncompat::asInt(value));
      if (url_.Add(key, answer)) ++stored;
    }
    if (inUrlx) {
      const Json::Value& value = (*urlxs)[url];
      const uint16_t answer = storedAnswer(value);
      RTDA_TRACE_KEY("CRtdaCache::_addUrl(...) [URLX] Adding '%.*s' ==> %d", url, jsoncompat::asInt(value));
      if (urlx_.Add(key, answer)) ++stored;
    }
    if (!inUrl && !inUrlx) {
      url_.Remove(key);
      urlx_.Remove(key);
    }
  }
  return stored;
}

int32_t CRtdaCache::_addUrlDomain(const Json::Value& response) {
  // This member lies beside hits, not inside it, so the whole response is passed in. The name
  // comes from the answer and is not compared with the request, so there is no key to drop when it
  // is missing.
  const Json::Value* domains = section(response, "url_domains");
  if (!domains || domains->empty()) return 0;
  // Only the first member (in name order) is kept.
  auto first = domains->begin();
  const std::string name = first.name();
  if (name.empty()) return 0;
  const uint16_t answer = storedAnswer(*first);
  RTDA_TRACE_KEY("CRtdaCache::_addUrlDomain(...) [URL] Adding '%.*s' ==> %d", name, jsoncompat::asInt(*first));
  return urlDomains_.Add(toSstring(name), answer) ? 1 : 0;
}

int32_t CRtdaCache::_addFipr(const Json::Value& request, const Json::Value& hits) {
  const SFiprKeys keys = requestFiprKeys(request);
  const Json::Value* named = hitsOf(hits, "fipr");
  if (!keys.any() || !named) return 0;
  int32_t stored = 0;
  bool bodyNamed = false;
  bool subjectNamed = false;
  for (auto it = named->begin(); it != named->end(); ++it) {
    const std::string name = it.name();
    if (!keys.body.empty() && name == keys.body) {
      const uint16_t answer = storedAnswer(*it);
      RTDA_TRACE_KEY("CRtdaCache::_addFipr(...) [FIPR] Adding body fipr: '%.*s' ==> %d", name,
                     jsoncompat::asInt(*it));
      if (fipr_.Add(toText(name), answer)) ++stored;
      // Set whether or not Add accepted the entry: a key the answer names must not be removed
      // after the loop.
      bodyNamed = true;
    } else if (!keys.subject.empty() && name == keys.subject) {
      const uint16_t answer = storedAnswer(*it);
      RTDA_TRACE_KEY("CRtdaCache::_addFipr(...) [FIPR] Adding subject fipr: '%.*s' ==> %d", name,
                     jsoncompat::asInt(*it));
      if (fipr_.Add(toText(name), answer)) ++stored;
      subjectNamed = true;
    }
  }
  if (!keys.body.empty() && !bodyNamed) fipr_.Remove(toText(keys.body));
  if (!keys.subject.empty() && !subjectNamed) fipr_.Remove(toText(keys.subject));
  return stored;
}

// The keys go to a store of their own, so an answer of 0 for a legitimate fingerprint cannot be
// mistaken for a cloud score of 0 in fipr_.
int32_t CRtdaCache::_addLegitFipr(const Json::Value& request) {
  const SFiprKeys keys = requestFiprKeys(request);
  int32_t stored = 0;
  if (!keys.body.empty()) {
    AS_TRACE(AS_TRACE_INFO, "CRtdaCache::_addLegitFipr(...) [LegitFIPR] Adding legit body fipr: '%.*s'",
             ascommon::tracedLength(keys.body.size()), keys.body.data());
    if (legit_.Add(toText(keys.body), 0)) ++stored;
  }
  if (!keys.subject.empty()) {
    AS_TRACE(AS_TRACE_INFO, "CRtdaCache::_addLegitFipr(...) [LegitFIPR] Adding legit subject fipr: '%.*s'",
             ascommon::tracedLength(keys.subject.size()), keys.subject.data());
    if (legit_.Add(toText(keys.subject), 0)) ++stored;
  }
  return stored;
}

bool CRtdaCache::GetData(const Json::Value& request, Json::Value& answer, BBInt* item, bool checkLegit) {
  if (!jsoncompat::isObject(answer) || !jsoncompat::isObject(request)) return false;
  try {
    int32_t found = 0;
    found += _getIp(request, answer);
    found += _getUrl(item, answer);
    found += _getUrlDomain(item, answer);
    found += _getFipr(request, answer);
    found += getTexts(EKind::Email, email_, request, answer);
    found += getTexts(EKind::Bin, bin_, request, answer);
    found += getTexts(EKind::Hts, hts_, request, answer);
    found += getTexts(EKind::Btc, btc_, request, answer);
    found += getTexts(EKind::Fdom, fdom_, request, answer);
    // Asked last and only when the other lookups found nothing, so "legit" does not appear beside
    // fresh hits from this call.
    if (checkLegit && found == 0) found += _getLegitFipr(request, answer);
    // Left out when nothing was found. After an exception it is missing too, although hits of the
    // kinds handled before may already be in answer.
    if (found > 0) answer["found"] = found;
    return true;
  } catch (const std::exception& e) {
    const std::string requestText = jsonText(request);
    AS_TRACE(AS_TRACE_INFO,
             "Exception raised when trying to get data from rtda_cache! Exception message: %s\nRequest json %.*s\n",
             e.what(), ascommon::tracedLength(requestText.size()), requestText.data());
    return false;
  }
}

int32_t CRtdaCache::_getIp(const Json::Value& request, Json::Value& answer) {
  int32_t found = 0;
  for (const SIpText& ip : requestIps(request)) {
    // The prefix plays no part in the lookup beyond having to be valid.
    if (ip.address == 0) continue;  // not usable
    uint16_t stored = 0;
    if (!ip_.Find(ip.address, stored)) continue;
    const int32_t value = readAnswer(stored);
    RTDA_TRACE_KEY("CRtdaCache::GetData(...) [IP] Found '%.*s' ==> %d", ip.text, value);
    putHit(answer, "ip", ip.text, value);
    ++found;
  }
  return found;
}

// url_ is asked first and urlx_ only when that fails, so a URL held by both stores is reported
// once, under "url".
int32_t CRtdaCache::_getUrl(BBInt* item, Json::Value& answer) {
  const BBStringList* urls = itemList(item, nsBBItem::EmlUrls);
  if (!urls) return 0;
  int32_t found = 0;
  for (uint64_t i = 0; i < urls->getSize(); ++i) {
    const ascommon::sstring& url = urls->getAt(i);
    if (url.empty()) continue;
    const std::string text(url.c_str(), url.length());
    uint16_t stored = 0;
    if (url_.Find(url, stored)) {
      const int32_t value = readAnswer(stored);
      RTDA_TRACE_KEY("CRtdaCache::GetData(...) [URL] Found '%.*s' ==> %d", text, value);
      putHit(answer, "url", text, value);
      ++found;
    } else if (urlx_.Find(url, stored)) {
      const int32_t value = readAnswer(stored);
      RTDA_TRACE_KEY("CRtdaCache::GetData(...) [URLX] Found '%.*s' ==> %d", text, value);
      putHit(answer, "urlx", text, value);
      ++found;
    }
  }
  return found;
}

// For "a.b.example.com" the whole name is tried first, then "b.example.com", "example.com" and
// "com", and the first one found wins. Longer suffixes come first, so the most specific entry
// decides. Hits go under "url", next to those of _getUrl.
int32_t CRtdaCache::_getUrlDomain(BBInt* item, Json::Value& answer) {
  const BBStringList* hosts = itemList(item, nsBBItem::EmlUrlDomains);
  if (!hosts) return 0;
  int32_t found = 0;
  for (uint64_t i = 0; i < hosts->getSize(); ++i) {
    const ascommon::sstring& host = hosts->getAt(i);
    if (host.empty()) continue;
    const std::string text(host.c_str(), host.length());
    uint16_t stored = 0;
    if (urlDomains_.Find(host, stored)) {
      // A host name found whole ends this kind.
      const int32_t value = readAnswer(stored);
      RTDA_TRACE_KEY("CRtdaCache::GetData(...) [URL] Found '%.*s' ==> %d", text, value);
      putHit(answer, "url", text, value);
      // Suffix hits of earlier hosts are still in the count; the hosts after this one are not
      // looked at.
      return found + 1;
    }
    if (text.size() > kMaxHostNameForSuffixes) continue;
    for (size_t dot = text.find('.'); dot != std::string::npos; dot = text.find('.', dot + 1)) {
      const std::string suffix = text.substr(dot + 1);
      // A host name ending in a dot leaves an empty last suffix, which is no key.
      if (suffix.empty()) break;
      if (!urlDomains_.Find(toSstring(suffix), stored)) continue;
      const int32_t value = readAnswer(stored);
      RTDA_TRACE_KEY("CRtdaCache::GetData(...) [URL] Found '%.*s' ==> %d", suffix, value);
      // Reported under the suffix that matched, not under the host. Two hosts that share a suffix
      // therefore count 2 but give one member.
      putHit(answer, "url", suffix, value);
      ++found;
      // Ends the walk for this host only; the outer loop goes on with the next one.
      break;
    }
  }
  return found;
}

int32_t CRtdaCache::_getFipr(const Json::Value& request, Json::Value& answer) {
  const SFiprKeys keys = requestFiprKeys(request);
  int32_t found = 0;
  // Shared by both lookups below and read only after a successful Find, so the body's value cannot
  // pass for the subject's.
  uint16_t stored = 0;
  if (!keys.body.empty() && fipr_.Find(toText(keys.body), stored)) {
    const int32_t value = readAnswer(stored);
    RTDA_TRACE_KEY("CRtdaCache::GetData(...) [bodyFipr] Found '%.*s' ==> %d", keys.body, value);
    putHit(answer, "fipr", keys.body, value);
    ++found;
  }
  if (!keys.subject.empty() && fipr_.Find(toText(keys.subject), stored)) {
    const int32_t value = readAnswer(stored);
    RTDA_TRACE_KEY("CRtdaCache::GetData(...) [subjFipr] Found '%.*s' ==> %d", keys.subject, value);
    putHit(answer, "fipr", keys.subject, value);
    ++found;
  }
  return found;
}

int32_t CRtdaCache::_getLegitFipr(const Json::Value& request, Json::Value& answer) {
  const SFiprKeys keys = requestFiprKeys(request);
  int32_t found = 0;
  uint16_t stored = 0;
  if (!keys.body.empty() && legit_.Find(toText(keys.body), stored)) {
    const int32_t value = readAnswer(stored);
    RTDA_TRACE_KEY("CRtdaCache::GetData(...) [bodyFiprLegit] Found '%.*s' ==> %d", keys.body, value);
    // Written directly rather than through putHit, so a legitimate fingerprint changes neither
    // "hits" nor "score", though it does count in "found".
    answer["legit"]["fipr"][keys.body] = value;
    ++found;
  }
  if (!keys.subject.empty() && legit_.Find(toText(keys.subject), stored)) {
    const int32_t value = readAnswer(stored);
    RTDA_TRACE_KEY("CRtdaCache::GetData(...) [subjFiprLegit] Found '%.*s' ==> %d", keys.subject, value);
    answer["legit"]["fipr"][keys.subject] = value;
    ++found;
  }
  return found;
}

// Limits. Each traces its name and value; the url pair sets urlx first.
#define RTDA_CACHE_SETTER(method, store, setter)                             \
  bool CRtdaCache::method(int32_t value) {                                 \
    AS_TRACE(AS_TRACE_INFO, "CRtdaCache::" #method "(%d)", value);          \
    return store.setter(value);                                            \
  }
// The caller gets the result of url_; that of urlx_ is not passed on. Both stores receive the same
// limit, since one URL text can live in either.
#define RTDA_CACHE_URL_SETTER(method, setter)                                \
  bool CRtdaCache::method(int32_t value) {                                 \
    AS_TRACE(AS_TRACE_INFO, "CRtdaCache::" #method "(%d)", value);          \
    urlx_.setter(value);                                                   \
    return url_.setter(value);                                             \
  }

// The method name is turned into text for the trace, so each line below yields one public setter
// that logs itself. legit_ has limits separate from those of fipr_.
RTDA_CACHE_SETTER(SetIpMaxCount, ip_, SetMaxCount)
RTDA_CACHE_SETTER(SetIpMaxAge, ip_, SetMaxAge)
RTDA_CACHE_SETTER(SetIpMaxHitCount, ip_, SetMaxHitCount)
RTDA_CACHE_URL_SETTER(SetUrlMaxCount, SetMaxCount)
RTDA_CACHE_URL_SETTER(SetUrlMaxAge, SetMaxAge)
RTDA_CACHE_URL_SETTER(SetUrlMaxHitCount, SetMaxHitCount)
RTDA_CACHE_SETTER(SetUrlDomainMaxCount, urlDomains_, SetMaxCount)
RTDA_CACHE_SETTER(SetUrlDomainMaxAge, urlDomains_, SetMaxAge)
RTDA_CACHE_SETTER(SetUrlDomainMaxHitCount, urlDomains_, SetMaxHitCount)
RTDA_CACHE_SETTER(SetFiprMaxCount, fipr_, SetMaxCount)
RTDA_CACHE_SETTER(SetFiprMaxAge, fipr_, SetMaxAge)
RTDA_CACHE_SETTER(SetFiprMaxHitCount, fipr_, SetMaxHitCount)
RTDA_CACHE_SETTER(SetEmailMaxCount, email_, SetMaxCount)
RTDA_CACHE_SETTER(SetEmailMaxAge, email_, SetMaxAge)
RTDA_CACHE_SETTER(SetEmailMaxHitCount, email_, SetMaxHitCount)
RTDA_CACHE_SETTER(SetBinMaxCount, bin_, SetMaxCount)
RTDA_CACHE_SETTER(SetBinMaxAge, bin_, SetMaxAge)
RTDA_CACHE_SETTER(SetBinMaxHitCount, bin_, SetMaxHitCount)
RTDA_CACHE_SETTER(SetLegitFiprMaxCount, legit_, SetMaxCount)
RTDA_CACHE_SETTER(SetLegitFiprMaxAge, legit_, SetMaxAge)
RTDA_CACHE_SETTER(SetLegitFiprMaxHitCount, legit_, SetMaxHitCount)
RTDA_CACHE_SETTER(SetHtsMaxCount, hts_, SetMaxCount)
RTDA_CACHE_SETTER(SetHtsMaxAge, hts_, SetMaxAge)
RTDA_CACHE_SETTER(SetBTCMaxCount, btc_, SetMaxCount)
RTDA_CACHE_SETTER(SetBTCMaxAge, btc_, SetMaxAge)
RTDA_CACHE_SETTER(SetBTCMaxHitCount, btc_, SetMaxHitCount)
RTDA_CACHE_SETTER(SetFDOMMaxCount, fdom_, SetMaxCount)
RTDA_CACHE_SETTER(SetFDOMMaxAge, fdom_, SetMaxAge)
RTDA_CACHE_SETTER(SetFDOMMaxHitCount, fdom_, SetMaxHitCount)

bool CRtdaCache::Clear() {
  // The chain stops at the first store whose Clear returns false; the stores after it then keep
  // their items and the result is false.
  return ip_.Clear() && url_.Clear() && fipr_.Clear() && email_.Clear() && bin_.Clear() && legit_.Clear();
}
