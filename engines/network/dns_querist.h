// DNS querists: one A-record question for a block list, sent over UDP to a
// list of servers, and the reading of the answer the way block lists are
// consulted (an address means listed, a non-zero response code not listed,
// two special addresses their own meaning).
//
// ADNSQuerist holds the packet format, the query ids and the check of a
// reply. A reply counts only when it is a response with the query's id and
// the query's question (name compared without ASCII case, type A, class IN);
// the querists also take it only from the address and port the query was
// sent to. Ids come from the system's random source, so that a forger cannot
// predict them. The answer section is walked record by record (owner names
// compressed or not, CNAME records before the address): the first A record
// of class IN gives the answer. Every byte read lies inside the reply; a
// reply is at most kMaxReply bytes, a name at most kMaxQueryName characters.
//
// Threads: any number of threads may query through one querist at once; the
// id source and the stored server list are guarded by the querist's own
// critical section, the time-out is atomic.
#pragma once

#include <atomic>
#include <random>
#include <cstddef>
#include <cstdint>

#include "common/array.h"
#include "common/files.h"
#include "common/host_alloc.h"
#include "common/platform.h"
#include "common/sstring.h"
#include "engines/network/dns_servers.h"

// Result codes of the querists.
enum : int32_t {
  kDnsListed = -516,         // the answer carried an address (response code 0)
  kDnsNotListed = -500,      // non-zero response code
  kDnsSpecial1 = -502,       // the first answer's address is 1.14.20.9
  kDnsSpecial2 = -511,       // the first answer's address is 6.21.26.25
  kDnsTimeout = -503,        // no answer within the time-out
  kDnsSocketError = -505,    // socket set-up, send, receive or wait failure
  kDnsWrongId = -506,        // replies came, none with the query's id and question
  kDnsSendFailed = -512,     // multi-server query: send failure
  kDnsTimedOut = -513,       // multi-server query: time-out
  kDnsWaitFailed = -514,     // multi-server query: wait failure
  kDnsReceiveFailed = -515,  // multi-server query: receive failure
  kDnsBadName = -12,         // bad name, bad or truncated reply, a question as reply
  kDnsNoMemory = -10,
  kDnsPoolEmpty = -400,
};

// One request or one reply.
struct SDnsQuery : ascommon::CHostAllocated {
  static constexpr size_t kMaxPacket = 2048;

  uint16_t id = 0;
  uint8_t notResponse = 0;   // set for a request and for a reply that is a question
  ascommon::sstring name;    // the queried name (request only)
  uint8_t answered = 0;      // the reply's response code is 0
  uint8_t authoritative = 0;
  uint32_t responseCode = 0;
  uint8_t special1 = 0;
  uint8_t special2 = 0;
  uint8_t hasAddress = 0;    // reply: an A record was found
  uint32_t address = 0;      // reply: its address, host order
  size_t questionEnd = 0;    // offset after the question section
  uint8_t packet[kMaxPacket] = {};
  size_t length = 0;
};

// Per-server outcome of the multi-server query.
struct SDnsServerResult {
  ascommon::sstring server;
  ascommon::STimeStamp elapsed{};
  uint8_t timedOut = 0;
  int32_t error = 0;  // 0, a system error number, or a result code
};

class ADNSQuerist : public ascommon::CHostAllocated {
 public:
  static constexpr size_t kMaxQueryName = 250;  // the query operations refuse longer names
  static constexpr size_t kMaxEncodedName = 255;
  static constexpr size_t kMaxLabel = 63;
  static constexpr size_t kMaxReply = 2048;
  static constexpr uint32_t kSpecialAddress1 = 0x010E1409;  // 1.14.20.9
  static constexpr uint32_t kSpecialAddress2 = 0x06151A19;  // 6.21.26.25

  ADNSQuerist() = default;
  virtual ~ADNSQuerist() = default;
  ADNSQuerist(const ADNSQuerist&) = delete;
  ADNSQuerist& operator=(const ADNSQuerist&) = delete;

  // Asks the servers in turn until one answers (UDPQuerist).
  virtual int32_t query(const char* name, const ascommon::DnsServerList* servers, uint64_t* averageMs,
                        uint8_t* timedOut, ascommon::CArray<ascommon::sstring>* answers) = 0;
  // Asks every server in turn, one result record each (UDPQuerist).
  virtual int32_t queryMany(const char* name, const ascommon::DnsServerList* servers,
                            ascommon::CArray<SDnsServerResult>* results,
                            ascommon::CArray<ascommon::sstring>* answers) = 0;

  void setTimeout(uint64_t milliseconds) { timeoutMs_.store(milliseconds, std::memory_order_relaxed); }
  uint64_t getTimeout() const { return timeoutMs_.load(std::memory_order_relaxed); }
  // Copies the list; ASException "allocation errors" when it cannot.
  int32_t setServers(const ascommon::DnsServerList& servers);
  // A copy of the stored list.
  ascommon::DnsServerList getServers();

  // A fresh id for a request, from the random source.
  uint16_t nextId();
  // 0 for a name shorter than 251 characters, else -12.
  static int32_t checkNameLength(const char* name);
  // a - b, exact: negative, 0 or positive as a is below, equal to or above
  // b (a 32-bit difference would wrap for values 2^31 or more apart).
  static int64_t compareU32(uint32_t a, uint32_t b) { return int64_t{a} - int64_t{b}; }

  // Takes the next id, stores the name and encodes the packet: 0, -10 or -12.
  int32_t buildRequest(const char* name, SDnsQuery& request);
  // The packet of request.name with request.id: 0 or -12 (a name longer than
  // 255 characters, a label longer than 63).
  static int32_t encodeRequest(SDnsQuery& request);
  // Reads the reply's packet into its fields: false for a reply that is
  // short, truncated, malformed or a question.
  static bool parseReply(SDnsQuery& reply);
  // The result code of a received reply to request: -12 when it cannot be
  // parsed or is no response, -506 when its id or question is not the
  // request's, then -502, -511, -500 (response code not 0), -516. Only an
  // accepted answer's address is appended to answers (when not null).
  static int32_t checkReply(SDnsQuery& reply, const SDnsQuery& request,
                            ascommon::CArray<ascommon::sstring>* answers);
  // Whether a parsed reply answers request's question with its id.
  static bool matchesRequest(const SDnsQuery& reply, const SDnsQuery& request);

 private:
  std::atomic<uint64_t> timeoutMs_{2000};
  ascommon::platform::CriticalSection lock_;  // guards servers_ and random_
  ascommon::DnsServerList servers_;
  std::random_device random_;
};
