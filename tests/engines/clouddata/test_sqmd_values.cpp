// The SQMD field values: digests in letter form (RFC 1321 vectors), the
// sender's IP, the same-sender flags, the query type and the filler.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "common/bb_ids.h"
#include "common/md5.h"
#include "engines/clouddata/cloudutils.h"
#include "engines/clouddata/sqmd_values.h"
#include "engines/ipdb/ip_database.h"
#include "host/property_store.h"
#include "cloud_world.h"
#include "support/rfc1321_vectors.h"

namespace orvel_test {
namespace {

// An unset string reads as "<unset>", so a comparison with "" fails if a function left its result
// without any value.
std::string str(const ascommon::sstring& s) { return s.c_str() ? std::string(s.c_str(), s.length()) : "<unset>"; }

void putText(BBInt& box, uint32_t id, const char* text) { box.Set(id, BB_TYPE_TEXT, 0, text); }
// The list goes in by address with 1 as the third argument, while putText hands over a plain C
// string with 0. Readers have to ask for the value in the matching form.
void putList(BBInt& box, uint32_t id, std::initializer_list<const char*> entries) {
  BBStringList list;
  for (const char* entry : entries) list.add(ascommon::sstring(entry));
  box.Set(id, BB_TYPE_LIST, 1, &list);
}

// RFC 1321 appendix A.5.
TEST(SqmdDigests, Rfc1321VectorsInHexAndLetterForm) {
  for (const auto& v : orvel_test::kRfc1321Vectors) {
    SCOPED_TRACE(v.text);
    EXPECT_EQ(str(CloudUtils::getMD5Hex(ascommon::sstring(v.text))), v.hex);
    unsigned char digest[16];
    ascommon::MD5Context context;
    ascommon::md5Init(&context);
    // The length is that of the text without its closing NUL, which must not enter the digest.
    ascommon::md5Update(&context, v.text, static_cast<uint32_t>(std::string(v.text).size()));
    ascommon::md5Final(digest, &context);
    const std::string letters = str(sqmdutils::digestLetters(digest, 32));
    EXPECT_EQ(letters, str(sqmdutils::hexToLetters(ascommon::sstring(v.hex))));
    ASSERT_EQ(letters.size(), 32u);
    for (size_t i = 0; i < 32; ++i) {
      const char h = v.hex[i];
      // Each hex digit becomes the letter at its value: 0 is 'a', 9 is 'j', a is 'k' and f is 'p',
      // so "d41d" reads "nebn". The comparison with '9' works because digits come before letters
      // in ASCII.
      EXPECT_EQ(letters[i], 'a' + (h <= '9' ? h - '0' : h - 'a' + 10));
    }
    const std::string cut = str(sqmdutils::digestLetters(digest, 8));
    EXPECT_EQ(cut, letters.substr(0, 8));
    // A length above the 32 letters of a digest is cut to 32, so 99 gives the full form.
    EXPECT_EQ(str(sqmdutils::digestLetters(digest, 99)), letters);
  }
}

TEST(SqmdFlags, SameSenderReadersDefaultToZero) {
  orvelhost::CPropertyStore store;
  // Starts at a value the reader would not give, so the 0 below proves that the flag was written
  // and not just left alone.
  uint8_t flag = 9;
  sqmdutils::getSameFromTo(&store, flag);
  EXPECT_EQ(flag, 0);
  sqmdutils::getSameFromToDomains(&store, flag);
  EXPECT_EQ(flag, 0);
  store.Set(nsBBItem::EmlSameFromTo, BB_TYPE_BYTE, 0, 1);
  store.Set(nsBBItem::EmlSameFromToDomain, BB_TYPE_BYTE, 0, 1);
  sqmdutils::getSameFromTo(&store, flag);
  EXPECT_EQ(flag, 1);
  // Cleared so that the 1 below has to come from the domain property and not from the call before.
  flag = 0;
  sqmdutils::getSameFromToDomains(&store, flag);
  EXPECT_EQ(flag, 1);
  // The flag is still 1 at this point, so the 0 shows that a null store also resets it.
  sqmdutils::getSameFromTo(nullptr, flag);
  EXPECT_EQ(flag, 0);
}

TEST(SqmdIp, NumberOfTheText) {
  const struct {
    const char* text;
    bool ok;
    uint32_t number;
  } cases[] = {
      {"10.0.0.1", true, (10u << 24) + 1},     {"", true, 0},
      {"300.1.1.1", true, (44u << 24) + 0x010101}, {"1.2.3.4.5", false, 0},
      {"1.2.x.4", false, 0},                   {"192.0.2.7", true, 0xC0000207},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    uint32_t number = 99;
    EXPECT_EQ(sqmdutils::sqmdIpNumber(c.text, number), c.ok);
    if (c.ok) {
      EXPECT_EQ(number, c.number);
    }
  }
}

// The extra header is tried first and may hold a private address. It is passed over only when it
// does not parse, as with the five octets of "10.0.0.1.5". The hops are then taken in order,
// leaving out private ones, those in the skip list and texts that are no address.
TEST(SqmdIp, ExtraHeaderCheckedThenTheFirstPublicHop) {
  CIpDatabase skip;
  ASSERT_EQ(skip.Add("198.51.100.7"), 0);
  const struct {
    const char* name;
    const char* extra;  // null: absent
    std::initializer_list<const char*> hops;
    bool ok;
    const char* ip;
  } cases[] = {
      {"private extra header used as it is", "10.0.0.1", {"203.0.113.9"}, true, "10.0.0.1"},
      {"an extra header that is no address is passed over", "10.0.0.1.5", {"203.0.113.9"}, true, "203.0.113.9"},
      {"skipped and private hops", nullptr, {"198.51.100.7", "10.1.2.3", "bogus", "203.0.113.9"}, true, "203.0.113.9"},
      {"no public hop", nullptr, {"10.1.2.3", "198.51.100.7"}, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    orvelhost::CPropertyStore store;
    // An absent header is left unset and not stored as "", because an empty text is itself
    // accepted as the number 0 by sqmdIpNumber.
    if (c.extra) putText(store, nsBBItem::EmlExtraReceived, c.extra);
    putList(store, nsBBItem::EmlReceivedAddresses, c.hops);
    uint32_t number = 0;
    ascommon::sstring text("");
    EXPECT_EQ(sqmdutils::getSqmdIp(&store, number, text, &skip), c.ok);
    if (c.ok) {
      EXPECT_EQ(str(text), c.ip);
    }
  }
  uint32_t number = 1;
  ascommon::sstring text("");
  EXPECT_FALSE(sqmdutils::getSqmdIp(nullptr, number, text, nullptr));
}

TEST(SqmdTexts, FromDigestAndImagesInLetterFormWithoutTouchingTheStore) {
  orvelhost::CPropertyStore store;
  ascommon::sstring out("");
  EXPECT_EQ(sqmdutils::getTextProperty(&store, nsBBItem::EmlFromHash, 8, out), 0);
  putText(store, nsBBItem::EmlFromHash, "0123456789abcdef0123456789abcdef");
  // The result is 1 when the property is there and 0 when it is not. For the From digest the third
  // argument is the number of letters wanted: the hex digits 01234567 become "abcdefgh".
  EXPECT_EQ(sqmdutils::getTextProperty(&store, nsBBItem::EmlFromHash, 8, out), 1);
  EXPECT_EQ(str(out), "abcdefgh");
  putText(store, nsBBItem::EmlSubjectFuzzy, "plain");
  // Other texts are neither turned into letters nor cut: "plain" keeps its five characters
  // although 2 was asked for.
  EXPECT_EQ(sqmdutils::getTextProperty(&store, nsBBItem::EmlSubjectFuzzy, 2, out), 1);
  EXPECT_EQ(str(out), "plain");

  uint32_t count = 7;
  EXPECT_FALSE(sqmdutils::getImagesMd5(&store, out, count));
  EXPECT_EQ(count, 0u);
  store.Set(nsBBItem::EmlImagePartsCount, BB_TYPE_INT, 0, 2);
  putText(store, nsBBItem::EmlImagePartsHash, "0f");
  // Run twice because writing the letters back would spoil the stored digest: the second round
  // would start from "ap" instead of "0f".
  for (int twice = 0; twice < 2; ++twice) {
    EXPECT_TRUE(sqmdutils::getImagesMd5(&store, out, count));
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(str(out), "ap");
  }
  const auto* kept = static_cast<const ascommon::sstring*>(store.Get(nsBBItem::EmlImagePartsHash, BB_TYPE_TEXT, 1, nullptr));
  EXPECT_EQ(str(*kept), "0f");
}

// The options are read in the order in which they are declared, and the first one set wins. With
// everything set the answer is reported spam; each later case clears the options ahead of the one
// it tests, and most set a further one that has to lose.
TEST(SqmdQueryType, FirstOptionDecides) {
  using O = sqmdutils::SSqmdQueryOptions;
  auto typeOf = [](O o) {
    // Starts outside the expected types, so that SQMDUnknown for an empty set of options has to be
    // written by the call.
    int32_t type = -1;
    sqmdutils::getQueryType(type, o);
    return type;
  };
  O none;
  EXPECT_EQ(typeOf(none), sqmdutils::SQMDUnknown);
  O all{1, 1, 1, 1, 1, 1, 1, 1};
  EXPECT_EQ(typeOf(all), sqmdutils::SQMDReportedSpam);
  O legit{0, 1, 1, 0, 0, 0, 0, 0};
  EXPECT_EQ(typeOf(legit), sqmdutils::SQMDReportedLegit);
  O detected{0, 0, 1, 1, 0, 0, 0, 0};
  EXPECT_EQ(typeOf(detected), sqmdutils::SQMDDetectedSpam);
  O learn{0, 0, 0, 0, 1, 1, 0, 0};
  EXPECT_EQ(typeOf(learn), sqmdutils::SQMDLearnLegit);
  O tell{0, 0, 0, 0, 0, 0, 1, 0};
  EXPECT_EQ(typeOf(tell), sqmdutils::SQMDTellMe);
  // Changes the answer while the tell-me option is still set: it picks the second-attempt form of
  // the same query.
  tell.secondAttempt = 1;
  EXPECT_EQ(typeOf(tell), sqmdutils::SQMDTellMe2ndAttempt);
}

TEST(SqmdFiller, LettersAndBytesInRange) {
  // If 255 were as likely as any other byte, 5000 draws would miss it about three times in a
  // thousand million runs. Fatal checks stop at the first bad draw instead of reporting thousands.
  for (int i = 0; i < 5000; ++i) {
    uint8_t byte = 0;
    sqmdutils::randomByte(byte);
    ASSERT_NE(byte, 255);
    ascommon::sstring letter("");
    sqmdutils::randomLetter(letter);
    ASSERT_EQ(letter.length(), 1u);
    ASSERT_TRUE(letter.c_str()[0] >= 'a' && letter.c_str()[0] <= 'z');
  }
}

}  // namespace
}  // namespace orvel_test

namespace orvel_test {
namespace {

class SqmdParts : public CloudWorld {
 protected:
  void SetUp() override {
    CloudWorld::SetUp();
    // The parts container read in the test comes from a break, and the breaker has to be applied
    // before it can break an item.
    ASSERT_EQ(applyBreaker(), 0);
  }
};

// The three images of the fixture (GIF, PNG, JPEG in container order),
// digests taken by hand.
TEST_F(SqmdParts, ImageContentDigestsAndTheRootEntity) {
  std::ifstream file(std::string(ORVEL_FIXTURES) + "/related-images.eml", std::ios::binary);
  std::stringstream bytes;
  bytes << file.rdbuf();
  CEmlItem* it = item(bytes.str());
  ASSERT_EQ(breaker_->Break(0, 1, it), 0) << lastErrorMessage();
  nsBreakerStructs::CPartsContainer* container = parts(it);
  ASSERT_NE(container, nullptr);
  sqmdutils::ContentTypeDigests digests;
  EXPECT_EQ(sqmdutils::getImageContentDigests(container, digests), 3u);
  // Fatal, because the loop below indexes three entries and must not run on a shorter array.
  ASSERT_EQ(digests.getSize(), 3u);
  const struct {
    uint64_t size;
    uint32_t digest;
  } expected[] = {{36, 0xb56e5520}, {73, 0xe670419a}, {632, 0x1d9eb00d}};  // container order
  for (uint64_t i = 0; i < 3; ++i) {
    EXPECT_EQ(str(digests[i].text), "CONTENT-TYPE");
    EXPECT_EQ(digests[i].size, expected[i].size);
    EXPECT_EQ(digests[i].digest, expected[i].digest);
  }
  EXPECT_EQ(sqmdutils::askRootPacker(container, "Subject"), 20);
  // The answer is -1 both for a header the root does not have and for a null container, so a
  // caller cannot tell the two apart from the result.
  EXPECT_EQ(sqmdutils::askRootPacker(container, "X-Absent"), -1);
  EXPECT_EQ(sqmdutils::askRootPacker(nullptr, "Subject"), -1);
}

}  // namespace
}  // namespace orvel_test
