// The host-interleaved URL order against the pass-by-pass definition.
#include <gtest/gtest.h>

#include <deque>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engines/clouddata/host_interleave.h"
#include "support/test_host.h"

namespace {

class HostInterleave : public orvel_test::TestHostFixture {};

// Passes over the hosts; each takes the first untaken URL containing it.
std::vector<std::string> byPasses(const std::vector<std::string>& urls, const std::vector<std::string>& hosts) {
  std::vector<std::string> out;
  std::vector<bool> taken(urls.size(), false);
  if (urls.empty()) return out;
  for (;;) {
    bool took = false;
    for (const std::string& h : hosts) {
      for (size_t u = 0; u < urls.size(); ++u)
        if (!taken[u] && urls[u].find(h) != std::string::npos) {
          taken[u] = true;
          out.push_back(urls[u]);
          took = true;
          break;
        }
      if (out.size() == urls.size()) return out;
    }
    if (!took) return out;
  }
}

std::vector<std::string> interleaved(const std::vector<std::string>& urls, const std::vector<std::string>& hosts) {
  std::deque<ascommon::sstring> storage;
  CloudUtils::TextRefs u, h;
  for (const std::string& s : urls) u.push_back(&storage.emplace_back(s.c_str()));
  for (const std::string& s : hosts) h.push_back(&storage.emplace_back(s.c_str()));
  std::vector<std::string> out;
  for (uint32_t i : CloudUtils::interleaveByHost(u, h)) out.push_back(urls[i]);
  return out;
}

TEST_F(HostInterleave, Examples) {
  const struct {
    std::vector<std::string> urls, hosts, expected;
  } cases[] = {
      // Two URLs on one host, three on another.
      {{"http://a.com/1", "http://a.com/2", "http://b.org/1", "http://b.org/2", "http://b.org/3"},
       {"a.com", "b.org"},
       {"http://a.com/1", "http://b.org/1", "http://a.com/2", "http://b.org/2", "http://b.org/3"}},
      // A URL that holds no host is left out.
      {{"http://a.com/1", "http://z.net/"}, {"a.com"}, {"http://a.com/1"}},
      // A host inside another host's URL competes for it.
      {{"http://a.com/?r=b.org", "http://b.org/x"},
       {"a.com", "b.org"},
       {"http://a.com/?r=b.org", "http://b.org/x"}},
      {{"http://a.com/?r=b.org", "http://b.org/x"}, {"b.org"}, {"http://a.com/?r=b.org", "http://b.org/x"}},
      // A host that is part of another host.
      {{"http://ab.com/1", "http://b.com/1", "http://b.com/2"},
       {"ab.com", "b.com"},
       {"http://ab.com/1", "http://b.com/1", "http://b.com/2"}},
      {{}, {"a.com"}, {}},
      {{"http://a.com/"}, {}, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(interleaved(c.urls, c.hosts), c.expected);
    EXPECT_EQ(byPasses(c.urls, c.hosts), c.expected);
  }
}

// Random small worlds over a tiny alphabet, where hosts occur inside each
// other and inside foreign URLs all the time.
TEST_F(HostInterleave, MatchesThePassesOnRandomWorlds) {
  std::mt19937 random(26);
  auto word = [&](size_t maxLength) {
    std::string s;
    const size_t n = 1 + random() % maxLength;
    for (size_t i = 0; i < n; ++i) s += "ab."[random() % 3];
    return s;
  };
  for (int round = 0; round < 500; ++round) {
    std::set<std::string> hostSet, urlSet;
    const size_t hosts = random() % 6, urls = random() % 12;
    for (size_t i = 0; i < hosts; ++i) hostSet.insert(word(4));
    for (size_t i = 0; i < urls; ++i) urlSet.insert(word(9));
    const std::vector<std::string> h(hostSet.begin(), hostSet.end()), u(urlSet.begin(), urlSet.end());
    ASSERT_EQ(interleaved(u, h), byPasses(u, h)) << "round " << round;
  }
}

TEST_F(HostInterleave, ManyUrlsOnOneHostAndManyHosts) {
  std::vector<std::string> urls, hosts;
  for (int i = 0; i < 3000; ++i) urls.push_back("http://big.example/" + std::to_string(100000 + i));
  for (int i = 0; i < 300; ++i) {
    hosts.push_back("h" + std::to_string(1000 + i) + ".net");
    urls.push_back("http://h" + std::to_string(1000 + i) + ".net/");
  }
  hosts.push_back("big.example");
  std::sort(urls.begin(), urls.end());
  std::sort(hosts.begin(), hosts.end());
  const std::vector<std::string> got = interleaved(urls, hosts);
  ASSERT_EQ(got.size(), urls.size());
  // The first pass gives every host one URL.
  std::set<std::string> firstHosts;
  for (size_t i = 0; i < hosts.size(); ++i) firstHosts.insert(got[i].substr(7, got[i].find('/', 7) - 7));
  EXPECT_EQ(firstHosts.size(), hosts.size());
  // Then the one host that has URLs left, in URL order.
  for (size_t i = hosts.size(); i + 1 < got.size(); ++i) EXPECT_LT(got[i], got[i + 1]);
}

}  // namespace
