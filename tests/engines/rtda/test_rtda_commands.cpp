// The cloud filter's commands over a command box and a scripted cloud: the
// IP query and the false-positive / false-negative submissions.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/as_services.h"
#include "common/json_compat.h"
#include "engines/rtda/rtda_commands.h"
#include "host/property_store.h"
#include "support/temp_dir.h"
#include "support/test_host.h"

namespace {

using namespace rtdacommands;

// Answers every request with the scripted code and text, keeping what it was sent.
class ScriptedCloud final : public ICloudRequester {
 public:
  // These two are set by the test before the call. They stay in force for later requests until
  // changed.
  int32_t code = 0;
  std::string answer;
  std::vector<std::string> urls;
  std::vector<std::string> bodies;

  // The text is handed out even when the code is an error, so tests can show that a command
  // ignores the answer in that case.
  int32_t request(const ascommon::sstring& url, const ascommon::sstring& body, ascommon::sstring& out) override {
    urls.emplace_back(url.c_str() ? url.c_str() : "");
    // Built with the length so that a NUL inside the body would not cut the record short.
    bodies.emplace_back(body.c_str() ? std::string(body.c_str(), body.length()) : "");
    out.assign(answer.data(), answer.size());
    return code;
  }
};

class RtdaCommandsTest : public orvel_test::TestHostFixture {
 protected:
  // The box is a member and would otherwise give up its values only after the base class's
  // TearDown had run, so it is emptied first.
  void TearDown() override {
    box.Clear();
    orvel_test::TestHostFixture::TearDown();
  }
  std::string lastError() { return AS_GET_ERR()->getMessage() ? AS_GET_ERR()->getMessage() : ""; }
  // The value -12345 stands for an absent entry, and the tables below use it to state that a
  // command wrote nothing. It must not be a score that a test expects. boxByte uses -1, which no
  // byte can hold.
  int32_t boxInt(uint32_t id) {
    const auto* v = static_cast<const int32_t*>(box.Get(id, BB_TYPE_INT, 0, nullptr));
    return v ? *v : -12345;
  }
  int boxByte(uint32_t id) {
    const auto* v = static_cast<const uint8_t*>(box.Get(id, BB_TYPE_BYTE, 0, nullptr));
    return v ? *v : -1;
  }
  void setIp(const char* ip) {
    ascommon::sstring text(ip);
    box.Set(kBoxIp, BB_TYPE_TEXT, 1, &text);
  }
  int32_t query() { return queryIp(&box, cloud, url); }

