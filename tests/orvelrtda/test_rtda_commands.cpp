// The cloud filter's commands through ProcessCommand: dispatch, the session's
// URLs, time-out and test switch, and the road to a loopback cloud server.
#include <gtest/gtest.h>

#include <string>

#include "common/as_services.h"
#include "rtda_world.h"
#include "support/cloud_server.h"
#include "support/temp_dir.h"

namespace orvel_test {
namespace {

using namespace rtdacommands;

int32_t boxInt(orvelhost::CPropertyStore& box, uint32_t id) {
  const auto* v = static_cast<const int32_t*>(box.Get(id, BB_TYPE_INT, 0, nullptr));
  return v ? *v : -12345;
}

int boxByte(orvelhost::CPropertyStore& box, uint32_t id) {
  const auto* v = static_cast<const uint8_t*>(box.Get(id, BB_TYPE_BYTE, 0, nullptr));
  return v ? *v : -1;
}

std::string boxText(orvelhost::CPropertyStore& box, uint32_t id) {
  const char* text = static_cast<const char*>(box.Get(id, BB_TYPE_TEXT, 0, nullptr));
  return text ? text : "<none>";
}

void setIp(orvelhost::CPropertyStore& box, const char* ip) {
  ascommon::sstring text(ip);
  box.Set(kBoxIp, BB_TYPE_TEXT, 1, &text);
}

TEST(RtdaCommands, DispatchAndNullInput) {
  TestHost host;
  RtdaWorld world("/eml/filter/rtda/http/Timeout = 777\n");
  orvelhost::CPropertyStore box;
  EXPECT_EQ(world.filter().ProcessCommand(kSession, kCommandQueryIp, nullptr), kErrNullInput);
  EXPECT_EQ(world.filter().ProcessCommand(kSession + 1, kCommandQueryIp, &box), kErrNullInput);
  bool traced = false;
  for (const auto& line : host.traces()) traced |= line.text.find("[RTDA ProcessCommand] null input") != std::string::npos;
  EXPECT_TRUE(traced);
  for (uint32_t other : {0u, 1901u, 1903u, 1907u}) EXPECT_EQ(world.filter().ProcessCommand(kSession, other, &box), 0);
  EXPECT_EQ(world.client.calls, 0);

  setIp(box, "203.0.113.9");
  world.client.answer = R"({"rbl": {"score": 920, "tags": ["marketing"]}})";
  ASSERT_EQ(world.filter().ProcessCommand(kSession, kCommandQueryIp, &box), 0);
  EXPECT_EQ(world.client.lastUrl, world.data().ipQueryUrl.c_str());
  EXPECT_EQ(world.client.lastTimeout, 777u);
  EXPECT_EQ(world.client.lastBody, "{\"ip\":\"203.0.113.9\"}\n");
  EXPECT_EQ(boxInt(box, kBoxListed), 1);
  EXPECT_EQ(boxInt(box, kBoxScore), 920);
  EXPECT_EQ(boxByte(box, kBoxMarketing), 1);

  // A private address never reaches the client.
  setIp(box, "192.168.1.20");
  EXPECT_EQ(world.filter().ProcessCommand(kSession, kCommandQueryIp, &box), kErrInvalid);
  EXPECT_STREQ(AS_GET_ERR()->getMessage(), "Private or reserved ip");
  EXPECT_EQ(world.client.calls, 1);
  box.Clear();
}

TEST(RtdaCommands, SubmissionsUseTheirUrlsAndTheTestSwitch) {
  TestHost host;
  RtdaWorld world("/eml/filter/rtda/query/test = 1\n");
  orvelhost::CPropertyStore box;
  const char message[] = "Subject: x\r\n\r\nbody";
  SSubmitBuffer buffer{message, static_cast<int32_t>(sizeof message - 1)};
  box.Set(kBoxSubmitBuffer, BB_TYPE_OBJECT, 0, &buffer);
  world.client.answer = R"({"id": "n-1"})";
  ASSERT_EQ(world.filter().ProcessCommand(kSession, kCommandSubmitFalseNegative, &box), 0);
  EXPECT_EQ(world.client.lastUrl, world.data().submitFnUrl.c_str());
  Json::Value sent = world.request();
  EXPECT_EQ(sent["test"], Json::Value(true));
  EXPECT_EQ(sent["version"].asString(), "1.0");
  EXPECT_EQ(boxText(box, kBoxSubmitId), "n-1");

  box.Remove(kBoxSubmitId);
  ASSERT_EQ(world.filter().ProcessCommand(kSession, kCommandSubmitFalsePositive, &box), 0);
  EXPECT_EQ(world.client.lastUrl, world.data().submitFpUrl.c_str());
  EXPECT_NE(world.data().submitFpUrl, world.data().submitFnUrl);
  box.Clear();
}

// The whole road: the filter's client library against a loopback server.
TEST(RtdaCommands, LoopbackServer) {
  TestHost host;
  CloudServer server(R"({"rtda/rbl": {"status": 200, "body": "{\"rbl\":{\"score\":950,\"tags\":[\"phishing\",\"malware\"]}}"},)"
                     R"( "eml/submit_fp": {"status": 200, "body": "{\"id\":\"fp-1234\"}"},)"
                     R"( "eml/submit_fn": {"status": 200, "body": "{\"id\":5678}"}})");
  TempDir dir("orvel-rtda-commands");
  const std::string folder = clientFolder(dir, ORVEL_LIB_VLNC, "server = " + server.url() + "\n");
  FilterWorld<nsEmlModules::CRTDAFilter> world("/eml/cloud/vlnc/path = " + folder + "\n", "Eml RTDA");

  orvelhost::CPropertyStore ipBox;
  setIp(ipBox, "198.51.100.77");
  ASSERT_EQ(world.filter->ProcessCommand(kSession, kCommandQueryIp, &ipBox), 0);
  EXPECT_EQ(boxInt(ipBox, kBoxListed), 1);
  EXPECT_EQ(boxInt(ipBox, kBoxScore), 950);
  EXPECT_EQ(boxByte(ipBox, kBoxPhishing), 1);
  EXPECT_EQ(boxByte(ipBox, kBoxMalware), 1);
  EXPECT_EQ(boxByte(ipBox, kBoxMarketing), 0);

  const std::string content = "From: a@example.com\r\nSubject: missed\r\n\r\nbuy now\r\n";
  const std::string path = dir.write("message.eml", content);
  orvelhost::CPropertyStore fpBox;
  fpBox.SetText(kBoxSubmitPath, path.c_str());
  ASSERT_EQ(world.filter->ProcessCommand(kSession, kCommandSubmitFalsePositive, &fpBox), 0);
  EXPECT_EQ(boxText(fpBox, kBoxSubmitId), "fp-1234");

  orvelhost::CPropertyStore fnBox;
  fnBox.SetText(kBoxSubmitPath, path.c_str());
  EXPECT_EQ(world.filter->ProcessCommand(kSession, kCommandSubmitFalseNegative, &fnBox), kErrAnswer);
  EXPECT_FALSE(fnBox.Has(kBoxSubmitId));

  const std::vector<std::string> requests = server.requests();
  ASSERT_EQ(requests.size(), 3u);
  Json::Value ipRecord, ipBody, fpRecord, fpBody;
  ASSERT_TRUE(jsoncompat::parse(requests[0], ipRecord, false));
  EXPECT_EQ(ipRecord["path"].asString(), "rtda/rbl");
  ASSERT_TRUE(jsoncompat::parse(ipRecord["body"].asString(), ipBody, false));
  EXPECT_EQ(ipBody["ip"].asString(), "198.51.100.77");
  ASSERT_TRUE(jsoncompat::parse(requests[1], fpRecord, false));
  EXPECT_EQ(fpRecord["path"].asString(), "eml/submit_fp");
  ASSERT_TRUE(jsoncompat::parse(fpRecord["body"].asString(), fpBody, false));
  EXPECT_EQ(fpBody["version"].asString(), "1.0");
  EXPECT_FALSE(fpBody.isMember("test"));
  // The file's bytes, without the NUL the reading adds.
  EXPECT_EQ(fpBody["data"].asString(),
            "RnJvbTogYUBleGFtcGxlLmNvbQ0KU3ViamVjdDogbWlzc2VkDQoNCmJ1eSBub3cNCg==");
  ipBox.Clear();
  fpBox.Clear();
  fnBox.Clear();
}

}  // namespace
}  // namespace orvel_test
