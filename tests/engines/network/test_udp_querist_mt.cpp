// Many threads querying through one querist and the process-wide socket
// pool, against scripted servers of the test's own on 127.0.0.1.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "engines/network/socket_pool.h"
#include "engines/network/udp_querist.h"
#include "support/udp_responder.h"

namespace {

using orvel_test::Bytes;
using orvel_test::UdpResponder;
using orvel_test::UdpSend;

// Listed when the question's first label is even, else not listed.
std::vector<UdpSend> byParity(const Bytes& query) {
  // The name must begin with digits: std::stoi throws on anything else. 1003.bl.test gives 1003,
  // which is odd, so the reply carries rcode 3 and no address.
  std::string name = orvel_test::questionOf(query);
  int number = std::stoi(name.substr(0, name.find('.')));
  if (number % 2 == 0) return {{orvel_test::dnsReply(query, {.addresses = {0x7F000002}})}};
  return {{orvel_test::dnsReply(query, {.rcode = 3})}};
}

TEST(UdpQueristThreads, ConcurrentQueriesGetTheirOwnAnswers) {
  UdpResponder a(byParity);
  UdpResponder b(byParity);
  ascommon::DnsServerList servers[2];
  for (int i = 0; i < 2; ++i) {
    ascommon::DNS_SERVER_DATA server;
    server.address = "127.0.0.1";
    server.port = i == 0 ? a.port() : b.port();
    ASSERT_EQ(servers[i].add(server), 0);
  }
  UDPQuerist querist;
  querist.setTimeout(2000);
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    // All locals but t are captured by reference, so they must outlive the threads. t is copied
    // because the loop changes it.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 40; ++i) {
        // With i below 40 the names of different threads don't overlap: t = 2, i = 5 asks for
        // 2005.bl.test. As t * 1000 is even, number and i share their parity, so servers[0] gets
        // the even names and servers[1] the odd ones.
        int number = t * 1000 + i;
        std::string name = std::to_string(number) + ".bl.test";
        ascommon::CArray<ascommon::sstring> answers;
        uint64_t average = 0;
        uint8_t timedOut = 0;
        int32_t code = (i % 3 == 2)
                           ? querist.queryMany(name.c_str(), &servers[i % 2], nullptr, &answers)
                           : querist.query(name.c_str(), &servers[i % 2], &average, &timedOut, &answers);
        int32_t expected = number % 2 == 0 ? -516 : -500;
        // An answer meant for another query shows as a wrong code or a wrong count of addresses.
        if (code != expected || answers.getSize() != (number % 2 == 0 ? 1u : 0u)) ++wrong;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_LE(CSocketPool::instance().size(), CSocketPool::kCapacity);
}

TEST(UdpQueristThreads, PoolUnderContention) {
  CSocketPool pool;
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&, t] {
      // One endpoint per thread, port 6002 for t = 2, so a record handed to the wrong thread can
      // be told by its endpoint.
      const network::SIPv4Endpoint mine{0x7F000001, static_cast<uint16_t>(6000 + t)};
      for (int i = 0; i < 200; ++i) {
        SPooledSocket record;
        // A nonzero result means no pooled socket for this endpoint; the thread then opens one and
        // fills in the endpoint that later lookups go by.
        if (pool.get(mine, &record) != 0) {
          if (network::openUdpSocket(&record.socket) != 0) {
            ++wrong;
            continue;
          }
          record.endpoint = mine;
        }
        if (!(record.endpoint == mine)) ++wrong;
        pool.add(record);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
  // Up to 1200 records are added in total, yet the pool must stay within its capacity.
  EXPECT_LE(pool.size(), CSocketPool::kCapacity);
}

}  // namespace
