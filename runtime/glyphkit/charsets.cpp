// Character-set conversion over ICU converters: name checks and mail
// aliases, then one streaming conversion through a UTF-16 pivot straight
// into the caller's buffer.
#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/ucnv_err.h>

#include <cstring>
#include <string>

#include "glyphkit/glyphkit_api.h"
#include "glyphkit_internal.h"

namespace glyphkit {

namespace {

constexpr size_t kMaxNameLength = 64;

// Names ICU does not know, or knows as a narrower set than mail uses under
// them. Keys are the names lower-cased with everything but letters and
// digits removed, the way ICU itself compares names.
struct Alias {
  const char* key;
  const char* name;
  bool sourceOnly;  // decoding only: the superset reads what senders wrote
};

constexpr Alias kAliases[] = {
    {"ucs2le", "UTF-16LE", false},   {"ucs2be", "UTF-16BE", false},     {"ucs4le", "UTF-32LE", false},
    {"ucs4be", "UTF-32BE", false},   {"cnbig5", "windows-950", false},  {"xxbig5", "windows-950", false},
    {"gb2312", "windows-936", true}, {"csgb2312", "windows-936", true}, {"euccn", "windows-936", true},
    {"xeuccn", "windows-936", true}, {"euckr", "windows-949", true},    {"cseuckr", "windows-949", true},
    {"xeuckr", "windows-949", true},
};

bool nameCharAllowed(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::strchr(" -_.:", c) != nullptr;
}

// The ICU name for a caller's name, or false when the name is refused.
// Surrounding blanks and quotes are dropped; option syntax (",...") and
// path-like names never reach ICU.
bool resolveName(const char* name, bool source, std::string& icuName) {
  size_t len = strnlen(name, kMaxNameLength + 3);
  if (len > kMaxNameLength + 2) return false;
  size_t begin = 0;
  while (begin < len && (name[begin] == ' ' || name[begin] == '\t')) ++begin;
  while (len > begin && (name[len - 1] == ' ' || name[len - 1] == '\t')) --len;
  if (len - begin >= 2 && (name[begin] == '"' || name[begin] == '\'') && name[len - 1] == name[begin]) {
    ++begin;
    --len;
  }
  if (len <= begin || len - begin > kMaxNameLength) return false;
  std::string key;
  for (size_t i = begin; i < len; ++i) {
    const char c = name[i];
    if (!nameCharAllowed(c)) return false;
    if (c >= 'A' && c <= 'Z')
      key.push_back(static_cast<char>(c - 'A' + 'a'));
    else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
      key.push_back(c);
  }
  if (key.empty()) return false;
  for (const Alias& alias : kAliases) {
    if (key == alias.key && (source || !alias.sourceOnly)) {
      icuName = alias.name;
      return true;
    }
  }
  icuName.assign(name + begin, len - begin);
  return true;
}

class Converter {
 public:
  Converter() = default;
  ~Converter() {
    if (cnv_) ucnv_close(cnv_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  // 0, or the ICU failure.
  UErrorCode open(const char* name, bool source) {
    std::string icuName;
    if (!resolveName(name, source, icuName)) return U_FILE_ACCESS_ERROR;
    UErrorCode status = U_ZERO_ERROR;
    cnv_ = ucnv_open(icuName.c_str(), &status);
    if (U_FAILURE(status)) {
      cnv_ = nullptr;
      return status;
    }
    return U_ZERO_ERROR;
  }
  UConverter* get() const { return cnv_; }

 private:
  UConverter* cnv_ = nullptr;
};

int32_t openError(UErrorCode status, int32_t unknownCode) {
  if (status == U_MEMORY_ALLOCATION_ERROR) return GLYPHKIT_ERR_MEMORY;
  return unknownCode;
}

// Opens the converter to toCharset and the one from fromCharset: GLYPHKIT_OK,
// or the error of the first that fails.
int32_t openPair(Converter& target, Converter& source, const char* toCharset, const char* fromCharset) {
  UErrorCode status = target.open(toCharset, false);
  if (U_FAILURE(status)) return openError(status, GLYPHKIT_ERR_UNKNOWN_TO);
  status = source.open(fromCharset, true);
  if (U_FAILURE(status)) return openError(status, GLYPHKIT_ERR_UNKNOWN_FROM);
  return GLYPHKIT_OK;
}

struct Failures {
  size_t count = 0;
};

// Decoding failures: count the bytes and put U+FFFD in their place.
void countToUnicode(const void* context, UConverterToUnicodeArgs* args, const char*, int32_t length,
                    UConverterCallbackReason reason, UErrorCode* status) {
  if (reason > UCNV_IRREGULAR) return;  // reset, close, clone
  static_cast<Failures*>(const_cast<void*>(context))->count +=
      length > 0 ? static_cast<size_t>(length) : 1;
  *status = U_ZERO_ERROR;
  static const UChar kReplacement = 0xFFFD;
  ucnv_cbToUWriteUChars(args, &kReplacement, 1, 0, status);
}

// Characters the target cannot hold: count them and put the substitute.
void countFromUnicode(const void* context, UConverterFromUnicodeArgs* args, const UChar*, int32_t,
                      UChar32, UConverterCallbackReason reason, UErrorCode* status) {
  if (reason > UCNV_IRREGULAR) return;
  ++static_cast<Failures*>(const_cast<void*>(context))->count;
  *status = U_ZERO_ERROR;
  ucnv_cbFromUWriteSub(args, 0, status);
}

}  // namespace

int32_t convertSupported(const char* toCharset, const char* fromCharset) {
  Converter target;
  Converter source;
  return openPair(target, source, toCharset, fromCharset);
}

int32_t convert(const char* toCharset, const char* fromCharset, const char* in, size_t inLen, char* out,
                size_t outCap, size_t* outLen, size_t* failedCount) {
  *outLen = 0;
  if (failedCount) *failedCount = 0;
  Converter target;
  Converter source;
  const int32_t opened = openPair(target, source, toCharset, fromCharset);
  if (opened != GLYPHKIT_OK || inLen == 0) return opened;

  Failures failures;
  UErrorCode status = U_ZERO_ERROR;
  ucnv_setToUCallBack(source.get(), countToUnicode, &failures, nullptr, nullptr, &status);
  ucnv_setFromUCallBack(target.get(), countFromUnicode, &failures, nullptr, nullptr, &status);
  if (U_FAILURE(status)) return GLYPHKIT_ERR_INTERNAL;
  static const UChar kQuestionMark = u'?';
  UErrorCode substStatus = U_ZERO_ERROR;
  // Else the set's own substitute. ICU's compound-text converter crashes on
  // close after a substitute string was set: it keeps its own.
  if (ucnv_getType(target.get()) != UCNV_COMPOUND_TEXT)
    ucnv_setSubstString(target.get(), &kQuestionMark, 1, &substStatus);

  char none = 0;
  char* targetPos = out ? out : &none;
  char* const targetBegin = targetPos;
  const char* const targetLimit = targetPos + (out ? outCap : 0);
  const char* sourcePos = in;
  UChar pivot[1024];
  UChar* pivotSource = pivot;
  UChar* pivotTarget = pivot;
  ucnv_convertEx(target.get(), source.get(), &targetPos, targetLimit, &sourcePos, in + inLen, pivot,
                 &pivotSource, &pivotTarget, pivot + 1024, true, true, &status);
  *outLen = static_cast<size_t>(targetPos - targetBegin);
  if (failedCount) *failedCount = failures.count;
  if (status == U_BUFFER_OVERFLOW_ERROR) return GLYPHKIT_ERR_BUFFER;
  if (status == U_MEMORY_ALLOCATION_ERROR) return GLYPHKIT_ERR_MEMORY;
  if (status == U_UNSUPPORTED_ERROR) return GLYPHKIT_ERR_NOT_SUPPORTED;
  if (U_FAILURE(status)) return GLYPHKIT_ERR_INTERNAL;
  return failures.count > 0 ? GLYPHKIT_WARN_PARTIAL : GLYPHKIT_OK;
}

}  // namespace glyphkit
