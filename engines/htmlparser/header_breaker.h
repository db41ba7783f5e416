// The header breaker: turns the header fields of one MIME entity into header
// objects (header.h), kept in a map by upper-cased name and in an array in
// order of first appearance, each converted and parsed.
//
// Merging of repeated names: Received values are joined by line feeds and
// address lists by ';' (one object, its count raised); the first
// DKIM-Signature stays; for any other name the last value wins (its object
// takes the earlier one's place and count). Work is linear in the number and
// size of the fields.
//
// Caps: after 100 distinct names, "X-" fields are dropped (flag bit 0); after
// 128 distinct names only the fields the analysis relies on are still taken
// (From, To, Subject, Date, Received, Content-Type, Message-ID,
// DKIM-Signature, Authentication-Results), so junk fields placed first
// cannot push them out; every field seen past the cap sets flag bit 1.
//
// Threads: breakHeaders changes nothing in the breaker, so any number of
// entities may be broken at once; setRegexLibrary and setStringConversion
// need the breaker to themselves (the owner's exclusive lock).
#pragma once

#include <cstdint>

#include "common/array.h"
#include "common/bb_ids.h"  // the item properties the broken headers are stored under
#include "common/host_alloc.h"
#include "common/map.h"
#include "common/sstring.h"
#include "engines/htmlparser/header.h"
#include "engines/htmlparser/regex_info.h"

class IMimeEntity;
namespace ascommon {
class CStringConversion;
}
namespace pattlib {
struct SLibrary;
}

namespace nsEmlComponents {

using HeaderMap = ascommon::CMap<ascommon::sstring, CHeader*>;  // the owner builds it with 64 buckets
using HeaderArray = ascommon::CArray<CHeader*>;
inline constexpr uint32_t kHeaderMapBuckets = 64;

// breakHeaders flags.
inline constexpr uint32_t kHeaderFlagXDropped = 1u << 0;   // "X-" fields dropped after 100 names
inline constexpr uint32_t kHeaderFlagCapReached = 1u << 1;  // fields dropped after 128 names

inline constexpr uint32_t kMaxNamesBeforeXDrop = 100;
inline constexpr uint32_t kMaxNames = 128;

// The iteration buffers of one breakHeaders call: narrow buffers of
// 4 x maximum + 1 bytes, wide ones of maximum + 1 units.
struct SHeaderBuffers {
  char* name = nullptr;
  char* value = nullptr;
  char16_t* wideName = nullptr;
  char16_t* wideValue = nullptr;
  uint32_t maxName = 0;
  uint32_t maxValue = 0;
};
void freeHeaderBuffers(SHeaderBuffers& buffers);

class CHeaderBreaker : public ascommon::CHostAllocated {
 public:
  explicit CHeaderBreaker(ascommon::CStringConversion* conversion = nullptr);
  ~CHeaderBreaker();
  CHeaderBreaker(const CHeaderBreaker&) = delete;
  CHeaderBreaker& operator=(const CHeaderBreaker&) = delete;

  // Null is accepted (breakHeaders then answers -11).
  void setStringConversion(ascommon::CStringConversion* conversion);
  // Frees the compiled regexes through the current library, then (for a
  // library other than the current one) compiles the built-in regexes with
  // the new one. Null leaves the breaker without regexes.
  void setRegexLibrary(pattlib::SLibrary* library);
  // Frees every compiled regex and empties the lists.
  void _releaseRegexes();

  // Reads the entity's fields into map and array (the caller's; the header
  // objects put there belong to their owner). 0; -2 when the map refused a
  // removal; -10 when the iteration buffers cannot be had; -11 without a
  // conversion object; -1 for a null entity, map or array. *flags (when not
  // null) receives the kHeaderFlag* bits on success.
  int32_t breakHeaders(IMimeEntity* entity, HeaderMap* map, HeaderArray* array, uint32_t* flags);

  // 5 the Received list, 3 the address list, 2 the other list; none else.
  RegexInfoList* regexListForKind(int32_t kind);

  pattlib::SLibrary* getRegexLibrary() const { return m_pRegexLibrary; }
  ascommon::CStringConversion* getStringConversion() const { return m_pConversion; }

 private:
  ascommon::CStringConversion* m_pConversion;
  pattlib::SLibrary* m_pRegexLibrary = nullptr;
  RegexInfoList m_receivedRegexes;
  RegexInfoList m_addressRegexes;
  RegexInfoList m_otherRegexes;
};

}  // namespace nsEmlComponents
