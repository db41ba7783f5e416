/*
 * Asks a cloud service about a message and stores the verdict in the item's boxes. ProcessEntity
 * hands the message to analyse, which builds a JSON request, may consult the local answer cache
 * before or after the query, and collects the outcome in one SRTDAQuery that writeResults stores
 * at the end. Settings replace the client library and the log file under the session's exclusive
 * lock, while queries and commands hold that lock shared. The cache and the heuristics engine
 * belong to the shared data and serve all sessions.
 */
#include "orvelrtda/rtda_filter.h"

#include <sys/utsname.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <utility>

#include "common/bb_ids.h"
#include "common/bbint.h"
#include "common/emlitem.h"
#include "common/files.h"
#include "common/json_compat_stored.h"
#include "common/trace_text.h"
#include "engines/clouddata/cloud_store.h"
#include "engines/clouddata/cloudutils.h"
#include "engines/clouddata/emlproperties.h"
#include "engines/clouddata/sqmd_values.h"
#include "engines/rtda/rtda_response.h"
#include "engines/rtda/rtdalib.h"
#include "orvelbr/streamer/eml_stream.h"
#include "orvelrtda/rtda_log_file.h"

#ifndef ORVEL_SOURCE_REVISION
// Must expand to a string literal, because kEngines joins it with its neighbours at compile time.
// This fallback lets a build compile that passes no revision.
#define ORVEL_SOURCE_REVISION "0000000000000000000000000000000000000000"
#endif

