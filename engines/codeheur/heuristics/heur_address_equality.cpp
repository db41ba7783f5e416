// Name, address and subject equality heuristics over the From, To, CC and
// Subject headers. Linear in the header texts.
#include <cctype>
#include <cstring>
#include <string>

#include "engines/codeheur/codeheur_engine.h"
#include "engines/codeheur/heuristic_frame.h"
#include "engines/codeheur/heuristics/heur_access.h"

using nsEmlComponents::CHeader;
using nsEmlComponents::CHeaderAddress;
using Address = nsEmlComponents::CHeaderAddress::FullAddress;

namespace {

// Null stands for a missing context, an absent header and a header of another kind alike, so the
// rules below need one test for all three.
const CHeaderAddress* addressHeader(CEmlContextInterface* eml, const codeheur::HeaderKey& name) {
  return eml ? codeheur::findAddressHeader(eml->GetHeadersMap(), name) : nullptr;
}
// The first address of the header, or null.
const Address* firstAddress(const CHeaderAddress* h) {
  return h && h->getAddresses().getSize() > 0 ? &h->getAddresses().getAt(0) : nullptr;
}
// The only address of the header, or null when it holds another number.
const Address* onlyAddress(const CHeaderAddress* h) {
  return h && h->getAddresses().getSize() == 1 ? &h->getAddresses().getAt(0) : nullptr;
}

// An unset string equals nothing here, not even another unset one, so two missing texts cannot
// make a rule fire.
bool sameIgnoringCase(const ascommon::sstring& a, const ascommon::sstring& b) {
  return !a.isNull() && !b.isNull() && a.compare(b, true) == 0;
}

// These are the characters people vary between a display name and a mailbox name;
// withoutSeparators drops them so that "john.smith" and "john_smith" both become "johnsmith".
bool isSeparator(char c) { return c == ' ' || c == '\t' || c == '-' || c == '_' || c == '.'; }

// The text before the first at sign (all of it without one).
ascommon::sstring userOf(const ascommon::sstring& address) {
  size_t at = 0;
  return address.find_char('@', at) ? ascommon::sstring(address.c_str(), at) : address;
}

// Pass fold as true when the text still has its original letter case, and false when the caller
// has lowered it already. The cast to unsigned char is needed because tolower is undefined for
// negative values, which bytes of 0x80 and above become where char is signed. A text made of
// separators alone comes out empty.
std::string withoutSeparators(const char* text, size_t length, bool fold) {
  std::string out;
  for (size_t i = 0; i < length; ++i)
    if (!isSeparator(text[i]))
      out += fold ? static_cast<char>(std::tolower(static_cast<unsigned char>(text[i]))) : text[i];
  return out;
}

// Shared test behind the three HeaderFrom_Name rules; it needs a From with exactly one address
// whose name was flagged as an address. Mode 0 stops at that flag, mode 1 also wants name and
// address to be equal, and mode 2 wants them to differ. Whenever mode 0 fires, exactly one of the
// other two fires with it.
float onlyFromNameIsAddress(void* context, codeheur::SourceSpot at, int mode) {
  const Address* a = onlyAddress(addressHeader(codeheur::emlContext(context, at), codeheur::headerKey<"FROM">()));
  if (!a || !a->m_bNameIsAddress) return 0.0f;
  if (mode == 0) return 1.0f;
  const bool equal = a->m_strAddress == a->m_strName;
  return (mode == 1) == equal ? 1.0f : 0.0f;
}

// Whether the address begins with word (either letter case) followed by '@'.
bool startsWithMailbox(const ascommon::sstring& address, const char* word) {
  // The word must be given in lower case, since each letter is tried as written and then in upper
  // case.
  const size_t n = std::strlen(word);
  if (address.length() <= n) return false;
  for (size_t i = 0; i < n; ++i)
    if (address[i] != word[i] && address[i] != static_cast<char>(std::toupper(static_cast<unsigned char>(word[i]))))
      return false;
  return address[n] == '@';
}

}  // namespace

