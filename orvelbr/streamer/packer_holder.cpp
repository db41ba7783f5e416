#include "orvelbr/streamer/packer_holder.h"

#include <cinttypes>

#include "common/as_exceptions.h"
#include "common/files.h"

namespace {

constexpr uint32_t kErrorTextSize = 1024;

using ascommon::auto_locker;

}  // namespace

PackerHolder::PackerHolder() = default;

PackerHolder::~PackerHolder() {
  releasePacker(m_currentLibrary, m_currentInterface);
  m_currentLibrary = nullptr;
  m_currentInterface = nullptr;
  releasePacker(m_pendingLibrary, m_pendingInterface);
  m_pendingLibrary = nullptr;
  m_pendingInterface = nullptr;
}

void PackerHolder::dropPending() {
  void* library = m_pendingLibrary;
  IMessagePacker* iface = m_pendingInterface;
  m_pendingLibrary = nullptr;
  m_pendingInterface = nullptr;
  releasePacker(library, iface);
}

void PackerHolder::preparePacker(const ascommon::sstring& path, bool load) {
  auto_locker guard(&m_guard, auto_locker::kExclusive);
  m_switchWanted.store(true, std::memory_order_release);
  if (!load) {
    AS_TRACE(AS_TRACE_INFO, "PackerName: was not loaded explicitly\n");
    dropPending();
    m_unloadRequested = 1;
    return;
  }
  AS_TRACE(AS_TRACE_INFO, "PackerName: %s\n", path.c_str() ? path.c_str() : "");
  if (!m_packerPath.empty() && m_packerPath.compare(path, true) == 0) {
    m_loaded = 1;
    m_packerPath = path;
  } else {
    dropPending();
    loadPacker(path);
    m_loaded = 1;
    m_packerPath = path;
  }
  // Asking for a packer withdraws an earlier request to unload: the settings
  // now want one, so the next switch step must not take it away.
  m_unloadRequested = 0;
}

void PackerHolder::loadPacker(const ascommon::sstring& path) {
  auto_locker guard(&m_guard, auto_locker::kExclusive);
  m_switchWanted.store(true, std::memory_order_release);
  const char* name = path.c_str() ? path.c_str() : "";
  AS_TRACE(AS_TRACE_INFO, "Loading MIME Packer from [%s]\n", name);
  m_pendingLibrary = ascommon::loadLibraryUtf8(name);
  if (!m_pendingLibrary) {
    m_pendingInterface = nullptr;
    char error[kErrorTextSize] = {};
    const char* text = ascommon::getLastErrorText(error, kErrorTextSize);
    AS_THROW(CStreamerException, AS_TRACE_ERROR, "Error loading packer library file: %s", text ? text : "");
  }
  AS_TRACE(AS_TRACE_INFO, "MIME Pack Library loaded.\n");

  // Every failure below unloads the library again and leaves the slot empty.
  auto discard = [this] {
    ascommon::freeLibrary(m_pendingLibrary);
    m_pendingLibrary = nullptr;
    m_pendingInterface = nullptr;
  };
  auto request = reinterpret_cast<stowkit::RequestInterfaceFn>(
      ascommon::getProcAddress(m_pendingLibrary, stowkit::kRequestInterfaceName));
  if (!request) {
    AS_TRACE(AS_TRACE_INFO, "Cannot request packer interface\n");
    discard();
    AS_THROW(CStreamerException, AS_TRACE_ERROR, "Packer error: Cannot request packer interface");
  }
  void* out = nullptr;
  if (request(stowkit::kPackerKindMime, &out) == 0 || !out) {
    AS_TRACE(AS_TRACE_INFO, "Packer Error: Cannot obtain the MIME packer interface\n");
    discard();
    AS_THROW(CStreamerException, AS_TRACE_ERROR, "Packer error: Cannot obtain the MIME packer interface");
  }
  m_pendingInterface = static_cast<IMessagePacker*>(out);
  if (m_pendingInterface->IsKind(stowkit::kPackerKindMime) == 0) {
    AS_TRACE(AS_TRACE_INFO, "Packer error: we got a packer, but it is not the MIME Packer !\n");
    discard();
    AS_THROW(CStreamerException, AS_TRACE_ERROR, "Packer error: Wrong Packer loaded!");
  }
  m_pendingInterface->SetOption(stowkit::kOptWideHeaders, 0);
}

