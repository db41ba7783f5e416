/*
 * Turns captured strings into typed address records by trying them against a table of coins.
 * ExtractCryptoAddresses strips a candidate and hands it to FindCryptoCoin, which asks the table
 * rows in order. A row compares prefixes first, then runs its shared validator, then may compare
 * the version byte from the validator's answer. The validators follow one pattern: a character map
 * built in the constructor, then a checksum over the decoded symbols. Rejection travels as a
 * thrown ECryptoMessages up to SCryptoCoin::isValid, where it becomes false.
 */
#include "engines/clouddata/crypto_normalizer.h"

#include <json/json.h>

#include <cstring>
#include <vector>

#include "common/md5.h"
#include "common/sha.h"

namespace {

const char kBase58Alphabet[] = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";
const char kBech32Charset[] = "qpzry9x8gf2tvdw0s3jn54khce6mua7l";

// Inverts an alphabet: the map gives a character's index, and 255 marks characters outside it.
// With the Base58 alphabet '1' maps to 0 and 'z' to 57.
void buildMap(uint8_t map[128], const char* alphabet) {
  std::memset(map, 255, 128);
  for (uint8_t i = 0; alphabet[i]; ++i) map[static_cast<uint8_t>(alphabet[i])] = i;
}

// Digits and punctuation count as neither case, so "BC1Q" passes and "bc1Q" is mixed.
bool mixedCase(const std::string& text) {
  bool lower = false, upper = false;
  for (char c : text) {
    lower |= c >= 'a' && c <= 'z';
    upper |= c >= 'A' && c <= 'Z';
  }
  return lower && upper;
}

// The 5-bit value of c in map, or fail.
uint8_t fiveBits(const uint8_t map[128], char c, ECryptoMessages fail) {
  const auto byte = static_cast<uint8_t>(c);
  // Bytes from 128 up must be refused before the lookup, because the map has only 128 entries.
  if (byte >= 128 || map[byte] == 255) throw fail;
  return map[byte];
}

// Keeps a 30-bit remainder: the top 5 bits shift out and select which generators are folded back
// in. A valid Bech32 string leaves exactly 1, which the caller tests.
uint32_t bech32Polymod(const std::vector<uint8_t>& values) {
  static const uint32_t kGen[5] = {0x3b6a57b2, 0x26508e6d, 0x1ea119fa, 0x3d4233dd, 0x2a1462b3};
  uint32_t chk = 1;
  for (uint8_t v : values) {
    const uint32_t top = chk >> 25;
    chk = ((chk & 0x1ffffff) << 5) ^ v;
    for (int i = 0; i < 5; ++i)
      if ((top >> i) & 1) chk ^= kGen[i];
  }
  return chk;
}

// The same scheme with a 40-bit remainder. The final XOR with 1 makes a valid input give 0, so the
// success value differs from bech32Polymod's.
uint64_t cashaddrPolymod(const std::vector<uint8_t>& values) {
  static const uint64_t kGen[5] = {0x98f2bc8e61, 0x79b76d99e2, 0xf33e5fb3c4, 0xae2eabe2a8, 0x1e4f43e470};
  uint64_t c = 1;
  for (uint8_t v : values) {
    const uint8_t c0 = static_cast<uint8_t>(c >> 35);
    c = ((c & 0x07ffffffffULL) << 5) ^ v;
    for (int i = 0; i < 5; ++i)
      if ((c0 >> i) & 1) c ^= kGen[i];
  }
  return c ^ 1;
}

}  // namespace

// ---- Base58Check ---------------------------------------------------------------

CCryptoBitcoinValidator::CCryptoBitcoinValidator() { buildMap(m_map, kBase58Alphabet); }

