// DKIM body-hash check: recomputes the body hash of a message's
// DKIM-Signature (RFC 6376 §3.4 body canonicalisation, the l= length
// limit, SHA-1 or SHA-256, base64) and compares it with the bh= tag.
//
// Nothing is verified beyond the body hash: no key is fetched and b= is not
// read. The tags come from the parsed header (CHeaderDKIM: blanks and tabs
// already removed, tag names compared ignoring case).
//
// Canonicalisation (RFC 6376 §3.4.3, §3.4.4 with erratum 1384): a line
// ends at LF, with or without a CR before it, so bare-LF messages as stored
// on disk hash as their CRLF form. Simple keeps each line, drops the empty
// lines at the end and hashes an empty body as one CRLF. Relaxed reduces
// every run of SP and HTAB to one SP, drops such a run at a line end, then
// drops the empty lines at the end; an empty body hashes as empty. A last
// line without a line end gets one.
//
// Caps and work: one pass over the body into a host-allocated canonical
// copy (at most twice the body), then one digest; linear in the body. A
// canonical body above 4 GiB - 1 bytes is not hashed (-50). No state: any
// number of threads may call these functions at once.
#pragma once

#include <cstdint>

#include "common/sstring.h"
#include "engines/htmlparser/header_breaker.h"

namespace Json {
class Value;
}
namespace nsEmlComponents {
class CHeaderDKIM;
}

namespace dkim {

enum TypeSigningAlgorithm : int32_t { kAlgorithmUnknown = -1, kAlgorithmSha1 = 10, kAlgorithmSha256 = 11 };
enum TypeCanonHeader : int32_t { kCanonHeaderSimple = 1, kCanonHeaderRelaxed = 2 };
enum TypeCanonBody : int32_t { kCanonBodySimple = 3, kCanonBodyRelaxed = 4 };

// The a= tag, ASCII letters compared lower-cased: holding "sha1" → SHA-1,
// else "sha2" → SHA-256, else unknown.
TypeSigningAlgorithm getSigningAlgorithm(const ascommon::sstring& a);
// The part of the c= tag after its first '/': "relaxed" → relaxed; no '/'
// or anything else → simple.
TypeCanonBody getBodyCanonicalization(const ascommon::sstring& c);
// The part of the c= tag before its '/' (the whole tag without one):
// a prefix of "simple" → simple, of "relaxed" → relaxed, else simple.
TypeCanonHeader getHeaderCanonicalization(const ascommon::sstring& c);

// The canonical form of body into out (replaced): 0, -2 without memory, -50
// for a canonicalisation code other than the two above.
int32_t canonicalizeBody(const char* body, size_t length, TypeCanonBody canon, ascommon::sstring& out);

// The base64 body hash the header's tags call for into out: 0, or -50 (out
// empty) for an unknown algorithm, a body too large to hash or no memory.
// A positive l= not above the canonical length limits the hashed bytes;
// 0, a negative l= or one beyond the body hashes all of it.
int32_t computeBodyHash(const nsEmlComponents::CHeaderDKIM* header, const ascommon::sstring& body,
                        ascommon::sstring& out);

// Relaxed header value (RFC 6376 §3.4.2) of value into out (replaced):
// folding line breaks (every CR and LF) removed, each run of SP and HTAB -
// the body's whitespace - one SP, none at the start or the end. 0, or -2
// without memory.
int32_t foldWhitespace(const ascommon::sstring& value, ascommon::sstring& out);

// The canonical text of the headers the h= tag names (split at ':', empty
// names skipped, each looked up upper-cased; absent ones skipped), by the
// header part of c=: relaxed "name:folded value\r\n" with the name as
// written, lower-cased and without blanks before the colon; simple "name:raw
// value\r\n". The map holds one header per name, so a name listed twice
// gives the same header twice. 0, -2 without memory, -50 without header.
int32_t canonicalizeHeaders(const nsEmlComponents::CHeaderDKIM* header, nsEmlComponents::HeaderMap& headers,
                            ascommon::sstring& out);

// The base64 hash (by a=) of that canonical text into out: 0, or -50 (out
// empty) for an unknown algorithm, a missing header or no memory.
int32_t computeHeaderHash(const nsEmlComponents::CHeaderDKIM* header, nsEmlComponents::HeaderMap& headers,
                          ascommon::sstring& out);

// Sets "check" in json to "PASS" (the computed hash equals bh= byte for
// byte), "FAIL" or "ERROR" (the hash could not be computed) when the map
// holds a "DKIM-SIGNATURE" header of the DKIM kind; nothing otherwise.
// Always 0.
int32_t checkBodyHash(nsEmlComponents::HeaderMap& headers, const ascommon::sstring& body, Json::Value& json);

}  // namespace dkim
