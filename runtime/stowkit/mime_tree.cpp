#include "mime_tree.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "codecs.h"

namespace stowkit {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c; }

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (asciiLower(a[i]) != asciiLower(b[i])) return false;
  }
  return true;
}

// Writes s NUL-terminated into out (outSize bytes) and answers its length;
// out null with outSize 0 asks the length.
int32_t writeText(std::string_view s, char* out, uint32_t outSize) {
  const auto length = static_cast<int32_t>(std::min<size_t>(s.size(), INT32_MAX));
  if (!out) return outSize == 0 ? length : kStowkitErrNull;
  if (outSize <= s.size()) {
    if (outSize > 0) out[0] = '\0';
    return kStowkitErrTooSmall;
  }
  std::memcpy(out, s.data(), s.size());
  out[s.size()] = '\0';
  return length;
}

// Content-Type grammar (RFC 2045 section 5.1), read leniently.
struct TokenChars {
  bool value[256];
  constexpr TokenChars() : value() {
    for (int c = 33; c < 127; ++c) value[c] = true;
    for (const char c : std::string_view("()<>@,;:\\\"/[]?=")) value[static_cast<unsigned char>(c)] = false;
  }
};
constexpr TokenChars kTokenChars;

bool isTokenChar(char c) { return kTokenChars.value[static_cast<unsigned char>(c)]; }

void skipCfws(std::string_view v, size_t& i) {
  int depth = 0;
  while (i < v.size()) {
    const char c = v[i];
    if (depth > 0) {
      if (c == '\\') {
        i += 2;
        continue;
      }
      if (c == '(') ++depth;
      if (c == ')') --depth;
      ++i;
      continue;
    }
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      ++i;
    } else if (c == '(') {
      depth = 1;
      ++i;
    } else {
      break;
    }
  }
  i = std::min(i, v.size());
}

std::string_view readToken(std::string_view v, size_t& i) {
  const size_t start = i;
  while (i < v.size() && isTokenChar(v[i])) ++i;
  return v.substr(start, i - start);
}

// "type/subtype" lower-cased; false when the value has no readable one.
bool parseMediaType(std::string_view v, std::string& type, size_t& after) {
  size_t i = 0;
  skipCfws(v, i);
  const std::string_view major = readToken(v, i);
  skipCfws(v, i);
  if (major.empty() || i >= v.size() || v[i] != '/') return false;
  ++i;
  skipCfws(v, i);
  const std::string_view minor = readToken(v, i);
  if (minor.empty()) return false;
  type.assign(major);
  type.push_back('/');
  type.append(minor);
  for (char& c : type) c = asciiLower(c);
  after = i;
  return true;
}

// The first parameter of that (lower-case) name in v from i, where the media
// type ends.
bool findParameterAfterType(std::string_view v, size_t i, std::string_view name, std::string& out) {
  while (i < v.size()) {
    skipCfws(v, i);
    if (i >= v.size()) break;
    if (v[i] == ';') {
      ++i;
      continue;
    }
    const size_t attrStart = i;
    while (i < v.size() && !std::strchr(" \t\r\n;=(", v[i])) ++i;
    const std::string_view attr = v.substr(attrStart, i - attrStart);
    skipCfws(v, i);
    if (attr.empty() || i >= v.size() || v[i] != '=') {
      while (i < v.size() && v[i] != ';') ++i;
      continue;
    }
    ++i;
    skipCfws(v, i);
    std::string value;
    if (i < v.size() && v[i] == '"') {
      ++i;
      while (i < v.size() && v[i] != '"') {
        if (v[i] == '\\' && i + 1 < v.size()) ++i;
        value.push_back(v[i++]);
      }
      if (i < v.size()) ++i;
    } else {
      const size_t valueStart = i;
      while (i < v.size() && !std::strchr(" \t\r\n;", v[i])) ++i;
      value.assign(v.substr(valueStart, i - valueStart));
    }
    if (equalsIgnoreCase(attr, name)) {
      out = std::move(value);
      return true;
    }
  }
  return false;
}

// The first parameter of that (lower-case) name after the media type.
bool findParameter(std::string_view v, std::string_view name, std::string& out) {
  std::string type;
  size_t i = 0;
  return parseMediaType(v, type, i) && findParameterAfterType(v, i, name, out);
}

int32_t encodingCode(std::string_view v) {
  size_t i = 0;
  skipCfws(v, i);
  const size_t start = i;
  while (i < v.size() && !std::strchr(" \t\r\n;(", v[i])) ++i;
  const std::string_view name = v.substr(start, i - start);
  if (equalsIgnoreCase(name, "base64")) return kEncodingBase64;
  if (equalsIgnoreCase(name, "quoted-printable")) return kEncodingQuotedPrintable;
  if (name.empty() || equalsIgnoreCase(name, "7bit") || equalsIgnoreCase(name, "8bit") ||
      equalsIgnoreCase(name, "binary"))
    return kEncodingIdentity;
  return kEncodingOther;
}

