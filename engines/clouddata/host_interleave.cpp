#include "engines/clouddata/host_interleave.h"

#include <unordered_map>

namespace CloudUtils {

namespace {

constexpr uint32_t kNone = UINT32_MAX;

template <typename T>
using HostVector = std::vector<T, ascommon::host_allocator<T>>;

// Aho-Corasick automaton over the hosts.
class HostMatcher {
 public:
  explicit HostMatcher(const TextRefs& hosts) {
    nodes_.push_back(Node{});
    for (uint32_t h = 0; h < hosts.size(); ++h) {
      const ascommon::sstring& host = *hosts[h];
      if (host.empty()) continue;
      uint32_t node = 0;
      for (size_t i = 0; i < host.length(); ++i) {
        const uint64_t key = edgeKey(node, static_cast<unsigned char>(host.c_str()[i]));
        auto found = edges_.find(key);
        if (found == edges_.end()) {
          nodes_.push_back(Node{});
          found = edges_.emplace(key, static_cast<uint32_t>(nodes_.size() - 1)).first;
        }
        node = found->second;
      }
      nodes_[node].host = h;  // hosts are distinct: one per node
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
  };

  static uint64_t edgeKey(uint32_t node, unsigned char byte) { return (static_cast<uint64_t>(node) << 8) | byte; }

  uint32_t child(uint32_t node, unsigned char byte) const {
    auto found = edges_.find(edgeKey(node, byte));
    return found == edges_.end() ? kNone : found->second;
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
    HostVector<HostVector<std::pair<unsigned char, uint32_t>>> children(nodes_.size());
    for (const auto& [key, node] : edges_)
      children[static_cast<uint32_t>(key >> 8)].emplace_back(static_cast<unsigned char>(key & 0xFF), node);
    queue.push_back(0);
    for (size_t q = 0; q < queue.size(); ++q) {
      const uint32_t parent = queue[q];
      for (const auto& [byte, node] : children[parent]) {
        if (parent != 0) {
          uint32_t f = nodes_[parent].fail;
          uint32_t next;
          while ((next = child(f, byte)) == kNone && f != 0) f = nodes_[f].fail;
          nodes_[node].fail = next != kNone && next != node ? next : 0;
        }
        const uint32_t f = nodes_[node].fail;
        nodes_[node].output = nodes_[f].host != kNone ? f : nodes_[f].output;
        queue.push_back(node);
      }
    }
  }

  HostVector<Node> nodes_;
  std::unordered_map<uint64_t, uint32_t, std::hash<uint64_t>, std::equal_to<uint64_t>,
                     ascommon::host_allocator<std::pair<const uint64_t, uint32_t>>>
      edges_;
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
