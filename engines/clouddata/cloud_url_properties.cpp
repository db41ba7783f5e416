// URL writers of the cloud-query sequence: the link URLs of the text/plain
// and text/html parts and of the Subject, their hosts, the bare IP addresses
// of plain text and the URL counters; the image URLs of the HTML parts and
// their hosts.
#include <new>
#include <set>

#include "common/bb_ids.h"
#include "common/host_alloc.h"
#include "engines/clouddata/cloud_store.h"
#include "engines/clouddata/cloudutils.h"
#include "engines/clouddata/host_interleave.h"
#include "engines/htmlparser/header.h"
#include "engines/htmlparser/part.h"
#include "engines/htmlparser/parts_container.h"
#include "engines/urlparser/html_url_info.h"
#include "engines/urlparser/url_record.h"

namespace CloudUtils {

namespace {

// Each text once, in ascending byte order.
using TextSet = std::set<ascommon::sstring, ascommon::sstringLess, ascommon::host_allocator<ascommon::sstring>>;

// The sets hold distinct texts while the counters see each occurrence: a link that appears twice
// is one member of urls and raises urlOccurrences by 2.
struct UrlTally {
  TextSet urls;
  TextSet hosts;
  TextSet bareIps;
  int32_t urlOccurrences = 0;
  int32_t hostOccurrences = 0;
  int32_t embedded = 0;
  // Comes from the HTML bodies' own counters in collect, not from add.
  int32_t hidden = 0;
  int32_t addressInQuery = 0;
  int32_t addressInPath = 0;
  int32_t urlInPath = 0;

  // One URL record; bare IP addresses are looked for in plain text only.
  void add(urlutils::TUrl& url, bool plainText) {
    // These three flags are counted before the text is looked at, so a record whose URL text is
    // empty still counts.
    addressInQuery += url.atInBase64Query ? 1 : 0;
    addressInPath += url.atInBase64Path ? 1 : 0;
    urlInPath += url.httpInBase64Path ? 1 : 0;
    ascommon::sstring text = url.getUrl();
    if (text.empty()) return;
    ascommon::sstring host = url.getHost();
    // A plain-text record whose host has a non-zero host type and which has no scheme goes to
    // bareIps alone and leaves the URL and host figures untouched. With a scheme in front, the
    // same address is handled as an ordinary URL with a host.
    if (plainText && urlutils::getHostType(host.c_str() ? host.c_str() : "", host.length(), false) != 0 &&
        url.getDecodedScheme().empty()) {
      trimUrlTail(text);
      bareIps.insert(text);
      return;
    }
    // Trimmed before the insert, so that URLs which are equal once trimmed become one member of
    // the set.
    trimUrlTail(text);
    urls.insert(text);
    ++urlOccurrences;
    // A URL without a host counts as a URL but not as a host, so hostOccurrences can be lower than
    // urlOccurrences.
    if (!host.empty()) {
      trimUrlTail(host);
      hosts.insert(host);
      ++hostOccurrences;
    }
    if (url.isEmbedded()) ++embedded;
  }

