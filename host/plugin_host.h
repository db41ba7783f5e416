// The host engine's driver: loads the plug-in, installs the host's services,
// creates the modules, configures them, opens and closes sessions and
// releases everything.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/as_services.h"
#include "common/casettings.h"
#include "common/class_factory.h"
#include "common/emlitem.h"
#include "core/disp_mgr.h"

namespace orvelhost {

// The host's service table: allocation through malloc/free, per-thread error
// state, trace lines to standard error up to the level set here (0: none,
// 1 errors ... 4 everything; the default is 1).
const as_service_table& hostServices();
void setTraceLevel(int32_t level);
int32_t traceLevel();

// The error state of the calling thread as the host's services recorded it.
int32_t lastErrorCode();
std::string lastErrorMessage();
// Clears it (code 0, empty message), so that a later failure can be told.
void clearLastError();

class CPluginHost {
 public:
  CPluginHost() = default;
  ~CPluginHost();
  CPluginHost(const CPluginHost&) = delete;
  CPluginHost& operator=(const CPluginHost&) = delete;

  // Loads the plug-in and binds its three exports.
  bool load(const std::string& libraryPath, std::string& error);

  // Asks for the class factory with the host's services, creates every
  // module in the factory's order, gives each the settings and applies its
  // shared settings; a module with its shared data is then made ready. The
  // dispatcher manager gets every module, filed by its type. From here until
  // release() the host's own trace lines (the manager's) go to the host's
  // trace entry as well.
  bool start(CASettings* settings, std::string& error);

  // Creates and records every module's session data, applies the session's
  // settings and records whether the module runs for it.
  bool openSession(uint64_t session, std::string& error);
  void closeSession(uint64_t session);

  // Closes the open sessions, releases the factory (which destroys the
  // modules) and unloads the plug-in.
  void release();

  // Runs one item through the manager: the item is first broken to the
  // level set by setBreakBeforeDispatch (if any), the dispatcher of its
  // entity type gets it with the verb, then the manager releases it (commits
  // a dirty item and clears its breakings). Answers the dispatcher's result;
  // an exception of the manager (a failed breaking too) answers -104 with its
  // text in `error`.
  int32_t dispatchItem(uint64_t session, CEmlItem& item, uint32_t verb, std::string& error);
  // A breaking level every item gets before its dispatcher runs, beyond what
  // the filters ask for: 3 for a host whose own steps need the signatures
  // (word tables) of every message. 0, the default, breaks only what the
  // filters ask for. Set it before items run: dispatchItem reads it unlocked.
  void setBreakBeforeDispatch(uint8_t level) { breakBeforeDispatch_ = level; }
  // A host command for the dispatcher of an entity type, the same way.
  int32_t dispatchCommand(uint64_t session, uint32_t entityType, uint32_t command, BBInt* box, std::string& error);

  orvelcore::CDispMgrImpl& manager() { return manager_; }

  void version(uint32_t out[4]) const;
  CAClassFactory* factory() const { return factory_; }
  const std::vector<CAModule*>& modules() const { return modules_; }
  // A module by display name (byte for byte), or null.
  CAModule* findModule(const std::string& name) const;

 private:
  using GetClassFactoryFn = CAClassFactory* (*)(const as_service_table*);
  using ReleaseClassFactoryFn = int32_t (*)();
  using GetASVersionFn = void (*)(uint32_t*);

  void* library_ = nullptr;
  GetClassFactoryFn getClassFactory_ = nullptr;
  ReleaseClassFactoryFn releaseClassFactory_ = nullptr;
  GetASVersionFn getASVersion_ = nullptr;
  CAClassFactory* factory_ = nullptr;
  std::vector<CAModule*> modules_;
  std::vector<uint64_t> sessions_;
  orvelcore::CDispMgrImpl manager_;
  uint8_t breakBeforeDispatch_ = 0;
  as_service_table savedServices_{};
  bool servicesInstalled_ = false;
};

}  // namespace orvelhost
