// Crypto-currency address validation for the extracted values: the member
// "btc" (captured candidates) becomes records {"md5", "raw", "type", "val"}
// of the candidates that are valid addresses of one of 14 coins.
//
// Formats: Base58Check (25 bytes, double SHA-256 checksum), Bech32 (BIP 173,
// constant 1 only: bech32m is not accepted) and cashaddr (prefix
// "bitcoincash", with or without it written). The coins are tried in table
// order and the first that accepts an address names it, so a "3..." address
// is "btc" before "ltc". The "tc" Bech32 prefix stays in the table, and
// Base58 strings are not length-checked: any value that fits 25 bytes with
// a good checksum passes.
//
// Validators throw an ECryptoMessages code for "not valid"; the coin test
// catches it, nothing is reported. Built once, read-only afterwards: any
// number of threads may validate at once. Work per candidate is linear in
// its length (Base58: 25 bytes per character).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/host_alloc.h"

namespace Json {
class Value;
}

enum ECryptoMessages : uint32_t {
  kCryptoBadBase58Char = 1,
  kCryptoTooLong = 2,  // Base58 value over 25 bytes; Bech32 over 90 characters
  kCryptoBadBase58Checksum = 3,
  kCryptoTooShort = 4,
  kCryptoMixedCase = 5,
  kCryptoNoSeparator = 6,
  kCryptoEmptyHrp = 7,
  kCryptoShortData = 8,
  kCryptoBadDataChar = 9,
  kCryptoBadChecksum = 10,
  kCryptoBadPrefix = 14,  // Bech32 human-readable byte outside 33..126; cashaddr prefix
  kCryptoBadWitnessVersion = 15,
  kCryptoBadPayloadChar = 16,
  kCryptoBadPayloadSize = 17,
  kCryptoBadFiveBitValue = 18,
};

class CCryptoValidator {
 public:
  virtual ~CCryptoValidator() = default;
  // A value (see each kind) or a thrown ECryptoMessages.
  virtual uint32_t validate(const std::string& address) const = 0;
};

// Base58Check: answers bytes 0..3 little-endian (the version byte lowest).
class CCryptoBitcoinValidator final : public CCryptoValidator {
 public:
  CCryptoBitcoinValidator();
  uint32_t validate(const std::string& address) const override;

 private:
  uint8_t m_map[128];
};

// Bech32 (BIP 173): answers 0.
class CCryptoBech32Validator final : public CCryptoValidator {
 public:
  CCryptoBech32Validator();
  uint32_t validate(const std::string& address) const override;

 private:
  uint8_t m_map[128];
};

// cashaddr with the given prefix: answers 0.
class CCryptoBitcoincashValidator final : public CCryptoValidator {
 public:
  explicit CCryptoBitcoincashValidator(const char* prefix);
  uint32_t validate(const std::string& address) const override;

 private:
  uint8_t m_map[128];
  const char* m_prefix;  // a literal
};

struct SCryptoCoin {
  static constexpr size_t kMaxPrefixes = 4;
  static constexpr size_t kMaxVersions = 3;

  const char* name;
  const char* type;
  const char* prefixes[kMaxPrefixes];  // null-ended when fewer
  uint32_t versions[kMaxVersions];
  uint32_t versionCount;
  uint32_t payloadLength;  // 25: the version byte must be listed; 0: no version test
  const CCryptoValidator* validator;

  bool hasPrefix(const std::string& address) const;
  bool isValid(const std::string& address) const;
  const char* getType() const { return type; }
};

class CCryptoNormalizer : public ascommon::CHostAllocated {
 public:
  static constexpr size_t kCoinCount = 14;

  CCryptoNormalizer();
  CCryptoNormalizer(const CCryptoNormalizer&) = delete;
  CCryptoNormalizer& operator=(const CCryptoNormalizer&) = delete;

  // Replaces the array "btc" of extracted by the records of its accepted
  // string elements, in order ("val": the candidate without '*', "md5" its
  // MD5 hex); the member goes when none is accepted. Answers the records
  // written (0 without a "btc" array).
  uint32_t ExtractCryptoAddresses(Json::Value& extracted) const;
  // The first coin that accepts the address, or null.
  const SCryptoCoin* FindCryptoCoin(const std::string& address) const;

  const SCryptoCoin* coins() const { return m_coins; }

 private:
  const char* m_stripChars = "*";
  CCryptoBitcoinValidator m_base58;
  CCryptoBech32Validator m_bech32;
  CCryptoBitcoincashValidator m_cashaddr{"bitcoincash"};
  SCryptoCoin m_coins[kCoinCount];
};
