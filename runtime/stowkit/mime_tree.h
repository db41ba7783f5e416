// The MIME tree of one message: a private copy of the bytes and one entity
// per MIME node, each holding byte offsets into that copy. Nothing here is
// shared between trees.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "common/stowkit_api.h"

namespace stowkit {

class Tree;

// One header field as it stands in the message. Offsets into the tree's bytes.
struct HeaderField {
  uint32_t lineStart;   // first byte of the name
  uint32_t nameLength;  // the name without blanks before the colon
  uint32_t valueStart;  // first byte after the colon
  uint32_t valueEnd;    // before the line break that ends the field
  uint32_t lineEnd;     // after that line break
  int32_t change;       // kUnchanged, kDropped or an index into Entity::replaced_
};

inline constexpr int32_t kUnchanged = -1;
inline constexpr int32_t kDropped = -2;

struct AddedField {
  std::string name;
  std::string value;  // made safe (no CR/LF), unfolded
};

class Entity final : public IMimeEntity {
 public:
  Entity(Tree* tree, Entity* parent, int32_t depth, uint32_t start, uint32_t end);

  IMimeEntity* GetParent() override;
  int32_t GetDepth() override;
  int32_t GetChildCount() override;
  IMimeEntity* GetChild(int32_t index) override;
  int32_t GetContentType(char* out, uint32_t outSize) override;
  int32_t CommitSkipped() override;
  int32_t GetCharMode() override;
  int32_t NextHeader(char* name, char* value) override;
  int32_t GetHeaderLimits(uint32_t* maxName, uint32_t* maxValue) override;
  int32_t SetHeader(const char* name, const char* value, int32_t mode) override;
  int32_t HasChildren() override;
  int32_t NextChild(IMimeEntity** child) override;
  int32_t GetSize(uint32_t* size) override;
  int32_t GetHeaderCount() override;
  int32_t GetHeader(int32_t index, char* name, uint32_t nameSize, char* value, uint32_t valueSize) override;
  int32_t FindHeader(const char* name, char* value, uint32_t valueSize) override;
  int32_t GetParameter(const char* param, char* out, uint32_t outSize) override;
  int32_t GetTransferEncoding() override;
  int32_t GetOffsets(uint64_t* headerStart, uint64_t* bodyStart, uint64_t* end) override;
  uint32_t GetFlags() override;
  int32_t Reserved20() override { return 0; }
  int32_t NextHeaderWide(char16_t* name, char16_t* value) override;
  int32_t Reserved22() override { return 0; }
  int32_t Reserved23() override { return 0; }
  int32_t Reserved24() override { return 0; }
  int32_t Reserved25() override { return 0; }
  int32_t Reserved26() override { return 0; }
  int32_t GetBody(void* buffer, uint32_t size, int32_t flags) override;

  Tree* tree() const { return tree_; }
  bool edited() const { return edited_; }
  uint32_t start() const { return start_; }
  uint32_t headerEnd() const { return headerEnd_; }

  // Appends the header block [start, headerEnd) with the changes applied.
  void renderHeaderBlock(std::string& out) const;

 private:
  friend class Tree;

  // A header field as delivered: index < fields_.size() is a field of the
  // message, above that an added one.
  struct Delivered {
    std::string_view name;
    // Either a span of the message to unfold, or a stored value.
    std::string_view raw;
    bool stored;
  };

  size_t deliveredSlots() const { return fields_.size() + added_.size(); }
  bool delivered(size_t slot, Delivered& out) const;
  std::string unfolded(const Delivered& d) const;  // cut to kMaxHeaderValue
  size_t unfoldedLength(const Delivered& d) const;
  void copyUnfolded(const Delivered& d, char* out, size_t max) const;
  void computeLimits();
  bool nextSlot(Delivered& d);
  uint32_t nameRoom() const { return limitsGiven_ ? std::min(givenName_, maxName_) : maxName_; }
  uint32_t valueRoom() const { return limitsGiven_ ? std::min(givenValue_, maxValue_) : maxValue_; }
  int32_t findValue(std::string_view name, std::string& value) const;
  bool contentTypeValue(std::string& value) const;
  void replaceLast(std::string_view key, std::string value);  // SetHeader's kSetHeaderReplaceLast
  const std::string& decodedBody();
  std::string_view eol() const;

  Tree* tree_;
  Entity* parent_;
  int32_t depth_;
  uint32_t start_;
  uint32_t headerEnd_;  // where the header block ends: added fields go here
  uint32_t bodyStart_;
  uint32_t end_;
  std::vector<HeaderField> fields_;
  std::vector<std::string> replaced_;
  std::vector<AddedField> added_;
  std::vector<Entity*> children_;
  std::string type_;  // lower-case type/subtype
  int32_t encoding_ = kEncodingIdentity;
  uint32_t flags_ = 0;
  int32_t contentTypeField_ = -1;  // the field the type came from
  uint32_t preambleEnd_ = 0;       // the preamble is [bodyStart_, preambleEnd_)
  uint32_t epilogueStart_ = 0;     // the epilogue is [epilogueStart_, end_)
  bool edited_ = false;

  bool decodedReady_ = false;
  std::string decoded_;
  bool limitsReady_ = false;
  uint32_t maxName_ = 0;
  uint32_t maxValue_ = 0;
  // The limits last handed out: the caller sized its buffers by them, so no
  // later change may make NextHeader write more.
  bool limitsGiven_ = false;
  uint32_t givenName_ = 0;
  uint32_t givenValue_ = 0;
  size_t headerCursor_ = 0;
  size_t childCursor_ = 0;
};

class Tree {
 public:
  // Copies the bytes and parses them; throws std::bad_alloc.
  Tree(const char* bytes, uint32_t size, bool wide, bool keepRawBody);
  ~Tree();
  Tree(const Tree&) = delete;
  Tree& operator=(const Tree&) = delete;

  Entity* root() const { return entities_.front().get(); }
  const char* data() const { return data_.get(); }
  uint32_t size() const { return size_; }
  bool wide() const { return wide_; }
  std::mutex& mutex() { return mutex_; }
  std::string_view eolStyle() const { return eol_; }

  // The message with every change applied (the caller holds the lock).
  void repack(std::string& out) const;
  bool edited() const;
  // The raw-body file (kCmdRawBodyFile); the caller holds the lock.
  int32_t rawBodyFile(char* out, uint32_t outSize);

 private:
  void parse();
  void parseHeaders(Entity& e, bool message);
  // The type, encoding and flags from the fields; value and after answer the
  // Content-Type value and where its media type ends (for a multipart).
  void classify(Entity& e, std::string& value, size_t& after);
  void split(Entity& e, const std::string& boundary, std::vector<Entity*>& queue);

  std::unique_ptr<char[]> data_;
  uint32_t size_;
  bool wide_;
  bool keepRawBody_;
  std::string rawBodyPath_;
  std::vector<std::unique_ptr<Entity>> entities_;
  int32_t headerBudget_ = kMaxHeadersPerTree;
  std::string eol_;
  std::mutex mutex_;
};

// Header value helpers shared with the tests' expectations.
// A value made safe for the message: line breaks followed by a blank unfold,
// any other run of CR/LF becomes one blank (none at the ends), runs of blanks
// longer than 512 are cut to 512.
std::string safeHeaderValue(std::string_view value);
// Appends "name: value" folded at blanks (78 characters where it can be, 998
// at most) and ended by eol.
void appendFoldedField(std::string& out, std::string_view name, std::string_view value, std::string_view eol);

}  // namespace stowkit
