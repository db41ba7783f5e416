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
  EmlRblServer = 21017,         // narrow text: the RBL server (left by host filters)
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

  // Cloud-query properties (21146..21342), written by the cloud breaker's
  // property sequence (engines/clouddata/cloudutils.h) after the body step,
  // read by the cloud request, the answer cache, the heuristics and the
  // multipurpose filter. Ids of the range named neither here nor among the
  // filter results above are unused.
  EmlFuzzyBody = 21146,            // narrow text: body fuzzy signature
  EmlFuzzyBodyBlockSize = 21147,   // i32: block size of EmlFuzzyBody
  EmlSqmdText = 21157,             // narrow text: the message's SQMD text (left by host filters)
  EmlSameFromToDomain = 21210,     // byte: first From and first To share the domain
  EmlPropCharsetGroup = 21211,     // i32: message property, 1 East Asian, 2 Cyrillic, 3 other
  EmlPropHasAttachment = 21212,    // i32: message property, 0 or 1
  EmlPropLeafParts = 21213,        // i32: message property, leaf parts modulo 256
  EmlPropUrlCount = 21214,         // i32: message property, entries of EmlUrls (at most 255)
  EmlPropQuotedPrintable = 21215,  // i32: message property, 0 or 1
  EmlPropListHeaders = 21216,      // i32: message property, mailing-list headers, 0 or 1
  EmlSameFromTo = 21217,           // byte: the first From address is one of the To addresses
  EmlFromDomain = 21218,           // narrow text: lower-cased domain of the first From address
  EmlFromHash = 21219,             // narrow text: MD5 hex of the From addresses joined
  EmlSubjectFuzzy = 21220,         // narrow text: exact fuzzy signature of the raw Subject
  EmlExtraReceived = 21221,        // narrow text: value of the configured extra Received header
  EmlReceivedAddresses = 21222,    // string list: EmlExtraReceived, then each hop's sending address
  EmlUrls = 21223,                 // string list: the message's URLs, host-interleaved
  EmlBodyFingerprint = 21224,      // narrow text: body fingerprint
  EmlBodyFingerprintMode = 21225,  // i32: encoding mode of EmlBodyFingerprint
  EmlImagePartsCount = 21226,      // i32: number of image parts
  EmlImagePartsHash = 21227,       // narrow text: MD5 hex over the image parts' digests
  EmlExtractedValues = 21228,      // narrow text: extracted-values JSON
  EmlImageUrls = 21229,            // string list: image URLs that begin with "http"
  EmlSubjectFingerprint = 21230,   // narrow text: fingerprint of the Subject
  EmlSubjectFingerprintMode = 21231,  // i32: encoding mode of EmlSubjectFingerprint
  EmlAttachmentInfo = 21232,       // narrow text: attachment-information JSON
  EmlFingerprintVersion = 21233,   // narrow text: fingerprint version, "2"
  EmlCharStatistics = 21234,       // narrow text: character-statistics JSON
  EmlPropPartsClass = 21235,       // i32: message property, part-count class 0..3
  EmlDkimInfo = 21236,             // narrow text: DKIM JSON
  EmlFromNameFingerprint = 21238,  // narrow text: fingerprint of the first From display name
  EmlPartsFingerprintMode = 21239,  // i32: encoding mode of EmlPartsFingerprint
  EmlPartsFingerprint = 21240,     // narrow text: fingerprint of the parts
  EmlUrlCharStatistics = 21243,    // narrow text: URL character statistics (never written)
  EmlBodyFingerprint2 = 21244,     // narrow text: second body fingerprint, when it differs
  EmlBodyFingerprint2Mode = 21245,  // i32: encoding mode of EmlBodyFingerprint2
  EmlAttachmentNames = 21246,      // string list: attachment names
  EmlToDomain = 21247,             // narrow text: lower-cased domain of the first To address
  EmlOtherIpHeaders = 21248,       // narrow text: styled JSON list of other headers that carry an IP
  EmlUrlDomains = 21249,           // string list: URL hosts, lower-cased
  EmlFromDomainFingerprint = 21250,  // narrow text: fingerprint of EmlFromDomain
  EmlBodyWords = 21251,            // string list: body word list
  EmlAddressPatterns = 21252,      // narrow text: address-shape JSON
  EmlHeadersFlags = 21253,         // i32: header-breaking flags (header step)
  EmlBareIps = 21254,              // string list: bare IP addresses of the text/plain parts
  EmlUrlOccurrences = 21256,       // i32: URL occurrences
  EmlUrlDistinct = 21257,          // i32: distinct URLs
  EmlUrlEmbedded = 21258,          // i32: embedded URLs
  EmlHostOccurrences = 21259,      // i32: host occurrences
  EmlHostDistinct = 21260,         // i32: distinct hosts
  EmlImageUrlOccurrences = 21261,  // i32: image URL occurrences
  EmlImageUrlHttpCount = 21262,    // i32: entries of EmlImageUrls
  EmlFromParentDomains = 21263,    // string list: parent domains of the From domain (cloud request)
  EmlTopics = 21264,               // narrow text: topics
  EmlBodyWordCount = 21265,        // i32: words of EmlBodyWords
  EmlHiddenUrls = 21266,           // i32: hidden URLs of the HTML parts
  EmlCryptoCount = 21267,          // i32: crypto-currency addresses found
  EmlSubjectWordCount = 21268,     // i32: words of EmlSubjectWords
  EmlBody2WordCount = 21269,       // i32: words of the second body text
  EmlImageUrlDomains = 21270,      // string list: image URL hosts
  EmlBodyWordsLower = 21271,       // string list: lower-cased body word list
  EmlSubjectWords = 21272,         // string list: Subject word list
  EmlFromNameWordCount = 21273,    // i32: words of the first From display name
  EmlImagesJson = 21300,           // narrow text: styled image JSON
  EmlImageCounters = 21301,        // i32 21301..21307: image counters
  EmlReplyToDomain = 21308,        // narrow text: lower-cased domain of the first Reply-To address
  EmlReplyToParentDomains = 21309,  // string list: parent domains of the Reply-To domain (cloud request)
  EmlHeaderCounters = 21311,       // narrow text: header counters JSON
  EmlHtmlTraceSign = 21320,        // narrow text: min-hash trace sign of the richest HTML part
  EmlHtmlTraceTags = 21321,        // i32: tags traced in that part
  EmlHtmlTraceShingles = 21322,    // i32: distinct shingles of that trace
  EmlHtmlTextColors = 21323,       // narrow text: JSON of the ten commonest text colours
  EmlHtmlBackgroundColors = 21324,  // narrow text: JSON of the ten commonest background colours
  EmlHtmlFontSizes = 21325,        // narrow text: JSON of the ten commonest font sizes
  EmlUrlsAddressInQuery = 21340,   // i32: URLs whose query holds an encoded e-mail address
  EmlUrlsAddressInPath = 21341,    // i32: URLs whose path holds an encoded e-mail address
  EmlUrlsUrlInPath = 21342,        // i32: URLs whose path holds an encoded URL

  // Real-time cloud filter.
  EmlCloudScore = 21242,           // i32 (-1 when absent)
  EmlCloudCategoryFlags = 21280,   // bytes 21280..21285: malware, phishing, extortion, scam, marketing, ndr
  EmlCloudCategoryTexts = 21290,   // narrow texts 21290..21295, same order

  EmlPmValue = 22041,  // narrow text: the PM header's value

  EmlBreakFailedAlso = 31061,  // byte: set together with EmlBreakFailed

  // An outgoing message, left by the host component that prepares it and
  // read by the send context (engines/assl/sendcontextif.h).
  EmlSendHeaders = 40001,   // object: nsSendComponents::SendHeadersBlackboxStorage
  EmlSendHtmlPart = 40002,  // object: nsSendComponents::SendHtmlBlackboxStorage
};
}  // namespace nsBBItem

