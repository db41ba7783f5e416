// The message folders the whole-message benchmarks scan, each in a mkdtemp
// folder of its own, removed with it:
// - FixtureFolder: the project's fixture messages and the shared corpus
//   (when present), each copied kCopies times;
// - GeneratedFolder: kGeneratedMessages messages the way today's mail looks:
//   a few KB each, a chain of Received hops (IPv4, IPv6, HELO forms, relays
//   without an address), authentication headers, plain and HTML
//   alternatives, and now and then a PNG image or a binary attachment. The
//   same messages on every run (a fixed seed).
// Each answers its scan plan (read-only, or written into a folder beside).
#pragma once

#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "common/base64.h"
#include "host/scan_inputs.h"
#include "support/temp_dir.h"
#include "support/test_messages.h"

namespace orvel_bench {

namespace generated {

// Base64 in one line, for header values.
inline std::string base64Text(const std::string& bytes) {
  std::vector<char> out(static_cast<size_t>(ascommon::base64EncodedLength(static_cast<int32_t>(bytes.size()))));
  // Encodes into a buffer sized by base64EncodedLength. The count that comes back takes in one
  // trailing byte that is not part of the text, so n - 1 characters are kept; a count of zero or
  // less gives an empty string.
  const int32_t n = ascommon::base64Encode(out.data(), reinterpret_cast<const uint8_t*>(bytes.data()),
                                           static_cast<int32_t>(bytes.size()));
  return std::string(out.data(), n > 0 ? static_cast<size_t>(n - 1) : 0);
}

// Base64 in lines of 76, for bodies.
inline std::string base64(const std::string& bytes) {
  const std::string text = base64Text(bytes);
  std::string lines;
  // Every line, the last short one too, ends in CRLF, so a boundary can follow directly. 100
  // characters become lines of 76 and 24; empty input gives no line at all.
  for (size_t i = 0; i < text.size(); i += 76) lines += text.substr(i, 76) + "\r\n";
  return lines;
}

// Appends one PNG chunk: length, four-byte type, data, checksum. Both numbers go out highest byte
// first, as PNG requires, so a length of 13 is written 00 00 00 0D. The type must have at least
// four characters.
inline void chunk(std::string& png, const char* type, const std::string& data) {
  const uint32_t length = static_cast<uint32_t>(data.size());
  for (int shift = 24; shift >= 0; shift -= 8) png += static_cast<char>(length >> shift);
  const std::string body = std::string(type, 4) + data;
  png += body;
  // The checksum covers type and data but not the length, which is why those two are joined in
  // body first.
  const uint32_t crc = static_cast<uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size())));
  for (int shift = 24; shift >= 0; shift -= 8) png += static_cast<char>(crc >> shift);
}

// A valid RGB PNG of side x side pixels of random colours.
inline std::string png(std::mt19937& random, uint32_t side) {
  // Each row is one filter byte and three colour bytes per pixel: side 24 gives 24 * (1 + 72) =
  // 1752 bytes before compression.
  std::string rows;
  for (uint32_t y = 0; y < side; ++y) {
    rows += '\0';  // filter: none
    for (uint32_t x = 0; x < 3 * side; ++x) rows += static_cast<char>(random() & 0xFF);
  }
  uLongf packedLength = compressBound(static_cast<uLong>(rows.size()));
  std::string packed(packedLength, '\0');
  // packedLength goes in as the room available, the worst case from compressBound, and comes out
  // as the size used; the resize below cuts the unused tail, which must not end up in IDAT.
  compress(reinterpret_cast<Bytef*>(packed.data()), &packedLength, reinterpret_cast<const Bytef*>(rows.data()),
           static_cast<uLong>(rows.size()));
  packed.resize(packedLength);
  std::string header;
  for (uint32_t v : {side, side})
    for (int shift = 24; shift >= 0; shift -= 8) header += static_cast<char>(v >> shift);
  // The explicit length 5 keeps the zero bytes; without it the string would end after the second
  // byte. With two four-byte sides the header has 13 bytes.
  header += std::string("\x08\x02\x00\x00\x00", 5);  // 8 bits, RGB, deflate, no filter set, no interlace
  std::string out = "\x89PNG\r\n\x1a\n";
  chunk(out, "IHDR", header);
  chunk(out, "IDAT", packed);
  chunk(out, "IEND", "");
  return out;
}

// Takes one draw from the shared generator. The list must not be empty, since its size is the
// divisor.
inline std::string pick(std::mt19937& random, const std::vector<std::string>& from) {
  return from[random() % from.size()];
}

inline std::string words(std::mt19937& random, int count) {
  static const std::vector<std::string> kWords = {
      "account", "invoice", "meeting", "the",     "your",   "order",    "shipped", "please", "review",
      "attached", "offer",  "limited", "time",    "click",  "here",     "update",  "team",   "thanks",
      "schedule", "report", "weekly",  "payment", "secure", "password", "reset",   "news",   "today"};
  std::string text;
  for (int i = 0; i < count; ++i) {
    if (i) text += ' ';
    text += pick(random, kWords);
  }
  return text;
}

