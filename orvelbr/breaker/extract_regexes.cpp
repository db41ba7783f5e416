// Loading the extraction expressions of "asextract.ini" (grammar in
// cloud_breaker.h).
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "common/as_services.h"
#include "common/files.h"
#include "orvelbr/breaker/cloud_breaker.h"
#include "pattlib/pattliblib.h"

namespace nsEmlModules {

namespace {

// fgets keeps one byte for the terminator, so one read yields at most 4095 bytes, line end
// included.
constexpr size_t kLineBuffer = 4096;
constexpr size_t kMaxSectionName = 63;  // the extraction's group-name buffer holds 64 bytes

struct SSection {
  std::string name;
  bool caseSensitive = false;
};

// The result points into the caller's buffer and holds only until the next fgets overwrites it, so
// a caller copies what it wants to keep.
std::string_view withoutLineEnd(const char* line) {
  size_t n = std::strlen(line);
  while (n > 0 && (line[n - 1] == '\r' || line[n - 1] == '\n')) --n;
  return std::string_view(line, n);
}

// A header line: its last byte (meant to be "]") dropped, the rest split at
// ':' (empty pieces skipped); the first piece without its "[" is the name,
// one-character pieces are flags.
SSection parseHeader(const char* line) {
  // For "[url:s]\r\n" the line end goes first, then the "]", which leaves "[url:s". The loop cuts
  // that into "[url" and "s", giving the name "url" with the case flag set.
  std::string_view text = withoutLineEnd(line);
  if (!text.empty()) text.remove_suffix(1);
  SSection section;
  bool first = true;
  while (!text.empty()) {
    const size_t colon = text.find(':');
    const std::string_view piece = text.substr(0, colon);
    // Without a further colon the rest is emptied by hand. npos + 1 wraps to 0, so the plain
    // substr would return the same text again and the loop would not end.
    text = colon == std::string_view::npos ? std::string_view() : text.substr(colon + 1);
    if (piece.empty()) continue;
    if (first) {
      // piece[0] may be read because empty pieces were skipped above. "[]" gives an empty name.
      section.name = std::string(piece.substr(piece[0] == '[' ? 1 : 0));
      first = false;
    } else if (piece.size() == 1) {
      // Pieces after the name that are longer than one character match neither branch and are
      // dropped without a trace.
      if (piece[0] == 's') {
        section.caseSensitive = true;
      } else {
        // A string_view has no terminator, so the flag is copied before "%s" prints it.
        const std::string flag(piece);
        AS_TRACE(AS_TRACE_ERROR, "invalid regex flag [%s]\n", flag.c_str());
      }
    }
  }
  return section;
}

}  // namespace

// Empties the list but keeps the list object for the next load. Each regex goes back through the
// library before its record is deleted, because the record holds the only pointer used to reach it
// here.
void SCloudBreakerSharedData::releaseExtractRegexes(pattlib::SLibrary* library) {
  if (!extractRegexes) return;
  for (uint64_t i = 0; i < extractRegexes->getSize(); ++i) {
    CBreakingRegex* record = extractRegexes->getAt(i);
    if (!record) continue;
    if (record->m_regex) {
      if (library)
        pattlib::deleteRegEx(library, record->m_regex);
      else
        delete record->m_regex;
    }
    delete record;
  }
  // Until this call the slots still hold pointers to the deleted records.
  extractRegexes->removeAll();
}

int32_t CCloudBreaker::LoadExtractRegexes(const char* regexLibraryFolder, const ascommon::sstring& dataFilePath,
                                          SCloudBreakerSharedData* shared, bool reloadLibrary) {
  if (!regexLibraryFolder || !shared) return -50;
  if (!shared->extractRegexes) {
    shared->extractRegexes = new (std::nothrow) CBreakingRegexList();
    if (!shared->extractRegexes) {
      AS_TRACE(AS_TRACE_ERROR, "[CCloudBreaker]error allocating memory for regex array\n\n");
      return -2;
    }
  } else {
    // Must run before the library swap below: these regexes are handed back to the library that is
    // current now.
    shared->releaseExtractRegexes(shared->regexLibrary);
  }
  if (reloadLibrary) {
    // A library that an earlier reload left behind goes now: nothing uses it.
    if (shared->previousRegexLibrary) pattlib::unloadLibrary(shared->previousRegexLibrary);
    // The current library is parked, not unloaded, and stays loaded until the next reload replaces
    // it.
    shared->previousRegexLibrary = shared->regexLibrary;
    shared->regexLibrary = nullptr;
  }
  if (!shared->regexLibrary) {
    shared->regexLibrary = pattlib::loadLibrary(ascommon::sstring(regexLibraryFolder), nullptr);
    if (!shared->regexLibrary) {
      AS_TRACE(AS_TRACE_ERROR, "Could not get a valid handle to pattlib Library from path %s\n", regexLibraryFolder);
      return -2;
    }
  }
  const char* path = dataFilePath.c_str() ? dataFilePath.c_str() : "";
  if (!ascommon::isFile(path)) {
    AS_TRACE(AS_TRACE_ERROR, "[CCloudBreaker] Can't find file with regexes %s\n\n", path);
    // A missing file is no failure: the list stays empty and the load reports 0.
    return 0;
  }
  FILE* file = ascommon::fopenUtf8(path, "rb");
  if (!file) {
    AS_TRACE(AS_TRACE_ERROR, "[CCloudBreaker] Can't open data file with regexes %s\n\n", path);
    return 0;
  }

  char line[kLineBuffer];
  int32_t result = 0;
  bool faulty = false;  // a section refused or empty
  bool haveHeader = false;
  // Each round handles one section. At parseHeader the buffer holds a header line, either found by
  // the scan or left there by the inner loop, which haveHeader tells apart.
  for (;;) {
    if (!haveHeader) {
      // Lines before the first section, whatever they hold, are skipped.
      bool found = false;
      while (!found && std::fgets(line, sizeof line, file))
        found = std::strlen(line) >= 2 && line[0] == '[';
      if (!found) break;
    }
    const SSection section = parseHeader(line);
    // A name of 63 bytes passes, one of 64 is refused. The section's lines are still read, so that
    // the next header is reached.
    const bool refused = section.name.size() > kMaxSectionName;
    if (refused) {
      AS_TRACE(AS_TRACE_ERROR, "regex section name too long, section skipped [%.64s...]\n", section.name.c_str());
      faulty = true;
    }
    bool anyLine = false;
    haveHeader = false;
    while (std::fgets(line, sizeof line, file)) {
      const size_t length = std::strlen(line);
      // The length counts the line end: "\r\n" and "a\n" have 2 bytes and are skipped, "ab\n" has
      // 3 and is a pattern.
      if (length < 3) continue;
      if (line[0] == '[') {
        haveHeader = true;
        break;
      }
      // Set before the refused check, so a refused section that has patterns is not reported as
      // empty too.
      anyLine = true;
      if (refused) continue;
      const std::string_view pattern = withoutLineEnd(line);
      auto* record = new (std::nothrow) CBreakingRegex();
      if (!record || record->m_name.assign(section.name.data(), section.name.size()) != 0 ||
          record->m_pattern.assign(pattern.data(), pattern.size()) != 0) {
        delete record;
        result = -2;
        continue;
      }
      record->m_caseSensitive = section.caseSensitive ? 1 : 0;
      record->m_required = CloudUtils::requiredByteSets(pattern);
      CloudUtils::findAnchor(pattern, record->m_anchor);
      record->m_maxHits = static_cast<uint32_t>(shared->maxHitsPerRegex);
      record->m_regex = pattlib::newRegEx(shared->regexLibrary);
      if (!record->m_regex) {
        AS_TRACE(AS_TRACE_ERROR, "error setting regex [%s]\n", record->m_pattern.c_str());
        delete record;
        result = -2;
        continue;
      }
      result = 0;
      if (record->m_regex->setPattern(pattern.data(), pattern.size(), kRegexFlagCaseSensitive) != 0) {
        AS_TRACE(AS_TRACE_ERROR, "FastPCRE (error): could not initialize regex from string [%s]\n",
                 record->m_pattern.c_str());
      } else {
        AS_TRACE(AS_TRACE_ERROR, "added regex for %s=>%s<=\n\n", record->m_name.c_str(), record->m_pattern.c_str());
        // Once add succeeds the list owns the record, and the continue steps over the cleanup.
        // After a refused pattern or a failed add the record is still ours and is released below.
        if (shared->extractRegexes->add(record) == 0) continue;
      }
      pattlib::deleteRegEx(shared->regexLibrary, record->m_regex);
      delete record;
    }
    if (!anyLine) {
      // Reported, and the sections after it still load.
      AS_TRACE(AS_TRACE_ERROR, "empty regex section [%s]\n", section.name.c_str());
      faulty = true;
    }
    // No header waiting means the inner loop stopped at the end of the file.
    if (!haveHeader) break;
  }
  std::fclose(file);
  // A failure code in result wins over faulty. With one empty section among good ones the answer
  // is -50, yet the good ones are loaded.
  return result == 0 && faulty ? -50 : result;
}

}  // namespace nsEmlModules
