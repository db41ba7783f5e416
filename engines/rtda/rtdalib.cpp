/*
 * Holds two independent helpers: one copies the stored pattern hit flags from an item into the
 * request, the other reads a JSON member leniently as an integer.
 */
#include "engines/rtda/rtdalib.h"

#include <cstdlib>
#include <string>

#include "common/as_services.h"
#include "common/bb_ids.h"
#include "common/bbint.h"
#include "common/emlitem.h"
#include "common/sstring.h"

namespace rtdalib {

int32_t addApmPattern(CEmlItem* item, Json::Value& request) {
  if (!item || !item->itemBox) return -1;
  const auto* flags =
      static_cast<const ascommon::sstring*>(item->itemBox->Get(nsBBItem::EmlApmHitFlags, BB_TYPE_TEXT, 1, nullptr));
  if (!flags) {
    AS_TRACE(AS_TRACE_INFO, "[RTDA] did not find EmlApmHitFlags in blackbox\n");
    return 0;
  }
  // A null text pointer is replaced by "", since std::string must not be built from null.
  const std::string text(flags->c_str() ? flags->c_str() : "", flags->length());
  AS_TRACE(AS_TRACE_INFO, "[RTDA] APM pattern: [%s]\n", text.c_str());
  request["apm"]["pattern"] = text;
  request["apm"]["v"] = 1;
  return 0;
}

int32_t getIntMember(const Json::Value& value, const char* name) {
  if (!value.isObject() || !value.isMember(name)) return 0;
  const Json::Value& member = value[name];
  // A conversion that throws falls through to 0, so the caller cannot tell it from a stored 0.
  try {
    if (member.isBool()) return member.asBool() ? 1 : 0;
    if (member.isNumeric()) return jsoncompat::asInt(member);
    if (member.isString()) return static_cast<int32_t>(std::strtol(member.asCString(), nullptr, 10));
  } catch (const std::exception&) {
  }
  return 0;
}

}  // namespace rtdalib
