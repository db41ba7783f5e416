// All part records of one broken message, in MIME order (item property
// 20002). Owns the records; hands out cached arrays of one body kind.
#pragma once

#include <cstdint>

#include "common/array.h"
#include "common/blackbox_object.h"
#include "engines/htmlparser/part.h"

namespace nsBreakerStructs {

// Pointers into the container; frees only its block.
using CPartsArray = ascommon::CArray<const nsEmlComponents::CPart*, 64>;

class CPartsContainer : public ascommon::CBlackBoxObject {
 public:
  CPartsContainer() = default;
  ~CPartsContainer() override;
  CPartsContainer(const CPartsContainer&) = delete;
  CPartsContainer& operator=(const CPartsContainer&) = delete;

  // Takes ownership. 0, or -2 when the array cannot be made or grown (the
  // caller still owns the part then).
  int32_t addPart(const nsEmlComponents::CPart* part);
  void setRootPart(const nsEmlComponents::CPart* part) { m_pRootPart = part; }
  const nsEmlComponents::CPart* getRootPart() const { return m_pRootPart; }
  // Deletes a part that was never added (one whose breaking failed), and
  // forgets it as root when it was set so: the root pointer never outlives
  // its part.
  void discardPart(nsEmlComponents::CPart* part);

  CPartsArray* getParts() const { return m_pAllParts; }
  // Built on first request from the parts present then; cached.
  CPartsArray* getTextPlainParts() { return _typed(m_pTextPlainParts, nsEmlComponents::PART_TYPE_TEXT); }
  CPartsArray* getTextHtmlParts() { return _typed(m_pTextHtmlParts, nsEmlComponents::PART_TYPE_HTML); }
  CPartsArray* getMultipartParts() { return _typed(m_pMultipartParts, nsEmlComponents::PART_TYPE_MULTIPART); }
  CPartsArray* getBinaryParts() { return _typed(m_pBinaryParts, nsEmlComponents::PART_TYPE_BINARY); }
  CPartsArray* getArchiveParts() { return _typed(m_pArchiveParts, nsEmlComponents::PART_TYPE_ARCHIVE); }
  // Parts not skipped and without children.
  uint64_t getLeafPartsCount() const;

 private:
  CPartsArray* _typed(CPartsArray*& cache, int32_t type);

  CPartsArray* m_pAllParts = nullptr;
  CPartsArray* m_pTextPlainParts = nullptr;
  CPartsArray* m_pTextHtmlParts = nullptr;
  CPartsArray* m_pMultipartParts = nullptr;
  CPartsArray* m_pBinaryParts = nullptr;
  CPartsArray* m_pArchiveParts = nullptr;
  const nsEmlComponents::CPart* m_pRootPart = nullptr;
};

}  // namespace nsBreakerStructs
