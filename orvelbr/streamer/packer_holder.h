// The streamer's hold on the MIME packer library (libstowkit.so): it loads a
// library, checks that it is the MIME packer, keeps it pending until no
// stream uses the current one, then switches and unloads the old one; a
// requested unload waits the same way. Streams count as users while they
// hold a tree of the current packer, so a library is never unloaded under a
// live tree.
//
// Threads: preparePacker runs under the streamer's exclusive module lock;
// LoadPackerLibrary runs there and under the shared module lock, so several
// switch steps may run at once. Every read and change of the packer slots,
// the flags and the user count happens under the guard, and each switch or
// unload decision is taken there together with the user count.
#pragma once

#include <atomic>
#include <cstdint>

#include "common/host_alloc.h"
#include "common/eml_stream.h"
#include "common/shared_locker.h"
#include "common/sstring.h"
#include "common/stowkit_api.h"

class PackerHolder : public ascommon::CHostAllocated {
 public:
  static constexpr uint64_t kDefaultInMemoryLimit = nsEmlModules::EML_DEFAULT_IN_MEMORY_LIMIT;

  PackerHolder();
  // Releases the current and the pending packer.
  ~PackerHolder();
  PackerHolder(const PackerHolder&) = delete;
  PackerHolder& operator=(const PackerHolder&) = delete;

  // load: makes path the packer to use (pending until the switch step),
  // unless it is the library already loaded (the path compared ignoring
  // case); a failed load throws CStreamerException and leaves the current
  // packer in place. load false: asks for the packer to be unloaded.
  void preparePacker(const ascommon::sstring& path, bool load);
  // Loads a library into the pending slot or throws CStreamerException
  // (the pending slot then stays empty).
  void loadPacker(const ascommon::sstring& path);
  // The switch step: with no users, a pending packer becomes current (the old
  // one is released) and a requested unload is carried out. Always 0.
  int32_t LoadPackerLibrary();
  // Gives up one library's packer and unloads it; nothing for a null library.
  static void releasePacker(void* library, IMessagePacker* iface);
  // Releases both packers and clears the flags and the path.
  void unloadAll();

  // A stream starts using the current packer: the count is raised and the
  // packer answered (null when there is none; the stream still counts as a
  // user until removeUser). While the count is above 0 the current packer
  // stays.
  IMessagePacker* addUser();
  void removeUser();

  // Snapshots, under the guard.
  IMessagePacker* currentPacker();
  IMessagePacker* pendingPacker();
  int32_t userCount();
  bool isLoaded();
  bool isUnloadRequested();
  ascommon::sstring packerPath();

 private:
  // Empties the pending slot, releasing what it held. Guard held.
  void dropPending();

  IMessagePacker* m_currentInterface = nullptr;
  void* m_currentLibrary = nullptr;
  IMessagePacker* m_pendingInterface = nullptr;
  void* m_pendingLibrary = nullptr;
  uint8_t m_loaded = 0;
  uint8_t m_unloadRequested = 0;
  ascommon::sstring m_packerPath;
  int32_t m_userCount = 0;
  ascommon::shared_locker m_guard;
  // Whether a switch step may have something to do: set under the guard
  // before a packer is prepared, cleared by a switch step that left nothing
  // pending; while it is clear the step (one per stream) takes no lock.
  std::atomic<bool> m_switchWanted{false};

 public:
  // The streamer's settings; written under the streamer's exclusive module
  // lock, read under its shared lock.
  uint64_t m_inMemoryLimit = kDefaultInMemoryLimit;
  int32_t m_extractRawBody = 0;
};
