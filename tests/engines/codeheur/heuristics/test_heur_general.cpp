// The general rules on real messages: non-ASCII text, the text parts'
// transfer encodings, attachment kinds, invisible HTML text and meta charsets.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engines/codeheur/heuristics/rule_world.h"
#include "engines/feature/intfeature.h"
#include "engines/feature/ustringfeature.h"

using namespace orvel_test;

namespace {

// Has no Subject, Content-Type or Content-Transfer-Encoding, so a case that depends on one of them
// has to add it. The "no subject, empty body" case relies on this and passes the list unchanged.
const std::vector<std::string> kBase = {"From: a@example.com", "To: b@example.org", "Date: Mon, 7 Dec 2026 10:00:00 +0000"};

// Takes the base list by value, so the insert changes a copy and kBase stays the same for the next
// case. Added headers follow the base ones in the order given.
std::vector<std::string> with(std::vector<std::string> headers, const std::vector<std::string>& more) {
  headers.insert(headers.end(), more.begin(), more.end());
  return headers;
}

// The text/plain part is ASCII only, so a non-ASCII hit on such a message has to come from the
// HTML text. Both arguments are pasted in without escaping: tags and quotes reach the part exactly
// as a case writes them.
std::string html(const std::string& head, const std::string& body) {
  return multipart(kBase, "alternative",
                   {{{"Content-Type: text/plain"}, "plain text"},
                    {{"Content-Type: text/html"}, "<html><head>" + head + "</head><body>" + body + "</body></html>"}});
}

// The content is the same for every attachment, so results differ only through the type and
// disposition headers. The declared base64 does not reach the encoding rules, which look at text
// parts: in FeaturesReceiveTheValue the encoding id stays 4 with an attachment beside the text.
MimePart attachment(const std::string& type, const std::string& disposition) {
  std::vector<std::string> headers;
  // An empty type drops the header altogether instead of writing an empty one. The case of an
  // attachment without Content-Type depends on that difference.
  if (!type.empty()) headers.push_back("Content-Type: " + type);
  headers.push_back("Content-Disposition: " + disposition);
  headers.push_back("Content-Transfer-Encoding: base64");
  return {headers, "QUJD"};
}

class GeneralRules : public RuleWorld {};

// The two meta charset rules are not plain opposites, which is why several messages appear under
// both. HTML without a meta tag gives MISSING 1 and EXISTING 0, but a message without an HTML part
// gives 0 for both.
TEST_F(GeneralRules, EachRuleOnItsMessages) {
  // Serves as the zero case for several rules at once, so it must stay free of non-ASCII bytes, of
  // a transfer encoding header and of an HTML part.
  const std::string plainAscii = message(with(kBase, {"Subject: hello"}), "plain words\r\n");
  // An expected id is a decimal number built from one digit per visited part. For encodings 7bit
  // gives 1, 8bit 2, base64 3, quoted-printable 4 and an unknown name 9, so 7bit followed by 8bit
  // reads 12. The COUNT rule takes distinct values instead: a single base64 part, visited twice,
  // has id 33 but count 1. For attachments the JPEG gives 2, the PDF 9 and the .bin file 1, which
  // makes 291, so reordering the parts changes the number.
  const RuleCase cases[] = {
      {"H_MAIL_HAVE_NON_ASCII_CHARS", message(with(kBase, {"Subject: =?utf-8?B?xb5sdXTDvQ==?="}), "ascii\r\n"), 1,
       "encoded non-ASCII subject"},
      {"H_MAIL_HAVE_NON_ASCII_CHARS",
       message(with(kBase, {"Subject: hi", "Content-Type: text/plain; charset=utf-8", "Content-Transfer-Encoding: 8bit"}),
               "caf\xc3\xa9\r\n"),
       1, "non-ASCII plain text"},
      {"H_MAIL_HAVE_NON_ASCII_CHARS", html("", "na\xc3\xafve"), 1, "non-ASCII HTML text"},
      {"H_MAIL_HAVE_NON_ASCII_CHARS", plainAscii, 0, "ASCII only"},
      {"H_MAIL_HAVE_NON_ASCII_CHARS", message(kBase, ""), 0, "no subject, empty body"},

      {"H_PARTS_ENCODING_COUNT",
       message(with(kBase, {"Content-Type: text/plain", "Content-Transfer-Encoding: base64"}), "aGVsbG8=\r\n"), 1,
       "single part: message and root header visited, one value"},
      {"H_PARTS_ENCODING_ID",
       message(with(kBase, {"Content-Type: text/plain", "Content-Transfer-Encoding: base64"}), "aGVsbG8=\r\n"), 33,
       "single part: both visits count"},
      {"H_PARTS_ENCODING_ID",
       message(with(kBase, {"Content-Type: text/plain", "Content-Transfer-Encoding: BASE64"}), "aGVsbG8=\r\n"), 33,
       "capitals are lower-cased"},
      {"H_PARTS_ENCODING_ID",
       message(with(kBase, {"Content-Type: text/plain", "Content-Transfer-Encoding: x-uuencode"}), "x\r\n"), 99,
       "unknown encoding"},
      {"H_PARTS_ENCODING_COUNT",
       multipart(kBase, "alternative",
                 {{{"Content-Type: text/plain", "Content-Transfer-Encoding: 7bit"}, "a"},
                  {{"Content-Type: text/html", "Content-Transfer-Encoding: 8bit"}, "<p>b</p>"}}),
       2, "two distinct encodings"},
      {"H_PARTS_ENCODING_ID",
       multipart(kBase, "alternative",
                 {{{"Content-Type: text/plain", "Content-Transfer-Encoding: 7bit"}, "a"},
                  {{"Content-Type: text/html", "Content-Transfer-Encoding: 8bit"}, "<p>b</p>"}}),
       12, "multipart root: top-level header not visited"},
      {"H_PARTS_ENCODING_ID",
       multipart(kBase, "alternative",
                 {{{"Content-Type: text/html", "Content-Transfer-Encoding: base64"}, "PHA+YjwvcD4="},
                  {{"Content-Type: text/plain", "Content-Transfer-Encoding: quoted-printable"}, "a=3Db"}}),
       43, "text/plain parts before text/html parts"},
      {"H_PARTS_ENCODING_COUNT", plainAscii, 0, "no encoding header"},
      {"H_PARTS_ENCODING_ID", plainAscii, 0, "no encoding header"},

      {"H_PARTS_ATTACH_ID",
       multipart(kBase, "mixed",
                 {{{"Content-Type: text/plain"}, "see attached"},
                  attachment("image/jpeg; name=\"photo.JPG\"", "attachment; filename=\"photo.JPG\""),
                  attachment("application/pdf", "attachment; filename=\"doc.pdf\""),
                  attachment("application/octet-stream; name=\"data.bin\"", "attachment; filename=\"data.bin\"")}),
       291, "kinds in MIME order, name from Content-Type or Content-Disposition"},
      {"H_PARTS_ATTACH_ID",
       multipart(kBase, "mixed",
                 {{{"Content-Type: text/plain"}, "x"}, attachment("image/png; name=\"a.png\"", "inline; filename=\"a.png\""),
                  attachment("application/zip; name=\"a.zip\"", "attachment")}),
       0, "inline, and attachment without parameters, contribute nothing"},
      {"H_PARTS_ATTACH_ID",
       multipart(kBase, "mixed", {{{"Content-Type: text/plain"}, "x"}, attachment("", "attachment; filename=\"a.exe\"")}),
       0, "an attachment without Content-Type contributes nothing"},
      {"H_PARTS_ATTACH_ID",
       multipart(kBase, "mixed", {{{"Content-Type: text/plain"}, "x"}, attachment("application/x-stuff", "attachment; size=3")}),
       1, "no file name: digit 1"},

      {"H_HTML_HAS_INVISIBLE_TEXT", html("", "shown <span style=\"display:none\">hidden words here</span>"), 1,
       "hidden span"},
      {"H_HTML_HAS_INVISIBLE_TEXT", html("", "all of it shown"), 0, "nothing hidden"},
      {"H_HTML_HAS_INVISIBLE_TEXT", plainAscii, 0, "no HTML part"},

      {"H_HTML_META_CHARSET_EXISTING", html("<meta http-equiv=\"Content-Type\" content=\"text/html\">", "x"), 1,
       "http-equiv content-type without charset"},
      {"H_HTML_META_CHARSET_MISSING", html("<meta http-equiv=\"Content-Type\" content=\"text/html\">", "x"), 0,
       "http-equiv content-type without charset"},
      {"H_HTML_META_CHARSET_EXISTING", html("<meta http-equiv=\"content\" content=\"x\">", "x"), 1,
       "a leading piece of content-type"},
      {"H_HTML_META_CHARSET_EXISTING", html("<meta http-equiv=\"content-type-x\" content=\"x\">", "x"), 0,
       "longer http-equiv does not count"},
      {"H_HTML_META_CHARSET_EXISTING", html("<meta name=\"x\" content=\"text/html; charset=utf-8\">", "x"), 1,
       "charset in content"},
      {"H_HTML_META_CHARSET_EXISTING", html("<meta charset=\"utf-8\">", "x"), 1, "charset attribute"},
      {"H_HTML_META_CHARSET_EXISTING", html("<meta name=\"author\" content=\"someone\">", "x"), 0,
       "name and content without charset"},
      {"H_HTML_META_CHARSET_MISSING", html("<meta name=\"author\" content=\"someone\">", "x"), 1,
       "name and content without charset"},
      {"H_HTML_META_CHARSET_MISSING", html("", "x"), 1, "HTML without meta"},
      {"H_HTML_META_CHARSET_EXISTING", html("", "x"), 0, "HTML without meta"},
      {"H_HTML_META_CHARSET_MISSING", plainAscii, 0, "no HTML part"},
      {"H_HTML_META_CHARSET_EXISTING", plainAscii, 0, "no HTML part"},
  };
  expectAll(cases);
}

TEST_F(GeneralRules, FeaturesReceiveTheValue) {
  // The text body is ASCII as sent and becomes non-ASCII only once the quoted-printable is
  // decoded, so the first rule hits only if it reads decoded text.
  const std::string m = multipart(kBase, "mixed",
                                  {{{"Content-Type: text/plain", "Content-Transfer-Encoding: quoted-printable"}, "caf=C3=A9"},
                                   attachment("application/pdf; name=\"a.pdf\"", "attachment; filename=\"a.pdf\"")});
  // One context serves all the calls below, so the later rules run on a context that earlier rules
  // have already used.
  void* ctx = context(m);
  // Starts at -1, which is not a result of the rules run here, so reading 1 after the first call
  // shows that the rule stored its value.
  CIntFeature number(-1);
  EXPECT_EQ(rule("H_MAIL_HAVE_NON_ASCII_CHARS", ctx, &number), 1.0f);
  EXPECT_EQ(number.getValue(), 1);
  EXPECT_EQ(rule("H_PARTS_ENCODING_COUNT", ctx, &number), 1.0f);
  EXPECT_EQ(number.getValue(), 1);
  // The id rules store their digits as text while still returning them as a number, so they need a
  // string feature where the two rules above take an integer one.
  CUtf8StringFeature text;
  EXPECT_EQ(rule("H_PARTS_ENCODING_ID", ctx, &text), 4.0f);
  EXPECT_STREQ(text.getValue().c_str(), "4");
  // The feature still holds "4" from the call before; reading "9" rather than "49" shows that a
  // store replaces the old text.
  EXPECT_EQ(rule("H_PARTS_ATTACH_ID", ctx, &text), 9.0f);
  EXPECT_STREQ(text.getValue().c_str(), "9");
  // A feature of the wrong kind is a failing store.
  EXPECT_THROW(rule("H_PARTS_ATTACH_ID", ctx, &number), ASException);
}

// The limit is compared with the number built so far, before the next digit is added, so the size
// of the digits decides how many fit. The float literals cannot hold all these digits: 99999999
// rounds to 100000000 and 111111111 to 111111112. The comparison still tells eight digits from
// nine, but not a change in the last one.
TEST_F(GeneralRules, DigitStringsStopBeforeOverflow) {
  // Gives n digits for n parts, because a multipart root adds none of its own. The parts are
  // identical, so the order of visits cannot affect the result.
  auto parts = [](int n, const std::string& encoding) {
    std::vector<MimePart> out;
    for (int i = 0; i < n; ++i)
      out.push_back({{"Content-Type: text/plain", "Content-Transfer-Encoding: " + encoding}, "x"});
    return multipart(kBase, "mixed", out);
  };
  // Nine unknown encodings: the ninth 9 is dropped (99999999 is past 21474836).
  EXPECT_EQ(rule("H_PARTS_ENCODING_ID", parts(9, "x-a")), 99999999.0f);
  // Nine 7bit parts: 11111111 is still below it, so the ninth digit is kept.
  EXPECT_EQ(rule("H_PARTS_ENCODING_ID", parts(9, "7bit")), 111111111.0f);
}

// A null context makes the rule throw instead of returning 0. The cast passes the null as a
// context pointer, not as message text, which rule also accepts.
TEST_F(GeneralRules, TheFrame) {
  EXPECT_THROW(rule("H_PARTS_ATTACH_ID", static_cast<ContextInterface*>(nullptr)), ASException);
}

}  // namespace