// Compares the display name of a sole From address with the decoded subject, ignoring case. A From
// with several addresses gives 0, as there is no single name to compare.
float CCodeHeurEngine::FromNameEqSubject(void*, void* context, CAFeature*) {
  CEmlContextInterface* eml = codeheur::emlContext(context, HEUR_HERE);
  const Address* from = onlyAddress(addressHeader(eml, codeheur::headerKey<"FROM">()));
  const CHeader* subject = eml ? codeheur::findHeader(eml->GetHeadersMap(), codeheur::headerKey<"SUBJECT">()) : nullptr;
  if (!from || !subject) return 0.0f;
  size_t at = 0;
  // The position is not used here; the search only requires the address to contain an at sign.
  if (from->m_strAddress.empty() || !from->m_strAddress.find_char('@', at) || from->m_strName.empty()) return 0.0f;
  return sameIgnoringCase(from->m_strName, subject->m_strValueDecoded) ? 1.0f : 0.0f;
}

float CCodeHeurEngine::ToUserEqSubject(void*, void* context, CAFeature*) {
  CEmlContextInterface* eml = codeheur::emlContext(context, HEUR_HERE);
  const Address* to = onlyAddress(addressHeader(eml, codeheur::headerKey<"TO">()));
  const CHeader* subject = eml ? codeheur::findHeader(eml->GetHeadersMap(), codeheur::headerKey<"SUBJECT">()) : nullptr;
  if (!to || !subject) return 0.0f;
  size_t at = 0;
  if (to->m_strAddress.empty() || !to->m_strAddress.find_char('@', at)) return 0.0f;
  const ascommon::sstring user(to->m_strAddress.c_str(), at);
  if (user.empty() || subject->m_strValueDecoded.empty()) return 0.0f;
  return sameIgnoringCase(user, subject->m_strValueDecoded) ? 1.0f : 0.0f;
}

float CCodeHeurEngine::FromAddrEqToAddr(void*, void* context, CAFeature*) {
  CEmlContextInterface* eml = codeheur::emlContext(context, HEUR_HERE);
  const Address* from = onlyAddress(addressHeader(eml, codeheur::headerKey<"FROM">()));
  const Address* to = onlyAddress(addressHeader(eml, codeheur::headerKey<"TO">()));
  if (!from || !to || from->m_strAddress.empty() || to->m_strAddress.empty()) return 0.0f;
  // Neither address is lowered first, unlike the name and subject comparisons above.
  return from->m_strAddress == to->m_strAddress ? 1.0f : 0.0f;
}

// The lookup yields one header object for the name, so repetition has to be read from that
// object's own count.
float CCodeHeurEngine::MoreThanOneCCHeader(void*, void* context, CAFeature*) {
  CEmlContextInterface* eml = codeheur::emlContext(context, HEUR_HERE);
  const CHeader* cc = eml ? codeheur::findHeader(eml->GetHeadersMap(), codeheur::headerKey<"CC">()) : nullptr;
  return cc && cc->GetCount() > 1 ? 1.0f : 0.0f;
}

float CCodeHeurEngine::HeaderFromNameEqUsername(void*, void* context, CAFeature*) {
  const Address* from =
      firstAddress(addressHeader(codeheur::emlContext(context, HEUR_HERE), codeheur::headerKey<"FROM">()));
  if (!from || from->m_strName.empty() || from->m_strAddress.empty()) return 0.0f;
  // Copies, because the lowering works in place and the parsed header must keep its text for other
  // rules.
  ascommon::sstring name = from->m_strName, address = from->m_strAddress;
  name.UTF8_tolower(false);
  address.UTF8_tolower(false);
  const ascommon::sstring user = userOf(address);
  return withoutSeparators(name.c_str(), name.length(), false) == withoutSeparators(user.c_str(), user.length(), false)
             ? 1.0f
             : 0.0f;
}

float CCodeHeurEngine::HeaderFromNameContainsToDomain(void*, void* context, CAFeature*) {
  CEmlContextInterface* eml = codeheur::emlContext(context, HEUR_HERE);
  const Address* from = firstAddress(addressHeader(eml, codeheur::headerKey<"FROM">()));
  const Address* to = firstAddress(addressHeader(eml, codeheur::headerKey<"TO">()));
  if (!from || !to || from->m_strName.empty()) return 0.0f;
  size_t at = 0;
  // An address that ends in its at sign has no domain. Without the last test the search below
  // would look for an empty string.
  if (to->m_strAddress.empty() || !to->m_strAddress.find_char('@', at) || at + 1 >= to->m_strAddress.length())
    return 0.0f;
  ascommon::sstring name = from->m_strName;
  for (size_t i = 0; i < name.length(); ++i)
    name[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(name[i])));
  size_t found = 0;
  return name.find(to->m_strAddress.c_str() + at + 1, found) ? 1.0f : 0.0f;
}