  // Collects every source, in order: plain-text parts, HTML parts (anchors,
  // then text URLs), the Subject. A lack of memory ends the collection; what
  // was collected is still written.
  void collect(HeaderMap* headers, CPartsContainer& parts) {
    try {
      if (nsBreakerStructs::CPartsArray* plain = parts.getTextPlainParts())
        for (const nsEmlComponents::CPart* part : *plain)
          if (auto* body = part ? dynamic_cast<nsEmlComponents::CPartBodyTextPlain*>(part->m_pBody) : nullptr)
            for (urlutils::TUrl& url : body->m_vecUrls) add(url, true);
      if (nsBreakerStructs::CPartsArray* html = parts.getTextHtmlParts())
        for (const nsEmlComponents::CPart* part : *html) {
          auto* body = part ? dynamic_cast<nsEmlComponents::CPartBodyTextHtml*>(part->m_pBody) : nullptr;
          if (!body) continue;
          // Has to come before the m_pUrlInfo test: a body without URL records still adds its
          // hidden count.
          hidden += static_cast<int32_t>(body->m_uHiddenTextUrls);
          if (!body->m_pUrlInfo) continue;
          // Image URLs are not collected here; setImageUrlProperties reports them under items of
          // their own.
          for (urlutils::TUrl* url : body->m_pUrlInfo->getAnchorUrls())
            if (url) add(*url, false);
          for (urlutils::TUrl* url : body->m_pUrlInfo->getTextUrls())
            if (url) add(*url, false);
        }
      CHeader** subject = headers ? headers->lookup(ascommon::sstring("SUBJECT")) : nullptr;
      if (auto* header = subject ? dynamic_cast<nsEmlComponents::CHeaderSubject*>(*subject) : nullptr)
        for (urlutils::TUrl& url : header->m_vecUrls) add(url, false);
    } catch (const std::bad_alloc&) {
    }
  }
};

// Appends each text; an entry that cannot be appended is skipped.
void appendAll(BBStringList& list, const TextSet& texts) {
  for (const ascommon::sstring& text : texts) list.add(text);
}

}  // namespace

// Without parts nothing is stored, not even for the Subject; without headers only the Subject's
// URLs are missing. Once collected, the items are written in one go, zero counters included.
int32_t setUrlProperties(HeaderMap* headers, CPartsContainer* parts, BBInt* store) {
  if (!parts || !store) return 0;
  UrlTally tally;
  tally.collect(headers, *parts);

  BBStringList interleaved;
  try {
    // Both lists hold pointers to texts inside the tally's sets, so the sets must not change until
    // the loop below has used them.
    TextRefs urls, hosts;
    for (const ascommon::sstring& url : tally.urls) urls.push_back(&url);
    for (const ascommon::sstring& host : tally.hosts) hosts.push_back(&host);
    // Each index is a position in urls, so only the order of the list differs from the set.
    for (uint32_t index : interleaveByHost(urls, hosts)) interleaved.add(*urls[index]);
  } catch (const std::bad_alloc&) {
    interleaved.removeAll();  // no order without memory: the list stays empty
  }
  BBStringList bareIps;
  appendAll(bareIps, tally.bareIps);
  BBStringList hosts;
  for (const ascommon::sstring& host : tally.hosts) {
    // Lower-casing happens on a copy after the duplicates were removed. Two collected hosts that
    // differ only in case therefore stay two members, and EmlHostDistinct counts both.
    ascommon::sstring lower(host);
    lower.UTF8_tolower(true);  // invalid UTF-8 stays as it is
    hosts.add(lower);
  }
  storeList(store, nsBBItem::EmlUrls, interleaved);
  storeList(store, nsBBItem::EmlBareIps, bareIps);
  storeList(store, nsBBItem::EmlUrlDomains, hosts);
  storeInt(store, nsBBItem::EmlUrlOccurrences, tally.urlOccurrences);
  storeInt(store, nsBBItem::EmlHostOccurrences, tally.hostOccurrences);
  // Taken from the sets and not from the lists, so the number holds even when the interleaved list
  // had to stay empty.
  storeInt(store, nsBBItem::EmlUrlDistinct, static_cast<int32_t>(tally.urls.size()));
  storeInt(store, nsBBItem::EmlHostDistinct, static_cast<int32_t>(tally.hosts.size()));
  storeInt(store, nsBBItem::EmlUrlEmbedded, tally.embedded);
  storeInt(store, nsBBItem::EmlHiddenUrls, tally.hidden);
  storeInt(store, nsBBItem::EmlUrlsAddressInQuery, tally.addressInQuery);
  storeInt(store, nsBBItem::EmlUrlsAddressInPath, tally.addressInPath);
  storeInt(store, nsBBItem::EmlUrlsUrlInPath, tally.urlInPath);
  return 0;
}

int32_t setImageUrlProperties(CPartsContainer* parts, BBInt* store) {
  if (!parts || !store) return 0;
  TextSet urls, hosts;
  int32_t occurrences = 0;
  try {
    if (nsBreakerStructs::CPartsArray* html = parts->getTextHtmlParts())
      for (const nsEmlComponents::CPart* part : *html) {
        auto* body = part ? dynamic_cast<nsEmlComponents::CPartBodyTextHtml*>(part->m_pBody) : nullptr;
        if (!body || !body->m_pUrlInfo) continue;
        for (urlutils::TUrl* url : body->m_pUrlInfo->getImageUrls()) {
          if (!url) continue;
          ascommon::sstring text = url->getUrl();
          if (text.empty()) continue;
          // Image URLs and their hosts are kept as the record gives them, without the tail
          // trimming that UrlTally::add does.
          urls.insert(text);
          // Counts each non-empty image URL, repeated or not and whatever its scheme.
          ++occurrences;
          ascommon::sstring host = url->getHost();
          // Hosts of fewer than 6 bytes are left out: "a.com" is dropped, "ab.com" is kept.
          if (host.length() >= 6) hosts.insert(host);
        }
      }
  } catch (const std::bad_alloc&) {
  }
  // Only URLs that begin with "http" are listed, which lets https through as well. An image with
  // another scheme still counts in occurrences and still gives its host. httpCount runs over the
  // set, so it counts distinct URLs.
  BBStringList http;
  int32_t httpCount = 0;
  for (const ascommon::sstring& url : urls)
    if (url.length() >= 4 && ascommon::sstring(url.c_str(), 4).compare("http", true) == 0) {
      ++httpCount;
      http.add(url);
    }
  BBStringList hostList;
  appendAll(hostList, hosts);
  storeList(store, nsBBItem::EmlImageUrls, http);
  storeInt(store, nsBBItem::EmlImageUrlOccurrences, occurrences);
  storeInt(store, nsBBItem::EmlImageUrlHttpCount, httpCount);
  storeList(store, nsBBItem::EmlImageUrlDomains, hostList);
  return 0;
}

}  // namespace CloudUtils
