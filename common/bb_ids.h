// The numbered properties that modules leave for each other: nsBBItem in an
// item's own store, nsBBOutput in the item's output store (the host reads
// the verdict there). One list, so that a writer and its readers cannot
// drift apart; the numbers are a contract with the host and with filters of
// other plug-ins and never change.
//
// Each comment gives what the property holds and the type it is stored as
// (BBInt type codes: byte 0, i32 1, double 4, narrow text 5, wide text 6,
// object 7, string list 14). An absent property means "nothing found".
#pragma once

#include <cstdint>

namespace nsBBItem {
enum : uint32_t {
  // Message model, written by the cloud breaker.
  EmlHeaders = 20001,       // object: header map, upper-cased name -> nsEmlComponents::CHeader*
  EmlParts = 20002,         // object: nsBreakerStructs::CPartsContainer
  EmlHeadersArray = 20003,  // object: nsEmlComponents::CHeader* array in message order

  // Black/white-list filter.
  EmlBWWhitelisted = 21001,        // byte: the sender matched the white list
  EmlBWBlacklisted = 21002,        // byte: the sender matched the black list
  EmlBWAddedAddress = 21003,       // narrow text (read wide): the address added to a list
  EmlBWMatchedExpression = 21004,  // narrow text (read wide): the list expression that matched
  EmlBWFromIsTo = 21005,           // byte: the sender wrote to itself

  // RBL filter.
  EmlRblScore = 21010,          // i32: the RBL score
  EmlRblScaledScore = 21011,    // i32: the RBL score scaled to the threshold (dispatcher)
  EmlRblTimedOut = 21014,       // byte: the block-list query timed out
  EmlRblListedAddress = 21015,  // narrow text: the listed IP address, dotted quad
  EmlRblListName = 21016,       // narrow text: the list that listed it
  EmlRblCleanCount = 21018,     // i32: the RBL clean count
  EmlRblSecondCheck = 21019,    // byte: a second check ran

  EmlImageHit = 21020,  // byte: spam image (image filter)
  EmlUrlHit = 21030,     // byte: URL filter hit
  EmlUrlDomain = 21031,  // narrow text: the domain the URL filter hit

  // Multipurpose filter, each a byte 0 or 1.
  EmlMultiCharsetHit = 21040,        // a rejected character set
  EmlMultiGtubeHit = 21041,          // the GTUBE test string
  EmlMultiTooLarge = 21042,          // the message is too large
  EmlMultiSexuallyExplicit = 21043,  // the sexually-explicit marker
  EmlMultiCharsetAsian = 21044,      // the rejected character set is an Asian one
  EmlMultiAsianShare = 21045,        // Asian characters above the allowed share
  EmlMultiCyrillicShare = 21046,     // Cyrillic characters above the allowed share

  // Signature filters (also read by the content-filtering verb).
  EmlSignatureName = 21090,      // narrow text
  EmlSignatureCategory = 21091,  // narrow text
  EmlSignatureScore = 21092,     // i32
  EmlSignatureHitRules = 21095,  // narrow text: the hit rules

  // Dispatcher and manager.
  EmlAnalysisThrew = 21100,   // byte: the analysis threw
  EmlBreakFailed = 21101,     // byte: breaking the item for a filter failed
  EmlFailedFilters = 21102,   // narrow text: "; "-joined names of the filters that threw
  EmlContentExtra = 21110,    // narrow text: the content filter's extra text

  // URL block-list filter.
  EmlSurblHit = 21130,           // byte: a URL domain is listed
  EmlSurblAnswered = 21132,      // i32: 0 (or absent) when the lists timed out
  EmlSurblListedDomain = 21136,  // narrow text
  EmlSurblListName = 21137,      // narrow text

  // Filter-call statuses, one i32 per filter module (dispatcher).
  EmlStateRtsr = 21169,
  EmlStateRbl = 21170,
  EmlStateBW = 21172,
  EmlStateApm = 21173,
  EmlStateSurbl = 21174,
  EmlStateImage = 21175,
  EmlStateUrl = 21176,
  EmlStateSignatures = 21177,
  EmlStateMulti = 21178,
  EmlStateRtda = 21179,

  // Advanced pattern matching filter.
  EmlApmScore = 21180,     // i32 (500 when absent)
  EmlApmHitFlags = 21181,  // narrow text
  EmlApmNmhit = 21182,     // byte: criterion NMHIT
  EmlApmEsps = 21183,      // byte: criterion ESPSM
  EmlApmCspn = 21184,      // byte: criterion CSPNF

  EmlRunAllFilters = 21200,  // byte: the session runs every filter (dispatcher)

