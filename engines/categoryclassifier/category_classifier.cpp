/*
 * Turns a message's headers and text parts into one string, runs it through four decision trees
 * and writes the topics found as JSON. An enabled engine takes one hold on the process-wide trees
 * in init and gives it back in its destructor; the holder count decides when the node arrays may
 * be emptied. classify gathers the pieces, joins them and builds a fresh CDetectorSet, so counts
 * and results belong to one call while the tree nodes are shared. init has to come first: without
 * it classify answers 0 and writes nothing.
 */
#include "engines/categoryclassifier/category_classifier.h"

#include <mutex>
#include <new>
#include <string>

#include "common/as_services.h"
#include "common/json_compat.h"
#include "engines/htmlparser/header.h"
#include "engines/htmlparser/part.h"
#include "engines/htmlparser/parts_container.h"

namespace {

// A longer message is judged on its first 10,000 words: the tokenizer still sends its end marker
// after the cap, so the trees give their verdict all the same.
constexpr uint64_t kMaxWords = 10000;
// Set order: dating, extortion, pharma, nigerian.
constexpr uint32_t kTreeOrder[4] = {kCategoryDating, kCategoryExtortion, kCategoryPharma, kCategoryNigerian};

// The five tree data (kinds 0 to 4) live for the process; built once.
struct STreeRegistry {
  // Indexed by kind, each pointer leading to the object built in the storage slot of the same
  // index; slot 0 is the empty tree that other kinds fall back to.
  CTreeData* trees[5] = {};
  // The objects themselves sit in static storage and are never destroyed:
  // they must outlive every module, and their node arrays are already
  // empty once the last engine let go of them.
  alignas(CTreeData) unsigned char storage[5][sizeof(CTreeData)];
  std::mutex lock;     // guards holders and the emptying and re-unpacking
  uint64_t holders = 0;
};

STreeRegistry& registry() {
  static STreeRegistry instance;
  return instance;
}

std::once_flag& builtOnce() {
  static std::once_flag flag;
  return flag;
}

// Runs only through the call_once in getTreeData. A second run would construct new objects over
// live ones whose node arrays may be in use. It takes no registry lock, which lets getTreeData be
// called while that lock is held.
void buildTrees() {
  STreeRegistry& r = registry();
  // Dating, extortion, pharma, nigerian, then the empty kind 0.
  for (uint32_t kind : {2u, 1u, 3u, 4u, 0u}) r.trees[kind] = ::new (static_cast<void*>(r.storage[kind])) CTreeData(kind);
}

// Takes a hold on the trees for an engine, unpacking any that a previous
// last holder emptied.
void holdTrees() {
  STreeRegistry& r = registry();
  std::lock_guard<std::mutex> guard(r.lock);
  ++r.holders;
  for (uint32_t kind : kTreeOrder) {
    CTreeData* tree = getTreeData(kind);
    // Only an emptied tree is unpacked. _unpackNodes clears the array before refilling it, so
    // running it on a tree that another engine holds would pull the nodes from under a running
    // classify.
    if (tree && tree->getTreeId() != 0 && tree->getNodeCount() == 0) tree->_unpackNodes();
  }
}

// The caller must already hold the registry lock, which is not recursive, and must have seen that
// no holder is left.
void emptyTreesLocked() {
  for (uint32_t kind : kTreeOrder) {
    CTreeData* tree = getTreeData(kind);
    if (tree) tree->emptyNodes();
  }
}

void releaseTrees() {
  STreeRegistry& r = registry();
  std::lock_guard<std::mutex> guard(r.lock);
  // The first test keeps the unsigned count from wrapping below 0. With two holders the first
  // release leaves 1 and the nodes stay; the second reaches 0 and empties them.
  if (r.holders > 0 && --r.holders == 0) emptyTreesLocked();
}

using Pieces = ascommon::CArray<ascommon::sstring, 64>;

// 0, or -2 when memory fails.
int32_t addPiece(Pieces& pieces, const char* bytes, size_t length) {
  // A null pointer is stored as an empty piece, whatever length came with it.
  ascommon::sstring piece(bytes ? bytes : "", bytes ? length : 0);
  if (piece.getLastError() != 0) return -2;
  return pieces.add(std::move(piece)) == 0 ? 0 : -2;
}

// A header that is absent or of another type is skipped without an error; the only failure is -2
// for memory. The two lookups are independent, so either header can contribute alone.
int32_t addHeaderPieces(nsEmlComponents::HeaderMap* headers, Pieces& pieces) {
  nsEmlComponents::CHeader** subject = headers->lookup(ascommon::sstring("SUBJECT"));
  if (subject && *subject && (*subject)->GetType() == nsEmlComponents::kHeaderSubject) {
    const ascommon::sstring& value = (*subject)->m_strlwrValueDecoded;
    if (addPiece(pieces, value.c_str(), value.length()) != 0) return -2;
  }
  nsEmlComponents::CHeader** from = headers->lookup(ascommon::sstring("FROM"));
  if (from && *from && (*from)->GetType() == nsEmlComponents::kHeaderAddress) {
    const ascommon::sstring& value = (*from)->m_strlwrValueDecoded;
    size_t length = value.length();
    // For "bob <b@x>" the '<' is at 4, so the four bytes "bob " are added; a value without '<' is
    // added whole.
    size_t angle = 0;
    // Only the display name: the address itself says nothing of the topic.
    if (value.find_char('<', angle)) length = angle;
    if (addPiece(pieces, value.c_str(), length) != 0) return -2;
  }
  return 0;
}

int32_t addPartPieces(const nsBreakerStructs::CPartsArray& parts, int32_t wanted, Pieces& pieces) {
  for (const nsEmlComponents::CPart* part : parts) {
    if (!part || !part->m_pBody) continue;
    const nsEmlComponents::CPartBody* body = part->m_pBody;
    const int32_t type = body->getType();
    // The casts below are unchecked, so the type reported by the body, not the array it came from,
    // decides how it is read.
    if (type != wanted) continue;
    int32_t r = 0;
    if (type == nsEmlComponents::PART_TYPE_TEXT) {
      const auto& text = static_cast<const nsEmlComponents::CPartBodyTextPlain*>(body)->m_mbslwrText;
      r = addPiece(pieces, text.c_str(), text.length());
      if (r != 0) AS_TRACE(AS_TRACE_ERROR, "[ClassifierEngine]Problems adding a text part\n");
    } else if (type == nsEmlComponents::PART_TYPE_MULTIPART) {
      // Multipart text counts only when something was gathered before it. As _gatherText adds
      // multipart parts first, that means a Subject or From piece, and even an empty one is
      // enough.
      if (pieces.isEmpty()) continue;
      const auto& text = static_cast<const nsEmlComponents::CPartBodyTextPlain*>(body)->m_mbslwrText;
      r = addPiece(pieces, text.c_str(), text.length());
      if (r != 0) AS_TRACE(AS_TRACE_ERROR, "[ClassifierEngine]Problems adding a text part\n");
    } else if (type == nsEmlComponents::PART_TYPE_HTML) {
      const auto& text = static_cast<const nsEmlComponents::CPartBodyTextHtml*>(body)->m_mbslwrVisibleText;
      r = addPiece(pieces, text.c_str(), text.length());
      if (r != 0) AS_TRACE(AS_TRACE_ERROR, "[ClassifierEngine]Problems adding a html part\n");
    }
    if (r != 0) return -2;
  }
  return 0;
}

}  // namespace

