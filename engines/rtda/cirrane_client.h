// The real-time filter's way to the cloud service: CCirraneClient loads the
// run-time cloud client library (libvlnc.so, interface in vlnc_api.h) from a
// folder, hands it the proxy, client id, CA and settings-file options, and
// sends each request as a service name plus a body through its ask entries.
// Callers use it through the abstract AHttpClient.
//
// Result codes: -801 empty folder, URL without "/" or empty service name;
// -1 the library or one of its required entries could not be loaded, or its
// init gave no handle; -551 Ask with no library; -3 PushInfo without library
// or handle; -500 a JSON push; 501 the library answered without answer
// bytes; the library's own codes (vlnc_api.h) pass on unchanged.
//
// Threads: the library handle is made once, double-checked under the init
// lock; Request and PushInfo then call the library without any lock, from
// any number of threads. Load, Unload and the setters take no lock: the
// owner calls them while no request runs (the filter holds its session lock
// exclusively around them and shared around requests).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "common/host_alloc.h"
#include "common/shared_locker.h"
#include "common/sstring.h"
#include "engines/rtda/vlnc_api.h"

class AHttpClient : public ascommon::CHostAllocated {
 public:
  virtual ~AHttpClient() = default;
  virtual const char* GetVersion() = 0;
  virtual int32_t Request(const ascommon::sstring& url, const ascommon::sstring& body, ascommon::sstring& response,
                          uint32_t timeoutMs, int32_t jsonMode) = 0;
  virtual int32_t SetProxy(const ascommon::sstring& name, const ascommon::sstring& user,
                           const ascommon::sstring& password) = 0;
  virtual void ClearProxy() = 0;
};

// The loaded library's module and entries, in this order. C run-time heap.
struct SCirraneLibrary {
  void* module;
  vlcirrane_init_fn init;
  vlcirrane_uninit_fn uninit;
  vlcirrane_push_info_fn push_info;
  vlcirrane_ask_fn ask;
  vlcirrane_ask_fn ask_json;
  vlcirrane_ask_async_fn ask_async;
  vlcirrane_ask_async_fn ask_json_async;
  vlcirrane_free_response_fn free_response;
  vlcirrane_text_fn text;
  vlcirrane_set_option_fn set_option;
  vlcirrane_get_option_fn get_option;
};

// Loads folder's library file (libvlnc.so under the given path); null with
// the reason in error (at most errorSize - 1 bytes) when the file or one of
// the nine required entries is missing.
SCirraneLibrary* loadCirraneLibrary(const char* path, char* error, size_t errorSize);
void freeCirraneLibrary(SCirraneLibrary* library);

class CCirraneClient final : public AHttpClient {
 public:
  CCirraneClient();
  ~CCirraneClient() override;
  CCirraneClient(const CCirraneClient&) = delete;
  CCirraneClient& operator=(const CCirraneClient&) = delete;

  // Loads folder/libvlnc.so unless it is the loaded one; with setOptions
  // sends the options (proxy, client id, use-SSL, CA folder and file, the
  // settings file folder/vlnc.ini). sendSecurity: the CA options are sent
  // also without setOptions.
  int32_t Load(const ascommon::sstring& folder, const ascommon::sstring& clientId, uint8_t setOptions,
               bool sendSecurity = false);
  int32_t Unload();

  const char* GetVersion() override;
  int32_t Request(const ascommon::sstring& url, const ascommon::sstring& body, ascommon::sstring& response,
                  uint32_t timeoutMs, int32_t jsonMode) override;
  int32_t SetProxy(const ascommon::sstring& name, const ascommon::sstring& user,
                   const ascommon::sstring& password) override;
  void ClearProxy() override;

  void SetCADir(const ascommon::sstring& folder) { m_caDir = folder; }
  void SetCAFile(const ascommon::sstring& file) { m_caFile = file; }
  void SetUseSSL(uint32_t value);
  bool IsSSLUsed();
  int32_t PushInfo(const ascommon::sstring& url, const ascommon::sstring& data, uint32_t timeoutMs, int32_t jsonFlag);

  // The text after the first "/" of url into service: 0, or -801 without "/".
  static int32_t getServiceName(const ascommon::sstring& url, ascommon::sstring& service);

  bool isLoaded() const { return m_library != nullptr; }
  const ascommon::sstring& libraryFolder() const { return m_folder; }

 private:
  int32_t Ask(const ascommon::sstring& service, const ascommon::sstring& body, ascommon::sstring& response,
              uint32_t timeoutMs, int32_t jsonMode);
  bool ensureHandle(int* initResult);
  int32_t sendOptions(const ascommon::sstring& clientId, bool all, const ascommon::sstring& iniPath);

  ascommon::sstring m_proxyName;
  ascommon::sstring m_proxyUser;
  ascommon::sstring m_proxyPassword;
  ascommon::sstring m_folder;
  ascommon::sstring m_caDir;
  ascommon::sstring m_caFile;
  SCirraneLibrary* m_library = nullptr;
  std::atomic<void*> m_handle{nullptr};
  int32_t m_useSSL = -1;
  ascommon::shared_locker m_initLock;
};
