// The pool of idle sockets: first in, first out, at most 50, each socket
// only for its own server.
#include "engines/network/socket_pool.h"

#include <gtest/gtest.h>

#include <fcntl.h>

#include <vector>

#include "support/test_host.h"

namespace {

bool isOpen(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

SPooledSocket recordFor(uint32_t address, uint16_t port) {
  SPooledSocket record;
  EXPECT_EQ(network::openUdpSocket(&record.socket), 0);
  record.endpoint = network::SIPv4Endpoint{address, port};
  record.port = port;
  return record;
}

class SocketPool : public orvel_test::TestHostFixture {};

TEST_F(SocketPool, TheFiftyFirstSocketIsClosed) {
  std::vector<int> kept;
  {
    CSocketPool pool;
    for (size_t i = 0; i < CSocketPool::kCapacity; ++i) {
      SPooledSocket record = recordFor(0x7F000001, 5300);
      kept.push_back(record.socket);
      pool.add(record);
    }
    EXPECT_EQ(pool.size(), 50u);
    SPooledSocket extra = recordFor(0x7F000001, 5300);
    host().clearTraces();
    pool.add(extra);
    EXPECT_FALSE(isOpen(extra.socket));
    EXPECT_EQ(pool.size(), 50u);
    auto traces = host().traces();
    ASSERT_EQ(traces.size(), 1u);
    EXPECT_NE(traces[0].text.find("[SOCKET ADD] closed current socket"), std::string::npos);
    for (int fd : kept) EXPECT_TRUE(isOpen(fd));
  }
  // The pool closes what it holds when it goes.
  for (int fd : kept) EXPECT_FALSE(isOpen(fd));
}

TEST_F(SocketPool, OldestRecordOfTheServerAsked) {
  CSocketPool pool;
  const network::SIPv4Endpoint a{0x7F000001, 5301};
  const network::SIPv4Endpoint b{0x7F000001, 5302};
  SPooledSocket a1 = recordFor(a.address, a.port);
  SPooledSocket b1 = recordFor(b.address, b.port);
  SPooledSocket a2 = recordFor(a.address, a.port);
  pool.add(a1);
  pool.add(b1);
  pool.add(a2);
  SPooledSocket got;
  ASSERT_EQ(pool.get(a, &got), 0);
  EXPECT_EQ(got.socket, a1.socket);
  ASSERT_EQ(pool.get(a, &got), 0);
  EXPECT_EQ(got.socket, a2.socket);
  network::closeSocket(a1.socket);
  network::closeSocket(a2.socket);
  // No socket for a server the pool has none for, even when it holds others.
  EXPECT_EQ(pool.get(a, &got), -400);
  EXPECT_EQ(pool.get(network::SIPv4Endpoint{0x7F000002, 5302}, &got), -400);
  EXPECT_EQ(pool.size(), 1u);
  ASSERT_EQ(pool.get(b, &got), 0);
  EXPECT_EQ(got.socket, b1.socket);
  network::closeSocket(b1.socket);
  EXPECT_EQ(pool.get(b, &got), -400);
}

}  // namespace
