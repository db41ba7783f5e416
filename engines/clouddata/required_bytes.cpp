#include "engines/clouddata/required_bytes.h"

#include <algorithm>
#include <cstring>

namespace CloudUtils {

namespace {

bool isAsciiAlnum(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

void addHighBytes(ByteSet& set) {
  for (int b = 0x80; b < 0x100; ++b) set.set(static_cast<size_t>(b));
}

// Bytes of the UTF-8 character that starts with lead (1 for a stray byte).
size_t utf8Length(unsigned char lead) {
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}

constexpr size_t kUnbounded = static_cast<size_t>(-1);
// The fewest bytes of a span are counted up to this (a lower bound still).
constexpr size_t kSpanCap = 4096;

// The byte of a set that holds exactly one, else -1; the members are found
// a word at a time (libstdc++'s _Find_first and _Find_next).
int onlyMember(const ByteSet& set) {
  const size_t first = set._Find_first();
  if (first == set.size() || set._Find_next(first) != set.size()) return -1;
  return static_cast<int>(first);
}

class Reader {
 public:
  explicit Reader(std::string_view pattern) : p_(pattern) {}

  bool readAll(std::vector<ByteSet>& out) { return readSequence(out, false) && i_ == p_.size(); }

  bool readSpan(ByteSet& set, size_t& least) { return readSpanSequence(set, least, false) && i_ == p_.size(); }

  // Among the items of the pattern (inside the groups that wrap all of it)
  // up to the first group, alternation or unbounded item: the first that
  // every match holds once and that is a single byte, else the first such
  // set; and the most bytes before it.
  bool readAnchor(ByteSet& anchor, size_t& before) {
    size_t end = p_.size();
    // Strip groups that wrap the whole pattern, unquantified.
    for (;;) {
      const size_t open = i_;
      if (at(open) != '(') break;
      Reader probe(p_.substr(0, end));
      probe.i_ = open;
      std::vector<ByteSet> ignored;
      if (!probe.readGroup(ignored) || probe.i_ != end) break;
      // The group's content starts after its opening mark.
      if (at(open + 1) != '?') {
        i_ = open + 1;
      } else if (at(open + 2) == ':' || at(open + 2) == '>') {
        i_ = open + 3;
      } else if (at(open + 2) == '<' || at(open + 2) == '\'' || at(open + 2) == 'P') {
        const size_t close = p_.find(at(open + 2) == '\'' ? '\'' : '>', open + 3);
        i_ = close + 1;
      } else {
        return false;  // a look-around
      }
      --end;
    }
    p_ = p_.substr(0, end);
    {
      // Branches at this level: no item is in every match.
      Reader probe(p_);
      probe.i_ = i_;
      std::vector<ByteSet> ignored;
      bool alternated = false;
      if (!probe.readSequence(ignored, false, &alternated) || alternated) return false;
    }
    // The first single byte that every match holds, else the first set.
    bool haveSet = false;
    size_t offset = 0;
    while (more()) {
      if (at(i_) == '|' || at(i_) == '(') break;
      std::vector<ByteSet> item;
      size_t bytes = 0;
      if (!readItem(item, &bytes)) break;
      size_t least = 1, most = 1;
      if (!readQuantifier(least, &most)) break;
      if (item.size() == 1 && least >= 1) {
        if (item[0].count() == 1) {
          anchor = item[0];
          before = offset;
          return true;
        }
        if (!haveSet) {
          anchor = item[0];
          before = offset;
          haveSet = true;
        }
      }
      if (bytes == kUnbounded || most == kUnbounded || bytes * most > 4096) break;
      offset += bytes * most;
      if (offset > 4096) break;
    }
    return haveSet;
  }

 private:
  bool more() const { return i_ < p_.size(); }
  unsigned char at(size_t k) const { return k < p_.size() ? static_cast<unsigned char>(p_[k]) : 0; }

  // Items up to the end or a closing parenthesis (left for the caller).
  bool readSequence(std::vector<ByteSet>& out, bool inGroup, bool* alternated = nullptr) {
    std::vector<ByteSet> sequence;
    bool alternation = false;
    while (more()) {
      const unsigned char c = at(i_);
      if (c == '|') {
        alternation = true;
        ++i_;
        continue;
      }
      if (c == ')') {
        if (!inGroup) return false;
        break;
      }
      std::vector<ByteSet> item;
      if (!readItem(item)) return false;
      size_t least = 1;
      if (!readQuantifier(least)) return false;
      if (least > 0) sequence.insert(sequence.end(), item.begin(), item.end());
    }
    if (!alternation) out.insert(out.end(), sequence.begin(), sequence.end());
    if (alternated) *alternated = alternation;
    return true;
  }

  // bytes (when asked): the most bytes one occurrence of the item takes.
  bool readItem(std::vector<ByteSet>& item, size_t* bytes = nullptr) {
    size_t ignored = 0;
    size_t& most = bytes ? *bytes : ignored;
    most = 4;  // one character
    const unsigned char c = at(i_);
    switch (c) {
      case '(':
        return readGroup(item);
      case '[': {
        ByteSet set;
        bool usable = false;
        if (!readClass(set, usable)) return false;
        if (usable) item.push_back(set);
        if (usable && !set.test(0x80)) most = 1;
        return true;
      }
      case '\\': {
        const unsigned char e = at(i_ + 1);
        if (!e || e >= 0x80) return false;
        i_ += 2;
        if (isAsciiAlnum(e)) {
          // ASCII classes (no Unicode properties); X a whole grapheme; the
          // rest are assertions, which the anchor does not take.
          most = std::strchr("dws", e) ? 1 : std::strchr("DWShHvVRN", e) ? 4 : kUnbounded;
          return std::strchr("dDwWsShHvVRNXbBAzZG", e) != nullptr;  // no set
        }
        ByteSet set;
        set.set(e);
        item.push_back(set);
        most = 1;
        return true;
      }
      case '.':
        ++i_;
        return true;
      case '^':
      case '$':
        most = kUnbounded;  // assertions: no anchor before them
        ++i_;
        return true;
      case '*':
      case '+':
      case '?':
      case '{':
        return false;
      default: {
        // A literal character; of one beyond ASCII, its lead byte.
        ByteSet set;
        set.set(c);
        item.push_back(set);
        most = c < 0x80 ? 1 : utf8Length(c);
        i_ += most;
        return i_ <= p_.size();
      }
    }
  }

  bool readGroup(std::vector<ByteSet>& item) {
    bool lookAround = false;
    if (!readGroupOpening(lookAround)) return false;
    std::vector<ByteSet> inner;
    if (!readSequence(inner, true) || at(i_) != ')') return false;
    ++i_;
    if (!lookAround) item = std::move(inner);
    return true;
  }

  // Past a group's opening mark: '(' and what says its kind.
  bool readGroupOpening(bool& lookAround) {
    ++i_;  // '('
    lookAround = false;
    if (at(i_) == '?') {
      const unsigned char k = at(i_ + 1);
      if (k == ':' || k == '>') {
        i_ += 2;
      } else if (k == '=' || k == '!') {
        lookAround = true;
        i_ += 2;
      } else if (k == '<' && (at(i_ + 2) == '=' || at(i_ + 2) == '!')) {
        lookAround = true;
        i_ += 3;
      } else if (k == '<' || k == '\'' || (k == 'P' && at(i_ + 2) == '<')) {
        // A named group: the name runs to its closing mark.
        const char close = k == '\'' ? '\'' : '>';
        i_ += k == 'P' ? 3 : 2;
        const size_t end = p_.find(close, i_);
        if (end == std::string_view::npos || end == i_) return false;
        for (size_t n = i_; n < end; ++n)
          if (!isAsciiAlnum(at(n)) && at(n) != '_') return false;
        i_ = end + 1;
      } else {
        return false;  // options, conditions, recursion, comments
      }
    } else if (at(i_) == '*') {
      return false;  // a verb
    }
    return true;
  }

  // The bytes a sequence's matches are made of and the fewest they take:
  // the union over every item, optional or not, and the shortest branch.
  bool readSpanSequence(ByteSet& set, size_t& least, bool inGroup) {
    size_t shortest = kUnbounded, branch = 0;
    while (more()) {
      const unsigned char c = at(i_);
      if (c == '|') {
        shortest = std::min(shortest, branch);
        branch = 0;
        ++i_;
        continue;
      }
      if (c == ')') {
        if (!inGroup) return false;
        break;
      }
      size_t bytes = 0, times = 1;
      if (!readSpanItem(set, bytes) || !readQuantifier(times)) return false;
      branch = std::min(branch + std::min(bytes * std::min(times, kSpanCap), kSpanCap), kSpanCap);
    }
    least = std::min(shortest, branch);
    return true;
  }

  // An item's bytes and the fewest one occurrence takes; false where they
  // are not known (any character, \w and the like, a negated class).
  bool readSpanItem(ByteSet& set, size_t& bytes) {
    bytes = 1;
    const unsigned char c = at(i_);
    switch (c) {
      case '(': {
        bool lookAround = false;
        if (!readGroupOpening(lookAround)) return false;
        if (lookAround) {
          // Consumes nothing; read only to pass it.
          std::vector<ByteSet> ignored;
          if (!readSequence(ignored, true)) return false;
          bytes = 0;
        } else if (!readSpanSequence(set, bytes, true)) {
          return false;
        }
        if (at(i_) != ')') return false;
        ++i_;
        return true;
      }
      case '[': {
        ByteSet members;
        bool usable = false;
        if (!readClass(members, usable) || !usable) return false;
        set |= members;
        // Without an ASCII member, every character takes two bytes or more.
        if (members._Find_first() >= 0x80) bytes = 2;
        return true;
      }
      case '\\': {
        const unsigned char e = at(i_ + 1);
        if (!e || e >= 0x80) return false;
        i_ += 2;
        if (e == 'd') {
          for (char d = '0'; d <= '9'; ++d) set.set(static_cast<unsigned char>(d));
        } else if (std::strchr("bBAzZG", e)) {
          bytes = 0;  // an assertion
        } else if (isAsciiAlnum(e)) {
          return false;
        } else {
          set.set(e);
        }
        return true;
      }
      case '^':
      case '$':
        ++i_;
        bytes = 0;
        return true;
      case '.':
      case '*':
      case '+':
      case '?':
      case '{':
        return false;
      default:
        if (c < 0x80) {
          set.set(c);
          ++i_;
          return true;
        }
        addHighBytes(set);
        bytes = utf8Length(c);
        i_ += bytes;
        return i_ <= p_.size();
    }
  }

  // One member's code: an ASCII byte, 0x100 for a character beyond ASCII,
  // -1 for a class escape (\d adds its digits to set itself).
  bool readMember(int& code, ByteSet& set, bool& unknown) {
    const unsigned char c = at(i_);
    if (c == '\\') {
      const unsigned char e = at(i_ + 1);
      if (!e || e >= 0x80 || e == 'Q' || e == 'E') return false;
      i_ += 2;
      if (e == 'd') {
        for (char d = '0'; d <= '9'; ++d) set.set(static_cast<unsigned char>(d));
        code = -1;
      } else if (isAsciiAlnum(e)) {
        unknown = true;  // \w, \s, \x.., \p{..} and the like
        code = -1;
      } else {
        code = e;
      }
      return true;
    }
    if (c >= 0x80) {
      i_ += utf8Length(c);
      code = 0x100;
      return i_ <= p_.size();
    }
    ++i_;
    code = c;
    return true;
  }

  bool readClass(ByteSet& set, bool& usable) {
    ++i_;  // '['
    bool negated = false, unknown = false;
    if (at(i_) == '^') {
      negated = true;
      ++i_;
    }
    bool first = true;
    for (;;) {
      if (!more()) return false;
      const unsigned char c = at(i_);
      if (c == ']' && !first) {
        ++i_;
        break;
      }
      first = false;
      if (c == '[' && (at(i_ + 1) == ':' || at(i_ + 1) == '.' || at(i_ + 1) == '=')) {
        if (at(i_ + 1) != ':') return false;
        const size_t end = p_.find(":]", i_ + 2);
        if (end == std::string_view::npos) return false;
        i_ = end + 2;
        unknown = true;
        continue;
      }
      int low = 0;
      if (!readMember(low, set, unknown)) return false;
      if (at(i_) == '-' && at(i_ + 1) != ']' && low >= 0) {
        ++i_;
        int high = 0;
        if (!readMember(high, set, unknown)) return false;
        if (high < 0) return false;  // a range to a class escape
        if (low > high) return false;
        for (int b = low; b <= high && b < 0x80; ++b) set.set(static_cast<size_t>(b));
        if (high >= 0x80) addHighBytes(set);
        continue;
      }
      if (low == 0x100)
        addHighBytes(set);
      else if (low >= 0)
        set.set(static_cast<size_t>(low));
    }
    usable = !negated && !unknown && set.any();
    return true;
  }

  // At least how often the item just read occurs: 1 without a quantifier.
  // most (when asked): at most how often, kUnbounded without a bound.
  bool readQuantifier(size_t& least, size_t* most = nullptr) {
    size_t ignored = 0;
    size_t& upper = most ? *most : ignored;
    upper = 1;
    const unsigned char c = at(i_);
    if (c == '?' || c == '*') {
      least = 0;
      upper = c == '?' ? 1 : kUnbounded;
      ++i_;
    } else if (c == '+') {
      least = 1;
      upper = kUnbounded;
      ++i_;
    } else if (c == '{') {
      size_t k = i_ + 1, n = 0;
      if (!(at(k) >= '0' && at(k) <= '9')) return false;
      for (; at(k) >= '0' && at(k) <= '9' && n < 100000; ++k) n = n * 10 + (at(k) - '0');
      upper = n;
      if (at(k) == ',') {
        ++k;
        if (!(at(k) >= '0' && at(k) <= '9')) upper = kUnbounded;
        size_t m = 0;
        for (; at(k) >= '0' && at(k) <= '9' && m < 100000; ++k) m = m * 10 + (at(k) - '0');
        if (upper != kUnbounded) upper = m;
      }
      if (at(k) != '}') return false;
      i_ = k + 1;
      least = n;
    } else {
      return true;
    }
    if (at(i_) == '+' || at(i_) == '?') ++i_;  // possessive or lazy
    return true;
  }

  std::string_view p_;
  size_t i_ = 0;
};

}  // namespace

std::vector<ByteSet> requiredByteSets(std::string_view pattern) {
  std::vector<ByteSet> sets;
  Reader reader(pattern);
  if (!reader.readAll(sets)) return {};
  // One set per distinct requirement is enough.
  std::vector<ByteSet> distinct;
  for (const ByteSet& set : sets) {
    bool seen = false;
    for (const ByteSet& kept : distinct) seen = seen || kept == set;
    if (!seen) distinct.push_back(set);
  }
  return distinct;
}

bool findAnchor(std::string_view pattern, SAnchor& anchor) {
  anchor = SAnchor();
  {
    ByteSet span;
    size_t least = 0;
    if (Reader(pattern).readSpan(span, least) && least > 0) {
      anchor.span = span;
      anchor.spanLeast = least;
    }
  }
  // What a later start of the subject could change: look-behinds, word
  // boundaries, the subject's start and the match start reset.
  for (const char* mark : {"(?<=", "(?<!", "\\b", "\\B", "\\A", "\\G", "\\K", "^"})
    if (pattern.find(mark) != std::string_view::npos) return false;
  std::vector<ByteSet> sets;
  if (!Reader(pattern).readAll(sets)) return false;  // syntax the reading follows, all of it
  Reader reader(pattern);
  ByteSet set;
  size_t before = 0;
  if (!reader.readAnchor(set, before) || set.none()) return false;
  anchor.set = set;
  anchor.before = before;
  anchor.valid = true;
  return true;
}

size_t firstSpan(const ByteSet& set, size_t least, std::string_view text) {
  if (least == 0) return 0;
  // Each window of least bytes is read from its end: a byte outside the set
  // rules out every window holding it, so the next starts just past it.
  size_t start = 0;
  while (text.size() - start >= least) {
    size_t end = start + least;
    while (end > start && set.test(static_cast<unsigned char>(text[end - 1]))) --end;
    if (end == start) return start;
    start = end;
  }
  return std::string_view::npos;
}

size_t anchorSkip(const SAnchor& anchor, std::string_view text) {
  // A match lies in a span.
  if (firstSpan(anchor.span, anchor.spanLeast, text) == std::string_view::npos) return std::string_view::npos;
  if (!anchor.valid) return 0;
  size_t at = 0;
  if (const int only = onlyMember(anchor.set); only >= 0) {
    const void* hit = text.empty() ? nullptr : std::memchr(text.data(), only, text.size());
    at = hit ? static_cast<size_t>(static_cast<const char*>(hit) - text.data()) : text.size();
  } else {
    while (at < text.size() && !anchor.set.test(static_cast<unsigned char>(text[at]))) ++at;
  }
  if (at == text.size()) return std::string_view::npos;
  size_t skip = at > anchor.before ? at - anchor.before : 0;
  // Never inside a character: the search starts where the text's did.
  while (skip > 0 && (static_cast<unsigned char>(text[skip]) & 0xC0) == 0x80) --skip;
  return skip;
}

bool holdsRequiredBytes(const std::vector<ByteSet>& sets, std::string_view text) {
  if (text.empty()) return sets.empty();
  for (const ByteSet& set : sets) {
    bool found = false;
    if (const int only = onlyMember(set); only >= 0) {
      found = std::memchr(text.data(), only, text.size()) != nullptr;
    } else {
      for (const char c : text)
        if (set.test(static_cast<unsigned char>(c))) {
          found = true;
          break;
        }
    }
    if (!found) return false;
  }
  return true;
}

}  // namespace CloudUtils