namespace nsEmlModules {

using namespace jsoncompat::literals;


namespace {

// Spelled out because the traces sit inside a lambda, where __func__ would give operator().
constexpr const char kEntityName[] = "nsEmlModules::CRTDAFilter::ProcessEntity";
// The service hosts only name the services ("rtda/a"): the server itself is
// configured in the client library's "vlnc.ini".
constexpr const char kBuiltInHost[] = "cloud";
constexpr const char kEngines[] = "2.15.11.1314 (r" ORVEL_SOURCE_REVISION ")";

// The verbs ProcessEntity accepts. A second attempt differs from a first by the "2attempt" option
// in the request; the export makes no query.
enum : uint32_t { kVerbAnalyse = 0, kVerbSecondAttempt = 1901, kVerbExportUrls = 1903 };
// Stands in when the output box holds no threshold, both in the request and when a cached score is
// judged, so that both use the same limit.
constexpr int32_t kDefaultThreshold = 900;

using ascommon::sstring;

// The length is taken along, so a NUL inside the text does not cut it short. A null text must
// report length 0, as the empty literal has no more bytes to give.
std::string textOf(const sstring& text) { return std::string(text.c_str() ? text.c_str() : "", text.length()); }

// This setter and the two below do nothing without a box, so results can be written without
// checking first which of the item's boxes exist.
void setByte(BBInt* box, uint32_t id, int value) {
  if (box) box->Set(id, BB_TYPE_BYTE, 0, value);
}
void setInt(BBInt* box, uint32_t id, int32_t value) {
  if (box) box->Set(id, BB_TYPE_INT, 0, value);
}
// Passed on as a C string: a NUL inside the text would end it there.
void setText(BBInt* box, uint32_t id, const std::string& text) {
  if (box) box->SetText(id, text.c_str());
}
// Get returns a pointer, which tells an absent value from a stored 0. The fallback serves for a
// missing box as well.
int32_t readInt(BBInt* box, uint32_t id, int32_t fallback) {
  const auto* value = box ? static_cast<const int32_t*>(box->Get(id, BB_TYPE_INT, 0, nullptr)) : nullptr;
  return value ? *value : fallback;
}
double readDouble(BBInt* box, uint32_t id, double fallback) {
  const auto* value = box ? static_cast<const double*>(box->Get(id, BB_TYPE_DOUBLE, 0, nullptr)) : nullptr;
  return value ? *value : fallback;
}

// Gives an empty string rather than null, so the result can go straight to "%s". A stream of
// another class has no path here. The pointer is borrowed from the stream's path and must not be
// kept.
const char* messagePath(CEmlItem* item) {
  auto* stream = item ? dynamic_cast<CEmlStream*>(item->stream) : nullptr;
  const sstring* path = stream ? stream->getFilePath() : nullptr;
  return path && path->c_str() ? path->c_str() : "";
}

// "%u.%u" of the running kernel's release ("6.1.0-18-amd64" gives "6.1").
void formatOsVersion(char* out, size_t size) {
  // Start at 0 because sscanf leaves alone what it cannot match: a failed uname gives "0.0".
  unsigned major = 0, minor = 0;
  struct utsname name {};
  if (uname(&name) == 0) std::sscanf(name.release, "%u.%u", &major, &minor);
  std::snprintf(out, size, "%u.%u", major, minor);
}

// Ties a category's field in SRTDAQuery to its place in the id ranges, so that writeResults
// handles all categories in one loop and a new one needs a row, not new code.
struct SCategoryOutput {
  SRTDACategory SRTDAQuery::*field;
  uint32_t offset;  // from the first flag and text ids
};
// Item ids 21280.. and 21290..: malware, phishing, extortion, scam, marketing, ndr.
constexpr SCategoryOutput kCategoryOutputs[] = {{&SRTDAQuery::malware, 0},   {&SRTDAQuery::phishing, 1},
                                                {&SRTDAQuery::extortion, 2}, {&SRTDAQuery::scam, 3},
                                                {&SRTDAQuery::marketing, 4}, {&SRTDAQuery::ndr, 5}};

}  // namespace

CRTDAFilter::CRTDAFilter(const sstring& name) {
  m_moduleType = MODULE_TYPE_FILTER;
  AS_TRACE(AS_TRACE_INFO, "Constructing RTDA Filter with name %s\n", name.isNull() ? "" : name.c_str());
  m_name = name;
  // A failed assignment shows up as an error code in the string. It is traced, and the filter is
  // constructed all the same.
  if (m_name.getLastError() != 0) AS_TRACE(AS_TRACE_INFO, "Could not assign name to RTDA Filtre in constructor\n");
}

CRTDAFilter::~CRTDAFilter() {
  AS_TRACE(AS_TRACE_INFO, "The RTDA Filter with name %s is about to be destructed\n", displayName());
}

// ---- Settings ------------------------------------------------------------------

int32_t CRTDAFilter::ApplySessionSettings(uint64_t session) {
  // A std::exception thrown while settings are read becomes an error code here and does not reach
  // the caller.
  try {
    auto* data = static_cast<SRTDASessionData*>(getSessionData(session));
    if (!data) return AS_SET_ERR(-103, "[RTDA] no session data for session %llu", (unsigned long long)session);
    // A running query of this session holds the lock shared: the library
    // and the log file change only between queries.
    ascommon::auto_locker guard(&data->lock, ascommon::auto_locker::kExclusive);
    return applySessionSettings(session, *data);
  } catch (const std::exception& e) {
    AS_TRACE(AS_TRACE_WARNING, "Module %s failed to apply session settings with message: %s\n", displayName(),
             e.what());
    return AS_SET_ERR(AS_ERR_INTERNAL, "%s", e.what());
  }
}

// Call it with the session's lock held exclusively: it closes the log file, rewrites the URLs and
// reloads the client that queries use. The order matters: the log switches are read before
// openLogFile, which tests and may reset them, and hosts and verbs before the URLs joined from
// them.
int32_t CRTDAFilter::applySessionSettings(uint64_t session, SRTDASessionData& d) {
  auto integer = [&](const char16_t* key, int32_t fallback) { return settingInt(key, fallback, session); };
  auto text = [&](const char16_t* key, const char* fallback, uint64_t from) -> sstring {
    const char* value = m_settings ? m_settings->GetString(key, from) : nullptr;
    return sstring(value ? value : fallback);
  };
  auto url = [](const sstring& host, const sstring& verb) { return sstring(sstring(host, sstring("/")), verb); };

  d.offline = integer(u"/eml/filter/rtda/offline", 0);
  d.logRequest = integer(u"/eml/filter/rtda/log/request", 0);
  d.logResponse = integer(u"/eml/filter/rtda/log/response", 0);
  d.spfEnabled = integer(u"/eml/cloud/requests/spf/enabled", 0) != 0 ? 1 : 0;
  const char* logName = m_settings ? m_settings->GetString(u"/eml/filter/rtda/log/file", session) : nullptr;
  openLogFile(d, logName);
  d.maxBinCount = integer(u"/eml/filter/rtda/query/maxBinCount", 5);
  d.maxImgCount = integer(u"/eml/filter/rtda/query/maxImgCount", 10);
  d.maxImgUrlCount = integer(u"/eml/filter/rtda/query/maxImgUrlCount", 40);
  d.maxUrlCount = integer(u"/eml/filter/rtda/query/maxUrlCount", 10);
  d.checkAll = integer(u"/eml/filter/rtda/query/checkAll", 0);
  d.debug = integer(u"/eml/filter/rtda/query/debug", 0);
  d.test = integer(u"/eml/filter/rtda/query/test", 0);
  const std::string host = std::string(kBuiltInHost);
  d.serviceHost = text(u"/eml/filter/rtda/http/Hostname", (host + "/rtda").c_str(), session);
  d.analyzeVerb = text(u"/eml/filter/rtda/verb/Analyze", "a", session);
  d.submitHost = text(u"/eml/filter/rtda/httpsubmit/Hostname", (host + "/eml").c_str(), session);
  d.submitFpVerb = text(u"/eml/filter/rtda/verb/SubmitFP", "submit_fp", session);
  d.submitFnVerb = text(u"/eml/filter/rtda/verb/SubmitFN", "submit_fn", session);
  // With the defaults the host is "cloud/rtda" and the verb "a", which gives "cloud/rtda/a".
  d.analyzeUrl = url(d.serviceHost, d.analyzeVerb);
  d.ipQueryUrl = url(d.serviceHost, sstring("rbl"));
  d.submitFpUrl = url(d.submitHost, d.submitFpVerb);
  d.submitFnUrl = url(d.submitHost, d.submitFnVerb);

  // Cleared first because this method runs again when settings change and Add would extend the old
  // list. Without the setting the list stays empty.
  d.skipIpList.clear();
  if (const char* list = m_settings ? m_settings->GetString(u"/eml/filter/rtda/SkipIpList", session) : nullptr) {
    BBStringList pieces;
    CloudUtils::splitString(list, pieces, " \n\r\t");
    for (const sstring& piece : pieces) d.skipIpList.Add(piece.c_str());
  }
  d.submitHqSpam = integer(u"/eml/cloud/requests/SubmitHQ/Spam", 0);
  d.submitHqNonSpam = integer(u"/eml/cloud/requests/SubmitHQ/NonSpam", 0);
  d.verbose = integer(u"/eml/cloud/response/verbose", 0) != 0 ? 1 : 0;
  AS_TRACE(AS_TRACE_INFO, "Verbose enabled %d\n", d.verbose);

  // The client's load result becomes the method's result, but the engine is created either way, so
  // a failed load does not hold it back for the other sessions.
  const int32_t result = configureClient(session, d);
  createHeuristicsEngine();
  return result;
}

// Once per shared data, whichever session comes first. An engine that fails
// to bind or load its codes is dropped: the requests then carry no codes.
void CRTDAFilter::createHeuristicsEngine() {
  auto* shared = static_cast<SRTDASharedData*>(m_sharedData);
  if (!shared) return;
  // The lock lets one session at a time build the engine. Requests read the atomic pointer without
  // it.
  std::lock_guard<std::mutex> guard(shared->heurLock);
  if (shared->heurEngine.load(std::memory_order_acquire)) return;
  // Declared outside the try block so that the handler can free a half-prepared engine. It is
  // still null if the constructor threw, and delete then does nothing.
  CCodeHeurEngine* engine = nullptr;
  try {
    engine = new CCodeHeurEngine();
    engine->registerHeuristics();
    engine->initShortCodes();
  } catch (const ASException& e) {
    AS_TRACE(AS_TRACE_ERROR, "[RTDA] heuristics engine not available: %s\n", e.what());
    delete engine;
    // The shared pointer stays null, so the next session that applies its settings tries again.
    return;
  }
  // Stored last and with release order: a request that sees the pointer through its acquire load
  // also sees the registered heuristics and loaded codes.
  shared->heurEngine.store(engine, std::memory_order_release);
}

// Runs on each settings call, so it first closes the file of the previous one.
void CRTDAFilter::openLogFile(SRTDASessionData& d, const char* name) {
  if (d.logFile) {
    std::fclose(d.logFile);
    d.logFile = nullptr;
  }
  // The log switches keep their values here: without a file name writeResults still puts the JSON
  // texts into the output box.
  if (!name || !*name || (d.logRequest == 0 && d.logResponse == 0)) return;
  const char* folder = m_settings ? m_settings->GetString(u"/eml/global/GlobalTempPath", 0) : nullptr;
  char path[4096];
  d.logFile = openPrivateLog(folder && *folder ? folder : ".", name, path, sizeof path);
  if (!d.logFile) {
    AS_TRACE(AS_TRACE_ERROR, "Can't open file %s for logging\n", path);
    // Both switches go off when the file cannot be opened. writeResults tests the same fields, so
    // the JSON texts then stay out of the output box too.
    d.logRequest = 0;
    d.logResponse = 0;
  }
}

// Hands proxy and CA options to the client, then loads the library from the first source that
// applies: the configured library folder, the shared folder with the product id for "oem", or the
// shared folder without an id. The result is that of Load.
int32_t CRTDAFilter::configureClient(uint64_t session, SRTDASessionData& d) {
  // Reads with session 0, so library path, proxy and CA options are common to all sessions. An
  // unset key gives an empty text.
  auto wide = [&](const char16_t* key) -> sstring {
    const char* value = m_settings ? m_settings->GetString(key, 0) : nullptr;
    return sstring(value ? value : "");
  };
  // Reads the value of the session being configured, unlike the lambda above.
  auto own = [&](const char16_t* key) -> sstring {
    const char* value = m_settings ? m_settings->GetString(key, session) : nullptr;
    return sstring(value ? value : "");
  };
  const sstring libraryFolder = wide(u"/eml/cloud/vlnc/path");
  sstring sharedLibs = wide(u"/eml/global/SharedLibsPathNew");
  // Without the setting the two lower branches load from the plugin folder.
  if (sharedLibs.empty()) sharedLibs = ascommon::pluginFolder();
  const sstring proxyName = wide(u"/eml/cloud/proxy/name");
  const sstring proxyUser = wide(u"/eml/cloud/proxy/user");
  const sstring proxyPass = wide(u"/eml/cloud/proxy/pass");
  const sstring productType = own(u"/eml/product/type");
  const sstring productId = own(u"/eml/product/id");
  d.productVersion = own(u"/eml/product/version");
  const sstring caDir = wide(u"/eml/cloud/ssl/cadir");
  const sstring caFile = wide(u"/eml/cloud/ssl/cafile");
  // In milliseconds. It limits queries and commands alike and, unless 0, is also sent as the
  // request's "timeout" option.
  d.timeoutMs = static_cast<uint32_t>(settingInt(u"/eml/filter/rtda/http/Timeout", 1000, session));
  // An exact comparison: "OEM" in capitals takes the last branch.
  const bool oem = productType.c_str() && std::strcmp(productType.c_str(), "oem") == 0;

  // Drops what an earlier settings call left before the new values go in.
  d.client.ClearProxy();
  d.client.SetProxy(proxyName, proxyUser, proxyPass);
  d.client.SetCADir(caDir);
  d.client.SetCAFile(caFile);
  if (!libraryFolder.empty()) {
    // The CA options reach a library from this folder too: it must verify
    // against the configured authority, not only against the system's.
    const int32_t result = d.client.Load(libraryFolder, sstring(""), 0, true);
    AS_TRACE(AS_TRACE_ERROR, "[RTDA] config cloud for product: DTQ/ZKP \n");
    return result;
  }
  if (oem) {
    const int32_t result = d.client.Load(sharedLibs, productId, 1);
    AS_TRACE(AS_TRACE_ERROR, "[RTDA] config cloud for product: OEM \n");
    return result;
  }
  const int32_t result = d.client.Load(sharedLibs, sstring(""), 1);
  AS_TRACE(AS_TRACE_ERROR, "[RTDA] config cloud for product: rest \n");
  return result;
}

// One of three switches is enough, if it is exactly 1. All of them default to 0, so the filter is
// off until one is set.
bool CRTDAFilter::IsEnabled(uint64_t session) {
  if (settingInt(u"/eml/global/AllFiltersEnabled", 0, session) == 1) return true;
  if (settingInt(u"/eml/cloud/requests/Enabled", 0, session) == 1) return true;
  return settingInt(u"/eml/filter/rtda/Enabled", 0, session) == 1;
}

void* CRTDAFilter::CreateSharedData() {
  auto* shared = new (std::nothrow) SRTDASharedData();
  // Worked out once, as the running kernel does not change, and then sent as "osv" with the
  // requests.
  if (shared) formatOsVersion(shared->osVersion, sizeof shared->osVersion);
  return shared;
}

void CRTDAFilter::ReleaseSharedData(void* data) {
  // A null pointer is an error here, whereas ReleaseSessionData accepts it silently.
  if (!data) AS_THROW(ASException, AS_TRACE_ERROR, "[RTDA] Could not get shared data structure");
  delete static_cast<SRTDASharedData*>(data);
}

int32_t CRTDAFilter::ApplySharedSettings() {
  auto* shared = static_cast<SRTDASharedData*>(m_sharedData);
  if (!shared) return AS_SET_ERR(-103, "[RTDA] Could not get shared data structure");
  // 0 turns the cache off. With 1 a find is just recorded in the details and the service's answer
  // decides; with 2 a cached score can give the verdict.
  shared->cacheStatus = static_cast<uint32_t>(settingInt(u"/eml/filter/rtda/localcache/status", 0, 0));
  // Chooses when the cache is asked: set, before the query; clear, after a query that failed or
  // whose answer reports an error without a hit. It is not asked at both points.
  shared->checkBeforeQuery = settingInt(u"/eml/filter/rtda/localcache/checkBeforeQuery", 0, 0) != 0 ? 1 : 0;
  applyCacheSettings(*shared);
  return 0;
}

// The answer cache's limits per kind: ".../localcache/<kind>/maxCount" and
// "/maxAge" (default 0: nothing kept) and "/maxHitCount" (default -1: none);
// hts has no hit limit, btc and fdom a fixed one of 10.
void CRTDAFilter::applyCacheSettings(SRTDASharedData& shared) {
  // Holds the setters as member pointers, so one loop configures all kinds and a new kind is one
  // more row.
  struct SKind {
    const char16_t* word;
    bool (CRtdaCache::*maxCount)(int32_t);
    bool (CRtdaCache::*maxAge)(int32_t);
    bool (CRtdaCache::*maxHitCount)(int32_t);  // null: none
    bool hitCountKey;                           // false: a fixed limit of 10
  };
  static const SKind kKinds[] = {
      {u"ip", &CRtdaCache::SetIpMaxCount, &CRtdaCache::SetIpMaxAge, &CRtdaCache::SetIpMaxHitCount, true},
      {u"url", &CRtdaCache::SetUrlMaxCount, &CRtdaCache::SetUrlMaxAge, &CRtdaCache::SetUrlMaxHitCount, true},
      {u"urlDomain", &CRtdaCache::SetUrlDomainMaxCount, &CRtdaCache::SetUrlDomainMaxAge,
       &CRtdaCache::SetUrlDomainMaxHitCount, true},
      {u"fipr", &CRtdaCache::SetFiprMaxCount, &CRtdaCache::SetFiprMaxAge, &CRtdaCache::SetFiprMaxHitCount, true},
      {u"email", &CRtdaCache::SetEmailMaxCount, &CRtdaCache::SetEmailMaxAge, &CRtdaCache::SetEmailMaxHitCount, true},
      {u"bin", &CRtdaCache::SetBinMaxCount, &CRtdaCache::SetBinMaxAge, &CRtdaCache::SetBinMaxHitCount, true},
      {u"legit/fipr", &CRtdaCache::SetLegitFiprMaxCount, &CRtdaCache::SetLegitFiprMaxAge,
       &CRtdaCache::SetLegitFiprMaxHitCount, true},
      {u"hts", &CRtdaCache::SetHtsMaxCount, &CRtdaCache::SetHtsMaxAge, nullptr, false},
      {u"btc", &CRtdaCache::SetBTCMaxCount, &CRtdaCache::SetBTCMaxAge, &CRtdaCache::SetBTCMaxHitCount, false},
      {u"fdom", &CRtdaCache::SetFDOMMaxCount, &CRtdaCache::SetFDOMMaxAge, &CRtdaCache::SetFDOMMaxHitCount, false},
  };
  CRtdaCache& cache = shared.cache;
  bool keepsAnything = false;
  for (const SKind& kind : kKinds) {
    // A slash in the word leads to a deeper key: "legit/fipr" is configured under
    // ".../localcache/legit/fipr/maxCount".
    const std::u16string base = std::u16string(u"/eml/filter/rtda/localcache/") + kind.word;
    const int32_t maxCount = settingInt((base + u"/maxCount").c_str(), 0, 0);
    const int32_t maxAge = settingInt((base + u"/maxAge").c_str(), 0, 0);
    (cache.*kind.maxCount)(maxCount);
    (cache.*kind.maxAge)(maxAge);
    if (kind.maxHitCount)
      (cache.*kind.maxHitCount)(kind.hitCountKey ? settingInt((base + u"/maxHitCount").c_str(), -1, 0) : 10);
    // A kind keeps something when both limits are above 0. A maxCount of 100 with a maxAge of 0
    // does not count.
    keepsAnything |= maxCount > 0 && maxAge > 0;
  }
  // The defaults keep nothing: say so, rather than look like a cache that
  // never matches.
  if (shared.cacheStatus == 0)
    AS_TRACE(AS_TRACE_INFO, "[RTDA] local answer cache is off (\"/eml/filter/rtda/localcache/status\" 0)\n");
  else if (!keepsAnything)
    AS_TRACE(AS_TRACE_WARNING,
             "[RTDA] local answer cache is off: no kind has both maxCount and maxAge above 0, nothing is cached\n");
}

void* CRTDAFilter::CreateSessionData() { return new (std::nothrow) SRTDASessionData(); }

void CRTDAFilter::ReleaseSessionData(void* data) {
  auto* session = static_cast<SRTDASessionData*>(data);
  if (!session) return;
  // A plain FILE pointer, closed here and then cleared before the session data goes, so that
  // nothing can close it twice.
  if (session->logFile) std::fclose(session->logFile);
  session->logFile = nullptr;
  delete session;
}

int32_t CRTDAFilter::GetStatus(uint64_t, BBInt*) {
  AS_TRACE(AS_TRACE_INFO, "Unused param %s :: %s\n", "nsEmlModules::CRTDAFilter::GetStatus", "sid");
  AS_TRACE(AS_TRACE_INFO, "Unused param %s :: %s\n", "nsEmlModules::CRTDAFilter::GetStatus", "pOutBB");
  return 0;
}

int32_t CRTDAFilter::Reserved9() { return 0; }

uint8_t CRTDAFilter::GetRequiredBreaker(uint32_t) { return BREAK_HEADERS_BODY; }

// ---- One item ------------------------------------------------------------------

int32_t CRTDAFilter::ProcessEntity(uint64_t session, CEmlItem* item, uint32_t verb) {
  // The module lock is taken shared, so several messages can be in work at once.
  return moduleCall(*this, ModuleLock::Shared, "Module %s failed to process entity with message: %s", [&]() -> int32_t {
    // Fetched here but tested further down, because exporting URLs needs no session data.
    auto* data = static_cast<SRTDASessionData*>(getSessionData(session));
    if (!item) {
      AS_TRACE(AS_TRACE_ERROR, "%s - invalid handle to item\n", kEntityName);
      return -101;
    }
    if (verb != kVerbAnalyse && verb != kVerbSecondAttempt && verb != kVerbExportUrls) {
      AS_TRACE(AS_TRACE_INFO, "%s - this command is not supported\n", kEntityName);
      // An unsupported verb is no error: 0 comes back and the boxes stay as they are.
      return 0;
    }
    if (verb == kVerbExportUrls) {
      // Copies the URL list from the item's own box to the output box. A missing list or output
      // box leaves the output unchanged. Neither the session's lock nor the cloud is involved.
      if (const BBStringList* urls = CloudUtils::storedList(item->itemBox, nsBBItem::EmlUrls))
        if (item->outputBox) CloudUtils::storeList(item->outputBox, nsBBOutput::EmlCloudUrlExport, *urls);
      return 0;
    }
    if (!data) {
      // Reported through the status text while the call returns 0, so a caller has to read the
      // status to notice it.
      setText(item->outputBox, nsBBOutput::EmlCloudStatus, "Error: noSession");
      return 0;
    }
    // Held for the whole analysis, cloud call included. A settings change for this session
    // therefore waits until its running queries are done.
    ascommon::auto_locker guard(&data->lock, ascommon::auto_locker::kReadOnly);
    analyse(*data, session, item, verb);
    return 0;
  });
}

// Takes one message from default results through the request, the cache and the query to
// writeResults. The steps pass their findings on in query, and in details, the JSON that ends up
// in the output box.
void CRTDAFilter::analyse(SRTDASessionData& data, uint64_t session, CEmlItem* item, uint32_t verb) {
  BBInt* out = item->outputBox;
  BBInt* own = item->itemBox;
  // The defaults go in first: if a later step throws before writeResults, the output reads as an
  // unknown error with no decision rather than holding older values.
  setInt(out, nsBBOutput::EmlCloudDecision, 0);
  setText(out, nsBBOutput::EmlCloudStatus, "Error: unknown");
  setByte(out, nsBBOutput::EmlCloudClientError, 0);
  setInt(out, nsBBOutput::EmlCloudErrorClass, RTDA_CLASS_NO_RESULT);
  // The offsets are those of kCategoryOutputs: phishing 1, malware 0, marketing 4. They are
  // cleared here because writeResults writes set flags and no zeros.
  setByte(own, nsBBItem::EmlCloudCategoryFlags + 1, 0);
  setByte(own, nsBBItem::EmlCloudCategoryFlags + 0, 0);
  setByte(own, nsBBItem::EmlCloudCategoryFlags + 4, 0);

  Json::Value details(Json::objectValue);
  Json::Value request;
  SRTDAQuery query;
  query.session = session;
  query.item = item;
  // Points to a local, so query must not outlive this call.
  query.request = &request;
  try {
    _createQueryPackage(query, verb);
  } catch (const std::exception& e) {
    // The request goes out with the sections built so far.
    AS_TRACE(AS_TRACE_WARNING, "[RTDA] building the request stopped: %s\n", e.what());
  }

  const auto* shared = static_cast<const SRTDASharedData*>(m_sharedData);
  const uint32_t cacheStatus = shared ? shared->cacheStatus : 0;
  // A find with status 1 is noted in the details and the query still runs.
  if (shared && shared->checkBeforeQuery && cacheStatus != 0) {
    // Status 2: a cached verdict settles the message without a query.
    if (_checkLocalCacheBeforeQuery(query, details) && cacheStatus == 2) {
      writeResults(data, query, std::move(details));
      return;
    }
  }
  // Offline, the request has been built but is not sent; with request logging on, writeResults
  // still records it.
  if (data.offline == 0) {
    sstring response("");
    const SRTDAClientError outcome = _queryCloud(data, query, response, details);
    // True means there is no answer to interpret, and query already holds the status and error
    // fields.
    if (!_checkLocalCacheAfterQuery(data, query, outcome, response, details)) {
      _interpretRTDAResponse(query, response, details);
      // Interpreting the answer can change hit and score, which is why _checkLocalCacheAfterQuery
      // set the cached pair aside for the lines below.
      if (query.cacheVerdict) {
        // The answer reported an error and no hit: the cached verdict stands.
        query.hit = query.cacheHit;
        query.score = query.cacheScore;
        details["hit"] = query.cacheHit;
      }
    }
  }
  writeResults(data, query, std::move(details));
}

namespace {

// The found line: cached values name message features, so the text is capped.
void traceFoundInCache(const Json::Value& cached) {
  const std::string text = jsoncompat::FastWriter().write(cached);
  AS_TRACE(AS_TRACE_INFO, "Item found in cahce: %.*s", ascommon::tracedLength(text.size()), text.c_str());
}

// "hit" of an answer is 0: absent, or a number equal to 0.
bool answerHitIsZero(const Json::Value& root) {
  const Json::Value& hit = jsoncompat::member(root, "hit");
  if (hit.isNull()) return true;
  // A hit given as a text, array or object is not read as 0, so such an answer does not send the
  // caller to the cache. A false does count as 0.
  if (!hit.isNumeric() && !hit.isBool()) return false;
  return hit.asDouble() == 0.0;
}

}  // namespace

// Asks the cache about the request and checks that the find is usable. Besides its return value it
// fills scratch: "hit" with 1 or 0, and "cache_val" with the entry on a match.
bool CRTDAFilter::_lookupLocalCache(SRTDAQuery& query, Json::Value& scratch, bool checkLegit) {
  auto* shared = static_cast<SRTDASharedData*>(m_sharedData);
  if (!shared || !query.request) return false;
  Json::Value found;
  BBInt* own = query.item ? query.item->itemBox : nullptr;
  if (!shared->cache.GetData(*query.request, found, own, checkLegit)) return false;
  // A find such as {"found": 1} with neither "hits" nor "legit" is no match. isObject has to come
  // first, since the other tests index the value by name.
  const bool match = found.isObject() && found["found"].isInt() && found["found"].asInt() >= 1 &&
                     (found.isMember("hits") || found.isMember("legit"));
  if (match) scratch["cache_val"] = found;
  scratch["hit"] = match ? 1 : 0;
  return match;
}

// Judges a cached entry before the query. Under status 2 and the default threshold of 900, a score
// of 950 is a hit without a query, 400 is recorded but returns false so that the cloud decides,
// and 0 or less is clean without a query. The caller skips the query only if this returns true and
// the status is 2.
bool CRTDAFilter::_checkLocalCacheBeforeQuery(SRTDAQuery& query, Json::Value& details) {
  const auto* shared = static_cast<const SRTDASharedData*>(m_sharedData);
  Json::Value scratch;
  if (!shared || !_lookupLocalCache(query, scratch, true)) return false;
  const Json::Value& cached = scratch["cache_val"];
  const uint32_t status = shared->cacheStatus;
  // Records a find: trace, "cache" in the details, and the status text, which tells a legit entry
  // by its score of 0.
  auto found = [&] {
    traceFoundInCache(cached);
    details["cache"] = cached;
    query.statusText = cached.isMember("legit") ? "Found in cache, score: 0" : "Found in cache";
  };
  if (status == 1) {
    found();
    return true;  // the query still runs
  }
  if (status != 2) {
    // Other status values leave just the status text; the details stay untouched and the query
    // still runs.
    query.statusText = cached.isMember("legit") ? "Found in cache, score: 0" : "Found in cache";
    return true;
  }
  const Json::Value& score = cached["score"];
  // An entry without an integer score settles the message as no hit, since there is nothing to
  // compare with the threshold.
  if (!score.isInt()) {
    details["hit"] = 0;
    found();
    return true;
  }
  const int32_t value = score.asInt();
  const int32_t threshold = readInt(query.item ? query.item->outputBox : nullptr, nsBBOutput::EmlThreshold,
                                    kDefaultThreshold);
  // Strictly above: a score equal to the threshold drops to the next branch, and the cloud is
  // asked.
  if (value > threshold) {
    query.hit = 1;
    query.score = value;
    details["hit"] = 1;
    found();
    return true;
  }
  if (value > 0) {
    // Not decisive: the cloud is asked.
    traceFoundInCache(cached);
    details["cache"] = cached;
    return false;
  }
  query.score = value;  // clean without a query
  details["hit"] = 0;
  found();
  return true;
}

// Sends the request and gives back the client's outcome; the answer itself goes into response. An
// error code is not thrown but left for _checkLocalCacheAfterQuery to judge.
SRTDAClientError CRTDAFilter::_queryCloud(SRTDASessionData& data, SRTDAQuery& query, sstring& response,
                                          Json::Value& details) {
  // Requests of one thread are much alike in size: the last one, with a
  // quarter more, sizes the writer's buffer, which then rarely grows.
  static thread_local size_t lastSize = 0;
  // After a request of 8000 bytes the next buffer starts at 10000. lastSize is kept per thread, so
  // threads need no lock for it.
  const std::string body = jsoncompat::FastWriter(lastSize + lastSize / 4).write(*query.request);
  lastSize = body.size();
  const int32_t code = data.clientInterface->Request(data.analyzeUrl, sstring(body.data(), body.size()), response,
                                                     data.timeoutMs, 1);
  SRTDAClientError outcome = _getClientError(code);
  // Written for a non-zero code alone, so "errVLNC" in the details points to a library error.
  if (outcome.libraryCode != 0) details["errVLNC"] = static_cast<int32_t>(outcome.libraryCode);
  details["client"] = textOf(outcome.source);
  return outcome;
}

// True when the query failed: a client error or an empty answer. After a
// failure, or an answer that reports an error ("err" a non-empty array or
// object) with no hit, the answer cache is asked, unless it was asked before
// the query.
bool CRTDAFilter::_checkLocalCacheAfterQuery(SRTDASessionData& data, SRTDAQuery& query,
                                             const SRTDAClientError& outcome, const sstring& response,
                                             Json::Value& details) {
  const bool failed = outcome.clientError != 0 || response.empty();
  const auto* shared = static_cast<const SRTDASharedData*>(m_sharedData);
  // False when the cache was already asked before the query, as the same request would be looked
  // up a second time.
  const bool fallback = shared && shared->cacheStatus != 0 && !shared->checkBeforeQuery;
  bool askCache = failed;
  // The answer is parsed here just to find a reported error, so this is skipped when the cache
  // could not be used anyway.
  if (!failed && fallback) {
    Json::Value root;
    try {
      jsoncompat::parse(response.c_str(), response.length(), root, false);
    } catch (const std::exception&) {
      root = Json::Value();  // too deep: no error reported
    }
    if (root.isObject()) {
      const Json::Value& err = root["err"];
      // {"err": ["x"]} sends us to the cache; {"err": []} and {"err": ["x"], "hit": 1} do not.
      askCache = (err.isArray() || err.isObject()) && err.size() > 0 && answerHitIsZero(root);
    }
  }
  Json::Value scratch;
  // Looks up with checkLegit false, unlike the lookup before the query.
  if (askCache && fallback && _lookupLocalCache(query, scratch, false)) {
    const Json::Value& cached = scratch["cache_val"];
    if (shared->cacheStatus == 1) {
      traceFoundInCache(cached);
      details["cache"] = cached;
    } else if (shared->cacheStatus == 2) {
      int32_t hit = 0;
      const Json::Value& score = cached["score"];
      if (score.isInt()) {
        const int32_t threshold = readInt(query.item ? query.item->outputBox : nullptr, nsBBOutput::EmlThreshold,
                                          kDefaultThreshold);
        // The same strict comparison as before the query, but here a score at or below the
        // threshold also stands, as there is no usable answer to wait for.
        if (score.asInt() > threshold) {
          hit = 1;
          query.hit = 1;
        }
        query.score = score.asInt();
      }
      details["hit"] = hit;
      traceFoundInCache(cached);
      details["cache"] = cached;
      // Kept for the case of an answer that reports an error: it is interpreted next, and analyse
      // then puts this pair back. After a failed query nothing is interpreted, so hit and score
      // stand as set above.
      query.cacheVerdict = 1;
      query.cacheHit = query.hit;
      query.cacheScore = query.score;
    }
  }
  // Comes after the cache lookup, so the status text tells of the failed query even where a cached
  // score gave the decision.
  if (outcome.clientError) {
    query.statusText = outcome.message;
    query.clientError = 1;
    query.errorClass = outcome.errorClass;
    query.errorCode = outcome.sslCode;
  } else if (response.empty()) {
    if (data.logResponse && data.logFile)
      std::fprintf(data.logFile, "[%s]\n[error] Response Buff is NULL\n", messagePath(query.item));
    details["errNullResponse"] = 1;
    query.statusText = "Error: nullResponse";
    // An empty answer counts as a client error even though the client reported none.
    query.clientError = 1;
    query.errorClass = RTDA_CLASS_REQUEST_FAILED;
  }
  // writeResults stores the client error fields when this is set.
  query.queryFailed = failed ? 1 : 0;
  return failed;
}

int32_t CRTDAFilter::_interpretRTDAResponse(SRTDAQuery& query, const sstring& answer, Json::Value& details) {
  // Looked up again by id, because the log switch and file live in the session data and are not
  // passed in.
  auto* data = static_cast<SRTDASessionData*>(getSessionData(query.session));
  SRTDAResponseLog log;
  if (data) {
    log.logging = data->logResponse != 0;
    log.file = data->logFile;
  }
  log.path = messagePath(query.item);
  SRTDACacheFeed feed;
  // With the cache off the feed stays empty, so the answer is not kept. Legit answers are added
  // when the cache is read before queries, as that lookup is the one made with checkLegit.
  if (auto* shared = static_cast<SRTDASharedData*>(m_sharedData); shared && shared->cacheStatus != 0) {
    feed.cache = &shared->cache;
    feed.addLegit = shared->checkBeforeQuery != 0;
  }
  return interpretRTDAResponse(query, answer, details, log, feed);
}

// Both ways through analyse end here. It takes over details, which the caller must not use
// afterwards.
void CRTDAFilter::writeResults(SRTDASessionData& data, SRTDAQuery& query, Json::Value&& details) {
  BBInt* out = query.item->outputBox;
  BBInt* own = query.item->itemBox;
  // The text has to be made and stored first: rememberParsed then takes over both the text and the
  // value, and neither may be read after that.
  std::string detailsText = jsoncompat::StyledWriter().write(details);
  setText(out, nsBBOutput::EmlCloudDetails, detailsText);
  // The spam stamp reads the details back.
  if (out) jsoncompat::rememberParsed(out, nsBBOutput::EmlCloudDetails, std::move(detailsText), std::move(details));
  setText(out, nsBBOutput::EmlCloudStatus, textOf(query.statusText));
  setInt(own, nsBBItem::EmlCloudScore, query.score);
  setInt(out, nsBBOutput::EmlCloudDecision, query.hit);
  if (!query.verboseHits.empty()) setText(out, nsBBOutput::EmlCloudVerboseHits, textOf(query.verboseHits));
  // Replaces the no-result class that analyse wrote at the start. After a failed query the block
  // below stores the query's own class instead.
  if (query.errorReported) setInt(out, nsBBOutput::EmlCloudErrorClass, RTDA_CLASS_ANSWER_ERROR);
  if (query.queryFailed) {
    setByte(out, nsBBOutput::EmlCloudClientError, query.clientError);
    setInt(out, nsBBOutput::EmlCloudErrorClass, static_cast<int32_t>(query.errorClass));
    setInt(out, nsBBOutput::EmlCloudErrorCode, static_cast<int32_t>(query.errorCode));
  }
  if (data.logRequest) {
    // Indented for readers; the request sent to the service was written separately by _queryCloud
    // in compact form.
    const std::string indented = jsoncompat::StyledWriter().write(*query.request);
    setText(out, nsBBOutput::EmlCloudRequestJson, indented);
    if (data.logFile)
      std::fprintf(data.logFile, "[%s]\nREQUEST JSON = %s\n\n", messagePath(query.item), indented.c_str());
  }
  if (data.logResponse) setText(out, nsBBOutput::EmlCloudResponseJson, jsoncompat::StyledWriter().write(query.response));
  // Unset categories are skipped, so a text is stored only next to a set flag.
  for (const SCategoryOutput& category : kCategoryOutputs) {
    const SRTDACategory& value = query.*category.field;
    if (!value.flag) continue;
    // Scam, at offset 3, gets its flag under 21283 and its text under 21293.
    setByte(own, nsBBItem::EmlCloudCategoryFlags + category.offset, 1);
    if (!value.text.empty()) setText(own, nsBBItem::EmlCloudCategoryTexts + category.offset, textOf(value.text));
  }
  // Flushed after each message, so entries do not sit in the buffer until the file is closed.
  if (data.logFile) std::fflush(data.logFile);
}

// ---- The request -----------------------------------------------------------------

int32_t CRTDAFilter::_addArch(Json::Value& request) {
  request["pkg"_key]["arch"_key] = "windows-x86_64";
  return 0;
}

// "od": the message properties and sender facts, then the sender digests.
void CRTDAFilter::addMessageData(CEmlItem* item, Json::Value& request) {
  BBInt* store = item ? item->itemBox : nullptr;
  // Without a store these keep their initial values, and the section is still written.
  SEmlProperties properties;
  if (store) emlproperties::getEmlProperties(store, properties);
  Json::Value& od = request["od"_key];
  uint8_t flag = 0;
  sqmdutils::getSameFromTo(store, flag);
  static const jsoncompat::MemberSet kProperties{"charset",        "attach",      "parts",
                                                 "quotePrintable", "listHeaders", "sameFromTo"};
  // Same order and number as the names in kProperties: the third value, leafParts, becomes
  // "parts".
  Json::Value counts[] = {Json::Int(properties.charsetGroup),   Json::Int(properties.hasAttachment),
                          Json::Int(properties.leafParts),      Json::Int(properties.quotedPrintable),
                          Json::Int(properties.hasListHeaders), flag ? 1 : 0};
  kProperties.set(od, counts);
  sqmdutils::getSameFromToDomains(store, flag);
  // Sent only when set, while "sameFromTo" above goes out as 0 or 1. Its value is already in
  // counts, so flag can be used again.
  if (flag) od["sameFromToDomains"_key] = 1;
  rtdalib::addFromMd5(item, request);
  rtdalib::addFromDomain(item, request);
  rtdalib::addToDomain(item, request);
  rtdalib::addReplyToDomain(item, request);
  rtdalib::addFuzzySubject(item, request);
}

// Fills the request section by section in place. If a builder throws, analyse sends what is there,
// so a section placed earlier is less likely to be lost.
void CRTDAFilter::_createQueryPackage(SRTDAQuery& query, uint32_t verb) {
  auto* data = static_cast<SRTDASessionData*>(getSessionData(query.session));
  if (!data || !query.request) return;
  Json::Value& r = *query.request;
  CEmlItem* item = query.item;
  BBInt* out = item ? item->outputBox : nullptr;

  // Used again at the very end for "osv", so the reference must stay valid while the other
  // sections are added to r.
  Json::Value& pkg = r["pkg"_key];
  static const jsoncompat::MemberSet kPackage{"v", "engines", "item"};
  // Atomic because queries of one session run side by side under the shared lock. Relaxed order is
  // enough, as the number just has to differ between requests. fetch_add returns the old value, so
  // the first request carries the counter's start value.
  Json::Value package[] = {3, kEngines, Json::UInt(data->requestCounter.fetch_add(1, std::memory_order_relaxed))};
  kPackage.set(pkg, package);
  if (item && item->stream) {
    pkg["type"_key] = item->stream->GetEntitySubtype();
    // Other stream classes send their type but no size.
    if (auto* stream = dynamic_cast<CEmlStream*>(item->stream))
      pkg["size"_key] = Json::UInt(static_cast<uint32_t>(stream->getSize()));
  }
  _addArch(r);
  // -1.0 stands for no value. Taking the larger of the two covers one being missing: 1.5 and -1.0
  // give "1.500000". With both missing "bt" is left out.
  const double maxBreak = readDouble(out, nsBBOutput::EmlMaxBreakTime, -1.0);
  const double lastBreak = readDouble(out, nsBBOutput::EmlBreakTime, -1.0);
  if (maxBreak != -1.0 || lastBreak != -1.0) {
    char text[64];
    std::snprintf(text, sizeof text, "%.6lf", std::max(maxBreak, lastBreak));
    pkg["bt"_key] = text;
  }
  if (!data->productVersion.empty()) pkg["productVersion"_key] = textOf(data->productVersion);

  Json::Value& opt = r["opt"_key];
  static const jsoncompat::MemberSet kOptions{"submit_hq_spam", "submit_hq_nonspam"};
  // These two are sent even when 0, whereas the options below are left out when off.
  Json::Value options[] = {data->submitHqSpam, data->submitHqNonSpam};
  kOptions.set(opt, options);
  if (verb == kVerbSecondAttempt) opt["2attempt"_key] = 1;
  // Tested for above 0, so a negative setting leaves it off, unlike "debug" and "test", where any
  // value but 0 counts.
  if (data->checkAll > 0) opt["checkAll"_key] = 1;
  if (data->debug != 0) opt["debug"_key] = 1;
  if (data->test != 0) opt["test"_key] = 1;
  if (data->timeoutMs != 0) opt["timeout"_key] = static_cast<int32_t>(data->timeoutMs);
  if (data->verbose) opt["verbose"_key] = 1;
  r["threshold"_key] = readInt(out, nsBBOutput::EmlThreshold, kDefaultThreshold);

  // The section builders, in the order the service expects them.
  rtdalib::addApmPattern(item, r);
  rtdalib::addReceivedIps(item, r, &data->skipIpList);
  // This limit and the ones for attachments, images and image URLs come from the session's
  // settings and are handed on unchanged.
  rtdalib::addUrls(item, r, data->maxUrlCount);
  rtdalib::addFingerprintSigns(item, r);
  rtdalib::addFingerprints(item, r);
  rtdalib::addHtmlTextSign(item, r);
  rtdalib::addFuzzy(item, r);
  rtdalib::addAttachments(item, r, data->maxBinCount);
  rtdalib::addImages(item, r, data->maxImgCount);
  rtdalib::addImageUrls(item, r, data->maxImgUrlCount);
  rtdalib::addExtractedValues(item, r);
  rtdalib::addHeaderAddresses(item, r);
  rtdalib::addHtmlEmails(item, r);
  rtdalib::addCharacterInfo(item, r);
  rtdalib::addTopics(item, r);
  rtdalib::addEnvelopeInfo(item, r, data->spfEnabled != 0);
  rtdalib::addDkim(item, r);
  rtdalib::addHeaderSummaries(item, r);
  addMessageData(item, r);
  // Built apart so that an empty structure leaves no trace: asking r for "ms" straight away would
  // create the member.
  Json::Value structure;
  if (item && item->itemBox) emlproperties::addMessageStructure(item->itemBox, structure);
  if (!structure.isNull()) r["ms"_key] = std::move(structure);
  if (auto* shared = static_cast<SRTDASharedData*>(m_sharedData)) {
    pkg["osv"_key] = shared->osVersion;
    // The pointer is null while no engine could be built, and the request then goes out without
    // codes. The acquire load pairs with the release store in createHeuristicsEngine.
    rtdalib::addHeuristicCodes(item, r, shared->heurEngine.load(std::memory_order_acquire));
  }
}

namespace {

// A command's way to the cloud: the session's client with its time-out.
class SessionRequester final : public rtdacommands::ICloudRequester {
 public:
  explicit SessionRequester(SRTDASessionData& data) : data_(data) {}
  int32_t request(const sstring& url, const sstring& body, sstring& answer) override {
    // Uses the same client and time-out as a message query, so commands follow the session's
    // current settings.
    return data_.clientInterface->Request(url, body, answer, data_.timeoutMs, 1);
  }

