// DKIM writer of the cloud-query sequence (21236): one compact JSON object about the
// message's DKIM-Signature and its address domains, for the cloud request.
//
// Members, each only when its data is there: "return_path", "from",
// "reply_to" ({"text": the domain after the first '@' of the header's first
// address, "md5": its MD5 hex}), "dkim_domain" (d= likewise), "attr_count"
// and "attr_list" (the recognised tags), "attr_i" ("from" when i= equals
// the first From address byte for byte, "other", or "missing"), "attr_s"
// (the selector) and "check" (the body hash against bh=: "PASS", "FAIL" or
// "ERROR"; only when the stream keeps raw bodies, see engines/dkim/dkim.h).
// Nothing set writes "null" and a line feed.
//
// Reads only the item's header map and stream; writes only 21236. Linear in
// the raw body; safe on any number of items at once.
#include "engines/clouddata/cloudutils.h"

#include <string>
#include <utility>

#include "common/as_services.h"
#include "common/bb_ids.h"
#include "common/bbint.h"
#include "common/eml_stream.h"
#include "common/emlitem.h"
#include "common/json_compat.h"
#include "common/json_compat_stored.h"
#include "engines/clouddata/cloud_store.h"
#include "engines/dkim/dkim.h"
#include "engines/htmlparser/header.h"
#include "engines/htmlparser/header_breaker.h"

namespace CloudUtils {

using namespace jsoncompat::literals;

namespace {

using nsEmlComponents::CHeaderAddress;

std::string bytes(const ascommon::sstring& text) {
  return text.c_str() ? std::string(text.c_str(), text.length()) : std::string();
}

std::string md5Hex(const std::string& text) { return bytes(getMD5Hex(ascommon::sstring(text.data(), text.size()))); }

// The first parsed address of an address header, when it holds an '@'.
bool firstAddress(HeaderMap& headers, const char* name, std::string& address) {
  CHeader** found = headers.lookup(ascommon::sstring(name));
  const auto* header = found ? dynamic_cast<const CHeaderAddress*>(*found) : nullptr;
  if (!header || header->getAddresses().getSize() == 0) return false;
  address = bytes(header->getAddresses().getAt(0).m_strAddress);
  return address.find('@') != std::string::npos;
}

void setDomain(Json::Value& json, Json::StaticString member, const std::string& domain) {
  Json::Value& entry = json[member];
  entry["text"_key] = domain;
  entry["md5"_key] = md5Hex(domain);
}

}  // namespace

int32_t setDkimInfo(CEmlItem* item) {
  HeaderMap* headers = item ? storedHeaderMap(item->itemBox) : nullptr;
  if (!headers) {
    AS_TRACE(AS_TRACE_ERROR, "[SET DKIM] Invalid headers\n");
    return -501;
  }

  Json::Value json;
  std::string fromMd5;
  const struct {
    const char* header;
    const char* member;
  } kAddresses[] = {{"RETURN-PATH", "return_path"}, {"FROM", "from"}, {"REPLY-TO", "reply_to"}};
  for (const auto& entry : kAddresses) {
    std::string address;
    if (!firstAddress(*headers, entry.header, address)) continue;
    setDomain(json, Json::StaticString(entry.member), address.substr(address.find('@') + 1));
    if (&entry == &kAddresses[1]) fromMd5 = md5Hex(address);
  }

  CHeader** found = headers->lookup(ascommon::sstring("DKIM-SIGNATURE"));
  if (const auto* dkim = found ? dynamic_cast<const nsEmlComponents::CHeaderDKIM*>(*found) : nullptr) {
    setDomain(json, "dkim_domain"_key, bytes(dkim->m_strD));
    json["attr_count"_key] = static_cast<Json::UInt64>(dkim->m_u64TagCount);
    json["attr_list"_key] = bytes(dkim->m_strTagList);
    if (dkim->m_strI.empty())
      json["attr_i"_key] = "missing";
    else
      json["attr_i"_key] = !fromMd5.empty() && md5Hex(bytes(dkim->m_strI)) == fromMd5 ? "from" : "other";
    if (!dkim->m_strS.empty()) json["attr_s"_key] = bytes(dkim->m_strS);
  }

  if (item->stream) {
    ascommon::sstring body;
    if (item->stream->getRawBody(body) == 0) dkim::checkBodyHash(*headers, body, json);
  }

  std::string text = jsoncompat::FastWriter().write(json);
  storeText(item->itemBox, nsBBItem::EmlDkimInfo, ascommon::sstring(text.c_str()));
  jsoncompat::rememberParsed(item->itemBox, nsBBItem::EmlDkimInfo, std::move(text), std::move(json));
  return 0;
}

}  // namespace CloudUtils