// Where the line break before a delimiter line at q begins (the break
// belongs to the delimiter); from when the delimiter opens the range.
uint32_t breakBefore(const char* d, uint32_t from, uint32_t q) {
  if (q <= from) return from;
  uint32_t b = q - 1;  // the LF
  if (b > from && d[b - 1] == '\r') --b;
  return b;
}

std::string temporaryFolder() {
  const char* dir = std::getenv("TMPDIR");
  if (dir && dir[0] == '/' && std::strlen(dir) < 400) return dir;
  return "/tmp";
}

}  // namespace

std::string safeHeaderValue(std::string_view value) {
  constexpr size_t kMaxBlankRun = 512;
  std::string out;
  out.reserve(value.size());
  size_t blankRun = 0;
  size_t i = 0;
  while (i < value.size()) {
    const char c = value[i];
    if (c == '\r' || c == '\n') {
      size_t j = i;
      while (j < value.size() && (value[j] == '\r' || value[j] == '\n')) ++j;
      // A break before a blank is a fold: it unfolds to nothing. Any other
      // break becomes one blank, never at either end.
      if (j < value.size() && !out.empty() && !isBlank(value[j]) && blankRun < kMaxBlankRun) {
        out.push_back(' ');
        ++blankRun;
      }
      i = j;
      continue;
    }
    if (isBlank(c)) {
      if (blankRun < kMaxBlankRun) out.push_back(c);
      ++blankRun;
    } else {
      blankRun = 0;
      out.push_back(c);
    }
    ++i;
  }
  return out;
}

void appendFoldedField(std::string& out, std::string_view name, std::string_view value, std::string_view eol) {
  constexpr size_t kSoftLimit = 78;
  constexpr size_t kHardLimit = 998;
  out.append(name);
  out.push_back(':');
  size_t lineLength = name.size() + 1;
  if (!value.empty() && !isBlank(value[0])) {
    out.push_back(' ');
    ++lineLength;
  }
  bool wordOnLine = false;
  size_t i = 0;
  while (i < value.size()) {
    const size_t blankStart = i;
    while (i < value.size() && isBlank(value[i])) ++i;
    size_t wordEnd = i;
    while (wordEnd < value.size() && !isBlank(value[wordEnd])) ++wordEnd;
    const size_t blanks = i - blankStart;
    const size_t word = wordEnd - i;
    if (word == 0) {
      // Trailing blanks stay on this line: a line of blanks alone would end
      // the header block.
      out.append(value.substr(blankStart, blanks));
      break;
    }
    // Fold before the blanks, which then open the continuation line.
    if (blanks > 0 && wordOnLine &&
        (lineLength + blanks + word > kSoftLimit || lineLength + blanks >= kHardLimit)) {
      out.append(eol);
      lineLength = 0;
    }
    out.append(value.substr(blankStart, blanks));
    lineLength += blanks;
    // A word longer than a line can hold is cut at the hard limit.
    size_t k = i;
    while (k < wordEnd) {
      if (lineLength >= kHardLimit) {
        out.append(eol);
        out.push_back(' ');
        lineLength = 1;
      }
      const size_t take = std::min(kHardLimit - lineLength, wordEnd - k);
      out.append(value.substr(k, take));
      lineLength += take;
      k += take;
    }
    wordOnLine = true;
    i = wordEnd;
  }
  out.append(eol);
}

// ---------------------------------------------------------------------------
// Entity

Entity::Entity(Tree* tree, Entity* parent, int32_t depth, uint32_t start, uint32_t end)
    : tree_(tree),
      parent_(parent),
      depth_(depth),
      start_(start),
      headerEnd_(start),
      bodyStart_(start),
      end_(end),
      preambleEnd_(start),
      epilogueStart_(end) {}

bool Entity::delivered(size_t slot, Delivered& out) const {
  const char* d = tree_->data();
  if (slot < fields_.size()) {
    const HeaderField& f = fields_[slot];
    if (f.change == kDropped) return false;
    out.name = std::string_view(d + f.lineStart, f.nameLength);
    if (f.change >= 0) {
      out.raw = replaced_[static_cast<size_t>(f.change)];
      out.stored = true;
    } else {
      out.raw = std::string_view(d + f.valueStart, f.valueEnd - f.valueStart);
      out.stored = false;
    }
    return true;
  }
  const size_t index = slot - fields_.size();
  if (index >= added_.size()) return false;
  out.name = added_[index].name;
  out.raw = added_[index].value;
  out.stored = true;
  return true;
}