float CCodeHeurEngine::HeaderToNameEqUsername(void*, void* context, CAFeature*) {
  const Address* to =
      firstAddress(addressHeader(codeheur::emlContext(context, HEUR_HERE), codeheur::headerKey<"TO">()));
  if (!to || to->m_strName.empty() || to->m_strAddress.empty()) return 0.0f;
  const ascommon::sstring& name = to->m_strName;
  const ascommon::sstring& address = to->m_strAddress;
  const size_t m = name.length() < address.length() ? name.length() : address.length();
  bool prefix = true;
  for (size_t i = 0; i < m && prefix; ++i)
    prefix = std::tolower(static_cast<unsigned char>(name[i])) == std::tolower(static_cast<unsigned char>(address[i]));
  if (prefix) return 1.0f;
  const ascommon::sstring user = userOf(address);
  return withoutSeparators(name.c_str(), name.length(), true) == withoutSeparators(user.c_str(), user.length(), true)
             ? 1.0f
             : 0.0f;
}

// HEUR_HERE is given by each of these three rules rather than by the shared helper, so the spot
// passed along is that of the rule itself.
float CCodeHeurEngine::HeaderFrom_NameEqAddress(void*, void* context, CAFeature*) {
  return onlyFromNameIsAddress(context, HEUR_HERE, 1);
}
float CCodeHeurEngine::HeaderFrom_NameNotEqAddress(void*, void* context, CAFeature*) {
  return onlyFromNameIsAddress(context, HEUR_HERE, 2);
}
float CCodeHeurEngine::HeaderFrom_NameIsEmailAddress(void*, void* context, CAFeature*) {
  return onlyFromNameIsAddress(context, HEUR_HERE, 0);
}

// Looks at the first From address only, and wants the whole mailbox name, not just its beginning.
float CCodeHeurEngine::HeaderFromAddressHasAutoreplyUser(void*, void* context, CAFeature*) {
  const Address* from =
      firstAddress(addressHeader(codeheur::emlContext(context, HEUR_HERE), codeheur::headerKey<"FROM">()));
  if (!from || from->m_strAddress.empty()) return 0.0f;
  return startsWithMailbox(from->m_strAddress, "mailer-daemon") || startsWithMailbox(from->m_strAddress, "postmaster")
             ? 1.0f
             : 0.0f;
}

namespace codeheur {

namespace {
// Ties each rule identifier to the method that computes it; a method left out of this table is not
// part of the family.
constexpr RuleBinding kAddressEqualityRules[] = {
    HEUR_BIND(H_FROM_NAME_EQUAL_SUBJECT, FromNameEqSubject),
    HEUR_BIND(H_TO_USER_EQUAL_SUBJECT, ToUserEqSubject),
    HEUR_BIND(H_FROM_ADDR_EQUAL_TO_ADDR, FromAddrEqToAddr),
    HEUR_BIND(H_MORE_THAN_ONE_CC, MoreThanOneCCHeader),
    HEUR_BIND(H_HEADERFROM_NAME_EQ_USERNAME, HeaderFromNameEqUsername),
    HEUR_BIND(H_FROM_NAME_CONTAINS_TO_DOMAIN, HeaderFromNameContainsToDomain),
    HEUR_BIND(H_HEADERTO_NAME_EQ_USERNAME, HeaderToNameEqUsername),
    HEUR_BIND(H_HEADERFROM_NAME_ADDRESS_EQ_ADDRESS, HeaderFrom_NameEqAddress),
    HEUR_BIND(H_HEADERFROM_NAME_ADDRESS_NE_ADDRESS, HeaderFrom_NameNotEqAddress),
    HEUR_BIND(H_HEADERFROM_NAME_IS_EMAIL_ADDRESS, HeaderFrom_NameIsEmailAddress),
    HEUR_BIND(H_FROM_ADDRESS_HAS_AUTO_REPLY_USER, HeaderFromAddressHasAutoreplyUser),
};
}  // namespace

// A const object at namespace scope has internal linkage by default. This declaration gives the
// definition below external linkage, so other source files can refer to it.
extern const RuleFamily kAddressEqualityFamily;
const RuleFamily kAddressEqualityFamily{"name and address equality", kAddressEqualityRules};

}  // namespace codeheur
