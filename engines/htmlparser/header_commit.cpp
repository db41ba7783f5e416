#include "engines/htmlparser/header_commit.h"

#include <cstring>

#include "common/as_services.h"
#include "common/stowkit_api.h"

namespace nsEmlComponents {

int32_t commitHeaders(const HeaderMap& map, IMimeEntity* entity) {
  if (!entity) return -1;
  for (HeaderMap::CConstIterator it(map); it.isValid(); it.next()) {
    const ascommon::sstring* key = it.keyPtr();
    const CHeader* header = *it.value();
    if (!header || !header->m_bModified || key->empty() || header->m_strValueRaw.isNull()) continue;
    const int32_t mode = header->m_bLastOfName ? stowkit::kSetHeaderReplaceLast : stowkit::kSetHeaderReplace;
    const int32_t result = entity->SetHeader(key->c_str(), header->m_strValueRaw.c_str(), mode);
    if (result < 0)
      AS_TRACE(AS_TRACE_WARNING, "the packer refused header [%s] (%d); it is not written\n", key->c_str(), result);
  }
  return 0;
}

int32_t singleLineValue(const char* value, ascommon::sstring& out) {
  out.clear();
  if (!value) return 0;
  const size_t n = std::strlen(value);
  bool ok = out.assign("", 0) == 0;
  // append reports a failure only through the last-error field.
  auto add = [&out](const char* bytes, size_t length) {
    out.append(bytes, length);
    return length == 0 || out.getLastError() == 0;
  };
  size_t run = 0;  // start of the bytes not yet copied
  for (size_t i = 0; i < n && ok;) {
    if (value[i] != '\r' && value[i] != '\n') {
      ++i;
      continue;
    }
    ok = add(value + run, i - run);
    size_t end = i;
    while (end < n && (value[end] == '\r' || value[end] == '\n')) ++end;
    const bool atEdge = i == 0 || end == n;
    const bool unfolds = end < n && (value[end] == ' ' || value[end] == '\t');
    if (ok && !atEdge && !unfolds) ok = add(" ", 1);
    i = run = end;
  }
  if (ok) ok = add(value + run, n - run);
  if (!ok) {
    out.clear();
    return -2;
  }
  return 0;
}

}  // namespace nsEmlComponents
