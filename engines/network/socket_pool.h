// The process-wide pool of idle UDP sockets of the DNS querists.
//
// A first-in first-out queue of at most kCapacity records; a socket added to
// a full pool is closed instead. A record is handed out only for the server
// (address and port) it was made for: the oldest record of that server. The
// pool owns the sockets it holds and closes them when it is destroyed (for
// the process-wide pool, at the end of the process). Records live in the
// pool itself, so it never allocates.
//
// Threads: every operation takes the pool's lock exclusively; the
// process-wide pool is made once, by the first caller of instance().
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/shared_locker.h"
#include "engines/network/udp_socket.h"

struct SPooledSocket {
  network::SocketHandle socket = network::kInvalidSocket;
  char server[16] = {};  // the server's dotted address
  uint32_t port = 0;
  network::SIPv4Endpoint endpoint;
};

class CSocketPool {
 public:
  static constexpr size_t kCapacity = 50;
  static constexpr int32_t kEmpty = -400;

  CSocketPool() = default;
  ~CSocketPool();
  CSocketPool(const CSocketPool&) = delete;
  CSocketPool& operator=(const CSocketPool&) = delete;

  static CSocketPool& instance();

  // Keeps the record's socket, or closes it when the pool is full.
  void add(const SPooledSocket& record);
  // Moves the oldest record for server out: 0, or -400 when there is none.
  int32_t get(const network::SIPv4Endpoint& server, SPooledSocket* record);
  size_t size();

 private:
  ascommon::shared_locker lock_;
  SPooledSocket records_[kCapacity];
  size_t count_ = 0;
};
