/*
 * Turns addresses and dotted texts into letters that show only which pieces are short or long and
 * which ones repeat. The encoders pass their pieces to letterOf, which looks each one up in a
 * shared map and gives a new piece the next letter of its kind. The map and both counters outlive
 * a call, so a letter depends on what was encoded before it, until reset clears them.
 */
#include "engines/clouddata/address_pattern.h"

#include "engines/htmlparser/header.h"

namespace {

constexpr size_t kShortPiece = 4;
constexpr uint8_t kLettersPerKind = 26;  // 'A'..'Z'; 'b'..'z' are 25

}  // namespace

CAddressPattern::CAddressPattern(uint32_t buckets) : m_tokens(buckets) {}

void CAddressPattern::reset() {
  m_shortCount = m_longCount = 0;
  m_tokens.removeAll();
}

char CAddressPattern::letterOf(const char* piece, size_t length) {
  const ascommon::sstring token(piece, length);
  if (const char* known = m_tokens.lookup(token)) return *known;
  char letter;
  if (length < kShortPiece) {
    // The offset stops at 24: the first new short piece gets 'b', the 25th gets 'z', and so do
    // later ones. 'a' is never given out here, which keeps it free for '@'.
    letter = static_cast<char>('b' + (m_shortCount < kLettersPerKind - 2 ? m_shortCount : kLettersPerKind - 2));
    // The counter stays at 255, since wrapping to 0 would start again at 'b'.
    if (m_shortCount < UINT8_MAX) ++m_shortCount;
  } else {
    letter = static_cast<char>('A' + (m_longCount < kLettersPerKind - 1 ? m_longCount : kLettersPerKind - 1));
    if (m_longCount < UINT8_MAX) ++m_longCount;
  }
  m_tokens.add(token, letter);  // without memory the piece gets a new letter next time
  return letter;
}

ascommon::sstring CAddressPattern::encodeAddress(const ascommon::sstring& address) {
  ascommon::sstring lower(address);
  ascommon::sstring pattern("");
  if (lower.getLastError() != 0 || lower.isNull()) return pattern;
  char* text = lower.data();
  for (size_t i = 0; i < lower.length(); ++i)
    if (text[i] >= 'A' && text[i] <= 'Z') text[i] = static_cast<char>(text[i] - 'A' + 'a');
  size_t start = 0;
  for (size_t i = 0; i <= lower.length(); ++i) {
    const char c = i < lower.length() ? text[i] : '.';
    if (c != '.' && c != '@') continue;
    if (i > start) {
      const char letter = letterOf(text + start, i - start);
      pattern.append(&letter, 1);
    }
    if (c == '@' && i < lower.length()) pattern.append("a", 1);
    start = i + 1;
  }
  return pattern;
}

int32_t CAddressPattern::encodeDotted(const ascommon::sstring& text, char* buffer, size_t size, size_t* position) {
  if (!buffer || !position) return -3;
  const char* bytes = text.c_str();
  const size_t length = bytes ? text.length() : 0;
  size_t pieces = 0;
  // Counting first lets the call fail before letterOf gives out a letter; 10..7 counts as 2
  // pieces.
  for (size_t i = 0; i < length; ++i)
    if (bytes[i] != '.' && (i == 0 || bytes[i - 1] == '.')) ++pieces;
  // The position is tested first so that the subtraction cannot wrap.
  if (*position > size || pieces > size - *position) return -3;
  for (size_t start = 0, i = 0; i <= length; ++i) {
    if (i < length && bytes[i] != '.') continue;
    if (i > start) buffer[(*position)++] = letterOf(bytes + start, i - start);
    start = i + 1;
  }
  return 0;
}

int32_t CAddressPattern::encodeToken(const ascommon::sstring& token, char* buffer, size_t size, size_t* position) {
  if (!buffer || !position) return -3;
  // This comes before the space test, so an empty token succeeds even when the buffer is full.
  if (!token.c_str() || token.length() == 0) return 0;
  if (*position >= size) return -3;
  buffer[(*position)++] = letterOf(token.c_str(), token.length());
  return 0;
}

int32_t CAddressPattern::encodeHeaders(const ascommon::CMap<ascommon::sstring, nsEmlComponents::CHeader*>& headers,
                                       ascommon::sstring& from, ascommon::sstring& to, ascommon::sstring& replyTo) {
  const struct {
    const char* name;
    ascommon::sstring* out;
  } targets[] = {{"FROM", &from}, {"TO", &to}, {"REPLY-TO", &replyTo}};
  for (const auto& target : targets) {
    nsEmlComponents::CHeader* const* header = headers.lookup(ascommon::sstring(target.name));
    auto* address = header ? dynamic_cast<const nsEmlComponents::CHeaderAddress*>(*header) : nullptr;
    if (address && !address->getAddresses().isEmpty())
      *target.out = encodeAddress(address->getAddresses().getData()[0].m_strAddress);
  }
  // Letters given by earlier calls still apply to these three addresses, because the reset comes
  // last.
  reset();
  return 0;
}