ascommon::sstring categoryTypeName(CCategoryType category) {
  switch (category) {
    case kCategoryNone:
      return "none";
    case kCategoryExtortion:
      return "extortion";
    case kCategoryDating:
      return "dating";
    case kCategoryPharma:
      return "pharma";
    case kCategoryNigerian:
      return "nigerian";
    default:
      return "unknown";
  }
}

CTreeData* getTreeData(uint32_t kind) {
  // Concurrent first callers wait here until all five trees are built, so the pointer returned is
  // never null.
  std::call_once(builtOnce(), buildTrees);
  return registry().trees[kind >= 1 && kind <= 4 ? kind : 0];
}

// ---- CDetectorSet ----------------------------------------------------------

CDetectorSet::CDetectorSet() {
  for (uint32_t kind : kTreeOrder) {
    auto* tree = new (std::nothrow) CDecisionTree();
    if (!tree) continue;
    // A tree that cannot be allocated or set up is skipped and the next one takes its slot. Slots
    // 0 to m_count - 1 are therefore filled without gaps, and a slot number does not tell the
    // kind.
    if (tree->setData(getTreeData(kind)) != 0) {
      delete tree;
      continue;
    }
    m_detectors[m_count++] = tree;
  }
}

CDetectorSet::~CDetectorSet() {
  for (uint64_t i = 0; i < m_count; ++i) delete m_detectors[i];
}

void CDetectorSet::feed(const CClassifierToken& token) {
  for (uint64_t i = 0; i < m_count; ++i) m_detectors[i]->feed(token);
}

// To be called after the end marker was fed: a tree walks its nodes and sets its result only then,
// so an earlier call would find 0 everywhere.
void CDetectorSet::collectResults(CCategoryArray& categories) {
  for (uint64_t i = 0; i < m_count; ++i) {
    const uint32_t result = m_detectors[i]->getResult();
    if (result != 0) categories.add(result);
  }
}

