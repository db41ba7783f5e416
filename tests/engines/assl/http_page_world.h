// Web pages as a page host leaves them: the texts, the parsed HTML, the page
// URL, the size, buffer maps and a hash table in an item's output store; and
// HTTP contexts built over such items.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/bb_ids.h"
#include "common/emlitem.h"
#include "engines/assl/httpcontextif.h"
#include "engines/htmlparser2/html_parser2.h"
#include "engines/urlparser/url_components.h"
#include "host/property_store.h"

namespace orvel_test {

struct PageInput {
  std::string raw = "<html><head><title>Home</title></head><body><p>hello world</p></body></html>";
  std::optional<std::string> parsed;  // the parsed HTML content; the raw content when not given
  std::string url = "http://www.example.com/index.html";
  std::optional<int32_t> size;  // the raw content's length when not given
  std::set<uint32_t> missing;   // ids left out of the store
};

class HttpPages {
 public:
  // Stand-ins for the host's buffer maps and hash table: the context only
  // passes them on.
  static SPattBuffMap* hostMap(uint32_t id) { return reinterpret_cast<SPattBuffMap*>(&kMarks[id % 30000]); }
  static void* hashTable() { return &kMarks[0]; }

  CEmlItem* item(const PageInput& page) {
    auto store = std::make_unique<orvelhost::CPropertyStore>();
    auto text = [&](uint32_t id, const std::string& value) {
      if (!page.missing.count(id)) store->SetText(id, value.c_str());
    };
    auto object = [&](uint32_t id, void* value) {
      if (!page.missing.count(id)) store->Set(id, BB_TYPE_OBJECT, 0, value);
    };
    const std::string parsed = page.parsed.value_or(page.raw);
    text(nsBBHttp::PageParsedHtml, parsed);
    text(nsBBHttp::PageRaw, page.raw);
    text(nsBBHttp::PageParsedHtml2, parsed);
    text(nsBBHttp::PageRaw2, page.raw);
    text(nsBBHttp::PageEscapedHtml, page.raw);
    text(nsBBHttp::PageLoweredEscapedHtml, page.raw);

    parsers_.emplace_back(new CHTMLParser2());
    parsers_.back()->parseBuffer(page.raw.data(), page.raw.size(), true, false, false);
    object(nsBBHttp::PageHtmlParser, parsers_.back().get());
    urls_.emplace_back(new CUrlComponents());
    urls_.back()->parse(page.url.data(), page.url.size());
    object(nsBBHttp::PageUrl, urls_.back().get());
    for (uint32_t id : {nsBBHttp::PageParsedHtmlMap, nsBBHttp::PageParsedHtml2Map, nsBBHttp::PageRawMap,
                        nsBBHttp::PageRaw2Map})
      object(id, hostMap(id));
    object(nsBBHttp::PageHashTable, hashTable());
    if (!page.missing.count(nsBBHttp::PageSize))
      store->Set(nsBBHttp::PageSize, BB_TYPE_INT, 0, page.size.value_or(static_cast<int32_t>(page.raw.size())));

    items_.push_back(std::make_unique<CEmlItem>());
    items_.back()->outputBox = store.get();
    stores_.push_back(std::move(store));
    return items_.back().get();
  }

  // A context over the page, filled (SetStructs has run).
  CHttpContextInterface* context(const PageInput& page, int32_t maxLength = -1,
                                 pattlib::SLibrary* library = nullptr) {
    contexts_.push_back(std::make_unique<CHttpContextInterface>());
    contexts_.back()->SetMaxContentLength(maxLength);
    contexts_.back()->SetRegexLibrary(library);
    contexts_.back()->SetStructs(item(page));
    return contexts_.back().get();
  }

  // The text the store holds under id.
  static const char* stored(CEmlItem* item, uint32_t id) {
    return static_cast<const char*>(item->outputBox->Get(id, BB_TYPE_TEXT, 0, nullptr));
  }

  void clear() {
    contexts_.clear();
    items_.clear();
    stores_.clear();
    urls_.clear();
    parsers_.clear();
  }
  ~HttpPages() { clear(); }

 private:
  static inline int kMarks[64] = {};

  std::vector<std::unique_ptr<CHTMLParser2>> parsers_;
  std::vector<std::unique_ptr<CUrlComponents>> urls_;
  std::vector<std::unique_ptr<orvelhost::CPropertyStore>> stores_;
  std::vector<std::unique_ptr<CEmlItem>> items_;
  std::vector<std::unique_ptr<CHttpContextInterface>> contexts_;
};

}  // namespace orvel_test
