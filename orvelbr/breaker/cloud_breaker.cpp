#include "orvelbr/breaker/cloud_breaker.h"

#include "common/files.h"

#include <new>
#include <string>
#include <utility>

#include "common/as_services.h"
#include "common/bb_ids.h"
#include "common/bbint.h"
#include "common/emlitem.h"
#include "common/eml_stream.h"
#include "common/json_compat.h"
#include "common/json_compat_stored.h"
#include "common/stowkit_api.h"
#include "engines/categoryclassifier/category_classifier.h"
#include "engines/clouddata/cloudutils.h"
#include "engines/fingerprint/fingerprint.h"
#include "engines/fuzzy/fuzzy.h"
#include "engines/clouddata/crypto_normalizer.h"
#include "engines/clouddata/phone_qq_normalizer.h"
#include "engines/clouddata/regex_extractions.h"
#include "engines/htmlparser/header_commit.h"
#include "engines/htmlparser/parts_breaker.h"
#include "engines/htmlparser/parts_container.h"
#include "engines/libscanlo/libscanlo.h"
#include "engines/summarize/headers_summary.h"
#include "pattlib/pattliblib.h"

namespace nsEmlModules {

using nsBreakerStructs::CPartsContainer;
using nsEmlComponents::CHeader;
using nsEmlComponents::CPart;
using nsEmlComponents::HeaderArray;
using nsEmlComponents::HeaderMap;
using PartList = ascommon::CArray<CPart*, 64>;

namespace {

constexpr int32_t kMaxBreakingDepth = 5;
constexpr int kRecordBody = 1;
constexpr int kRecordHeaders = 2;
constexpr int kRecordSign = 3;

void markRecord(CEmlItem* item, int record, int32_t result) {
  item->records[record] = SBreakerRecord{1, static_cast<uint8_t>(record), static_cast<uint8_t>(result != 0)};
}

bool recordBroken(const CEmlItem* item, int record) { return item->records[record].broken == 1; }

// The media type every decision about a part compares: the header's type
// lower-cased, since media types are case-insensitive and mail programs
// write "TEXT/PLAIN" too. The header object keeps the text as written.
// Answers the string's error (the type as written stays on a failure).
int32_t decisionType(const nsEmlComponents::CHeaderContentType& header, ascommon::sstring& out) {
  out = header.m_strType;
  if (out.getLastError() != 0) return out.getLastError();
  out.UTF8_tolower(true);
  return out.getLastError();
}

template <typename T>
int32_t lookupObject(CEmlItem* item, uint32_t id, T** out, const char* mismatchTrace) {
  *out = nullptr;
  if (!item || !item->itemBox) return 0;
  void* stored = item->itemBox->Get(id, BB_TYPE_OBJECT, 0, nullptr);
  if (!stored) return 0;
  T* typed = dynamic_cast<T*>(static_cast<ascommon::CBlackBoxObject*>(stored));
  if (!typed) {
    AS_TRACE(AS_TRACE_ERROR, "%s\n", mismatchTrace);
    return -502;
  }
  *out = typed;
  return 0;
}

void deleteHeaders(HeaderMap& map) {
  for (HeaderMap::CIterator it(map); it.isValid(); it.next()) delete *it.value();
}

// After the body step moved the headers into the root part, the item's 20001
// and 20003 point into that part: take them out before the part goes.
void dropRootHeaders(CEmlItem* item, const CPart* root) {
  if (!item || !item->itemBox || !root) return;
  void* map = item->itemBox->Get(nsBBItem::EmlHeaders, BB_TYPE_OBJECT, 0, nullptr);
  if (map == static_cast<const ascommon::CBlackBoxObject*>(&root->m_mapHeaders))
    item->itemBox->Remove(nsBBItem::EmlHeaders);
  void* array = item->itemBox->Get(nsBBItem::EmlHeadersArray, BB_TYPE_OBJECT, 0, nullptr);
  if (array == static_cast<const ascommon::CBlackBoxObject*>(&root->m_arrHeaders))
    item->itemBox->Remove(nsBBItem::EmlHeadersArray);
}

// A negative size setting reads as no binary part at all rather than a
// huge one (it also caps the archives that are opened).
uint32_t binaryPartMaxSize(int32_t setting) { return setting > 0 ? static_cast<uint32_t>(setting) : 0; }

}  // namespace

SCloudBreakerSharedData::~SCloudBreakerSharedData() {
  delete fuzzy;
  fuzzy = nullptr;
  if (fingerprints) fingerprints->reset();
  delete fingerprints;
  fingerprints = nullptr;
  if (ocr) {
    ocr->unload();
    delete ocr;
    ocr = nullptr;
  }
  // Compiled expressions go before the library that made them.
  releaseExtractRegexes(nullptr);
  delete extractRegexes;
  extractRegexes = nullptr;
  if (regexLibrary) pattlib::unloadLibrary(regexLibrary);
  if (previousRegexLibrary) pattlib::unloadLibrary(previousRegexLibrary);
  regexLibrary = previousRegexLibrary = nullptr;
  if (phoneQQ) {
    phoneQQ->clear();
    delete phoneQQ;
    phoneQQ = nullptr;
  }
  delete crypto;
  crypto = nullptr;
  if (classifier) {
    CCategoryClassifierEngine::cleanup();
    delete classifier;
    classifier = nullptr;
  }
}

CCloudBreaker::CCloudBreaker(const ascommon::sstring& name) {
  m_moduleType = MODULE_TYPE_BREAKER;
  m_name = name;
  m_pHeaderBreaker = new (std::nothrow) nsEmlComponents::CHeaderBreaker(nullptr);
  m_pPartsBreaker = new (std::nothrow) nsEmlComponents::CPartsBreaker(nullptr, kMaxBreakingDepth);
  if (m_name.getLastError() != 0 || !m_pHeaderBreaker || !m_pPartsBreaker) {
    AS_TRACE(AS_TRACE_ERROR, "[CCloudBreaker] Memory allocation failed!\n");
    AS_SET_ERR(AS_ERR_MEMORY,
               "[CCloudBreaker] Error: Memory allocation failed when trying to create header and parts breakers!");
  }
}

CCloudBreaker::~CCloudBreaker() {
  if (m_pHeaderBreaker) {
    m_pHeaderBreaker->_releaseRegexes();
    delete m_pHeaderBreaker;
  }
  delete m_pPartsBreaker;
}

int32_t CCloudBreaker::ApplySessionSettings(uint64_t session) {
  if (settingInt(u"/eml/filter/cfilter/Enabled", 0, session) != 1) return 0;
  const int32_t kb = settingInt(u"/eml/breaker/ContentFilterMaxSizeKB", 0, 0);
  if (kb >= 1 && m_pPartsBreaker) {
    // Breaks read the limit under the shared lock; raise it under the
    // exclusive one so no break sees a torn value.
    ascommon::auto_locker guard(&m_lock, ascommon::auto_locker::kExclusive);
    m_pPartsBreaker->setMaxSizeKB(static_cast<uint64_t>(kb));
  }
  return 0;
}

bool CCloudBreaker::IsEnabled(uint64_t) { return true; }

void* CCloudBreaker::CreateSharedData() { return new (std::nothrow) SCloudBreakerSharedData(); }

void CCloudBreaker::ReleaseSharedData(void* data) {
  if (m_pHeaderBreaker) {
    m_pHeaderBreaker->setStringConversion(nullptr);
    m_pHeaderBreaker->setRegexLibrary(nullptr);
  }
  if (m_pPartsBreaker) {
    m_pPartsBreaker->setStringConversion(nullptr);
    // The breaker must not keep pointing at the image library or the
    // regexes the shared data is about to free.
    m_pPartsBreaker->setOcrLibrary(nullptr);
    m_pPartsBreaker->setRegexLibrary(nullptr);
    m_pPartsBreaker->setExtractRegexes(nullptr);
  }
  delete static_cast<SCloudBreakerSharedData*>(data);
}

int32_t CCloudBreaker::ApplySharedSettings() {
  ascommon::auto_locker guard(&m_lock, ascommon::auto_locker::kExclusive);
  try {
    return initSharedData();
  } catch (const std::exception&) {
    return AS_ERR_INTERNAL;
  }
}

int32_t CCloudBreaker::initSharedData() {
  std::string text = "ok";
  int32_t code = 0;
  SCloudBreakerSharedData* data = shared();
  // Unset, both folders are the plug-in's own (the run-time libraries and
  // the data files are installed beside it), never the working directory.
  auto folder = [this](const char16_t* key) {
    const char* value = m_settings ? m_settings->GetString(key, 0) : nullptr;
    return value && *value ? ascommon::sstring(value) : ascommon::pluginFolder();
  };
  const ascommon::sstring libsPath = folder(u"/eml/global/SharedLibsPathNew");
  const ascommon::sstring dataPath = folder(u"/eml/global/SharedDataPath");
  const int32_t fingerprintDebug = settingInt(u"/eml/filter/extract/fingerprintdebug", 0, 0);
  const char* extraRead = m_settings ? m_settings->GetString(u"/eml/filter/rbl/ExtraReceivedHeader", 0) : nullptr;
  int32_t ocrResult = 0;
  bool libsChanged = false;
  bool dataChanged = false;

  auto failure = [&]() {
    AS_TRACE(AS_TRACE_ERROR, "InitSharedData failed: code: %d msg: %s\n", code, text.c_str());
    AS_SET_ERR(code, "InitSharedData failed: code: %d msg: %s", code, text.c_str());
    return code;
  };

  if (!data) {
    code = AS_ERR_INTERNAL;
    text = "GetSharedDataStruct: invalid data struct pointer received";
    return failure();
  }
  if (libsPath.isNull() || dataPath.isNull()) {
    code = -101;
    text = "EmlSharedLibsPath / EmlSharedDataPath are missing";
    return failure();
  }
  libsChanged = data->libsPath.empty() || !(data->libsPath == libsPath);
  dataChanged = data->dataPath.empty() || !(data->dataPath == dataPath);

  if (libsChanged) {
    data->converter.loadLibrary(libsPath);
    if (m_pPartsBreaker) m_pPartsBreaker->setStringConversion(&data->converter);
    if (m_pHeaderBreaker) m_pHeaderBreaker->setStringConversion(&data->converter);
    const int32_t status = data->converter.getStatus();
    if (status != 0 && status != -5) {
      code = AS_ERR_INTERNAL;
      text = "conversion object could not be initialized";
      return failure();
    }
    if (m_pPartsBreaker) m_pPartsBreaker->setOcrLibrary(nullptr);
    if (data->ocr) {
      data->ocr->unload();
      delete data->ocr;
      data->ocr = nullptr;
    }
    data->ocr = new (std::nothrow) CLibScanlo();
    if (!data->ocr) {
      code = AS_ERR_MEMORY;
      text = "No memory for Scanlo engine";
      return failure();
    }
    const std::string path = std::string(libsPath.c_str(), libsPath.length()) + "/libasscanlo.so";
    ocrResult = data->ocr->LibSetup(path.c_str(), nullptr);
    AS_TRACE(AS_TRACE_ERROR, "CLibScanlo::GetLibVersion() return : %s\n", data->ocr->GetLibVersion());
    AS_TRACE(AS_TRACE_ERROR, "CLibScanlo::LibSetup(%s,NULL) return : %d [%s]\n", path.c_str(), ocrResult,
             CLibScanlo::getErrorText(ocrResult));
    if (m_pPartsBreaker) m_pPartsBreaker->setOcrLibrary(data->ocr);
    if (ocrResult == -4) {
      if (m_pPartsBreaker) m_pPartsBreaker->setOcrLibrary(nullptr);
      data->ocr->unload();
      delete data->ocr;
      data->ocr = nullptr;
      text = "error loading AS Scanlo engine";
    }
  }

  // The signature engines are rebuilt on every call, from the settings now
  // in force; no break runs meanwhile (the lock is held exclusively).
  delete data->fingerprints;
  data->fingerprints = new (std::nothrow) CFiprEngine(&data->converter);
  if (!data->fingerprints) {
    code = AS_ERR_MEMORY;
    text = "error allocating memory for fipr";
    return failure();
  }
  data->fingerprints->init(SFiprConfig{8, 256, fingerprintDebug});
  FuzzyEngine configured;
  configured.applySettings(m_settings, 0);
  delete data->fuzzy;
  data->fuzzy = new (std::nothrow) FuzzyEngine(configured);
  if (!data->fuzzy) {
    code = AS_ERR_MEMORY;
    text = "error allocating memory for FuzzyEngine";
    return failure();
  }

  data->maxPartsCount = settingInt(u"/eml/breaker/MaxPartsCount", 20, 0);
  data->encodedBinaryPartMaxSize = settingInt(u"/eml/breaker/EncodedBinaryPartMaxSize", 0x80000, 0);
  data->encodedImageMaxSize = settingInt(u"/eml/breaker/EncodedImageMaxSize", 0x80000, 0);
  data->maxHitsPerRegex = settingInt(u"/eml/filter/rtda/query/maxHitPerRegex", 10, 0);
  data->regexMaxBufferSize = settingInt(u"/eml/breaker/RegexMaxBufferSize", 102400, 0);
  if (m_pPartsBreaker) {
    m_pPartsBreaker->setEncodedBinaryPartMaxSize(binaryPartMaxSize(data->encodedBinaryPartMaxSize));
    m_pPartsBreaker->setEncodedImageMaxSize(data->encodedImageMaxSize);
  }

  if (extraRead && *extraRead) {
    ascommon::sstring name(extraRead);
    std::string upper(name.c_str() ? name.c_str() : "", name.length());
    for (char& c : upper)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    ascommon::sstring converted(upper.c_str(), upper.size());
    if (converted.getLastError() == 0 && !converted.empty()) {
      data->extraReceivedHeader = converted;
      AS_TRACE(AS_TRACE_ERROR, "[EmlBreaker] Extra Received Header: %s\n", data->extraReceivedHeader.c_str());
    } else {
      AS_TRACE(AS_TRACE_ERROR, "[EmlBreaker] Extra Received Header: bad value: could not convert to uppercase\n");
    }
  } else {
    AS_TRACE(AS_TRACE_ERROR, "[EmlBreaker] Extra Received Header: no header name received\n");
  }

  if (libsChanged || dataChanged) {
    if (ocrResult != 0) code = ocrResult;
    const ascommon::sstring dataFile(dataPath, ascommon::sstring("/asextract.ini"));
    if (LoadExtractRegexes(libsPath.c_str(), dataFile, data, libsChanged) != 0) {
      AS_TRACE(AS_TRACE_ERROR, "failed to init extract regexes from %s\n", dataFile.c_str());
      text = "failed to init extract regexes from asextract.ini";
    } else if (m_pPartsBreaker) {
      m_pPartsBreaker->setExtractRegexes(data->extractRegexes);
    }
  }

  if (m_pPartsBreaker) m_pPartsBreaker->setRegexLibrary(data->regexLibrary);
  if (m_pHeaderBreaker) m_pHeaderBreaker->setRegexLibrary(data->regexLibrary);
  if (data->previousRegexLibrary) {
    pattlib::unloadLibrary(data->previousRegexLibrary);
    data->previousRegexLibrary = nullptr;
  }

  // The classifier is rebuilt from the settings now in force; its failures
  // leave it absent and do not change the code.
  delete data->classifier;
  data->classifier = new (std::nothrow) CCategoryClassifierEngine();
  if (!data->classifier) {
    AS_TRACE(AS_TRACE_ERROR, "error allocating memory for category classifier\n");
    text = "error allocating memory for category classifier";
  } else {
    SClassifierConfig config;
    config.sharedDataPath = dataPath.c_str();
    config.enabled = settingInt(u"/eml/classifier/tags/enabled", 0, 0);
    if (data->classifier->init(&data->converter, config) != 0) {
      delete data->classifier;
      data->classifier = nullptr;
      AS_TRACE(AS_TRACE_ERROR, "failed to init category classifier\n");
    }
  }

  if (!data->phoneQQ) {
    data->phoneQQ = new (std::nothrow) CPhoneQQNormalizer();
    if (!data->phoneQQ) {
      AS_TRACE(AS_TRACE_ERROR, " failed to init phone qq normalasier \n");
      text = " failed to init phone qq normalasier ";
    } else if (data->phoneQQ->init() != 0) {
      data->phoneQQ->clear();
      delete data->phoneQQ;
      data->phoneQQ = nullptr;
      text = " failed to init phone qq normalasier ";
    }
  }
  if (!data->crypto) {
    data->crypto = new (std::nothrow) CCryptoNormalizer();
    if (!data->crypto) {
      AS_TRACE(AS_TRACE_ERROR, " failed to init crypto normalizer \n");
      text = " failed to init crypto normalizer ";
    }
  }

  if (code == 0) {
    data->dataPath = dataPath;
    data->libsPath = libsPath;
    return 0;
  }
  return failure();
}

void* CCloudBreaker::CreateSessionData() {
  char* block = static_cast<char*>(ascommon::hostAllocNoThrow(1));
  if (block) *block = '0';
  return block;
}

void CCloudBreaker::ReleaseSessionData(void* data) {
  if (data) ascommon::hostFree(data);
}

int32_t CCloudBreaker::GetStatus(uint64_t, BBInt*) { return 0; }
int32_t CCloudBreaker::Reserved9() { return 0; }

uint8_t CCloudBreaker::GetCurrentBreaker() { return m_currentLevel.load(std::memory_order_relaxed); }

// ---- item-store lookups ----------------------------------------------------

CAEmlStream* CCloudBreaker::_getEmlStream(CEmlItem* item) {
  if (!item || !item->stream) {
    AS_TRACE(AS_TRACE_ERROR, "[CCloudBreaker] Invalid pointer error.\n");
    return nullptr;
  }
  auto* stream = dynamic_cast<CAEmlStream*>(item->stream);
  if (!stream) AS_TRACE(AS_TRACE_ERROR, "[CCloudBreaker] The stream strIn the item is not an instance of CEmlStream\n");
  return stream;
}

int32_t CCloudBreaker::_getEmlHeadersMap(CEmlItem* item, HeaderMap** out) {
  return lookupObject(item, nsBBItem::EmlHeaders, out,
                      "[CCloudBreaker] Another object with the same id already exists strIn BBInt - > nsBBItem::EmlHeaders");
}

int32_t CCloudBreaker::_getEmlHeadersArray(CEmlItem* item, HeaderArray** out) {
  return lookupObject(item, nsBBItem::EmlHeadersArray, out,
                      "[CCloudBreaker] Another object with the same id already exists strIn BBInt - > nsBBItem::EmlHeaders");
}

int32_t CCloudBreaker::_getPartsContainer(CEmlItem* item, CPartsContainer** out) {
  return lookupObject(item, nsBBItem::EmlParts, out,
                      "[CCloudBreaker] Another object with the same id already exists strIn BBInt");
}

CHeader* CCloudBreaker::_getHeader(CEmlItem* item, const char* name) {
  HeaderMap* map = nullptr;
  if (_getEmlHeadersMap(item, &map) != 0 || !map) return nullptr;
  CHeader** found = map->lookup(ascommon::sstring(name));
  return found ? *found : nullptr;
}

// ---- Break -------------------------------------------------------------------

int32_t CCloudBreaker::Break(uint64_t session, uint8_t level, CEmlItem* item) {
  ascommon::auto_locker guard(&m_lock, ascommon::auto_locker::kReadOnly);
  if (!m_sharedData) {
    AS_TRACE(AS_TRACE_ERROR, "[CCloudBreaker] Invalid shared data\n");
    AS_SET_ERR(-103, "[CCloudBreaker] Invalid shared data");
    return -1100;
  }
  if (!item) {
    AS_TRACE(AS_TRACE_ERROR, "[CCloudBreaker] Invalid Item handle\n");
    AS_SET_ERR(-101, "[CCloudBreaker] Invalid Item handle");
    return -50;
  }
  if (!m_pHeaderBreaker || !m_pPartsBreaker) return AS_SET_ERR(AS_ERR_MEMORY, "[CCloudBreaker] No breakers");
  int32_t result = 0;
  switch (level) {
    case BREAK_HEADERS_BODY:
      AS_TRACE(AS_TRACE_INFO, "[CCloudBreaker] Breaking eml thin(no signatures)\n");
      result = _breakEmlHeaders(session, item);
      if (result == 0) result = _breakEmlBodyThin(item);
      break;
    case BREAK_HEADERS:
      AS_TRACE(AS_TRACE_INFO, "[CCloudBreaker] Breaking eml headers\n");
      result = _breakEmlHeaders(session, item);
      break;
    case BREAK_SIGNATURES:
      AS_TRACE(AS_TRACE_INFO, "[CCloudBreaker] Breaking eml with signatures\n");
      result = _breakEmlHeaders(session, item);
      if (result == 0) result = _breakEmlBodyThin(item);
      if (result == 0) result = _breakEmlBodySign(item);
      break;
    default:
      AS_TRACE(AS_TRACE_ERROR, "[CCloudBreaker] Invalid breaker ID : %d\n", static_cast<int>(level));
      result = -3;
      break;
  }
  if (result == 0) m_currentLevel.store(level, std::memory_order_relaxed);
  return result;
}

int32_t CCloudBreaker::_breakEmlHeaders(uint64_t session, CEmlItem* item) {
  AS_TRACE(AS_TRACE_INFO, "BEGIN\n");
  if (recordBroken(item, kRecordHeaders)) {
    AS_TRACE(AS_TRACE_INFO, "[CCloudBreaker] Header breaker already created breaker structures for this item\n");
    return 0;
  }
  int32_t result = 0;
  CAEmlStream* stream = _getEmlStream(item);
  HeaderMap* existing = nullptr;
  if (!stream || !item->itemBox) {
    AS_TRACE(AS_TRACE_ERROR, "[CCloudBreaker] Cannot obtain eml stream.\n");
    result = -103;
  } else if ((result = _getEmlHeadersMap(item, &existing)) != 0 || existing) {
    // -502, or a map already there: nothing to do.
  } else if (IMimeEntity* root = stream->getMimeRoot(); !root) {
    AS_TRACE(AS_TRACE_ERROR, "[CCloudBreaker] Invalid stream\n");
    result = -1;
  } else {
    auto* map = new (std::nothrow) HeaderMap(nsEmlComponents::kHeaderMapBuckets, false);
    auto* array = new (std::nothrow) HeaderArray();
    if (!map || !array) {
      AS_TRACE(AS_TRACE_INFO, "Allocation error creating buffers\n");
      delete map;
      delete array;
      result = -2;
    } else {
      AS_TRACE(AS_TRACE_INFO, "Headers Map and all the other stuff created\n");
      uint32_t flags = 0;
      m_pHeaderBreaker->breakHeaders(root, map, array, &flags);
      BBInt* box = item->itemBox;
      const bool flagsStored = box->Set(nsBBItem::EmlHeadersFlags, BB_TYPE_INT, 0, static_cast<int>(flags)) == 0;
      const int32_t mapResult = box->Set(nsBBItem::EmlHeaders, BB_TYPE_OBJECT, 0, static_cast<void*>(
                                                                                     static_cast<ascommon::CBlackBoxObject*>(map)));
      int32_t arrayResult = -1;
      if (mapResult == 0)
        arrayResult = box->Set(nsBBItem::EmlHeadersArray, BB_TYPE_OBJECT, 0,
                               static_cast<void*>(static_cast<ascommon::CBlackBoxObject*>(array)));
      const int32_t failed = mapResult != 0 ? mapResult : arrayResult;
      if (failed == -502)
        AS_TRACE(AS_TRACE_ERROR, "[CCloudBreaker] Another object with the same id was added to BBInt\n");
      else if (failed == -2)
        AS_TRACE(AS_TRACE_ERROR, "[CCloudBreaker] Allocation error while inserting the headers in BBInt\n");
      if (failed == 0) {
        AS_TRACE(AS_TRACE_INFO, "ENDF Headers succesfully breaked\n");
      } else {
        result = failed;
        deleteHeaders(*map);
        if (mapResult == 0) box->Remove(nsBBItem::EmlHeaders);
        delete map;
        if (arrayResult == 0) box->Remove(nsBBItem::EmlHeadersArray);
        delete array;
        if (flagsStored) box->Remove(nsBBItem::EmlHeadersFlags);
        AS_TRACE(AS_TRACE_ERROR, "[CCloudBreaker] Breaking of EmlHeaders failed. Cleaning up...\n");
        ClearBreak(session, kRecordHeaders, item);
      }
    }
  }
  if (result != 0) AS_SET_ERR(result, "Critical error while trying to break headers");
  markRecord(item, kRecordHeaders, result);
  return result;
}

int32_t CCloudBreaker::_setRootPartHeaders(CEmlItem* item, CPart* root) {
  HeaderMap* map = nullptr;
  HeaderArray* array = nullptr;
  int32_t result = _getEmlHeadersMap(item, &map);
  if (result != 0) return result;
  if ((result = _getEmlHeadersArray(item, &array)) != 0) return result;
  if (!map || !array) return 0;
  for (uint64_t i = 0; i < array->getSize(); ++i)
    if (root->m_arrHeaders.add(array->getAt(i)) != 0) return -2;
  for (HeaderMap::CIterator it(*map); it.isValid(); it.next()) {
    if (root->m_mapHeaders.add(*it.keyPtr(), *it.value()) != 0) {
      // Nothing owned yet by the part: forget what was copied.
      root->m_mapHeaders.removeAll();
      root->m_arrHeaders.removeAll();
      return -2;
    }
  }
  item->itemBox->Remove(nsBBItem::EmlHeaders);
  item->itemBox->Remove(nsBBItem::EmlHeadersArray);
  delete map;
  delete array;
  result = item->itemBox->Set(nsBBItem::EmlHeaders, BB_TYPE_OBJECT, 0,
                              static_cast<void*>(static_cast<ascommon::CBlackBoxObject*>(&root->m_mapHeaders)));
  if (result != 0) {
    AS_TRACE(AS_TRACE_ERROR, "[CCloudBreaker] Error when trying to add headers map to BB\n");
    return result;
  }
  result = item->itemBox->Set(nsBBItem::EmlHeadersArray, BB_TYPE_OBJECT, 0,
                              static_cast<void*>(static_cast<ascommon::CBlackBoxObject*>(&root->m_arrHeaders)));
  if (result != 0) AS_TRACE(AS_TRACE_ERROR, "[CCloudBreaker] Error when trying to add headers array to BB\n");
  return result;
}

int32_t CCloudBreaker::_breakPartHeaders(CPart* part) {
  if (!part) {
    AS_TRACE(AS_TRACE_ERROR, "[CCloudBreaker] Invalid input parameter: NULL part pointer.\n");
    return -1;
  }
  if (part->m_iDepth < 1) return 0;
  uint32_t flags = 0;
  const int32_t result = m_pHeaderBreaker->breakHeaders(part->m_pMimeNode, &part->m_mapHeaders,
                                                        &part->m_arrHeaders, &flags);
  if (result != 0) {
    AS_TRACE(AS_TRACE_ERROR, "[CCloudBreaker] Error while breaking headers for part\n");
    return result;
  }
  part->m_bHeaderLimitReached = (flags & nsEmlComponents::kHeaderFlagCapReached) ? 1 : 0;
  part->m_bXHeadersDropped = (flags & nsEmlComponents::kHeaderFlagXDropped) ? 1 : 0;
  CHeader** found = part->m_mapHeaders.lookup(ascommon::sstring("CONTENT-TYPE"));
  if (found && *found) {
    if (auto* type = dynamic_cast<nsEmlComponents::CHeaderContentType*>(*found)) {
      if (decisionType(*type, part->m_mbsContentType) != 0)
        AS_TRACE(AS_TRACE_ERROR, "[CCloudBreaker] Error [%d] while trying to lower content type string. \n",
                 part->m_mbsContentType.getLastError());
    }
  }
  return 0;
}

int32_t CCloudBreaker::_preprocessParts(SPartsWorkList& work) {
  for (uint64_t i = 0; i < work.parts.getSize(); ++i) {
    CPart* part = work.parts.getAt(i);
    const int32_t result = _breakPartHeaders(part);
    if (result != 0) return result;
    if (!part->m_pMimeNode) {
      AS_TRACE(AS_TRACE_ERROR, "[CCloudBreaker] Invalid stowkit object for part idx: %d\n", static_cast<int>(i));
      continue;
    }
    if (part->m_pMimeNode->HasChildren() == 0) continue;
    IMimeEntity* child = nullptr;
    while (part->m_pMimeNode->NextChild(&child) != 0 && child) {
      CPart* added = new (std::nothrow) CPart();
      if (!added) {
        AS_TRACE(AS_TRACE_ERROR, "[CCloudBreaker] Memory allocation error while trying to add child nodes\n");
        return -2;
      }
      added->m_iDepth = part->m_iDepth + 1;
      added->m_pMimeNode = child;
      if (work.parts.add(added) != 0) {
        delete added;
        continue;
      }
      ++part->m_uChildCount;
    }
  }
  return 0;
}

int32_t CCloudBreaker::_removeExtraParts(PartList& parts, int32_t maxPartsCount) {
  const uint64_t limit = static_cast<uint64_t>(static_cast<int64_t>(maxPartsCount));
  if (parts.getSize() <= limit) return 0;
  using Group = ascommon::CArray<CPart*, 64>;
  ascommon::CMap<ascommon::sstring, Group*> groups(32, false);
  // Groups in the map's order: by bucket, then by first appearance.
  ascommon::CArray<Group*, 64> order;
  PartList keep;
  for (uint64_t i = 0; i < parts.getSize(); ++i) {
    CPart* part = parts.getAt(i);
    if (!part) continue;
    if (part->m_iDepth == 0 || part->m_uChildCount > 0) {
      keep.add(part);
      continue;
    }
    Group** found = groups.lookup(part->m_mbsContentType);
    Group* group = found ? *found : nullptr;
    if (!group) {
      group = new Group();
      groups.add(part->m_mbsContentType, group);
    }
    group->add(part);
  }
  for (decltype(groups)::CIterator it(groups); it.isValid(); it.next()) order.add(*it.value());
  std::vector<uint64_t> taken(order.getSize(), 0);
  uint64_t count = 0;  // only leaves count
  auto takeFrom = [&](uint64_t g, uint64_t max) {
    Group* group = order.getAt(g);
    while (max-- > 0 && taken[g] < group->getSize() && count < limit) {
      keep.add(group->getAt(taken[g]));
      group->getAt(taken[g]) = nullptr;
      ++taken[g];
      ++count;
    }
  };
  for (uint64_t g = 0; g < order.getSize(); ++g) takeFrom(g, 1);
  for (const char* name : {"text/html", "text/plain"}) {
    Group** found = groups.lookup(ascommon::sstring(name));
    if (!found) continue;
    for (uint64_t g = 0; g < order.getSize(); ++g)
      if (order.getAt(g) == *found) takeFrom(g, UINT64_MAX);
  }
  for (uint64_t g = 0; g < order.getSize(); ++g) takeFrom(g, UINT64_MAX);
  for (uint64_t g = 0; g < order.getSize(); ++g) {
    Group* group = order.getAt(g);
    for (uint64_t j = 0; j < group->getSize(); ++j) delete group->getAt(j);
    delete group;
  }
  parts.removeAll();
  for (uint64_t i = 0; i < keep.getSize(); ++i) parts.add(keep.getAt(i));
  return 0;
}

int32_t CCloudBreaker::_breakParts(SPartsWorkList& work, Json::Value& attachments) {
  SCloudBreakerSharedData* data = shared();
  if (!data) {
    AS_TRACE(AS_TRACE_ERROR, "[CCloudBreaker] Invalid shared data\n");
    return -1100;
  }
  uint64_t imageTotal = 0;
  // Decoded pixels and style matching, shared by all the parts.
  nsEmlComponents::CMessageBudget budget;
  const uint64_t count = work.parts.getSize();
  for (uint64_t i = 0; i < count; ++i) {
    CPart* part = work.parts.getAt(i);
    if (!part) {
      AS_TRACE(AS_TRACE_ERROR, "[CCloudBreaker] Part should not be null: idx: %d\n", static_cast<int>(i));
      continue;
    }
    // From here the part belongs to the container or is freed.
    work.parts.getAt(i) = nullptr;
    if (part->m_iDepth == 0) {
      work.container->setRootPart(part);
      if (CHeadersSimpleSummary::getSummary(&part->m_arrHeaders,
                                            part->m_mbsHeadersSummary) != 0) {
        AS_TRACE(AS_TRACE_ERROR, "[CCloudBreaker] Error while trying to generate root part headers summary\n");
        dropRootHeaders(work.item, part);
        work.container->discardPart(part);
        continue;
      }
    }
    if (work.packer && part->m_pMimeNode) {
      part->m_bForceText = work.packer->Command(stowkit::kCmdForceText, part->m_pMimeNode, nullptr, 0) > 0 ? 1 : 0;
      part->m_bMissingEndBoundary =
          work.packer->Command(stowkit::kCmdMissingCloseBoundary, part->m_pMimeNode, nullptr, 0) > 0 ? 1 : 0;
    }
    if (m_pPartsBreaker->breakPart(part, imageTotal, &budget) != 0) {
      AS_TRACE(AS_TRACE_ERROR, "[CCloudBreaker] Error when trying to break part with id: %d\n", static_cast<int>(i));
      if (part->m_iDepth == 0) dropRootHeaders(work.item, part);
      work.container->discardPart(part);
      continue;
    }
    const int32_t type = part->m_pBody ? part->m_pBody->getType() : 0;
    if ((type == nsEmlComponents::PART_TYPE_BINARY || type == nsEmlComponents::PART_TYPE_TEXT ||
         type == nsEmlComponents::PART_TYPE_HTML) &&
        !part->m_jsonAttachment.isNull()) {
      // Moved: from here the message's list is the only reader of the document.
      attachments["val"].append(std::move(part->m_jsonAttachment));
    }
    if (type == nsEmlComponents::PART_TYPE_BINARY) {
      auto* binary = static_cast<nsEmlComponents::CPartBodyBinary*>(part->m_pBody);
      if (binary->m_bIsImage) imageTotal += binary->m_oImage.size;
    } else if (type == nsEmlComponents::PART_TYPE_HTML) {
      auto* html = static_cast<nsEmlComponents::CPartBodyTextHtml*>(part->m_pBody);
      for (const nsEmlComponents::CImageData* image : html->m_vecImages)
        if (image) imageTotal += image->size;
    }
    if (work.container->addPart(part) != 0) {
      AS_TRACE(AS_TRACE_ERROR, "[CCloudBreaker] Cannot add part [%d] to parts array\n", static_cast<int>(i));
      if (part->m_iDepth == 0) dropRootHeaders(work.item, part);
      work.container->discardPart(part);
    }
  }
  return 0;
}

int32_t CCloudBreaker::_breakEmlBodyThin(CEmlItem* item) {
  AS_TRACE(AS_TRACE_INFO, "BEGINF<< begin\n");
  if (recordBroken(item, kRecordBody)) {
    AS_TRACE(AS_TRACE_INFO, "[CCloudBreaker] Thin body breaker already created breaker structures for this item\n");
    return 0;
  }
  int32_t result = 0;
  CPartsContainer* existing = nullptr;
  CAEmlStream* stream = _getEmlStream(item);
  IMimeEntity* rootNode = nullptr;
  if (!stream || !item->itemBox) {
    AS_TRACE(AS_TRACE_ERROR, "[CCloudBreaker] Invalid Eml stream. \n");
    result = -50;
  } else if ((result = _getPartsContainer(item, &existing)) != 0) {
  } else if (existing) {
    AS_TRACE(AS_TRACE_INFO, "[CCloudBreaker] Parts already breaked\n");
  } else if (!(rootNode = stream->getMimeRoot())) {
    AS_TRACE(AS_TRACE_ERROR, "[CCloudBreaker] Invalid packer\n");
    result = -1;
  } else {
    ascommon::sstring rootType("text/plain");
    if (CHeader* header = _getHeader(item, "CONTENT-TYPE"))
      if (auto* type = dynamic_cast<nsEmlComponents::CHeaderContentType*>(header)) {
        if (decisionType(*type, rootType) != 0)
          AS_TRACE(AS_TRACE_ERROR,
                   "[CCloudBreaker] Memory allocation error while trying to establish root part Content-Type\n");
      }
    SPartsWorkList work;
    work.packer = stream->getPacker();
    work.item = item;
    work.container = new (std::nothrow) CPartsContainer();
    CPart* root = new (std::nothrow) CPart();
    if (!work.container || !root || work.parts.add(root) != 0) {
      AS_TRACE(AS_TRACE_ERROR,
               "[CCloudBreaker] Memory allocation error while trying allocate memory for "
               "PartsContainer/PartsArray/NodeContainer\n");
      delete work.container;
      delete root;
      result = -2;
    } else {
      root->m_pMimeNode = rootNode;
      root->m_mbsContentType = rootType;
      root->m_iDepth = 0;
      // Addresses only: the root part may be gone by the failure tail.
      void* const rootMap = static_cast<ascommon::CBlackBoxObject*>(&root->m_mapHeaders);
      void* const rootArray = static_cast<ascommon::CBlackBoxObject*>(&root->m_arrHeaders);
      result = _setRootPartHeaders(item, root);
      if (result != 0) {
        AS_TRACE(AS_TRACE_ERROR, "[CCloudBreaker] Cannot obtain root part headers\n");
      } else {
        Json::Value attachments;
        if ((result = _preprocessParts(work)) != 0)
          AS_TRACE(AS_TRACE_ERROR, "[CCloudBreaker] Error while trying to preprocess eml parts\n");
        else if ((result = _removeExtraParts(work.parts, shared()->maxPartsCount)) != 0)
          AS_TRACE(AS_TRACE_ERROR, "[CCloudBreaker] Error while trying to remove extra parts\n");
        else if ((result = _breakParts(work, attachments)) != 0)
          AS_TRACE(AS_TRACE_ERROR, "[CCloudBreaker] Cannot break parts\n");
        else if ((result = item->itemBox->Set(nsBBItem::EmlParts, BB_TYPE_OBJECT, 0,
                                              static_cast<void*>(static_cast<ascommon::CBlackBoxObject*>(
                                                  work.container)))) != 0)
          AS_TRACE(AS_TRACE_ERROR, "[CCloudBreaker] Error [%d] when trying to add the parts array to blackbox.\n",
                   result);
        else if (attachments.isMember("val") && attachments["val"].size() > 0) {
          std::string json = jsoncompat::FastWriter().write(attachments);
          result = item->itemBox->SetText(nsBBItem::EmlAttachmentInfo, json.c_str());
          if (result != 0) {
            AS_TRACE(AS_TRACE_ERROR, "[CCloudBreaker] Error [%d] when trying to add attachment info to blackbox.\n",
                     result);
            item->itemBox->Remove(nsBBItem::EmlParts);
          } else {
            // The request builder takes the value instead of parsing the text back.
            jsoncompat::rememberParsed(item->itemBox, nsBBItem::EmlAttachmentInfo, std::move(json),
                                       std::move(attachments));
          }
        }
      }
      if (result != 0) {
        // The item's 20001/20003 point into the root part: take them out
        // before the parts go, or a later clear frees them twice.
        if (item->itemBox->Get(nsBBItem::EmlHeaders, BB_TYPE_OBJECT, 0, nullptr) == rootMap)
          item->itemBox->Remove(nsBBItem::EmlHeaders);
        if (item->itemBox->Get(nsBBItem::EmlHeadersArray, BB_TYPE_OBJECT, 0, nullptr) == rootArray)
          item->itemBox->Remove(nsBBItem::EmlHeadersArray);
        for (uint64_t i = 0; i < work.parts.getSize(); ++i) delete work.parts.getAt(i);
        delete work.container;
      } else {
        AS_TRACE(AS_TRACE_INFO, "[CCloudBreaker] Breaking complete. \n");
        // Neither result changes the step's: a message whose properties are
        // incomplete is still broken.
        SCloudBreakerSharedData* data = shared();
        CloudUtils::storeCloudProperties(item, data->fuzzy, data->classifier, data->fingerprints,
                                         &data->extraReceivedHeader, &data->converter,
                                         binaryPartMaxSize(data->encodedBinaryPartMaxSize));
        CloudUtils::storeRegexExtractions(item, data->extractRegexes, data->regexMaxBufferSize, data->phoneQQ,
                                          data->crypto);
      }
    }
  }
  if (result != 0) AS_SET_ERR(result, "Critical error while trying to break body thin");
  markRecord(item, kRecordBody, result);
  return result;
}

int32_t CCloudBreaker::_breakEmlBodySign(CEmlItem* item) {
  if (recordBroken(item, kRecordSign)) {
    AS_TRACE(AS_TRACE_INFO, "[CCloudBreaker] Sign breaker already created breaker structures for this item\n");
    return 0;
  }
  CPartsContainer* container = nullptr;
  int32_t result = _getPartsContainer(item, &container);
  if (result != 0 || !container) {
    AS_TRACE(AS_TRACE_ERROR, "[CCloudBreaker] Error [%d] when trying to get the parts array to blackbox. Parts not breaked?\n",
             result);
    result = -3;
  } else {
    auto build = [](CTokenizedText& tokens, const ascommon::sstring& text, CWordGroupTables& tables,
                    const char* tokenTrace, const char* hashTrace) {
      int32_t r = tokens.Tokenize(text.c_str(), text.length());
      if (r != 0) {
        AS_TRACE(AS_TRACE_ERROR, "%s\n", tokenTrace);
        return r;
      }
      for (uint32_t t = 0; t < CWordGroupTables::kTables; ++t) {
        CWordGroupsHash* table = tables.get(t);
        if (!table || (r = table->BuildHash(tokens.GetFirstToken())) != 0) {
          if (!table) r = -2;
          AS_TRACE(AS_TRACE_ERROR, "%s\n", hashTrace);
          return r;
        }
      }
      return 0;
    };
    nsBreakerStructs::CPartsArray* plain = container->getTextPlainParts();
    if (!plain) AS_TRACE(AS_TRACE_INFO, "[CCloudBreaker] No text plain parts found\n");
    for (uint64_t i = 0; plain && result == 0 && i < plain->getSize(); ++i) {
      const CPart* part = plain->getAt(i);
      auto* body = part ? dynamic_cast<nsEmlComponents::CPartBodyTextPlain*>(part->m_pBody) : nullptr;
      if (!body) continue;
      result = build(body->m_oTokenizedText, body->m_mbslwrText, body->m_oWordGroups,
                     "[CCloudBreaker] Error while trying to tokenize text plain part",
                     "[CCloudBreaker] Error while trying to build hash for text plain part");
    }
    nsBreakerStructs::CPartsArray* html = result == 0 ? container->getTextHtmlParts() : nullptr;
    if (result == 0 && !html) AS_TRACE(AS_TRACE_INFO, "[CCloudBreaker] No html parts found\n");
    for (uint64_t i = 0; html && result == 0 && i < html->getSize(); ++i) {
      const CPart* part = html->getAt(i);
      auto* body = part ? dynamic_cast<nsEmlComponents::CPartBodyTextHtml*>(part->m_pBody) : nullptr;
      if (!body) continue;
      result = build(body->m_oTokenizedText, body->m_mbslwrText, body->m_oWordGroups,
                     "[CCloudBreaker] Error while trying to build hash for html part",
                     "[CCloudBreaker] Error while trying to build hash for html part");
    }
  }
  if (result != 0) AS_SET_ERR(result, "Critical error while trying to break body sign");
  markRecord(item, kRecordSign, result);
  return result;
}

// ---- ClearBreak, Commit, ReBreak ---------------------------------------------

int32_t CCloudBreaker::_unbreakHeaders(uint64_t, CEmlItem* item) {
  AS_TRACE(AS_TRACE_INFO, "BEGINF<<\n");
  HeaderMap* map = nullptr;
  const int32_t mapResult = _getEmlHeadersMap(item, &map);
  if (mapResult != 0 || !map) {
    AS_TRACE(AS_TRACE_INFO, "Nothing to unbreak\n");
    return mapResult;
  }
  CPartsContainer* container = nullptr;
  const int32_t partsResult = _getPartsContainer(item, &container);
  if (partsResult == 0 && !container) {
    deleteHeaders(*map);
    delete map;
    AS_TRACE(AS_TRACE_INFO, "Headers unbreaked!\n");
    HeaderArray* array = nullptr;
    if (_getEmlHeadersArray(item, &array) == 0 && array) {
      array->removeAll();
      delete array;
    }
  }
  item->itemBox->Remove(nsBBItem::EmlHeaders);
  item->itemBox->Remove(nsBBItem::EmlHeadersArray);
  return partsResult;
}

int32_t CCloudBreaker::_unbreakParts(uint64_t, CEmlItem* item) {
  if (!item || !item->itemBox) return 0;
  CPartsContainer* container = nullptr;
  const int32_t result = _getPartsContainer(item, &container);
  if (result == 0 && container) {
    // Left in the store, the root part's map and array would dangle.
    dropRootHeaders(item, container->getRootPart());
    const nsBreakerStructs::CPartsArray* all = container->getParts();
    for (uint64_t i = 0; all && i < all->getSize(); ++i) dropRootHeaders(item, all->getAt(i));
    delete container;
  }
  item->itemBox->Remove(nsBBItem::EmlParts);
  return result;
}

int32_t CCloudBreaker::ClearBreak(uint64_t session, uint8_t, CEmlItem* item) {
  if (!item || !item->itemBox) return 0;
  const int32_t r1 = _unbreakHeaders(session, item);
  CPartsContainer* container = nullptr;
  const int32_t r2 = _getPartsContainer(item, &container);
  if (r2 == 0 && container) delete container;
  item->itemBox->Remove(nsBBItem::EmlParts);
  return r2 != 0 ? r2 : r1;
}

int32_t CCloudBreaker::Commit(uint64_t, uint8_t, CEmlItem* item) {
  AS_TRACE(AS_TRACE_INFO, "CEmlBreaker->Commit: Extracting eml stream\n");
  if (!item || !item->itemBox) return 0;
  CPartsContainer* container = nullptr;
  if (_getPartsContainer(item, &container) != 0) {
    AS_TRACE(AS_TRACE_ERROR, "[CCloudBreaker] Cannot obtain parts array\n");
    return -3;
  }
  if (!container) {
    if (!item->itemBox->Get(nsBBItem::EmlHeaders, BB_TYPE_OBJECT, 0, nullptr)) return 0;
    HeaderMap* map = nullptr;
    if (_getEmlHeadersMap(item, &map) != 0) {
      AS_TRACE(AS_TRACE_ERROR,
               "[CCloudBreaker]Dynamic type cast error: Another object with the same id already exists strIn BBInt\n");
      return -502;
    }
    CAEmlStream* stream = _getEmlStream(item);
    IMimeEntity* root = stream ? stream->getMimeRoot() : nullptr;
    if (!root) {
      AS_TRACE(AS_TRACE_ERROR, "[CCloudBreaker] Invalid packer\n");
      AS_SET_ERR(-103, "[CCloudBreaker] Invalid packer object");
      return -103;
    }
    if (nsEmlComponents::commitHeaders(*map, root) != 0) {
      AS_TRACE(AS_TRACE_ERROR, "[CCloudBreaker] Error while trying to commit headers\n");
      return -3;
    }
    return 0;
  }
  nsBreakerStructs::CPartsArray* parts = container->getParts();
  for (uint64_t i = 0; parts && i < parts->getSize(); ++i) {
    const CPart* part = parts->getAt(i);
    if (!part || !part->m_pMimeNode) continue;
    if (part->m_bSkip) {
      part->m_pMimeNode->CommitSkipped();
      continue;
    }
    const int32_t result = nsEmlComponents::commitHeaders(part->m_mapHeaders, part->m_pMimeNode);
    if (result != 0) {
      AS_TRACE(AS_TRACE_ERROR, "[CCloudBreaker] Error while trying to commit headers for part with index %d\n",
               static_cast<int>(i));
      return result;
    }
  }
  return 0;
}

int32_t CCloudBreaker::Rebreak(uint64_t session, uint8_t level, CEmlItem* item) {
  ClearBreak(session, level, item);
  return Break(session, GetCurrentBreaker(), item);
}

}  // namespace nsEmlModules