namespace {

// Where a value's unfolded text starts: past line breaks and blanks.
size_t unfoldedStart(std::string_view raw) {
  size_t i = 0;
  while (i < raw.size() && (raw[i] == '\r' || raw[i] == '\n' || isBlank(raw[i]))) ++i;
  return i;
}

// How often c occurs in text: line breaks are few, and each find is a memchr.
size_t occurrences(std::string_view text, char c) {
  size_t n = 0;
  for (size_t at = text.find(c); at != std::string_view::npos; at = text.find(c, at + 1)) ++n;
  return n;
}

// The first CR or LF in [p, end), or end.
const char* lineBreak(const char* p, const char* end) {
  const void* lf = std::memchr(p, '\n', static_cast<size_t>(end - p));
  const char* stop = lf ? static_cast<const char*>(lf) : end;
  const void* cr = std::memchr(p, '\r', static_cast<size_t>(stop - p));
  return cr ? static_cast<const char*>(cr) : stop;
}

}  // namespace

size_t Entity::unfoldedLength(const Delivered& d) const {
  const std::string_view rest = d.raw.substr(unfoldedStart(d.raw));
  const size_t breaks = occurrences(rest, '\r') + occurrences(rest, '\n');
  return std::min<size_t>(rest.size() - breaks, kMaxHeaderValue);
}

void Entity::copyUnfolded(const Delivered& d, char* out, size_t max) const {
  // Runs between line breaks are copied whole.
  size_t length = 0;
  const char* p = d.raw.data() + unfoldedStart(d.raw);
  const char* const end = d.raw.data() + d.raw.size();
  while (p < end && length < max) {
    const char* stop = lineBreak(p, end);
    const size_t take = std::min<size_t>(static_cast<size_t>(stop - p), max - length);
    std::memcpy(out + length, p, take);
    length += take;
    p = stop;
    while (p < end && (*p == '\r' || *p == '\n')) ++p;
  }
  out[length] = '\0';
}

std::string Entity::unfolded(const Delivered& d) const {
  // The same text NextHeader copies, cut to kMaxHeaderValue as the length is.
  std::string out(unfoldedLength(d), '\0');
  copyUnfolded(d, out.data(), out.size());
  return out;
}

void Entity::computeLimits() {
  maxName_ = 0;
  maxValue_ = 0;
  Delivered d;
  for (size_t slot = 0; slot < deliveredSlots(); ++slot) {
    if (!delivered(slot, d)) continue;
    maxName_ = std::max<uint32_t>(maxName_, static_cast<uint32_t>(std::min<size_t>(d.name.size(), kMaxHeaderName)));
    const size_t bytes = unfoldedLength(d);
    maxValue_ = std::max<uint32_t>(maxValue_, static_cast<uint32_t>(bytes));
    if (tree_->wide()) {
      const size_t units = std::min<size_t>(decodeHeaderWide(unfolded(d)).size(), kMaxHeaderValue);
      maxValue_ = std::max<uint32_t>(maxValue_, static_cast<uint32_t>(units));
    }
  }
  limitsReady_ = true;
}

bool Entity::nextSlot(Delivered& d) {
  if (!limitsReady_) computeLimits();
  while (headerCursor_ < deliveredSlots()) {
    const size_t slot = headerCursor_++;
    if (delivered(slot, d)) return true;
  }
  headerCursor_ = 0;
  return false;
}

std::string_view Entity::eol() const {
  const char* d = tree_->data();
  const uint32_t limit = std::max(bodyStart_, headerEnd_);
  if (limit > start_) {
    const void* lf = std::memchr(d + start_, '\n', limit - start_);
    if (lf) {
      const char* p = static_cast<const char*>(lf);
      return (p > d + start_ && p[-1] == '\r') ? std::string_view("\r\n") : std::string_view("\n");
    }
  }
  return tree_->eolStyle();
}

int32_t Entity::findValue(std::string_view name, std::string& value) const {
  Delivered d;
  for (size_t slot = 0; slot < deliveredSlots(); ++slot) {
    if (delivered(slot, d) && equalsIgnoreCase(d.name, name)) {
      value = unfolded(d);
      return 1;
    }
  }
  return 0;
}

bool Entity::contentTypeValue(std::string& value) const {
  if (contentTypeField_ < 0) return false;
  const HeaderField& f = fields_[static_cast<size_t>(contentTypeField_)];
  Delivered d{std::string_view(), std::string_view(tree_->data() + f.valueStart, f.valueEnd - f.valueStart), false};
  value = unfolded(d);
  return true;
}

