// The HTTP context over page items left in an output store.
#include "engines/assl/httpcontextif.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "engines/assl/emlcontextif.h"
#include "engines/assl/http_page_world.h"
#include "pattlib/pattliblib.h"
#include "support/thrown_text.h"

using namespace orvel_test;

namespace {

// Binds HTTP contexts to page items built by HttpPages and checks the texts, maps and sizes they
// give back. Without a length limit the context passes on the store's own pointers; with one,
// longer texts are read through shortened copies that no longer use the host's buffer maps. Other
// tests cover the texts gathered from parsed elements, the exceptions for absent entries and the
// conversion of handles. Pages and contexts made by the helper live until TearDown, which drops
// them before the regex library they may use. The helpers here turn null texts into visible
// markers, so that an unset text cannot pass for an empty one.
std::string textOf(const ascommon::sstring& s) { return s.c_str() ? std::string(s.c_str(), s.length()) : "<unset>"; }
std::string textOf(const char* s) { return s ? s : "<null>"; }

class HttpContext : public ::testing::Test {
 protected:
  // Contexts are destroyed first because they were given the library pointer; unloading it earlier
  // would leave them holding a dangling one.
  void TearDown() override {
    pages_.clear();
    if (regexes_) pattlib::unloadLibrary(regexes_);
  }
  // Loads the library on first use, so that tests without maps do not pay for it. A failed load
  // leaves null, which callers have to allow for, and the next call tries again.
  pattlib::SLibrary* regexes() {
    if (!regexes_) {
      const std::string folder = std::filesystem::path(ORVEL_LIB_PATTLIB).parent_path().string();
      regexes_ = pattlib::loadLibrary(ascommon::sstring(folder.c_str()), nullptr);
    }
    return regexes_;
  }

