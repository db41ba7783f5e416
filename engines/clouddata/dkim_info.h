// The DKIM cloud-query property (21236): one compact JSON object about the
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
#pragma once

#include <cstdint>

class CEmlItem;

namespace CloudUtils {

// 0; -501 without an item, a store or a header map (nothing written).
int32_t setDkimInfo(CEmlItem* item);

}  // namespace CloudUtils
