// A scripted DNS server for tests: a thread that answers on a UDP socket of
// its own on 127.0.0.1 (a port the system picks). For each datagram it
// receives, the handler says what to send back: any bytes, after a delay,
// from its own socket or from a second socket (another port). Replies are
// built with dnsReply from the query's own bytes. The thread stops and the
// sockets close when the responder goes. Also: a free port on 127.0.0.1
// for servers a test starts itself, and the texts of a querist's answers.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/array.h"
#include "common/sstring.h"

namespace orvel_test {

// A UDP socket bound to 127.0.0.1 on a port the system picks (into *port).
inline int bindLoopbackUdp(uint16_t* port) {
  int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  *port = ntohs(address.sin_port);
  return fd;
}

// A UDP port on 127.0.0.1 that nothing listens on right now.
inline uint16_t freeUdpPort() {
  uint16_t port = 0;
  ::close(bindLoopbackUdp(&port));
  return port;
}

inline std::vector<std::string> texts(const ascommon::CArray<ascommon::sstring>& list) {
  std::vector<std::string> out;
  for (const auto& item : list) out.push_back(item.c_str());
  return out;
}

using Bytes = std::vector<uint8_t>;

struct UdpSend {
  Bytes bytes;
  int delayMs = 0;
  bool fromOtherPort = false;
};

// Options of a reply to a query of one A question.
struct DnsReplyShape {
  int idDelta = 0;             // added to the query's id
  bool response = true;        // the response bit
  uint8_t rcode = 0;
  std::vector<uint32_t> addresses{};  // A records, owner a pointer to the question
  bool cnameFirst = false;     // a CNAME record before the A records
  bool uncompressedOwner = false;   // owner names written in full
  std::string questionName{};  // another name in the question (empty: the query's)
  size_t cutTo = 0;            // cut the reply to this many bytes (0: whole)
};

inline void putU16(Bytes& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}

inline Bytes encodeName(const std::string& name) {
  Bytes out;
  size_t start = 0;
  while (start <= name.size()) {
    size_t dot = name.find('.', start);
    if (dot == std::string::npos) dot = name.size();
    if (dot > start) {
      out.push_back(static_cast<uint8_t>(dot - start));
      out.insert(out.end(), name.begin() + static_cast<long>(start), name.begin() + static_cast<long>(dot));
    }
    start = dot + 1;
  }
  out.push_back(0);
  return out;
}

// The question name of a query packet, dotted.
inline std::string questionOf(const Bytes& query) {
  std::string name;
  for (size_t at = 12; at < query.size() && query[at] != 0; at += 1 + query[at]) {
    if (!name.empty()) name += '.';
    name.append(reinterpret_cast<const char*>(&query[at + 1]), query[at]);
  }
  return name;
}

inline Bytes dnsReply(const Bytes& query, const DnsReplyShape& shape) {
  Bytes out;
  uint16_t id = static_cast<uint16_t>(((query[0] << 8) | query[1]) + shape.idDelta);
  putU16(out, id);
  out.push_back(static_cast<uint8_t>((shape.response ? 0x80 : 0) | 0x01));
  out.push_back(static_cast<uint8_t>(0x80 | shape.rcode));
  putU16(out, 1);
  putU16(out, static_cast<uint16_t>(shape.addresses.size() + (shape.cnameFirst ? 1 : 0)));
  putU16(out, 0);
  putU16(out, 0);
  std::string name = shape.questionName.empty() ? questionOf(query) : shape.questionName;
  Bytes question = encodeName(name);
  out.insert(out.end(), question.begin(), question.end());
  putU16(out, 1);
  putU16(out, 1);
  auto owner = [&](const Bytes& full) {
    if (shape.uncompressedOwner) {
      out.insert(out.end(), full.begin(), full.end());
    } else {
      putU16(out, 0xC00C);
    }
  };
  Bytes target = encodeName("alias.example");
  if (shape.cnameFirst) {
    owner(question);
    putU16(out, 5);
    putU16(out, 1);
    putU16(out, 0);
    putU16(out, 60);
    putU16(out, static_cast<uint16_t>(target.size()));
    out.insert(out.end(), target.begin(), target.end());
  }
  for (uint32_t address : shape.addresses) {
    owner(shape.cnameFirst ? target : question);
    putU16(out, 1);
    putU16(out, 1);
    putU16(out, 0);
    putU16(out, 60);
    putU16(out, 4);
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(address >> shift));
  }
  if (shape.cutTo != 0 && shape.cutTo < out.size()) out.resize(shape.cutTo);
  return out;
}

class UdpResponder {
 public:
  using Handler = std::function<std::vector<UdpSend>(const Bytes& query)>;

  explicit UdpResponder(Handler handler) : handler_(std::move(handler)) {
    main_ = bindLoopbackUdp(&port_);
    other_ = bindLoopbackUdp(&otherPort_);
    thread_ = std::thread([this] { run(); });
  }
  ~UdpResponder() {
    stop_ = true;
    thread_.join();
    ::close(main_);
    ::close(other_);
  }
  UdpResponder(const UdpResponder&) = delete;
  UdpResponder& operator=(const UdpResponder&) = delete;

  uint16_t port() const { return port_; }
  uint16_t otherPort() const { return otherPort_; }
  int queries() const { return queries_.load(); }
  // The packets received so far, and the ports they came from.
  std::vector<Bytes> received() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return received_;
  }
  std::vector<uint16_t> sourcePorts() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return sourcePorts_;
  }

 private:
  void run() {
    while (!stop_) {
      pollfd entry{main_, POLLIN, 0};
      if (::poll(&entry, 1, 10) <= 0) continue;
      uint8_t buffer[4096];
      sockaddr_in from{};
      socklen_t fromLength = sizeof from;
      ssize_t n = ::recvfrom(main_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
      if (n <= 0) continue;
      Bytes query(buffer, buffer + n);
      {
        std::lock_guard<std::mutex> hold(mutex_);
        received_.push_back(query);
        sourcePorts_.push_back(ntohs(from.sin_port));
      }
      ++queries_;
      for (const UdpSend& send : handler_(query)) {
        if (send.delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(send.delayMs));
        ::sendto(send.fromOtherPort ? other_ : main_, send.bytes.data(), send.bytes.size(), 0,
                 reinterpret_cast<sockaddr*>(&from), fromLength);
      }
    }
  }

  Handler handler_;
  int main_ = -1;
  int other_ = -1;
  uint16_t port_ = 0;
  uint16_t otherPort_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> queries_{0};
  mutable std::mutex mutex_;
  std::vector<Bytes> received_;
  std::vector<uint16_t> sourcePorts_;
  std::thread thread_;
};

}  // namespace orvel_test
