// An item's two stores under a test host, with short setters, and the stamp
// of the worked example that both the builder and the reader tests use.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "common/sstring.h"
#include "engines/spamstamp/spam_stamp.h"
#include "host/property_store.h"
#include "support/test_host.h"

namespace stamp_test {

inline constexpr const char* kExampleText =
    " Build: [Engines: 2.15.11.1314, Dats: 7.91062, Stamp: 3], Multi: [Enabled, hit charset: asian], BW: "
    "[Enabled, blacklisted: promo*], RBL DNSBL: [Disabled], APM: [Enabled, Score: 120, Flags: F2], IMG: [Enabled], "
    "URL: [Exception], RTDA: [Enabled, Hit: No], total: 1000(900)";

inline constexpr const char* kExampleJson =
    "{\"apm\":{\"flags\":\"F2\",\"hit\":0,\"score\":120},\"bw\":{\"address\":\"promo*\",\"hit\":1},"
    "\"multi\":{\"charset\":1,\"hit\":1},\"score\":1000,\"spam\":1}\n";

class StampTest : public orvel_test::TestHostFixture {
 public:
  void TearDown() override {
    item.Clear();
    out.Clear();
    TestHostFixture::TearDown();
  }

  static void setByte(BBInt& s, uint32_t id, int value) { ASSERT_EQ(s.Set(id, BB_TYPE_BYTE, 0, value), 0); }
  static void setInt(BBInt& s, uint32_t id, int32_t value) { ASSERT_EQ(s.Set(id, BB_TYPE_INT, 0, value), 0); }
  static void setText(BBInt& s, uint32_t id, const std::string& text) {
    ASSERT_EQ(s.SetText(id, text.c_str()), 0);
  }

  // The text under id in the output store; "<absent>" when there is none.
  std::string output(uint32_t id) {
    const auto* text = static_cast<const ascommon::sstring*>(out.Get(id, BB_TYPE_TEXT, 1, nullptr));
    return text ? std::string(text->c_str(), text->length()) : std::string("<absent>");
  }

  // Builds the stamp with the dispatcher's numbers; answers output 100.
  std::string stamp(const char* dataVersion = "7.91062") {
    EXPECT_EQ(stamper.CreateSpamStamp(&item, &out, 2, 15, 11, 1314, ascommon::sstring(dataVersion)), 0);
    return output(nsBBOutput::EmlSpamStamp);
  }

  void setState(uint32_t stateKey, int32_t state) { setInt(item, stateKey, state); }

  // The stores of the worked example.
  void fillExample() {
    setState(21178, -561);
    setState(21172, -561);
    setState(21170, -560);
    setState(21173, -561);
    setState(21175, -561);
    setState(21176, -564);
    setState(21179, -561);
    setByte(item, 21040, 1);
    setByte(item, 21044, 1);
    setByte(item, 21002, 1);
    setText(item, 21004, "promo*");
    setText(item, 21181, "F2");
    setInt(out, 180, 120);
    setInt(out, 2, 1000);
    setInt(out, 3, 900);
  }

  orvelhost::CPropertyStore item;
  orvelhost::CPropertyStore out;
  nsEmlModules::CSpamStamp stamper;
};

}  // namespace stamp_test
