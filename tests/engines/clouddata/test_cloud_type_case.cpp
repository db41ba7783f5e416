// Media types are case-insensitive: a message whose Content-Type is written
// in capitals is broken, and gets its cloud-query properties, as its
// lower-case twin does. The header object keeps the type as written.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "engines/htmlparser/header.h"
#include "engines/htmlparser/part.h"
#include "engines/htmlparser/parts_container.h"
#include "cloud_world.h"

using namespace orvel_test;

namespace {

// Breaks messages that differ only in the letter case of their Content-Type and compares what
// comes out. breakWith turns a type and a body into a Broken, which holds the property snapshot,
// the part list and the header's own spelling. A test can then demand that the first two agree
// across spellings while the third follows the input. Each test applies the breaker before it
// breaks its first message.
class CloudTypeCase : public CloudWorld {
 protected:
  struct Broken {
    std::map<uint32_t, std::string> properties;
    std::vector<std::string> partTypes;  // kind code and content type of each part
    std::string headerType;              // the root header object's type
  };

  // Snapshots the last entry of boxes_ straight after brokenItem, so the properties belong to the
  // message just broken. The parts and the header are then read from that same item.
  Broken breakWith(const std::string& type, const std::string& body) {
    const std::string text = message({"From: Ann <ann@example.com>", "To: bob@example.org", "Subject: your order",
                                      "MIME-Version: 1.0", "Content-Type: " + type + "; charset=utf-8"},
                                     body);
    CEmlItem* it = brokenItem(text);
    Broken out;
    out.properties = snapshot(*boxes_.back());
    nsBreakerStructs::CPartsContainer* container = parts(it);
    // A fatal assertion returns without a value and cannot be used in a function that returns a
    // Broken. The check is therefore non-fatal, and the if below keeps a null container from being
    // read.
    EXPECT_NE(container, nullptr);
    if (container)
      for (uint64_t i = 0; i < container->getParts()->getSize(); ++i) {
        const nsEmlComponents::CPart* part = container->getParts()->getAt(i);
        // A part without a body gets kind 0 here, so the entry can still be built.
        out.partTypes.push_back(std::to_string(part->m_pBody ? part->m_pBody->getType() : 0) + " " +
                                textOf(part->m_mbsContentType));
      }
    // Any step may find nothing: no header map, no such key, or a header object of another class.
    // headerType then stays empty, and the test's comparison with the written type fails.
    if (nsEmlComponents::HeaderMap* map = headers(it))
      if (nsEmlComponents::CHeader** found = map->lookup(ascommon::sstring("CONTENT-TYPE")))
        if (auto* ct = dynamic_cast<nsEmlComponents::CHeaderContentType*>(*found))
          out.headerType = textOf(ct->m_strType);
    return out;
  }
};

const std::string kPlainBody =
    "Hello Bob,\r\n\r\nyour order ships today. Track it at https://track.example.com/o/4711\r\n"
    "or ask at orders@example.com. Our mirror is 198.51.100.80.\r\n";
const std::string kHtmlBody =
    "<html><body><p>Hello Bob, your order ships today.</p>\r\n"
    "<p><a href=\"https://track.example.com/o/4711\">Track it</a> or "
    "<a href=\"mailto:orders@example.com\">ask us</a>.</p>\r\n"
    "<img src=\"https://img.example.com/logo.png\" width=\"60\" height=\"20\"></body></html>\r\n";

TEST_F(CloudTypeCase, TheTopLevelTypeInAnyCaseBreaksAsItsLowerCaseTwin) {
  ASSERT_EQ(applyBreaker(), 0);
  struct Case {
    std::string body;
    std::vector<std::string> types;  // the lower-case form first
    std::string kind;                // the root part's kind and decision type
  } cases[] = {
      {kPlainBody, {"text/plain", "TEXT/PLAIN", "Text/Plain"}, "52 text/plain"},
      {kHtmlBody, {"text/html", "TEXT/HTML", "Text/HTML"}, "53 text/html"},
  };
  for (const Case& c : cases) {
    const Broken twin = breakWith(c.types[0], c.body);
    ASSERT_EQ(twin.partTypes, std::vector<std::string>{c.kind});
    // Two empty maps would also compare equal, so the reference must hold a real set of properties
    // first.
    EXPECT_GT(twin.properties.size(), 20u);
    // The lower-case form is broken a second time here, which also shows that two runs over the
    // same text agree.
    for (const std::string& type : c.types) {
      SCOPED_TRACE(type);
      const Broken b = breakWith(type, c.body);
      EXPECT_EQ(b.partTypes, twin.partTypes);
      EXPECT_EQ(b.headerType, type);  // kept as written
      EXPECT_EQ(b.properties, twin.properties);
    }
  }
}

// A multipart root in capitals is a multipart node, whatever case its
// children are written in.
TEST_F(CloudTypeCase, AMultipartRootInCapitalsKeepsItsChildren) {
  ASSERT_EQ(applyBreaker(), 0);
  // Both body texts end in a line break, so each delimiter that follows starts on a line of its
  // own.
  const auto multipart = [](const std::string& root, const std::string& plain, const std::string& html) {
    return message({"From: Ann <ann@example.com>", "To: bob@example.org", "Subject: your order", "MIME-Version: 1.0",
                    "Content-Type: " + root + "; boundary=\"b1\""},
                   "--b1\r\nContent-Type: " + plain + "; charset=utf-8\r\n\r\n" + kPlainBody +
                       "--b1\r\nContent-Type: " + html + "; charset=utf-8\r\n\r\n" + kHtmlBody + "--b1--\r\n");
  };
  CEmlItem* lower = brokenItem(multipart("multipart/alternative", "text/plain", "text/html"));
  // Taken before the next message is broken, because boxes_.back() is read again for that one.
  const std::map<uint32_t, std::string> expected = snapshot(*boxes_.back());
  CEmlItem* upper = brokenItem(multipart("MULTIPART/ALTERNATIVE", "TEXT/PLAIN", "Text/Html"));
  EXPECT_EQ(snapshot(*boxes_.back()), expected);
  for (CEmlItem* it : {lower, upper}) {
    nsBreakerStructs::CPartsContainer* container = parts(it);
    ASSERT_NE(container, nullptr);
    // One node for the multipart root and one for each of its two children, with the root at index
    // 0.
    ASSERT_EQ(container->getParts()->getSize(), 3u);
    EXPECT_EQ(container->getParts()->getAt(0)->m_pBody->getType(), nsEmlComponents::PART_TYPE_MULTIPART);
    EXPECT_EQ(textOf(container->getParts()->getAt(0)->m_mbsContentType), "multipart/alternative");
  }
}

}  // namespace