  // Cloud-query properties, written by the cloud breaker.
  EmlFromDomain = 21218,        // narrow text: lower-cased domain of the first From address
  EmlUrls = 21223,              // string list: the message's URLs
  EmlExtractedValues = 21228,   // narrow text: extracted-values JSON
  EmlAttachmentInfo = 21232,    // narrow text: attachment-information JSON
  EmlCharStatistics = 21234,    // narrow text: character-statistics JSON
  EmlDkimInfo = 21236,          // narrow text: DKIM JSON (signature tags, address domains, body-hash check)
  EmlUrlDomains = 21249,        // string list: domains of the URLs
  EmlHeadersFlags = 21253,      // i32: header-breaking flags
  EmlCryptoCount = 21267,       // i32: valid crypto-currency addresses among the extracted values
  EmlImageUrlDomains = 21270,   // string list: domains of image URLs

  // Real-time cloud filter.
  EmlCloudScore = 21242,           // i32 (-1 when absent)
  EmlCloudCategoryFlags = 21280,   // bytes 21280..21285: malware, phishing, extortion, scam, marketing, ndr
  EmlCloudCategoryTexts = 21290,   // narrow texts 21290..21295, same order

  EmlPmValue = 22041,  // narrow text: the PM header's value

  EmlBreakFailedAlso = 31061,  // byte: set together with EmlBreakFailed
};
}  // namespace nsBBItem

namespace nsBBOutput {
enum : uint32_t {
  // The verdict.
  EmlSpam = 0,        // byte
  EmlPhishing = 1,    // byte: phishing category (signature step, then the cloud)
  EmlScore = 2,       // i32
  EmlThreshold = 3,   // i32
  EmlLegit = 4,       // byte
  EmlMalware = 5,     // byte: category flag
  EmlLevel = 6,       // i32: spam level 0..9
  EmlMarketing = 7,   // byte: category flag
  EmlExtortion = 8,   // byte: category flag
  EmlScam = 9,        // byte: category flag
  EmlNdr = 10,        // byte: category flag
  // Category texts, narrow text each, 11..16 in category order.
  EmlMalwareText = 11,
  EmlPhishingText = 12,
  EmlExtortionText = 13,
  EmlScamText = 14,
  EmlMarketingText = 15,
  EmlNdrText = 16,

  // Findings of the filter chain.
  EmlSignatureName = 20,     // narrow text
  EmlWhitelisted = 30,       // byte
  EmlBlacklisted = 31,       // byte
  EmlInsertedAddress = 32,   // wide text: the address inserted into a list
  EmlListExpression = 33,    // wide text: the list expression that matched the sender
  EmlRblScore = 40,          // i32
  EmlSpamImage = 50,         // byte
  EmlUrlHit = 60,            // byte
  EmlRejectedCharset = 70,   // byte
  EmlGtubeHit = 71,          // byte
  EmlTooLarge = 72,          // byte
  EmlSexuallyExplicit = 73,  // byte
  EmlCharShare = 74,         // i32: 1 Asian, 2 Cyrillic

  EmlSpamStamp = 100,  // narrow text: the spam stamp

  // Content-filtering verb.
  EmlContentCategory = 120,   // narrow text
  EmlContentSignature = 121,  // narrow text
  EmlContentScore = 122,      // i32
  EmlContentExtra = 123,      // narrow text

  EmlSurblHit = 150,   // byte
  EmlApmScore = 180,   // i32
  EmlApmFlags = 181,   // narrow text

  // Requests of the black/white-list verbs, filled by the host.
  EmlBWTargetList = 2001,  // i32: the list to add to (2002 black, 2003 white)
  EmlBWHeaderName = 2004,  // wide text: the address header to take the addresses from
  EmlBWAddress = 2005,     // wide text: the address to add or to look up

  EmlSignatureVerdict = 21093,  // byte: 0 category LEGIT, 1 the signature made the item spam
  EmlSignatureAsked = 21094,    // byte: the signature filters were asked

  EmlAllFiltersHitRules = 22013,  // narrow text: hit rules, when every filter ran

  // Real-time cloud filter.
  EmlCloudDetails = 22022,   // narrow text: details JSON (network data)
  EmlCloudDecision = 22023,  // i32: 1 spam (-1 when absent)
  EmlCloudStatus = 22024,    // narrow text

  EmlSpamStampJson = 22043,  // narrow text: the spam stamp's JSON form
  EmlRunTimes = 22044,       // object: the dispatcher's map of filter run times (null when not logging)
  EmlAnalysisJson = 22045,   // narrow text: the analysis JSON
  EmlMaxBreakTime = 22046,   // double: longest breaking time so far, seconds
  EmlBreakTime = 22047,      // double: the last breaking time, seconds (manager)

  EmlRequirements = 25040,  // i32 25040..25043: the dispatcher's version numbers
};
}  // namespace nsBBOutput
