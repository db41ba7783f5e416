#include "engines/summarize/text_summary.h"

#include "engines/summarize/summary_email.h"

#include <cstdint>
#include <string_view>

#include "engines/clouddata/required_bytes.h"

namespace {

// ' ', tab, CR, LF and the zero byte, as one test of a bit.
constexpr uint64_t kBlankBits = (1ull << ' ') | (1ull << '\t') | (1ull << '\r') | (1ull << '\n') | 1ull;
inline bool isBlank(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u <= ' ' && ((kBlankBits >> u) & 1u) != 0;
}

}  // namespace

CTextSummary::CTextSummary(const CBreakingRegexList* extraction)
    : m_extraction(extraction), m_groupName(summarize::kEmailGroupName) {
  m_emailEntry = summarize::findEmailEntry(extraction);
  m_email = m_emailEntry ? m_emailEntry->m_regex : nullptr;
  m_groupCount = m_email ? 1 : 0;
}

void CTextSummary::reset() {
  m_state = kTokenStart;
  m_summary = "B";
}

template <typename SpanAt>
void CTextSummary::walk(const char* text, size_t length, size_t count, SpanAt spanAt) {
  if (!text) return;
  // The letters gather here and join the summary a block at a time: a text
  // has about one letter per word.
  char letters[256];
  size_t held = 0;
  auto put = [&](char letter) {
    if (held == sizeof letters) {
      m_summary.append(letters, held);
      held = 0;
    }
    letters[held++] = letter;
  };
  size_t current = 0;  // the current URL; count when there is none left
  bool searching = m_email != nullptr && m_groupCount == 1;
  bool pending = false;
  size_t pendingStart = 0;
  size_t pendingLength = 0;

  auto urlStartsAt = [&](size_t q) {
    if (current >= count) return false;
    const uint64_t start = spanAt(current).start;
    if (q == start) return true;
    return q + 1 == start && (text[q] == '<' || text[q] == '\'');
  };

  size_t q = 0;
  while (q < length) {
    switch (m_state) {
      case kTokenStart:
        if (isBlank(text[q])) {
          m_state = kBlanks;
        } else if (urlStartsAt(q)) {
          m_state = kUrl;
        } else {
          m_state = kWord;
        }
        break;

      case kWord: {
        if (searching && !pending) {
          m_matches[0] = SRegexGroupMatch{nullptr, 0, {}};
          const char* from = text + q;
          // No match lies in a rest without the required bytes, nor starts
          // before the anchor allows; the first match is the same one.
          const std::string_view rest(from, length - q);
          const size_t skip = CloudUtils::holdsRequiredBytes(m_emailEntry->m_required, rest)
                                  ? CloudUtils::anchorSkip(m_emailEntry->m_anchor, rest)
                                  : std::string_view::npos;
          const bool found =
              skip != std::string_view::npos &&
              m_email->matchGroups(from + skip, rest.size() - skip, m_groupCount, &m_groupName, m_matches) == 1;
          const SRegexGroupMatch& m = m_matches[0];
          // An empty capture would give an "A" that consumes nothing.
          if (found && m.start && m.length > 0 && m.start >= from &&
              static_cast<size_t>(m.start - from) + static_cast<size_t>(m.length) <= length - q) {
            pending = true;
            pendingStart = static_cast<size_t>(m.start - text);
            pendingLength = static_cast<size_t>(m.length);
          } else {
            searching = false;
          }
        }
        if (pending && pendingStart == q) {
          put('A');
          q += pendingLength;
          pending = false;
          m_state = kTokenStart;
          break;
        }
        put('W');
        ++q;
        {
          // The current URL stays the same within a word: its start is read once.
          const uint64_t urlStart = current < count ? spanAt(current).start : UINT64_MAX;
          while (q < length) {
            const char c = text[q];
            if (isBlank(c) || q == urlStart || (q + 1 == urlStart && (c == '<' || c == '\''))) break;
            ++q;
          }
        }
        if (q < length) {
          m_state = isBlank(text[q]) ? kBlanks : kUrl;
        } else {
          m_state = kTokenStart;
        }
        break;
      }

      case kBlanks:
        while (q < length) {
          const char c = text[q];
          if (c == '\n') {
            put('N');
          } else if (c != ' ' && c != '\t' && c != '\r') {
            break;
          }
          ++q;
        }
        if (q < length) m_state = urlStartsAt(q) ? kUrl : kWord;
        break;

      case kUrl: {
        if (current >= count) {  // entered only where a URL starts; kept for safety
          m_state = kTokenStart;
          break;
        }
        const uint64_t urlLength = spanAt(current).length;
        size_t next = current + 1;
        if (next < count && spanAt(next).embedded) {
          put('K');
          while (next < count && spanAt(next).embedded) ++next;
        } else {
          put('H');
        }
        if (text[q] == '<' || text[q] == '\'') ++q;
        q += urlLength < length - q ? static_cast<size_t>(urlLength) : length - q;
        if (q < length && (text[q] == '>' || text[q] == '\'')) ++q;
        current = next;
        m_state = kTokenStart;
        break;
      }

      default:
        m_state = kTokenStart;
        break;
    }
  }
  m_summary.append(letters, held);
}

void CTextSummary::addText(const char* text, size_t length, const SUrlSpan* urls, size_t count) {
  if (!urls) count = 0;
  walk(text, length, count, [urls](size_t i) -> const SUrlSpan& { return urls[i]; });
}

void CTextSummary::addText(const char* text, size_t length, const urlutils::TUrlVector& urls) {
  walk(text, length, urls.size(), [&urls](size_t i) {
    const urlutils::TUrl& url = urls[i];
    const uint64_t textLength = url.urlText.length();
    return SUrlSpan{url.urlStart + url.schemeStart, textLength > url.schemeStart ? textLength - url.schemeStart : 0,
                    static_cast<uint8_t>(url.isEmbedded() ? 1 : 0)};
  });
}

void CTextSummary::finish() {
  if (m_summary.empty()) {
    m_summary = "E";
    return;
  }
  if (m_summary[m_summary.length() - 1] == 'N') {
    append('E');
  } else {
    append('N');
    append('E');
  }
}
