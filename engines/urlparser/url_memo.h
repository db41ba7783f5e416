// What was worked out for the URL records of one walk, by record content, so
// that a URL repeated all over a message is decoded and parsed once: a
// record that is sameAs (url_record.h) one already seen finds that one's
// value. Keys view the records' URL texts: the records must outlive the memo
// and stay unchanged while it is used.
//
// Work per look-up is one hash of the URL text and at most kMaxVariants
// record comparisons: records that share a URL text but differ otherwise
// beyond that many are simply not remembered (they are worked out each
// time, as without a memo). Not thread-safe: one walk, one memo.
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "common/host_alloc.h"
#include "engines/urlparser/url_record.h"

namespace urlutils {

template <class Value>
class TUrlMemo {
 public:
  static constexpr size_t kMaxVariants = 4;

  // The value remembered for a record like this one, or null.
  const Value* find(const TUrl& record) const {
    const auto found = m_map.find(keyOf(record));
    if (found == m_map.end()) return nullptr;
    for (size_t i = 0; i < found->second.count; ++i)
      if (found->second.records[i]->sameAs(record)) return &found->second.values[i];
    return nullptr;
  }

  // Remembers value for record (moved in) and answers where it is kept;
  // null, value left as it was, when the text has too many variants. A like
  // record known already keeps its value.
  const Value* add(const TUrl& record, Value&& value) {
    Entry& entry = m_map[keyOf(record)];
    for (size_t i = 0; i < entry.count; ++i)
      if (entry.records[i]->sameAs(record)) return &entry.values[i];
    if (entry.count == kMaxVariants) return nullptr;
    entry.records[entry.count] = &record;
    entry.values[entry.count] = std::move(value);
    return &entry.values[entry.count++];
  }

 private:
  struct Entry {
    const TUrl* records[kMaxVariants] = {};
    Value values[kMaxVariants] = {};
    size_t count = 0;
  };

  static std::string_view keyOf(const TUrl& record) {
    const char* text = record.urlText.c_str();
    return text ? std::string_view(text, record.urlText.length()) : std::string_view();
  }

  std::unordered_map<std::string_view, Entry, std::hash<std::string_view>, std::equal_to<std::string_view>,
                     ascommon::host_allocator<std::pair<const std::string_view, Entry>>>
      m_map;
};

}  // namespace urlutils
