// Header objects: raw values, errors, the factory, and value decoding
// (RFC 2047 encoded words, raw 8-bit text, conversion failures).
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "header_world.h"

using namespace nsEmlComponents;
using orvel_test::Libraries;
using orvel_test::str;

namespace {

// Loaded before any test installs its host services.
[[maybe_unused]] Libraries& gLibraries = Libraries::get();

class HeaderValues : public orvel_test::TestHostFixture {
 protected:
  // A header of the base kind converted from raw.
  std::unique_ptr<CHeader> converted(const std::string& raw, const char* charset = nullptr,
                                     ascommon::CStringConversion* conversion = nullptr) {
    auto header = std::make_unique<CHeader>();
    header->SetRawValue(raw.c_str());
    if (charset) header->m_strCharset = charset;
    header->ConvertValue(conversion ? conversion : Libraries::get().conversion());
    return header;
  }
};

TEST_F(HeaderValues, RawValuesAndErrors) {
  CHeader h;
  EXPECT_EQ(str(h.m_strNameUpper), "NONE");
  EXPECT_EQ(str(h.m_strName), "None");
  EXPECT_EQ(h.GetCount(), 1u);
  h.SetRawValue(" \t\n value ");
  EXPECT_EQ(str(h.m_strValueRaw), "value ");
  h.SetRawValue("\r kept");
  EXPECT_EQ(str(h.m_strValueRaw), "\r kept");
  h.SetRawValue(nullptr);
  EXPECT_EQ(str(h.m_strValueRaw), "\r kept");
  h.SetValue(ascommon::sstring(""));
  EXPECT_EQ(str(h.m_strValueRaw), "\r kept");
  h.SetValue(ascommon::sstring("v"));
  EXPECT_EQ(str(h.m_strValueRaw), "v");
  h.AppendRawValue("w", true);
  h.AppendRawValue(";x", false);
  h.AppendRawValue(nullptr, true);
  EXPECT_EQ(str(h.m_strValueRaw), "v\nw;x");

  h.SetError(0, "ignored");
  h.SetError(-7, "");
  EXPECT_EQ(h.GetErrorCode(), 0);
  h.SetError(-10, "first");
  h.SetError(-50, "second");
  EXPECT_EQ(h.GetErrorCode(), -50);
  EXPECT_EQ(str(h.m_strErrorMessage), "\nfirst\nsecond");
  // A recorded error stops the conversion.
  h.ConvertValue(Libraries::get().conversion());
  EXPECT_TRUE(h.m_strValueDecoded.isNull());

  h.AddCount(3);
  h.IncrementCount();
  EXPECT_EQ(h.GetCount(), 5u);
}

TEST_F(HeaderValues, FactoryAndAddressCodes) {
  struct Case {
    const char* name;
    int32_t kind;
    const char* code;
  } cases[] = {
      {"From", kHeaderAddress, "f"},           {"to", kHeaderAddress, "t"},
      {"CC", kHeaderAddress, "cc"},            {"Bcc", kHeaderAddress, "bc"},
      {"Reply-To", kHeaderAddress, "rt"},      {"Resent-Cc", kHeaderAddress, "rc"},
      {"Resent-From", kHeaderAddress, "rf"},   {"Resent-Bcc", kHeaderAddress, "rb"},
      {"Delivered-To", kHeaderAddress, "dt"},  {"Resent-To", kHeaderAddress, "ret"},
      {"Resent-Sender", kHeaderAddress, "rs"}, {"RETURN-PATH", kHeaderAddress, "rp"},
      {"Message-ID", kHeaderIdentification, ""}, {"content-id", kHeaderIdentification, ""},
      {"In-Reply-To", kHeaderIdentification, ""}, {"References", kHeaderIdentification, ""},
      {"subject", kHeaderSubject, ""},          {"Received", kHeaderReceived, ""},
      {"DATE", kHeaderDate, ""},                {"Content-Type", kHeaderContentType, ""},
      {"Content-Disposition", kHeaderContentDisposition, ""},
      {"dkim-signature", kHeaderDKIM, ""},      {"Authentication-Results", kHeaderAuthResults, ""},
      {"X-Mailer", kHeaderOther, ""},           {"Sender", kHeaderOther, ""},
      {"", kHeaderOther, ""},                   {"Fromage", kHeaderOther, ""},
      {"fRoM", kHeaderAddress, "f"},            {"Date-Sent", kHeaderOther, ""},
  };
  for (const Case& c : cases) {
    std::unique_ptr<CHeader> h(createHeader(c.name));
    ASSERT_NE(h, nullptr) << c.name;
    EXPECT_EQ(h->GetType(), c.kind) << c.name;
    EXPECT_EQ(str(getAddressHeaderCode(c.name)), c.code) << c.name;
    EXPECT_EQ(str(h->m_strName), "None") << c.name;
    EXPECT_EQ(str(h->m_strNameUpper), "NONE") << c.name;
    // Made with its names (the breaker's way): the same kind, the names
    // taken as given, the key moved in, long names included.
    for (const std::string& prefix : {std::string(), std::string(40, 'Z')}) {
      const std::string name = c.name + prefix;
      ascommon::sstring key(("KEY:" + name).c_str());
      std::unique_ptr<CHeader> named(createHeader(c.name, &key));
      ASSERT_NE(named, nullptr) << c.name;
      EXPECT_EQ(named->GetType(), c.kind) << c.name;
      EXPECT_EQ(str(named->m_strName), c.name) << c.name;
      EXPECT_EQ(str(named->m_strNameUpper), "KEY:" + name) << c.name;
      EXPECT_TRUE(key.isNull()) << c.name;
      key = ascommon::sstring(("KEY:" + name).c_str());
      std::unique_ptr<CHeader> longNamed(createHeader(name.c_str(), &key));
      ASSERT_NE(longNamed, nullptr) << name;
      EXPECT_EQ(str(longNamed->m_strName), name);
      EXPECT_EQ(str(longNamed->m_strNameUpper), "KEY:" + name);
      EXPECT_EQ(longNamed->m_strNameUpper.capacity(), name.size() + 5);
    }
  }
  host().failAll();
  EXPECT_EQ(createHeader("From"), nullptr);
  host().failAll(false);
}

// ConvertValue takes plain ASCII values (no zero byte, no "=?") without
// decoding them; every field must be what the decoder and the lower-casing
// give, on both sides of that line.
TEST_F(HeaderValues, PlainAsciiValuesConvertAsTheDecoderDoes) {
  const std::string longAscii = "Some Quite LONG Subject Line, Longer Than The Inline Buffer: 42";
  const std::string cases[] = {
      "Hello World",     longAscii,          "a = b ? c",        "x ?= y",           "ends with =",
      "=?",              "a=?b",             "=?utf-8?Q?Caf=C3=A9?= Menu", "=?iso-8859-1?q?a?= =?utf-8?b?w6k=?=",
      "Caf\xC3\xA9 MENU", "CP\xE8 1250",       std::string("AB\0cd", 5), std::string("Upper\0=?x?q?y?=", 16),
      "\x7F\x01 CTRL",    "",                 "ALL CAPS 0123456789 !#$%&'()*+,-./:;<>@[]^_`{|}~",
  };
  ascommon::CStringConversion* conversion = Libraries::get().conversion();
  for (const std::string& raw : cases) {
    SCOPED_TRACE(raw);
    CHeader header;
    // SetValue keeps embedded zeros; an empty value stays unset through it.
    ascommon::sstring value;
    value.assign(raw.data(), raw.size());
    if (raw.empty()) header.SetRawValue("");
    else header.SetValue(value);
    header.ConvertValue(conversion);

    ascommon::sstring decoded, charset;
    const int32_t rc = decodeHeaderValue(raw.c_str(), decoded, charset, conversion);
    ASSERT_TRUE(rc == 0 || rc == -53) << rc;
    EXPECT_EQ(header.m_strValueDecoded.length(), decoded.length());
    EXPECT_EQ(std::string(header.m_strValueDecoded.c_str(), header.m_strValueDecoded.length()),
              std::string(decoded.c_str(), decoded.length()));
    EXPECT_EQ(header.m_strValueDecoded.capacity(), decoded.length() + 1);
    EXPECT_FALSE(header.m_strCharset.isNull());
    EXPECT_EQ(str(header.m_strCharset), str(charset));

    ascommon::sstring lower(decoded);
    if (lower.length() > 0) {
      bool ascii = true;
      for (size_t i = 0; i < lower.length(); ++i) ascii = ascii && static_cast<unsigned char>(lower.c_str()[i]) < 0x80;
      if (ascii) {
        for (size_t i = 0; i < lower.length(); ++i)
          if (lower.data()[i] >= 'A' && lower.data()[i] <= 'Z') lower.data()[i] += 'a' - 'A';
      } else {
        lower.UTF8_tolower(true);
      }
    }
    EXPECT_EQ(std::string(header.m_strlwrValueDecoded.c_str(), header.m_strlwrValueDecoded.length()),
              std::string(lower.c_str(), lower.length()));
    EXPECT_EQ(header.m_strlwrValueDecoded.capacity(), lower.capacity());

    // Characters up to the first zero.
    uint64_t characters = 0;
    for (size_t i = 0; i < decoded.length() && decoded.c_str()[i] != '\0'; ++i)
      if ((static_cast<unsigned char>(decoded.c_str()[i]) & 0xC0) != 0x80) ++characters;
    EXPECT_EQ(header.m_u64DecodedLength, characters);
    EXPECT_FALSE(header.IsConversionFailed());
    EXPECT_EQ(header.IsPartialConverted(), rc == -53);
  }
}

TEST_F(HeaderValues, Rfc2047Section8Examples) {
  struct Case {
    std::string raw;
    std::string decoded;
  } cases[] = {
      {"=?US-ASCII?Q?Keith_Moore?= <moore@cs.utk.edu>", "Keith Moore <moore@cs.utk.edu>"},
      {"=?ISO-8859-1?Q?Keld_J=F8rn_Simonsen?= <keld@dkuug.dk>", "Keld J\xC3\xB8rn Simonsen <keld@dkuug.dk>"},
      {"=?ISO-8859-1?Q?Andr=E9?= Pirard <PIRARD@vm1.ulg.ac.be>", "Andr\xC3\xA9 Pirard <PIRARD@vm1.ulg.ac.be>"},
      {"=?ISO-8859-1?B?SWYgeW91IGNhbiByZWFkIHRoaXMgeW8=?= =?ISO-8859-2?B?dSB1bmRlcnN0YW5kIHRoZSBleGFtcGxlLg==?=",
       "If you can read this you understand the example."},
      {"Nathaniel Borenstein <nsb@thumper.bellcore.com> (=?iso-8859-8?b?7eXs+SDv4SDp7Oj08A==?=)",
       "Nathaniel Borenstein <nsb@thumper.bellcore.com> (\xD7\x9D\xD7\x95\xD7\x9C\xD7\xA9 \xD7\x9F\xD7\x91 "
       "\xD7\x99\xD7\x9C\xD7\x98\xD7\xA4\xD7\xA0)"},
      {"=?US-ASCII*EN?Q?Keith_Moore?=", "Keith Moore"},  // RFC 2231 language
      {"(=?ISO-8859-1?Q?a?=)", "(a)"},
      {"(=?ISO-8859-1?Q?a?= b)", "(a b)"},
      {"(=?ISO-8859-1?Q?a?= =?ISO-8859-1?Q?b?=)", "(ab)"},
      {"(=?ISO-8859-1?Q?a?=  =?ISO-8859-1?Q?b?=)", "(ab)"},
      {"(=?ISO-8859-1?Q?a?=\r\n    =?ISO-8859-1?Q?b?=)", "(ab)"},
      {"(=?ISO-8859-1?Q?a_b?=)", "(a b)"},
      {"(=?ISO-8859-1?Q?a?= =?ISO-8859-2?Q?_b?=)", "(a b)"},
      // Blanks between two encoded words are not text.
      {"=?utf-8?B?SGVsbG8=?= =?utf-8?Q?W=C3=B6rld?=", "HelloW\xC3\xB6rld"},
      // Blanks next to an incomplete word stay.
      {"=?utf-8?Q?a?= =?utf-8?Q?b", "a b"},
  };
  for (const Case& c : cases) {
    auto h = converted(c.raw);
    EXPECT_EQ(str(h->m_strValueDecoded), c.decoded) << c.raw;
    EXPECT_EQ(h->GetErrorCode(), 0) << c.raw;
    EXPECT_FALSE(h->IsPartialConverted()) << c.raw;
    EXPECT_FALSE(h->IsConversionFailed()) << c.raw;
  }
  auto h = converted("=?utf-8?B?SGVsbG8=?= =?utf-8?Q?W=C3=B6rld?=");
  EXPECT_EQ(str(h->m_strCharset), "utf-8");
  EXPECT_EQ(h->m_u64DecodedLength, 10u);  // characters, not bytes
  EXPECT_EQ(str(h->m_strlwrValueDecoded), "hellow\xC3\xB6rld");
  EXPECT_EQ(str(h->m_strlwrValueRaw), "=?utf-8?b?sgvsbg8=?= =?utf-8?q?w=c3=b6rld?=");
  EXPECT_EQ(str(converted("=?ISO-8859-1?Q?a?= =?ISO-8859-2?Q?_b?=")->m_strCharset), "ISO-8859-2");
}

TEST_F(HeaderValues, IncompleteAndUnusualWords) {
  struct Case {
    std::string raw;
    std::string decoded;
    std::string charset;
  } cases[] = {
      {"=?iso-8859-1?X?abc?=", "abc", "iso-8859-1"},  // neither B nor Q: the text as it is
      {"=?word", "word", ""},
      {"=?cs?word", "word", "cs"},
      {"x =?cs?q?", "x ", "cs"},
      {"=?cs?Q?open", "open", "cs"},
      {"=?", "", ""},
      {"tail =?utf-8?q?=C3=A9?=", "tail \xC3\xA9", "utf-8"},
      {"=?utf-8?q?=C3=A9?=tail", "\xC3\xA9tail", "utf-8"},
      {"=?UTF-8?Q?" "?=", "", "UTF-8"},  // an empty encoded text
  };
  for (const Case& c : cases) {
    auto h = converted(c.raw);
    EXPECT_EQ(str(h->m_strValueDecoded), c.decoded) << c.raw;
    EXPECT_EQ(str(h->m_strCharset), c.charset) << c.raw;
    EXPECT_EQ(h->GetErrorCode(), 0) << c.raw;
  }
}

TEST_F(HeaderValues, EightBitRawText) {
  // Valid UTF-8 is taken as UTF-8, not read as CP1250.
  auto utf8 = converted("Gr\xC3\xBC\xC3\x9F" "e aus K\xC3\xB6ln");
  EXPECT_EQ(str(utf8->m_strValueDecoded), "Gr\xC3\xBC\xC3\x9F" "e aus K\xC3\xB6ln");
  EXPECT_EQ(utf8->m_u64DecodedLength, 14u);
  EXPECT_TRUE(utf8->m_strCharset.empty());
  auto cjk = converted("\xE4\xB8\xAD\xE6\x96\x87 =?utf-8?B?5Lit?=");
  EXPECT_EQ(str(cjk->m_strValueDecoded), "\xE4\xB8\xAD\xE6\x96\x87 \xE4\xB8\xAD");
  // Anything else is CP1250.
  auto cp1250 = converted("\x8A\x9A Gr\xFC\xDF" "e");
  EXPECT_EQ(str(cp1250->m_strValueDecoded), "\xC5\xA0\xC5\xA1 Gr\xC3\xBC\xC3\x9F" "e");
  EXPECT_FALSE(cp1250->IsConversionFailed());
  // Overlong forms and surrogates are not UTF-8.
  auto overlong = converted("\xC0\xAF");
  EXPECT_NE(str(overlong->m_strValueDecoded), "\xC0\xAF");
  // Delivered as UTF-16 by the packer: no decoding, the length in bytes.
  auto wide = converted("=?utf-8?Q?x?= \xC3\xA9", "utf-8");
  EXPECT_EQ(str(wide->m_strValueDecoded), "=?utf-8?Q?x?= \xC3\xA9");
  EXPECT_EQ(wide->m_u64DecodedLength, 16u);
}

// The character count over ASCII runs of every length around a word of
// eight bytes, before, between and after multi-byte characters.
TEST_F(HeaderValues, CharacterCountAroundAsciiRuns) {
  for (size_t before = 0; before <= 17; ++before) {
    for (size_t after = 0; after <= 9; after += 3) {
      const std::string raw = std::string(before, 'a') + "\xC3\xA9" + std::string(after, 'B') + "\xE4\xB8\xAD" +
                              std::string(before, 'c');
      auto h = converted(raw);
      EXPECT_EQ(str(h->m_strValueDecoded), raw);
      EXPECT_EQ(h->m_u64DecodedLength, 2 * before + after + 2) << before << " " << after;
      EXPECT_EQ(str(h->m_strlwrValueRaw),
                std::string(before, 'a') + "\xC3\xA9" + std::string(after, 'b') + "\xE4\xB8\xAD" +
                    std::string(before, 'c'));
    }
  }
}

TEST_F(HeaderValues, BinaryEncodedWords) {
  struct Case {
    std::string raw;
    std::string decoded;
  } cases[] = {
      {"=?utf-16le?B?aABpAA==?=", "hi"},
      {"=?UTF-16BE?B?AEgAaQ==?=", "Hi"},
      {"=?utf-16be?b?Ti1lhw==?=", "\xE4\xB8\xAD\xE6\x96\x87"},  // two ideographs: bytes 4E 2D 65 87
      {"=?utf-16le?q?h=00i=00?=", "hi"},
      {"=?utf-16le?B?aAAAAGkA?=", "hi"},  // a U+0000 inside is left out of the text
  };
  for (const Case& c : cases) {
    auto h = converted(c.raw);
    EXPECT_EQ(str(h->m_strValueDecoded), c.decoded) << c.raw;
    EXPECT_EQ(h->GetErrorCode(), 0) << c.raw;
  }
}

// The lower forms against the plain ways to make them: ASCII letters of the
// raw value, UTF8_tolower of the decoded one (which ASCII values skip).
TEST_F(HeaderValues, LowerFormsMatchThePlainLowerCasing) {
  const std::string longWord = "=?utf-8?Q?" + std::string(300, 'X') + "?=";  // past the stack buffer
  const std::string cases[] = {
      "",
      "Short MiXeD",
      "A value of more than twenty-three bytes, MIXED case",
      "@AZ[\\]^_`az{|}~ \t\r\x7F",  // the bytes around the letters
      "=?utf-8?Q?a=00B?= C",          // a zero is left out of the text
      "=?utf-8?Q?A?= \t =?utf-8?B?Qg==?= =?US-ASCII?Q?C?=",
      "=?utf-8?Q?=C3=84rger?= \xC3\x9C",
      "Caf\xE9 Cr\xE8me",  // not UTF-8: read as CP1250
      "\xCE\x91\xCE\x92 AB",
      longWord,
      std::string(70000, 'Q') + "=?utf-8?Q?Z?=",
  };
  for (const std::string& raw : cases) {
    for (const char* charset : {static_cast<const char*>(nullptr), "utf-8"}) {
      auto h = converted(raw, charset);
      std::string lowerRaw = str(h->m_strValueRaw);
      for (char& c : lowerRaw)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
      EXPECT_EQ(str(h->m_strlwrValueRaw), lowerRaw) << raw;
      ascommon::sstring plain(h->m_strValueDecoded);
      plain.UTF8_tolower(true);  // leaves invalid UTF-8 as it is, and fails
      EXPECT_EQ(str(h->m_strlwrValueDecoded), str(plain)) << raw;
      EXPECT_EQ(h->IsLowerDecodedFailed(), plain.getLastError() != 0) << raw;
    }
  }
  EXPECT_EQ(str(converted("=?utf-8?Q?a=00B?= C")->m_strlwrValueDecoded), "ab c");
  auto adjacent = converted("=?utf-8?Q?A?= \t =?utf-8?B?Qg==?= =?US-ASCII?Q?C?=");
  EXPECT_EQ(str(adjacent->m_strValueDecoded), "ABC");
  EXPECT_EQ(str(adjacent->m_strCharset), "US-ASCII");  // the last word's
  EXPECT_EQ(str(converted(longWord)->m_strlwrValueDecoded), std::string(300, 'x'));
}

TEST_F(HeaderValues, PartialAndFallbackConversions) {
  // A charset the library does not know: read as CP1250, and the header stays.
  auto unknown = converted("=?x-no-such-charset?Q?caf=E9?=");
  EXPECT_EQ(str(unknown->m_strValueDecoded), "caf\xC3\xA9");
  EXPECT_EQ(unknown->GetErrorCode(), 0);
  EXPECT_FALSE(unknown->IsConversionFailed());
  // Invalid bytes in a UTF-8 word: a partial conversion.
  auto partial = converted("=?utf-8?Q?a=FFb?=");
  EXPECT_TRUE(partial->IsPartialConverted());
  EXPECT_EQ(partial->GetErrorCode(), 0);
  // Invalid UTF-8 in the lower-casing input is reported by its flag.
  auto wide = converted("a\xFF", "utf-8");
  EXPECT_TRUE(wide->IsLowerDecodedFailed());
  EXPECT_TRUE(wide->IsPartialConverted() || wide->m_u64DecodedLength == 2u);
}

TEST_F(HeaderValues, FailedConversionKeepsAReadableValue) {
  ascommon::CStringConversion unloaded(false);  // every library conversion fails
  auto h = converted("Caf\xE9 <a@b.example> =?utf-8?Q?x?=", nullptr, &unloaded);
  EXPECT_EQ(h->GetErrorCode(), 0);
  EXPECT_TRUE(h->IsConversionFailed());
  EXPECT_EQ(str(h->m_strErrorMessage), "\nconversion to UNICODE failed");
  EXPECT_EQ(str(h->m_strValueDecoded), "Caf\xEF\xBF\xBD <a@b.example> =?utf-8?Q?x?=");
  EXPECT_EQ(str(h->m_strlwrValueDecoded), "caf\xEF\xBF\xBD <a@b.example> =?utf-8?q?x?=");
  EXPECT_EQ(h->m_u64DecodedLength, 32u);
  // Text that needs no library still decodes.
  auto ascii = converted("plain =?utf-8?Q?W=C3=B6rld?=", nullptr, &unloaded);
  EXPECT_FALSE(ascii->IsConversionFailed());
  EXPECT_EQ(str(ascii->m_strValueDecoded), "plain W\xC3\xB6rld");
}

TEST_F(HeaderValues, DecodingIsLinearOnHostileValues) {
  std::string words;
  for (int i = 0; i < 40000; ++i) words += "=?a?b?";  // never closed
  auto h = converted(words);
  EXPECT_EQ(h->GetErrorCode(), 0);
  std::string many;
  for (int i = 0; i < 20000; ++i) many += "=?utf-8?Q?ab?= ";
  auto joined = converted(many);
  EXPECT_EQ(joined->m_strValueDecoded.length(), 40001u);  // the last blank stays
  std::string eightBit(300000, '\xE9');  // CP1250 in pieces
  auto big = converted(eightBit);
  EXPECT_EQ(big->m_strValueDecoded.length(), 600000u);
  EXPECT_EQ(big->m_u64DecodedLength, 300000u);
}

TEST_F(HeaderValues, DecoderDirectly) {
  ascommon::sstring decoded, charset;
  EXPECT_EQ(decodeHeaderValue(nullptr, decoded, charset, nullptr), 0);
  EXPECT_EQ(str(decoded), "");
  EXPECT_EQ(decodeHeaderValue("\xE9", decoded, charset, nullptr), -303);
  EXPECT_EQ(decodeHeaderValue("=?x-none?Q?=E9?=", decoded, charset, Libraries::get().conversion()), 0);
  EXPECT_EQ(str(decoded), "\xC3\xA9");
  EXPECT_EQ(decodeHeaderValue("a =?utf-8?Q?=FF?= b", decoded, charset, Libraries::get().conversion()), -53);
  host().failAll();
  EXPECT_EQ(decodeHeaderValue("=?utf-16le?B?aABpAA==?= and some more text past the inline buffer", decoded,
                              charset, Libraries::get().conversion()),
            -2);
  host().failAll(false);
}

}  // namespace