const std::string& Entity::decodedBody() {
  if (decodedReady_) return decoded_;
  const char* d = tree_->data();
  if (flags_ & kFlagSplit) {
    const std::string_view preamble(d + bodyStart_, preambleEnd_ - bodyStart_);
    const std::string_view epilogue(d + epilogueStart_, end_ - epilogueStart_);
    decoded_.reserve(preamble.size() + epilogue.size() + 2);
    decoded_.append(preamble);
    if (!preamble.empty() && !epilogue.empty()) decoded_.append(eol());
    decoded_.append(epilogue);
  } else {
    const char* body = d + bodyStart_;
    const size_t n = end_ - bodyStart_;
    if (encoding_ == kEncodingBase64) {
      decoded_.resize(base64DecodedBound(n));
      decoded_.resize(base64Decode(body, n, decoded_.data()));
    } else {
      decoded_.resize(n);
      decoded_.resize(quotedPrintableDecode(body, n, decoded_.data()));
    }
  }
  decoded_.shrink_to_fit();
  decodedReady_ = true;
  return decoded_;
}

void Entity::renderHeaderBlock(std::string& out) const {
  const char* d = tree_->data();
  const std::string_view lineEnd = eol();
  uint32_t pos = start_;
  for (const HeaderField& f : fields_) {
    out.append(d + pos, f.lineStart - pos);
    if (f.change == kUnchanged) {
      out.append(d + f.lineStart, f.lineEnd - f.lineStart);
    } else if (f.change >= 0) {
      appendFoldedField(out, std::string_view(d + f.lineStart, f.nameLength), replaced_[static_cast<size_t>(f.change)],
                        lineEnd);
    }
    pos = f.lineEnd;
  }
  out.append(d + pos, headerEnd_ - pos);
  if (added_.empty()) return;
  if (!out.empty() && out.back() != '\n') out.append(lineEnd);
  for (const AddedField& a : added_) appendFoldedField(out, a.name, a.value, lineEnd);
  // A body that followed the fields without a blank line gets one, so that
  // its first line cannot be read as part of the new fields.
  if ((flags_ & kFlagNoSeparator) && bodyStart_ < end_) out.append(lineEnd);
}

// Slots. Each takes the tree's lock and lets no exception out.

IMimeEntity* Entity::GetParent() { return parent_; }

int32_t Entity::GetDepth() { return depth_; }

int32_t Entity::GetChildCount() { return static_cast<int32_t>(children_.size()); }

IMimeEntity* Entity::GetChild(int32_t index) {
  if (index < 0 || static_cast<size_t>(index) >= children_.size()) return nullptr;
  return children_[static_cast<size_t>(index)];
}

int32_t Entity::GetContentType(char* out, uint32_t outSize) { return writeText(type_, out, outSize); }

int32_t Entity::CommitSkipped() {
  std::lock_guard<std::mutex> lock(tree_->mutex());
  for (HeaderField& f : fields_) f.change = kUnchanged;
  replaced_.clear();
  added_.clear();
  edited_ = false;
  limitsReady_ = false;
  return kStowkitOk;
}

int32_t Entity::GetCharMode() { return tree_->wide() ? kCharModeWide : kCharModeNarrow; }

int32_t Entity::NextHeader(char* name, char* value) {
  if (!name || !value) return 0;
  try {
    std::lock_guard<std::mutex> lock(tree_->mutex());
    Delivered d;
    if (!nextSlot(d)) return 0;
    const size_t nameLength = std::min<size_t>(d.name.size(), nameRoom());
    std::memcpy(name, d.name.data(), nameLength);
    name[nameLength] = '\0';
    copyUnfolded(d, value, valueRoom());
    return 1;
  } catch (...) {
    return 0;
  }
}

int32_t Entity::NextHeaderWide(char16_t* name, char16_t* value) {
  if (!name || !value) return 0;
  try {
    std::lock_guard<std::mutex> lock(tree_->mutex());
    Delivered d;
    if (!nextSlot(d)) return 0;
    std::u16string wideName;
    appendUtf8Lenient(wideName, d.name.data(), d.name.size());
    std::u16string wideValue = decodeHeaderWide(unfolded(d));
    auto put = [](const std::u16string& s, char16_t* out, size_t max) {
      size_t n = std::min(s.size(), max);
      if (n > 0 && n < s.size() && s[n - 1] >= 0xD800 && s[n - 1] <= 0xDBFF) --n;  // no half pair
      std::memcpy(out, s.data(), n * sizeof(char16_t));
      out[n] = u'\0';
    };
    put(wideName, name, nameRoom());
    put(wideValue, value, valueRoom());
    return 1;
  } catch (...) {
    return 0;
  }
}

int32_t Entity::GetHeaderLimits(uint32_t* maxName, uint32_t* maxValue) {
  if (!maxName || !maxValue) return kStowkitErrNull;
  try {
    std::lock_guard<std::mutex> lock(tree_->mutex());
    if (!limitsReady_) computeLimits();
    *maxName = maxName_;
    *maxValue = maxValue_;
    limitsGiven_ = true;
    givenName_ = maxName_;
    givenValue_ = maxValue_;
    headerCursor_ = 0;
    return kStowkitOk;
  } catch (...) {
    return kStowkitErrMemory;
  }
}

