/*
 * Describes a message's archive attachments as JSON entries and, for a lone archive, its members
 * too. getArchiveMD5 starts from the JSON already stored on the item, appends an entry for each
 * archive body, and lets recursiveExtractArchive append the member entries straight into the same
 * array. One validator is passed through the whole walk and carries the member count, the budget,
 * the current path and the collected names. Names and JSON are gathered locally and stored on the
 * item only after all parts have been handled.
 */
#include "engines/clouddata/cloud_archive_properties.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <limits>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "common/array.h"
#include "common/as_services.h"
#include "common/bb_ids.h"
#include "common/host_alloc.h"
#include "common/json_compat_stored.h"
#include "common/md5.h"
#include "engines/htmlparser/content_sniff.h"
#include "engines/htmlparser/header.h"
#include "engines/htmlparser/part_body_reader.h"
#include "engines/htmlparser/parts_container.h"

namespace CloudUtils {

namespace {

constexpr uint32_t kMaxMembers = 3;
// Counts walks, the outer one included: levels 0, 1 and 2 run, and a walk that would start at 3 is
// refused.
constexpr uint32_t kMaxLevel = 3;

// Sole owner of a host allocation, so that early returns, continue and exceptions free it. After
// release the caller has to free the pointer.
struct HostBuffer {
  explicit HostBuffer(void* p = nullptr) : data(static_cast<uint8_t*>(p)) {}
  ~HostBuffer() { ascommon::hostFree(data); }
  HostBuffer(const HostBuffer&) = delete;
  HostBuffer& operator=(const HostBuffer&) = delete;
  uint8_t* release() {
    uint8_t* p = data;
    data = nullptr;
    return p;
  }
  uint8_t* data;
};

// A member that is itself an archive, walked after its siblings by the
// reader that recognised it (built once: a 7z reader decodes its header).
struct SNestedArchive {
  uint8_t* data;  // hostAlloc'd, owned until its walk is done
  uint32_t size;
  // Used only to name the archive in the trace when its walk fails.
  ascommon::sstring md5;
  ascommon::sstring name;
  nsArchiveUtils::CArchive* reader;  // over data, owned
};

Json::Value text(const ascommon::sstring& value) {
  if (!value.c_str()) return Json::Value("");
  return Json::Value(std::string(value.c_str(), value.length()));
}

// Writes the number as JSON text, not as a JSON number, and caps it at 32 bits: 5000000000 becomes
// 4294967295.
Json::Value decimal(uint64_t value) {
  char digits[24];
  std::snprintf(digits, sizeof digits, "%u",
                static_cast<unsigned>(value > 0xFFFFFFFFu ? 0xFFFFFFFFu : value));
  return Json::Value(digits);
}

// packed × 100 / size rounded half away from zero; an empty member (and any
// quotient beyond 32 bits) is held at the integer range.
int32_t ratioOf(uint64_t packed, uint64_t size) {
  // The tiny addend avoids a division by zero. 1 packed byte of 8 gives 12.5, hence 13; 2 packed
  // bytes of an empty member give about 2e12, which the next test caps.
  const double ratio = std::round(static_cast<double>(packed) * 100.0 / (static_cast<double>(size) + 1e-10));
  if (!(ratio < 2147483647.0)) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(ratio);
}

// Extensions, stored file names and name digests are all made from this form, so names that differ
// only in case get the same digest.
ascommon::sstring lowered(const ascommon::sstring& value) {
  ascommon::sstring result(value);
  if (!result.empty()) result.UTF8_tolower(true);
  return result;
}

// The data must hold entry.size bytes, and that size must fit 32 bits; the walk calls this only
// for members the validator accepted and the reader extracted. In the result, name is the MD5 of
// the lower-cased file name and filename is that name itself.
Json::Value memberEntry(const nsArchiveUtils::CArchive& archive, const nsArchiveUtils::SArchiveEntry& entry,
                        const uint8_t* data, uint32_t level) {
  const uint32_t size = static_cast<uint32_t>(entry.size);
  const ascommon::sstring name = lowered(ascommon::sstring(entry.name, entry.nameLength));
  Json::Value value(Json::objectValue);
  Json::Value& info = value["info"];
  info["md5"] = text(ascommon::md5Hex(data, size));
  info["size"] = decimal(entry.size);
  info["packed_size"] = decimal(entry.packedSize);
  info["ratio"] = ratioOf(entry.packedSize, entry.size);
  info["name"] = text(ascommon::md5Hex(name.c_str(), static_cast<uint32_t>(name.length())));
  info["filename"] = text(name);
  info["format"] = text(nsEmlBreakerUtils::getBufferContentType(data, size));
  info["ext"] = text(nsArchiveUtils::getExtension(name));
  info["img"] = "0";
  info["level"] = decimal(level);
  info["val_type"] = "extracted";
  // This is the archive that directly holds the member, so members of a nested archive point to
  // that one and not to the attachment.
  info["extracted_from"] = text(archive.getMD5());
  info["type"] = "n/a";
  value["headers"]["cdisp"] = "n/a";
  value["headers"]["ctype"] = "n/a";
  return value;
}

// Null when the header is absent, stored as null or of another class, so callers need just one
// test.
template <typename Kind>
const Kind* headerOf(const nsEmlComponents::CPart* part, const char* name) {
  nsEmlComponents::CHeader* const* stored = part->m_mapHeaders.lookup(ascommon::sstring(name));
  return stored && *stored ? dynamic_cast<const Kind*>(*stored) : nullptr;
}

}  // namespace

int32_t recursiveExtractArchive(nsArchiveUtils::CArchive* archive, uint32_t maxLevel, Json::Value& out,
                                nsArchiveUtils::CArchiveValidator* validator) {
  uint32_t level = 0;
  return recursiveExtractArchive(archive, maxLevel, out, validator, &level);
}

// Works in two passes: the first extracts this archive's members and sets aside those that are
// archives, the second walks these recursively. The level counter goes up before each nested walk
// and never comes down, so it limits the number of walks in the whole tree, not just the depth.
int32_t recursiveExtractArchive(nsArchiveUtils::CArchive* archive, uint32_t maxLevel, Json::Value& out,
                                nsArchiveUtils::CArchiveValidator* validator, uint32_t* level) {
  using nsArchiveUtils::CArchive;
  if (!archive || !validator || !level) return -50;
  // Taken before the archive's name is entered; every later exit cuts the path back to this
  // length, so that siblings do not inherit the name.
  const uint64_t pathLength = validator->pathLength();
  validator->enterArchive(archive->getName());
  // The count first: isValid may decode a block.
  auto walkable = [&] {
    return validator->getCount() < validator->getMaxCount() && !validator->isExhausted() &&
           archive->isSmallEnough() && archive->isValid();
  };
  // An archive that cannot be walked at the start answers 1, whereas reaching a limit later just
  // ends the loop and still answers 0.
  if (*level >= maxLevel || !walkable()) {
    validator->cutPath(pathLength);
    return 1;
  }
  std::vector<SNestedArchive, ascommon::host_allocator<SNestedArchive>> nested;
  // May run after some records were already walked; their pointers are null by then, so nothing is
  // freed twice.
  auto freeNested = [&] {
    for (SNestedArchive& record : nested) {
      delete record.reader;
      ascommon::hostFree(record.data);
    }
    nested.clear();
  };
  try {
    while (walkable()) {
      const nsArchiveUtils::SArchiveEntry* entry = archive->getNextEntry();
      if (!entry) break;
      if (validator->acceptEntry(entry) == 0) continue;
      const uint32_t size = static_cast<uint32_t>(entry->size);  // capped by the validator
      // At least one byte, so that an empty member has a buffer too.
      HostBuffer buffer(ascommon::hostAllocNoThrow(size > 0 ? size : 1));
      if (!buffer.data) {
        freeNested();
        validator->cutPath(pathLength);
        return -2;
      }
      // A member that fails to extract gets no JSON entry and no recorded name, and the walk goes
      // on with the next one.
      if (archive->extractEntry(buffer.data) != 0) {
        validator->recordFailure();
        AS_TRACE(AS_TRACE_INFO, "[CloudUtils::recursiveExtractArchive] File %s could not be extracted from archive\n",
                 entry->name);
        continue;
      }
      out.append(memberEntry(*archive, *entry, buffer.data, *level + 1));
      const ascommon::sstring name(entry->name, entry->nameLength);
      validator->recordEntry(name);
      if (CArchive* reader = nsArchiveUtils::createArchive(name, buffer.data, size, validator->budget())) {
        try {
          // The record starts without data because the buffer still owns it. If push_back throws,
          // the reader is deleted here and the bytes are freed by the buffer, in that order, as
          // the reader works over them.
          nested.push_back(SNestedArchive{nullptr, size, ascommon::md5Hex(buffer.data, size), name, reader});
        } catch (...) {
          delete reader;
          throw;
        }
        // Ownership moves only once the record exists; the address stays the same, so the reader
        // remains valid.
        nested.back().data = buffer.release();
      }
    }
    // The archive found last is walked first. With maxLevel 2 and the siblings a.zip and b.zip,
    // b.zip runs at level 1 and a.zip is refused at level 2.
    for (size_t i = nested.size(); i-- > 0;) {
      SNestedArchive& record = nested[i];
      if (record.data && record.size > 0 && record.reader) {
        ++*level;
        const int32_t result = recursiveExtractArchive(record.reader, maxLevel, out, validator, level);
        if (result != 0)
          AS_TRACE(AS_TRACE_INFO,
                   "[CloudUtils::recursiveExtractArchive] Error while trying to extract files from archive %s\n",
                   record.md5.c_str() ? record.md5.c_str() : "");
      }
      // The reader goes before the bytes it reads, and both go right after their walk, so that
      // finished archives do not hold memory while the others are walked.
      delete record.reader;
      record.reader = nullptr;
      ascommon::hostFree(record.data);
      record.data = nullptr;
    }
  } catch (const std::exception&) {
    freeNested();
    validator->cutPath(pathLength);
    return -2;
  }
  freeNested();
  validator->cutPath(pathLength);
  return 0;
}

int32_t getArchiveMD5(CPartsContainer* parts, BBInt* item, uint32_t maxArchiveSize) {
  using namespace nsEmlComponents;
  if (!parts || !item) return -50;
  try {
    nsBreakerStructs::CPartsArray* archives = parts->getArchiveParts();
    if (!archives) return -3;
    if (archives->getSize() == 0) return 0;

    Json::Value document(Json::objectValue);
    if (const char* stored = static_cast<const char*>(item->Get(nsBBItem::EmlAttachmentInfo, BB_TYPE_TEXT, 0, nullptr))) {
      // Existing text must be an object with a val member, since the new entries are appended to
      // that array; without stored text the first append creates it.
      if (!jsoncompat::parse(stored, std::strlen(stored), document, true) || !document.isObject() ||
          !document.isMember("val"))
        return -1;
    }
    // Counts every archive part, including those skipped below for lacking an archive body. With
    // two or more, each is described but none is opened.
    const bool single = archives->getSize() == 1;
    nsArchiveUtils::CArchiveValidator::NameList names;
    for (uint64_t i = 0; i < archives->getSize(); ++i) {
      const CPart* part = archives->getAt(i);
      auto* body = part ? dynamic_cast<CPartBodyArchive*>(part->m_pBody) : nullptr;
      if (!body) continue;
      char* raw = nullptr;
      uint32_t announced = 0;
      uint32_t size = 0;
      // Only -2 ends the run. After any other answer the part is still described, with the MD5 of
      // zero bytes if no body came back.
      if (part->m_pMimeNode && readDecodedBody(part->m_pMimeNode, &raw, &announced, &size) == -2) return -2;
      HostBuffer data(raw);

      ascommon::sstring fileName("n/a");
      ascommon::sstring contentType("n/a");
      ascommon::sstring disposition("n/a");
      if (const auto* header = headerOf<CHeaderContentType>(part, "CONTENT-TYPE")) {
        if (header->m_strValueRaw.c_str()) contentType = header->m_strValueRaw;
        if (!header->m_strName.empty()) fileName = header->m_strName;
      }
      if (const auto* header = headerOf<CHeaderContentDisposition>(part, "CONTENT-DISPOSITION")) {
        if (header->m_strValueRaw.c_str()) disposition = header->m_strValueRaw;
        // The Content-Type name wins, and the file name given here is used only while the
        // placeholder is still in place.
        if (fileName == ascommon::sstring("n/a") && !header->m_strFilename.empty()) fileName = header->m_strFilename;
      }
      const ascommon::sstring md5 = ascommon::md5Hex(data.data, data.data ? size : 0);
      // The part's body keeps the name in its original case; the JSON below uses the lower-cased
      // one.
      body->m_mbsName = fileName;
      body->m_mbsDigest = md5;
      const ascommon::sstring lowerName = lowered(fileName);

      Json::Value entry(Json::objectValue);
      Json::Value& info = entry["info"];
      info["val_type"] = "archive";
      info["md5"] = text(md5);
      info["type"] = text(body->m_mbsContentType);
      info["img"] = "0";
      info["ext"] = text(nsArchiveUtils::getExtension(lowerName));
      info["size"] = decimal(size);
      info["name"] = text(ascommon::md5Hex(lowerName.c_str(), static_cast<uint32_t>(lowerName.length())));
      info["filename"] = text(lowerName);
      info["format"] = text(nsEmlBreakerUtils::getBufferContentType(data.data, size));
      entry["headers"]["cdisp"] = text(disposition);
      entry["headers"]["ctype"] = text(contentType);
      document["val"].append(entry);

      // The size test comes before any reader is built; an archive above it
      // keeps its own entry and is not opened.
      if (!single || !data.data || size > maxArchiveSize) continue;
      nsArchiveUtils::CArchiveValidator validator(kMaxMembers);
      nsArchiveUtils::CArchive* archive = nsArchiveUtils::createArchive(lowerName, data.data, size, validator.budget());
      if (!archive) continue;
      const int32_t result = recursiveExtractArchive(archive, kMaxLevel, document["val"], &validator);
      // The reader works over the attachment's bytes, so it has to go before the buffer does at
      // the end of this pass.
      delete archive;
      // Only a memory failure discards the run; after other codes the entries appended so far are
      // kept.
      if (result == -2) return -2;
      if (result != 0)
        AS_TRACE(AS_TRACE_INFO,
                 "[CloudUtils::getArchiveMD5] Error while trying to extract files from archive; Error code: %d\n",
                 result);
      for (const ascommon::sstring& name : validator.getNames())
        if (names.add(name) != 0) return -2;
    }

    if (const auto* stored = static_cast<const BBStringList*>(item->Get(nsBBItem::EmlAttachmentNames, BB_TYPE_LIST, 1, nullptr))) {
      // The stored list is read-only here, so a copy is extended: earlier names come first, then
      // the new ones.
      BBStringList joined(*stored);
      for (const ascommon::sstring& name : names)
        if (joined.add(name) != 0) return -2;
      if (item->Set(nsBBItem::EmlAttachmentNames, BB_TYPE_LIST, 1, &joined) != 0) return -2;
    } else if (!names.isEmpty() && item->Set(nsBBItem::EmlAttachmentNames, BB_TYPE_LIST, 1, &names) != 0) {
      return -2;
    }
    std::string json = jsoncompat::FastWriter().write(document);
    if (item->SetText(nsBBItem::EmlAttachmentInfo, json.c_str()) != 0) return -2;
    // Must follow SetText, because the text and the document are moved away here.
    jsoncompat::rememberParsed(item, nsBBItem::EmlAttachmentInfo, std::move(json), std::move(document));
    return 0;
  } catch (const std::bad_alloc&) {
    // bad_alloc is itself a std::exception, so its handler has to come first or memory failures
    // would answer -1.
    return -2;
  } catch (const std::exception&) {
    return -1;
  }
}

}  // namespace CloudUtils
