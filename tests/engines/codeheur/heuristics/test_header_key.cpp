// Header names made into map keys once: each key is the string the name
// makes, finds what the name finds, and is one object per name.
#include <gtest/gtest.h>

#include <string_view>

#include "common/map.h"
#include "common/sstring.h"
#include "engines/codeheur/heuristics/header_key.h"

namespace {

TEST(HeaderKey, IsTheStringTheNameMakes) {
  const struct {
    const ascommon::sstring& key;
    const char* name;
  } cases[] = {
      {codeheur::headerKey<"FROM">(), "FROM"},
      {codeheur::headerKey<"TO">(), "TO"},
      {codeheur::headerKey<"X-LIST">(), "X-LIST"},
      {codeheur::headerKey<"CONTENT-DISPOSITION">(), "CONTENT-DISPOSITION"},
      {codeheur::headerKey<"ABCDEFGHIJKLMNOPQRSTUVW">(), "ABCDEFGHIJKLMNOPQRSTUVW"},  // 23 bytes: the longest
  };
  ascommon::CMap<ascommon::sstring, int> map;
  for (const auto& c : cases) ASSERT_EQ(map.add(ascommon::sstring(c.name), 1), 0) << c.name;
  for (const auto& c : cases) {
    const ascommon::sstring plain(c.name);
    EXPECT_EQ(std::string_view(c.key.c_str(), c.key.length()), std::string_view(c.name)) << c.name;
    EXPECT_TRUE(c.key == plain) << c.name;
    EXPECT_EQ(c.key.hash(), plain.hash()) << c.name;
    EXPECT_EQ(map.lookup(c.key), map.lookup(plain)) << c.name;
    EXPECT_NE(map.lookup(c.key), nullptr) << c.name;
    EXPECT_EQ(codeheur::lookupName(map, c.key), map.lookup(plain)) << c.name;
  }
  EXPECT_EQ(map.lookup(codeheur::headerKey<"CC">()), nullptr);
  EXPECT_EQ(codeheur::lookupName(map, codeheur::headerKey<"CC">()), nullptr);
}

// A key's kept hash is the maps' default one; a map with a hash function of
// its own hashes the key itself, whatever hash the caller kept.
TEST(HeaderKey, FindsWithItsKeptHash) {
  const codeheur::HeaderKey& from = codeheur::headerKey<"FROM">();
  EXPECT_EQ(from.keyHash(), ascommon::sstring("FROM").hash());
  EXPECT_EQ(codeheur::headerKey<"">().keyHash(), ascommon::sstring("").hash());
  ascommon::CMap<ascommon::sstring, int> plain(7, false);
  ascommon::CMap<ascommon::sstring, int> own(7, false, [](const ascommon::sstring& key) {
    return static_cast<uint32_t>(key.length() * 3);
  });
  for (const char* name : {"FROM", "TO", "X-LIST", "CONTENT-DISPOSITION"}) {
    ASSERT_EQ(plain.add(ascommon::sstring(name), 1), 0);
    ASSERT_EQ(own.add(ascommon::sstring(name), 2), 0);
  }
  for (auto* map : {&plain, &own}) {
    EXPECT_EQ(codeheur::lookupName(*map, from), map->lookup(ascommon::sstring("FROM")));
    EXPECT_NE(codeheur::lookupName(*map, from), nullptr);
    EXPECT_EQ(codeheur::lookupName(*map, codeheur::headerKey<"CONTENT-DISPOSITION">()),
              map->lookup(ascommon::sstring("CONTENT-DISPOSITION")));
    EXPECT_EQ(codeheur::lookupName(*map, codeheur::headerKey<"CC">()), nullptr);
  }
  // A wrong kept hash only misleads a map that uses the default hash.
  EXPECT_NE(own.lookup(from, from.keyHash() + 1), nullptr);
}

TEST(HeaderKey, IsOneObjectPerName) {
  EXPECT_EQ(&codeheur::headerKey<"FROM">(), &codeheur::headerKey<"FROM">());
  EXPECT_NE(&codeheur::headerKey<"FROM">(), &codeheur::headerKey<"TO">());
}

}  // namespace