int32_t Entity::SetHeader(const char* name, const char* value, int32_t mode) {
  if (!name) return kStowkitErrNull;
  if (mode != kSetHeaderAppend && mode != kSetHeaderReplace && mode != kSetHeaderReplaceLast) return kStowkitErrInvalid;
  const size_t nameLength = strnlen(name, kMaxHeaderName + 1);
  if (nameLength == 0 || nameLength > kMaxHeaderName) return kStowkitErrInvalid;
  for (size_t i = 0; i < nameLength; ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    if (c < 33 || c > 126 || c == ':') return kStowkitErrInvalid;
  }
  if (!value && mode != kSetHeaderReplace) return kStowkitErrNull;
  try {
    std::string safe;
    if (value) {
      const size_t valueLength = strnlen(value, kMaxHeaderValue + 1);
      if (valueLength > kMaxHeaderValue) return kStowkitErrInvalid;
      safe = safeHeaderValue(std::string_view(value, valueLength));
    }
    const std::string_view key(name, nameLength);
    std::lock_guard<std::mutex> lock(tree_->mutex());
    edited_ = true;
    limitsReady_ = false;
    if (mode == kSetHeaderAppend) {
      added_.push_back(AddedField{std::string(key), std::move(safe)});
      return kStowkitOk;
    }
    if (mode == kSetHeaderReplaceLast) {
      replaceLast(key, std::move(safe));
      return kStowkitOk;
    }
    const char* d = tree_->data();
    bool stored = false;
    for (HeaderField& f : fields_) {
      if (f.change == kDropped || !equalsIgnoreCase(std::string_view(d + f.lineStart, f.nameLength), key)) continue;
      if (value && !stored) {
        if (f.change >= 0) {
          replaced_[static_cast<size_t>(f.change)] = safe;
        } else {
          f.change = static_cast<int32_t>(replaced_.size());
          replaced_.push_back(safe);
        }
        stored = true;
      } else {
        f.change = kDropped;
      }
    }
    for (auto it = added_.begin(); it != added_.end();) {
      if (!equalsIgnoreCase(it->name, key)) {
        ++it;
      } else if (value && !stored) {
        it->value = safe;
        stored = true;
        ++it;
      } else {
        it = added_.erase(it);
      }
    }
    if (value && !stored) added_.push_back(AddedField{std::string(key), std::move(safe)});
    return kStowkitOk;
  } catch (...) {
    return kStowkitErrMemory;
  }
}

// Under the tree's lock. Appended fields come after the entity's own.
void Entity::replaceLast(std::string_view key, std::string value) {
  for (auto it = added_.rbegin(); it != added_.rend(); ++it) {
    if (equalsIgnoreCase(it->name, key)) {
      it->value = std::move(value);
      return;
    }
  }
  const char* d = tree_->data();
  for (auto it = fields_.rbegin(); it != fields_.rend(); ++it) {
    HeaderField& f = *it;
    if (f.change == kDropped || !equalsIgnoreCase(std::string_view(d + f.lineStart, f.nameLength), key)) continue;
    if (f.change >= 0) {
      replaced_[static_cast<size_t>(f.change)] = std::move(value);
    } else {
      f.change = static_cast<int32_t>(replaced_.size());
      replaced_.push_back(std::move(value));
    }
    return;
  }
  added_.push_back(AddedField{std::string(key), std::move(value)});
}

int32_t Entity::HasChildren() {
  std::lock_guard<std::mutex> lock(tree_->mutex());
  childCursor_ = 0;
  return children_.empty() ? 0 : 1;
}

int32_t Entity::NextChild(IMimeEntity** child) {
  if (!child) return 0;
  std::lock_guard<std::mutex> lock(tree_->mutex());
  if (childCursor_ < children_.size()) {
    *child = children_[childCursor_++];
    return 1;
  }
  *child = nullptr;
  childCursor_ = 0;
  return 0;
}

int32_t Entity::GetSize(uint32_t* size) {
  if (!size) return kStowkitErrNull;
  *size = end_ - start_;
  return kStowkitOk;
}

int32_t Entity::GetHeaderCount() {
  std::lock_guard<std::mutex> lock(tree_->mutex());
  int32_t count = 0;
  Delivered d;
  for (size_t slot = 0; slot < deliveredSlots(); ++slot) count += delivered(slot, d) ? 1 : 0;
  return count;
}

