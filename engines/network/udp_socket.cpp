#include "engines/network/udp_socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace network {

namespace {

sockaddr_in toSockaddr(const SIPv4Endpoint& endpoint) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(endpoint.port);
  address.sin_addr.s_addr = htonl(endpoint.address);
  return address;
}

}  // namespace

int openUdpSocket(SocketHandle* socket) {
  *socket = kInvalidSocket;
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
  if (fd < 0) return errno;
  sockaddr_in local = toSockaddr(SIPv4Endpoint{INADDR_ANY, 0});
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
    int error = errno;
    ::close(fd);
    return error;
  }
  *socket = fd;
  return 0;
}

void closeSocket(SocketHandle socket) {
  if (socket != kInvalidSocket) ::close(socket);
}

int sendDatagram(SocketHandle socket, const SIPv4Endpoint& to, const void* data, size_t length) {
  sockaddr_in address = toSockaddr(to);
  ssize_t sent;
  do {
    sent = ::sendto(socket, data, length, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&address),
                    sizeof address);
  } while (sent < 0 && errno == EINTR);
  if (sent < 0) return errno;
  return static_cast<size_t>(sent) == length ? 0 : EMSGSIZE;
}

int waitReadable(SocketHandle socket, uint64_t timeoutMs, int* error) {
  if (error) *error = 0;
  pollfd entry{socket, POLLIN, 0};
  int timeout = timeoutMs > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int>(timeoutMs);
  int ready = ::poll(&entry, 1, timeout);
  if (ready < 0) {
    if (error) *error = errno;
    return errno == ENETDOWN ? -1 : -2;
  }
  if (ready == 0) return 0;
  return (entry.revents & POLLIN) ? 1 : 2;
}

int receiveDatagram(SocketHandle socket, void* buffer, size_t capacity, size_t* received,
                    SIPv4Endpoint* from) {
  *received = 0;
  sockaddr_in source{};
  socklen_t sourceLength = sizeof source;
  ssize_t n;
  do {
    n = ::recvfrom(socket, buffer, capacity, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&source),
                   &sourceLength);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return errno;
  *received = static_cast<size_t>(n);
  if (from) {
    if (source.sin_family == AF_INET) {
      from->address = ntohl(source.sin_addr.s_addr);
      from->port = ntohs(source.sin_port);
    } else {
      *from = SIPv4Endpoint{};
    }
  }
  return 0;
}

void discardPending(SocketHandle socket) {
  unsigned char scratch[512];
  // Bounded: a flood cannot keep the caller here.
  for (int i = 0; i < 64; ++i) {
    if (::recv(socket, scratch, sizeof scratch, MSG_DONTWAIT) < 0 && errno != EINTR) return;
  }
}

}  // namespace network