// Decodes into a fixed 25-byte big-endian number: 1 version byte, 20 payload bytes and 4 checksum
// bytes. Leading '1' characters add only zeros, so they leave the number unchanged.
uint32_t CCryptoBitcoinValidator::validate(const std::string& address) const {
  uint8_t bytes[25] = {};
  for (char c : address) {
    uint32_t carry = fiveBits(m_map, c, kCryptoBadBase58Char);  // an alphabet index, 0..57
    for (int i = 24; i >= 0; --i) {
      // Multiplies the whole number by 58 and adds the digit, lowest byte first. The carry stays
      // at most 57, since 58 * 255 + 57 = 14847 and 14847 >> 8 = 57. For "21" the last byte
      // becomes 1 and then 58.
      carry += 58u * bytes[i];
      bytes[i] = static_cast<uint8_t>(carry);
      carry >>= 8;
    }
    // A carry left after byte 0 means the value no longer fits 25 bytes.
    if (carry != 0) throw kCryptoTooLong;
  }
  unsigned char first[32], second[32];
  ascommon::sha256(bytes, 21, first);
  ascommon::sha256(first, 32, second);
  if (std::memcmp(second, bytes + 21, 4) != 0) throw kCryptoBadBase58Checksum;
  return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
         static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

// ---- Bech32 --------------------------------------------------------------------

CCryptoBech32Validator::CCryptoBech32Validator() { buildMap(m_map, kBech32Charset); }

uint32_t CCryptoBech32Validator::validate(const std::string& address) const {
  if (address.size() < 8) throw kCryptoTooShort;
  if (address.size() > 90) throw kCryptoTooLong;
  if (mixedCase(address)) throw kCryptoMixedCase;
  std::string text = address;
  // The character map holds lower case only, so an all-upper-case address is folded first. The
  // mixed-case test has to come before this, as folding hides the difference.
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  // The last '1' separates, because '1' is not in the data charset but may occur in the
  // human-readable part.
  const size_t separator = text.rfind('1');
  if (separator == std::string::npos) throw kCryptoNoSeparator;
  if (separator == 0) throw kCryptoEmptyHrp;
  if (text.size() - separator - 1 < 6) throw kCryptoShortData;

  std::vector<uint8_t> values;
  values.reserve(text.size() * 2);
  // The checksum covers the human-readable part as the high bits of its characters, a zero, then
  // their low 5 bits: "bc" becomes 3, 3, 0, 2, 3.
  for (size_t i = 0; i < separator; ++i) {
    const auto c = static_cast<uint8_t>(text[i]);
    if (c < 33 || c > 126) throw kCryptoBadPrefix;
    values.push_back(c >> 5);
  }
  values.push_back(0);
  for (size_t i = 0; i < separator; ++i) values.push_back(static_cast<uint8_t>(text[i]) & 31);
  for (size_t i = separator + 1; i < text.size(); ++i) {
    const uint8_t v = fiveBits(m_map, text[i], kCryptoBadDataChar);
    // The first data symbol is the witness version, 0..16: 's' (16) passes, '3' (17) does not.
    if (i == separator + 1 && v > 16) throw kCryptoBadWitnessVersion;
    values.push_back(v);
  }
  if (bech32Polymod(values) != 1) throw kCryptoBadChecksum;
  return 0;
}

// ---- cashaddr ------------------------------------------------------------------

CCryptoBitcoincashValidator::CCryptoBitcoincashValidator(const char* prefix) : m_prefix(prefix) {
  buildMap(m_map, kBech32Charset);
}

uint32_t CCryptoBitcoincashValidator::validate(const std::string& address) const {
  if (mixedCase(address)) throw kCryptoMixedCase;
  std::string payload = address;
  const size_t colon = address.find(':');
  if (colon != std::string::npos) {
    // The text before the colon must equal the whole prefix; a partial or empty one is refused.
    if (address.compare(0, colon, m_prefix) != 0) throw kCryptoBadPrefix;
    payload = address.substr(colon + 1);
  }
  std::vector<uint8_t> values;
  const size_t prefixLength = std::strlen(m_prefix);
  values.reserve(prefixLength + 1 + payload.size());
  // The prefix enters the checksum even when the address leaves it out, so an address made for
  // another prefix fails here.
  for (size_t i = 0; i < prefixLength; ++i) values.push_back(static_cast<uint8_t>(m_prefix[i]) & 31);
  values.push_back(0);
  for (char c : payload) values.push_back(fiveBits(m_map, c, kCryptoBadPayloadChar));
  if (cashaddrPolymod(values) != 0) throw kCryptoBadChecksum;

  const size_t n = payload.size();
  // Eight symbols are the checksum. This test also keeps the reads of data[0] and data[1] inside
  // the payload.
  if (n < 8) throw kCryptoBadPayloadSize;
  const uint8_t* data = values.data() + prefixLength + 1;
  for (size_t i = 0; i < n; ++i)
    if (data[i] >= 32) throw kCryptoBadFiveBitValue;
  const uint8_t version = static_cast<uint8_t>(data[0] << 3 | data[1] >> 2);
  static const uint32_t kHashBits[8] = {160, 192, 224, 256, 320, 384, 448, 512};
  // Whole bytes left after the checksum, in bits, including the version byte. For 42 symbols: 34 *
  // 5 = 170, cut to 168, less 8 gives 160, which matches size code 0.
  const size_t bits = (n - 8) * 5 / 8 * 8;
  if (bits < 8 || bits - 8 != kHashBits[version & 7]) throw kCryptoBadPayloadSize;
  return 0;
}

// ---- Coins ---------------------------------------------------------------------

bool SCryptoCoin::hasPrefix(const std::string& address) const {
  for (const char* prefix : prefixes) {
    if (!prefix) break;
    if (address.compare(0, std::strlen(prefix), prefix) == 0) return true;
  }
  return false;
}

bool SCryptoCoin::isValid(const std::string& address) const {
  if (!validator || !hasPrefix(address)) return false;
  uint32_t value = 0;
  try {
    value = validator->validate(address);
  } catch (ECryptoMessages) {
    return false;
  }
  if (payloadLength == 0) return true;
  // Only the lowest byte is the version. It separates coins that share a prefix: for "P", 0x37 is
  // peercoin and 0x17 primecoin. The loop stops at versionCount because unused slots are 0, which
  // is also a real bitcoin version.
  for (uint32_t i = 0; i < versionCount; ++i)
    if ((value & 0xFF) == versions[i]) return true;
  return false;
}

// The rows point at validators inside this same object, so a copied object would keep pointers
// into the old one. Row order is search order, which is why the row with the empty prefix stands
// last.
CCryptoNormalizer::CCryptoNormalizer() {
  const CCryptoValidator* bech32 = &m_bech32;
  const CCryptoValidator* base58 = &m_base58;
  const CCryptoValidator* cashaddr = &m_cashaddr;
  const SCryptoCoin table[kCoinCount] = {
      {"bitcoin_bech32", "bech32", {"bc", "BC", "tc", "TC"}, {}, 0, 0, bech32},
      {"litecoin_bech32", "ltc_bech32", {"ltc", "LTC"}, {}, 0, 0, bech32},
      {"bitcoin", "btc", {"1", "3"}, {0x00, 0x05}, 2, 25, base58},
      {"litecoin", "ltc", {"L", "M", "3", "m"}, {0x30, 0x05, 0x32}, 3, 25, base58},
      {"dash", "dash", {"X", "x"}, {0x4C, 0x10}, 2, 25, base58},
      {"peercoin", "ppc", {"P", "p"}, {0x37, 0x75}, 2, 25, base58},
      {"dogecoin", "doge", {"D", "d"}, {0x1E, 0x16}, 2, 25, base58},
      {"beavercoin", "bvc", {"B", "b"}, {0x19, 0x05}, 2, 25, base58},
      {"primecoin", "xpm", {"P", "p"}, {0x17, 0x53}, 2, 25, base58},
      {"auroracoin", "aur", {"A", "a"}, {0x17, 0x05}, 2, 25, base58},
      {"namecoin", "nmc", {"N", "M", "n", "m"}, {0x34}, 1, 25, base58},
      {"vertcoin", "vtc", {"V", "v"}, {0x47}, 1, 25, base58},
      {"bitcoingold", "btg", {"G", "g"}, {0x26, 0x17}, 2, 25, base58},
      // The empty prefix offers every remaining candidate to cashaddr.
      {"bitcoin_cash", "bitcoincash", {"bitcoincash", ""}, {}, 0, 0, cashaddr},
  };
  for (size_t i = 0; i < kCoinCount; ++i) m_coins[i] = table[i];
}

const SCryptoCoin* CCryptoNormalizer::FindCryptoCoin(const std::string& address) const {
  for (const SCryptoCoin& coin : m_coins)
    if (coin.isValid(address)) return &coin;
  return nullptr;
}

uint32_t CCryptoNormalizer::ExtractCryptoAddresses(Json::Value& extracted) const {
  if (!extracted.isObject() || !extracted.isMember("btc") || !extracted["btc"].isArray()) return 0;
  // The strings are copied out because the member is removed before the records are written under
  // the same name.
  std::vector<std::string> candidates;
  for (const Json::Value& element : extracted["btc"])
    if (element.isString()) candidates.push_back(element.asString());
  extracted.removeMember("btc");

  uint32_t count = 0;
  for (const std::string& raw : candidates) {
    std::string val;
    // strchr also finds the terminator of m_stripChars, so a zero byte is tested first and kept;
    // the validators then reject it.
    for (char c : raw)
      if (c == '\0' || !std::strchr(m_stripChars, c)) val.push_back(c);
    const SCryptoCoin* coin = FindCryptoCoin(val);
    if (!coin) continue;
    const ascommon::sstring md5 = ascommon::md5Hex(val.data(), static_cast<uint32_t>(val.size()));
    Json::Value record;
    record["raw"] = raw;
    record["val"] = val;
    record["md5"] = md5.c_str() ? std::string(md5.c_str(), md5.length()) : std::string();
    record["type"] = coin->getType();
    // The first accepted candidate creates the member again. Duplicates are not merged, so equal
    // candidates give equal records.
    extracted["btc"].append(record);
    ++count;
  }
  return count;
}