int32_t Entity::GetHeader(int32_t index, char* name, uint32_t nameSize, char* value, uint32_t valueSize) {
  if (!name || !value) return kStowkitErrNull;
  if (index < 0) return 0;
  try {
    std::lock_guard<std::mutex> lock(tree_->mutex());
    Delivered d;
    int32_t seen = 0;
    for (size_t slot = 0; slot < deliveredSlots(); ++slot) {
      if (!delivered(slot, d) || seen++ != index) continue;
      const std::string text = unfolded(d);
      if (nameSize <= d.name.size() || valueSize <= text.size()) {
        if (nameSize > 0) name[0] = '\0';
        if (valueSize > 0) value[0] = '\0';
        return kStowkitErrTooSmall;
      }
      writeText(d.name, name, nameSize);
      writeText(text, value, valueSize);
      return 1;
    }
    return 0;
  } catch (...) {
    return kStowkitErrMemory;
  }
}

int32_t Entity::FindHeader(const char* name, char* value, uint32_t valueSize) {
  if (!name) return kStowkitErrNull;
  try {
    std::lock_guard<std::mutex> lock(tree_->mutex());
    std::string text;
    if (!findValue(name, text)) return -1;
    return writeText(text, value, valueSize);
  } catch (...) {
    return kStowkitErrMemory;
  }
}

int32_t Entity::GetParameter(const char* param, char* out, uint32_t outSize) {
  if (!param) return kStowkitErrNull;
  try {
    std::lock_guard<std::mutex> lock(tree_->mutex());
    std::string ct;
    std::string value;
    if (!contentTypeValue(ct) || !findParameter(ct, param, value)) return -1;
    return writeText(value, out, outSize);
  } catch (...) {
    return kStowkitErrMemory;
  }
}

int32_t Entity::GetTransferEncoding() { return encoding_; }

int32_t Entity::GetOffsets(uint64_t* headerStart, uint64_t* bodyStart, uint64_t* end) {
  if (!headerStart || !bodyStart || !end) return kStowkitErrNull;
  *headerStart = start_;
  *bodyStart = bodyStart_;
  *end = end_;
  return kStowkitOk;
}

uint32_t Entity::GetFlags() { return flags_; }

int32_t Entity::GetBody(void* buffer, uint32_t size, int32_t flags) {
  if (flags != kBodyDecoded && flags != kBodyRaw) return -1;
  try {
    std::lock_guard<std::mutex> lock(tree_->mutex());
    const char* source = tree_->data() + bodyStart_;
    size_t length = end_ - bodyStart_;
    const bool transformed =
        flags == kBodyDecoded &&
        ((flags_ & kFlagSplit) || encoding_ == kEncodingBase64 || encoding_ == kEncodingQuotedPrintable);
    if (transformed) {
      const std::string& body = decodedBody();
      source = body.data();
      length = body.size();
    }
    if (!buffer) return static_cast<int32_t>(length);
    const size_t copied = std::min<size_t>(length, size);
    if (copied > 0) std::memcpy(buffer, source, copied);
    return static_cast<int32_t>(copied);
  } catch (...) {
    return -1;
  }
}

// ---------------------------------------------------------------------------
// Tree

Tree::Tree(const char* bytes, uint32_t size, bool wide, bool keepRawBody)
    : data_(new char[static_cast<size_t>(size) + 1]), size_(size), wide_(wide), keepRawBody_(keepRawBody) {
  if (size > 0) std::memcpy(data_.get(), bytes, size);
  data_[size] = '\0';
  const void* lf = size > 0 ? std::memchr(data_.get(), '\n', size) : nullptr;
  const char* p = static_cast<const char*>(lf);
  eol_ = (!p || (p > data_.get() && p[-1] == '\r')) ? "\r\n" : "\n";
  parse();
}

Tree::~Tree() {
  if (!rawBodyPath_.empty()) ::unlink(rawBodyPath_.c_str());
}

void Tree::parse() {
  entities_.push_back(std::make_unique<Entity>(this, nullptr, 0, 0, size_));
  std::vector<Entity*> queue{entities_.front().get()};
  // Breadth first: when the entity cap cuts the tree, the parts nearest the
  // root are the ones kept.
  for (size_t next = 0; next < queue.size(); ++next) {
    Entity& e = *queue[next];
    parseHeaders(e, next == 0);
    // A multipart's type was read from ct, up to afterType: its boundary
    // follows there.
    std::string ct;
    size_t afterType = 0;
    classify(e, ct, afterType);
    if (e.flags_ & kFlagMultipart) {
      std::string boundary;
      const bool usable = findParameterAfterType(ct, afterType, "boundary", boundary) && !boundary.empty() &&
                          boundary.size() <= kMaxBoundary;
      if (usable && e.depth_ < kMaxDepth) split(e, boundary, queue);
      if (!(e.flags_ & kFlagSplit)) e.flags_ |= kFlagForceText;
    } else if ((e.type_ == "message/rfc822" || e.type_ == "message/global") && e.encoding_ == kEncodingIdentity &&
               e.depth_ < kMaxDepth && e.bodyStart_ < e.end_) {
      if (entities_.size() >= static_cast<size_t>(kMaxEntities)) {
        e.flags_ |= kFlagChildrenCut;
        continue;
      }
      entities_.push_back(std::make_unique<Entity>(this, &e, e.depth_ + 1, e.bodyStart_, e.end_));
      e.children_.push_back(entities_.back().get());
      e.flags_ |= kFlagEncapsulated;
      queue.push_back(entities_.back().get());
    }
  }
}

