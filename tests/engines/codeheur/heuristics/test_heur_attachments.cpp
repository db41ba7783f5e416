// Attachment rules: file-name extensions, sniffed formats, MIME types and
// empty binary parts.
#include <gtest/gtest.h>

#include <string>

#include "engines/codeheur/heuristics/body_world.h"
#include "engines/feature/intfeature.h"

using namespace orvel_test;

namespace {

// Checks the attachment rules on real multipart messages, first with the fixture's own helper and
// then through contexts made by hand. The second test replays the first one's table with one
// context kept across messages and engines, so a new row is covered by both.
class Attachments : public BodyWorld {};

// Bytes the content sniffer names.
const std::string kIso = std::string("CD001") + std::string(40, 'x');
const std::string kRtf = "{\\rtf1\\ansi hello}";
const std::string kPdf = "%PDF-1.4 hello";
const std::string kExe = "MZ" + std::string(40, 'x');
// The length is given because the bytes contain NULs; built from a bare literal, the string would
// end after the "L".
const std::string kLnk = std::string("L\0\0\0\x01\x14\x02\0", 8) + std::string(40, 'x');
// Carries no signature like the samples above, so in rows that use it the hits come from the name
// or the MIME type.
const std::string kText = "plain words of an attachment";

struct Attachment {
  std::string contentType;  // the whole header value
  std::string disposition;  // empty: no header
  std::string data;
};

// Puts the attachment after a fixed text part in a multipart/mixed message with the boundary "m".
// The data goes in as it is, with no transfer encoding, so it must not contain a line starting
// with "--m".
std::string withAttachment(const Attachment& a) {
  std::string part = "--m\r\nContent-Type: " + a.contentType + "\r\n";
  if (!a.disposition.empty()) part += "Content-Disposition: " + a.disposition + "\r\n";
  // The CRLF after the data belongs to the boundary that follows, by the MIME rules, so the part's
  // content is exactly the given bytes.
  part += "\r\n" + a.data + "\r\n";
  return message({"From: a@example.com", "To: b@example.org", "Subject: s", "MIME-Version: 1.0",
                  "Content-Type: multipart/mixed; boundary=\"m\""},
                 "--m\r\nContent-Type: text/plain\r\n\r\nsee the file\r\n" + part + "--m--\r\n");
}
Attachment named(const std::string& name, const std::string& data) {
  return {"application/octet-stream; name=\"" + name + "\"", "", data};
}
Attachment unnamed(const std::string& data) { return {"application/octet-stream", "", data}; }

// The order matters: hits are compared as vectors, so the expected lists in the table have to name
// their rules in this order.
const std::vector<std::string> kRules = {"H_CT_FILE_DOT_ARCHIVE", "H_CT_ATTACHED_IMAGE",  "H_CT_HAS_ATTACHMENT",
                                         "H_CT_ATTACHED_ARCHIVE", "H_CT_ATTACHED_OFFICE", "H_CT_ATTACHED_SCRIPT",
                                         "H_CT_ATTACHED_PDF",     "H_CT_ATTACHED_HTML"};

struct NamedCase {
  Attachment attachment;
  // The complete list of hits; a rule missing here is thereby expected not to hit.
  std::vector<std::string> hits;
};
const NamedCase kNamedCases[] = {
      {named("Report.PDF", kText), {"H_CT_HAS_ATTACHMENT", "H_CT_ATTACHED_PDF"}},  // the name is lower-cased
      {named("report.pdf", kRtf), {"H_CT_HAS_ATTACHMENT", "H_CT_ATTACHED_OFFICE", "H_CT_ATTACHED_PDF"}},
      {{"application/pdf", "", kText}, {"H_CT_ATTACHED_PDF"}},
      {unnamed(kPdf), {"H_CT_ATTACHED_PDF"}},
      {{"application/octet-stream", "attachment; filename=\"photo.jpg\"", kText}, {"H_CT_ATTACHED_IMAGE"}},
      {named("notes.txt", kText), {"H_CT_HAS_ATTACHMENT"}},
      {named("readme", kText), {}},
      {named("file.", kText), {"H_CT_HAS_ATTACHMENT"}},
      {named("backup.r07", kText), {"H_CT_HAS_ATTACHMENT", "H_CT_ATTACHED_ARCHIVE"}},
      {named("backup.r7", kText), {"H_CT_HAS_ATTACHMENT"}},
      {named("backup.rar7", kText), {"H_CT_HAS_ATTACHMENT"}},
      {named("backup.tar.gz", kText), {"H_CT_HAS_ATTACHMENT", "H_CT_ATTACHED_ARCHIVE"}},
      {unnamed(kIso), {"H_CT_ATTACHED_ARCHIVE"}},
      {named("image", kIso), {}},  // a name without "." is not sniffed for archives
      {named("disk.bin", kIso), {"H_CT_HAS_ATTACHMENT", "H_CT_ATTACHED_ARCHIVE"}},
      {named("document", kRtf), {"H_CT_ATTACHED_OFFICE"}},
      {named("sheet.xlsx", kText), {"H_CT_HAS_ATTACHMENT", "H_CT_ATTACHED_OFFICE"}},
      {named("run.vbs", kText), {"H_CT_HAS_ATTACHMENT", "H_CT_ATTACHED_SCRIPT"}},
      {unnamed(kExe), {"H_CT_ATTACHED_SCRIPT"}},
      {unnamed(kLnk), {"H_CT_ATTACHED_SCRIPT"}},
      {named("invoice.pdf.exe", kText),
       {"H_CT_FILE_DOT_ARCHIVE", "H_CT_HAS_ATTACHMENT", "H_CT_ATTACHED_SCRIPT"}},
      {named("photo.jpg.zip", kText), {"H_CT_FILE_DOT_ARCHIVE", "H_CT_HAS_ATTACHMENT", "H_CT_ATTACHED_ARCHIVE"}},
      {named(".pdf.zip", kText), {"H_CT_FILE_DOT_ARCHIVE", "H_CT_HAS_ATTACHMENT", "H_CT_ATTACHED_ARCHIVE"}},
      {named("invoice.pdf.7z", kText), {"H_CT_HAS_ATTACHMENT", "H_CT_ATTACHED_ARCHIVE"}},
      {named("pdf.zip", kText), {"H_CT_HAS_ATTACHMENT", "H_CT_ATTACHED_ARCHIVE"}},
      {named("photo.tif.zip", kText), {"H_CT_HAS_ATTACHMENT", "H_CT_ATTACHED_ARCHIVE"}},
      {named("page.php", kText), {"H_CT_HAS_ATTACHMENT"}},
      {named("link.url", kText), {"H_CT_HAS_ATTACHMENT", "H_CT_ATTACHED_HTML"}},
      {named("page.html", kText), {"H_CT_HAS_ATTACHMENT", "H_CT_ATTACHED_HTML"}},
};

TEST_F(Attachments, NamesFormatsAndTypes) {
  for (const NamedCase& c : kNamedCases) {
    CEmlItem* it = brokenItem(withAttachment(c.attachment));
    EXPECT_EQ(hits(kRules, it), c.hits) << c.attachment.contentType << " | " << c.attachment.disposition;
  }
}

// The rules share what they read of the parts through the context: one
// context answers as a new one per rule, in either order, and a context
// moved to the next message or asked by another engine reads that message
// or engine afresh.
TEST_F(Attachments, OneContextAnswersAsANewContextPerRule) {
  // A second engine, used below on a context the fixture's engine has already filled.
  CCodeHeurEngine other;
  // Declared outside the loop on purpose, so that whatever it holds from one message is still
  // there when the next one arrives.
  CEmlContextInterface shared;
  for (const NamedCase& c : kNamedCases) {
    SCOPED_TRACE(c.attachment.contentType + " | " + c.attachment.disposition);
    CEmlItem* it = brokenItem(withAttachment(c.attachment));
    // Moves the context to the new item; an answer left over from the previous row would show up
    // as a wrong list below.
    shared.SetStructs(it);
    // The handle is a void pointer, so the cast to the base class must come first: the address of
    // a base part may differ from that of the whole object.
    void* handle = static_cast<ContextInterface*>(&shared);
    std::vector<std::string> forward, backward, byOther;
    for (const std::string& rule : kRules)
      if (engine_._evaluate(rule.c_str(), handle, nullptr) != 0.0f) forward.push_back(rule);
    // Asks the rules last to first, but inserts each hit at the front, which brings the list back
    // into table order for the comparison.
    for (auto rule = kRules.rbegin(); rule != kRules.rend(); ++rule)
      if (engine_._evaluate(rule->c_str(), handle, nullptr) != 0.0f) backward.insert(backward.begin(), *rule);
    // Runs after both passes of the first engine, when the context has most to carry over.
    for (const std::string& rule : kRules)
      if (other._evaluate(rule.c_str(), handle, nullptr) != 0.0f) byOther.push_back(rule);
    EXPECT_EQ(forward, c.hits);
    EXPECT_EQ(backward, c.hits);
    EXPECT_EQ(byOther, c.hits);
  }
}

// A part counts when its binary content is empty, and two such parts still answer 1, not 2. A part
// with data answers 0, and so does an empty nested multipart, which is a container and not a
// binary part.
TEST_F(Attachments, EmptyBinaryParts) {
  struct Case {
    std::string body;
    float hit;
  } cases[] = {
      {"--m\r\nContent-Type: application/octet-stream\r\n\r\n\r\n--m--\r\n", 1},
      {"--m\r\nContent-Type: application/octet-stream\r\n\r\n\r\n"
       "--m\r\nContent-Type: application/octet-stream\r\n\r\n\r\n--m--\r\n",
       1},
      {"--m\r\nContent-Type: application/octet-stream\r\n\r\ndata\r\n--m--\r\n", 0},
      {"--m\r\nContent-Type: multipart/mixed; boundary=\"n\"\r\n\r\n--n--\r\n--m--\r\n", 0},
  };
  for (const Case& c : cases) {
    CEmlItem* it = brokenItem(message({"From: a@example.com", "To: b@example.org", "Subject: s",
                                       "MIME-Version: 1.0", "Content-Type: multipart/mixed; boundary=\"m\""},
                                      c.body));
    CEmlContextInterface context;
    context.SetStructs(it);
    // Starts at 7, which no case expects, so both the 1 and the 0 must really have been stored.
    CIntFeature feature(7);
    // Goes through callHeuristic with the engine passed as an argument, where the tests above use
    // _evaluate.
    EXPECT_EQ(engine_.callHeuristic("H_MAIL_HAS_EMPTY_ATTACHMENT", &engine_, static_cast<ContextInterface*>(&context),
                                    &feature),
              c.hit)
        << c.body;
    EXPECT_EQ(feature.getValue(), static_cast<int>(c.hit)) << c.body;
  }
}

}  // namespace