int32_t PackerHolder::LoadPackerLibrary() {
  if (!m_switchWanted.load(std::memory_order_acquire)) return 0;
  void* oldLibrary = nullptr;
  IMessagePacker* oldInterface = nullptr;
  bool switched = false;
  {
    // The pending slot is looked at again here, with the user count: of two
    // switch steps that both saw a pending packer only one may take it.
    auto_locker guard(&m_guard, auto_locker::kExclusive);
    if (m_pendingLibrary && m_pendingInterface && m_userCount == 0) {
      oldLibrary = m_currentLibrary;
      oldInterface = m_currentInterface;
      m_currentLibrary = m_pendingLibrary;
      m_currentInterface = m_pendingInterface;
      m_pendingLibrary = nullptr;
      m_pendingInterface = nullptr;
      switched = true;
    }
  }
  if (switched) {
    // No stream holds a tree of the old packer: it can go outside the guard.
    releasePacker(oldLibrary, oldInterface);
    AS_TRACE(AS_TRACE_INFO, "[LoadPackerLibrary] Switched succesfully to new packer. Old packer to be unloaded %" PRIxPTR "\n",
             reinterpret_cast<uintptr_t>(oldLibrary));
  }
  {
    auto_locker guard(&m_guard, auto_locker::kExclusive);
    if (m_unloadRequested && m_userCount == 0) unloadAll();
    if (!m_pendingLibrary && !m_pendingInterface && !m_unloadRequested)
      m_switchWanted.store(false, std::memory_order_release);
  }
  return 0;
}

void PackerHolder::releasePacker(void* library, IMessagePacker* iface) {
  if (!library) return;
  auto release = reinterpret_cast<stowkit::ReleaseInterfaceFn>(
      ascommon::getProcAddress(library, stowkit::kReleaseInterfaceName));
  if (!release) {
    AS_TRACE(AS_TRACE_INFO, "ERROR releasing the MIME Packer\n");
  } else {
    void* held = iface;
    release(&held);
  }
  ascommon::freeLibrary(library);
  AS_TRACE(AS_TRACE_INFO, "MIME Pack Library un loaded\n");
}

void PackerHolder::unloadAll() {
  auto_locker guard(&m_guard, auto_locker::kExclusive);
  void* library = m_currentLibrary;
  IMessagePacker* iface = m_currentInterface;
  m_currentLibrary = nullptr;
  m_currentInterface = nullptr;
  releasePacker(library, iface);
  dropPending();
  m_loaded = 0;
  m_unloadRequested = 0;
  m_packerPath = "";
}

IMessagePacker* PackerHolder::addUser() {
  auto_locker guard(&m_guard, auto_locker::kExclusive);
  ++m_userCount;
  return m_currentInterface;
}

void PackerHolder::removeUser() {
  auto_locker guard(&m_guard, auto_locker::kExclusive);
  if (m_userCount > 0) --m_userCount;
}

IMessagePacker* PackerHolder::currentPacker() {
  auto_locker guard(&m_guard, auto_locker::kReadOnly);
  return m_currentInterface;
}

IMessagePacker* PackerHolder::pendingPacker() {
  auto_locker guard(&m_guard, auto_locker::kReadOnly);
  return m_pendingInterface;
}

int32_t PackerHolder::userCount() {
  auto_locker guard(&m_guard, auto_locker::kReadOnly);
  return m_userCount;
}

bool PackerHolder::isLoaded() {
  auto_locker guard(&m_guard, auto_locker::kReadOnly);
  return m_loaded != 0;
}

bool PackerHolder::isUnloadRequested() {
  auto_locker guard(&m_guard, auto_locker::kReadOnly);
  return m_unloadRequested != 0;
}

ascommon::sstring PackerHolder::packerPath() {
  auto_locker guard(&m_guard, auto_locker::kReadOnly);
  return m_packerPath;
}
