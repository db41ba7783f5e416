// Character statistics of a text by script and script group, as compact
// JSON. The groups follow the regions of the Unicode code charts.
#include <unicode/uchar.h>
#include <unicode/uscript.h>
#include <unicode/uversion.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <type_traits>

#include "glyphkit/glyphkit_api.h"
#include "glyphkit_internal.h"
#include "text_codec.h"

namespace glyphkit {

namespace {

enum Group : uint8_t {
  kEuropean,
  kPhonetic,
  kAfrican,
  kMiddleEastern,
  kCentralAsian,
  kSouthAsian,
  kSoutheastAsian,
  kPhilippine,
  kEastAsian,
  kAmerican,
  kOther,
  kGroupCount
};

constexpr const char* kGroupNames[kGroupCount] = {
    "European",       "PhoneticSymbols", "African",   "MiddleEastern", "CentralAsian", "SouthAsian",
    "SoutheastAsian", "Philippine",      "EastAsian", "American",      "Other"};

// Script codes are below this bound in every ICU release so far; a code at
// or above it counts as Unknown.
constexpr int kScriptSlots = 256;

// Scripts by group; any other script (Common, Inherited, Unknown, notations
// such as Braille or Duployan) is Other. Southeast Asian includes Indonesia
// and Oceania.
constexpr UScriptCode kEuropeanScripts[] = {
    USCRIPT_LATIN,      USCRIPT_GREEK,        USCRIPT_CYRILLIC,
    USCRIPT_ARMENIAN,   USCRIPT_GEORGIAN,     USCRIPT_GLAGOLITIC,
    USCRIPT_GOTHIC,     USCRIPT_OLD_ITALIC,   USCRIPT_RUNIC,
    USCRIPT_OGHAM,      USCRIPT_LINEAR_A,     USCRIPT_LINEAR_B,
    USCRIPT_CYPRIOT,    USCRIPT_CYPRO_MINOAN, USCRIPT_CARIAN,
    USCRIPT_LYCIAN,     USCRIPT_LYDIAN,       USCRIPT_OLD_HUNGARIAN,
    USCRIPT_OLD_PERMIC, USCRIPT_ELBASAN,      USCRIPT_CAUCASIAN_ALBANIAN,
    USCRIPT_SHAVIAN,    USCRIPT_VITHKUQI};
constexpr UScriptCode kAfricanScripts[] = {USCRIPT_ETHIOPIC,
                                           USCRIPT_COPTIC,
                                           USCRIPT_EGYPTIAN_HIEROGLYPHS,
                                           USCRIPT_MEROITIC_HIEROGLYPHS,
                                           USCRIPT_MEROITIC_CURSIVE,
                                           USCRIPT_NKO,
                                           USCRIPT_OSMANYA,
                                           USCRIPT_TIFINAGH,
                                           USCRIPT_VAI,
                                           USCRIPT_BAMUM,
                                           USCRIPT_BASSA_VAH,
                                           USCRIPT_MENDE,
                                           USCRIPT_ADLAM,
                                           USCRIPT_MEDEFAIDRIN};
constexpr UScriptCode kMiddleEasternScripts[] = {USCRIPT_ARABIC,
                                                 USCRIPT_HEBREW,
                                                 USCRIPT_SYRIAC,
                                                 USCRIPT_SAMARITAN,
                                                 USCRIPT_MANDAIC,
                                                 USCRIPT_IMPERIAL_ARAMAIC,
                                                 USCRIPT_INSCRIPTIONAL_PAHLAVI,
                                                 USCRIPT_INSCRIPTIONAL_PARTHIAN,
                                                 USCRIPT_PSALTER_PAHLAVI,
                                                 USCRIPT_AVESTAN,
                                                 USCRIPT_OLD_SOUTH_ARABIAN,
                                                 USCRIPT_OLD_NORTH_ARABIAN,
                                                 USCRIPT_NABATAEAN,
                                                 USCRIPT_PALMYRENE,
                                                 USCRIPT_PHOENICIAN,
                                                 USCRIPT_CUNEIFORM,
                                                 USCRIPT_UGARITIC,
                                                 USCRIPT_OLD_PERSIAN,
                                                 USCRIPT_HATRAN,
                                                 USCRIPT_ELYMAIC,
                                                 USCRIPT_YEZIDI,
                                                 USCRIPT_ANATOLIAN_HIEROGLYPHS};
constexpr UScriptCode kCentralAsianScripts[] = {
    USCRIPT_MONGOLIAN,  USCRIPT_TIBETAN,    USCRIPT_PHAGS_PA, USCRIPT_MARCHEN,
    USCRIPT_ORKHON,     USCRIPT_OLD_UYGHUR, USCRIPT_SOGDIAN,  USCRIPT_OLD_SOGDIAN,
    USCRIPT_MANICHAEAN, USCRIPT_CHORASMIAN, USCRIPT_SOYOMBO,  USCRIPT_ZANABAZAR_SQUARE};
constexpr UScriptCode kSouthAsianScripts[] = {
    USCRIPT_DEVANAGARI,    USCRIPT_BENGALI,     USCRIPT_GURMUKHI,        USCRIPT_GUJARATI,
    USCRIPT_ORIYA,         USCRIPT_TAMIL,       USCRIPT_TELUGU,          USCRIPT_KANNADA,
    USCRIPT_MALAYALAM,     USCRIPT_SINHALA,     USCRIPT_THAANA,          USCRIPT_OL_CHIKI,
    USCRIPT_LEPCHA,        USCRIPT_LIMBU,       USCRIPT_SAURASHTRA,      USCRIPT_SYLOTI_NAGRI,
    USCRIPT_KAITHI,        USCRIPT_SHARADA,     USCRIPT_TAKRI,           USCRIPT_BRAHMI,
    USCRIPT_KHAROSHTHI,    USCRIPT_GRANTHA,     USCRIPT_KHOJKI,          USCRIPT_KHUDAWADI,
    USCRIPT_MAHAJANI,      USCRIPT_MODI,        USCRIPT_MULTANI,         USCRIPT_NEWA,
    USCRIPT_SIDDHAM,       USCRIPT_TIRHUTA,     USCRIPT_BHAIKSUKI,       USCRIPT_MASARAM_GONDI,
    USCRIPT_GUNJALA_GONDI, USCRIPT_DOGRA,       USCRIPT_NANDINAGARI,     USCRIPT_WANCHO,
    USCRIPT_TOTO,          USCRIPT_DIVES_AKURU, USCRIPT_MEITEI_MAYEK,    USCRIPT_CHAKMA,
    USCRIPT_SORA_SOMPENG,  USCRIPT_WARANG_CITI, USCRIPT_HANIFI_ROHINGYA, USCRIPT_NAG_MUNDARI};
constexpr UScriptCode kSoutheastAsianScripts[] = {
    USCRIPT_THAI,     USCRIPT_LAO,         USCRIPT_MYANMAR,      USCRIPT_KHMER,
    USCRIPT_TAI_LE,   USCRIPT_NEW_TAI_LUE, USCRIPT_LANNA,        USCRIPT_TAI_VIET,
    USCRIPT_KAYAH_LI, USCRIPT_CHAM,        USCRIPT_PAHAWH_HMONG, USCRIPT_NYIAKENG_PUACHUE_HMONG,
    USCRIPT_AHOM,     USCRIPT_MRO,         USCRIPT_PAU_CIN_HAU,  USCRIPT_TANGSA,
    USCRIPT_BALINESE, USCRIPT_BATAK,       USCRIPT_BUGINESE,     USCRIPT_JAVANESE,
    USCRIPT_MAKASAR,  USCRIPT_REJANG,      USCRIPT_SUNDANESE,    USCRIPT_KAWI};
constexpr UScriptCode kPhilippineScripts[] = {USCRIPT_TAGALOG, USCRIPT_HANUNOO, USCRIPT_BUHID,
                                              USCRIPT_TAGBANWA};
constexpr UScriptCode kEastAsianScripts[] = {
    USCRIPT_HAN,    USCRIPT_HIRAGANA, USCRIPT_KATAKANA, USCRIPT_KATAKANA_OR_HIRAGANA,
    USCRIPT_HANGUL, USCRIPT_BOPOMOFO, USCRIPT_YI,       USCRIPT_LISU,
    USCRIPT_MIAO,   USCRIPT_TANGUT,   USCRIPT_NUSHU,    USCRIPT_KHITAN_SMALL_SCRIPT};
constexpr UScriptCode kAmericanScripts[] = {USCRIPT_CHEROKEE, USCRIPT_CANADIAN_ABORIGINAL,
                                            USCRIPT_DESERET, USCRIPT_OSAGE};

struct GroupScripts {
  Group group;
  const UScriptCode* scripts;
  size_t count;
};

#define GLYPHKIT_GROUP(g) \
  { g, g##Scripts, std::size(g##Scripts) }
constexpr GroupScripts kGroupScripts[] = {
    GLYPHKIT_GROUP(kEuropean),     GLYPHKIT_GROUP(kAfrican),    GLYPHKIT_GROUP(kMiddleEastern),
    GLYPHKIT_GROUP(kCentralAsian), GLYPHKIT_GROUP(kSouthAsian), GLYPHKIT_GROUP(kSoutheastAsian),
    GLYPHKIT_GROUP(kPhilippine),   GLYPHKIT_GROUP(kEastAsian),  GLYPHKIT_GROUP(kAmerican),
};
#undef GLYPHKIT_GROUP

struct GroupTable {
  std::array<uint8_t, kScriptSlots> group;
  GroupTable() {
    group.fill(kOther);
    for (const GroupScripts& gs : kGroupScripts)
      for (size_t i = 0; i < gs.count; ++i)
        if (const int script = gs.scripts[i]; script >= 0 && static_cast<size_t>(script) < kScriptSlots)
          group[static_cast<size_t>(script)] = gs.group;
  }
};

const GroupTable& groups() {
  static const GroupTable table;
  return table;
}

// Letters of the phonetic blocks count as phonetic symbols, whatever their
// script.
bool isPhoneticBlock(UChar32 c) {
  return (c >= 0x0250 && c <= 0x02FF) || (c >= 0x1D00 && c <= 0x1DBF) || (c >= 0xA700 && c <= 0xA71F) ||
         (c >= 0x10780 && c <= 0x107BF) || (c >= 0x1DF00 && c <= 0x1DFFF);
}

struct Counts {
  uint64_t total = 0;
  std::array<uint64_t, kGroupCount> group{};
  std::array<uint64_t, kScriptSlots> script{};
};

// The slot of cp's script; Unknown for a failure or a code past the slots.
int scriptSlot(UChar32 cp) {
  UErrorCode status = U_ZERO_ERROR;
  const int script = uscript_getScript(cp, &status);
  return U_FAILURE(status) || script < 0 || script >= kScriptSlots ? USCRIPT_UNKNOWN : script;
}

// The ASCII characters' slots, asked of ICU once: most text is mostly ASCII.
const std::array<uint8_t, 0x80>& asciiSlots() {
  static const std::array<uint8_t, 0x80> table = [] {
    std::array<uint8_t, 0x80> slots{};
    for (UChar32 c = 0; c < 0x80; ++c) slots[static_cast<size_t>(c)] = static_cast<uint8_t>(scriptSlot(c));
    return slots;
  }();
  return table;
}

template <class Reader>
void count(Reader& reader, Counts& counts) {
  const GroupTable& table = groups();
  const std::array<uint8_t, 0x80>& ascii = asciiSlots();
  // The ASCII bytes of UTF-8 text are tallied by value and counted at the
  // end: an ASCII character is in no phonetic block.
  std::array<uint64_t, 0x80> asciiSeen{};
  Piece piece;
  for (;;) {
    if constexpr (std::is_same_v<Reader, Utf8Reader>) {
      const void* run = nullptr;
      const size_t taken = reader.takeAscii(&run);
      for (size_t k = 0; k < taken; ++k) ++asciiSeen[static_cast<const uint8_t*>(run)[k]];
    }
    if (!reader.next(piece)) break;
    ++counts.total;
    int script = USCRIPT_UNKNOWN;
    if (piece.cp >= 0) script = piece.cp < 0x80 ? ascii[static_cast<size_t>(piece.cp)] : scriptSlot(piece.cp);
    ++counts.script[static_cast<size_t>(script)];
    uint8_t group = table.group[static_cast<size_t>(script)];
    if (group != kOther && isPhoneticBlock(piece.cp)) group = kPhonetic;
    ++counts.group[group];
  }
  for (size_t c = 0; c < 0x80; ++c) {
    counts.total += asciiSeen[c];
    counts.script[ascii[c]] += asciiSeen[c];
    counts.group[table.group[ascii[c]]] += asciiSeen[c];
  }
}

// Appends to the caller's buffer, keeping one byte for the terminator.
class JsonOut {
 public:
  JsonOut(char* out, size_t cap) : out_(out), room_(cap ? cap - 1 : 0) {}
  bool fits(size_t n) const { return n <= room_ - len_; }
  void text(const char* s, size_t n) {
    std::memcpy(out_ + len_, s, n);
    len_ += n;
  }
  size_t length() const { return len_; }
  void terminate() { out_[len_] = 0; }

 private:
  char* out_;
  size_t room_;
  size_t len_ = 0;
};

// Room for one member: a name of at most 64 bytes and a count of at most
// 10 digits.
constexpr size_t kMemberRoom = 128;

// Writes "name":count, with a leading comma unless first, to buf
// (kMemberRoom bytes); the length written.
size_t member(char* buf, const char* name, uint64_t n, bool first) {
  const uint64_t capped = n > 2147483647u ? 2147483647u : n;
  char* p = buf;
  if (!first) *p++ = ',';
  *p++ = '"';
  const size_t length = std::strlen(name);
  std::memcpy(p, name, length);
  p += length;
  *p++ = '"';
  *p++ = ':';
  p = std::to_chars(p, buf + kMemberRoom, capped).ptr;
  return static_cast<size_t>(p - buf);
}

int32_t writeJson(const Counts& counts, char* out, size_t outCap, size_t* outLen) {
  *outLen = 0;
  // The head holds the total and the eleven groups: well within its room.
  char head[512];
  char piece[kMemberRoom];
  size_t used = 0;
  const auto add = [&](const char* text, size_t n) {
    std::memcpy(head + used, text, n);
    used += n;
  };
  add("{", 1);
  add(piece, member(piece, "Total", counts.total, true));
  static constexpr char kGroups[] = ",\"Groups\":{";
  add(kGroups, sizeof kGroups - 1);
  for (int g = 0; g < kGroupCount; ++g) add(piece, member(piece, kGroupNames[g], counts.group[g], g == 0));
  static constexpr char kScripts[] = "},\"Scripts\":{";
  add(kScripts, sizeof kScripts - 1);
  static constexpr char kTail[] = "}}";

  if (!out || outCap == 0) return GLYPHKIT_ERR_BUFFER;
  JsonOut json(out, outCap);
  if (!json.fits(used + sizeof kTail - 1)) return GLYPHKIT_ERR_BUFFER;
  json.text(head, used);

  std::array<int, kScriptSlots> order;
  int n = 0;
  for (int s = 0; s < kScriptSlots; ++s)
    if (counts.script[static_cast<size_t>(s)] > 0) order[static_cast<size_t>(n++)] = s;
  std::stable_sort(order.begin(), order.begin() + n, [&](int a, int b) {
    return counts.script[static_cast<size_t>(a)] > counts.script[static_cast<size_t>(b)];
  });
  bool first = true;
  for (int k = 0; k < n; ++k) {
    const int s = order[static_cast<size_t>(k)];
    const char* name = uscript_getName(static_cast<UScriptCode>(s));
    if (!name || std::strlen(name) > 64) continue;
    const size_t length = member(piece, name, counts.script[static_cast<size_t>(s)], first);
    // Scripts are ordered by count: once one does not fit, smaller ones are
    // left out too, so the answer never depends on name lengths alone.
    if (!json.fits(length + sizeof kTail - 1)) break;
    json.text(piece, length);
    first = false;
  }
  json.text(kTail, sizeof kTail - 1);
  json.terminate();
  *outLen = json.length();
  return GLYPHKIT_OK;
}

}  // namespace

int32_t statisticsUtf8(const char* in, size_t inLen, char* out, size_t outCap, size_t* outLen) {
  Counts counts;
  Utf8Reader reader(in, inLen);
  count(reader, counts);
  return writeJson(counts, out, outCap, outLen);
}

int32_t statisticsUtf32(const uint32_t* in, size_t inLen, char* out, size_t outCap, size_t* outLen) {
  Counts counts;
  Utf32Reader reader(in, inLen);
  count(reader, counts);
  return writeJson(counts, out, outCap, outLen);
}

}  // namespace glyphkit
