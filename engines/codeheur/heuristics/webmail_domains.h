// The webmail services the Received and Message-ID heuristics know, in one
// place: the complete domains, the prefixes a sender's address is matched
// with, and the other Message-ID domain each service's servers write.
// Constant; readers need no lock.
#pragma once

namespace nnetheur {

// Complete domains. H_FROM_AND_TO_DOMAIN_NOT_IN_RECEIVED searches a gmail
// recipient's Received text for the google and gmail domains and an msn one's
// for the hotmail and msn domains; H_YAHOO_AND_GMAIL_NO_DOMAIN_KEY reads the
// yahoo, gmail and google domains.
inline constexpr const char kYahooDomain[] = "yahoo.com";
inline constexpr const char kGmailDomain[] = "gmail.com";
inline constexpr const char kGoogleDomain[] = "google.com";
inline constexpr const char kHotmailDomain[] = "hotmail.com";
inline constexpr const char kMsnDomain[] = "msn.com";

// H_FROM_AND_TO_DOMAIN_NOT_IN_RECEIVED: any yahoo domain of a recipient is
// searched as this word.
inline constexpr const char kYahooWord[] = "yahoo.";

// H_MSGID_DOMAIN: the sender prefixes, tried in this order, and the other
// Message-ID domain text each one accepts.
struct WebmailPrefix {
  const char* prefix;
  const char* association;  // null for none
};
inline constexpr WebmailPrefix kWebmailPrefixes[] = {
    {"google.", "gmail."},    // google senders write gmail Message-IDs
    {"aol.", nullptr},
    {"yahoo.", "gmane."},     // yahoo group mail relayed through gmane
    {"hotmail.", "phx.gbl"},  // the internal domain of hotmail's Message-IDs
    {"gmail.", nullptr},
    {"mail.ru", nullptr},     // the Russian webmail service: a complete domain
};

}  // namespace nnetheur
