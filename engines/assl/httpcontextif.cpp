/*
 * Loads one web page from an item's output store into a context and derives from it what the page
 * rules read. SetStructs first frees what the previous page left, then reads the texts, which
 * decide what is truncated, then the parser and URL, and then the buffer maps, which depend on
 * those copies. The element texts are gathered from the parser last but one, before the hash
 * table. Each required object throws as soon as it is found missing, so the later steps can rely
 * on the earlier ones.
 */
#include "engines/assl/httpcontextif.h"

#include <cstring>

#include "common/as_exceptions.h"
#include "common/bb_ids.h"
#include "common/bbint.h"
#include "common/emlitem.h"
#include "common/utf_codecs.h"
#include "engines/htmlparser2/html_parser2.h"
#include "engines/urlparser/url_components.h"

namespace {

// The attribute or text given as (pointer, length), appended when present.
template <typename Getter>
void appendPart(ascommon::sstring& out, Getter&& get) {
  // The getter returns the pointer and writes the length through its argument; a null pointer or a
  // zero length leaves the output as it was.
  size_t length = 0;
  const char* text = get(&length);
  if (text && length > 0) out.append(text, length);
}

// An element text built from its pieces; set (possibly empty) every time.
template <typename Build>
void buildText(ascommon::sstring& target, Build&& build) {
  // Building in a local and assigning at the end replaces the earlier page's text even when the
  // build appends nothing.
  ascommon::sstring text("");
  build(text);
  target = text;
}

}  // namespace

CHttpContextInterface::~CHttpContextInterface() { _release(); }

// Runs at the start of every SetStructs and in the destructor. Only the context's own maps and
// copies go; the host's pointers are left alone, as the host owns them.
void CHttpContextInterface::_release() noexcept {
  for (PageMap& map : m_maps) {
    // A map must go back to the library that made it, so m_pMapsLib is cleared only after this
    // loop.
    if (map.own && m_pMapsLib) pattlib::deleteBuffMap(m_pMapsLib, map.own);
    map.own = nullptr;
  }
  m_pMapsLib = nullptr;
  for (PageText& text : m_texts) {
    text.copy.clear();
    text.truncated = false;
  }
}

CHttpContextInterface* CHttpContextInterface::FromHandle(void* handle) {
  return contextOfKind<CHttpContextInterface>(handle, CONTEXT_TYPE_HTTP);
}

CHttpContextInterface* CHttpContextInterface::FromHandleChecked(void* handle) {
  if (!handle) AS_THROW(ASException, AS_TRACE_WARNING, "invalid context handle");
  return FromHandle(handle);
}

// Stores the host's pointer in any case and adds a copy only when the text is over the limit. With
// a limit of 10, a text of 10 bytes is used in place; one of 25 bytes is copied up to 10 bytes, or
// up to 9 when a two-byte character starts at the tenth byte.
void CHttpContextInterface::_readText(BBInt* store, uint32_t id, TextIndex index, const char* missing) {
  const auto* stored = static_cast<const ascommon::sstring*>(store->Get(id, BB_TYPE_TEXT, 1, nullptr));
  if (!stored || !stored->c_str()) AS_THROW(ASBadPtrException, AS_TRACE_ERROR, "%s", missing);
  PageText& text = m_texts[index];
  text.host = stored->c_str();
  const size_t length = std::strlen(text.host);
  if (m_iMaxContentLength <= 0 || length <= static_cast<size_t>(m_iMaxContentLength)) return;
  // The copy ends on a character boundary, so it stays valid UTF-8.
  const size_t kept = ascommon::utf8PrefixLength(text.host, length, static_cast<size_t>(m_iMaxContentLength));
  // Nothing is kept when the first character alone is longer than the limit, such as a three-byte
  // character with a limit of 2. The copy is then the empty text, since the truncated flag makes
  // get() return it instead of the host's text.
  if (kept > 0) text.copy.assign(text.host, kept);
  else text.copy = "";
  text.truncated = true;
}

