// The bytes every match of an extraction pattern must hold, read from the
// pattern text, so that a text without them is not searched at all: the
// e-mail pattern needs an '@', the first phone pattern a digit.
//
// Each set in the answer stands for one item of the pattern that every
// match consumes: a literal, or a class of listed members (a character
// beyond ASCII counts as every byte from 0x80 up). Items inside an optional
// part (?, *, a count from 0), an alternation or a look-around give no set.
// The reading knows the syntax the shipped patterns use, for a pattern
// compiled as the extraction loader compiles it (case-sensitive, not
// extended); anything else (inline options, verbs, back-references, \Q,
// numeric escapes) gives no sets, so the pattern always runs.
#pragma once

#include <bitset>
#include <cstddef>
#include <string_view>
#include <vector>

namespace CloudUtils {

using ByteSet = std::bitset<256>;

std::vector<ByteSet> requiredByteSets(std::string_view pattern);

// The first item that every match starts with or reaches within a bounded
// number of bytes (before at most): a required set, searched first, so that
// the pattern's search can start at most before bytes ahead of the first
// byte of the set. Only for patterns whose matches do not depend on where
// the subject starts (no look-behind, \b, \B, \A, \G, \K or ^).
//
// For every pattern of that syntax whose items all have known bytes (no
// '.', \w and the like, negated classes), also the span: every match is a
// run of at least spanLeast bytes of span (0 when not known), look-arounds
// aside, which consume nothing. A text without such a run is not searched.
struct SAnchor {
  ByteSet set;
  size_t before = 0;
  bool valid = false;
  ByteSet span;
  size_t spanLeast = 0;
};
// True when the anchor is valid; the span is filled either way.
bool findAnchor(std::string_view pattern, SAnchor& anchor);
// Where the first run of least bytes of set starts in text (0 for least 0),
// or npos when text has none.
size_t firstSpan(const ByteSet& set, size_t least, std::string_view text);
// Where in text the search may start (0 without an anchor), or npos when
// text has no span or no byte of the anchor's set (no match can be in it).
size_t anchorSkip(const SAnchor& anchor, std::string_view text);

// False when text lacks a byte of one of the sets: no match can be in it.
bool holdsRequiredBytes(const std::vector<ByteSet>& sets, std::string_view text);

}  // namespace CloudUtils
