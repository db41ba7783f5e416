#include "engines/clouddata/sqmdutils.h"

#include "engines/htmlparser/header.h"

namespace sqmdutils {

namespace {

constexpr const char* kEastAsian[] = {"BIG5",        "BIG5-HKSCS", "GB2312",   "GBK",       "GB18030", "HZ",
                                      "ISO-2022-CN", "EUC-JP",     "EUC-TW",   "ISO-2002-JP", "ISO-2022-JP",
                                      "SHIFT-JIS",   "SHIFT_JIS",  "EUC-KR",   "JHC",       "JOHAB",   "ISO-2022-KR"};
constexpr const char* kCyrillic[] = {"KOI-8",  "WINDOWS-1251", "IBM-855", "ISO-8859-5", "ISO-IR-111",
                                     "KOI8-R", "MACCYRILIC",   "CP-866",  "KOI8-U",     "MACUKRAINIAN"};

}  // namespace

int32_t classifyCharset(const char* name) {
  if (!name || !*name) return kCharsetNone;
  const ascommon::sstring text(name);
  for (const char* known : kEastAsian)
    if (text.compare(known, true) == 0) return kCharsetEastAsian;
  for (const char* known : kCyrillic)
    if (text.compare(known, true) == 0) return kCharsetCyrillic;
  return kCharsetOther;
}

int32_t getCharsetGroup(const ascommon::CMap<ascommon::sstring, nsEmlComponents::CHeader*>* headers) {
  if (!headers) return kCharsetNone;
  nsEmlComponents::CHeader* const* header = headers->lookup(ascommon::sstring("CONTENT-TYPE"));
  if (!header) return kCharsetNone;
  auto* type = dynamic_cast<const nsEmlComponents::CHeaderContentType*>(*header);
  const int32_t group = type ? classifyCharset(type->m_strCharset.c_str()) : kCharsetNone;
  return group == kCharsetEastAsian || group == kCharsetCyrillic ? group : kCharsetOther;
}

}  // namespace sqmdutils
