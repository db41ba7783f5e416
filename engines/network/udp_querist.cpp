#include "engines/network/udp_querist.h"

#include <cerrno>
#include <cstdio>
#include <memory>
#include <new>

#include "common/as_services.h"
#include "common/inet_addr.h"
#include "engines/network/socket_pool.h"

namespace {

const char* textOf(const ascommon::sstring& text) { return text.isNull() ? "" : text.c_str(); }

}  // namespace

bool UDPQuerist::serverEndpoint(const ascommon::DNS_SERVER_DATA& server, network::SIPv4Endpoint* endpoint) {
  uint32_t address;
  if (server.address.isNull() || server.port == 0 || server.port > 0xFFFF) return false;
  if (!ascommon::parseInetAddr(server.address.c_str(), server.address.length(), &address)) return false;
  *endpoint = network::SIPv4Endpoint{address, static_cast<uint16_t>(server.port)};
  return true;
}

int32_t UDPQuerist::initSocket(const ascommon::DNS_SERVER_DATA& server, network::SocketHandle* socket,
                               network::SIPv4Endpoint* endpoint, int* error) {
  *socket = network::kInvalidSocket;
  *error = 0;
  if (!serverEndpoint(server, endpoint)) {
    *error = EINVAL;
    return -1;
  }
  *error = network::openUdpSocket(socket);
  return *error == 0 ? 0 : -1;
}

UDPQuerist::SWaitResult UDPQuerist::awaitReply(network::SocketHandle socket,
                                               const network::SIPv4Endpoint& server,
                                               const SDnsQuery& request, SDnsQuery& reply) {
  SWaitResult result;
  uint64_t timeout = getTimeout();
  uint64_t start = ascommon::platform::tickCountMs();
  for (bool first = true;; first = false) {
    uint64_t spent = ascommon::platform::tickCountMs() - start;
    uint64_t remaining = spent >= timeout ? 0 : timeout - spent;
    if (remaining == 0 && !first) {
      result.kind = result.rejected != 0 ? Wait::kRejected : Wait::kTimeout;
      return result;
    }
    int ready = network::waitReadable(socket, remaining, &result.error);
    AS_TRACE(AS_TRACE_ERROR, "x_select returned: (%d)", ready);
    switch (ready) {
      case 0:
        result.kind = result.rejected != 0 ? Wait::kRejected : Wait::kTimeout;
        return result;
      case -1:
        result.kind = Wait::kNetworkDown;
        return result;
      case -2:
        result.kind = Wait::kWaitError;
        return result;
      case 1:
        break;
      default:
        result.kind = Wait::kNotReady;
        return result;
    }
    network::SIPv4Endpoint from;
    size_t received = 0;
    int error = network::receiveDatagram(socket, reply.packet, sizeof reply.packet, &received, &from);
    if (error == EAGAIN || error == EWOULDBLOCK) continue;
    if (error != 0) {
      result.error = error;
      result.kind = Wait::kReceiveError;
      return result;
    }
    if (!(from == server)) {
      AS_TRACE(AS_TRACE_DIAG, "dropped a datagram that did not come from the queried server");
      continue;
    }
    reply.length = received;
    if (!parseReply(reply) || reply.notResponse) {
      result.rejected = kDnsBadName;
    } else if (!matchesRequest(reply, request)) {
      result.rejected = kDnsWrongId;
    } else {
      result.kind = Wait::kAccepted;
      return result;
    }
    AS_TRACE(AS_TRACE_DIAG, "dropped a reply that does not answer the query (%d)", result.rejected);
  }
}

int32_t UDPQuerist::query(const char* name, const ascommon::DnsServerList* servers, uint64_t* averageMs,
                          uint8_t* timedOut, ascommon::CArray<ascommon::sstring>* answers) {
  uint64_t start = ascommon::platform::tickCountMs();
  uint64_t tried = 0;
  uint8_t ignoredFlag;
  if (!timedOut) timedOut = &ignoredFlag;
  if (averageMs) *averageMs = 0;
  auto finish = [&](int32_t code) {
    if (averageMs) *averageMs = (ascommon::platform::tickCountMs() - start) / (tried ? tried : 1);
    return code;
  };

  if (checkNameLength(name) != 0) return finish(kDnsBadName);
  // The records are large: keep them off the caller's stack.
  std::unique_ptr<SDnsQuery> request(new (std::nothrow) SDnsQuery);
  std::unique_ptr<SDnsQuery> reply(new (std::nothrow) SDnsQuery);
  if (!request || !reply) return finish(kDnsNoMemory);
  int32_t built = buildRequest(name, *request);
  if (built != 0) return finish(built);
  ascommon::DnsServerList own;
  if (!servers) {
    own = getServers();
    servers = &own;
  }
  if (servers->isEmpty()) return finish(0);

  CSocketPool& pool = CSocketPool::instance();
  int32_t result = 0;
  for (const ascommon::DNS_SERVER_DATA& server : *servers) {
    ++tried;
    SPooledSocket record;
    int error = 0;
    if (!serverEndpoint(server, &record.endpoint)) {
      AS_TRACE(AS_TRACE_ERROR, "InitSocket failed: %d", EINVAL);
      result = kDnsSocketError;
      continue;
    }
    if (pool.get(record.endpoint, &record) == 0) {
      network::discardPending(record.socket);  // late replies to an earlier query
    } else if ((error = network::openUdpSocket(&record.socket)) != 0) {
      AS_TRACE(AS_TRACE_ERROR, "InitSocket failed: %d", error);
      result = kDnsSocketError;
      continue;
    } else {
      std::snprintf(record.server, sizeof record.server, "%s", textOf(server.address));
      record.port = server.port;
    }
    AS_TRACE(AS_TRACE_ERROR, "Try number %d with DNS server %s", 0, textOf(server.address));
    error = network::sendDatagram(record.socket, record.endpoint, request->packet, request->length);
    if (error != 0) {
      AS_TRACE(AS_TRACE_ERROR, "x_sendto failed with code: %d", error);
      network::closeSocket(record.socket);
      result = kDnsSocketError;
      continue;
    }
    SWaitResult wait = awaitReply(record.socket, record.endpoint, *request, *reply);
    switch (wait.kind) {
      case Wait::kTimeout:
        AS_TRACE(AS_TRACE_ERROR, ": Timeout reached for %s", name);
        *timedOut = 1;
        result = kDnsTimeout;
        break;
      case Wait::kNetworkDown:
        result = kDnsSocketError;
        break;
      case Wait::kWaitError:
        result = kDnsBadName;
        break;
      case Wait::kNotReady:
        *timedOut = 0;
        result = kDnsTimeout;
        break;
      case Wait::kReceiveError:
        *timedOut = 0;
        AS_TRACE(AS_TRACE_ERROR, "x_recvfrom failed with code %d", wait.error);
        result = kDnsSocketError;
        break;
      case Wait::kRejected:
      case Wait::kAccepted:
        *timedOut = 0;
        pool.add(record);
        record.socket = network::kInvalidSocket;
        result = wait.kind == Wait::kAccepted ? checkReply(*reply, *request, answers) : wait.rejected;
        if (result != kDnsWrongId) return finish(result);
        break;
    }
    network::closeSocket(record.socket);
  }
  return finish(result);
}