// A web page, left in the output store of a page item by a host that judges
// pages, and read by the HTTP context (engines/assl/httpcontextif.h). Texts
// are NUL-terminated UTF-8, read as narrow text (flags 0); objects are the
// host's own and are only borrowed.
namespace nsBBHttp {
enum : uint32_t {
  PageParsedHtml = 30002,    // narrow text: the page's parsed HTML content
  PageRaw = 30005,           // narrow text: the page's raw content
  PageSize = 30006,          // i32: the content size in bytes
  PageHtmlParser = 30007,    // object: the page's CHTMLParser2
  PageParsedHtml2 = 30010,   // narrow text: the second parsed HTML content
  PageRaw2 = 30011,          // narrow text: the second raw content
  PageUrl = 30012,           // object: the CUrlComponents of the page's URL
  PageHashTable = 30013,     // object: the host's hash table (not looked into)
  PageParsedHtmlMap = 30020, // object: buffer map of PageParsedHtml (may be absent)
  PageRawMap = 30022,        // object: buffer map of PageRaw (may be absent)
  PageParsedHtml2Map = 30024,  // object: buffer map of PageParsedHtml2 (may be absent)
  PageRaw2Map = 30025,       // object: buffer map of PageRaw2 (may be absent)
  PageEscapedHtml = 30044,   // narrow text: the escaped HTML content
  PageLoweredEscapedHtml = 30045,  // narrow text: the same, lower-cased
};
}  // namespace nsBBHttp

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

  // The SMTP envelope, filled by the host.
  EmlEnvelopeFrom = 2020,               // narrow text: the envelope sender
  EmlEnvelopeIp = 2021,                 // narrow text: the connecting client's IP
  EmlConnectionIsAuthenticated = 2022,  // byte: the SMTP session was authenticated

  // Requests of the black/white-list verbs, filled by the host.
  EmlBWTargetList = 2001,  // i32: the list to add to (2002 black, 2003 white)
  EmlBWHeaderName = 2004,  // wide text: the address header to take the addresses from
  EmlBWAddress = 2005,     // wide text: the address to add or to look up

  EmlSignatureVerdict = 21093,  // byte: 0 category LEGIT, 1 the signature made the item spam
  EmlSignatureAsked = 21094,    // byte: the signature filters were asked

  EmlAllFiltersHitRules = 22013,  // narrow text: hit rules, when every filter ran

  // Real-time cloud filter.
  EmlCloudUrlExport = 194,      // string list: the message's URLs (verb 1903)
  EmlCloudClientError = 220,    // byte: the query failed in the client
  EmlCloudErrorClass = 221,     // i32: 222 no result, 223 request failed, 226 SSL, 230 the answer's error
  EmlCloudErrorCode = 229,      // i32: the SSL error number of class 226
  EmlCloudVerboseHits = 240,    // narrow text: the answer's "verbose_hits"
  EmlCloudRequestJson = 22020,  // narrow text: the request, indented (request logging)
  EmlCloudResponseJson = 22021, // narrow text: the answer, indented (response logging)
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