// Builds 3 to 6 Received headers, each in one of six equally likely forms. Continuation lines
// begin with a tab or spaces, so they stay part of their header.
inline std::string receivedChain(std::mt19937& random) {
  std::string out;
  const int hops = 3 + static_cast<int>(random() % 4);
  for (int h = 0; h < hops; ++h) {
    // Both numbers lie in 1 to 250, so they fit as the last part of an IPv4 address, and their
    // decimal digits also read as a valid IPv6 group.
    const std::string n = std::to_string(random() % 250 + 1), m = std::to_string(random() % 250 + 1);
    // The hop number is at most 5, so the hour stays within 10 to 15. Hop 2 with draws 7 and 4
    // gives 12:07:14. The closing CRLF here is what ends the header in every case below.
    const std::string date = "; Sun, 27 Dec 2026 1" + std::to_string(h) + ":0" + std::to_string(random() % 10) +
                             ":1" + std::to_string(random() % 10) + " +0000 (UTC)\r\n";
    switch (random() % 6) {
      case 0:
        out += "Received: from mail" + n + ".example.net (mail" + n + ".example.net [203.0.113." + m +
               "])\r\n\tby mx" + n + ".example.org (Postfix) with ESMTPS id 4Z" + m + "Qx" + n +
               "\r\n\tfor <user@example.org>" + date;
        break;
      case 1:
        out += "Received: from [198.51.100." + n + "] (helo=laptop" + m + ".local)\r\n\tby relay.example.com with "
               "esmtpsa (TLS1.3) tls TLS_AES_256_GCM_SHA384 (Exim 4.96)\r\n\tid 1r" + n + "-000" + m + date;
        break;
      case 2:
        out += "Received: from out" + n + ".mailer.example (out" + n + ".mailer.example [2001:db8:" + n + "::" + m +
               ":1])\r\n\tby mx.example.org with ESMTP id x" + m + date;
        break;
      case 3:
        out += "Received: by 2002:a05:6a10:" + n + ":b0:" + m + ":c0de with SMTP id z" + n + "csp" + m + date;
        break;
      case 4:
        out += "Received: from localhost (localhost [127.0.0.1])\r\n\tby smtp.example.com (Postfix) with ESMTP id " +
               m + date;
        break;
      default:
        out += "Received: from host" + n + " (HELO host" + n + ".example.com) (192.0.2." + m +
               ")\r\n  by mail.example.com with SMTP" + date;
        break;
    }
  }
  return out;
}

// Builds one whole message from the generator's next draws. Adding or removing a draw here or in a
// helper changes the rest of this message and all later ones from the same generator.
inline std::string message(std::mt19937& random, int index) {
  const std::string id = std::to_string(index);
  std::string m = receivedChain(random);
  m += "Authentication-Results: mx.example.org; dkim=pass header.d=example.net; spf=pass "
       "smtp.mailfrom=news@example.net; dmarc=pass\r\n";
  // Both values are base64 of random words, not a computed hash or signature. Eight words are at
  // least 31 bytes, or 44 characters, so the cut to 43 plus "=" always has the 44 characters of an
  // encoded SHA-256 hash.
  m += "DKIM-Signature: v=1; a=rsa-sha256; c=relaxed/relaxed; d=example.net; s=s1; h=from:to:subject:date; "
       "bh=" + base64Text(words(random, 8)).substr(0, 43) + "=;\r\n\tb=" + base64Text(words(random, 40)).substr(0, 200) +
       "\r\n";
  m += "From: \"" + words(random, 2) + "\" <news" + id + "@example.net>\r\n";
  m += "To: user@example.org, \"Other One\" <other@example.org>\r\n";
  // About one subject in three is an encoded word. The cut at 24 characters, a multiple of four,
  // leaves whole base64 groups.
  m += "Subject: " + (random() % 3 == 0 ? "=?UTF-8?B?" + base64Text(words(random, 4)).substr(0, 24) + "?="
                                         : words(random, 5)) + "\r\n";
  m += "Date: Sun, 27 Dec 2026 12:00:00 +0000\r\nMessage-ID: <" + id + ".abc@example.net>\r\nMIME-Version: 1.0\r\n";
  const bool mixed = random() % 3 == 0;
  const std::string outer = "outer" + id, inner = "inner" + id;
  // Ends the message header and opens the first outer part, so the multipart/alternative line
  // below becomes that part's header. Without it, the same line belongs to the message header
  // itself.
  if (mixed) m += "Content-Type: multipart/mixed; boundary=\"" + outer + "\"\r\n\r\n--" + outer + "\r\n";
  m += "Content-Type: multipart/alternative; boundary=\"" + inner + "\"\r\n\r\n";
  // 80 to 279 words, used whole in the plain part and by its first half in the HTML part. They
  // hold only letters and spaces, so they need no quoted-printable escapes; the equals signs of
  // the HTML attributes are written =3D.
  const std::string text = words(random, 80 + static_cast<int>(random() % 200));
  m += "--" + inner + "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: 7bit\r\n\r\n" +
       text + "\r\nhttps://www.example.net/offer?id=" + id + "\r\n";
  m += "--" + inner + "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n"
       "<html><head><style>p{color:#333;font-size:14px}</style></head><body><table width=3D\"100%\"><tr><td>"
       "<p>" + text.substr(0, text.size() / 2) + "</p><p><a href=3D\"https://www.example.net/c/" + id +
       "\">" + words(random, 3) + "</a></p><img src=3D\"https://img.example.net/p.gif\" width=3D\"1\">"
       "<p style=3D\"color:#ffffff\">" + words(random, 10) + "</p></td></tr></table></body></html>\r\n";
  m += "--" + inner + "--\r\n";
  // The inner multipart is closed by now, so the attachment becomes its sibling in the outer one:
  // a PNG or a PDF-labelled block, with equal odds.
  if (mixed) {
    if (random() % 2) {
      m += "--" + outer + "\r\nContent-Type: image/png; name=\"chart.png\"\r\nContent-Transfer-Encoding: base64\r\n"
           "Content-Disposition: inline; filename=\"chart.png\"\r\n\r\n" + base64(png(random, 24)) ;
    } else {
      // Nine bytes of PDF signature and 1500 random ones make 1509 bytes, which is 2012 base64
      // characters in 27 lines.
      std::string bytes = "%PDF-1.4\n";
      for (int i = 0; i < 1500; ++i) bytes += static_cast<char>(random() & 0xFF);
      m += "--" + outer + "\r\nContent-Type: application/pdf; name=\"invoice.pdf\"\r\nContent-Transfer-Encoding: "
           "base64\r\nContent-Disposition: attachment; filename=\"invoice.pdf\"\r\n\r\n" + base64(bytes);
    }
    m += "--" + outer + "--\r\n";
  }
  return m;
}

}  // namespace generated