void Tree::parseHeaders(Entity& e, bool root) {
  const char* d = data_.get();
  const uint32_t end = e.end_;
  uint32_t pos = e.start_;
  // An mbox separator line ("From sender date") before the first field.
  if (root && end - pos >= 5 && std::memcmp(d + pos, "From ", 5) == 0) {
    const void* lf = std::memchr(d + pos, '\n', end - pos);
    pos = lf ? static_cast<uint32_t>(static_cast<const char*>(lf) - d) + 1 : end;
  }
  int32_t kept = 0;
  bool inField = false;
  bool keptLast = false;
  while (pos < end) {
    const void* lf = std::memchr(d + pos, '\n', end - pos);
    const uint32_t lineEnd = lf ? static_cast<uint32_t>(static_cast<const char*>(lf) - d) + 1 : end;
    uint32_t contentEnd = lf ? lineEnd - 1 : end;
    if (lf && contentEnd > pos && d[contentEnd - 1] == '\r') --contentEnd;
    uint32_t k = pos;
    while (k < contentEnd && (isBlank(d[k]) || d[k] == '\r')) ++k;
    if (k == contentEnd) {  // the separator line
      e.headerEnd_ = pos;
      e.bodyStart_ = lineEnd;
      return;
    }
    if (isBlank(d[pos])) {
      if (!inField) break;  // a continuation of nothing: the body starts here
      if (keptLast) {
        e.fields_.back().valueEnd = contentEnd;
        e.fields_.back().lineEnd = lineEnd;
      }
      pos = lineEnd;
      continue;
    }
    const uint32_t searchEnd = std::min<uint32_t>(contentEnd, pos + kMaxHeaderName + 64);
    const void* colon = std::memchr(d + pos, ':', searchEnd - pos);
    if (!colon) break;
    const uint32_t colonPos = static_cast<uint32_t>(static_cast<const char*>(colon) - d);
    uint32_t nameEnd = colonPos;
    while (nameEnd > pos && isBlank(d[nameEnd - 1])) --nameEnd;
    if (nameEnd == pos || nameEnd - pos > kMaxHeaderName) break;
    bool valid = true;
    for (uint32_t i = pos; i < nameEnd && valid; ++i) {
      const auto c = static_cast<unsigned char>(d[i]);
      valid = (c >= 33 && c <= 126) || c == ' ' || c == '\t';
    }
    if (!valid) break;  // not a header line: the body starts here
    if (kept < kMaxHeadersPerEntity && headerBudget_ > 0) {
      e.fields_.push_back(HeaderField{pos, nameEnd - pos, colonPos + 1, contentEnd, lineEnd, kUnchanged});
      ++kept;
      --headerBudget_;
      keptLast = true;
    } else {
      e.flags_ |= kFlagHeadersCut;
      keptLast = false;
    }
    inField = true;
    pos = lineEnd;
  }
  e.headerEnd_ = pos;
  e.bodyStart_ = pos;
  e.flags_ |= kFlagNoSeparator;
}

void Tree::classify(Entity& e, std::string& value, size_t& after) {
  const char* d = data_.get();
  int32_t encodingField = -1;
  for (size_t i = 0; i < e.fields_.size(); ++i) {
    const std::string_view name(d + e.fields_[i].lineStart, e.fields_[i].nameLength);
    // The last field of a name counts, as the header readers keep the last value.
    if (equalsIgnoreCase(name, "content-type")) e.contentTypeField_ = static_cast<int32_t>(i);
    if (equalsIgnoreCase(name, "content-transfer-encoding")) encodingField = static_cast<int32_t>(i);
  }
  if (!e.contentTypeValue(value) || !parseMediaType(value, e.type_, after)) {
    const bool digestPart = e.parent_ && e.parent_->type_ == "multipart/digest" && e.contentTypeField_ < 0;
    e.type_ = digestPart ? "message/rfc822" : "text/plain";
  }
  if (encodingField >= 0) {
    const HeaderField& f = e.fields_[static_cast<size_t>(encodingField)];
    e.encoding_ = encodingCode(std::string_view(d + f.valueStart, std::min<uint32_t>(f.valueEnd - f.valueStart, 256)));
  }
  if (e.type_.compare(0, 10, "multipart/") == 0) e.flags_ |= kFlagMultipart;
}

