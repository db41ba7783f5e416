// libstowkit.so through its exported entries and interface objects, loaded
// by path as the plug-in loads it: the corpus round trip, structure, header
// delivery and changes, ownership of trees and content blocks.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "runtime/library_suite.h"
#include "runtime/stowkit_binding.h"

using orvel_test::allEntities;
using orvel_test::bodyOf;
using orvel_test::childrenOf;
using orvel_test::contentTypeOf;
using orvel_test::Header;
using orvel_test::headersOf;
using orvel_test::headerValue;
using orvel_test::StowkitBinding;
using orvel_test::TreeHandle;

namespace {

std::string crlf(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

size_t occurrences(const std::string& text, const std::string& what) {
  size_t count = 0;
  for (size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1)) ++count;
  return count;
}

class Stowkit : public orvel_test::LibrarySuite<StowkitBinding> {
 protected:
  static void SetUpTestSuite() { bind(ORVEL_LIB_STOWKIT); }
  void SetUp() override {
    ASSERT_TRUE(lib_->loaded()) << ascommon::platform::libraryErrorText();
    ASSERT_NE(packer(), nullptr);
  }
  static IMessagePacker* packer() { return lib_->packer; }
};

const std::string kMultipart = crlf(
    "From: a@example.com\n"
    "Subject: parts\n"
    "Content-Type: multipart/mixed; boundary=\"outer\"\n"
    "\n"
    "This is the preamble.\n"
    "--outer\n"
    "Content-Type: text/plain; charset=us-ascii\n"
    "\n"
    "first part\n"
    "--outer\n"
    "Content-Type: multipart/alternative; boundary=inner\n"
    "\n"
    "--inner\n"
    "Content-Type: text/plain\n"
    "\n"
    "plain\n"
    "--inner\n"
    "Content-Type: text/html\n"
    "\n"
    "<p>html</p>\n"
    "--inner--\n"
    "--outer--\n"
    "This is the epilogue.\n");

// ---------------------------------------------------------------------------
// Entries and the packer object

TEST_F(Stowkit, ExportsTwoEntriesAndHandsOutOneMimePacker) {
  EXPECT_NE(lib_->request, nullptr);
  EXPECT_NE(lib_->release, nullptr);
  EXPECT_NE(packer()->IsKind(stowkit::kPackerKindMime), 0);
  EXPECT_EQ(packer()->IsKind(2), 0);
  EXPECT_EQ(packer()->GetVersion(), stowkit::kApiVersion);

  void* again = nullptr;
  EXPECT_NE(lib_->request(stowkit::kPackerKindMime, &again), 0);
  EXPECT_EQ(again, static_cast<void*>(packer()));  // one object serves every caller
  lib_->release(&again);
  EXPECT_EQ(again, nullptr);
  EXPECT_NE(packer()->IsKind(stowkit::kPackerKindMime), 0);  // still alive for the others

  void* other = reinterpret_cast<void*>(1);
  EXPECT_EQ(lib_->request(2, &other), 0);
  EXPECT_EQ(other, nullptr);
  EXPECT_EQ(lib_->request(stowkit::kPackerKindMime, nullptr), 0);

  // The implementation stays inside the library.
  EXPECT_EQ(lib_->symbol("_ZTVN7stowkit6EntityE"), nullptr);
  EXPECT_EQ(lib_->symbol("_ZN7stowkit16base64DecodeEPKcmPc"), nullptr);
}

TEST_F(Stowkit, OptionsAndCaps) {
  int64_t value = -1;
  EXPECT_EQ(packer()->SetOption(stowkit::kOptWideHeaders, 0), 0);  // the loader's call
  EXPECT_EQ(packer()->GetOption(stowkit::kOptWideHeaders, &value), 0);
  EXPECT_EQ(value, 0);
  EXPECT_EQ(packer()->GetOption(stowkit::kOptMaxDepth, &value), 0);
  EXPECT_EQ(value, stowkit::kMaxDepth);
  EXPECT_EQ(packer()->GetOption(stowkit::kOptMaxEntities, &value), 0);
  EXPECT_EQ(value, stowkit::kMaxEntities);
  EXPECT_EQ(packer()->GetOption(77, &value), stowkit::kStowkitErrInvalid);
  EXPECT_EQ(packer()->SetOption(77, 1), stowkit::kStowkitErrInvalid);
  EXPECT_EQ(packer()->GetOption(stowkit::kOptMaxDepth, nullptr), stowkit::kStowkitErrNull);
  TreeHandle tree(packer(), "Subject: x\n\nbody\n");
  EXPECT_EQ(packer()->Command(99, tree.root(), nullptr, 0), stowkit::kStowkitErrInvalid);
  EXPECT_EQ(packer()->Command(stowkit::kCmdForceText, nullptr, nullptr, 0), stowkit::kStowkitErrNull);
}

// ---------------------------------------------------------------------------
// Corpus

// Reads the whole tree the way the breakers do; the result is a text that a
// second walk must reproduce exactly.
std::string walk(IMimeEntity* root) {
  std::string trace;
  for (IMimeEntity* e : allEntities(root)) {
    trace += "[" + contentTypeOf(e) + " d" + std::to_string(e->GetDepth()) + "]";
    const std::vector<Header> headers = headersOf(e);
    EXPECT_EQ(static_cast<int32_t>(headers.size()), e->GetHeaderCount());
    uint32_t maxName = 0, maxValue = 0;
    e->GetHeaderLimits(&maxName, &maxValue);
    for (const Header& h : headers) {
      EXPECT_FALSE(h.name.empty());
      EXPECT_LE(h.name.size(), maxName);
      EXPECT_LE(h.value.size(), maxValue);
      EXPECT_EQ(h.value.find_first_of("\r\n"), std::string::npos) << h.name;
      trace += h.name + "=" + h.value + "\n";
    }
    const std::string body = bodyOf(e);
    EXPECT_EQ(static_cast<int32_t>(body.size()), e->GetBody(nullptr, 0, 0));
    trace += "body " + std::to_string(body.size()) + "\n";
  }
  return trace;
}

TEST_F(Stowkit, EveryCorpusMessageUnpacksWalksDecodesAndRepacksByteForByte) {
  const auto messages = orvel_test::testMessages();
  ASSERT_GE(messages.size(), orvel_test::expectedMessageCount());
  ASSERT_FALSE(messages.empty());
  for (const auto& path : messages) {
    SCOPED_TRACE(path.filename().string());
    const std::string message = orvel_test::readFile(path);
    ASSERT_FALSE(message.empty());
    TreeHandle tree(packer(), message);
    ASSERT_TRUE(tree);
    uint32_t size = 0;
    EXPECT_EQ(tree->GetSize(&size), 0);
    EXPECT_EQ(size, message.size());
    const std::string first = walk(tree.root());
    EXPECT_EQ(walk(tree.root()), first);  // the iterators restart
    EXPECT_EQ(tree.content(), message);
    // Changing a header of every entity and repacking gives a message that
    // parses to the same structure with the change in place.
    for (IMimeEntity* e : allEntities(tree.root())) EXPECT_EQ(e->SetHeader("X-Walked", "yes", 1), 0);
    const std::string changed = tree.content();
    TreeHandle again(packer(), changed);
    const auto before = allEntities(tree.root());
    const auto after = allEntities(again.root());
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < after.size(); ++i) {
      EXPECT_EQ(contentTypeOf(after[i]), contentTypeOf(before[i]));
      EXPECT_EQ(headerValue(after[i], "x-walked"), "yes");
      // (An encapsulated message's body holds the changed inner header block.)
      if (before[i]->GetChildCount() == 0) {
        EXPECT_EQ(bodyOf(after[i]), bodyOf(before[i]));
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Structure

TEST_F(Stowkit, NestedMultipartWithPreambleAndEpilogue) {
  TreeHandle tree(packer(), kMultipart);
  ASSERT_TRUE(tree);
  EXPECT_EQ(contentTypeOf(tree.root()), "multipart/mixed");
  EXPECT_EQ(tree->GetParent(), nullptr);
  const auto parts = childrenOf(tree.root());
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(contentTypeOf(parts[0]), "text/plain");
  EXPECT_EQ(bodyOf(parts[0]), "first part");  // the break before a delimiter belongs to it
  EXPECT_EQ(parts[0]->GetParent(), tree.root());
  EXPECT_EQ(parts[0]->GetDepth(), 1);
  const auto alternatives = childrenOf(parts[1]);
  ASSERT_EQ(alternatives.size(), 2u);
  EXPECT_EQ(alternatives[1]->GetDepth(), 2);
  EXPECT_EQ(contentTypeOf(alternatives[1]), "text/html");
  EXPECT_EQ(bodyOf(alternatives[0]), "plain");
  EXPECT_EQ(bodyOf(alternatives[1]), "<p>html</p>");
  // A multipart's own content is its preamble and its epilogue.
  EXPECT_EQ(bodyOf(tree.root()), "This is the preamble.\r\nThis is the epilogue.\r\n");
  EXPECT_EQ(bodyOf(parts[1]), "");
  // The raw body is the body as it stands.
  const size_t bodyStart = kMultipart.find("\r\n\r\n") + 4;
  EXPECT_EQ(bodyOf(tree.root(), stowkit::kBodyRaw), kMultipart.substr(bodyStart));
  uint64_t start = 0, body = 0, end = 0;
  EXPECT_EQ(parts[0]->GetOffsets(&start, &body, &end), 0);
  EXPECT_EQ(kMultipart.substr(start, end - start), crlf("Content-Type: text/plain; charset=us-ascii\n\nfirst part"));
  EXPECT_EQ(body, kMultipart.find("first part"));
  for (IMimeEntity* e : allEntities(tree.root())) {
    EXPECT_EQ(packer()->Command(stowkit::kCmdForceText, e, nullptr, 0), 0);
    EXPECT_EQ(packer()->Command(stowkit::kCmdMissingCloseBoundary, e, nullptr, 0), 0);
  }
  EXPECT_NE(tree->GetFlags() & stowkit::kFlagSplit, 0u);
  char boundary[16];
  EXPECT_EQ(parts[1]->GetParameter("BOUNDARY", boundary, sizeof boundary), 5);
  EXPECT_STREQ(boundary, "inner");
  EXPECT_EQ(parts[0]->GetParameter("boundary", boundary, sizeof boundary), -1);
}

TEST_F(Stowkit, MissingClosingBoundaryRunsTheLastPartToTheEnd) {
  // The inner multipart lacks its closing delimiter; the outer one is closed.
  const std::string message = crlf(
      "Content-Type: multipart/mixed; boundary=A\n\n"
      "--A\nContent-Type: multipart/related; boundary=B\n\n"
      "--B\nContent-Type: text/plain\n\none\n"
      "--B\nContent-Type: text/plain\n\ntwo\n"
      "--A\nContent-Type: text/plain\n\nthree\n"
      "--A--\n");
  TreeHandle tree(packer(), message);
  const auto parts = childrenOf(tree.root());
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(packer()->Command(stowkit::kCmdMissingCloseBoundary, tree.root(), nullptr, 0), 0);
  EXPECT_EQ(packer()->Command(stowkit::kCmdMissingCloseBoundary, parts[0], nullptr, 0), 1);
  const auto inner = childrenOf(parts[0]);
  ASSERT_EQ(inner.size(), 2u);
  EXPECT_EQ(bodyOf(inner[1]), "two");  // ends at the outer delimiter
  EXPECT_EQ(bodyOf(parts[1]), "three");

  // A truncated message: the last part runs to the end of the data.
  const std::string truncated = crlf("Content-Type: multipart/mixed; boundary=A\n\n--A\n\nfirst\n--A\n\nsecond, cut");
  TreeHandle cut(packer(), truncated);
  EXPECT_EQ(packer()->Command(stowkit::kCmdMissingCloseBoundary, cut.root(), nullptr, 0), 1);
  const auto cutParts = childrenOf(cut.root());
  ASSERT_EQ(cutParts.size(), 2u);
  EXPECT_EQ(bodyOf(cutParts[1]), "second, cut");
  EXPECT_EQ(cut.content(), truncated);
}

TEST_F(Stowkit, UnsplittableMultipartIsOneForcedTextPart) {
  struct Case {
    const char* name;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"no boundary parameter", "Content-Type: multipart/mixed\n\n--x\nContent-Type: text/plain\n\nhi\n--x--\n"},
      {"boundary never occurs",
       "Content-Type: multipart/mixed; boundary=\"abc123\"\n\nintro\n--abc123x\nContent-Type: application/zip\n\nPK\n"},
      {"empty boundary", "Content-Type: multipart/mixed; boundary=\"\"\n\n--\n\nx\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TreeHandle tree(packer(), c.message);
    EXPECT_EQ(tree->HasChildren(), 0);
    EXPECT_EQ(packer()->Command(stowkit::kCmdForceText, tree.root(), nullptr, 0), 1);
    EXPECT_EQ(packer()->Command(stowkit::kCmdMissingCloseBoundary, tree.root(), nullptr, 0), 0);
    EXPECT_EQ(bodyOf(tree.root()), c.message.substr(c.message.find("\n\n") + 2));
    EXPECT_EQ(tree.content(), c.message);
  }
  // A text/html part is never forced.
  TreeHandle html(packer(), "Content-Type: text/html\n\n<b>x</b>");
  EXPECT_EQ(packer()->Command(stowkit::kCmdForceText, html.root(), nullptr, 0), 0);
}

// The media type, the boundary read after it and the transfer encoding, as
// senders spell them: any case, comments and blanks between the tokens,
// other parameters around the boundary, characters no token holds.
TEST_F(Stowkit, ContentTypeBoundaryAndEncodingReadLeniently) {
  const std::string parts = "\n\n--b\n\none\n--b\n\ntwo\n--b--\n";
  struct Case {
    const char* contentType;
    const char* type;
    size_t children;
  };
  const Case cases[] = {
      {"multipart/mixed; boundary=b", "multipart/mixed", 2},
      {"MultiPart/MIXED; BOUNDARY=\"b\"", "multipart/mixed", 2},
      {" (a comment) multipart (x) / (y) alternative (z) ;boundary=b", "multipart/alternative", 2},
      {"multipart/mixed; charset=x; xboundary=c; boundary=b; boundary=c", "multipart/mixed", 2},
      {"multipart/mixed; boundary=c; boundary=b", "multipart/mixed", 0},
      {"multipart/mi@xed; boundary=b", "multipart/mi", 2},
      {"multipart/related;boundary=b(comment)", "multipart/related", 0},
      {"multipart/mixed boundary=b", "multipart/mixed", 2},
      {"multipart/mixed; boundary", "multipart/mixed", 0},
      {"multi\x7fpart/mixed; boundary=b", "text/plain", 0},
      {"/mixed; boundary=b", "text/plain", 0},
      {"multipart/; boundary=b", "text/plain", 0},
      {"multipart/\xc3\xa9; boundary=b", "text/plain", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.contentType);
    TreeHandle tree(packer(), std::string("Content-Type: ") + c.contentType + parts);
    EXPECT_EQ(contentTypeOf(tree.root()), c.type);
    EXPECT_EQ(childrenOf(tree.root()).size(), c.children);
  }
  const std::pair<const char*, int32_t> encodings[] = {
      {"base64", stowkit::kEncodingBase64},
      {"BASE64", stowkit::kEncodingBase64},
      {" (c) Quoted-Printable (d)", stowkit::kEncodingQuotedPrintable},
      {"7BIT", stowkit::kEncodingIdentity},
      {"8bit;", stowkit::kEncodingIdentity},
      {"Binary", stowkit::kEncodingIdentity},
      {"", stowkit::kEncodingIdentity},
      {"base64x", stowkit::kEncodingOther},
      {"x-uuencode", stowkit::kEncodingOther},
  };
  for (const auto& [name, code] : encodings) {
    SCOPED_TRACE(name);
    TreeHandle tree(packer(), std::string("Content-Transfer-Encoding: ") + name + "\n\nbody\n");
    EXPECT_EQ(tree->GetTransferEncoding(), code);
  }
}

// The project's fixture messages hold the shapes they are written for.
TEST_F(Stowkit, FixtureShapes) {
  const std::filesystem::path dir = ORVEL_FIXTURES;
  const struct {
    const char* file;
    std::vector<std::string> types;  // every entity, breadth first
  } cases[] = {
      {"alternative-qp.eml", {"multipart/alternative", "text/plain", "text/html"}},
      {"encoded-words.eml", {"text/plain"}},
      {"headers-only.eml", {"text/plain"}},
      {"html-style-hidden.eml", {"text/html"}},
      {"koi8r.eml", {"multipart/alternative", "text/plain", "text/html"}},
      {"missing-boundary.eml", {"multipart/mixed", "text/plain", "text/html"}},
      {"mixed-attachment.eml",
       {"multipart/mixed", "text/plain", "text/plain", "application/octet-stream", "image/gif"}},
      {"mixed-attachment-crlf.eml",
       {"multipart/mixed", "text/plain", "text/plain", "application/octet-stream", "image/gif"}},
      {"nested-message.eml",
       {"multipart/mixed", "text/plain", "message/rfc822", "multipart/alternative", "text/plain", "text/html"}},
      {"related-images.eml",
       {"multipart/mixed", "multipart/related", "image/gif", "text/html", "image/png", "image/jpeg"}},
  };
  ASSERT_EQ(orvel_test::fixtureMessages().size(), std::size(cases));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    TreeHandle tree(packer(), orvel_test::readFile(dir / c.file));
    ASSERT_TRUE(tree);
    std::vector<std::string> types;
    for (IMimeEntity* e : allEntities(tree.root())) types.push_back(contentTypeOf(e));
    EXPECT_EQ(types, c.types);
  }
  auto entities = [&](const char* file, std::unique_ptr<TreeHandle>& keep) {
    keep = std::make_unique<TreeHandle>(packer(), orvel_test::readFile(dir / file));
    return allEntities(keep->root());
  };
  std::unique_ptr<TreeHandle> keep;
  std::string bytes;
  for (int i = 0; i < 128; ++i) bytes += static_cast<char>(i);
  EXPECT_EQ(bodyOf(entities("mixed-attachment.eml", keep)[3]), bytes);
  EXPECT_EQ(bodyOf(entities("mixed-attachment-crlf.eml", keep)[3]), bytes);
  EXPECT_EQ(bodyOf(entities("related-images.eml", keep)[4]).substr(0, 8), "\x89PNG\r\n\x1a\n");
  EXPECT_EQ(bodyOf(entities("related-images.eml", keep)[5]).substr(0, 3), "\xFF\xD8\xFF");
  EXPECT_EQ(bodyOf(entities("related-images.eml", keep)[2]).substr(0, 6), "GIF89a");
  EXPECT_NE(bodyOf(entities("alternative-qp.eml", keep)[1]).find("9\xE2\x82\xAC, caf\xC3\xA9 sets included."),
            std::string::npos);
  EXPECT_NE(bodyOf(entities("encoded-words.eml", keep)[0]).find("Gr\xC3\xBC\xC3\x9F" "e aus K\xC3\xB6ln"),
            std::string::npos);
  EXPECT_EQ(bodyOf(entities("headers-only.eml", keep)[0]), "");
  EXPECT_NE(bodyOf(entities("missing-boundary.eml", keep)[2]).find("<td>Returns</td>"), std::string::npos);
}

TEST_F(Stowkit, CorpusShapes) {
  if (!orvel_test::haveCorpus()) GTEST_SKIP() << "no message corpus at " << orvel_test::corpusFolder();
  const std::filesystem::path dir = orvel_test::corpusFolder();
  {
    // The inner multipart/alternative has no body of its own: it stays a
    // sibling of the text part, as one forced text part.
    TreeHandle tree(packer(), orvel_test::readFile(dir / "empty-multipart.txt"));
    const auto parts = childrenOf(tree.root());
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(contentTypeOf(parts[0]), "multipart/alternative");
    EXPECT_EQ(packer()->Command(stowkit::kCmdForceText, parts[0], nullptr, 0), 1);
    EXPECT_EQ(contentTypeOf(parts[1]), "text/plain");
  }
  {
    // An mbox "From " line, an encapsulated message, a digest whose parts
    // default to message/rfc822, delimiter lines with trailing blanks.
    TreeHandle tree(packer(), orvel_test::readFile(dir / "multipart-digest.txt"));
    EXPECT_EQ(headersOf(tree.root()).front(), (Header{"From", "user@domain.org"}));
    EXPECT_EQ(contentTypeOf(tree.root()), "message/rfc822");
    const auto inner = childrenOf(tree.root());
    ASSERT_EQ(inner.size(), 1u);
    EXPECT_EQ(headerValue(inner[0], "Subject"), "submsg");
    const auto digest = childrenOf(inner[0]);
    ASSERT_EQ(digest.size(), 2u);
    EXPECT_EQ(contentTypeOf(digest[0]), "message/rfc822");
    EXPECT_EQ(headerValue(digest[1], "x-mime"), "m2 header");
    const auto m2 = childrenOf(digest[1]);
    ASSERT_EQ(m2.size(), 1u);
    EXPECT_EQ(headerValue(m2[0], "Subject"), "m2");
    EXPECT_EQ(bodyOf(m2[0]), "m2 body\n");
    // Preamble "prologue\n", a line break, epilogue "\nepilogue\n\n".
    EXPECT_EQ(bodyOf(inner[0]), "prologue\n\n\nepilogue\n\n");
  }
  {
    TreeHandle tree(packer(), orvel_test::readFile(dir / "epilogue.txt"));
    const auto parts = childrenOf(tree.root());
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[1]->GetTransferEncoding(), stowkit::kEncodingBase64);
    EXPECT_EQ(bodyOf(parts[1]), "");
    EXPECT_NE(bodyOf(tree.root()).find("Newt-thought is right-thought."), std::string::npos);
  }
}

// ---------------------------------------------------------------------------
// Headers

TEST_F(Stowkit, HeadersComeRawUnfoldedAndInOrder) {
  const std::string message = crlf(
      "Received: from a\n\tby b; Mon, 1 Jan 2024\n"
      "Subject : =?utf-8?B?w6k=?= tail \n"
      "To:\n  x@example.com,\n  y@example.com\n"
      "Received: second\n"
      "X-Empty:\n"
      "\n"
      "Body: not a header\n");
  TreeHandle tree(packer(), message);
  const std::vector<Header> expected = {
      {"Received", "from a\tby b; Mon, 1 Jan 2024"},
      {"Subject", "=?utf-8?B?w6k=?= tail "},
      {"To", "x@example.com,  y@example.com"},
      {"Received", "second"},
      {"X-Empty", ""},
  };
  EXPECT_EQ(headersOf(tree.root()), expected);
  uint32_t maxName = 0, maxValue = 0;
  tree->GetHeaderLimits(&maxName, &maxValue);
  EXPECT_EQ(maxName, 8u);
  EXPECT_EQ(maxValue, std::string("x@example.com,  y@example.com").size());
  EXPECT_EQ(tree->GetCharMode(), stowkit::kCharModeNarrow);

  // One per call; 0 after the last, then the first again.
  char name[16], value[64];
  tree->GetHeaderLimits(&maxName, &maxValue);
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(tree->NextHeader(name, value), 1);
  EXPECT_EQ(tree->NextHeader(name, value), 0);
  EXPECT_EQ(tree->NextHeader(name, value), 1);
  EXPECT_STREQ(name, "Received");
  // GetHeaderLimits restarts an iteration left half way.
  tree->GetHeaderLimits(&maxName, &maxValue);
  EXPECT_EQ(tree->NextHeader(name, value), 1);
  EXPECT_STREQ(name, "Received");

  EXPECT_EQ(headerValue(tree.root(), "RECEIVED"), "from a\tby b; Mon, 1 Jan 2024");
  EXPECT_EQ(headerValue(tree.root(), "Body"), "<absent>");
  char small[4];
  EXPECT_EQ(tree->FindHeader("subject", small, sizeof small), stowkit::kStowkitErrTooSmall);
  EXPECT_EQ(tree->GetHeader(2, name, sizeof name, value, sizeof value), 1);
  EXPECT_STREQ(name, "To");
  EXPECT_EQ(tree->GetHeader(5, name, sizeof name, value, sizeof value), 0);
}

// Unfolding drops every CR and LF and the blanks and breaks before the text;
// NextHeader, FindHeader and the limits agree on it.
TEST_F(Stowkit, NextHeaderUnfoldsAsFindHeaderDoes) {
  std::string folded = "X-Long:", longValue;
  for (int i = 0; i < 300; ++i) {
    folded += " word" + std::to_string(i) + (i % 3 ? "\r\n" : "\n") + "\t";
    longValue += " word" + std::to_string(i) + "\t";
  }
  folded += "end\n";
  longValue = longValue.substr(1) + "end";
  const std::vector<Header> shortOnes = {{"A", "one"}, {"B", "folded  twice"}, {"C", "lead"}, {"D", ""}};
  std::vector<Header> withBreaks = shortOnes;
  withBreaks.push_back({"E", "inside"});
  withBreaks.push_back({"F", "cr tail"});
  const struct {
    std::string message;
    std::vector<Header> expected;
  } cases[] = {
      {"A: one\nB:\n\tfolded\n  twice\nC:   \t lead\nD:\nE: in\rside\nF: cr\r\r\n tail\n\nbody\n", withBreaks},
      {crlf("A: one\nB:\n\tfolded\n  twice\nC:   \t lead\nD:\n\nbody\n"), shortOnes},
      {folded + "Y: z\n\n", {{"X-Long", longValue}, {"Y", "z"}}},
  };
  for (const auto& c : cases) {
    TreeHandle tree(packer(), c.message);
    EXPECT_EQ(headersOf(tree.root()), c.expected);
    size_t longest = 0;
    for (const Header& h : c.expected) {
      EXPECT_EQ(headerValue(tree.root(), h.name.c_str()), h.value) << h.name;
      longest = std::max(longest, h.value.size());
    }
    uint32_t maxName = 0, maxValue = 0;
    ASSERT_EQ(tree->GetHeaderLimits(&maxName, &maxValue), 0);
    EXPECT_EQ(maxValue, longest);
  }
}

TEST_F(Stowkit, NextHeaderNeverOutgrowsTheLimitsHandedOut) {
  TreeHandle tree(packer(), "Subject: short\r\nX-A: 1\r\n\r\n");
  uint32_t maxName = 0, maxValue = 0;
  ASSERT_EQ(tree->GetHeaderLimits(&maxName, &maxValue), 0);
  EXPECT_EQ(maxValue, 5u);
  // A change in the middle of a walk makes a field longer than the buffers.
  ASSERT_EQ(tree->SetHeader("SUBJECT", "a much longer subject", 1), 0);
  ASSERT_EQ(tree->SetHeader("X-Longer-Name", "v", 1), 0);
  std::vector<char> name(maxName + 1 + 16, '#'), value(maxValue + 1 + 16, '#');
  std::vector<std::string> seen;
  while (tree->NextHeader(name.data(), value.data())) {
    EXPECT_EQ(name[maxName + 1], '#');
    EXPECT_EQ(value[maxValue + 1], '#');
    seen.push_back(std::string(name.data()) + "=" + value.data());
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"Subject=a muc", "X-A=1", "X-Longe=v"}));
  // Asked again, the limits cover the change.
  EXPECT_EQ(headersOf(tree.root())[0].value, "a much longer subject");
}