// Owns the temporary folder and the total size of the messages put in it. Derived constructors
// fill it, and must look at failure_ first, because without a temporary folder nothing was created
// to write into.
class MessageFolder {
 public:
  explicit MessageFolder(const char* prefix) : temp_(prefix) {
    folder_ = temp_ / "in";
    if (temp_.path().empty())
      failure_ = "cannot make a temporary folder";
    else
      std::filesystem::create_directories(folder_);
  }
  const std::string& failure() const { return failure_; }
  uint64_t bytes() const { return bytes_; }
  const std::filesystem::path& folder() const { return folder_; }
  // The scan of the folder: read-only, or written into a folder beside.
  orvelhost::ScanPlan plan(bool write = false) {
    // A failure, earlier or from planScan, is kept in failure_ and not thrown, so callers check
    // failure() after this call too. After an earlier failure the plan comes back as constructed.
    orvelhost::ScanPlan plan;
    orvelhost::ScanOptions options;
    options.inputs.push_back(folder_.native());
    if (write) {
      options.write = true;
      // Beside "in", not inside it, so written results are not among the inputs of a later scan.
      options.out = (temp_ / "out").native();
    }
    std::string error;
    if (failure_.empty() && !orvelhost::planScan(options, plan, error)) failure_ = error;
    return plan;
  }

 protected:
  void add(const std::string& name, const std::string& bytes) {
    std::ofstream(folder_ / name, std::ios::binary) << bytes;
    bytes_ += bytes.size();
  }
  void addCopy(const std::string& name, const std::filesystem::path& from) {
    // copy_file throws when the target exists, so each name may be used only once.
    std::filesystem::copy_file(from, folder_ / name);
    bytes_ += std::filesystem::file_size(from);
  }
  orvel_test::TempDir temp_;
  std::filesystem::path folder_;
  std::string failure_;
  uint64_t bytes_ = 0;
};

class FixtureFolder : public MessageFolder {
 public:
  static constexpr int kCopies = 8;
  FixtureFolder() : MessageFolder("orvel-bench-scan") {
    if (!failure_.empty()) return;
    const std::vector<std::filesystem::path> messages = orvel_test::testMessages();
    // The message and copy numbers in front keep names distinct even when two messages share a
    // file name: copy 3 of the first message begins with "0-3-".
    for (size_t m = 0; m < messages.size(); ++m)
      for (int copy = 0; copy < kCopies; ++copy)
        addCopy(std::to_string(m) + "-" + std::to_string(copy) + "-" + messages[m].filename().native(), messages[m]);
  }
};

class GeneratedFolder : public MessageFolder {
 public:
  static constexpr int kGeneratedMessages = 400;
  GeneratedFolder() : MessageFolder("orvel-bench-generated") {
    if (!failure_.empty()) return;
    // One generator serves all messages in turn, so each message depends on the seed and on every
    // message before it.
    std::mt19937 random(47);
    for (int i = 0; i < kGeneratedMessages; ++i) {
      // Starting at 10000 gives all numbers five digits, m10000.eml to m10399.eml, so sorting by
      // name keeps the order of generation.
      std::string name = std::to_string(10000 + i);
      name.insert(0, 1, 'm');
      add(name + ".eml", generated::message(random, i));
    }
  }
};

}  // namespace orvel_bench
