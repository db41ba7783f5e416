/*
 * Turns captured phone and QQ numbers written with look-alike characters or number words into
 * plain ASCII digits. init has to succeed first: it fills the maps and derives from them the
 * key-length bounds and start bytes that steer the replacement passes. processExtractions then
 * takes the captured strings out of the JSON object and sends them through lower-casing,
 * replaceLookalikes and keepDigits, with comma splitting and a length check added for phones.
 * Captures that yield a number come back as records. The normalising methods only read what init
 * built, so init and clear must not run beside them.
 */
#include "engines/clouddata/phone_qq_normalizer.h"

#include <json/json.h>

#include <algorithm>
#include <bitset>
#include <climits>
#include <iterator>
#include <new>
#include <vector>

#include "common/md5.h"
#include "common/utf_codecs.h"
#include "engines/clouddata/cloudutils.h"

namespace {

// Runs of code points with consecutive digit values.
struct SRun {
  uint32_t first;
  uint8_t count;
  // Value of the code point first; the following ones count up from it. digit + count must not
  // exceed 10, or addRuns would produce characters past '9'.
  uint8_t digit;
};

// A row such as {0x2460, 9, 1} maps U+2460 to U+2468 onto '1' to '9'. Zero often has a row of its
// own because its code point does not sit next to the others.
const SRun kBaseRuns[] = {
    {0x0030, 10, 0},  {0xFF10, 10, 0},                                        // ASCII, fullwidth
    {0x24EA, 1, 0},   {0x2460, 9, 1},                                         // circled
    {0x1F10B, 1, 0},  {0x2780, 9, 1},                                         // dingbat circled sans-serif
    {0x24F5, 9, 1},                                                           // double circled
    {0x1F100, 1, 0},  {0x2488, 9, 1},                                         // digit full stop
    {0x2474, 9, 1},                                                           // parenthesized
    {0x1D7CE, 10, 0}, {0x1D7EC, 10, 0}, {0x1D7F6, 10, 0}, {0x1D7D8, 10, 0},  // mathematical
    {0x1D7E2, 10, 0},                                                         //
    {0x1F101, 10, 0},                                                         // digit comma
    {0x24FF, 1, 0},   {0x2776, 9, 1},                                         // negative circled
    {0x1F10C, 1, 0},  {0x278A, 9, 1},                                         // dingbat negative circled sans-serif
    {0x2080, 10, 0},                                                          // subscript
    {0x2070, 1, 0},   {0x00B9, 1, 1},   {0x00B2, 1, 2},  {0x00B3, 1, 3},   // superscript
    {0x2074, 6, 4},                                                           //
    {0x96F6, 1, 0},   {0x4E00, 1, 1},   {0x4E8C, 1, 2},  {0x4E09, 1, 3},   // Chinese numerals
    {0x56DB, 1, 4},   {0x4E94, 1, 5},   {0x516D, 1, 6},  {0x4E03, 1, 7},   //
    {0x516B, 1, 8},   {0x4E5D, 1, 9},                                         //
    {0x3280, 9, 1},                                                           // circled ideographs
};

// The index is the digit, so the order matters. The words are lower case because the text is
// lower-cased before the lookup.
const char* const kEnglishWords[] = {"zero", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine"};

// Letters that only phone numbers are written with.
const SRun kPhoneLetters[] = {
    {'o', 1, 0},    {0x043E, 1, 0}, {0x00F5, 1, 0}, {'i', 1, 1},    {'l', 1, 1},    {0x00EF, 1, 1},
    {0x044D, 1, 3}, {0x0437, 1, 3}, {0x0292, 1, 3}, {0x021D, 1, 3}, {0x0293, 1, 3}, {0x056F, 1, 4},
    {0x00FE, 1, 4}, {0x0447, 1, 4}, {0x01BD, 1, 5}, {0x0431, 1, 6},
};

// Russian number words; each е о с р а may be written with its Latin twin
// and a final ь as ъ.
const char32_t* const kRussianWords[] = {U"ноль",  U"один",  U"два",  U"три",    U"четыре",
                                         U"пять",  U"шесть", U"семь", U"восемь", U"девять"};

// Gives 0 for a letter without a twin, which addRussianWords uses to tell fixed letters from
// replaceable ones. Both of its calls must pass the same value for last, since ь is replaceable
// only at the end of a word.
char32_t twinOf(char32_t c, bool last) {
  switch (c) {
    case U'е': return U'e';
    case U'о': return U'o';
    case U'с': return U'c';
    case U'р': return U'p';
    case U'а': return U'a';
    case U'ь': return last ? U'ъ' : 0;
    default: return 0;
  }
}

std::string utf8(char32_t c) {
  char bytes[4];
  const uint8_t n = ascommon::utf8EncodeCodePoint(static_cast<uint32_t>(c), bytes);
  return std::string(bytes, n);
}

// emplace leaves an existing key alone, so if two runs shared a code point the one added first
// would decide its digit.
void addRuns(CPhoneQQNormalizer::LookalikeMap& map, const SRun* runs, size_t count) {
  for (size_t r = 0; r < count; ++r)
    for (uint8_t i = 0; i < runs[r].count; ++i)
      map.emplace(utf8(runs[r].first + i), static_cast<char>('0' + runs[r].digit + i));
}

void addRussianWords(CPhoneQQNormalizer::LookalikeMap& map) {
  for (size_t w = 0; w < std::size(kRussianWords); ++w) {
    const std::u32string word = kRussianWords[w];
    std::vector<size_t> choices;
    for (size_t i = 0; i < word.size(); ++i)
      if (twinOf(word[i], i + 1 == word.size())) choices.push_back(i);
    // Each bit of mask switches one replaceable letter, so n letters give 2^n spellings, mask 0
    // being the word as listed. "восемь" has four (о, с, е and the final ь) and gives 16 keys;
    // mask 1 changes only its о.
    for (uint32_t mask = 0; mask < (1u << choices.size()); ++mask) {
      std::string key;
      for (size_t i = 0, k = 0; i < word.size(); ++i) {
        char32_t c = word[i];
        // choices is in ascending order, so k can move along with i and one comparison per letter
        // is enough.
        if (k < choices.size() && choices[k] == i) {
          if (mask & (1u << k)) c = twinOf(c, i + 1 == word.size());
          ++k;
        }
        key += utf8(c);
      }
      map.emplace(std::move(key), static_cast<char>('0' + w));
    }
  }
}

void keyLengths(const CPhoneQQNormalizer::LookalikeMap& map, int32_t& max, int32_t& min) {
  max = 0;
  // Lets the first key set the minimum. An empty map would leave this value standing, hence the
  // reset to 0 at the end.
  min = INT32_MAX;
  for (const auto& [key, digit] : map) {
    max = std::max(max, static_cast<int32_t>(key.size()));
    min = std::min(min, static_cast<int32_t>(key.size()));
  }
  if (map.empty()) min = 0;
}

std::string withoutByte(std::string_view text, char byte) {
  std::string out;
  out.reserve(text.size());
  for (char c : text)
    if (c != byte) out.push_back(c);
  return out;
}

std::string bytesOf(const ascommon::sstring& s) { return s.c_str() ? std::string(s.c_str(), s.length()) : std::string(); }

Json::Value record(const std::string& raw, const std::string& val) {
  // The hash covers the digits and not the raw text, so different spellings of one number share
  // the same md5.
  const ascommon::sstring md5 = ascommon::md5Hex(val.data(), static_cast<uint32_t>(val.size()));
  Json::Value r;
  r["raw"] = raw;
  r["val"] = val;
  r["md5"] = bytesOf(md5);
  return r;
}

// The string elements of an array member, which is removed.
std::vector<std::string> takeStrings(Json::Value& extracted, const char* name) {
  std::vector<std::string> out;
  // A missing member or one that is not an array stays as it is and gives no strings. From an
  // array, elements that are not strings are lost when the member is removed.
  if (!extracted.isObject() || !extracted.isMember(name) || !extracted[name].isArray()) return out;
  for (const Json::Value& element : extracted[name])
    if (element.isString()) out.push_back(element.asString());
  extracted.removeMember(name);
  return out;
}

}  // namespace

int32_t CPhoneQQNormalizer::init() {
  clear();
  try {
    addRuns(m_base, kBaseRuns, std::size(kBaseRuns));
    for (size_t d = 0; d < std::size(kEnglishWords); ++d) m_base.emplace(kEnglishWords[d], static_cast<char>('0' + d));
    m_phone = m_base;
    addRuns(m_phone, kPhoneLetters, std::size(kPhoneLetters));
    addRussianWords(m_phone);
    // The QQ map stays at the base keys, so letters such as 'o' and 'l' become digits in phone
    // captures but not in QQ captures.
    m_qq = m_base;
  } catch (const std::bad_alloc&) {
    clear();
    return -102;
  }
  // The bounds must be known before keyStarts runs, because it leaves out keys that lie outside
  // them.
  keyLengths(m_phone, m_phoneMax, m_phoneMin);
  keyLengths(m_qq, m_qqMax, m_qqMin);
  try {
    m_phoneStarts = keyStarts(m_phone, m_phoneMax, m_phoneMin);
    m_qqStarts = keyStarts(m_qq, m_qqMax, m_qqMin);
  } catch (const std::bad_alloc&) {
    clear();
    return -102;
  }
  // Set last, after the maps and start tables are complete; the failure paths above go through
  // clear, which leaves it 0.
  m_bInitialized = 1;
  return 0;
}

void CPhoneQQNormalizer::clear() {
  m_base.clear();
  m_phone.clear();
  m_qq.clear();
  // Their storage goes too, as the maps' nodes do.
  m_phoneStarts = KeyStarts();
  m_qqStarts = KeyStarts();
  m_phoneMax = m_phoneMin = m_qqMax = m_qqMin = 0;
  m_bInitialized = 0;
}

CPhoneQQNormalizer::KeyStarts CPhoneQQNormalizer::keyStarts(const LookalikeMap& map, int32_t maxKeyLength,
                                                            int32_t minKeyLength) {
  // An empty key has no first byte to record and a match of length 0 would not advance the
  // replacement loop, so lengths start at 1.
  if (minKeyLength < 1) minKeyLength = 1;
  KeyStarts starts;
  for (const auto& entry : map) {
    const size_t l = entry.first.size();
    // A negative maximum is tested before the cast, which would turn it into a huge size and let
    // every length through.
    if (l < static_cast<size_t>(minKeyLength) || maxKeyLength < 0 || l > static_cast<size_t>(maxKeyLength)) continue;
    if (starts.size() <= l) starts.resize(l + 1);
    starts[l].set(static_cast<uint8_t>(entry.first[0]));
  }
  return starts;
}

int32_t CPhoneQQNormalizer::replaceLookalikes(std::string_view text, std::string* out, const LookalikeMap& map,
                                              int32_t maxKeyLength, int32_t minKeyLength) {
  return replaceLookalikes(text, out, map, keyStarts(map, maxKeyLength, minKeyLength));
}

// Each pass works on the output of the one before, so longer keys must go first. With the phone
// map "one5o" becomes "15o" in the 3-byte pass and "150" in the 1-byte pass; replacing 'o' first
// would leave "0ne50", where "one" is no longer found.
int32_t CPhoneQQNormalizer::replaceLookalikes(std::string_view text, std::string* out, const LookalikeMap& map,
                                              const KeyStarts& starts) {
  std::string current(text);
  std::string next;
  // One pass per length, longest first; a length no key has changes nothing.
  for (size_t l = starts.size(); l-- > 1;) {
    const std::bitset<256>& first = starts[l];
    if (first.none()) continue;
    next.clear();
    size_t i = 0;
    // The subtraction cannot wrap: i grows by l only after l bytes have matched, and otherwise by
    // 1 while at least one byte is left.
    while (current.size() - i >= l) {
      if (!first.test(static_cast<uint8_t>(current[i]))) {
        next.push_back(current[i++]);
        continue;
      }
      // The start-byte test only rules positions out; the map decides. Its transparent comparison
      // takes the string_view without building a string for each position.
      const auto found = map.find(std::string_view(current).substr(i, l));
      if (found != map.end()) {
        next.push_back(found->second);
        i += l;
      } else {
        next.push_back(current[i++]);
      }
    }
    // Fewer than l bytes are left, too few for a key of this length, so they are carried over for
    // the shorter passes.
    next.append(current, i, std::string::npos);
    current.swap(next);
  }
  *out = std::move(current);
  return out->empty() ? -50 : 0;
}

int32_t CPhoneQQNormalizer::keepDigits(std::string_view in, std::string* out, int32_t* otherCount) {
  if (in.empty() || !out) return -50;
  std::string digits;
  int32_t others = 0;
  for (size_t i = 0; i < in.size();) {
    uint8_t length = 0;
    ascommon::utf8DecodeCodePoint(in.data() + i, in.size() - i, &length);
    // One bad sequence rejects the whole input. out and otherCount are written only after the
    // loop, so a failure leaves both unchanged.
    if (length == 0 || !ascommon::isLegalUTF8(in.data() + i, length)) return -50;
    if (length == 1 && in[i] >= '0' && in[i] <= '9')
      digits.push_back(in[i]);
    else
      ++others;
    i += length;
  }
  *out = std::move(digits);
  // Adds to the caller's count instead of setting it, so the caller has to start it at 0.
  if (otherCount) *otherCount += others;
  return 0;
}

int32_t CPhoneQQNormalizer::split(const ascommon::sstring& text, StringArray* pieces, const char* delimiters) {
  if (text.empty() || !pieces) return -50;
  return CloudUtils::splitString(text.c_str(), *pieces, delimiters);
}

int32_t CPhoneQQNormalizer::removeChar(std::string_view in, std::string* out, char c) {
  if (in.empty() || !out) return -50;
  *out = withoutByte(in, c);
  return 0;
}

// Each comma-separated piece is judged alone, and a rejected piece does not stop the others.
// "l(555) 123-4567" loses the leading l and the blank, leaving 10 digits and 3 other characters,
// and gives "5551234567". The result is 0 even when no piece qualifies, so callers must look at
// values.
int32_t CPhoneQQNormalizer::normalizePhone(ascommon::sstring& raw, StringArray* values) const {
  raw.UTF8_tolower(true);  // invalid UTF-8 stays as it is and fails the walk below
  if (raw.empty()) return -50;
  const std::string text = withoutByte(bytesOf(raw), '\\');
  size_t start = 0;
  // With <=, a text ending in ',' gives one last empty piece, which is skipped. When no comma is
  // left, start becomes size + 1 and the loop ends.
  while (start <= text.size()) {
    size_t end = text.find(',', start);
    if (end == std::string::npos) end = text.size();
    std::string piece = withoutByte(std::string_view(text).substr(start, end - start), ' ');
    start = end + 1;
    if (piece.empty()) continue;
    // This must come before the replacement, since the phone map would turn the leading l into a 1
    // and б (the two bytes below) into a 6.
    if (piece[0] == 'l')
      piece.erase(0, 1);
    else if (piece.compare(0, 2, "\xD0\xB1") == 0)
      piece.erase(0, 2);
    std::string replaced, digits;
    if (replaceLookalikes(piece, &replaced, m_phone, m_phoneStarts) != 0) continue;
    int32_t others = 0;
    if (keepDigits(replaced, &digits, &others) != 0 || others > 13) continue;
    if (digits.size() < 9 || digits.size() > 13) continue;
    // Numbers added before the failure stay in values; processExtractions discards them together
    // with the capture.
    if (values && values->add(ascommon::sstring(digits.data(), digits.size())) != 0) return -3;
  }
  return 0;
}

// Unlike a phone capture, the text is neither split nor checked for length, and the count of other
// characters is ignored: "12 34" gives "1234". A capture without digits still returns 0 with an
// empty value, so the caller tests for that.
int32_t CPhoneQQNormalizer::normalizeQQ(ascommon::sstring& raw, ascommon::sstring* value) const {
  raw.UTF8_tolower(true);
  std::string replaced, digits;
  int32_t others = 0;
  if (replaceLookalikes(bytesOf(raw), &replaced, m_qq, m_qqStarts) != 0) return -50;
  if (keepDigits(replaced, &digits, &others) != 0) return -50;
  if (value) *value = ascommon::sstring(digits.data(), digits.size());
  return 0;
}

int32_t CPhoneQQNormalizer::processExtractions(Json::Value& extracted) const {
  const std::vector<std::string> phones = takeStrings(extracted, "phone");
  const std::vector<std::string> qqs = takeStrings(extracted, "qq");
  for (const std::string& text : qqs) {
    ascommon::sstring raw(text.data(), text.size());
    ascommon::sstring digits;
    // The first append creates the member anew after takeStrings removed it, so "qq" stays absent
    // when no capture survives. raw was lower-cased in place, and that form is what the record
    // keeps.
    if (normalizeQQ(raw, &digits) == 0 && !digits.empty()) extracted["qq"].append(record(bytesOf(raw), bytesOf(digits)));
  }
  for (const std::string& text : phones) {
    ascommon::sstring raw(text.data(), text.size());
    StringArray values;
    if (normalizePhone(raw, &values) != 0) continue;
    // A capture holding several numbers gives one record for each, all with the same raw text.
    for (uint64_t i = 0; i < values.getSize(); ++i)
      extracted["phone"].append(record(bytesOf(raw), bytesOf(values.getAt(i))));
  }
  return 0;
}