  HttpPages pages_;
  pattlib::SLibrary* regexes_ = nullptr;
};

TEST_F(HttpContext, WithoutALimitEveryAccessorGivesTheHostsValue) {
  PageInput page;
  // Differs from the raw content, so that the parsed and raw entries do not hold equal texts.
  page.parsed = "hello world";
  CEmlItem* item = pages_.item(page);
  CHttpContextInterface context;
  // Before SetStructs the accessors give null and do not throw.
  EXPECT_EQ(context.GetRawContent(), nullptr);
  EXPECT_EQ(context.GetUrlBreaker(), nullptr);
  context.SetStructs(item);
  EXPECT_EQ(context.GetType(), CONTEXT_TYPE_HTTP);
  // These checks compare addresses, not characters: with no limit set, the context must return the
  // text in the store and make no copy.
  EXPECT_EQ(context.GetParsedHtmlContent(), HttpPages::stored(item, nsBBHttp::PageParsedHtml));
  EXPECT_EQ(context.GetRawContent(), HttpPages::stored(item, nsBBHttp::PageRaw));
  EXPECT_EQ(context.GetParsedHtmlContent2(), HttpPages::stored(item, nsBBHttp::PageParsedHtml2));
  EXPECT_EQ(context.GetRawContent2(), HttpPages::stored(item, nsBBHttp::PageRaw2));
  EXPECT_EQ(context.GetEscapedHtmlContent(), HttpPages::stored(item, nsBBHttp::PageEscapedHtml));
  EXPECT_EQ(context.GetLoweredEscapedHtmlContent(), HttpPages::stored(item, nsBBHttp::PageLoweredEscapedHtml));
  EXPECT_EQ(context.GetParsedHtmlBuffMap(), HttpPages::hostMap(nsBBHttp::PageParsedHtmlMap));
  EXPECT_EQ(context.GetParsedHtmlBuffMap2(), HttpPages::hostMap(nsBBHttp::PageParsedHtml2Map));
  EXPECT_EQ(context.GetRawBuffMap(), HttpPages::hostMap(nsBBHttp::PageRawMap));
  EXPECT_EQ(context.GetRawBuffMap2(), HttpPages::hostMap(nsBBHttp::PageRaw2Map));
  EXPECT_EQ(context.GetHashTable(), HttpPages::hashTable());
  EXPECT_EQ(context.GetHtmlParser(), item->outputBox->Get(nsBBHttp::PageHtmlParser, BB_TYPE_OBJECT, 0, nullptr));
  EXPECT_EQ(context.GetUrlBreaker(), item->outputBox->Get(nsBBHttp::PageUrl, BB_TYPE_OBJECT, 0, nullptr));
  EXPECT_EQ(context.GetContentSize(), static_cast<int32_t>(page.raw.size()));
  EXPECT_EQ(textOf(context.GetTitleText()), "Home");
}

TEST_F(HttpContext, LongTextsAreReadThroughCopiesThatKeepCharactersWhole) {
  PageInput page;
  page.raw = "0123456789abcdefghijklmno";  // 25 bytes
  page.parsed = "0123456789";                // exactly the limit: not copied
  // The limit of 10 bytes shortens the 25-byte raw text but not the parsed one, which has exactly
  // 10, so one context shows both sides of the boundary.
  CHttpContextInterface* context = pages_.context(page, 10, regexes());
  EXPECT_EQ(textOf(context->GetRawContent()), "0123456789");
  // The size follows the cut: 25 is stored in the item, 10 is reported.
  EXPECT_EQ(context->GetContentSize(), 10);
  // A map for the shortened text can only be expected when the library could be loaded.
  if (regexes()) {
    EXPECT_NE(context->GetRawBuffMap(), nullptr);
  }
  // Holds with or without a library: the host's map belongs to the full text and must not be
  // paired with the shortened one.
  EXPECT_NE(context->GetRawBuffMap(), HttpPages::hostMap(nsBBHttp::PageRawMap));
  EXPECT_EQ(textOf(context->GetParsedHtmlContent()), "0123456789");
  // A text that was not shortened keeps the host's map, even though a limit and a library are set.
  EXPECT_EQ(context->GetParsedHtmlBuffMap(), HttpPages::hostMap(nsBBHttp::PageParsedHtmlMap));
  // Without a library the truncated text has no map at all.
  context = pages_.context(page, 10);
  EXPECT_EQ(context->GetRawBuffMap(), nullptr);
  EXPECT_EQ(context->GetRawBuffMap2(), nullptr);

  // A cut that would fall inside a character ends before it.
  struct Case {
    const char* text;
    // Counted in bytes, not characters.
    int32_t limit;
    const char* kept;
  } cases[] = {
      {"abcdefghi\xc3\xa9xyz", 10, "abcdefghi"},          // the limit splits a two-byte character
      {"abcdefgh\xc3\xa9xyz", 10, "abcdefgh\xc3\xa9"},    // the character ends at the limit
      {"ab\xe2\x82\xac\xe2\x82\xac", 4, "ab"},             // inside a three-byte character
      {"a\xf0\x9f\x98\x80zz", 4, "a"},                     // inside a four-byte character
      {"\xc3\xa9\xc3\xa9", 1, ""},                         // nothing fits: an empty text, not the page's
      {"abc\x80\x80\x80\x80zz", 5, "abc\x80\x80"},         // not UTF-8: cut at the limit
  };
  // In the first case nine letters are followed by a two-byte character in bytes 10 and 11. A
  // limit of 10 would keep half of it, so the text ends after 9 bytes. In the third case a limit
  // of 4 lands two bytes into a three-byte character and the cut moves back to 2. The stray bytes
  // of the last case belong to no character, so its cut stays at 5.
  for (const Case& c : cases) {
    PageInput cut;
    cut.raw = c.text;
    EXPECT_EQ(textOf(pages_.context(cut, c.limit)->GetRawContent()), c.kept) << c.text;
  }
}

TEST_F(HttpContext, ElementTextsComeFromTheParsedPage) {
  PageInput page;
  page.raw =
      "<html><head><title>Shop</title><meta name=\"keywords\" content=\"cheap deals\"><meta charset=\"utf-8\">"
      "<script>var a=1;</script><!-- note --></head><body>"
      "<img alt=\"logo\" src=\"/l.png\"><a href=\"/buy\" name=\"n\" rel=\"next\">Buy <b>now</b></a>"
      "<form action=\"/login\"><input type=\"text\" name=\"user\" value=\"me\">Sign in</form></body></html>";
  CHttpContextInterface* context = pages_.context(page);
  EXPECT_EQ(textOf(context->GetTitleText()), "Shop");
  // Each meta adds its content and then a blank. The first gives "cheap deals" and a blank, the
  // charset meta has no content and gives the blank alone, hence two at the end.
  EXPECT_EQ(textOf(context->GetMetaContents()), "cheap deals  ");
  EXPECT_EQ(textOf(context->GetMetaNames()), "keywords  ");
  EXPECT_EQ(textOf(context->GetScriptsText()), "var a=1;");
  // Only searched for, so that the test does not fix the blanks or marks around the comment's
  // text.
  EXPECT_NE(textOf(context->GetCommentsText()).find("note"), std::string::npos);
  // Attribute values are joined without a separator: alt "logo", then src "/l.png".
  EXPECT_EQ(textOf(context->GetImagesText()), "logo/l.png");
  // The href, name and rel values come first, then the link's text, which includes the text of the
  // nested bold element.
  EXPECT_EQ(textOf(context->GetLinksText()), "/buynnextBuy now");
  // The form's action comes first, then the input's name "user", type "text" and value "me", and
  // last the form's own text.
  EXPECT_EQ(textOf(context->GetFormsText()), "/loginusertextme" "Sign in");

  // A meta without name and content still adds its blank; the fields of a
  // form come in the order alt, name, src, type, value.
  PageInput bare;
  bare.raw = "<html><head><meta http-equiv=\"refresh\"></head><body>x</body></html>";
  CHttpContextInterface rebound;
  rebound.SetStructs(pages_.item(page));
  // Shows that this context did hold script text for the first page, so the empty result after
  // rebinding means that the old text was dropped.
  EXPECT_FALSE(rebound.GetScriptsText().empty());
  rebound.SetStructs(pages_.item(bare));
  // One meta without content gives one blank. A longer text here would mean that the first page's
  // metas were still included.
  EXPECT_EQ(textOf(rebound.GetMetaContents()), " ");
  EXPECT_EQ(textOf(rebound.GetMetaNames()), " ");
  // Rebound to a page without scripts, title or forms: those texts are empty.
  EXPECT_EQ(textOf(rebound.GetScriptsText()), "");
  EXPECT_EQ(textOf(rebound.GetTitleText()), "");
  EXPECT_EQ(textOf(rebound.GetFormsText()), "");
}

TEST_F(HttpContext, MissingItemsThrowTheirTexts) {
  struct Case {
    uint32_t missing;
    const char* text;
  } cases[] = {
      {nsBBHttp::PageParsedHtml, "invalid pointer to the parsed html utf8 content"},
      {nsBBHttp::PageRaw, "invalid pointer to the raw utf8 content"},
      {nsBBHttp::PageParsedHtml2, "invalid pointer to the parsed html utf8 content"},
      {nsBBHttp::PageRaw2, "invalid pointer to the raw utf8 content"},
      {nsBBHttp::PageEscapedHtml, "invalid pointer to the escaped html content"},
      {nsBBHttp::PageLoweredEscapedHtml, "invalid pointer to the lowered escaped html content"},
      {nsBBHttp::PageHtmlParser, "invalid pointer to the html parser"},
      {nsBBHttp::PageUrl, "invalid pointer to the url info"},
      {nsBBHttp::PageHashTable, "invalid pointer to the hash table"},
  };
  for (const Case& c : cases) {
    PageInput page;
    // Only one entry is left out at a time, so the message has to come from the check of that
    // entry. Some texts are shared by two ids, which is why a failure also prints the id.
    page.missing = {c.missing};
    CHttpContextInterface context;
    EXPECT_EQ(thrownText([&] { context.SetStructs(pages_.item(page)); }),
              std::string("ASBadPtrException - MESSAGE: ") + c.text)
        << c.missing;
  }
  CHttpContextInterface context;
  EXPECT_EQ(thrownText([&] { context.SetStructs(nullptr); }), "ASBadPtrException - MESSAGE: invalid pitem input");
  // The item exists but has no output store, which gives a different text from a null item.
  CEmlItem noOutput;
  EXPECT_EQ(thrownText([&] { context.SetStructs(&noOutput); }), "ASBadPtrException - MESSAGE: invalid pointer");
  // The throw and its text are checked above; this block looks only at the code the exception
  // carries.
  try {
    context.SetStructs(nullptr);
  } catch (const ASBadPtrException& e) {
    EXPECT_EQ(e.getCode(), -1);
  }

  // The texts read before the throw stay.
  PageInput page;
  page.missing = {nsBBHttp::PageLoweredEscapedHtml};
  CEmlItem* item = pages_.item(page);
  EXPECT_ANY_THROW(context.SetStructs(item));
  EXPECT_EQ(context.GetEscapedHtmlContent(), HttpPages::stored(item, nsBBHttp::PageEscapedHtml));
  EXPECT_EQ(context.GetRawContent2(), HttpPages::stored(item, nsBBHttp::PageRaw2));
  // The parser is in the store, but the texts are read before it, so the throw at the lowered text
  // comes before the parser is fetched.
  EXPECT_EQ(context.GetHtmlParser(), nullptr);

  // Buffer maps and the size may be absent: null maps, the size kept.
  PageInput sparse;
  // The default page is 76 bytes long, so a 77 found later can only be the size stored with the
  // first page, not one measured from the text.
  sparse.size = 77;
  CHttpContextInterface kept;
  kept.SetStructs(pages_.item(sparse));
  sparse.missing = {nsBBHttp::PageRawMap, nsBBHttp::PageParsedHtmlMap, nsBBHttp::PageSize};
  EXPECT_NO_THROW(kept.SetStructs(pages_.item(sparse)));
  // Unlike the size, an absent map does not keep its earlier value: the first page had this map,
  // and the second binding resets it to null.
  EXPECT_EQ(kept.GetRawBuffMap(), nullptr);
  EXPECT_EQ(kept.GetParsedHtmlBuffMap(), nullptr);
  EXPECT_EQ(kept.GetRawBuffMap2(), HttpPages::hostMap(nsBBHttp::PageRaw2Map));
  EXPECT_EQ(kept.GetContentSize(), 77);
}

TEST_F(HttpContext, HandlesAreTurnedByTheirKind) {
  EXPECT_EQ(CHttpContextInterface::FromHandle(nullptr), nullptr);
  EXPECT_EQ(thrownText([] { CHttpContextInterface::FromHandleChecked(nullptr); }),
            "ASException - MESSAGE: invalid context handle");
  CHttpContextInterface http;
  CEmlContextInterface eml;
  // Both handles are made from the base pointer, so each class can read the kind before it
  // converts. A handle of the other kind gives null in both directions.
  void* httpHandle = static_cast<ContextInterface*>(&http);
  void* emlHandle = static_cast<ContextInterface*>(&eml);
  EXPECT_EQ(CHttpContextInterface::FromHandle(httpHandle), &http);
  EXPECT_EQ(CHttpContextInterface::FromHandleChecked(httpHandle), &http);
  EXPECT_EQ(CHttpContextInterface::FromHandle(emlHandle), nullptr);
  EXPECT_EQ(CEmlContextInterface::FromHandle(httpHandle), nullptr);
}

}  // namespace
