// Address validators against the published vectors (BIP 173, Base58Check,
// cashaddr), the coin table's order, and the rewriting of "btc".
#include <gtest/gtest.h>
#include <json/json.h>

#include <string>
#include <vector>

#include "common/md5.h"
#include "common/sha.h"
#include "engines/clouddata/crypto_normalizer.h"
#include "support/test_host.h"

namespace {

// Tests the Bech32, Base58Check and cashaddr validators one by one, then the normalizer that picks
// a coin for an address and rewrites JSON lists. thrown() turns a validator's exception into a
// code, so accepted and refused addresses can be compared alike. Where no fixed address is at
// hand, addressStartingWith() searches for one with the wanted first letter, building its
// candidates with base58Check().
const char kBech32[] = "BC1QW508D6QEJXTDG4Y5R3ZARVARY0C5XW7KV8F3T4";
const char kP2pkh[] = "1A1zP1eP5QGefi2DMPTfTL5SLmv7DivfNa";
const char kP2sh[] = "3J98t1WpEZ73CNmQviecrnyiWrnqRhWNLy";
const char kCashaddr[] = "bitcoincash:qpm2qsznhks23z7629mms6s4cwef74vcwvy22gdx6a";

// The code a validator throws, or 0 when it accepts.
uint32_t thrown(const CCryptoValidator& validator, const std::string& address) {
  // Only the validators' own code type is caught; another exception escapes and fails the test
  // instead of passing for a refusal.
  try {
    validator.validate(address);
    return 0;
  } catch (ECryptoMessages code) {
    return code;
  }
}

std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// A Base58Check address of a version byte and a 20-byte payload.
std::string base58Check(uint8_t version, const std::vector<uint8_t>& payload) {
  std::vector<uint8_t> bytes{version};
  bytes.insert(bytes.end(), payload.begin(), payload.end());
  unsigned char first[32], second[32];
  // The checksum is the first four bytes of a double SHA-256 over version and payload, so both
  // hashes must be taken before anything is appended.
  ascommon::sha256(bytes.data(), static_cast<uint32_t>(bytes.size()), first);
  ascommon::sha256(first, 32, second);
  bytes.insert(bytes.end(), second, second + 4);
  static const char kAlphabet[] = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";
  std::string out;
  std::vector<uint8_t> number = bytes;
  // Long division of a big-endian number by 58. Each pass yields the lowest remaining digit, hence
  // the insertion at the front. The bytes 1, 0 (256) leave remainder 24 and quotient 4, then
  // remainder 4, which gives "5R".
  while (!number.empty()) {
    uint32_t remainder = 0;
    std::vector<uint8_t> quotient;
    for (uint8_t b : number) {
      const uint32_t value = remainder * 256 + b;
      // Leading zeros of the quotient are dropped; without that it would never become empty and
      // the loop would not end.
      if (!quotient.empty() || value / 58) quotient.push_back(static_cast<uint8_t>(value / 58));
      remainder = value % 58;
    }
    out.insert(out.begin(), kAlphabet[remainder]);
    number = quotient;
  }
  // The division loses leading zero bytes, so Base58Check writes one '1' for each of them.
  for (uint8_t b : bytes) {
    if (b != 0) break;
    out.insert(out.begin(), '1');
  }
  return out;
}

// An address of that version whose text begins with the letter.
std::string addressStartingWith(uint8_t version, char first) {
  // The first letter can depend on the payload as well as on the version, so up to 255 payloads
  // are tried. An empty result means that none matched.
  for (uint8_t seed = 0; seed < 255; ++seed) {
    std::vector<uint8_t> payload(20, seed);
    // The cast keeps the product modulo 256, so the first payload byte differs for each seed: seed
    // 37 gives 259, stored as 3.
    payload[0] = static_cast<uint8_t>(seed * 7);
    const std::string address = base58Check(version, payload);
    if (address[0] == first) return address;
  }
  return "";
}

class CryptoTest : public orvel_test::TestHostFixture {
 protected:
  // FindCryptoCoin returns null when no coin accepts the address; the marker makes that case
  // comparable.
  std::string typeOf(const std::string& address) {
    const SCryptoCoin* coin = normalizer_.FindCryptoCoin(address);
    return coin ? coin->getType() : "<none>";
  }
  CCryptoNormalizer normalizer_;
};

TEST_F(CryptoTest, Bech32Vectors) {
  const CCryptoBech32Validator v;
  EXPECT_EQ(thrown(v, kBech32), 0u);
  EXPECT_EQ(thrown(v, lower(kBech32)), 0u);
  EXPECT_EQ(thrown(v, "A12UEL5L"), 0u);
  EXPECT_EQ(thrown(v, "a12uel5l"), 0u);
  std::string mixed = lower(kBech32);
  // The capital replaces the digit '5', which spoils the checksum too, so the expected code also
  // shows that letter case is checked first.
  mixed[5] = 'W';
  EXPECT_EQ(thrown(v, mixed), kCryptoMixedCase);
  struct Case {
    std::string address;
    uint32_t code;
  };
  // The rows sit close to the limits: "a1uel5l" has 7 characters where the accepted "a12uel5l" has
  // 8, and "abcdef1qpzr" has 4 characters after the separator, fewer than the 6 of a checksum.
  const Case cases[] = {
      {"a1uel5l", kCryptoTooShort},
      {"an83characterlonghumanreadablepartthatcontainsthenumber1andtheexcludedcharactersbio1tt5tgs" + std::string(2, 'q'),
       kCryptoTooLong},
      {"pzry9x0s0muk", kCryptoNoSeparator},
      {"1pzry9x0s0muk", kCryptoEmptyHrp},
      {"abcdef1qpzr", kCryptoShortData},
      {"x1b4n0q5v", kCryptoBadDataChar},
      {std::string("\x7f") + "1axkwrx", kCryptoBadPrefix},
      {"bc1lw508d6qejxtdg4y5r3zarvary0c5xw7kv8f3t4", kCryptoBadWitnessVersion},  // 'l' is 31
      {"bc1qw508d6qejxtdg4y5r3zarvary0c5xw7kv8f3t5", kCryptoBadChecksum},
      {"A12UEL5A", kCryptoBadChecksum},
  };
  for (const Case& c : cases) EXPECT_EQ(thrown(v, c.address), c.code) << c.address;
}

TEST_F(CryptoTest, Base58CheckVectors) {
  const CCryptoBitcoinValidator v;
  // The low byte of the result is the version byte of the address, 0x00 for this one and 0x05 for
  // the next.
  EXPECT_EQ(v.validate(kP2pkh) & 0xFF, 0x00u);
  EXPECT_EQ(v.validate(kP2sh) & 0xFF, 0x05u);
  EXPECT_EQ(thrown(v, "1A1zP1eP5QGefi2DMPTfTL5SLmv7DivfN0"), kCryptoBadBase58Char);  // '0' is not Base58
  EXPECT_EQ(thrown(v, "1A1zP1eP5QGefi2DMPTfTL5SLmv7DivfNI"), kCryptoBadBase58Char);
  EXPECT_EQ(thrown(v, "1A1zP1eP5QGefi2DMPTfTL5SMLmv7Divf\xc3\xa9"), kCryptoBadBase58Char);
  // Forty 'z' digits stand for 58^40 - 1, about 2^234, too large for the 200 bits of 25 bytes.
  EXPECT_EQ(thrown(v, std::string(40, 'z')), kCryptoTooLong);
  EXPECT_EQ(thrown(v, "1A1zP1eP5QGefi2DMPTfTL5SLmv7DivfNb"), kCryptoBadBase58Checksum);
  // With an 'M' too many (a value that still fits 25 bytes) the checksum fails.
  EXPECT_EQ(thrown(v, "1A1zP1eP5QGefi2DMPTfTL5SMLmv7DivfNa"), kCryptoBadBase58Checksum);
  // Leading ones are zero digits: extra ones still fit the 25 bytes.
  EXPECT_EQ(thrown(v, std::string("1") + kP2pkh), 0u);
}

TEST_F(CryptoTest, CashaddrVectors) {
  const CCryptoBitcoincashValidator v("bitcoincash");
  // Cuts off "bitcoincash:", 11 letters and the colon, because the prefix is optional.
  const std::string payload = std::string(kCashaddr).substr(12);
  EXPECT_EQ(thrown(v, kCashaddr), 0u);
  EXPECT_EQ(thrown(v, payload), 0u);
  EXPECT_EQ(thrown(v, "BITCOINCASH:" + payload), kCryptoMixedCase);
  EXPECT_EQ(thrown(v, "bchtest:" + payload), kCryptoBadPrefix);
  EXPECT_EQ(thrown(v, "bitcoincash:QPM2QSZNHKS23Z7629MMS6S4CWEF74VCWVY22GDX6A"), kCryptoMixedCase);
  // Without a prefix there is no second case to clash with, so capitals are refused as characters
  // outside the payload alphabet.
  EXPECT_EQ(thrown(v, "QPM2QSZNHKS23Z7629MMS6S4CWEF74VCWVY22GDX6A"), kCryptoBadPayloadChar);
  std::string broken = kCashaddr;
  broken.back() = 'c';
  EXPECT_EQ(thrown(v, broken), kCryptoBadChecksum);
}

TEST_F(CryptoTest, CoinTableOrder) {
  EXPECT_EQ(typeOf(kBech32), "bech32");
  EXPECT_EQ(typeOf(lower(kBech32)), "bech32");
  EXPECT_EQ(typeOf(kP2pkh), "btc");
  EXPECT_EQ(typeOf(kP2sh), "btc");  // "bitcoin" comes before "litecoin"
  EXPECT_EQ(typeOf(kCashaddr), "bitcoincash");
  EXPECT_EQ(typeOf(std::string(kCashaddr).substr(12)), "bitcoincash");
  const std::string ltc = addressStartingWith(0x32, 'M');
  // An empty string here would mean that the search failed, not that the coin table is wrong, so
  // the test stops.
  ASSERT_FALSE(ltc.empty());
  EXPECT_EQ(typeOf(ltc), "ltc");
  const std::string nmc = addressStartingWith(0x34, 'M');
  ASSERT_FALSE(nmc.empty());
  EXPECT_EQ(typeOf(nmc), "nmc");  // M with 0x34 is not litecoin's
  EXPECT_EQ(typeOf(addressStartingWith(0x1E, 'D')), "doge");
  EXPECT_EQ(typeOf(addressStartingWith(0x47, 'V')), "vtc");
  EXPECT_EQ(typeOf(addressStartingWith(0x1E, 'D').replace(0, 1, "d")), "<none>");
  std::string changedCase = lower(kBech32);
  changedCase[0] = 'B';
  EXPECT_EQ(typeOf(changedCase), "<none>");
  ASSERT_EQ(CCryptoNormalizer::kCoinCount, 14u);
  EXPECT_STREQ(normalizer_.coins()[13].name, "bitcoin_cash");
}

TEST_F(CryptoTest, RewritesBtcIntoRecords) {
  Json::Value extracted;
  const std::string starred = "1A1zP1eP5Q*Gefi2DMPTfTL5SLmv7DivfNa";
  // Four strings go in and three records come out: the invalid one is dropped and the others keep
  // their order.
  for (const std::string& s : {std::string(kP2pkh), starred, std::string("1notanaddress"), std::string(kCashaddr)})
    extracted["btc"].append(s);
  extracted["email"].append("a@b.c");
  EXPECT_EQ(normalizer_.ExtractCryptoAddresses(extracted), 3u);
  const Json::Value& btc = extracted["btc"];
  ASSERT_EQ(btc.size(), 3u);
  EXPECT_EQ(btc[0]["raw"].asString(), kP2pkh);
  EXPECT_EQ(btc[1]["raw"].asString(), starred);
  // "val" is the address without the star, and "md5" below is taken from it, while "raw" keeps the
  // text as found.
  EXPECT_EQ(btc[1]["val"].asString(), kP2pkh);
  const ascommon::sstring md5 = ascommon::md5Hex(kP2pkh, sizeof kP2pkh - 1);
  EXPECT_EQ(btc[1]["md5"].asString(), std::string(md5.c_str(), md5.length()));
  EXPECT_EQ(btc[1]["type"].asString(), "btc");
  EXPECT_EQ(btc[2]["type"].asString(), "bitcoincash");
  EXPECT_EQ(extracted["email"].size(), 1u);

  Json::Value none;
  none["btc"].append("1notanaddress");
  EXPECT_EQ(normalizer_.ExtractCryptoAddresses(none), 0u);
  // With no valid address left the whole member goes, instead of staying as an empty array.
  EXPECT_FALSE(none.isMember("btc"));
  Json::Value empty;
  EXPECT_EQ(normalizer_.ExtractCryptoAddresses(empty), 0u);
}

}  // namespace
