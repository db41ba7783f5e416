// The extension categories: a 32-bit word per lower-case file extension. The
// low byte holds the kind (exactly one bit), the top three bits markers that
// the attachment and URL rules test with their masks.
#include <cstdint>

#include "engines/codeheur/codeheur_engine.h"

namespace {

enum : unsigned int {
  kDocument = 0x1,    // document or sound
  kImage = 0x2,
  kArchive = 0x4,     // archives and disk images
  kOffice = 0x8,
  kScript = 0x10,     // scripts and executables
  kWeb = 0x20,        // web pages and links
  kCarrier = 0x80000000u,  // the common carriers of a double extension
  kSecond = 0x40000000u,
  kThird = 0x20000000u,
};

struct ExtensionRow {
  const char* extension;
  unsigned int category;
};

constexpr ExtensionRow kExtensions[] = {
    {"jpg", kCarrier | kImage}, {"jpeg", kCarrier | kImage}, {"gif", kCarrier | kImage},
    {"png", kCarrier | kImage}, {"bmp", kCarrier | kImage},
    {"tif", kImage}, {"tiff", kImage}, {"svg", kImage}, {"jpe", kImage}, {"ico", kImage},
    {"psd", kImage}, {"arw", kImage}, {"tga", kImage}, {"icon", kImage},
    {"zip", kCarrier | kArchive}, {"rar", kCarrier | kArchive},
    {"gz", kArchive}, {"gzip", kArchive}, {"bz", kArchive}, {"bz2", kArchive}, {"bzip2", kArchive},
    {"tar", kArchive}, {"tgz", kArchive}, {"tbz", kArchive}, {"tbz2", kArchive}, {"taz", kArchive},
    {"xz", kArchive}, {"7z", kArchive}, {"z", kArchive}, {"lzh", kArchive}, {"lzma", kArchive},
    {"ace", kArchive}, {"cab", kArchive}, {"arj", kArchive}, {"zipx", kArchive}, {"xar", kArchive},
    {"lz", kArchive}, {"lha", kArchive}, {"iso", kArchive}, {"daa", kArchive},
    {"xls", kCarrier | kSecond | kOffice}, {"xlsx", kCarrier | kSecond | kOffice},
    {"doc", kCarrier | kSecond | kOffice}, {"docx", kCarrier | kSecond | kOffice},
    {"rtf", kCarrier | kOffice},
    {"xps", kOffice}, {"xlsm", kOffice}, {"xlsb", kOffice}, {"csv", kOffice}, {"docm", kOffice},
    {"dot", kOffice}, {"dotx", kOffice}, {"dotm", kOffice}, {"wps", kOffice}, {"wpt", kOffice},
    {"ods", kOffice}, {"odt", kOffice}, {"odp", kOffice}, {"ppt", kOffice}, {"pptx", kOffice},
    {"pptm", kOffice}, {"pps", kOffice}, {"ppsx", kOffice}, {"xlam", kOffice}, {"xltm", kOffice},
    {"xltx", kOffice}, {"ppsm", kOffice},
    {"exe", kCarrier | kScript},
    {"vb", kScript}, {"vbe", kScript}, {"vbs", kScript}, {"vbp", kScript}, {"wsf", kScript},
    {"js", kScript}, {"jse", kScript}, {"jar", kScript}, {"cpl", kScript}, {"chm", kScript},
    {"scr", kScript}, {"pif", kScript}, {"bat", kScript}, {"cmd", kScript}, {"lnk", kScript},
    {"msi", kScript}, {"iqy", kScript}, {"ocx", kScript},
    {"htm", kCarrier | kSecond | kThird | kWeb}, {"html", kCarrier | kSecond | kThird | kWeb},
    {"shtml", kCarrier | kSecond | kThird | kWeb}, {"mht", kCarrier | kSecond | kThird | kWeb},
    {"mhtml", kCarrier | kSecond | kThird | kWeb}, {"hta", kCarrier | kSecond | kThird | kWeb},
    {"php", kSecond | kWeb},
    {"sml", kThird | kWeb}, {"url", kThird | kWeb},
    {"pdf", kCarrier | kSecond | kDocument}, {"wav", kCarrier | kDocument}, {"oxps", kSecond | kDocument},
};
static_assert(std::size(kExtensions) == 98);

}  // namespace

int32_t CCodeHeurEngine::_initExtensionCategories() {
  int32_t result = 0;
  // A present key (a later registration run) keeps its word.
  for (const ExtensionRow& row : kExtensions)
    if (m_mapExtensions.add(ascommon::sstring(row.extension), row.category) == -2) result = -2;
  return result;
}
