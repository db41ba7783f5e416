// Letter patterns of addresses that keep only their shape: each dotted piece
// of an address becomes a letter, lower case ('b', 'c', ...) for pieces of
// fewer than 4 bytes and upper case ('A', 'B', ...) for longer ones, '@'
// becomes 'a', and a piece met again (ASCII case ignored) gets its earlier
// letter. One encoder serves the From, To and Reply-To addresses of one
// message, so pieces they share get the same letter; it starts afresh for
// the next message.
//
// Letters stay letters: the 26th and later new pieces of one kind reuse the
// kind's last letter ('z', 'Z'), so a pattern is always ASCII. Linear in the
// address; one encoder, one thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/map.h"
#include "common/sstring.h"

namespace nsEmlComponents {
class CHeader;
}

class CAddressPattern {
 public:
  explicit CAddressPattern(uint32_t buckets = 100);

  // The patterns of the first From, To and Reply-To addresses (left as they
  // are when the header is absent, not an address header or empty); then
  // the letters start afresh. 0.
  int32_t encodeHeaders(const ascommon::CMap<ascommon::sstring, nsEmlComponents::CHeader*>& headers,
                        ascommon::sstring& from, ascommon::sstring& to, ascommon::sstring& replyTo);

  // The pattern of one address, continuing the letters given so far.
  ascommon::sstring encodeAddress(const ascommon::sstring& address);

  // Write the letters of text's pieces (split at '.', empty pieces skipped)
  // or of one token at buffer[*position] on, advancing *position; no
  // terminator is written, and pieces are taken as they are (no lower-casing).
  // 0, or -3 for a missing buffer or position or when the letters would not
  // fit below size: then nothing is written and no new letter is given out.
  int32_t encodeDotted(const ascommon::sstring& text, char* buffer, size_t size, size_t* position);
  int32_t encodeToken(const ascommon::sstring& token, char* buffer, size_t size, size_t* position);

  // Forgets every piece and letter.
  void reset();

 private:
  char letterOf(const char* piece, size_t length);

  uint8_t m_shortCount = 0;
  uint8_t m_longCount = 0;
  ascommon::CMap<ascommon::sstring, char> m_tokens;
};