TEST_F(Stowkit, HeaderBlockEndsWhereTheLinesStopBeingHeaders) {
  struct Case {
    const char* name;
    std::string message;
    std::vector<Header> headers;
    std::string body;
  };
  const std::vector<Case> cases = {
      {"LF only", "A: 1\nB: 2\n\nbody\n", {{"A", "1"}, {"B", "2"}}, "body\n"},
      {"blank-only separator line", "A: 1\n \t \nbody", {{"A", "1"}}, "body"},
      {"no separator", "A: 1\nthis is text\nB: 2\n", {{"A", "1"}}, "this is text\nB: 2\n"},
      {"no headers at all", "just text\nmore\n", {}, "just text\nmore\n"},
      {"missing body", "A: 1\r\nB: 2", {{"A", "1"}, {"B", "2"}}, ""},
      {"empty message", "", {}, ""},
      {"first line folded", " folded\nA: 1\n", {}, " folded\nA: 1\n"},
      {"8-bit name", "A: 1\n\xc3\xa9t\xc3\xa9: 2\n\nx", {{"A", "1"}}, "\xc3\xa9t\xc3\xa9: 2\n\nx"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TreeHandle tree(packer(), c.message);
    ASSERT_TRUE(tree);
    EXPECT_EQ(headersOf(tree.root()), c.headers);
    EXPECT_EQ(bodyOf(tree.root()), c.body);
    EXPECT_EQ(tree.content(), c.message);
  }
}

TEST_F(Stowkit, ChangedSubjectAndAddedHeaderAppearExactlyOnce) {
  const std::string message = crlf(
      "From: a@example.com\n"
      "Subject: hello\n"
      "Date: Mon, 1 Jan 2024 00:00:00 +0000\n"
      "subject: a second one\n"
      "\n"
      "Subject: this line is body text\n");
  TreeHandle tree(packer(), message);
  // Committed names arrive upper-cased; the field keeps its spelling.
  EXPECT_EQ(tree->SetHeader("SUBJECT", "[spam]hello", stowkit::kSetHeaderReplace), 0);
  EXPECT_EQ(tree->SetHeader("X-Velmora-Spam", "Yes (950)", stowkit::kSetHeaderReplace), 0);
  const std::string expected = crlf(
      "From: a@example.com\n"
      "Subject: [spam]hello\n"
      "Date: Mon, 1 Jan 2024 00:00:00 +0000\n"
      "X-Velmora-Spam: Yes (950)\n"
      "\n"
      "Subject: this line is body text\n");
  EXPECT_EQ(tree.content(), expected);
  EXPECT_EQ(occurrences(tree.content(), "[spam]"), 1u);
  // The headers as delivered now, for a second break.
  EXPECT_EQ(headersOf(tree.root()), (std::vector<Header>{{"From", "a@example.com"},
                                                         {"Subject", "[spam]hello"},
                                                         {"Date", "Mon, 1 Jan 2024 00:00:00 +0000"},
                                                         {"X-Velmora-Spam", "Yes (950)"}}));
  // A second commit of the same changes writes the same message.
  EXPECT_EQ(tree->SetHeader("SUBJECT", "[spam]hello", stowkit::kSetHeaderReplace), 0);
  EXPECT_EQ(tree->SetHeader("X-VELMORA-SPAM", "Yes (950)", stowkit::kSetHeaderReplace), 0);
  EXPECT_EQ(tree.content(), expected);
  // Append mode adds; a null value drops every field of the name.
  EXPECT_EQ(tree->SetHeader("X-Trace", "1", stowkit::kSetHeaderAppend), 0);
  EXPECT_EQ(tree->SetHeader("X-Trace", "2", stowkit::kSetHeaderAppend), 0);
  EXPECT_EQ(occurrences(tree.content(), "X-Trace:"), 2u);
  EXPECT_EQ(tree->SetHeader("x-trace", nullptr, stowkit::kSetHeaderReplace), 0);
  EXPECT_EQ(tree->SetHeader("date", nullptr, stowkit::kSetHeaderReplace), 0);
  EXPECT_EQ(occurrences(tree.content(), "X-Trace"), 0u);
  EXPECT_EQ(occurrences(tree.content(), "Date:"), 0u);
  // CommitSkipped drops every pending change.
  EXPECT_EQ(tree->CommitSkipped(), 0);
  EXPECT_EQ(tree.content(), message);
}

// The field the analysis read (the last of its name) takes the change; the
// other fields of the name, folded or not, stay byte for byte.
TEST_F(Stowkit, ReplacingTheLastFieldKeepsTheOthers) {
  const std::string message = crlf(
      "Subject: one\n"
      "From: a@example.com\n"
      "Subject: two,\n"
      "\tfolded\n"
      "subject: three\n"
      "To: b@example.com\n"
      "\n"
      "subject: body text\n");
  TreeHandle tree(packer(), message);
  EXPECT_EQ(tree->SetHeader("SUBJECT", "[spam]three", stowkit::kSetHeaderReplaceLast), 0);
  const std::string tagged = crlf(
      "Subject: one\n"
      "From: a@example.com\n"
      "Subject: two,\n"
      "\tfolded\n"
      "subject: [spam]three\n"
      "To: b@example.com\n"
      "\n"
      "subject: body text\n");
  EXPECT_EQ(tree.content(), tagged);
  // Again: the same field, not the one before it.
  EXPECT_EQ(tree->SetHeader("SUBJECT", "[spam]three", stowkit::kSetHeaderReplaceLast), 0);
  EXPECT_EQ(tree.content(), tagged);
  // Without a field of the name it appends; then that appended field is the
  // last one.
  EXPECT_EQ(tree->SetHeader("X-Note", "1", stowkit::kSetHeaderReplaceLast), 0);
  EXPECT_EQ(tree->SetHeader("x-note", "2", stowkit::kSetHeaderReplaceLast), 0);
  EXPECT_EQ(occurrences(tree.content(), "X-Note: 2\r\n"), 1u);
  EXPECT_EQ(occurrences(tree.content(), "X-Note"), 1u);
  // A dropped field does not count.
  EXPECT_EQ(tree->SetHeader("To", nullptr, stowkit::kSetHeaderReplace), 0);
  EXPECT_EQ(tree->SetHeader("TO", "c@example.com", stowkit::kSetHeaderReplaceLast), 0);
  EXPECT_EQ(occurrences(tree.content(), "To: b@example.com"), 0u);
  EXPECT_EQ(occurrences(tree.content(), "TO: c@example.com\r\n"), 1u);
  EXPECT_EQ(tree->SetHeader("SUBJECT", nullptr, stowkit::kSetHeaderReplaceLast), stowkit::kStowkitErrNull);
  EXPECT_EQ(tree->SetHeader("SUBJECT", "x", 3), stowkit::kStowkitErrInvalid);
  EXPECT_EQ(occurrences(tree.content(), "Subject: one\r\n"), 1u);
}

TEST_F(Stowkit, HeaderValuesCannotBreakOutOfTheirField) {
  const std::string message = "From: a@example.com\nSubject: hi\n\nbody\n";
  const std::vector<std::string> hostile = {
      "x\r\nBcc: victim@example.com",
      "x\nBcc: victim@example.com",
      "x\rBcc: victim@example.com",
      "x\r\n\r\nBody injected",
      "\r\n\r\n",
      "x\n\n",
  };
  for (const std::string& value : hostile) {
    SCOPED_TRACE(testing::PrintToString(value));
    TreeHandle tree(packer(), message);
    ASSERT_EQ(tree->SetHeader("SUBJECT", value.c_str(), stowkit::kSetHeaderReplace), 0);
    ASSERT_EQ(tree->SetHeader("X-Added", value.c_str(), stowkit::kSetHeaderReplace), 0);
    const std::string out = tree.content();
    TreeHandle again(packer(), out);
    const auto headers = headersOf(again.root());
    ASSERT_EQ(headers.size(), 3u) << out;
    EXPECT_EQ(headers[1].name, "Subject");
    EXPECT_EQ(headers[2].name, "X-Added");
    EXPECT_EQ(headerValue(again.root(), "Bcc"), "<absent>");
    EXPECT_EQ(bodyOf(again.root()), "body\n");
    // No bare CR anywhere, every LF ends a line of this LF message.
    EXPECT_EQ(out.find('\r'), std::string::npos);
  }
  TreeHandle tree(packer(), message);
  EXPECT_EQ(tree->SetHeader("Bad:Name", "v", 1), stowkit::kStowkitErrInvalid);
  EXPECT_EQ(tree->SetHeader("Bad Name", "v", 1), stowkit::kStowkitErrInvalid);
  EXPECT_EQ(tree->SetHeader("X\r\nBcc", "v", 1), stowkit::kStowkitErrInvalid);
  EXPECT_EQ(tree->SetHeader("", "v", 1), stowkit::kStowkitErrInvalid);
  EXPECT_EQ(tree->SetHeader(nullptr, "v", 1), stowkit::kStowkitErrNull);
  EXPECT_EQ(tree->SetHeader("X-Ok", "v", 7), stowkit::kStowkitErrInvalid);
  EXPECT_EQ(tree.content(), message);
}

TEST_F(Stowkit, LongValuesAreFoldedToMailLineLengths) {
  std::string words;
  for (int i = 0; i < 60; ++i) words += "word" + std::to_string(i) + " ";
  words += std::string(2500, 'z');  // longer than any line may be
  const std::string message = crlf("From: a@example.com\nSubject: short\n\nbody\n");
  TreeHandle tree(packer(), message);
  ASSERT_EQ(tree->SetHeader("SUBJECT", words.c_str(), stowkit::kSetHeaderReplace), 0);
  const std::string out = tree.content();
  const std::string block = out.substr(0, out.find("\r\n\r\n") + 2);
  size_t lineStart = 0;
  size_t lines = 0;
  while (lineStart < block.size()) {
    const size_t lineEnd = block.find("\r\n", lineStart);
    ASSERT_NE(lineEnd, std::string::npos);
    const std::string line = block.substr(lineStart, lineEnd - lineStart);
    EXPECT_LE(line.size(), 998u);
    if (line.find("zzz") == std::string::npos) {
      EXPECT_LE(line.size(), 78u) << line;
    }
    EXPECT_EQ(line.find('\r'), std::string::npos);
    lineStart = lineEnd + 2;
    ++lines;
  }
  EXPECT_GT(lines, 5u);
  TreeHandle again(packer(), out);
  const std::string value = headerValue(again.root(), "subject");
  // Folding keeps the words; only the over-long word gains blanks where it was cut.
  EXPECT_EQ(value.substr(0, value.find('z')), words.substr(0, words.find('z')));
  std::string letters = value.substr(value.find('z'));
  letters.erase(std::remove(letters.begin(), letters.end(), ' '), letters.end());
  EXPECT_EQ(letters, std::string(2500, 'z'));
  EXPECT_EQ(bodyOf(again.root()), "body\r\n");
}

TEST_F(Stowkit, PartHeadersChangeInPlaceAndLineEndsFollowTheMessage) {
  TreeHandle tree(packer(), kMultipart);
  const auto parts = childrenOf(tree.root());
  const auto alternatives = childrenOf(parts[1]);
  ASSERT_EQ(alternatives[1]->SetHeader("CONTENT-TYPE", "text/html; charset=utf-8", 1), 0);
  ASSERT_EQ(parts[0]->SetHeader("X-Part", "first", 1), 0);
  std::string expected = kMultipart;
  expected.replace(expected.find("Content-Type: text/html"), std::strlen("Content-Type: text/html"),
                   "Content-Type: text/html; charset=utf-8");
  expected.insert(expected.find("\r\nfirst part"), "X-Part: first\r\n");
  EXPECT_EQ(tree.content(), expected);

  // A message with LF line ends gets LF folds.
  const std::string lf = "Subject: x\nX-A: 1\n\nbody";
  TreeHandle plain(packer(), lf);
  std::string longValue;
  for (int i = 0; i < 30; ++i) longValue += "token" + std::to_string(i) + " ";
  longValue.pop_back();
  ASSERT_EQ(plain->SetHeader("X-Long", longValue.c_str(), 1), 0);
  const std::string out = plain.content();
  EXPECT_EQ(out.find('\r'), std::string::npos);
  EXPECT_EQ(out.substr(0, 16), "Subject: x\nX-A: ");
  EXPECT_EQ(out.substr(out.size() - 6), "\n\nbody");
  TreeHandle again(packer(), out);
  EXPECT_EQ(headerValue(again.root(), "x-long"), longValue);

  // A header block that ends the data without a line break.
  TreeHandle open(packer(), "Subject: x");
  ASSERT_EQ(open->SetHeader("X-New", "y", 1), 0);
  EXPECT_EQ(open.content(), "Subject: x\r\nX-New: y\r\n");
}

// ---------------------------------------------------------------------------
// Ownership

TEST_F(Stowkit, ContentBlockTakesTheTreeAndFreesIt) {
  IMimeEntity* root = packer()->Unpack(kMultipart.data(), kMultipart.size(), true);
  ASSERT_NE(root, nullptr);
  ASSERT_EQ(root->SetHeader("SUBJECT", "changed", 1), 0);
  char* content = nullptr;
  const int64_t length = packer()->GetContent(root, &content, true);
  ASSERT_NE(content, nullptr);
  EXPECT_EQ(static_cast<size_t>(length), std::strlen(content));
  EXPECT_NE(std::string(content).find("Subject: changed\r\n"), std::string::npos);
  // The tree lives on with the block.
  EXPECT_EQ(headerValue(root, "subject"), "changed");
  EXPECT_EQ(packer()->ReleaseContent(content), 0);
  // Handing back freed block and tree: both are gone (ASan would see a leak otherwise).
  EXPECT_EQ(packer()->ReleaseContent(content), stowkit::kStowkitErrInvalid);
  EXPECT_EQ(packer()->Close(root, nullptr, 0, 0, 0), stowkit::kStowkitErrInvalid);
}

TEST_F(Stowkit, CloseAfterHandingTheTreeToABlockFreesTheTreeAlone) {
  IMimeEntity* root = packer()->Unpack(kMultipart.data(), kMultipart.size(), true);
  char* content = nullptr;
  ASSERT_GT(packer()->GetContent(root, &content, true), 0);
  EXPECT_EQ(packer()->Close(root, nullptr, 0, 0, 0), 0);
  EXPECT_EQ(std::string(content), kMultipart);  // the block stays valid
  EXPECT_EQ(packer()->ReleaseContent(content), 0);
}

TEST_F(Stowkit, BlocksWithoutTheTreeAndForeignHandles) {
  TreeHandle tree(packer(), kMultipart);
  char* first = nullptr;
  char* second = nullptr;
  EXPECT_EQ(packer()->GetContent(tree.root(), &first, false), static_cast<int64_t>(kMultipart.size()));
  EXPECT_EQ(packer()->GetContent(tree.root(), &second, false), static_cast<int64_t>(kMultipart.size()));
  EXPECT_NE(first, second);
  EXPECT_EQ(packer()->ReleaseContent(first), 0);
  EXPECT_EQ(packer()->ReleaseContent(second), 0);
  EXPECT_EQ(childrenOf(tree.root()).size(), 2u);  // the tree is untouched

  char foreign[8] = "x";
  EXPECT_EQ(packer()->ReleaseContent(foreign), stowkit::kStowkitErrInvalid);
  EXPECT_EQ(packer()->ReleaseContent(nullptr), stowkit::kStowkitErrNull);
  const auto parts = childrenOf(tree.root());
  EXPECT_EQ(packer()->Close(parts[0], nullptr, 0, 0, 0), stowkit::kStowkitErrInvalid);  // not a root
  char* none = foreign;
  EXPECT_EQ(packer()->GetContent(parts[0], &none, true), stowkit::kStowkitErrInvalid);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(packer()->Close(nullptr, nullptr, 0, 0, 0), stowkit::kStowkitErrNull);
}

TEST_F(Stowkit, UnpackCopiesItsInputAndRefusesWhatItCannotRead) {
  std::string message = "Subject: copy\n\nbody";
  IMimeEntity* root = packer()->Unpack(message.data(), message.size(), true);
  ASSERT_NE(root, nullptr);
  std::fill(message.begin(), message.end(), 'X');  // the caller frees or reuses its buffer
  EXPECT_EQ(headerValue(root, "subject"), "copy");
  EXPECT_EQ(bodyOf(root), "body");
  EXPECT_EQ(packer()->Close(root, nullptr, 0, 0, 0), 0);

  EXPECT_EQ(packer()->Unpack(nullptr, 5, true), nullptr);
  const char small[4] = "abc";
  EXPECT_EQ(packer()->Unpack(small, stowkit::kMaxMessageSize + 1, true), nullptr);  // refused unread
  IMimeEntity* empty = packer()->Unpack(nullptr, 0, true);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->GetHeaderCount(), 0);
  EXPECT_EQ(packer()->Close(empty, nullptr, 0, 0, 0), 0);
}

