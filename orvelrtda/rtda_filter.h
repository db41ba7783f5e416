// "Eml RTDA": the real-time cloud filter. For verbs 0 and 1901 it builds one
// JSON request about the message, sends it to the cloud service through the
// session's client (libvlnc.so, engines/rtda/cirrane_client.h), reads the
// answer (engines/rtda/rtda_response.h) and leaves the score, the spam
// decision, the category flags and texts and a status text in the item and
// the output store. Verb 1903 hands out the message's URL list.
//
// Commands (ProcessCommand, engines/rtda/rtda_commands.h): 1904 asks the
// cloud about an IPv4 address (public ones only), 1905 and 1906 submit a
// message as a false positive or a false negative. They hold the same locks
// as a query, shared.
//
// Every failure (no library, no server configured, a transport or TLS
// failure, an empty or malformed answer, a time-out) ends as a status text
// and the error outputs 220, 221 and 229, never as a spam verdict, an error
// code to the dispatcher or an exception to the host.
//
// Locks: ProcessEntity holds the module lock and its session's lock shared
// for the whole query; ApplySessionSettings holds the session lock
// exclusively, so it never unloads the client library or replaces the log
// file under a running query of that session. Queries of one session run on
// any number of threads at once (the request counter is atomic, the client
// calls the library unlocked, the answer cache locks each of its kinds). One
// synchronous request per message, bounded by the session's time-out.
//
// The local answer cache (engines/rtda/rtda_cache.h), when its status is not
// 0: with check before query on, a cached answer is looked for first and, in
// status 2, settles the message without a request; otherwise it is asked
// after a failed query or an answer that reports an error with no hit.
// Answers that parse, and report no error, feed it.
#pragma once

#include <atomic>
#include <cstdio>
#include <mutex>

#include "common/json_compat.h"
#include "common/module_base.h"
#include "common/shared_locker.h"
#include "engines/codeheur/codeheur_engine.h"
#include "engines/ipdb/ip_database.h"
#include "engines/rtda/cirrane_client.h"
#include "engines/rtda/rtda_cache.h"
#include "engines/rtda/rtda_commands.h"
#include "engines/rtda/rtda_query.h"

namespace nsEmlModules {

struct SRTDASharedData : ascommon::CHostAllocated {
  uint32_t cacheStatus = 0;     // "/eml/filter/rtda/localcache/status"
  uint8_t checkBeforeQuery = 0;  // "/eml/filter/rtda/localcache/checkBeforeQuery"
  CRtdaCache cache;              // limits from "/eml/filter/rtda/localcache/<kind>/..."
  char osVersion[100] = {};     // "%u.%u" of the running kernel
  // Made by the first ApplySessionSettings of any session, under heurLock
  // (sessions' settings run under their own locks only); published once and
  // then only read by queries. Owned; freed with the shared data.
  std::mutex heurLock;
  std::atomic<CCodeHeurEngine*> heurEngine{nullptr};
  ~SRTDASharedData() { delete heurEngine.exchange(nullptr); }
};

struct SRTDASessionData : ascommon::CHostAllocated {
  ascommon::shared_locker lock;  // exclusive: settings; shared: a query
  int32_t offline = 0;
  ascommon::sstring serviceHost{""};
  ascommon::sstring analyzeVerb{""};
  ascommon::sstring analyzeUrl{""};
  ascommon::sstring ipQueryUrl{""};
  ascommon::sstring submitHost{""};
  ascommon::sstring submitFpVerb{""};
  ascommon::sstring submitFnVerb{""};
  ascommon::sstring submitFpUrl{""};
  ascommon::sstring submitFnUrl{""};
  ascommon::sstring productVersion{""};
  int32_t maxUrlCount = 10;
  int32_t maxBinCount = 5;
  int32_t maxImgCount = 10;
  int32_t maxImgUrlCount = 10;
  int32_t logRequest = 0;
  int32_t logResponse = 0;
  FILE* logFile = nullptr;
  std::atomic<uint32_t> requestCounter{0};
  int32_t checkAll = 0;
  int32_t debug = 0;
  int32_t test = 0;
  uint32_t timeoutMs = 2000;
  uint8_t spfEnabled = 0;
  int32_t submitHqSpam = 0;
  int32_t submitHqNonSpam = 0;
  uint8_t verbose = 0;
  CIpDatabase skipIpList;
  CCirraneClient client;
  AHttpClient* clientInterface = &client;
};

class CRTDAFilter final : public CAFilter {
 public:
  explicit CRTDAFilter(const ascommon::sstring& name);
  ~CRTDAFilter() override;

