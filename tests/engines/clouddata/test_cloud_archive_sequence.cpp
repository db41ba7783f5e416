// Archive attachments through the real cloud breaker: a message with one zip
// or 7z attachment leaves "archive" and "extracted" entries in 21232 and the
// member paths in 21246.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cloud_world.h"
#include "common/json_compat.h"
#include "support/base64_lines.h"
#include "support/sevenz_archives.h"
#include "support/zip_builder.h"

using namespace orvel_test;

namespace {

// The type and name become the attachment's Content-Type header. The closing delimiter follows the
// base64 text directly, which therefore has to end with a line break.
std::string withAttachment(const std::string& type, const std::string& name, const std::string& bytes) {
  return message({"From: ann@example.com", "To: bob@example.com", "Subject: files", "MIME-Version: 1.0",
                  "Content-Type: multipart/mixed; boundary=\"b1\""},
                 "--b1\r\nContent-Type: text/plain\r\n\r\nsee attached\r\n--b1\r\nContent-Type: " + type +
                     "; name=\"" + name + "\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" + base64Lines(bytes) +
                     "--b1--\r\n");
}

// "val_type/filename@level" of every entry of the attachment document.
std::vector<std::string> entries(const Props& props) {
  std::vector<std::string> out;
  const std::optional<std::string> text = props.text(nsBBItem::EmlAttachmentInfo);
  // A missing document gives an empty list, so the comparison in the test fails and prints both
  // sides.
  if (!text) return out;
  Json::Value root;
  EXPECT_TRUE(jsoncompat::parse(*text, root, false));
  for (const Json::Value& e : root["val"]) {
    std::string s = e["info"]["val_type"].asString() + "/" + e["info"]["filename"].asString();
    // Archive entries carry no level and print as "archive/files.zip"; members print as
    // "extracted/a.txt@1". A level that appeared on the attachment's entry would change the string
    // and fail the test.
    if (e["info"].isMember("level")) s += "@" + e["info"]["level"].asString();
    out.push_back(s);
  }
  return out;
}

class CloudArchives : public CloudWorld {};

TEST_F(CloudArchives, ZipAttachment) {
  // The breaker has to be applied before broken() is called, and this class has no SetUp that does
  // it, so each test starts with this step.
  ASSERT_EQ(applyBreaker(), 0);
  const std::string zip = buildZip({{"a.txt", "alpha text"}, {"b.doc", "beta"}});
  const Props props = broken(withAttachment("application/zip", "Files.zip", zip));
  EXPECT_EQ(entries(props), (std::vector<std::string>{"archive/files.zip", "extracted/a.txt@1",
                                                      "extracted/b.doc@1"}));
  // The attachment name is lower-cased at the root of the path, Files.zip to files.zip.
  EXPECT_EQ(props.list(nsBBItem::EmlAttachmentNames),
            (std::vector<std::string>{"files.zip/a.txt", "files.zip/b.doc"}));
}

TEST_F(CloudArchives, SevenZAttachment) {
  ASSERT_EQ(applyBreaker(), 0);
  // "dir/" is a directory and gets no entry, so three items give two members.
  const std::string archive = make7z({{"a.txt", "alpha text"}, {"dir/", ""}, {"dir/b.doc", "beta"}}, "");
  ASSERT_FALSE(archive.empty());
  const Props props = broken(withAttachment("application/x-7z-compressed", "Files.7z", archive));
  EXPECT_EQ(entries(props), (std::vector<std::string>{"archive/files.7z", "extracted/a.txt@1",
                                                      "extracted/dir/b.doc@1"}));
  EXPECT_EQ(props.list(nsBBItem::EmlAttachmentNames),
            (std::vector<std::string>{"files.7z/a.txt", "files.7z/dir/b.doc"}));
}

}  // namespace
