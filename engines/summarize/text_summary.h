// CTextSummary: the shape summary of one text/plain part.
//
// "B" (from reset), then per token of the text: "W" a word, "A" a word that
// the e-mail expression matches, "H" a URL, "K" a URL whose text holds
// further URLs (which get no letter of their own), "N" per line feed; then
// "N" (unless the summary already ends with one) and "E" from finish().
//
// The URLs are those the URL parser found in the same text, in text order;
// a URL is recognised where its text starts, or one byte later behind '<'
// or a single quote. One object per part and per thread; the extraction set
// must outlive it. Each addText walks its text once; every e-mail search
// starts where the last match ended (or later, where the entry's anchor
// says no match can start before), and a search that finds nothing ends
// the searching for that call.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/sstring.h"
#include "engines/clouddata/breaking_regex.h"
#include "engines/urlparser/url_record.h"
#include "pattlib/iregex.h"

class CTextSummary {
 public:
  // Where a URL lies in the text: its first byte, the length of its text,
  // and whether it begins inside the URL found before it.
  struct SUrlSpan {
    uint64_t start;
    uint64_t length;
    uint8_t embedded;
  };

  // Walk states, kept between calls of addText.
  enum State : uint32_t { kTokenStart = 0, kWord = 1, kBlanks = 2, kUrl = 3 };

  // Takes the e-mail expression from the set (may be null: no "A"). The
  // summary starts empty; reset() begins it.
  explicit CTextSummary(const CBreakingRegexList* extraction);
  CTextSummary(const CTextSummary&) = delete;
  CTextSummary& operator=(const CTextSummary&) = delete;

  // State 0, summary "B".
  void reset();
  // Walks `length` bytes of text with the URLs found in it (count spans, in
  // text order). Spans that lie outside the text are never reached.
  void addText(const char* text, size_t length, const SUrlSpan* urls, size_t count);
  // The same with the URL parser's records: a URL starts at its source
  // offset plus its scheme offset and spans its URL text from there.
  void addText(const char* text, size_t length, const urlutils::TUrlVector& urls);
  // "E" after a final "N", else "NE"; an empty summary gets "E" only.
  void finish();
  const ascommon::sstring& getSummary() const { return m_summary; }

 private:
  template <typename SpanAt>
  void walk(const char* text, size_t length, size_t count, SpanAt spanAt);
  void append(char letter) { m_summary.append(&letter, 1); }

  uint32_t m_state = kTokenStart;
  ascommon::sstring m_summary;
  [[maybe_unused]] const CBreakingRegexList* m_extraction;
  const IRegex* m_email = nullptr;
  // The bytes every match holds and where its search may start (the
  // entry's, read from its pattern): a search that cannot match is not run.
  const CBreakingRegex* m_emailEntry = nullptr;
  int32_t m_groupCount = 0;
  SRegexGroupMatch m_matches[1] = {};
  const char* m_groupName;
};
