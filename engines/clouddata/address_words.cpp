/*
 * Collects lower-cased words from the address headers into the caller's list. getAddressWords
 * picks the headers, addHeaderAddressWords goes through their parsed addresses, and
 * addAddressWords splits each text.
 */
#include "engines/clouddata/address_words.h"

#include "common/string_utils.h"
#include "engines/htmlparser/header.h"

namespace CloudUtils {

void addAddressWords(const ascommon::sstring& text, WordList& words) {
  if (text.empty()) return;
  ascommon::sstring copy(text.c_str(), text.length());
  if (copy.getLastError() != 0 || copy.isNull()) return;
  ascommon::asciiToLower(copy.data());
  if (copy.length() >= kAddressWordMin) words.add(copy);
  char* context = nullptr;
  for (char* piece = ascommon::strTokenize(copy.data(), kAddressWordDelimiters, &context); piece;
       piece = ascommon::strTokenize(nullptr, kAddressWordDelimiters, &context)) {
    const ascommon::sstring word(piece);
    if (word.length() >= kAddressWordMin) words.add(word);
  }
}

void addHeaderAddressWords(nsEmlComponents::HeaderMap* headers, const char* name, bool withAddress,
                           WordList& words) {
  if (!headers) return;
  nsEmlComponents::CHeader** found = headers->lookup(ascommon::sstring(name));
  // The type test has to come first because the cast below is unchecked.
  if (!found || !*found || (*found)->GetType() != nsEmlComponents::kHeaderAddress) return;
  const auto* header = static_cast<const nsEmlComponents::CHeaderAddress*>(*found);
  for (const auto& address : header->getAddresses()) {
    if (withAddress) addAddressWords(address.m_strAddress, words);
    addAddressWords(address.m_strName, words);
  }
}

void getAddressWords(nsEmlComponents::HeaderMap* headers, WordList& words) {
  addHeaderAddressWords(headers, "TO", true, words);
  addHeaderAddressWords(headers, "CC", true, words);
  addHeaderAddressWords(headers, "FROM", false, words);
}

}  // namespace CloudUtils
