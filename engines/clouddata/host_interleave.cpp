#include "engines/clouddata/host_interleave.h"

#include <array>

namespace CloudUtils {

namespace {

constexpr uint32_t kNone = UINT32_MAX;

template <typename T>
using HostVector = std::vector<T, ascommon::host_allocator<T>>;

// Aho-Corasick automaton over the hosts. Children are sibling lists in
// ascending byte order (hosts come sorted, so each insertion appends or
// walks an existing path); the root's children are a direct table.
class HostMatcher {
 public:
  explicit HostMatcher(const TextRefs& hosts) {
    rootChild_.fill(kNone);
    nodes_.push_back(Node{});
    for (uint32_t h = 0; h < hosts.size(); ++h) {
      const ascommon::sstring& host = *hosts[h];
      uint32_t node = 0;
      for (size_t i = 0; i < host.length(); ++i) node = childOrNew(node, static_cast<unsigned char>(host.c_str()[i]));
      if (node != 0) nodes_[node].host = h;  // hosts are distinct: one per node
    }
    link();
  }

  // Calls found(host) once for each host that occurs in text.
  template <typename F>
  void scan(const ascommon::sstring& text, uint32_t stamp, F&& found) {
    uint32_t state = 0;
    for (size_t i = 0; i < text.length(); ++i) {
      state = step(state, static_cast<unsigned char>(text.c_str()[i]));
      // The hosts ending here, longest first; a host seen before in this
      // text had its shorter ones reported with it.
      for (uint32_t n = nodes_[state].host != kNone ? state : nodes_[state].output; n != kNone;
           n = nodes_[n].output) {
        if (nodes_[n].stamp == stamp) break;
        nodes_[n].stamp = stamp;
        found(nodes_[n].host);
      }
    }
  }

 private:
  struct Node {
    uint32_t host = kNone;
    uint32_t fail = 0;
    uint32_t output = kNone;  // nearest proper suffix node that ends a host
    uint32_t stamp = kNone;
    uint32_t firstChild = kNone;
    uint32_t nextSibling = kNone;
    unsigned char byte = 0;
  };

  uint32_t child(uint32_t node, unsigned char byte) const {
    if (node == 0) return rootChild_[byte];
    for (uint32_t c = nodes_[node].firstChild; c != kNone; c = nodes_[c].nextSibling) {
      if (nodes_[c].byte == byte) return c;
      if (nodes_[c].byte > byte) break;
    }
    return kNone;
  }

  uint32_t childOrNew(uint32_t node, unsigned char byte) {
    const uint32_t found = child(node, byte);
    if (found != kNone) return found;
    const auto created = static_cast<uint32_t>(nodes_.size());
    Node fresh;
    fresh.byte = byte;
    if (node == 0) {
      rootChild_[byte] = created;
      nodes_.push_back(fresh);
      return created;
    }
    // Keep the siblings in ascending byte order.
    uint32_t previous = kNone;
    uint32_t next = nodes_[node].firstChild;
    while (next != kNone && nodes_[next].byte < byte) {
      previous = next;
      next = nodes_[next].nextSibling;
    }
    fresh.nextSibling = next;
    nodes_.push_back(fresh);
    (previous == kNone ? nodes_[node].firstChild : nodes_[previous].nextSibling) = created;
    return created;
  }

  uint32_t step(uint32_t state, unsigned char byte) const {
    for (;;) {
      const uint32_t next = child(state, byte);
      if (next != kNone) return next;
      if (state == 0) return 0;
      state = nodes_[state].fail;
    }
  }

  // Failure and output links, breadth first.
  void link() {
    HostVector<uint32_t> queue;
    for (uint32_t node : rootChild_)
      if (node != kNone) queue.push_back(node);  // fail and output stay the root's
    for (size_t q = 0; q < queue.size(); ++q) {
      const uint32_t parent = queue[q];
      for (uint32_t node = nodes_[parent].firstChild; node != kNone; node = nodes_[node].nextSibling) {
        const unsigned char byte = nodes_[node].byte;
        uint32_t f = nodes_[parent].fail;
        uint32_t next;
        while ((next = child(f, byte)) == kNone && f != 0) f = nodes_[f].fail;
        const uint32_t fail = next != kNone ? next : 0;
        nodes_[node].fail = fail;
        nodes_[node].output = nodes_[fail].host != kNone ? fail : nodes_[fail].output;
        queue.push_back(node);
      }
    }
  }

  HostVector<Node> nodes_;
  std::array<uint32_t, 256> rootChild_;
};

}  // namespace

IndexList interleaveByHost(const TextRefs& urls, const TextRefs& hosts) {
  IndexList order;
  if (urls.empty() || hosts.empty()) return order;
  // For every host, the URLs that contain it, in URL order.
  HostVector<IndexList> containing(hosts.size());
  HostMatcher matcher(hosts);
  for (uint32_t u = 0; u < urls.size(); ++u)
    matcher.scan(*urls[u], u, [&](uint32_t host) { containing[host].push_back(u); });

  HostVector<uint8_t> taken(urls.size(), 0);
  HostVector<size_t> next(hosts.size(), 0);
  IndexList active;  // hosts that may still take a URL, in host order
  for (uint32_t h = 0; h < hosts.size(); ++h)
    if (!containing[h].empty()) active.push_back(h);
  order.reserve(urls.size());
  while (!active.empty() && order.size() < urls.size()) {
    size_t kept = 0;
    for (size_t a = 0; a < active.size() && order.size() < urls.size(); ++a) {
      const uint32_t h = active[a];
      const IndexList& list = containing[h];
      size_t& i = next[h];
      while (i < list.size() && taken[list[i]]) ++i;
      if (i == list.size()) continue;  // runs out: leaves the passes
      taken[list[i]] = 1;
      order.push_back(list[i]);
      ++i;
      active[kept++] = h;
    }
    active.resize(kept);
  }
  return order;
}

}  // namespace CloudUtils
