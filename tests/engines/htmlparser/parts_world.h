// Breaks a message into part records the way the cloud breaker does: the
// packer's tree in walking order, headers through the header breaker, the
// packer flags, then the parts breaker per part, all parts sharing one
// message budget (the default one unless given).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engines/htmlparser/header_breaker.h"
#include "engines/htmlparser/parts_breaker.h"
#include "engines/htmlparser/parts_container.h"
#include "header_world.h"
#include "packer_fixture.h"
#include "runtime/stowkit_binding.h"

namespace orvel_test {

inline std::string lowerAscii(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

struct BrokenParts {
  std::unique_ptr<TreeHandle> tree;
  std::unique_ptr<nsBreakerStructs::CPartsContainer> container;
  std::vector<int32_t> results;  // breakPart answer per entity
  // Per-part hook, run after the flags and before breaking.
  using Hook = void (*)(nsEmlComponents::CPart*, size_t index);

  const nsEmlComponents::CPart* part(uint64_t i) const { return (*container->getParts())[i]; }
  uint64_t count() const { return container->getParts() ? container->getParts()->getSize() : 0; }
};

inline void breakMessage(BrokenParts& out, IMessagePacker* packer, const std::string& message,
                         nsEmlComponents::CHeaderBreaker& headers, nsEmlComponents::CPartsBreaker& breaker,
                         BrokenParts::Hook hook = nullptr, nsEmlComponents::CMessageBudget* budget = nullptr) {
  using namespace nsEmlComponents;
  CMessageBudget own;
  if (!budget) budget = &own;
  out.tree = std::make_unique<TreeHandle>(packer, message);
  out.container = std::make_unique<nsBreakerStructs::CPartsContainer>();
  if (!*out.tree) return;
  std::vector<IMimeEntity*> entities{out.tree->root()};
  std::vector<int32_t> depths{0};
  uint64_t imageBytes = 0;
  for (size_t i = 0; i < entities.size(); ++i) {
    IMimeEntity* entity = entities[i];
    auto* part = new CPart();
    part->m_pMimeNode = entity;
    part->m_iDepth = depths[i];
    for (IMimeEntity* child : childrenOf(entity)) {
      entities.push_back(child);
      depths.push_back(depths[i] + 1);
      ++part->m_uChildCount;
    }
    uint32_t flags = 0;
    headers.breakHeaders(entity, &part->m_mapHeaders, &part->m_arrHeaders, &flags);
    if (i > 0) {
      part->m_bXHeadersDropped = (flags & kHeaderFlagXDropped) ? 1 : 0;
      part->m_bHeaderLimitReached = (flags & kHeaderFlagCapReached) ? 1 : 0;
    }
    if (part->m_mapHeaders.lookup(ascommon::sstring("CONTENT-TYPE"))) {
      part->m_mbsContentType = lowerAscii(contentTypeOf(entity)).c_str();
    } else {
      part->m_mbsContentType = i == 0 ? "text/plain" : "";
    }
    part->m_bForceText = packer->Command(stowkit::kCmdForceText, entity, nullptr, 0) > 0 ? 1 : 0;
    part->m_bMissingEndBoundary = packer->Command(stowkit::kCmdMissingCloseBoundary, entity, nullptr, 0) > 0 ? 1 : 0;
    if (hook) hook(part, i);
    if (i == 0) out.container->setRootPart(part);
    const int32_t result = breaker.breakPart(part, imageBytes, budget);
    out.results.push_back(result);
    if (result != 0 || out.container->addPart(part) != 0) {
      out.container->discardPart(part);
      continue;
    }
    if (auto* binary = dynamic_cast<CPartBodyBinary*>(part->m_pBody); binary && binary->m_bIsImage)
      imageBytes += binary->m_oImage.size;
    if (auto* html = dynamic_cast<CPartBodyTextHtml*>(part->m_pBody))
      for (const CImageData* image : html->m_vecImages) imageBytes += image->size;
  }
}

// The packer plus a header breaker and a parts breaker on the real Unicode
// and regex libraries; encoded images and binary parts up to 512 KiB.
class PartsFixture : public PackerFixture {
 protected:
  void SetUp() override {
    PackerFixture::SetUp();
    if (HasFatalFailure()) return;
    headers_ = std::make_unique<nsEmlComponents::CHeaderBreaker>(Libraries::get().conversion());
    headers_->setRegexLibrary(Libraries::get().regexes());
    breaker_ = std::make_unique<nsEmlComponents::CPartsBreaker>(Libraries::get().conversion(), 5);
    breaker_->setRegexLibrary(Libraries::get().regexes());
    breaker_->setEncodedImageMaxSize(0x80000);
    breaker_->setEncodedBinaryPartMaxSize(0x80000);
  }
  void TearDown() override {
    broken_ = BrokenParts();
    breaker_.reset();
    headers_.reset();
    PackerFixture::TearDown();
  }

  std::unique_ptr<nsEmlComponents::CHeaderBreaker> headers_;
  std::unique_ptr<nsEmlComponents::CPartsBreaker> breaker_;
  BrokenParts broken_;
};

}  // namespace orvel_test