  // ReleaseSharedData throws on missing shared data: the module cannot go on.
  ORVEL_MODULE_SLOTS;

  ORVEL_FILTER_SLOTS;

  // The request of one query (verb 0 or 1901) into *query.request; advances
  // the session's request counter.
  void _createQueryPackage(SRTDAQuery& query, uint32_t verb);
  // Parses the answer into the query and the details: 0, or -50 for an
  // empty text or one that is no usable JSON object.
  int32_t _interpretRTDAResponse(SRTDAQuery& query, const ascommon::sstring& answer, Json::Value& details);
  static int32_t _addArch(Json::Value& request);
  // "od": the message properties, the same-sender flags and the sender digests.
  static void addMessageData(CEmlItem* item, Json::Value& request);

  // The commands over a command box (the session's client, URLs, time-out
  // and test switch); the work is rtdacommands' (engines/rtda/rtda_commands.h).
  int32_t _queryIp(SRTDASessionData& data, BBInt* box);
  static int32_t _interpretRTDA_RBLResponse(int32_t code, const ascommon::sstring& answer, BBInt* box) {
    return rtdacommands::interpretRblResponse(code, answer, box);
  }
  int32_t _submitFP_FN(SRTDASessionData& data, BBInt* box, const ascommon::sstring& url);
  static int32_t _readSubmitFile(const char* path, char** buffer, int32_t* length, const char** message) {
    return rtdacommands::readSubmitFile(path, buffer, length, message);
  }
  static int32_t _createSubmitPackage(const char* bytes, int32_t length, bool test, ascommon::sstring& body) {
    return rtdacommands::createSubmitPackage(bytes, length, test, body);
  }
  int32_t _submitToCloud(SRTDASessionData& data, const ascommon::sstring& url, const char* bytes, int32_t length,
                         ascommon::sstring& id);
  // The outcome of a client call's library code (and transport code).
  static SRTDAClientError _getClientError(int32_t libraryCode, uint32_t transportCode = kNoTransportCode) {
    return getClientError(true, libraryCode, transportCode);
  }

 private:
  int32_t applySessionSettings(uint64_t session, SRTDASessionData& data);
  int32_t configureClient(uint64_t session, SRTDASessionData& data);
  void openLogFile(SRTDASessionData& data, const char* name);
  void createHeuristicsEngine();
  void analyse(SRTDASessionData& data, uint64_t session, CEmlItem* item, uint32_t verb);
  SRTDAClientError _queryCloud(SRTDASessionData& data, SRTDAQuery& query, ascommon::sstring& response,
                               Json::Value& details);
  // The answer cache: a lookup (true on a match, with the found value in
  // scratch["cache_val"]), the check before the query (true when it settles
  // the message) and the failure check after it (true when the query failed).
  bool _lookupLocalCache(SRTDAQuery& query, Json::Value& scratch, bool checkLegit);
  bool _checkLocalCacheBeforeQuery(SRTDAQuery& query, Json::Value& details);
  bool _checkLocalCacheAfterQuery(SRTDASessionData& data, SRTDAQuery& query, const SRTDAClientError& outcome,
                                  const ascommon::sstring& response, Json::Value& details);
  void applyCacheSettings(SRTDASharedData& shared);
  void writeResults(SRTDASessionData& data, SRTDAQuery& query, Json::Value&& details);
};

}  // namespace nsEmlModules