int32_t UDPQuerist::exchangeWithServer(const SDnsQuery& request, const ascommon::DNS_SERVER_DATA& server,
                                       SDnsServerResult* record, ascommon::CArray<ascommon::sstring>* answers) {
  SDnsServerResult ignored;
  if (!record) record = &ignored;
  network::SocketHandle socket;
  network::SIPv4Endpoint endpoint;
  int error = 0;
  if (initSocket(server, &socket, &endpoint, &error) != 0) {
    AS_TRACE(AS_TRACE_ERROR, "InitSocket failed: %d", error);
    record->error = error;
    return kDnsSocketError;
  }
  struct Closer {
    network::SocketHandle socket;
    ~Closer() { network::closeSocket(socket); }
  } closer{socket};

  ascommon::STimeStamp start{};
  ascommon::timeStamp(&start);
  AS_TRACE(AS_TRACE_ERROR, "Try with DNS server %s", textOf(server.address));
  error = network::sendDatagram(socket, endpoint, request.packet, request.length);
  if (error != 0) {
    AS_TRACE(AS_TRACE_ERROR, "x_sendto failed with code: %d", error);
    record->error = error;
    return kDnsSendFailed;
  }
  std::unique_ptr<SDnsQuery> reply(new (std::nothrow) SDnsQuery);
  if (!reply) {
    AS_TRACE(AS_TRACE_ERROR, "SetRawMessage mem error");
    record->error = kDnsNoMemory;
    return kDnsNoMemory;
  }
  SWaitResult wait = awaitReply(socket, endpoint, request, *reply);
  int32_t code = 0;
  switch (wait.kind) {
    case Wait::kTimeout:
      AS_TRACE(AS_TRACE_ERROR, "Timeout reached for %s", textOf(request.name));
      record->timedOut = 1;
      return kDnsTimedOut;
    case Wait::kNetworkDown:
    case Wait::kWaitError:
      AS_TRACE(AS_TRACE_ERROR, "x_select failed with code %d", wait.error);
      record->error = wait.error;
      return kDnsWaitFailed;
    case Wait::kNotReady:
      AS_TRACE(AS_TRACE_ERROR, "FD_ISSET wtf big time");
      record->error = kDnsWaitFailed;
      return kDnsWaitFailed;
    case Wait::kReceiveError:
      AS_TRACE(AS_TRACE_ERROR, "x_recvfrom failed with code %d", wait.error);
      record->error = wait.error;
      return kDnsReceiveFailed;
    case Wait::kRejected:
      code = wait.rejected;
      break;
    case Wait::kAccepted:
      code = checkReply(*reply, request, answers);
      break;
  }
  if (code == kDnsNotListed || code == kDnsSpecial1 || code == kDnsSpecial2) {
    ascommon::STimeStamp now{};
    ascommon::timeStamp(&now);
    ascommon::timeDiff(&now, &start, &record->elapsed);
  } else {
    AS_TRACE(AS_TRACE_ERROR, "AnalyzeResponse ret %d", code);
    record->error = code;
  }
  return code;
}

int32_t UDPQuerist::queryMany(const char* name, const ascommon::DnsServerList* servers,
                              ascommon::CArray<SDnsServerResult>* results,
                              ascommon::CArray<ascommon::sstring>* answers) {
  if (checkNameLength(name) != 0) return kDnsBadName;
  std::unique_ptr<SDnsQuery> request(new (std::nothrow) SDnsQuery);
  if (!request) return kDnsNoMemory;
  int32_t built = buildRequest(name, *request);
  if (built != 0) return built;
  ascommon::DnsServerList own;
  if (!servers) {
    own = getServers();
    servers = &own;
  }
  int32_t result = 0;
  for (const ascommon::DNS_SERVER_DATA& server : *servers) {
    SDnsServerResult* record = nullptr;
    if (results && results->add(SDnsServerResult{}) == 0) {
      record = &results->getAt(results->getSize() - 1);
      record->server = server.address;
    }
    result = exchangeWithServer(*request, server, record, answers);
    if (result == kDnsNotListed || result == kDnsSpecial1 || result == kDnsSpecial2) break;
  }
  return result;
}
