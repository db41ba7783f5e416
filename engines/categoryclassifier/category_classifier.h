// The category classifier: tags a message with the topics extortion, dating,
// pharma and "nigerian" (advance-fee fraud). The lower-cased Subject, the
// From display name and the text, multipart and visible HTML texts are joined
// with blanks, cut into words (classifier_tokenizer.h) and run through four
// decision trees (decision_tree.h); the answer is compact JSON such as
// {"v":1,"val":{"dating":{"dt":1}}} or {"v":1}.
//
// Contract:
// - Off unless "/eml/classifier/tags/enabled" is exactly 1; a disabled engine
//   answers 0 and leaves the output untouched.
// - Caps: at most 10,000 words (kinds 1 and 2) of a message are read; the
//   gathered pieces and their joined text are two copies of the message's
//   texts. Work is linear in them.
// - Threads: init and destruction run under the owning module's exclusive
//   lock; classify may run on any number of threads at once, each call with
//   detectors and texts of its own over the shared, read-only trees.
// - The trees are process-wide and shared by every engine of every module
//   in the process: they are built once (std::call_once), an enabled engine
//   holds them, and they are emptied only when no engine holds them any
//   more; an engine enabled later unpacks them again. Holding and emptying
//   go through one process-wide mutex.
#pragma once

#include <cstdint>

#include "common/array.h"
#include "common/host_alloc.h"
#include "common/sstring.h"
#include "engines/categoryclassifier/classifier_tokenizer.h"
#include "engines/categoryclassifier/decision_tree.h"
#include "engines/htmlparser/header_breaker.h"

namespace ascommon {
class CStringConversion;
}
namespace nsBreakerStructs {
class CPartsContainer;
}

using CCategoryType = uint32_t;
enum : CCategoryType {
  kCategoryNone = 0,
  kCategoryExtortion = 1,
  kCategoryDating = 2,
  kCategoryPharma = 3,
  kCategoryNigerian = 4,
};
using CCategoryArray = ascommon::CArray<CCategoryType, 64>;

// "none", "extortion", "dating", "pharma", "nigerian"; "unknown" otherwise.
ascommon::sstring categoryTypeName(CCategoryType category);

struct SClassifierConfig {
  const char* sharedDataPath = nullptr;
  int32_t enabled = 0;
};

// The process-wide tree data of a kind (1 to 4), or the empty tree data for
// any other kind; built on the first call.
CTreeData* getTreeData(uint32_t kind);

// Tokenises length bytes and runs the four trees; appends the categories
// found in tree order, or 0 when none was. Always 0.
int32_t classifyText(const char* text, uint64_t length, CCategoryArray& categories);

// The four trees of one classification, in the order dating, extortion,
// pharma, nigerian; a tree whose data is refused is left out.
class CDetectorSet {
 public:
  CDetectorSet();
  ~CDetectorSet();
  CDetectorSet(const CDetectorSet&) = delete;
  CDetectorSet& operator=(const CDetectorSet&) = delete;

  void feed(const CClassifierToken& token);
  void collectResults(CCategoryArray& categories);
  uint64_t getCount() const { return m_count; }

 private:
  uint64_t m_count = 0;
  CDetector* m_detectors[4] = {};
};

class CCategoryClassifierEngine : public ascommon::CHostAllocated {
 public:
  CCategoryClassifierEngine() = default;
  // Gives up this engine's hold on the trees (see cleanup).
  ~CCategoryClassifierEngine();
  CCategoryClassifierEngine(const CCategoryClassifierEngine&) = delete;
  CCategoryClassifierEngine& operator=(const CCategoryClassifierEngine&) = delete;

  // 0 (enabled, or left disabled), or -3 without a converter or a path.
  int32_t init(ascommon::CStringConversion* converter, const SClassifierConfig& config);
  // 0, -2 (memory), -3 (a parts array missing) or the string's error code;
  // out receives the JSON only on 0 from an enabled engine.
  int32_t classify(nsEmlComponents::HeaderMap* headers, nsBreakerStructs::CPartsContainer* parts,
                   ascommon::sstring* out);
  // Empties the node arrays of the four trees when no engine holds them;
  // while another engine (of this or another module) still classifies, it
  // leaves them alone.
  static void cleanup();

  bool isEnabled() const { return m_enabled; }

 private:
  int32_t _gatherText(nsEmlComponents::HeaderMap* headers, nsBreakerStructs::CPartsContainer* parts,
                      ascommon::sstring& text);

  bool m_enabled = false;
  const CStopWordList* m_stopWords = nullptr;
  bool m_holdsTrees = false;
};
