// Hostile and broken input: every message must unpack, walk and repack byte
// for byte within the caps, whatever it holds.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/library_suite.h"
#include "runtime/stowkit_binding.h"

using orvel_test::allEntities;
using orvel_test::bodyOf;
using orvel_test::childrenOf;
using orvel_test::headersOf;
using orvel_test::StowkitBinding;
using orvel_test::TreeHandle;

namespace {

// Builds broken and oversized messages in memory and passes each to survive(), which unpacks it,
// walks the entities, checks offsets and counts against the caps and compares the repacked text
// with the input. Where a test needs exact results that the returned counts do not show, such as
// flags, bodies or kept headers, it unpacks the same message again. The checks in survive() do not
// stop a test, so a failing message is reported and the next one still runs. The tests share one
// packer through lib_, so a test that sets an option on it has to put it back.
template <size_t N>
std::string bytes(const char (&text)[N]) {
  // N counts the terminating NUL that the compiler adds, so N - 1 drops that one and keeps the
  // embedded ones: "a\0b" has N = 4 and gives three bytes.
  return std::string(text, N - 1);
}

class StowkitHostile : public orvel_test::LibrarySuite<StowkitBinding> {
 protected:
  static void SetUpTestSuite() { bind(ORVEL_LIB_STOWKIT); }
  void SetUp() override { ASSERT_NE(lib_->packer, nullptr) << ascommon::platform::libraryErrorText(); }
  static IMessagePacker* packer() { return lib_->packer; }

  // Lets a test demand that a cap was reached exactly, where survive() itself checks only that it
  // was not passed. The counts stay zero when there is no tree.
  struct Shape {
    size_t entities = 0;
    int32_t maxDepth = 0;
    size_t headers = 0;
  };

