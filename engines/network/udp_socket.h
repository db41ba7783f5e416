// IPv4 UDP sockets for the DNS querists: the one place that speaks to the
// system's socket interface, so that no other file includes its headers.
//
// Addresses and ports are in host order. Results are 0 or the system's error
// number (errno); nothing throws and nothing allocates. Each function works
// on the socket it is given only, so different sockets may be used by
// different threads at once; one socket is used by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>

namespace network {

using SocketHandle = int;
constexpr SocketHandle kInvalidSocket = -1;

struct SIPv4Endpoint {
  uint32_t address = 0;  // host order: 127.0.0.1 is 0x7F000001
  uint16_t port = 0;
  bool operator==(const SIPv4Endpoint&) const = default;
};

// Opens a UDP socket bound to any local address and a port the system picks.
int openUdpSocket(SocketHandle* socket);
void closeSocket(SocketHandle socket);

int sendDatagram(SocketHandle socket, const SIPv4Endpoint& to, const void* data, size_t length);

// Waits at most timeoutMs for the socket to become readable: 1 ready, 0 time
// out, 2 woken without data to read (a socket error), -1 the network is down,
// -2 another wait error (the error number in *error when error is not null).
int waitReadable(SocketHandle socket, uint64_t timeoutMs, int* error);

// Receives one datagram (cut to capacity) and the endpoint it came from.
int receiveDatagram(SocketHandle socket, void* buffer, size_t capacity, size_t* received,
                    SIPv4Endpoint* from);

// Reads and drops every datagram already queued on the socket.
void discardPending(SocketHandle socket);

}  // namespace network
