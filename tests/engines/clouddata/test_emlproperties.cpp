// The message-properties record and the charset group.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/json_compat.h"
#include "engines/clouddata/emlproperties.h"
#include "engines/clouddata/sqmdutils.h"
#include "engines/htmlparser/header.h"
#include "cloud_world.h"

using namespace orvel_test;
using emlproperties::SEmlProperties;

namespace {

// Checks the small numbers computed from a broken message: charset group, leaf parts, URLs,
// attachment, list headers and quoted-printable. Messages are built by message() and mixed(),
// broken, and then read both as a SEmlProperties record and as the single stored properties.
// Further tests cover a value stored beforehand, an item that was never broken, the JSON summary
// and the plain conversion functions. SetUp must apply the breaker settings before a message can
// be broken.
class EmlProperties : public CloudWorld {
 protected:
  void SetUp() override {
    CloudWorld::SetUp();
    ASSERT_EQ(applyBreaker(), 0);
  }
  // A multipart/mixed message of the given parts (headers and body each).
  static std::string mixed(const std::vector<std::string>& top, const std::vector<std::string>& parts) {
    // The boundary "B" must match the "--B" lines written below. Extra top-level headers come
    // after these fixed ones.
    std::vector<std::string> headers = {"From: a@example.com", "Subject: s", "MIME-Version: 1.0",
                                        "Content-Type: multipart/mixed; boundary=\"B\""};
    headers.insert(headers.end(), top.begin(), top.end());
    std::string body;
    // Each part brings its own headers and blank line; the CRLF added after it belongs to the next
    // boundary, and "--B--" closes the last part.
    for (const std::string& part : parts) body += "--B\r\n" + part + "\r\n";
    return message(headers, body + "--B--\r\n");
  }
  static std::string textPart(const std::string& headers = "Content-Type: text/plain") {
    return headers + "\r\n\r\nwords of text";
  }
};

TEST_F(EmlProperties, TheRecordIsStoredAndReadBack) {
  const Props p = broken(mixed({}, {textPart("Content-Type: text/plain; charset=koi8-r"), textPart()}));
  SEmlProperties record;
  ASSERT_EQ(emlproperties::getEmlProperties(p.box, record), 0);
  EXPECT_EQ(record.charsetGroup, 2);  // from the part: the top level names no charset
  EXPECT_EQ(record.leafParts, 2);
  EXPECT_EQ(record.partsClass, 1);
  EXPECT_EQ(record.urlCount, 0);
  EXPECT_EQ(record.hasAttachment, 0);
  EXPECT_EQ(record.hasListHeaders, 0);
  EXPECT_EQ(record.quotedPrintable, 0);
  // The record and the stored properties must agree, so the same seven values are read again from
  // the box.
  EXPECT_EQ(p.integer(nsBBItem::EmlPropCharsetGroup), 2);
  EXPECT_EQ(p.integer(nsBBItem::EmlPropLeafParts), 2);
  EXPECT_EQ(p.integer(nsBBItem::EmlPropPartsClass), 1);
  EXPECT_EQ(p.integer(nsBBItem::EmlPropUrlCount), 0);
  EXPECT_EQ(p.integer(nsBBItem::EmlPropHasAttachment), 0);
  EXPECT_EQ(p.integer(nsBBItem::EmlPropListHeaders), 0);
  EXPECT_EQ(p.integer(nsBBItem::EmlPropQuotedPrintable), 0);
}

TEST_F(EmlProperties, ComputedValues) {
  // Each row breaks its own message and reads one property. Charset, disposition and encoding
  // names are matched in any letter case. Quoted-printable counts on the top level or on a part,
  // and the disposition counts in the row where a parameter follows the word but not where it
  // stands alone.
  const struct {
    std::string name, message;
    uint32_t id;
    int32_t expected;
  } cases[] = {
      {"no special charset", mixed({}, {textPart("Content-Type: text/plain; charset=utf-8")}),
       nsBBItem::EmlPropCharsetGroup, 3},
      {"east asian on top", message({"Content-Type: text/plain; charset=Shift_JIS"}, "x"),
       nsBBItem::EmlPropCharsetGroup, 1},
      {"one leaf", message({"Subject: s"}, "x"), nsBBItem::EmlPropPartsClass, 0},
      {"three leaves", mixed({}, {textPart(), textPart(), textPart()}), nsBBItem::EmlPropPartsClass, 2},
      {"seven leaves", mixed({}, std::vector<std::string>(7, textPart())), nsBBItem::EmlPropPartsClass, 3},
      {"seven leaves counted", mixed({}, std::vector<std::string>(7, textPart())), nsBBItem::EmlPropLeafParts, 7},
      {"attachment with parameter",
       mixed({}, {textPart(), "Content-Type: application/octet-stream\r\nContent-Disposition:  Attachment; "
                              "filename=\"a.bin\"\r\n\r\nxx"}),
       nsBBItem::EmlPropHasAttachment, 1},
      {"attachment alone",
       mixed({}, {textPart(), "Content-Type: application/octet-stream\r\nContent-Disposition: attachment\r\n\r\nxx"}),
       nsBBItem::EmlPropHasAttachment, 0},
      {"list header", message({"List-Unsubscribe: <mailto:u@example.com>"}, "x"), nsBBItem::EmlPropListHeaders, 1},
      {"quoted-printable on top", message({"Content-Transfer-Encoding: Quoted-Printable"}, "x"),
       nsBBItem::EmlPropQuotedPrintable, 1},
      {"quoted-printable on a part",
       mixed({}, {textPart(), "Content-Type: text/html\r\nContent-Transfer-Encoding: QUOTED-PRINTABLE\r\n\r\n<p>x</p>"}),
       nsBBItem::EmlPropQuotedPrintable, 1},
      {"base64", message({"Content-Transfer-Encoding: base64"}, "eA=="), nsBBItem::EmlPropQuotedPrintable, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(broken(c.message).integer(c.id), c.expected) << c.name;
}

TEST_F(EmlProperties, AStoredValueIsNeverRecomputed) {
  CEmlItem* it = item(message({"Content-Type: text/plain; charset=utf-8"}, "x"));
  // The utf-8 header alone would give group 3, so a 2 after the break shows that the stored value
  // won, in the record as well as in the box.
  it->itemBox->Set(nsBBItem::EmlPropCharsetGroup, BB_TYPE_INT, 0, 2);
  ASSERT_EQ(breaker_->Break(0, 1, it), 0);
  SEmlProperties record;
  ASSERT_EQ(emlproperties::getEmlProperties(it->itemBox, record), 0);
  EXPECT_EQ(record.charsetGroup, 2);
  EXPECT_EQ(Props{it->itemBox}.integer(nsBBItem::EmlPropCharsetGroup), 2);
}

TEST_F(EmlProperties, WithoutHeadersAllNotComputed) {
  // The item is not broken here, so there are no parsed headers to compute from.
  CEmlItem* it = item(message({"Subject: s"}, "x"));
  SEmlProperties record;
  // A value set beforehand shows that the failing call overwrites the record instead of leaving it
  // half old.
  record.charsetGroup = 1;
  EXPECT_EQ(emlproperties::getEmlProperties(it->itemBox, record), -1);
  for (uint8_t byte : {record.charsetGroup, record.leafParts, record.partsClass, record.urlCount,
                       record.hasAttachment, record.hasListHeaders, record.quotedPrintable})
    EXPECT_EQ(byte, 0x7F);
  // Nothing may be stored on failure: a stored value is never recomputed, so a 0x7F kept here
  // would also stick after a later break.
  EXPECT_EQ(it->itemBox->Count(), 0u);
  Json::Value value;
  emlproperties::addMessageStructure(it->itemBox, value);
  EXPECT_TRUE(value.isNull());
}

TEST_F(EmlProperties, MessageStructure) {
  const Props p = broken(mixed({}, {textPart(),
                                    "Content-Type: image/png\r\nContent-Transfer-Encoding: base64\r\n"
                                    "Content-Disposition: attachment; filename=\"a.png\"\r\n\r\n"
                                    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg=="}));
  Json::Value value;
  emlproperties::addMessageStructure(p.box, value);
  // Comparing the whole text fixes the set of members as well as their values. Json::Value keeps
  // its keys sorted, so the order in which they were added does not matter.
  EXPECT_EQ(jsoncompat::FastWriter().write(value), "{\"bi\":1,\"m\":1,\"parts\":2,\"tp\":1,\"v\":1}\n");
}

// The three conversions treat large counts differently. The leaf count keeps the low byte, so 256
// becomes 0 and 300 becomes 44, while the URL count stops at 255. The class is taken from the full
// count: 0 or 1 gives 0, 2 gives 1, 3 gives 2 and anything from 4 up gives 3, even where the leaf
// byte has wrapped to 0.
TEST_F(EmlProperties, SingleValues) {
  const struct {
    uint64_t in;
    uint8_t leaves, partsClass, urls;
  } cases[] = {{0, 0, 0, 0}, {1, 1, 0, 1}, {2, 2, 1, 2}, {3, 3, 2, 3}, {4, 4, 3, 4}, {7, 7, 3, 7},
               {255, 255, 3, 255}, {256, 0, 3, 255}, {300, 44, 3, 255}};
  for (const auto& c : cases) {
    EXPECT_EQ(emlproperties::leafPartsOf(c.in), c.leaves) << c.in;
    EXPECT_EQ(emlproperties::partsClassOf(c.in), c.partsClass) << c.in;
    EXPECT_EQ(emlproperties::urlCountOf(c.in), c.urls) << c.in;
  }
}

// Needs no breaker, because names and a header map made by hand are enough to classify.
class CharsetGroup : public TestHostFixture {};

TEST_F(CharsetGroup, NamesAndHeaders) {
  // Letter case does not matter, and "shift_jis" and "Shift-JIS" are the same charset. Group 0
  // means that no name was given, null or empty; a name outside the two special groups gives 3.
  const struct {
    const char* name;
    int32_t group;
  } names[] = {{"koi8-r", 2}, {"KOI8-U", 2}, {"windows-1251", 2}, {"shift_jis", 1}, {"Shift-JIS", 1},
               {"big5", 1},   {"gb18030", 1}, {"iso-2022-jp", 1}, {"utf-8", 3},     {"iso-8859-1", 3},
               {"", 0},       {nullptr, 0}};
  for (const auto& n : names) EXPECT_EQ(sqmdutils::classifyCharset(n.name), n.group) << (n.name ? n.name : "null");

  nsEmlComponents::HeaderMap map;
  // A map without a Content-Type header counts as unknown, just like no map at all, whereas a
  // header without a charset gives 3 below.
  EXPECT_EQ(sqmdutils::getCharsetGroup(&map), 0);
  EXPECT_EQ(sqmdutils::getCharsetGroup(nullptr), 0);
  auto* type = new nsEmlComponents::CHeaderContentType();
  ASSERT_EQ(map.add(ascommon::sstring("CONTENT-TYPE"), type), 0);
  EXPECT_EQ(sqmdutils::getCharsetGroup(&map), 3);  // no charset
  // The first element spells out std::pair so that the list has a type to deduce; the plain braces
  // after it convert to that type.
  for (const auto& [charset, group] : {std::pair{"shift_jis", 1}, {"UTF-8", 3}, {"Koi8-R", 2}}) {
    // The map holds a pointer to this header, so the next lookup sees the new charset without
    // another add.
    type->m_strCharset = charset;
    EXPECT_EQ(sqmdutils::getCharsetGroup(&map), group) << charset;
  }
  // The test made the header and frees it itself, after the last lookup that goes through the map.
  delete type;
}

}  // namespace