  // Unpacks, walks everything, checks the caps and the byte-for-byte repack.
  static Shape survive(const std::string& message) {
    Shape shape;
    TreeHandle tree(packer(), message);
    EXPECT_TRUE(tree);
    // ASSERT_TRUE works only in functions returning void, so the walk over a null tree is
    // prevented by hand.
    if (!tree) return shape;
    const auto entities = allEntities(tree.root());
    shape.entities = entities.size();
    for (IMimeEntity* e : entities) {
      shape.maxDepth = std::max(shape.maxDepth, e->GetDepth());
      const auto headers = headersOf(e);
      EXPECT_LE(headers.size(), static_cast<size_t>(stowkit::kMaxHeadersPerEntity));
      shape.headers += headers.size();
      for (const auto& h : headers) EXPECT_LE(h.value.size(), stowkit::kMaxHeaderValue);
      // The order start, body, end matters for the last check too: end - body is unsigned, and a
      // reversed pair would wrap to a huge limit that most bodies pass.
      uint64_t start = 0, body = 0, end = 0;
      e->GetOffsets(&start, &body, &end);
      EXPECT_LE(start, body);
      EXPECT_LE(body, end);
      EXPECT_LE(end, message.size());
      EXPECT_LE(bodyOf(e).size(), end - body + 2);
      (void)packer()->Command(stowkit::kCmdForceText, e, nullptr, 0);
    }
    EXPECT_LE(shape.entities, static_cast<size_t>(stowkit::kMaxEntities));
    EXPECT_LE(shape.maxDepth, stowkit::kMaxDepth);
    EXPECT_LE(shape.headers, static_cast<size_t>(stowkit::kMaxHeadersPerTree));
    // A plain comparison keeps the failure report short; EXPECT_EQ could print two strings of
    // several megabytes.
    EXPECT_TRUE(tree.content() == message);
    return shape;
  }
};

TEST_F(StowkitHostile, HundredThousandNestedMultipartsStopAtTheDepthCap) {
  constexpr int kLevels = 100000;
  std::string message;
  for (int i = 0; i < kLevels; ++i) {
    // Each level has its own boundary, b0, b1 and so on, so a delimiter line belongs to exactly
    // one level. The closing lines follow from the innermost outwards.
    message += "Content-Type: multipart/mixed; boundary=b" + std::to_string(i) + "\r\n\r\n--b" + std::to_string(i) +
               "\r\n";
  }
  message += "Content-Type: text/plain\r\n\r\ndeep\r\n";
  for (int i = kLevels - 1; i >= 0; --i) message += "--b" + std::to_string(i) + "--\r\n";
  const Shape shape = survive(message);
  EXPECT_EQ(shape.maxDepth, stowkit::kMaxDepth);
  // The tree is a single chain with one entity at each depth from 0 to kMaxDepth, hence the one
  // extra.
  EXPECT_EQ(shape.entities, static_cast<size_t>(stowkit::kMaxDepth) + 1);

  // The deepest entity made is one forced text part.
  TreeHandle tree(packer(), message);
  IMimeEntity* e = tree.root();
  while (e->GetChildCount() > 0) e = e->GetChild(0);
  EXPECT_EQ(e->GetDepth(), stowkit::kMaxDepth);
  EXPECT_EQ(packer()->Command(stowkit::kCmdForceText, e, nullptr, 0), 1);
}

TEST_F(StowkitHostile, NestedEncapsulatedMessagesStopAtTheDepthCap) {
  std::string message;
  // Nesting without boundaries: the body of each header block is the next header block, so the
  // depth cap has to hold on this path as well as for multiparts.
  for (int i = 0; i < 100000; ++i) message += "Content-Type: message/rfc822\n\n";
  message += "Subject: inner\n\nbody\n";
  const Shape shape = survive(message);
  EXPECT_EQ(shape.maxDepth, stowkit::kMaxDepth);
}

TEST_F(StowkitHostile, HundredThousandPartsStopAtTheEntityCap) {
  std::string message = "Content-Type: multipart/mixed; boundary=x\n\n";
  for (int i = 0; i < 100000; ++i) message += "--x\nContent-Type: text/plain\n\n" + std::to_string(i) + "\n";
  message += "--x--\n";
  const Shape shape = survive(message);
  EXPECT_EQ(shape.entities, static_cast<size_t>(stowkit::kMaxEntities));
  TreeHandle tree(packer(), message);
  EXPECT_NE(tree->GetFlags() & stowkit::kFlagChildrenCut, 0u);
  const auto parts = childrenOf(tree.root());
  // The root counts towards the cap, which leaves kMaxEntities - 1 parts. They are numbered from
  // 0, so the last holds kMaxEntities - 2: a cap of 10 would give nine parts, 0 to 8.
  ASSERT_EQ(parts.size(), static_cast<size_t>(stowkit::kMaxEntities) - 1);
  EXPECT_EQ(bodyOf(parts.back()), std::to_string(stowkit::kMaxEntities - 2));
}

TEST_F(StowkitHostile, MegabyteHeaderLineIsCutOnDelivery) {
  const std::string value(1 << 20, 'a');
  const std::string message = "Subject: " + value + "\r\nFrom: b@example.com\r\n\r\nbody";
  survive(message);
  TreeHandle tree(packer(), message);
  uint32_t maxName = 0, maxValue = 0;
  ASSERT_EQ(tree->GetHeaderLimits(&maxName, &maxValue), 0);
  EXPECT_EQ(maxValue, stowkit::kMaxHeaderValue);
  const auto headers = headersOf(tree.root());
  ASSERT_EQ(headers.size(), 2u);
  // Only the delivered value is cut. The survive() call above has already shown that the repacked
  // message keeps the full megabyte, and the From line after it must still be found.
  EXPECT_EQ(headers[0].value, value.substr(0, stowkit::kMaxHeaderValue));
  EXPECT_EQ(headers[1].value, "b@example.com");
  EXPECT_EQ(bodyOf(tree.root()), "body");

  // A megabyte without a colon is no header line: it is the body.
  const std::string noColon = std::string(1 << 20, 'n') + "\r\nSubject: late\r\n\r\nx";
  survive(noColon);
  TreeHandle text(packer(), noColon);
  EXPECT_EQ(text->GetHeaderCount(), 0);
  EXPECT_EQ(bodyOf(text.root()), noColon);

  // Folded into a hundred thousand continuation lines.
  std::string folded = "X-Long: start";
  // The continuation lines add 500,000 characters to one header without counting line breaks, so
  // the value cap is checked on a folded header as well as on a single long line.
  for (int i = 0; i < 100000; ++i) folded += "\r\n more";
  folded += "\r\n\r\nbody";
  survive(folded);
}

TEST_F(StowkitHostile, HeaderFloodIsCappedAndTheBodyStaysTheBody) {
  std::string message;
  for (int i = 0; i < 200000; ++i) message += "X-H: " + std::to_string(i) + "\n";
  message += "\nthe body\n";
  const Shape shape = survive(message);
  EXPECT_EQ(shape.headers, static_cast<size_t>(stowkit::kMaxHeadersPerEntity));
  TreeHandle tree(packer(), message);
  EXPECT_NE(tree->GetFlags() & stowkit::kFlagHeadersCut, 0u);
  // Headers past the cap are not delivered, but they still belong to the header block; if parsing
  // stopped at the cap, the remaining X-H lines would show up in the body.
  EXPECT_EQ(bodyOf(tree.root()), "the body\n");
  // A change still lands at the end of the header block.
  ASSERT_EQ(tree->SetHeader("X-Added", "1", 1), 0);
  const std::string out = tree.content();
  // The new header must follow X-H: 199999, the last one in the text, and not the last one
  // delivered. It also takes the bare LF line end of its neighbours.
  EXPECT_NE(out.find("X-H: 199999\nX-Added: 1\n\nthe body\n"), std::string::npos);
}

TEST_F(StowkitHostile, NulBytesEverywhere) {
  const std::string message = bytes("Subject: a\0b\r\nX\0Y: z\r\n\r\nbody\0with\0nuls");
  survive(message);
  TreeHandle tree(packer(), message);
  const auto headers = headersOf(tree.root());
  ASSERT_EQ(headers.size(), 1u);  // the NUL in a name ends the header block
  EXPECT_EQ(headers[0].name, "Subject");
  EXPECT_EQ(headers[0].value, std::string("a\0b", 3).substr(0, 1));  // a C string stops at the NUL
  // The refused line is itself part of the body, which therefore starts at "X\0Y: z", right after
  // the first CRLF, and includes the blank line further on.
  EXPECT_EQ(bodyOf(tree.root()), message.substr(message.find("\r\n") + 2));

  const std::string parts = bytes(
      "Content-Type: multipart/mixed; boundary=\"n\"\n\n--n\n\n\0\0\0\n--n\nContent-Transfer-Encoding: base64\n\n"
      "AA\0==\n--n--\n");
  survive(parts);
  TreeHandle multi(packer(), parts);
  const auto children = childrenOf(multi.root());
  ASSERT_EQ(children.size(), 2u);
  EXPECT_EQ(bodyOf(children[0]), std::string(3, '\0'));
  // The NUL within the base64 text is skipped like other stray characters, and the remaining
  // "AA==" decodes to one zero byte.
  EXPECT_EQ(bodyOf(children[1]), std::string(1, '\0'));
}

TEST_F(StowkitHostile, EveryPrefixOfAMessageSurvives) {
  const std::string message =
      "From sender@example.com Mon Jan  1 00:00:00 2024\r\n"
      "Subject: prefixes\r\n"
      "Content-Type: multipart/mixed;\r\n boundary=\"==b==\"\r\n"
      "\r\n"
      "preamble\r\n"
      "--==b==\r\n"
      "Content-Type: text/plain\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n"
      "caf=E9 =\r\nsoft\r\n"
      "--==b==\r\n"
      "Content-Type: message/rfc822\r\n\r\n"
      "Subject: inner\r\nContent-Type: multipart/alternative; boundary=i\r\n\r\n"
      "--i\r\nContent-Transfer-Encoding: base64\r\n\r\nZm9vYmFy\r\n--i--\r\n"
      "--==b==--\r\n"
      "epilogue\r\n";
  // Both ends are included, from the empty message to the whole one, so cuts also fall inside a
  // CRLF, a delimiter, an escape and a base64 group.
  for (size_t length = 0; length <= message.size(); ++length) {
    SCOPED_TRACE(length);
    survive(message.substr(0, length));
  }
}

TEST_F(StowkitHostile, RandomDamageSurvives) {
  const std::string seed =
      "Content-Type: multipart/mixed; boundary=zz\n\n--zz\nContent-Type: text/html; charset=utf-8\n"
      "Content-Transfer-Encoding: base64\n\nPGI+aGk8L2I+\n--zz\nContent-Type: message/rfc822\n\n"
      "Content-Type: multipart/related; boundary=yy\n\n--yy\n\nx\n--yy--\n--zz--\n";
  // A fixed start value makes each run produce the same damage, so the round number in the trace
  // is enough to find a failing message. It must not be zero, as these shifts and XORs would then
  // yield zero forever.
  uint64_t state = 0x9E3779B97F4A7C15ull;
  auto next = [&state] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  const std::string alphabet = bytes("-\r\n:;= \t\"zy\0");
  for (int round = 0; round < 3000; ++round) {
    std::string message = seed;
    const int edits = 1 + static_cast<int>(next() % 6);
    for (int k = 0; k < edits; ++k) {
      // The + 1 allows an insertion at the very end. Erasing and overwriting need an existing
      // character, so at that position they leave the message alone.
      const size_t pos = next() % (message.size() + 1);
      const char c = alphabet[next() % alphabet.size()];
      switch (next() % 3) {
        case 0: message.insert(pos, 1, c); break;
        case 1: if (pos < message.size()) message.erase(pos, 1); break;
        default: if (pos < message.size()) message[pos] = c; break;
      }
    }
    SCOPED_TRACE(round);
    survive(message);
  }
}

TEST_F(StowkitHostile, BoundaryTricks) {
  // A boundary longer than the cap is unusable; near-delimiter lines are text.
  const std::string longBoundary(stowkit::kMaxBoundary + 1, 'q');
  const std::string tooLong =
      "Content-Type: multipart/mixed; boundary=" + longBoundary + "\n\n--" + longBoundary + "\n\nx\n";
  survive(tooLong);
  TreeHandle refused(packer(), tooLong);
  // One character over the limit, the boundary is refused and the root reports forced text, just
  // as the entity at the depth cap does.
  EXPECT_EQ(packer()->Command(stowkit::kCmdForceText, refused.root(), nullptr, 0), 1);

  std::string near = "Content-Type: multipart/mixed; boundary=b\n\n";
  // The three lines miss being delimiters by a trailing letter, a single closing dash and a
  // leading blank. They stay in the preamble, so only the later "--b" opens a part.
  for (int i = 0; i < 50000; ++i) near += "--bx\n--b-\n --b\n";
  near += "--b\n\nreal\n--b--\n";
  survive(near);
  TreeHandle tree(packer(), near);
  const auto parts = childrenOf(tree.root());
  ASSERT_EQ(parts.size(), 1u);
  EXPECT_EQ(bodyOf(parts[0]), "real");

  // The outer boundary is a prefix of the inner one.
  const std::string prefix =
      "Content-Type: multipart/mixed; boundary=\"ab\"\n\n--ab\nContent-Type: multipart/alternative; "
      "boundary=\"abc\"\n\n--abc\n\none\n--abc\n\ntwo\n--abc--\n--ab--\n";
  survive(prefix);
  TreeHandle nested(packer(), prefix);
  const auto outer = childrenOf(nested.root());
  ASSERT_EQ(outer.size(), 1u);
  // "--abc" also begins with "--ab"; matching by prefix alone would end the inner multipart there
  // and give the outer one more than one child.
  EXPECT_EQ(childrenOf(outer[0]).size(), 2u);
}

TEST_F(StowkitHostile, WideModeOverManyEncodedWords) {
  std::string value;
  for (int i = 0; i < 20000; ++i) value += " =?utf-8?Q?caf=C3=A9?= =?a?q?x=?a?q?";
  const std::string message = "Subject:" + value + "\n\nbody\n";
  ASSERT_EQ(packer()->SetOption(stowkit::kOptWideHeaders, 1), 0);
  TreeHandle tree(packer(), message);
  // The option is already off when the header is read, so the wide result depends on the mode in
  // force at Unpack.
  ASSERT_EQ(packer()->SetOption(stowkit::kOptWideHeaders, 0), 0);
  uint32_t maxName = 0, maxValue = 0;
  ASSERT_EQ(tree->GetHeaderLimits(&maxName, &maxValue), 0);
  std::vector<char16_t> name(maxName + 1), wide(maxValue + 1);
  ASSERT_EQ(tree->NextHeaderWide(name.data(), wide.data()), 1);
  // Broken encoded words stay as they are, blanks beside them too.
  EXPECT_EQ(std::u16string(wide.data()).substr(0, 23), u"caf\u00e9 =?a?q?x=?a?q? caf\u00e9");
  EXPECT_EQ(tree.content(), message);
}

}  // namespace