// ---------------------------------------------------------------------------
// Raw-body file

TEST_F(Stowkit, RawBodyFileHoldsTheExactBodyPrivatelyAndGoesWithTheTree) {
  static const char kBody[] = "line one\r\n\0NUL\r\n\xff\xfe tail";
  const std::string body(kBody, sizeof kBody - 1);
  const std::string message = "Subject: raw\r\nContent-Transfer-Encoding: base64\r\n\r\n" + body;
  ASSERT_EQ(packer()->SetOption(stowkit::kOptKeepRawBody, 1), 0);
  IMimeEntity* root = packer()->Unpack(message.data(), message.size(), true);
  ASSERT_EQ(packer()->SetOption(stowkit::kOptKeepRawBody, 0), 0);
  ASSERT_NE(root, nullptr);
  char name[stowkit::kRawBodyNameSize];
  const int32_t length = packer()->Command(stowkit::kCmdRawBodyFile, root, name, sizeof name);
  ASSERT_GT(length, 0);
  EXPECT_EQ(static_cast<size_t>(length), std::strlen(name));
  struct stat info {};
  ASSERT_EQ(::stat(name, &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_TRUE(S_ISREG(info.st_mode));
  EXPECT_EQ(orvel_test::readFile(name), body);
  const char* tmp = std::getenv("TMPDIR");
  EXPECT_EQ(std::string(name).rfind(tmp && tmp[0] == '/' ? tmp : "/tmp", 0), 0u) << name;
  // Asked again: the same file. Too small a buffer: refused, and "".
  char again[stowkit::kRawBodyNameSize];
  EXPECT_EQ(packer()->Command(stowkit::kCmdRawBodyFile, root, again, sizeof again), length);
  EXPECT_STREQ(again, name);
  char tiny[8] = "junk";
  EXPECT_EQ(packer()->Command(stowkit::kCmdRawBodyFile, root, tiny, sizeof tiny), stowkit::kStowkitErrTooSmall);
  EXPECT_STREQ(tiny, "");
  // Freed through the content block: the file goes too.
  char* content = nullptr;
  ASSERT_GT(packer()->GetContent(root, &content, true), 0);
  EXPECT_EQ(::stat(name, &info), 0);
  packer()->ReleaseContent(content);
  EXPECT_NE(::stat(name, &info), 0);

  // And through Close.
  ASSERT_EQ(packer()->SetOption(stowkit::kOptKeepRawBody, 1), 0);
  TreeHandle tree(packer(), message);
  ASSERT_EQ(packer()->SetOption(stowkit::kOptKeepRawBody, 0), 0);
  ASSERT_GT(packer()->Command(stowkit::kCmdRawBodyFile, tree.root(), name, sizeof name), 0);
  packer()->Close(tree.forget(), nullptr, 0, 0, 0);
  EXPECT_NE(::stat(name, &info), 0);

  // A tree unpacked without the option keeps no file.
  TreeHandle without(packer(), message);
  std::strcpy(name, "junk");
  EXPECT_EQ(packer()->Command(stowkit::kCmdRawBodyFile, without.root(), name, sizeof name), 0);
  EXPECT_STREQ(name, "");
}

// ---------------------------------------------------------------------------
// Wide mode

TEST_F(Stowkit, WideModeDeliversDecodedUtf16) {
  const std::string message =
      "Subject: =?utf-8?B?w6l0w6k=?= =?ISO-8859-1?Q?caf=E9_cr=E8me?= end\n"
      "From: =?koi8-r?B?8NLJ18XU?= <a@example.com>\n"
      "X-Raw: caf\xc3\xa9 \xe9t\xe9\n"
      "X-Unknown: =?x-no-such-charset?Q?abc?=\n"
      "\n";
  ASSERT_EQ(packer()->SetOption(stowkit::kOptWideHeaders, 1), 0);
  TreeHandle tree(packer(), message);
  ASSERT_EQ(packer()->SetOption(stowkit::kOptWideHeaders, 0), 0);
  EXPECT_EQ(tree->GetCharMode(), stowkit::kCharModeWide);
  uint32_t maxName = 0, maxValue = 0;
  ASSERT_EQ(tree->GetHeaderLimits(&maxName, &maxValue), 0);
  std::vector<char16_t> name(maxName + 1), value(maxValue + 1);
  std::vector<std::u16string> values;
  while (tree->NextHeaderWide(name.data(), value.data())) values.emplace_back(value.data());
  ASSERT_EQ(values.size(), 4u);
  EXPECT_EQ(values[0], u"\u00e9t\u00e9caf\u00e9 cr\u00e8me end");  // blanks between words dropped
  EXPECT_EQ(values[1], u"\u041f\u0440\u0438\u0432\u0435\u0442 <a@example.com>");
  EXPECT_EQ(values[2], u"caf\u00e9 \u00e9t\u00e9");  // UTF-8 where valid, else ISO-8859-1
  EXPECT_EQ(values[3], u"=?x-no-such-charset?Q?abc?=");
  EXPECT_EQ(std::u16string(name.data()), u"X-Unknown");
  // The narrow form stays raw.
  EXPECT_EQ(headerValue(tree.root(), "subject"), "=?utf-8?B?w6l0w6k=?= =?ISO-8859-1?Q?caf=E9_cr=E8me?= end");
  TreeHandle narrow(packer(), message);
  EXPECT_EQ(narrow->GetCharMode(), stowkit::kCharModeNarrow);
}

// ---------------------------------------------------------------------------
// Fakes for the loader's tests

TEST(StowkitFakes, EachFakeMissesWhatItsNameSays) {
  {
    StowkitBinding lib(ORVEL_LIB_STOWKIT_NOREQUEST);
    ASSERT_TRUE(lib.loaded());
    EXPECT_EQ(lib.request, nullptr);
    EXPECT_NE(lib.release, nullptr);
  }
  {
    StowkitBinding lib(ORVEL_LIB_STOWKIT_REFUSE);
    ASSERT_TRUE(lib.loaded());
    ASSERT_NE(lib.request, nullptr);
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(lib.request(stowkit::kPackerKindMime, &out), 0);
    EXPECT_EQ(out, nullptr);
  }
  {
    StowkitBinding lib(ORVEL_LIB_STOWKIT_WRONGKIND);
    ASSERT_NE(lib.packer, nullptr);
    EXPECT_EQ(lib.packer->IsKind(stowkit::kPackerKindMime), 0);
  }
  {
    StowkitBinding lib(ORVEL_LIB_STOWKIT_NORELEASE);
    ASSERT_NE(lib.packer, nullptr);
    EXPECT_EQ(lib.release, nullptr);
    EXPECT_NE(lib.packer->IsKind(stowkit::kPackerKindMime), 0);
  }
}

}  // namespace