void CHttpContextInterface::SetStructs(CEmlItem* item) {
  // Must come before the reads: _readText only ever sets the truncated flag, so a short text would
  // otherwise still be read through the copy of an earlier page.
  _release();
  if (!item) AS_THROW(ASBadPtrException, AS_TRACE_ERROR, "invalid pitem input");
  // The page is the output store's: that is where a page host leaves it.
  BBInt* store = item->outputBox;
  if (!store) AS_THROW(ASBadPtrException, AS_TRACE_ERROR, "invalid pointer");

  _readText(store, nsBBHttp::PageParsedHtml, kParsed, "invalid pointer to the parsed html utf8 content");
  _readText(store, nsBBHttp::PageRaw, kRaw, "invalid pointer to the raw utf8 content");
  _readText(store, nsBBHttp::PageParsedHtml2, kParsed2, "invalid pointer to the parsed html utf8 content");
  _readText(store, nsBBHttp::PageRaw2, kRaw2, "invalid pointer to the raw utf8 content");
  _readText(store, nsBBHttp::PageEscapedHtml, kEscaped, "invalid pointer to the escaped html content");
  _readText(store, nsBBHttp::PageLoweredEscapedHtml, kLoweredEscaped,
            "invalid pointer to the lowered escaped html content");

  m_pHtmlParser = static_cast<CHTMLParser2*>(store->Get(nsBBHttp::PageHtmlParser, BB_TYPE_OBJECT, 0, nullptr));
  if (!m_pHtmlParser) AS_THROW(ASBadPtrException, AS_TRACE_ERROR, "invalid pointer to the html parser");
  m_pUrlBreaker = static_cast<CUrlComponents*>(store->Get(nsBBHttp::PageUrl, BB_TYPE_OBJECT, 0, nullptr));
  if (!m_pUrlBreaker) AS_THROW(ASBadPtrException, AS_TRACE_ERROR, "invalid pointer to the url info");

  struct MapSource {
    uint32_t id;
    MapIndex map;
    TextIndex text;
  };
  // Pairs each map with the text it belongs to. The two enums are ordered differently (kParsedMap
  // is 0, kParsed is 1), so one index cannot serve both. The two escaped texts have no map.
  static constexpr MapSource kMaps[] = {{nsBBHttp::PageParsedHtmlMap, kParsedMap, kParsed},
                                        {nsBBHttp::PageParsedHtml2Map, kParsed2Map, kParsed2},
                                        {nsBBHttp::PageRawMap, kRawMap, kRaw},
                                        {nsBBHttp::PageRaw2Map, kRaw2Map, kRaw2}};
  // Remembers the library used for this page, so a later SetRegexLibrary cannot change which one
  // frees these maps.
  m_pMapsLib = m_pRegexLib;
  for (const MapSource& source : kMaps) {
    PageMap& map = m_maps[source.map];
    // Unlike the texts and objects above, a missing host map is not an error and stays null.
    map.host = static_cast<SPattBuffMap*>(store->Get(source.id, BB_TYPE_OBJECT, 0, nullptr));
    const ascommon::sstring& copy = m_texts[source.text].copy;
    // Only a non-empty copy gets a map of its own. For a text truncated to nothing the getter
    // therefore returns null, not the host's map, which covers the full text.
    if (copy.c_str() && copy.length() > 0) map.own = pattlib::makeBuffMap(m_pMapsLib, copy.c_str(), copy.length());
  }

  store->Get(nsBBHttp::PageSize, BB_TYPE_INT, 0, &m_iContentSize, m_iContentSize);
  // With a limit of 1000, a stored size of 5000 becomes 1000 and one of 800 stays. The cap works
  // on the stored number, not on the lengths of the texts.
  if (m_iMaxContentLength > 0 && m_iContentSize > m_iMaxContentLength) m_iContentSize = m_iMaxContentLength;

  // Needs m_pHtmlParser, set above.
  _collectElementTexts();

  m_pHashTable = store->Get(nsBBHttp::PageHashTable, BB_TYPE_OBJECT, 0, nullptr);
  if (!m_pHashTable) AS_THROW(ASBadPtrException, AS_TRACE_ERROR, "invalid pointer to the hash table");
}

