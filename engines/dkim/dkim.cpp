/*
 * Computes the hashes a DKIM signature calls for and compares the body hash with the signed one.
 * checkBodyHash finds the parsed signature header and passes it to computeBodyHash, which picks
 * the canonical form from c=, builds it, cuts it to l= and digests it with the algorithm of a=.
 * computeHeaderHash runs the same digest step over the header text that canonicalizeHeaders
 * builds. Functions share no state; failures travel back as negative codes, and checkBodyHash
 * turns them into a JSON result.
 */
#include "engines/dkim/dkim.h"

#include <json/json.h>

#include <cstring>
#include <string>

#include "common/as_services.h"
#include "common/base64.h"
#include "common/sha.h"
#include "engines/htmlparser/header.h"

namespace dkim {

namespace {

std::string lowerAscii(const ascommon::sstring& text) {
  // An unset string has a null c_str(), which std::string must not be given, so it becomes an
  // empty text.
  std::string out(text.c_str() ? text.c_str() : "", text.c_str() ? text.length() : 0);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool isWsp(char c) { return c == ' ' || c == '\t'; }

// The base64 digest of a= over the bytes into out: 0, or -50.
int32_t hashAndEncode(const ascommon::sstring& a, const char* bytes, size_t length, ascommon::sstring& out) {
  // The digest functions take a 32-bit length; without this test the casts below would silently
  // hash only part of a larger input.
  if (length > UINT32_MAX) return -50;
  unsigned char digest[32];
  int32_t digestLength = 0;
  const TypeSigningAlgorithm algorithm = getSigningAlgorithm(a);
  if (algorithm == kAlgorithmSha1) {
    ascommon::sha1(bytes, static_cast<uint32_t>(length), digest);
    digestLength = 20;
  } else if (algorithm == kAlgorithmSha256) {
    ascommon::sha256(bytes, static_cast<uint32_t>(length), digest);
    digestLength = 32;
  } else {
    AS_TRACE(AS_TRACE_ERROR, "[DKIM] Invalid TypeSigningAlgorithm [%d]\n", static_cast<int>(algorithm));
    return -50;
  }
  // Base64 turns 32 digest bytes into 44 characters and 20 into 28, so the longer digest and its
  // terminator fit.
  char encoded[48];
  const int32_t n = ascommon::base64Encode(encoded, digest, digestLength);
  if (n <= 1) return -50;
  out = encoded;
  return out.getLastError() == 0 ? 0 : -50;
}

}  // namespace

TypeSigningAlgorithm getSigningAlgorithm(const ascommon::sstring& a) {
  const std::string text = lowerAscii(a);
  // A substring match: "rsa-sha256" is found through "sha2". SHA-1 is tested first and wins if
  // both names occur.
  if (text.find("sha1") != std::string::npos) return kAlgorithmSha1;
  if (text.find("sha2") != std::string::npos) return kAlgorithmSha256;
  return kAlgorithmUnknown;
}

TypeCanonBody getBodyCanonicalization(const ascommon::sstring& c) {
  const std::string text = lowerAscii(c);
  const size_t slash = text.find('/');
  if (slash == std::string::npos) return kCanonBodySimple;
  return text.compare(slash + 1, std::string::npos, "relaxed") == 0 ? kCanonBodyRelaxed : kCanonBodySimple;
}

TypeCanonHeader getHeaderCanonicalization(const ascommon::sstring& c) {
  const std::string text = lowerAscii(c);
  const size_t slash = text.find('/');
  if (slash == std::string::npos) return text == "relaxed" ? kCanonHeaderRelaxed : kCanonHeaderSimple;
  const std::string head = text.substr(0, slash);
  // Compares the head with equally many leading characters of the word, so "sim/relaxed" gives
  // simple. An empty head, as in "/relaxed", matches here too. "simplex" fails, since the word has
  // only six characters to offer.
  if (std::string("simple").compare(0, slash, head) == 0) return kCanonHeaderSimple;
  if (std::string("relaxed").compare(0, slash, head) == 0) return kCanonHeaderRelaxed;
  return kCanonHeaderSimple;
}

int32_t canonicalizeBody(const char* body, size_t length, TypeCanonBody canon, ascommon::sstring& out) {
  if (canon != kCanonBodySimple && canon != kCanonBodyRelaxed) {
    AS_TRACE(AS_TRACE_ERROR, "[DKIM] Invalid TypeCanonBody [%d]\n", static_cast<int>(canon));
    return -50;
  }
  if (!body) length = 0;
  // Each byte gives at most itself and a CR before it, plus one closing CRLF.
  if (out.resize(2 * length + 3, '\0') != 0) return -2;
  char* w = out.data();
  size_t written = 0;
  // Empty lines are written like others and cut off at the end: "a\n\n\n" writes 7 bytes, but keep
  // stays at 3, just after "a\r\n".
  size_t keep = 0;  // end of the last line that is not empty
  size_t i = 0;
  while (i < length) {
    const size_t lineStart = written;
    size_t j = i;
    // A blank run is only remembered and is written as one space when another character follows.
    // The flag starts afresh on each line, so relaxed "a \t b \n" becomes "a b\r\n", and a line of
    // blanks alone counts as empty.
    bool pendingWsp = false;
    while (j < length && body[j] != '\n') {
      const char c = body[j++];
      // The CR of a CRLF belongs to the line end, not the line.
      if (c == '\r' && j < length && body[j] == '\n') break;
      if (canon == kCanonBodyRelaxed && isWsp(c)) {
        pendingWsp = true;
        continue;
      }
      if (pendingWsp) {
        w[written++] = ' ';
        pendingWsp = false;
      }
      w[written++] = c;
    }
    // Steps over the LF on which the inner loop stopped, with or without a CR before it. A CR not
    // followed by LF was copied as an ordinary character.
    if (j < length && body[j] == '\n') ++j;
    const bool empty = written == lineStart;
    w[written++] = '\r';
    w[written++] = '\n';
    if (!empty) keep = written;
    i = j;
  }
  written = keep;
  // With nothing kept, the simple form is one CRLF, while the relaxed form stays empty.
  if (written == 0 && canon == kCanonBodySimple) {
    w[written++] = '\r';
    w[written++] = '\n';
  }
  return out.setLength(written) == 0 ? 0 : -2;
}

int32_t computeBodyHash(const nsEmlComponents::CHeaderDKIM* header, const ascommon::sstring& body,
                        ascommon::sstring& out) {
  out = "";
  if (!header) return -50;
  ascommon::sstring canonical;
  if (canonicalizeBody(body.c_str(), body.c_str() ? body.length() : 0, getBodyCanonicalization(header->m_strC),
                       canonical) != 0)
    return -50;
  size_t hashed = canonical.length();
  // The limit counts canonical bytes, not those of the original body: of 100 bytes, l=40 hashes 40
  // and l=150 hashes 100. Testing for a positive value first keeps a negative one from becoming
  // huge in the cast.
  if (header->m_iL > 0 && static_cast<size_t>(header->m_iL) <= hashed) hashed = static_cast<size_t>(header->m_iL);
  const int32_t result = hashAndEncode(header->m_strA, canonical.c_str() ? canonical.c_str() : "", hashed, out);
  if (result != 0) out = "";
  return result;
}

int32_t foldWhitespace(const ascommon::sstring& value, ascommon::sstring& out) {
  const char* in = value.c_str() ? value.c_str() : "";
  const size_t length = value.c_str() ? value.length() : 0;
  std::string folded;
  folded.reserve(length);
  bool pendingWsp = false;
  for (size_t i = 0; i < length; ++i) {
    const char c = in[i];
    // Line breaks vanish without leaving a space; the blank after a fold supplies it. "a\r\n b"
    // gives "a b", but "a\r\nb" gives "ab".
    if (c == '\r' || c == '\n') continue;  // a header's line breaks are all folds
    if (isWsp(c)) {
      // Blanks before the first character are not remembered, and a run at the end is never
      // written because no character follows it.
      pendingWsp = !folded.empty();
      continue;
    }
    if (pendingWsp) folded.push_back(' ');
    pendingWsp = false;
    folded.push_back(c);
  }
  out = ascommon::sstring(folded.data(), folded.size());
  return out.getLastError() == 0 ? 0 : -2;
}

int32_t canonicalizeHeaders(const nsEmlComponents::CHeaderDKIM* header, nsEmlComponents::HeaderMap& headers,
                            ascommon::sstring& out) {
  out = "";
  if (!header) return -50;
  const TypeCanonHeader canon = getHeaderCanonicalization(header->m_strC);
  if (canon != kCanonHeaderSimple && canon != kCanonHeaderRelaxed) {
    AS_TRACE(AS_TRACE_ERROR, "[DKIM] Invalid TypeCanonHeader [%d]\n", static_cast<int>(canon));
    return -50;
  }
  const std::string list(header->m_strH.c_str() ? header->m_strH.c_str() : "",
                         header->m_strH.c_str() ? header->m_strH.length() : 0);
  std::string text;
  for (size_t start = 0; start <= list.size();) {
    size_t end = list.find(':', start);
    if (end == std::string::npos) end = list.size();
    std::string upper = list.substr(start, end - start);
    // For "from:to" start goes 0, 5, 8 and the loop ends, since 8 is beyond the size 7. An empty
    // list makes one pass with an empty name.
    start = end + 1;
    if (upper.empty()) continue;
    for (char& c : upper)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    nsEmlComponents::CHeader** found = headers.lookup(ascommon::sstring(upper.data(), upper.size()));
    if (!found || !*found) continue;
    const nsEmlComponents::CHeader& field = **found;
    const ascommon::sstring& raw = field.m_strValueRaw;
    if (canon == kCanonHeaderRelaxed) {
      std::string name = lowerAscii(field.m_strName);
      while (!name.empty() && isWsp(name.back())) name.pop_back();
      ascommon::sstring value;
      if (foldWhitespace(raw, value) != 0) return -2;
      text += name;
      text += ':';
      if (value.c_str()) text.append(value.c_str(), value.length());
    } else {
      if (field.m_strName.c_str()) text.append(field.m_strName.c_str(), field.m_strName.length());
      text += ':';
      if (raw.c_str()) text.append(raw.c_str(), raw.length());
    }
    text += "\r\n";
  }
  out = ascommon::sstring(text.data(), text.size());
  return out.getLastError() == 0 ? 0 : -2;
}

int32_t computeHeaderHash(const nsEmlComponents::CHeaderDKIM* header, nsEmlComponents::HeaderMap& headers,
                          ascommon::sstring& out) {
  ascommon::sstring canonical;
  // A null header already fails here, so header->m_strA below is read only when there is a header.
  int32_t result = canonicalizeHeaders(header, headers, canonical);
  if (result == 0)
    result = hashAndEncode(header->m_strA, canonical.c_str() ? canonical.c_str() : "", canonical.length(), out);
  // Every failure is reported as -50, including the -2 that canonicalizeHeaders returns without
  // memory.
  if (result != 0) {
    out = "";
    return -50;
  }
  return 0;
}

int32_t checkBodyHash(nsEmlComponents::HeaderMap& headers, const ascommon::sstring& body, Json::Value& json) {
  nsEmlComponents::CHeader** found = headers.lookup(ascommon::sstring("DKIM-SIGNATURE"));
  // A null entry or a header of another type gives null here, and json is then left untouched.
  const auto* header = found ? dynamic_cast<const nsEmlComponents::CHeaderDKIM*>(*found) : nullptr;
  if (!header) return 0;
  ascommon::sstring computed;
  if (computeBodyHash(header, body, computed) != 0) {
    json["check"] = "ERROR";
    return 0;
  }
  const ascommon::sstring& expected = header->m_strBH;
  // The lengths are compared first, so memcmp stays within both strings. An unset bh= gives
  // "FAIL", not "ERROR".
  const bool same = expected.c_str() && computed.length() == expected.length() &&
                    std::memcmp(computed.c_str(), expected.c_str(), computed.length()) == 0;
  json["check"] = same ? "PASS" : "FAIL";
  return 0;
}

}  // namespace dkim
