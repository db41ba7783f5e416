#include "engines/clouddata/dkim_info.h"

#include <string>

#include "common/as_services.h"
#include "common/bb_ids.h"
#include "common/bbint.h"
#include "common/eml_stream.h"
#include "common/emlitem.h"
#include "common/json_compat.h"
#include "common/md5.h"
#include "engines/dkim/dkim.h"
#include "engines/htmlparser/header.h"
#include "engines/htmlparser/header_breaker.h"

namespace CloudUtils {

namespace {

using nsEmlComponents::CHeader;
using nsEmlComponents::CHeaderAddress;
using nsEmlComponents::HeaderMap;

std::string md5Hex(const std::string& text) {
  const ascommon::sstring hex = ascommon::md5Hex(text.data(), static_cast<uint32_t>(text.size()));
  return hex.c_str() ? std::string(hex.c_str(), hex.length()) : std::string();
}

std::string bytes(const ascommon::sstring& text) {
  return text.c_str() ? std::string(text.c_str(), text.length()) : std::string();
}

// The first parsed address of an address header, when it holds an '@'.
bool firstAddress(HeaderMap& headers, const char* name, std::string& address) {
  CHeader** found = headers.lookup(ascommon::sstring(name));
  const auto* header = found ? dynamic_cast<const CHeaderAddress*>(*found) : nullptr;
  if (!header || header->getAddresses().getSize() == 0) return false;
  address = bytes(header->getAddresses().getAt(0).m_strAddress);
  return address.find('@') != std::string::npos;
}

void setDomain(Json::Value& json, const char* member, const std::string& domain) {
  json[member]["text"] = domain;
  json[member]["md5"] = md5Hex(domain);
}

}  // namespace

int32_t setDkimInfo(CEmlItem* item) {
  HeaderMap* headers = nullptr;
  if (item && item->itemBox) {
    void* stored = item->itemBox->Get(nsBBItem::EmlHeaders, BB_TYPE_OBJECT, 0, nullptr);
    if (stored) headers = dynamic_cast<HeaderMap*>(static_cast<ascommon::CBlackBoxObject*>(stored));
  }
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
    setDomain(json, entry.member, address.substr(address.find('@') + 1));
    if (&entry == &kAddresses[1]) fromMd5 = md5Hex(address);
  }

  CHeader** found = headers->lookup(ascommon::sstring("DKIM-SIGNATURE"));
  if (const auto* dkim = found ? dynamic_cast<const nsEmlComponents::CHeaderDKIM*>(*found) : nullptr) {
    setDomain(json, "dkim_domain", bytes(dkim->m_strD));
    json["attr_count"] = static_cast<Json::UInt64>(dkim->m_u64TagCount);
    json["attr_list"] = bytes(dkim->m_strTagList);
    if (dkim->m_strI.empty())
      json["attr_i"] = "missing";
    else
      json["attr_i"] = !fromMd5.empty() && md5Hex(bytes(dkim->m_strI)) == fromMd5 ? "from" : "other";
    if (!dkim->m_strS.empty()) json["attr_s"] = bytes(dkim->m_strS);
  }

  if (item->stream) {
    ascommon::sstring body;
    if (item->stream->getRawBody(body) == 0) dkim::checkBodyHash(*headers, body, json);
  }

  const std::string text = jsoncompat::FastWriter().write(json);
  item->itemBox->Set(nsBBItem::EmlDkimInfo, BB_TYPE_TEXT, 0, text.c_str());
  return 0;
}

}  // namespace CloudUtils
