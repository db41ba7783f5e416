// The HTTP context: what the page heuristics see of one web page.
//
// No part of this system builds one: a host that judges web pages leaves the
// page in its item's output store (nsBBHttp ids, common/bb_ids.h), builds the
// context, calls SetStructs and hands the context to the page rules through
// the engine's callHeuristic.
//
// Contract:
// - SetStructs borrows from the output store six NUL-terminated UTF-8 texts,
//   the page's parser (CHTMLParser2), the page URL's CUrlComponents, four
//   buffer maps (each may be absent), the content size and a hash table. The
//   host keeps them alive while the context is used.
// - With a maximum content length L > 0, a text longer than L bytes is read
//   through a truncated copy of at most L bytes that ends on a UTF-8
//   character boundary (a character is never cut), with a buffer map of its
//   own when a regex library was set; the content size is capped at L.
//   L <= 0 (the default, -1) means no limit.
// - From the parser it collects eight element texts (title, meta contents and
//   names, scripts, comments, images, links, forms), rebuilt on every
//   SetStructs: work and memory linear in the parser's records.
// - Failures throw ASBadPtrException (code -1) after a level 1 trace line:
//   "invalid pitem input", "invalid pointer" (no output store) and one text
//   per missing text or object; what was read before the throw stays.
// - One context, one page, one thread; no lock.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/sstring.h"
#include "engines/assl/contextif.h"
#include "pattlib/pattliblib.h"

class BBInt;
class CHTMLParser2;
class CUrlComponents;

class CHttpContextInterface : public ContextInterface {
 public:
  CHttpContextInterface() = default;
  ~CHttpContextInterface() override;

  void SetStructs(CEmlItem* item) override;
  CContextType GetType() const override { return CONTEXT_TYPE_HTTP; }

  // The handle as an HTTP context; null for null or another kind.
  static CHttpContextInterface* FromHandle(void* handle);
  // As FromHandle; a null handle throws ASException "invalid context handle".
  static CHttpContextInterface* FromHandleChecked(void* handle);

  // Both take effect at the next SetStructs. The library makes the buffer
  // maps of truncated copies; without one they are null.
  void SetMaxContentLength(int32_t length) { m_iMaxContentLength = length; }
  void SetRegexLibrary(pattlib::SLibrary* library) { m_pRegexLib = library; }

  // The truncated copy when the text was truncated, else the host's text;
  // null before the first SetStructs.
  const char* GetRawContent() const { return m_texts[kRaw].get(); }
  const char* GetParsedHtmlContent() const { return m_texts[kParsed].get(); }
  const char* GetEscapedHtmlContent() const { return m_texts[kEscaped].get(); }
  const char* GetLoweredEscapedHtmlContent() const { return m_texts[kLoweredEscaped].get(); }
  const char* GetRawContent2() const { return m_texts[kRaw2].get(); }
  const char* GetParsedHtmlContent2() const { return m_texts[kParsed2].get(); }

  // The context's own map when the text was truncated, else the host's map.
  SPattBuffMap* GetParsedHtmlBuffMap() const { return m_maps[kParsedMap].get(m_texts[kParsed]); }
  SPattBuffMap* GetParsedHtmlBuffMap2() const { return m_maps[kParsed2Map].get(m_texts[kParsed2]); }
  SPattBuffMap* GetRawBuffMap() const { return m_maps[kRawMap].get(m_texts[kRaw]); }
  SPattBuffMap* GetRawBuffMap2() const { return m_maps[kRaw2Map].get(m_texts[kRaw2]); }

  CHTMLParser2* GetHtmlParser() const { return m_pHtmlParser; }
  CUrlComponents* GetUrlBreaker() const { return m_pUrlBreaker; }
  void* GetHashTable() const { return m_pHashTable; }
  // The content size, capped at the maximum content length.
  int32_t GetContentSize() const { return m_iContentSize; }

  const ascommon::sstring& GetTitleText() const { return m_strTitle; }
  const ascommon::sstring& GetMetaContents() const { return m_strMetaContents; }
  const ascommon::sstring& GetMetaNames() const { return m_strMetaNames; }
  const ascommon::sstring& GetScriptsText() const { return m_strScripts; }
  const ascommon::sstring& GetCommentsText() const { return m_strComments; }
  const ascommon::sstring& GetImagesText() const { return m_strImages; }
  const ascommon::sstring& GetLinksText() const { return m_strLinks; }
  const ascommon::sstring& GetFormsText() const { return m_strForms; }

 private:
  // One page text: the host's pointer and, when truncated, the copy.
  struct PageText {
    const char* host = nullptr;
    ascommon::sstring copy;
    bool truncated = false;
    const char* get() const { return truncated ? copy.c_str() : host; }
  };
  // One buffer map: the host's and the context's own of the truncated copy.
  struct PageMap {
    SPattBuffMap* host = nullptr;
    SPattBuffMap* own = nullptr;
    SPattBuffMap* get(const PageText& text) const { return text.truncated ? own : host; }
  };
  enum TextIndex { kRaw, kParsed, kEscaped, kLoweredEscaped, kRaw2, kParsed2, kTextCount };
  enum MapIndex { kParsedMap, kParsed2Map, kRawMap, kRaw2Map, kMapCount };

  // Frees the copies and the own maps (the element texts stay).
  void _release() noexcept;
  void _readText(BBInt* store, uint32_t id, TextIndex index, const char* missing);
  void _collectElementTexts();

  PageText m_texts[kTextCount];
  PageMap m_maps[kMapCount];
  ascommon::sstring m_strTitle;
  ascommon::sstring m_strMetaContents;
  ascommon::sstring m_strMetaNames;
  ascommon::sstring m_strScripts;
  ascommon::sstring m_strComments;
  ascommon::sstring m_strImages;
  ascommon::sstring m_strLinks;
  ascommon::sstring m_strForms;
  CUrlComponents* m_pUrlBreaker = nullptr;
  int32_t m_iContentSize = 0;
  int32_t m_iMaxContentLength = -1;
  pattlib::SLibrary* m_pRegexLib = nullptr;
  pattlib::SLibrary* m_pMapsLib = nullptr;  // the library that made the own maps
  CHTMLParser2* m_pHtmlParser = nullptr;
  void* m_pHashTable = nullptr;
};
