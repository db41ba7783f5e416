/*
 * Runs the plug-in library inside this process: loads it, creates its modules, opens sessions on
 * them and passes items and commands to the dispatcher through the manager. The calls build on one
 * another: load, start, openSession, then dispatching; release undoes them in reverse and is also
 * what the destructor runs. Failures come back as a false or nonzero result with a text, often
 * taken from the error state that the service table keeps and that CMessageScanner reads through
 * lastErrorCode and lastErrorMessage.
 */
#include "host/plugin_host.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "common/platform.h"

namespace orvelhost {

namespace {

// Messages with a level above this are dropped, so at the initial 1 a level 2 message is not
// printed. Relaxed order is enough because no other data depends on the value.
std::atomic<int32_t> gTraceLevel{1};

void hostTrace(int32_t level, const char* format, ...) {
  if (level > gTraceLevel.load(std::memory_order_relaxed)) return;
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
}

// Keeps the default services and swaps in only the trace entry.
as_service_table makeServices() {
  as_service_table table = _as_default_services();
  table._as_trace = &hostTrace;
  return table;
}

const as_service_table gHostServices = makeServices();

}  // namespace

const as_service_table& hostServices() { return gHostServices; }
void setTraceLevel(int32_t level) { gTraceLevel.store(level, std::memory_order_relaxed); }
int32_t traceLevel() { return gTraceLevel.load(std::memory_order_relaxed); }

int32_t lastErrorCode() { return gHostServices._as_get_err()->getCode(); }
std::string lastErrorMessage() { return gHostServices._as_get_err()->getMessage(); }
void clearLastError() { gHostServices._as_get_err()->setCode(0)->setMessage(""); }

CPluginHost::~CPluginHost() { release(); }

// A library lacking one of the three entry points is freed and library_ reset, so load can be
// tried again; while one is loaded a second call is refused.
bool CPluginHost::load(const std::string& libraryPath, std::string& error) {
  if (library_) {
    error = "the plug-in is already loaded";
    return false;
  }
  library_ = ascommon::platform::loadLibrary(libraryPath.c_str());
  if (!library_) {
    error = "cannot load " + libraryPath + ": " + ascommon::platform::libraryErrorText();
    return false;
  }
  getClassFactory_ =
      reinterpret_cast<GetClassFactoryFn>(ascommon::platform::librarySymbol(library_, "GetClassFactory"));
  releaseClassFactory_ =
      reinterpret_cast<ReleaseClassFactoryFn>(ascommon::platform::librarySymbol(library_, "ReleaseClassFactory"));
  getASVersion_ = reinterpret_cast<GetASVersionFn>(ascommon::platform::librarySymbol(library_, "GetASVersion"));
  if (!getClassFactory_ || !releaseClassFactory_ || !getASVersion_) {
    error = libraryPath + " is not the plug-in: " + ascommon::platform::libraryErrorText();
    ascommon::platform::freeLibrary(library_);
    library_ = nullptr;
    return false;
  }
  return true;
}

bool CPluginHost::start(CASettings* settings, std::string& error) {
  if (!library_) {
    error = "the plug-in is not loaded";
    return false;
  }
  factory_ = getClassFactory_(&gHostServices);
  if (!factory_) {
    error = "the plug-in gave no class factory";
    return false;
  }
  // Done once until release: saving again would store the host's own trace entry as the one to
  // restore.
  if (!servicesInstalled_) {
    // Only the trace entry: allocation and error state stay as they were.
    _as_save_services(&savedServices_);
    as_service_table table = savedServices_;
    table._as_trace = gHostServices._as_trace;
    _as_install_services(&table);
    servicesInstalled_ = true;
  }
  uint64_t count = factory_->GetModuleCount();
  for (uint64_t i = 0; i < count; ++i) {
    CAModule* module = factory_->CreateModule(i);
    if (!module) {
      error = "module " + std::to_string(i) + " could not be created: " + lastErrorMessage();
      return false;
    }
    modules_.push_back(module);
  }
  // Settings must be in place before a module applies them. A failure there is only printed, and a
  // module without shared data still joins the manager, but is not marked ready.
  for (CAModule* module : modules_) {
    module->m_settings = settings;
    if (module->ApplySharedSettings() != 0)
      std::fprintf(stderr, "orvel: %s: shared settings not applied: %s\n", module->displayName(),
                   lastErrorMessage().c_str());
    if (module->m_sharedData) module->m_state = MODULE_STATE_READY;
    manager_.addModule(module);
  }
  return true;
}

bool CPluginHost::openSession(uint64_t session, std::string& error) {
  if (std::find(sessions_.begin(), sessions_.end(), session) != sessions_.end()) {
    error = "session " + std::to_string(session) + " is already open";
    return false;
  }
  // Recorded before the modules are visited, so that after a failure halfway closeSession or
  // release can still undo the modules already done. Until then the same number is refused as
  // already open.
  sessions_.push_back(session);
  for (CAModule* module : modules_) {
    void* data = module->CreateSessionData();
    if (!data) {
      error = std::string(module->displayName()) + ": no session data for session " + std::to_string(session);
      return false;
    }
    // Once add succeeds the session record holds the data; before that it must be released here.
    if (module->m_sessions.add(session, nobjSessionInfo{data, 1}) != 0) {
      module->ReleaseSessionData(data);
      error = std::string(module->displayName()) + ": session " + std::to_string(session) + " not recorded";
      return false;
    }
    if (module->ApplySessionSettings(session) != 0)
      std::fprintf(stderr, "orvel: %s: session settings not applied: %s\n", module->displayName(),
                   lastErrorMessage().c_str());
    // Asked after the session settings are applied, and kept in the session record.
    module->m_sessions.lookup(session)->enabled = module->IsEnabled(session) ? 1 : 0;
  }
  return true;
}

void CPluginHost::closeSession(uint64_t session) {
  auto it = std::find(sessions_.begin(), sessions_.end(), session);
  if (it == sessions_.end()) return;
  sessions_.erase(it);
  // Modules that an unfinished openSession never reached have no record and are skipped.
  for (CAModule* module : modules_)
    if (module->m_sessions.lookup(session)) module->releaseSession(session);
}

// Sessions close while the modules still exist, and the factory is released before the library
// holding its code is unloaded. Fields are reset on the way, so a second call, such as the
// destructor's, finds nothing left to do.
void CPluginHost::release() {
  while (!sessions_.empty()) closeSession(sessions_.back());
  manager_.clear();
  if (factory_) releaseClassFactory_();
  factory_ = nullptr;
  modules_.clear();
  if (library_) ascommon::platform::freeLibrary(library_);
  library_ = nullptr;
  getClassFactory_ = nullptr;
  releaseClassFactory_ = nullptr;
  getASVersion_ = nullptr;
  if (servicesInstalled_) {
    _as_install_services(&savedServices_);
    servicesInstalled_ = false;
  }
}

// The item is released even when dispatching throws a std::exception; the result then keeps its
// initial AS_ERR_INTERNAL. Any nonzero result fills error, though CMessageScanner::analyse treats
// only negative ones as failure.
int32_t CPluginHost::dispatchItem(uint64_t session, CEmlItem& item, uint32_t verb, std::string& error) {
  int32_t result = AS_ERR_INTERNAL;
  try {
    if (breakBeforeDispatch_ != 0) manager_.breakItem(session, &item, breakBeforeDispatch_);
    result = manager_.PassToDispatcher(session, &item, verb);
    if (result != 0) error = lastErrorMessage();
  } catch (const std::exception& e) {
    error = e.what();
  }
  try {
    manager_.ReleaseItem(session, &item);
  } catch (const std::exception& e) {
    // An earlier dispatch error is kept as the text, but a failed release still turns the result
    // into AS_ERR_INTERNAL.
    if (error.empty()) error = e.what();
    result = AS_ERR_INTERNAL;
  }
  return result;
}

int32_t CPluginHost::dispatchCommand(uint64_t session, uint32_t entityType, uint32_t command, BBInt* box,
                                     std::string& error) {
  try {
    int32_t result = manager_.PassCommandToDispatcher(session, entityType, command, box);
    if (result != 0) error = lastErrorMessage();
    return result;
  } catch (const std::exception& e) {
    error = e.what();
    return AS_ERR_INTERNAL;
  }
}

// Gives four zeros when no plug-in is loaded.
void CPluginHost::version(uint32_t out[4]) const {
  std::fill(out, out + 4, 0u);
  if (getASVersion_) getASVersion_(out);
}

// The first module with exactly this display name, or null.
CAModule* CPluginHost::findModule(const std::string& name) const {
  for (CAModule* module : modules_)
    if (name == module->displayName()) return module;
  return nullptr;
}

}  // namespace orvelhost
