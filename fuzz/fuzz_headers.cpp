// The header breaker and the header kinds. The input is a message: its
// entities' headers go through breakHeaders as the breakers run it (over
// the packer, narrow or wide by the input's length). Its first line is also
// taken as one field "Name: value" and made into its kind directly, so each
// kind's parse meets values the packer would have unfolded.
#include <cstdint>
#include <string>
#include <vector>

#include "engines/htmlparser/header.h"
#include "engines/htmlparser/header_breaker.h"
#include "fuzz_support.h"

namespace {

nsEmlComponents::CHeaderBreaker* breaker() {
  static nsEmlComponents::CHeaderBreaker* const b = [] {
    auto* made = new nsEmlComponents::CHeaderBreaker(orvel_fuzz::conversion());
    made->setRegexLibrary(orvel_fuzz::regexes());
    return made;
  }();
  return b;
}

void breakEntities(IMimeEntity* root) {
  using namespace nsEmlComponents;
  std::vector<IMimeEntity*> pending{root};
  while (!pending.empty()) {
    IMimeEntity* entity = pending.back();
    pending.pop_back();
    HeaderMap map(kHeaderMapBuckets, false);
    HeaderArray array;
    uint32_t flags = 0;
    breaker()->breakHeaders(entity, &map, &array, &flags);
    for (CHeader* header : array) delete header;
    IMimeEntity* child = nullptr;
    while (entity->NextChild(&child))
      if (child) pending.push_back(child);
  }
}

void breakField(std::string_view line) {
  using namespace nsEmlComponents;
  const size_t colon = line.find(':');
  if (colon == std::string_view::npos || colon == 0) return;
  const std::string name(line.substr(0, colon));
  const std::string value(line.substr(colon + 1));
  if (name.find('\0') != std::string::npos || value.find('\0') != std::string::npos) return;
  CHeader* header = createHeader(name.c_str());
  if (!header) return;
  std::string upper = name;
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  header->m_strName = name.c_str();
  header->m_strNameUpper = upper.c_str();
  header->SetRawValue(value.c_str());
  header->SetRegexInfo(breaker()->regexListForKind(header->m_iType));
  header->ConvertValue(orvel_fuzz::conversion());
  header->Break(orvel_fuzz::conversion());
  delete header;
}

}  // namespace

// Loads the libraries before the first input, so their coverage counts
// from the start.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  orvel_fuzz::packer();
  breaker();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  IMessagePacker* packer = orvel_fuzz::packer();
  if (!packer || !orvel_fuzz::regexes()) return 0;
  std::string_view first, rest;
  orvel_fuzz::splitFirstLine(data, size, first, rest);
  breakField(first);
  packer->SetOption(stowkit::kOptWideHeaders, static_cast<intptr_t>(size & 1));
  IMimeEntity* root = packer->Unpack(reinterpret_cast<const char*>(data), size, true);
  if (!root) return 0;
  breakEntities(root);
  packer->Close(root, nullptr, 0, 0, 0);
  return 0;
}