void Tree::split(Entity& e, const std::string& boundary, std::vector<Entity*>& queue) {
  struct Delimiter {
    uint32_t start;  // the "--"
    uint32_t lineEnd;
    bool close;
  };
  const char* d = data_.get();
  const uint32_t from = e.bodyStart_;
  const uint32_t to = e.end_;
  const std::string pattern = "\n--" + boundary;
  const size_t room = static_cast<size_t>(kMaxEntities) - std::min(entities_.size(), static_cast<size_t>(kMaxEntities));
  std::vector<Delimiter> delimiters;
  bool closed = false;

  // A delimiter line: "--" boundary, "--" for the closing one, then only
  // blanks up to the line end (RFC 2046 section 5.1.1).
  auto accept = [&](uint32_t q) {
    const uint32_t after = q + static_cast<uint32_t>(pattern.size()) - 1;
    const bool close = after + 2 <= to && d[after] == '-' && d[after + 1] == '-';
    uint32_t t = after + (close ? 2 : 0);
    while (t < to && (isBlank(d[t]) || d[t] == '\r')) ++t;
    if (t < to && d[t] != '\n') return;
    delimiters.push_back(Delimiter{q, t < to ? t + 1 : to, close});
    closed = close;
  };
  if (to - from >= pattern.size() - 1 && std::memcmp(d + from, pattern.data() + 1, pattern.size() - 1) == 0) {
    accept(from);
  }
  uint32_t pos = from;
  // One delimiter more than parts can be made: it ends the last part made.
  while (!closed && delimiters.size() <= room && pos < to) {
    const void* hit = memmem(d + pos, to - pos, pattern.data(), pattern.size());
    if (!hit) break;
    const uint32_t q = static_cast<uint32_t>(static_cast<const char*>(hit) - d) + 1;
    accept(q);
    pos = q;
  }
  if (delimiters.empty()) return;  // the boundary never occurs: one text part

  e.flags_ |= kFlagSplit;
  e.preambleEnd_ = breakBefore(d, from, delimiters.front().start);
  for (size_t i = 0; i < delimiters.size(); ++i) {
    const Delimiter& open = delimiters[i];
    if (open.close) {
      e.epilogueStart_ = open.lineEnd;
      break;
    }
    uint32_t partEnd = to;
    if (i + 1 < delimiters.size()) {
      partEnd = std::max(open.lineEnd, breakBefore(d, from, delimiters[i + 1].start));
    } else {
      e.flags_ |= kFlagMissingClose;
    }
    if (entities_.size() >= static_cast<size_t>(kMaxEntities)) {
      e.flags_ |= kFlagChildrenCut;
      e.flags_ &= ~kFlagMissingClose;
      break;
    }
    entities_.push_back(std::make_unique<Entity>(this, &e, e.depth_ + 1, open.lineEnd, partEnd));
    e.children_.push_back(entities_.back().get());
    queue.push_back(entities_.back().get());
  }
}

bool Tree::edited() const {
  for (const auto& e : entities_) {
    if (e->edited()) return true;
  }
  return false;
}

void Tree::repack(std::string& out) const {
  std::vector<const Entity*> changed;
  for (const auto& e : entities_) {
    if (e->edited()) changed.push_back(e.get());
  }
  out.clear();
  if (changed.empty()) {
    out.assign(data_.get(), size_);
    return;
  }
  // Header blocks do not overlap and follow the message order of their starts.
  std::sort(changed.begin(), changed.end(), [](const Entity* a, const Entity* b) { return a->start() < b->start(); });
  out.reserve(size_ + 1024);
  uint32_t pos = 0;
  for (const Entity* e : changed) {
    out.append(data_.get() + pos, e->start() - pos);
    e->renderHeaderBlock(out);
    pos = e->headerEnd();
  }
  out.append(data_.get() + pos, size_ - pos);
}

int32_t Tree::rawBodyFile(char* out, uint32_t outSize) {
  if (!out) return kStowkitErrNull;
  if (!keepRawBody_) {
    if (outSize > 0) out[0] = '\0';
    return 0;
  }
  if (rawBodyPath_.empty()) {
    std::string name = temporaryFolder() + "/stowkit-body-XXXXXX";
    int fd = ::mkstemp(name.data());
    if (fd < 0) return kStowkitErrIo;
    ::fchmod(fd, S_IRUSR | S_IWUSR);
    const Entity* r = root();
    const char* p = data_.get() + r->bodyStart_;
    size_t left = size_ - r->bodyStart_;
    bool ok = true;
    while (left > 0 && ok) {
      const ssize_t n = ::write(fd, p, left);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        ok = false;
      } else {
        p += n;
        left -= static_cast<size_t>(n);
      }
    }
    if (::close(fd) != 0) ok = false;
    if (!ok) {
      ::unlink(name.c_str());
      if (outSize > 0) out[0] = '\0';
      return kStowkitErrIo;
    }
    rawBodyPath_ = std::move(name);
  }
  return writeText(rawBodyPath_, out, outSize);
}

}  // namespace stowkit
