#include "engines/network/socket_pool.h"

#include "common/as_services.h"

CSocketPool::~CSocketPool() {
  while (count_ > 0) {
    --count_;
    network::closeSocket(records_[count_].socket);
    AS_TRACE(AS_TRACE_ERROR, "[SOCKET DESTRUCTOR] deleting..[socket poll has %d sockets left] ",
             static_cast<int>(count_));
  }
}

CSocketPool& CSocketPool::instance() {
  static CSocketPool pool;
  return pool;
}

void CSocketPool::add(const SPooledSocket& record) {
  ascommon::auto_locker hold(&lock_, ascommon::auto_locker::kExclusive);
  if (count_ >= kCapacity) {
    network::closeSocket(record.socket);
    AS_TRACE(AS_TRACE_INFO, "[SOCKET ADD] closed current socket");
    return;
  }
  records_[count_++] = record;
  AS_TRACE(AS_TRACE_INFO, "[SOCKET ADD] push [Pool has %d sockets]", static_cast<int>(count_));
}

int32_t CSocketPool::get(const network::SIPv4Endpoint& server, SPooledSocket* record) {
  ascommon::auto_locker hold(&lock_, ascommon::auto_locker::kExclusive);
  for (size_t i = 0; i < count_; ++i) {
    if (!(records_[i].endpoint == server)) continue;
    *record = records_[i];
    for (size_t j = i + 1; j < count_; ++j) records_[j - 1] = records_[j];
    records_[--count_] = SPooledSocket{};
    AS_TRACE(AS_TRACE_INFO, "[SOCKET GET] pop [Pool has %d sockets left]", static_cast<int>(count_));
    return 0;
  }
  AS_TRACE(AS_TRACE_INFO, "[SOCKET GET] pop [socket not found] ");
  return kEmpty;
}

size_t CSocketPool::size() {
  ascommon::auto_locker hold(&lock_, ascommon::auto_locker::kExclusive);
  return count_;
}
