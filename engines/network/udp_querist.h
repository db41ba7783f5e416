// The UDP querist: sends a querist's request to DNS servers and waits for
// their replies (see dns_querist.h for what counts as a reply).
//
// query() tries the servers in turn, one send each, until a server's reply
// decides; the sockets come from the process-wide pool (socket_pool.h), each
// only for the server it was made for, and go back to it after a reply.
// queryMany() asks every server on a new socket, one result record each,
// and stops at the first "not listed" or special answer.
//
// While waiting, datagrams from any other address or port are dropped, and
// so are replies whose id or question is not the request's, or that cannot
// be read; the wait goes on until the time-out, and only when nothing valid
// came does such a reply give its code (-506 or -12) instead of a time-out.
// Each server costs at most the time-out; replies are read up to 2048 bytes.
//
// Threads: any number of threads may query through one querist at once.
#pragma once

#include <cstdint>

#include "engines/network/dns_querist.h"
#include "engines/network/udp_socket.h"

class UDPQuerist : public ADNSQuerist {
 public:
  UDPQuerist() = default;
  ~UDPQuerist() override = default;

  // The result of the last server tried, or 0 without servers; a null list
  // stands for the querist's own (setServers). averageMs receives the
  // elapsed milliseconds divided by the number of servers tried; timedOut
  // whether the last try timed out.
  int32_t query(const char* name, const ascommon::DnsServerList* servers, uint64_t* averageMs,
                uint8_t* timedOut, ascommon::CArray<ascommon::sstring>* answers) override;
  int32_t queryMany(const char* name, const ascommon::DnsServerList* servers,
                    ascommon::CArray<SDnsServerResult>* results,
                    ascommon::CArray<ascommon::sstring>* answers) override;

  // Opens a socket for a server and converts its address: 0; -1 when the
  // address or port is no IPv4 server or the socket cannot be made (the
  // system error in *error).
  static int32_t initSocket(const ascommon::DNS_SERVER_DATA& server, network::SocketHandle* socket,
                            network::SIPv4Endpoint* endpoint, int* error);
  static bool serverEndpoint(const ascommon::DNS_SERVER_DATA& server, network::SIPv4Endpoint* endpoint);

 private:
  enum class Wait { kAccepted, kTimeout, kRejected, kNetworkDown, kWaitError, kNotReady, kReceiveError };
  struct SWaitResult {
    Wait kind = Wait::kTimeout;
    int error = 0;          // system error of a failed wait or receive
    int32_t rejected = 0;   // code of the last reply that did not count
  };

  SWaitResult awaitReply(network::SocketHandle socket, const network::SIPv4Endpoint& server,
                         const SDnsQuery& request, SDnsQuery& reply);
  int32_t exchangeWithServer(const SDnsQuery& request, const ascommon::DNS_SERVER_DATA& server,
                             SDnsServerResult* record, ascommon::CArray<ascommon::sstring>* answers);
};
