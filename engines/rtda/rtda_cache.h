// The real-time cloud filter's local answer cache: the per-feature scores of
// cloud answers (relay IPs, URLs, host names, fingerprints, e-mail values,
// attachment digests, the hts text, crypto addresses, sender domains), kept
// in eleven kind stores (engines/localcache/localcache.h) so that a later
// message with the same features can be answered without the cloud.
//
// AddData stores the hits of one parsed answer for the features of its
// request, and drops a feature that the newer answer no longer names.
// GetData looks every feature of a request (and the item's URL and host-name
// lists) up and fills an answer shaped like the cloud's: "hits" per kind,
// "legit"."fipr", the best cached "score" and the number "found".
//
// Answers keep 16 bits and read back signed (-32768..32767), so a score of -1
// stays -1 and every score the cloud gives (0..1000) round-trips. Keys that
// cannot be formed (an unusable IP text, an empty text, a fingerprint without
// its parts) are neither stored nor looked up.
//
// Threads: no lock of its own; each store locks itself and no call holds two
// stores' locks at once. Several threads may add and look up at once; a
// lookup racing an add may see some kinds updated and others not yet.
// Work: one store operation per feature key; host names try at most their
// dot-separated suffixes. Both calls catch standard exceptions (a hits value
// or key of the wrong JSON type), trace them at level 4 and keep what was
// done before.
#pragma once

#include <json/json.h>

#include <cstdint>
#include <string>

#include "common/host_alloc.h"
#include "common/sstring.h"
#include "engines/localcache/localcache.h"

class BBInt;

// An IP text of a request or an answer, read as "%d.%d.%d.%d/%d" reads it:
// usable with at least four numbers of 0 to 255 and a prefix (32 when
// absent) of 1 to 32. address = ((a*256 + b)*256 + c)*256 + d and network =
// address >> (32 - prefix); both 0 when the text is not usable.
struct SRtdaIpKey {
  uint64_t address = 0;
  uint64_t network = 0;
};
SRtdaIpKey readRtdaIpKey(const std::string& text);

class CRtdaCache : public ascommon::CHostAllocated {
 public:
  using Clock = CLocalCache<uint64_t>::Clock;
  // Byte-string keys, host-allocated like the stores that hold them.
  using Text = std::basic_string<char, std::char_traits<char>, ascommon::host_allocator<char>>;

  explicit CRtdaCache(Clock clock = &ascommon::timeStamp);

  // Stores the hits of response for the features of request. addLegit: when
  // the answer named no hit at all, the request's fingerprints are stored as
  // legitimate (answer 0).
  void AddData(const Json::Value& request, const Json::Value& response, bool addLegit);

  // Looks the features of request and the URL lists of item (may be null) up;
  // answer (an empty object or null) receives what was found. checkLegit
  // also asks the legitimate fingerprints when nothing else was found. False
  // only for a request or answer that is no object, or on an exception.
  bool GetData(const Json::Value& request, Json::Value& answer, BBInt* item, bool checkLegit);

  // Limits of the kinds (the stores' setters; their result is passed back).
  bool SetIpMaxCount(int32_t value);
  bool SetIpMaxAge(int32_t value);
  bool SetIpMaxHitCount(int32_t value);
  bool SetUrlMaxCount(int32_t value);  // url and urlx
  bool SetUrlMaxAge(int32_t value);
  bool SetUrlMaxHitCount(int32_t value);
  bool SetUrlDomainMaxCount(int32_t value);
  bool SetUrlDomainMaxAge(int32_t value);
  bool SetUrlDomainMaxHitCount(int32_t value);
  bool SetFiprMaxCount(int32_t value);
  bool SetFiprMaxAge(int32_t value);
  bool SetFiprMaxHitCount(int32_t value);
  bool SetEmailMaxCount(int32_t value);
  bool SetEmailMaxAge(int32_t value);
  bool SetEmailMaxHitCount(int32_t value);
  bool SetBinMaxCount(int32_t value);
  bool SetBinMaxAge(int32_t value);
  bool SetBinMaxHitCount(int32_t value);
  bool SetLegitFiprMaxCount(int32_t value);
  bool SetLegitFiprMaxAge(int32_t value);
  bool SetLegitFiprMaxHitCount(int32_t value);
  bool SetHtsMaxCount(int32_t value);
  bool SetHtsMaxAge(int32_t value);
  bool SetBTCMaxCount(int32_t value);
  bool SetBTCMaxAge(int32_t value);
  bool SetBTCMaxHitCount(int32_t value);
  bool SetFDOMMaxCount(int32_t value);
  bool SetFDOMMaxAge(int32_t value);
  bool SetFDOMMaxHitCount(int32_t value);

  // Empties the ip, url, fipr, email, bin and legit stores (the others keep
  // their items).
  bool Clear();

  uint32_t GetIpCount() { return ip_.GetCount(); }
  uint32_t GetUrlCount() { return url_.GetCount(); }
  uint32_t GetUrlxCount() { return urlx_.GetCount(); }
  uint32_t GetUrlDomainCount() { return urlDomains_.GetCount(); }
  uint32_t GetFiprCount() { return fipr_.GetCount(); }
  uint32_t GetEmailCount() { return email_.GetCount(); }
  uint32_t GetBinCount() { return bin_.GetCount(); }
  uint32_t GetLegitFiprCount() { return legit_.GetCount(); }
  uint32_t GetHtsCount() { return hts_.GetCount(); }
  uint32_t GetBTCCount() { return btc_.GetCount(); }
  uint32_t GetFDOMCount() { return fdom_.GetCount(); }

 private:
  int32_t _addIp(const Json::Value& request, const Json::Value& hits);
  int32_t _addUrl(const Json::Value& request, const Json::Value& hits);
  int32_t _addUrlDomain(const Json::Value& response);
  int32_t _addFipr(const Json::Value& request, const Json::Value& hits);
  int32_t _addLegitFipr(const Json::Value& request);

  int32_t _getIp(const Json::Value& request, Json::Value& answer);
  int32_t _getUrl(BBInt* item, Json::Value& answer);
  int32_t _getUrlDomain(BBInt* item, Json::Value& answer);
  int32_t _getFipr(const Json::Value& request, Json::Value& answer);
  int32_t _getLegitFipr(const Json::Value& request, Json::Value& answer);

  CLocalCache<uint64_t> ip_;
  CLocalCache<ascommon::sstring> url_;
  CLocalCache<ascommon::sstring> urlx_;
  CLocalCache<ascommon::sstring> urlDomains_;
  CLocalCache<Text> fipr_;
  CLocalCache<Text> legit_;
  CLocalCache<Text> email_;
  CLocalCache<Text> bin_;
  CLocalCache<Text> hts_;
  CLocalCache<Text> btc_;
  CLocalCache<Text> fdom_;
};