// Walks the parser's records once per text and skips null records. Apart from the metas, pieces
// are joined with nothing between them, so a rule may see the end of one piece run into the start
// of the next.
void CHttpContextInterface::_collectElementTexts() {
  const CHTMLParser2& parser = *m_pHtmlParser;
  buildText(m_strTitle, [&](ascommon::sstring& out) {
    appendPart(out, [&](size_t* n) { return parser.getTitle().getText(n); });
  });
  // Every meta adds its attribute and one blank, present or not.
  buildText(m_strMetaContents, [&](ascommon::sstring& out) {
    // Contents "x", absent and "y" give "x  y ", with two blanks in the middle and one at the end.
    for (const CHTMLMeta* meta : parser.getMetas()) {
      if (!meta) continue;
      appendPart(out, [&](size_t* n) { return meta->getContent(n); });
      out.append(" ", 1);
    }
  });
  buildText(m_strMetaNames, [&](ascommon::sstring& out) {
    for (const CHTMLMeta* meta : parser.getMetas()) {
      if (!meta) continue;
      appendPart(out, [&](size_t* n) { return meta->getName(n); });
      out.append(" ", 1);
    }
  });
  buildText(m_strScripts, [&](ascommon::sstring& out) {
    for (const CHTMLScript* script : parser.getScripts())
      if (script) appendPart(out, [&](size_t* n) { return script->getText(n); });
  });
  buildText(m_strComments, [&](ascommon::sstring& out) {
    for (const CHTMLComment* comment : parser.getComments())
      if (comment) appendPart(out, [&](size_t* n) { return comment->getText(n); });
  });
  buildText(m_strImages, [&](ascommon::sstring& out) {
    for (const CHTMLImage* image : parser.getImages()) {
      if (!image) continue;
      // Alt "logo" and src "a.png" give "logoa.png".
      appendPart(out, [&](size_t* n) { return image->getAlt(n); });
      appendPart(out, [&](size_t* n) { return image->getSrc(n); });
    }
  });
  buildText(m_strLinks, [&](ascommon::sstring& out) {
    for (const CHTMLURL* url : parser.getUrls()) {
      if (!url) continue;
      appendPart(out, [&](size_t* n) { return url->getHref(n); });
      appendPart(out, [&](size_t* n) { return url->getName(n); });
      appendPart(out, [&](size_t* n) { return url->getRel(n); });
      // The link's own texts follow its three attributes, so each link's pieces stay together
      // before the next link starts.
      for (const CHTMLText* text : url->getTexts())
        if (text) appendPart(out, [&](size_t* n) { return text->getText(n); });
    }
  });
  buildText(m_strForms, [&](ascommon::sstring& out) {
    for (const CHTMLForm* form : parser.getForms()) {
      if (!form) continue;
      appendPart(out, [&](size_t* n) { return form->getAction(n); });
      // Inputs are held by value, so unlike the other records they need no null check.
      for (const CHTMLInput& input : form->getInputs()) {
        appendPart(out, [&](size_t* n) { return input.getAlt(n); });
        appendPart(out, [&](size_t* n) { return input.getName(n); });
        appendPart(out, [&](size_t* n) { return input.getSrc(n); });
        appendPart(out, [&](size_t* n) { return input.getType(n); });
        appendPart(out, [&](size_t* n) { return input.getValue(n); });
      }
      // The form's texts come after the attributes of all its inputs, not in page order.
      for (const CHTMLText* text : form->getTexts())
        if (text) appendPart(out, [&](size_t* n) { return text->getText(n); });
    }
  });
}
