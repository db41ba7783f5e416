// The DKIM property of broken messages: its members from the headers, and
// the body-hash check of messages signed here with a key made for the run.
#include <gtest/gtest.h>
#include <json/json.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "common/json_compat.h"
#include "common/md5.h"
#include "engines/clouddata/cloudutils.h"
#include "orvelbr/breaker_world.h"

using namespace orvel_test;

namespace {

// Breaks messages and checks the DKIM JSON that CloudUtils::setDkimInfo leaves in the item's
// property. dkimJson() breaks the message and calls that function itself, and parsed() turns the
// stored text into a value to look into. For real signatures sign() first runs an outside signer
// over files in a temporary folder. The body check depends on the raw body being extracted, so
// SetUp switches that on before the breaker is set up.
const char* const kSigner = "/usr/bin/dkimsign";

std::string text(const ascommon::sstring& s) { return s.c_str() ? std::string(s.c_str(), s.length()) : "<unset>"; }

// Binary mode keeps the line ends as they are, since the body hash depends on them.
std::string readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class DkimInfoTest : public BreakerWorld {
 protected:
  void SetUp() override {
    setting("/eml/streamer/ExtractRawBody", "1");
    BreakerWorld::SetUp();
    ASSERT_EQ(applyBreaker(), 0) << lastErrorMessage();
  }

  // The item's 21236 after breaking its headers.
  std::string dkimJson(const std::string& message) {
    CEmlItem* it = item(message);
    EXPECT_EQ(breaker_->Break(kSession, 2, it), 0) << lastErrorMessage();
    EXPECT_EQ(CloudUtils::setDkimInfo(it), 0);
    return textProp(it, nsBBItem::EmlDkimInfo);
  }
  Json::Value parsed(const std::string& message) {
    Json::Value v;
    EXPECT_TRUE(jsoncompat::parse(dkimJson(message), v, false));
    return v;
  }

  // The message signed by the system's DKIM signer with a key made in folder.
  std::string sign(const std::string& message, const char* bodyCanon, const char* algorithm) {
    // The folder belongs to the fixture object, so the key is made on the first call in a test and
    // reused by the later ones.
    const fs::path key = keys_ / "key.pem";
    if (!fs::exists(key)) {
      const std::string make = "openssl genrsa -out '" + key.native() + "' 1024 2>/dev/null";
      EXPECT_EQ(std::system(make.c_str()), 0);
    }
    writeFile(keys_ / "in.eml", message);
    // The signer reads the message from standard input and writes the signed one to standard
    // output; "sel" is the selector and example.com the signing domain.
    const std::string run = std::string(kSigner) + " --bcanon " + bodyCanon + " --signalg " + algorithm +
                            " sel example.com '" + key.native() + "' < '" + (keys_ / "in.eml").native() + "' > '" +
                            (keys_ / "out.eml").native() + "' 2>/dev/null";
    EXPECT_EQ(std::system(run.c_str()), 0) << run;
    return readAll(keys_ / "out.eml");
  }

  TempDir keys_;
};

TEST_F(DkimInfoTest, NoSignatureNoAddressesIsNull) {
  // With nothing to report the property still holds a JSON text, null and a newline, rather than
  // staying empty.
  EXPECT_EQ(dkimJson("Subject: hi\r\n\r\nbody\r\n"), "null\n");
}

TEST_F(DkimInfoTest, MembersFromTheHeaders) {
  const std::string message =
      "Return-Path: <bounce@Bounce.Example.org>\r\nFrom: Joe <joe@football.example.com>\r\n"
      "Reply-To: r@reply.example.net\r\nSubject: hi\r\n"
      "DKIM-Signature: v=1; a=rsa-sha256; c=relaxed/relaxed; d=football.example.com;\r\n"
      " i=joe@football.example.com; s=brisbane; bh=2jUSOH9NhtVGCQWNr9BrIAPreKQjO6Sn7XIkfJVOzv8=;\r\n"
      " b=AAAA\r\n\r\n"
      "Hi.\r\n\r\nWe lost the game.  Are you hungry yet?\r\n\r\nJoe.\r\n";
  const Json::Value v = parsed(message);
  EXPECT_EQ(v["return_path"]["text"].asString(), "bounce.example.org");  // addresses are kept lower-cased
  // The digest is of the domain alone, 18 characters, not of the whole address.
  EXPECT_EQ(v["return_path"]["md5"].asString(), text(ascommon::md5Hex("bounce.example.org", 18)));
  EXPECT_EQ(v["from"]["text"].asString(), "football.example.com");
  EXPECT_EQ(v["reply_to"]["text"].asString(), "reply.example.net");
  EXPECT_EQ(v["dkim_domain"]["text"].asString(), "football.example.com");
  EXPECT_EQ(v["dkim_domain"]["md5"].asString(), text(ascommon::md5Hex("football.example.com", 20)));
  EXPECT_EQ(v["attr_count"].asInt(), 8);
  // Tag names in the order they have in the header, joined by '-'; the count above is the number
  // of these tags.
  EXPECT_EQ(v["attr_list"].asString(), "v-a-c-d-i-s-bh-b");
  EXPECT_EQ(v["attr_i"].asString(), "from");
  EXPECT_EQ(v["attr_s"].asString(), "brisbane");
  // PASS covers the body hash in bh= only: "AAAA" in b= is no signature of this message and does
  // not change the result.
  EXPECT_EQ(v["check"].asString(), "PASS");

  // i= differing from From only in letter case is another identity; no i= is missing.
  std::string other = message;
  other.replace(other.find("i=joe"), 5, "i=Joe");
  EXPECT_EQ(parsed(other)["attr_i"].asString(), "other");
  std::string missing = message;
  // 28 is the length of the removed text with its leading blank and its semicolon.
  missing.replace(missing.find(" i=joe@football.example.com;"), 28, "");
  EXPECT_EQ(parsed(missing)["attr_i"].asString(), "missing");
}

// The body step writes 21236 through the property sequence.
TEST_F(DkimInfoTest, TheBodyStepWritesIt) {
  CEmlItem* it = item(
      "From: a@example.com\r\nDKIM-Signature: v=1; a=rsa-sha256; c=simple/simple; d=example.com;"
      " bh=4bLNXImK9drULnmePzZNEBleUanJCX5PIsDIFoH4KTQ=; b=y\r\n\r\n"
      "Hi.\r\n\r\nWe lost the game.  Are you hungry yet?\r\n\r\nJoe.\r\n");
  // Unlike dkimJson(), this test does not call setDkimInfo itself, so the value must come from the
  // break.
  ASSERT_EQ(breaker_->Break(kSession, 1, it), 0) << lastErrorMessage();
  Json::Value v;
  ASSERT_TRUE(jsoncompat::parse(textProp(it, nsBBItem::EmlDkimInfo), v, false));
  EXPECT_EQ(v["check"].asString(), "PASS");
  EXPECT_EQ(v["from"]["text"].asString(), "example.com");
}

TEST_F(DkimInfoTest, NoRawBodyMeansNoCheck) {
  setting("/eml/streamer/ExtractRawBody", "0");
  // SetUp has already applied the settings, so the changed one needs another apply() to take
  // effect.
  ASSERT_EQ(apply(), 0);
  const Json::Value v = parsed(
      "From: a@example.com\r\nDKIM-Signature: v=1; a=rsa-sha256; d=example.com; bh=x; b=y\r\n\r\nbody\r\n");
  // The header members are still written; only the verdict is absent, which is different from
  // FAIL.
  EXPECT_FALSE(v.isMember("check"));
  EXPECT_EQ(v["dkim_domain"]["text"].asString(), "example.com");
}

// An algorithm that cannot be computed is kept apart from FAIL, the result for a hash that does
// not match.
TEST_F(DkimInfoTest, UnknownAlgorithmIsError) {
  EXPECT_EQ(parsed("DKIM-Signature: v=1; a=rsa-md5; d=example.com; bh=x; b=y\r\n\r\nbody\r\n")["check"].asString(),
            "ERROR");
}

TEST_F(DkimInfoTest, SignedMessagesPassAndOneChangedByteFails) {
  ASSERT_TRUE(fs::exists(kSigner)) << "scripts/install-deps installs python3-dkim";
  // The double blanks, the blank and tab before a line end and the empty lines at the end are
  // where simple and relaxed canonicalization differ or cut, so each has work to do.
  const std::string crlf =
      "From: Joe <joe@example.com>\r\nTo: ann@example.net\r\nSubject: Lunch\r\n\r\n"
      "Hi  Ann,\r\n\r\nlunch at  noon? \t\r\nJoe.\r\n\r\n\r\n";
  std::string lf = crlf;
  // Erasing the '\r' of every pair leaves bare line feeds; the loop ends when no pair is found.
  for (size_t p; (p = lf.find("\r\n")) != std::string::npos;) lf.erase(p, 1);
  for (const std::string& message : {crlf, lf})
    for (const char* canon : {"simple", "relaxed"})
      for (const char* algorithm : {"rsa-sha256", "rsa-sha1"}) {
        const std::string signedMessage = sign(message, canon, algorithm);
        ASSERT_NE(signedMessage.find("DKIM-Signature"), std::string::npos);
        EXPECT_EQ(parsed(signedMessage)["check"].asString(), "PASS") << canon << " " << algorithm << "\n"
                                                                     << signedMessage;
        std::string changed = signedMessage;
        // "noon" becomes "moon": the length and the headers stay the same, so only the body hash
        // can tell.
        changed[changed.find("noon")] = 'm';
        EXPECT_EQ(parsed(changed)["check"].asString(), "FAIL") << canon << " " << algorithm;
      }
}

}  // namespace