int32_t classifyText(const char* text, uint64_t length, CCategoryArray& categories) {
  CDetectorSet detectors;
  if (text && length > 0) {
    tokenizeClassifierText(text, length, kMaxWords, [&](const CClassifierToken& token) { detectors.feed(token); });
    detectors.collectResults(categories);
  }
  // Tests the caller's whole array, so entries left from an earlier call also keep the 0 from
  // being added.
  if (categories.isEmpty()) categories.add(kCategoryNone);
  return 0;
}

// ---- CCategoryClassifierEngine ---------------------------------------------

CCategoryClassifierEngine::~CCategoryClassifierEngine() {
  // An engine that was never enabled holds nothing; releasing regardless would take away another
  // engine's hold.
  if (m_holdsTrees) releaseTrees();
}

int32_t CCategoryClassifierEngine::init(ascommon::CStringConversion* converter, const SClassifierConfig& config) {
  // Checked before the enabled flag, so even a disabled engine needs both arguments.
  if (!converter || !config.sharedDataPath) {
    AS_TRACE(AS_TRACE_ERROR, "[CategClassifier] Failed initialisation Category Classifier\n");
    return -3;
  }
  if (config.enabled != 1) return 0;
  m_stopWords = getStopWordList();
  // A repeated init must not count twice, because the destructor gives back a single hold.
  if (!m_holdsTrees) {
    holdTrees();
    m_holdsTrees = true;
  }
  m_enabled = true;
  return 0;
}

void CCategoryClassifierEngine::cleanup() {
  STreeRegistry& r = registry();
  std::lock_guard<std::mutex> guard(r.lock);
  // Test and emptying share one lock, so no engine can take a hold between them.
  if (r.holders == 0) emptyTreesLocked();
}

int32_t CCategoryClassifierEngine::_gatherText(nsEmlComponents::HeaderMap* headers,
                                               nsBreakerStructs::CPartsContainer* parts, ascommon::sstring& text) {
  Pieces pieces;
  if (headers && addHeaderPieces(headers, pieces) != 0) {
    AS_TRACE(AS_TRACE_ERROR, "[ClassifierEngine]Problems adding the text from headers\n");
    return -2;
  }
  if (parts) {
    nsBreakerStructs::CPartsArray* plain = parts->getTextPlainParts();
    if (!plain) {
      AS_TRACE(AS_TRACE_ERROR, "[ClassifierEngine]Internal error getting the text parts\n");
      return -3;
    }
    nsBreakerStructs::CPartsArray* html = parts->getTextHtmlParts();
    if (!html) {
      AS_TRACE(AS_TRACE_ERROR, "[ClassifierEngine]Internal error getting the html parts\n");
      return -3;
    }
    nsBreakerStructs::CPartsArray* multi = parts->getMultipartParts();
    if (!multi) {
      AS_TRACE(AS_TRACE_ERROR, "[ClassifierEngine]Internal error getting the multi parts\n");
      return -3;
    }
    // The order matters: the multipart pass must see only header pieces in the array, or plain or
    // HTML text would let multipart text in when both headers are missing.
    if (addPartPieces(*multi, nsEmlComponents::PART_TYPE_MULTIPART, pieces) != 0 ||
        addPartPieces(*plain, nsEmlComponents::PART_TYPE_TEXT, pieces) != 0 ||
        addPartPieces(*html, nsEmlComponents::PART_TYPE_HTML, pieces) != 0)
      return -2;
  }
  // Each piece ends with a blank, so the last word of one never joins the
  // first of the next.
  text = "";
  for (const ascommon::sstring& piece : pieces) {
    if (text.append(piece) != 0 || text.append(" ", 1) != 0) return text.getLastError() ? text.getLastError() : -2;
  }
  return 0;
}

int32_t CCategoryClassifierEngine::classify(nsEmlComponents::HeaderMap* headers,
                                            nsBreakerStructs::CPartsContainer* parts, ascommon::sstring* out) {
  // This test comes before the one on out, so a disabled engine accepts a null out.
  if (!m_enabled) return 0;
  if (!out) return -3;
  ascommon::sstring text;
  const int32_t gathered = _gatherText(headers, parts, text);
  if (gathered != 0) return gathered;
  try {
    CCategoryArray categories;
    classifyText(text.c_str(), text.length(), categories);
    Json::Value root(Json::objectValue);
    root["v"] = 1;
    for (CCategoryType category : categories) {
      // The 0 that stands for no topic is left out, so "val" is created only by a real category.
      if (category == kCategoryNone) continue;
      const ascommon::sstring name = categoryTypeName(category);
      root["val"][std::string(name.c_str(), name.length())]["dt"] = 1;
    }
    const std::string json = jsoncompat::FastWriter().write(root);
    ascommon::sstring written(json.data(), json.size());
    // Checked before the move, so a failed copy leaves the caller's string as it was.
    if (written.getLastError() != 0) return -2;
    *out = std::move(written);
  } catch (const std::bad_alloc&) {
    return -2;
  }
  return 0;
}