 private:
  // Borrowed, so a requester must not outlive the call that made it, nor the session lock held
  // around that call.
  SRTDASessionData& data_;
};

}  // namespace

int32_t CRTDAFilter::_queryIp(SRTDASessionData& data, BBInt* box) {
  SessionRequester cloud(data);
  return rtdacommands::queryIp(box, cloud, data.ipQueryUrl);
}

// Serves both kinds of report. They differ in the URL alone, which ProcessCommand picks.
int32_t CRTDAFilter::_submitFP_FN(SRTDASessionData& data, BBInt* box, const sstring& url) {
  SessionRequester cloud(data);
  return rtdacommands::submitFpFn(box, cloud, url, data.test != 0);
}

int32_t CRTDAFilter::_submitToCloud(SRTDASessionData& data, const sstring& url, const char* bytes, int32_t length,
                                    sstring& id) {
  SessionRequester cloud(data);
  // Takes the content with an explicit length instead of a box, and hands the caller's id on to be
  // filled.
  return rtdacommands::submitToCloud(cloud, url, bytes, length, data.test != 0, id);
}

// Commands hold the module lock and their session's lock shared, as a query
// does, so that settings never replace the client under a command.
int32_t CRTDAFilter::ProcessCommand(uint64_t session, uint32_t command, BBInt* box) {
  return moduleCall(*this, ModuleLock::Shared, "Module %s failed to process command with message: %s", [&]() -> int32_t {
    auto* data = static_cast<SRTDASessionData*>(getSessionData(session));
    if (!data || !box) {
      AS_TRACE(AS_TRACE_ERROR, "[RTDA ProcessCommand] null input");
      return rtdacommands::kErrNullInput;
    }
    // Other commands are turned away with 0 before the session's lock is taken. The default branch
    // of the switch below relies on this: it can only mean a false negative.
    if (command != rtdacommands::kCommandQueryIp && command != rtdacommands::kCommandSubmitFalsePositive &&
        command != rtdacommands::kCommandSubmitFalseNegative)
      return 0;
    ascommon::auto_locker guard(&data->lock, ascommon::auto_locker::kReadOnly);
    // Tested after the lock is taken, because a settings change may replace the client until then.
    if (!data->clientInterface) return rtdacommands::kErrNullInput;
    switch (command) {
      case rtdacommands::kCommandQueryIp: return _queryIp(*data, box);
      case rtdacommands::kCommandSubmitFalsePositive: return _submitFP_FN(*data, box, data->submitFpUrl);
      default: return _submitFP_FN(*data, box, data->submitFnUrl);
    }
  });
}

}  // namespace nsEmlModules
