// Which members of an archive walk are extracted: at most a maximum count of
// them in all (nested archives included), each of at most 10 MiB, and a
// member whose extension was already taken only while fewer entries remain
// than members are still allowed. Keeps the path of the archives being
// walked and the path + name of every member taken.
//
// The extraction work of one walk (one message: a message's archives are
// walked only when it has one) is bounded too: its readers inflate at most
// kMaxInflatedBytes in all, what the member caps allow members that succeed,
// counting members that fail, blocks and headers as well (the budget the
// readers are given, inflate_budget.h); and at most kMaxFailures members may
// fail. Members that fail again and again (a hostile central directory
// pointing many entries at one large stream, wrong CRCs) cannot make the
// walk's work grow with their number.
//
// Work per entry is logarithmic in the extensions taken (at most the maximum
// count). Not thread-safe: one walk, one validator.
#pragma once

#include <cstdint>
#include <map>

#include "common/array.h"
#include "common/host_alloc.h"
#include "common/sstring.h"
#include "engines/archiveutils/archive.h"
#include "engines/archiveutils/inflate_budget.h"

namespace nsArchiveUtils {

class CArchiveValidator : public ascommon::CHostAllocated {
 public:
  static constexpr uint64_t kMaxEntrySize = 10485760;
  static constexpr uint64_t kMaxInflatedBytes = 3 * kMaxEntrySize;
  static constexpr uint64_t kMaxFailures = 16;
  using NameList = ascommon::CArray<ascommon::sstring, 64>;

  explicit CArchiveValidator(uint64_t maxCount) : m_uMaxCount(maxCount) {}
  virtual ~CArchiveValidator() = default;
  CArchiveValidator(const CArchiveValidator&) = delete;
  CArchiveValidator& operator=(const CArchiveValidator&) = delete;

  // 1 accept, 0 refuse.
  virtual uint32_t acceptEntry(const SArchiveEntry* entry);
  // Counts the member and keeps its path + name and its extension.
  virtual void recordEntry(const ascommon::sstring& name);

  // The budget the walk's readers inflate from (createArchive).
  CInflateBudget* budget() { return &m_budget; }
  // Counts a member that could not be extracted.
  void recordFailure() { ++m_uFailures; }
  // Whether the walk's extraction budget is spent.
  bool isExhausted() const { return m_uFailures >= kMaxFailures || m_budget.isSpent(); }

  // Appends the archive's name and "/" to the path (the old length is kept
  // for leaveArchive).
  void enterArchive(const ascommon::sstring& archiveName);
  void leaveArchive() { cutPath(m_uSavedPathLength); }
  // Cuts the path back to a length it had before.
  void cutPath(uint64_t length);
  uint64_t pathLength() const { return m_mbsPath.length(); }

  const NameList& getNames() const { return m_arrNames; }
  uint64_t getCount() const { return m_uCount; }
  uint64_t getMaxCount() const { return m_uMaxCount; }

 private:
  static ascommon::sstring lowerExtension(const ascommon::sstring& name);

  uint64_t m_uMaxEntrySize = kMaxEntrySize;
  uint64_t m_uCount = 0;
  uint64_t m_uMaxCount;
  uint64_t m_uSavedPathLength = 0;
  uint64_t m_uFailures = 0;
  CInflateBudget m_budget{kMaxInflatedBytes};
  std::map<ascommon::sstring, bool, ascommon::sstringLess,
           ascommon::host_allocator<std::pair<const ascommon::sstring, bool>>>
      m_mapExtensions;
  ascommon::sstring m_mbsPath;
  NameList m_arrNames;
};

}  // namespace nsArchiveUtils
