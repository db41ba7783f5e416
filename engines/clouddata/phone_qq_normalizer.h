// Phone-number and QQ-number normalisation for the extracted values: the
// members "phone" and "qq" (captured strings) become records {"md5", "raw",
// "val"} whose "val" is the plain ASCII digits behind look-alike characters.
//
// Look-alikes: fullwidth, circled, parenthesised, mathematical, superscript
// and subscript digits, Chinese numerals, English number words (the base
// map, 197 keys, also the QQ map); the phone map adds 16 letters that look
// like digits and the Russian number words in their Latin-letter spellings
// (269 keys). Keys are UTF-8 and lower case; the input is lower-cased first.
// Replacement runs one pass per key length, longest first, byte-wise.
//
// Phone: backslashes and blanks go, the capture splits at ',' and one
// leading "l" or "б" is dropped; a piece gives a number of 9 to 13 digits
// with at most 13 other characters. QQ: any number of digits.
//
// Built once by init, read-only afterwards: any number of threads may
// normalise at once. Work per capture is linear in its length times the
// number of key lengths (12 phone, 5 QQ).
#pragma once

#include <bitset>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "common/array.h"
#include "common/host_alloc.h"
#include "common/sstring.h"

namespace Json {
class Value;
}

class CPhoneQQNormalizer : public ascommon::CHostAllocated {
 public:
  using StringArray = ascommon::CArray<ascommon::sstring, 64>;
  // Look-alike (UTF-8, at most 12 bytes: no heap block of its own) -> digit.
  using LookalikeMap = std::map<std::string, char, std::less<>,
                                ascommon::host_allocator<std::pair<const std::string, char>>>;

  CPhoneQQNormalizer() = default;
  CPhoneQQNormalizer(const CPhoneQQNormalizer&) = delete;
  CPhoneQQNormalizer& operator=(const CPhoneQQNormalizer&) = delete;

  // Builds the three maps and the key-length bounds: 0, or -102 when memory
  // runs out (the maps are then cleared).
  int32_t init();
  void clear();
  bool isInitialized() const { return m_bInitialized != 0; }

  // Rewrites "qq" and then "phone" of extracted into records; a member whose
  // strings all fail goes. Always 0.
  int32_t processExtractions(Json::Value& extracted) const;

  // Lower-cases raw in place and appends the numbers it holds to values:
  // 0, -50 for an empty raw, -3 when an append fails.
  int32_t normalizePhone(ascommon::sstring& raw, StringArray* values) const;
  // Lower-cases raw in place; 0 with the digits (maybe none) in value, or -50
  // (not valid UTF-8, or nothing left).
  int32_t normalizeQQ(ascommon::sstring& raw, ascommon::sstring* value) const;

  // Per key length, the bytes that start a key of that length (lengths
  // outside the bounds have none); the last entry is the longest key kept.
  using KeyStarts = std::vector<std::bitset<256>, ascommon::host_allocator<std::bitset<256>>>;
  static KeyStarts keyStarts(const LookalikeMap& map, int32_t maxKeyLength, int32_t minKeyLength);

  // text with the map's keys of maxKeyLength down to minKeyLength bytes
  // replaced by their digits: 0, or -50 when the result is empty.
  static int32_t replaceLookalikes(std::string_view text, std::string* out, const LookalikeMap& map,
                                   int32_t maxKeyLength, int32_t minKeyLength);
  // The same with the key starts of the bounds given (from keyStarts): a
  // position no key starts at is copied without a lookup.
  static int32_t replaceLookalikes(std::string_view text, std::string* out, const LookalikeMap& map,
                                   const KeyStarts& starts);
  // The ASCII digits of in into out, the count of other UTF-8 characters
  // added to otherCount: 0, or -50 for an empty in or invalid UTF-8.
  static int32_t keepDigits(std::string_view in, std::string* out, int32_t* otherCount);
  // Appends text's non-empty pieces between delimiter bytes to pieces: 0;
  // -50 for an empty text or no array; -3 when an append fails (the pieces
  // before it stay).
  static int32_t split(const ascommon::sstring& text, StringArray* pieces, const char* delimiters);
  // in without every byte equal to c: 0, or -50 for an empty in or no out.
  static int32_t removeChar(std::string_view in, std::string* out, char c);

  const LookalikeMap& baseMap() const { return m_base; }
  const LookalikeMap& phoneMap() const { return m_phone; }
  const LookalikeMap& qqMap() const { return m_qq; }
  int32_t phoneMaxKeyLength() const { return m_phoneMax; }
  int32_t phoneMinKeyLength() const { return m_phoneMin; }
  int32_t qqMaxKeyLength() const { return m_qqMax; }
  int32_t qqMinKeyLength() const { return m_qqMin; }

 private:
  uint8_t m_bInitialized = 0;
  int32_t m_phoneMax = 0;
  int32_t m_phoneMin = 0;
  int32_t m_qqMax = 0;
  int32_t m_qqMin = 0;
  LookalikeMap m_base;
  LookalikeMap m_phone;
  LookalikeMap m_qq;
  KeyStarts m_phoneStarts;
  KeyStarts m_qqStarts;
};
