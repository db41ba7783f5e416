// The bytes the archive readers may inflate for one message in all: members
// that fail (a wrong CRC, a cut stream) count as much as those that succeed,
// and so do the blocks and headers a 7z reader decodes. A reader given a
// budget asks it before inflating and refuses a member that cannot fit what
// is left (ARCHIVE_ERR_TOO_LARGE) instead of inflating it; a refusal spends
// the budget, which ends the walk. Not thread-safe: one message, one budget.
#pragma once

#include <cstdint>

#include "common/host_alloc.h"

namespace nsArchiveUtils {

class CInflateBudget : public ascommon::CHostAllocated {
 public:
  explicit CInflateBudget(uint64_t limit) : m_uLeft(limit) {}
  virtual ~CInflateBudget() = default;
  CInflateBudget(const CInflateBudget&) = delete;
  CInflateBudget& operator=(const CInflateBudget&) = delete;

  // Whether size bytes are left (nothing taken); false spends the budget.
  bool allows(uint64_t size) {
    if (m_bSpent || size > m_uLeft) m_bSpent = true;
    return !m_bSpent;
  }
  // Takes size bytes; false (nothing taken) when allows(size) is false.
  bool take(uint64_t size) {
    if (!allows(size)) return false;
    m_uLeft -= size;
    return true;
  }
  // Takes bytes already inflated within what allows granted.
  void charge(uint64_t size) { m_uLeft = size < m_uLeft ? m_uLeft - size : 0; }

  uint64_t left() const { return m_uLeft; }
  // A request was refused: the message's inflation is over.
  bool isSpent() const { return m_bSpent; }

 private:
  uint64_t m_uLeft;
  bool m_bSpent = false;
};

}  // namespace nsArchiveUtils
