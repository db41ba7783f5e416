// The page rules' constants and shared routines: the domains whose pages
// H_HAS_VERISIGN trusts when they carry a seal issued to themselves, and the
// reading of a seal query's dn value.
//
// Rule that produced the table: the six banks and the online marketplace
// (under its two registered domains) whose sign-in pages phishing most often
// copied, each as the registered domain its genuine pages are served from,
// lower case; and the registered domain of the seal service, whose seal
// script is fetched from it with the seal holder in a "dn=" query member.
// Constant; readers need no lock.
#pragma once

#include <string_view>

namespace httpheur {

inline constexpr std::string_view kBankDomains[] = {
    "bankofamerica.com", "chase.com", "wellsfargo.com", "citibank.com", "usbank.com", "barclays.co.uk",
    "ebay.com",          "ebay.co.uk",
};
static_assert(std::size(kBankDomains) == 8);

inline constexpr std::string_view kSealDomain = "verisign.com";
static_assert(kSealDomain.size() == 12);

// Exact membership in kBankDomains.
bool isBankDomain(std::string_view domain);

// The value of the first "dn=" in text: the bytes after it up to a blank,
// '"', '>', '\'', '&', ',', tab or the end; empty without "dn=".
std::string_view extractDnValue(std::string_view text);

}  // namespace httpheur