  orvelhost::CPropertyStore box;
  ScriptedCloud cloud;
  ascommon::sstring url{"rtda.example/rbl"};
};

// ---- IP query ---------------------------------------------------------------------

TEST_F(RtdaCommandsTest, IpQueryRefusesMissingInvalidAndNonPublicAddresses) {
  // No address in the box at all gives "Missing ip", while one that is present but empty gives
  // "Invalid ip" in the table below.
  EXPECT_EQ(query(), kErrInvalid);
  EXPECT_EQ(lastError(), "Missing ip");
  const struct {
    const char* ip;
    const char* error;
  } cases[] = {
      {"256.1.2.3", "Invalid ip"},          {"1.2.3.4:25", "Invalid ip"},
      {"", "Invalid ip"},                   {"10.1.2.3", "Private or reserved ip"},
      {"192.168.0.10", "Private or reserved ip"}, {"172.16.5.5", "Private or reserved ip"},
      {"127.0.0.1", "Private or reserved ip"},    {"169.254.1.1", "Private or reserved ip"},
      {"0.0.0.0", "Private or reserved ip"},      {"224.0.0.1", "Private or reserved ip"},
      {"255.255.255.255", "Private or reserved ip"},
  };
  for (const auto& c : cases) {
    setIp(c.ip);
    EXPECT_EQ(query(), kErrInvalid) << c.ip;
    EXPECT_EQ(lastError(), c.error) << c.ip;
  }
  // The refusals come before the cloud is asked, so no private address is sent out, and the result
  // entries are left unwritten.
  EXPECT_TRUE(cloud.bodies.empty());
  EXPECT_FALSE(box.Has(kBoxListed));
  EXPECT_FALSE(box.Has(kBoxScore));
}

TEST_F(RtdaCommandsTest, IpQueryFillsTheBoxFromTheAnswer) {
  setIp("8.8.4.4");
  // The tag list holds a repeated name, an unknown one and a number. They are passed over without
  // an error, and "phishing" after them still counts.
  cloud.answer = R"({"rbl": {"score": 950, "tags": ["malware", "malware", "unknown", 7, "phishing"]}, "x": 1})";
  ASSERT_EQ(query(), 0);
  ASSERT_EQ(cloud.bodies.size(), 1u);
  // The body is the JSON writer's output with its closing line feed, which is part of what is
  // sent.
  EXPECT_EQ(cloud.bodies[0], "{\"ip\":\"8.8.4.4\"}\n");
  EXPECT_EQ(cloud.urls[0], "rtda.example/rbl");
  EXPECT_EQ(boxInt(kBoxListed), 1);
  EXPECT_EQ(boxInt(kBoxScore), 950);
  EXPECT_EQ(boxByte(kBoxMalware), 1);
  EXPECT_EQ(boxByte(kBoxPhishing), 1);
  // A flag whose tag is missing is written as 0, not left out: boxByte would give -1 for an absent
  // entry.
  EXPECT_EQ(boxByte(kBoxMarketing), 0);
}

// An address is listed when its score is strictly above the threshold: 900 against the default is
// not, 901 is, and -5 against -10 is. A missing or boolean "rbl" means a score of 0, while one
// that is text, or an answer that is no object, is an error.
TEST_F(RtdaCommandsTest, IpAnswerShapes) {
  const struct {
    const char* answer;
    int32_t threshold;  // 0: box 3 absent
    int32_t result;
    int32_t listed;
    int32_t score;
  } cases[] = {
      {"{}", 0, 0, 0, 0},                                        // no "rbl"
      {R"({"rbl": false})", 0, 0, 0, 0},
      {R"({"rbl": true})", 0, 0, 0, 0},
      {R"({"rbl": {"score": 900}})", 0, 0, 0, 900},              // equal to the default threshold
      {R"({"rbl": {"score": 901}})", 0, 0, 1, 901},
      {R"({"rbl": {"score": 50}})", 40, 0, 1, 50},               // the box's threshold
      {R"({"rbl": {"score": -5}})", -10, 0, 1, -5},              // signed
      {R"({"rbl": {"tags": []}})", 0, 0, 0, 0},
      {R"(/* kept */ {"rbl": {"score": 3}})", 0, 0, 0, 3},
      {"not json", 0, kErrInvalid, -12345, -12345},
      {"", 0, kErrInvalid, -12345, -12345},
      {R"({"rbl": "listed"})", 0, kErrInvalid, -12345, -12345},
      {R"({"rbl": {"score": "high"}})", 0, kErrInvalid, -12345, -12345},
      {R"([1, 2])", 0, kErrInvalid, -12345, -12345},
  };
  for (const auto& c : cases) {
    // Results of the previous case would otherwise remain in the box and hide that a failing case
    // writes nothing.
    box.Clear();
    setIp("8.8.8.8");
    // Without this entry the command falls back on its default threshold, so a 0 in the table
    // means "absent" and cannot test a threshold of 0.
    if (c.threshold) box.Set(kBoxThreshold, BB_TYPE_INT, 0, c.threshold);
    cloud.answer = c.answer;
    EXPECT_EQ(query(), c.result) << c.answer;
    EXPECT_EQ(boxInt(kBoxListed), c.listed) << c.answer;
    EXPECT_EQ(boxInt(kBoxScore), c.score) << c.answer;
    if (c.result == 0) {
      EXPECT_EQ(boxByte(kBoxPhishing), 0);
      EXPECT_EQ(boxByte(kBoxMalware), 0);
      EXPECT_EQ(boxByte(kBoxMarketing), 0);
    }
  }
}

TEST_F(RtdaCommandsTest, IpQueryCloudErrorWritesNothing) {
  setIp("8.8.8.8");
  cloud.code = -2001;
  cloud.answer = R"({"rbl": {"score": 999}})";
  // The cloud's own code is passed on unchanged. The answer text would have listed the address
  // with 999, so the absent entry shows that it was not read.
  EXPECT_EQ(query(), -2001);
  EXPECT_FALSE(box.Has(kBoxListed));
  bool traced = false;
  for (const auto& line : host().traces())
    traced |= line.text.find("[RTDA _interpretRTDA_RBLResponse] cloud error") != std::string::npos;
  EXPECT_TRUE(traced);
}

// ---- Submissions ----------------------------------------------------------------

std::string compact(const Json::Value& value) { return jsoncompat::FastWriter().write(value); }

TEST_F(RtdaCommandsTest, SubmissionPackageIsTheCompactJson) {
  for (bool test : {false, true}) {
    ascommon::sstring body;
    // The length counts the NUL, but just "ab" is encoded, giving YWI=. This lets callers pass a
    // buffer with its terminator without altering the message.
    ASSERT_EQ(createSubmitPackage("ab\0", 3, test, body), 0);  // a last NUL is not sent
    Json::Value expected(Json::objectValue);
    expected["data"] = "YWI=";
    expected["version"] = "1.0";
    // The "test" member is present with true or not there at all. It is never written as false.
    if (test) expected["test"] = true;
    EXPECT_EQ(std::string(body.c_str(), body.length()), compact(expected));
  }
  ascommon::sstring body;
  EXPECT_EQ(createSubmitPackage("abc", 3, false, body), 0);
  EXPECT_EQ(std::string(body.c_str()), "{\"data\":\"YWJj\",\"version\":\"1.0\"}\n");
  // An empty, negative or null input is refused.
  EXPECT_EQ(createSubmitPackage("abc", 0, false, body), kErrInvalid);
  EXPECT_EQ(createSubmitPackage("abc", -3, false, body), kErrInvalid);
  EXPECT_EQ(createSubmitPackage(nullptr, 3, false, body), kErrInvalid);
}

TEST_F(RtdaCommandsTest, SubmittedBufferAndTheAnswersId) {
  const char message[] = "From: a@b\r\n\r\nhello";
  // sizeof counts the terminator, and the encoded text expected below ends with "hello", so it was
  // dropped on the way.
  SSubmitBuffer buffer{message, static_cast<int32_t>(sizeof message)};  // with its NUL
  box.Set(kBoxSubmitBuffer, BB_TYPE_OBJECT, 0, &buffer);
  // The path leads nowhere and would give a file error if it were tried, so the success below
  // proves that the buffer is preferred.
  box.SetText(kBoxSubmitPath, "/nonexistent/never-read.eml");  // the buffer wins
  cloud.answer = R"({"id": "sub-42", "other": 1})";
  ascommon::sstring fpUrl("submit.example/eml/submit_fp");
  ASSERT_EQ(submitFpFn(&box, cloud, fpUrl, false), 0);
  ASSERT_EQ(cloud.bodies.size(), 1u);
  Json::Value sent;
  ASSERT_TRUE(jsoncompat::parse(cloud.bodies[0], sent, false));
  EXPECT_EQ(sent["version"].asString(), "1.0");
  EXPECT_EQ(sent["data"].asString(), "RnJvbTogYUBiDQoNCmhlbGxv");
  EXPECT_FALSE(sent.isMember("test"));
  EXPECT_EQ(cloud.urls[0], "submit.example/eml/submit_fp");
  const char* id = static_cast<const char*>(box.Get(kBoxSubmitId, BB_TYPE_TEXT, 0, nullptr));
  ASSERT_TRUE(id);
  EXPECT_STREQ(id, "sub-42");
}

TEST_F(RtdaCommandsTest, SubmissionAnswersWithoutATextIdFail) {
  const char message[] = "x";
  SSubmitBuffer buffer{message, 1};
  box.Set(kBoxSubmitBuffer, BB_TYPE_OBJECT, 0, &buffer);
  const struct {
    int32_t code;
    const char* answer;
    int32_t result;
  } cases[] = {
      {0, R"({"id": 17})", kErrAnswer},  {0, R"({"id": ""})", kErrAnswer}, {0, "{}", kErrAnswer},
      {0, "null", kErrAnswer},           {0, "", kErrAnswer},              {0, "[\"id\"]", kErrAnswer},
      {0, "{oops", kErrAnswer},          {-3002, R"({"id": "x"})", -3002},
  };
  for (const auto& c : cases) {
    cloud.code = c.code;
    cloud.answer = c.answer;
    EXPECT_EQ(submitFpFn(&box, cloud, url, true), c.result) << c.answer;
    EXPECT_FALSE(box.Has(kBoxSubmitId)) << c.answer;
  }
  SSubmitBuffer negative{message, -1};
  // The earlier buffer is taken out before one with a negative length is put in, so the refusal
  // that follows belongs to the new one.
  box.Remove(kBoxSubmitBuffer);
  box.Set(kBoxSubmitBuffer, BB_TYPE_OBJECT, 0, &negative);
  EXPECT_EQ(submitFpFn(&box, cloud, url, false), kErrInvalid);
  EXPECT_EQ(lastError(), "Invalid input");
}

TEST_F(RtdaCommandsTest, SubmittedFile) {
  orvel_test::TempDir dir("orvel-rtda");
  ASSERT_FALSE(dir.path().empty());
  // The length is given as 10 + 4 + 3 = 17 bytes, and the last three are not printable text. They
  // must come through the file and the encoding unchanged.
  const std::string path = dir.write("message.eml", std::string("Subject: s\r\n\r\n\x01\x02\xff", 17));
  box.SetText(kBoxSubmitPath, path.c_str());
  cloud.answer = R"({"id": "file-1"})";
  ASSERT_EQ(submitFpFn(&box, cloud, url, false), 0);
  Json::Value sent;
  ASSERT_TRUE(jsoncompat::parse(cloud.bodies.at(0), sent, false));
  EXPECT_EQ(sent["data"].asString(), "U3ViamVjdDogcw0KDQoBAv8=");
  EXPECT_STREQ(static_cast<const char*>(box.Get(kBoxSubmitId, BB_TYPE_TEXT, 0, nullptr)), "file-1");

  char* bytes = nullptr;
  int32_t length = 0;
  const char* message = nullptr;
  // The reader returns a new buffer with a NUL added after the file's 17 bytes and counts it,
  // hence 18. createSubmitPackage drops that last NUL again, so it does not reach the cloud.
  ASSERT_EQ(readSubmitFile(path.c_str(), &bytes, &length, &message), 0);
  EXPECT_EQ(length, 18);  // the NUL counted
  EXPECT_EQ(bytes[17], '\0');
  // The buffer belongs to the caller and is released with hostFree.
  ascommon::hostFree(bytes);
}

TEST_F(RtdaCommandsTest, SubmittedFileRefusals) {
  orvel_test::TempDir dir("orvel-rtda");
  ASSERT_FALSE(dir.path().empty());
  const std::string empty = dir.write("empty.eml", "");
  const std::string fifo = dir.file("pipe");
  // Opening a FIFO for reading normally waits for a writer. None exists here, so a command that
  // opened it that way would hang the test instead of failing it.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string large = dir.file("large.eml");
  { std::ofstream(large, std::ios::binary) << ""; }
  // One byte over the limit, the smallest size that must be refused.
  std::filesystem::resize_file(large, kMaxSubmitFileBytes + 1);  // sparse: no disk used
  const std::string limit = dir.file("limit.eml");
  { std::ofstream(limit, std::ios::binary) << ""; }
  std::filesystem::resize_file(limit, 4096);

  // A size above the limit is refused before anything is allocated for it.
  host().failAtLeast(kMaxSubmitFileBytes);
  const struct {
    const char* what;
    const char* path;  // null: box 1080 absent
    int32_t result;
    const char* error;
  } cases[] = {
      {"no path", nullptr, kErrInvalid, "File error"},
      {"missing", "/nonexistent/orvel/none.eml", kErrFile, "File error"},
      {"empty", empty.c_str(), kErrInvalid, "File error"},
      {"a directory", dir.path().c_str(), kErrFile, "File error"},
      {"a FIFO (without blocking)", fifo.c_str(), kErrFile, "File error"},
      {"too large", large.c_str(), kErrInvalid, "File too large"},
  };
  for (const auto& c : cases) {
    box.Clear();
    if (c.path) box.SetText(kBoxSubmitPath, c.path);
    EXPECT_EQ(submitFpFn(&box, cloud, url, false), c.result) << c.what;
    EXPECT_EQ(lastError(), c.error) << c.what;
  }
  EXPECT_TRUE(cloud.bodies.empty());

  // No memory for the file: -102.
  host().failAtLeast(4096);
  // The file of 4096 bytes is well within the size limit, so it passes the checks and reaches the
  // allocation, which now fails.
  box.Clear();
  box.SetText(kBoxSubmitPath, limit.c_str());
  EXPECT_EQ(submitFpFn(&box, cloud, url, false), kErrMemory);
  host().failAtLeast(0);
}

}  // namespace
