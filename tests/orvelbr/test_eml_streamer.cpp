// Message streams of every kind over the corpus and over small fixtures:
// opening, walking, write-back (byte for byte when unchanged, once per
// changed header), failures that must leave the message whole, raw bodies.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include "orvelbr/streamer_support.h"

using namespace orvel_test;
using nsEmlModules::CEmlStream;

namespace {

using namespace nsEmlModules;

// 83 bytes in all, with three root fields and a two-line body. The size and capacity tests below
// compute their limits from this length.
const std::string kMessage =
    "From: a@example.com\r\nTo: b@example.com\r\nSubject: hello\r\n\r\nfirst line\r\nsecond line\r\n";

std::u16string wide(const fs::path& path) { return path.u16string(); }

// The search resumes one character after each hit, so overlapping matches count too: "aa" occurs
// twice in "aaa".
size_t occurrences(const std::string& text, const std::string& what) {
  size_t count = 0;
  for (size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1)) ++count;
  return count;
}

// The fields of one name (ASCII case ignored) among the root headers of a message.
std::vector<std::string> fieldsNamed(IMessagePacker* packer, const std::string& message, const std::string& name) {
  // A message that can't be unpacked gives an empty list, the same as one without the field.
  // Callers compare against a list with one value, so either case fails their check.
  std::vector<std::string> values;
  TreeHandle tree(packer, message);
  if (!tree) return values;
  for (const Header& h : headersOf(tree.root())) {
    // The sizes are compared first because this form of std::equal takes no end for the second
    // range and would read past a shorter name.
    if (h.name.size() == name.size() &&
        std::equal(h.name.begin(), h.name.end(), name.begin(),
                   [](char a, char b) { return std::tolower((unsigned char)a) == std::tolower((unsigned char)b); }))
      values.push_back(h.value);
  }
  return values;
}

// Each test gets its own fixture object and so its own folder, which lets tests count the folder's
// entries to find leftovers.
class Streams : public LoadedStreamerFixture {
 protected:
  fs::path messageFile(const std::string& name, const std::string& bytes) {
    const fs::path path = dir_ / name;
    writeFile(path, bytes);
    return path;
  }

  // Every entity, its headers and its body, read as the breakers read them.
  static size_t walk(IMimeEntity* root) {
    // The values read are dropped: the point is that every header and body can be read, and that
    // reading alone leaves the message unchanged for the write-back checks.
    size_t seen = 0;
    for (IMimeEntity* entity : allEntities(root)) {
      headersOf(entity);
      bodyOf(entity);
      uint32_t size = 0;
      EXPECT_EQ(entity->GetSize(&size), 0);
      ++seen;
    }
    return seen;
  }

  TempDir dir_;
};

// One source of a message for each stream kind.
struct Source {
  // Selects which of the members below pointer() hands out. The corpus test fills all of them for
  // every kind, so only this value varies.
  int32_t subtype;
  fs::path path;
  std::u16string widePath;
  // May be larger than the message. The zeros after the text mark its end, and the whole size is
  // the capacity given to the stream.
  std::vector<char> buffer;
  std::string bytes;

  // The result points into this object, so the Source must outlive the stream and must not be
  // moved or refilled while the stream is open.
  void* pointer() {
    switch (subtype) {
      case EML_SUBTYPE_FILE:
      case EML_SUBTYPE_FILE_NO_WRITE:
        return const_cast<char*>(path.c_str());
      case EML_SUBTYPE_FILE_W:
      case EML_SUBTYPE_FILE_W_NO_WRITE:
        return widePath.data();
      case EML_SUBTYPE_BUFFER:
        return buffer.data();
      default:
        return bytes.data();
    }
  }
  // For a buffer this is the capacity, not the message length. File kinds don't depend on it:
  // other tests open files with a size of 0.
  uint64_t size() const { return subtype == EML_SUBTYPE_BUFFER ? buffer.size() : bytes.size(); }
  // Plain numbers, here and in writesBack(), not the EML_SUBTYPE names used in pointer(). They
  // have to be kept in step with those constants.
  bool isFile() const { return subtype == 1 || subtype == 2 || subtype == 7 || subtype == 8; }
  bool writesBack() const { return subtype == 1 || subtype == 2 || subtype == 4; }
  // What the source holds now.
  std::string current() const {
    if (isFile()) return readFile(path);
    // strnlen drops the zero padding and stops at the capacity when the buffer has no terminator.
    if (subtype == EML_SUBTYPE_BUFFER) return std::string(buffer.data(), ::strnlen(buffer.data(), buffer.size()));
    return bytes;
  }
};

// The kinds that carry message bytes of their own. Empty streams and streams over a caller's tree
// have nothing to write back and are tested separately.
constexpr int32_t kKinds[] = {EML_SUBTYPE_FILE,   EML_SUBTYPE_FILE_W, EML_SUBTYPE_BUFFER,
                              EML_SUBTYPE_BYTES,  EML_SUBTYPE_FILE_NO_WRITE, EML_SUBTYPE_FILE_W_NO_WRITE};

TEST_F(Streams, EveryCorpusMessageStreamsWalksAndWritesBack) {
  const auto messages = testMessages();
  // Guards against a missing or partly copied corpus, with which the loop below would pass while
  // checking little or nothing.
  ASSERT_GE(messages.size(), expectedMessageCount());
  ASSERT_FALSE(messages.empty());
  int index = 0;
  for (const fs::path& file : messages) {
    const std::string original = readFile(file);
    // Two passes over six kinds make 12 streams for each message, each from a fresh copy so that
    // no write-back affects the next.
    for (bool change : {false, true}) {
      for (int32_t kind : kKinds) {
        SCOPED_TRACE(file.filename().native() + " kind " + std::to_string(kind) + (change ? " changed" : ""));
        Source source;
        source.subtype = kind;
        // The index keeps the names unique and later gives the expected file count. The two
        // escaped bytes are a UTF-8 e with acute accent, so narrow and wide paths are both tried
        // with a non-ASCII name. The file is written for the non-file kinds too.
        source.path = messageFile("m" + std::to_string(index++) + "-\xC3\xA9.eml", original);
        source.widePath = wide(source.path);
        source.buffer.assign(original.begin(), original.end());
        // The two fields set below take 25 and 27 bytes with their line breaks, so 200 leaves
        // ample space for them and the terminator.
        source.buffer.resize(original.size() + 200, '\0');  // room for the changed headers
        source.bytes = original;

        CEmlStream* stream = create(source.pointer(), source.size(), kind);
        ASSERT_NE(stream, nullptr) << lastErrorMessage();
        EXPECT_EQ(stream->GetEntitySubtype(), kind);
        // For the buffer kind this shows that the size is the length up to the terminator, not the
        // capacity, which is 200 more.
        EXPECT_EQ(stream->getSize(), original.size());
        EXPECT_EQ(std::string(stream->getFilePath()->c_str()), source.isFile() ? source.path.native() : "");
        EXPECT_EQ(stream->GetPacker(), packer_);
        IMimeEntity* root = stream->GetMimeRoot();
        ASSERT_NE(root, nullptr);
        EXPECT_GE(walk(root), 1u);
        if (change) {
          ASSERT_EQ(root->SetHeader("X-Orvel-Stream", "changed", stowkit::kSetHeaderReplace), 0);
          ASSERT_EQ(root->SetHeader("Subject", "replaced subject", stowkit::kSetHeaderReplace), 0);
        }
        // Deleting the stream is what writes the message back, so the source must still be alive
        // here and can be judged only afterwards.
        delete stream;
        EXPECT_EQ(holder().userCount(), 0);

        const std::string after = source.current();
        // Covers two cases: nothing was changed, or the kind doesn't write back and the change
        // must be lost with the stream.
        if (!change || !source.writesBack()) {
          EXPECT_EQ(after, original);
          continue;
        }
        // The text search finds a second copy anywhere in the message, while the parsed check
        // proves that the field landed among the root headers.
        EXPECT_EQ(occurrences(after, "X-Orvel-Stream: changed"), 1u);
        EXPECT_EQ(fieldsNamed(packer_, after, "X-Orvel-Stream"), std::vector<std::string>{"changed"});
        // Exactly one Subject is expected, however many the message had before.
        EXPECT_EQ(fieldsNamed(packer_, after, "subject"), std::vector<std::string>{"replaced subject"});
      }
    }
  }
  // Nothing but the messages is left in the folder.
  size_t files = 0;
  // A temporary file left by a write-back would show up here, either by its extension or in the
  // count.
  for (const auto& entry : fs::directory_iterator(dir_.path())) {
    EXPECT_EQ(entry.path().extension(), ".eml") << entry.path();
    ++files;
  }
  EXPECT_EQ(files, static_cast<size_t>(index));
}

TEST_F(Streams, AFileAsLargeAsTheLimitIsRefusedOneByteLessIsUnpacked) {
  // The setting takes effect only through apply(), since the fixture has already been set up by
  // now.
  setting("/eml/streamer/InMemoryMaxSize", "300");
  ASSERT_EQ(apply(), 0);
  // 300 - 83 gives 217 filler bytes, so the first file is exactly 300 bytes and the second, one
  // filler byte shorter, is 299. The limit itself is already too large.
  const std::string body(300 - kMessage.size(), 'x');
  const fs::path atLimit = messageFile("at.eml", kMessage + body);
  const fs::path below = messageFile("below.eml", kMessage + body.substr(1));

  EXPECT_EQ(create(const_cast<char*>(atLimit.c_str()), 0, EML_SUBTYPE_FILE), nullptr);
  EXPECT_EQ(AS_GET_ERR()->getCode(), AS_ERR_INTERNAL);
  EXPECT_NE(lastErrorMessage().find("ASException - MESSAGE: File size for " + atLimit.native() +
                                    " (300 bytes) exceeds the maximum size allowed for memory unpacking (300 bytes)"),
            std::string::npos)
      << lastErrorMessage();
  EXPECT_EQ(holder().userCount(), 0);

  // A kind without write-back, so the delete below leaves the file alone and only the opening is
  // tested.
  CEmlStream* stream = create(const_cast<char*>(below.c_str()), 0, EML_SUBTYPE_FILE_NO_WRITE);
  ASSERT_NE(stream, nullptr) << lastErrorMessage();
  EXPECT_EQ(stream->getSize(), 299u);
  delete stream;
}

TEST_F(Streams, OpeningFailuresReportAndLeaveNoUser) {
  const fs::path missing = dir_ / "missing.eml";
  // The pointers refer to missing and dir_, which outlive the table. The folder case differs from
  // the missing file: the path exists but can't be opened as a message, so another message is
  // expected.
  struct Case {
    void* source;
    int32_t subtype;
    std::string message;
  } cases[] = {
      {const_cast<char*>(missing.c_str()), EML_SUBTYPE_FILE, "ASException - MESSAGE: File " + missing.native() + " does not exist"},
      {nullptr, EML_SUBTYPE_FILE, "ASBadPtrException - MESSAGE: Invalid file name in the eml stream"},
      {nullptr, EML_SUBTYPE_FILE_W, "ASBadPtrException - MESSAGE: Invalid file name in the eml stream"},
      {const_cast<char*>(dir_.path().c_str()), EML_SUBTYPE_FILE, "ASFileException - MESSAGE: Could not open eml file"},
      {nullptr, EML_SUBTYPE_BUFFER, "ASBadPtrException - MESSAGE: Invalid file name in the eml stream"},
      {nullptr, EML_SUBTYPE_MIME_OBJECT, "ASBadPtrException - MESSAGE: Invalid mime packer object"},
      {nullptr, 0, "ASInternalException - MESSAGE: Unknown EML Entity Subtype 0"},
      {nullptr, 9, "ASInternalException - MESSAGE: Unknown EML Entity Subtype 9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(create(c.source, 0, c.subtype), nullptr);
    // The code is the same whatever exception was thrown inside, so only the message tells the
    // cases apart.
    EXPECT_EQ(AS_GET_ERR()->getCode(), AS_ERR_INTERNAL);
    EXPECT_EQ(lastErrorMessage(), "Performer Eml Streamer failed to perform action with message: " + c.message);
    EXPECT_EQ(holder().userCount(), 0);
  }
}

TEST_F(Streams, EmptyAndCallerTreeStreamsNeitherUseNorCloseThePacker) {
  CEmlStream* empty = create(nullptr, 0, EML_SUBTYPE_EMPTY);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->GetEntitySubtype(), EML_SUBTYPE_EMPTY);
  EXPECT_EQ(empty->GetMimeRoot(), nullptr);
  EXPECT_EQ(empty->GetPacker(), nullptr);
  EXPECT_EQ(holder().userCount(), 0);
  delete empty;

  TreeHandle tree(packer_, kMessage);
  ASSERT_TRUE(tree);
  // Gives the caller's tree a change of its own, to be looked for once the stream over it is gone.
  ASSERT_EQ(tree->SetHeader("X-Kept", "1", stowkit::kSetHeaderReplace), 0);
  CEmlStream* object = create(tree.root(), 0, EML_SUBTYPE_MIME_OBJECT);
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(object->GetMimeRoot(), tree.root());
  // The tree came from a packer, but the stream doesn't claim it: the caller keeps both the tree
  // and the duty to close it.
  EXPECT_EQ(object->GetPacker(), nullptr);
  EXPECT_EQ(holder().userCount(), 0);
  delete object;
  // The caller's tree is still whole (and is closed once, by its owner).
  EXPECT_EQ(headerValue(tree.root(), "X-Kept"), "1");
}

TEST_F(Streams, ABufferIsWrittenOnlyWhenTheMessageAndItsTerminatorFit) {
  // Capacity = length + 1: an unchanged message fits exactly.
  std::vector<char> exact(kMessage.begin(), kMessage.end());
  // Capacity is now 84 for 83 message bytes, the smallest that works.
  exact.push_back('\0');
  CEmlStream* stream = create(exact.data(), exact.size(), EML_SUBTYPE_BUFFER);
  ASSERT_NE(stream, nullptr);
  // A destructor returns nothing, so the error object is the only report of the write-back. It is
  // cleared first so that an older code can't be taken for this one.
  AS_GET_ERR()->setCode(0);
  delete stream;
  EXPECT_EQ(AS_GET_ERR()->getCode(), 0);
  EXPECT_EQ(std::string(exact.data()), kMessage);

  // A changed message no longer fits: the buffer is left as it was and the
  // report is a failure whose size is the capacity needed.
  stream = create(exact.data(), exact.size(), EML_SUBTYPE_BUFFER);
  ASSERT_NE(stream, nullptr);
  ASSERT_EQ(stream->GetMimeRoot()->SetHeader("X-Longer", "yes", stowkit::kSetHeaderReplace), 0);
  // The same change on a separate tree gives the repacked size without relying on the stream under
  // test. The new field adds 15 bytes, so 83 becomes 98 and the expected code is -99.
  TreeHandle probe(packer_, kMessage);
  probe->SetHeader("X-Longer", "yes", stowkit::kSetHeaderReplace);
  const std::string repacked = probe.content();
  delete stream;
  EXPECT_EQ(AS_GET_ERR()->getCode(), -static_cast<int32_t>(repacked.size() + 1));
  EXPECT_STREQ(AS_GET_ERR()->getMessage(), "Insuficient buffer size");
  EXPECT_EQ(std::string(exact.data()), kMessage);
}

TEST_F(Streams, ABufferWithoutATerminatorIsReadUpToItsCapacity) {
  // Exactly the message bytes, no NUL: reading on would leave the block.
  std::vector<char> bare(kMessage.begin(), kMessage.end());
  CEmlStream* stream = create(bare.data(), bare.size(), EML_SUBTYPE_BUFFER);
  ASSERT_NE(stream, nullptr) << lastErrorMessage();
  EXPECT_EQ(stream->getSize(), kMessage.size());
  EXPECT_EQ(bodyOf(stream->GetMimeRoot()), "first line\r\nsecond line\r\n");
  delete stream;
  // Its repacked form needs one byte more than the buffer has.
  EXPECT_EQ(AS_GET_ERR()->getCode(), -static_cast<int32_t>(kMessage.size() + 1));
  // Built from the iterators because there is no terminator to stop a read through data().
  EXPECT_EQ(std::string(bare.begin(), bare.end()), kMessage);
}

TEST_F(Streams, BytesKeepNulsAndAreNeverWritten) {
  // The length is given because the literal holds a NUL: 4 + 1 + 4 + 2 = 11. Without it the string
  // would end after "tail".
  std::string withNul = kMessage + std::string("tail\0more\r\n", 11);
  CEmlStream* stream = createFromBytes(withNul);
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(stream->getSize(), withNul.size());
  EXPECT_EQ(bodyOf(stream->GetMimeRoot()), withNul.substr(withNul.find("first line")));
  delete stream;
}

// Writes to files past a size fail for the lifetime of the object.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    // By default SIGXFSZ ends the process. Ignored, it lets the write return an error that the
    // stream can report.
    previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    ok_ = ::getrlimit(RLIMIT_FSIZE, &saved_) == 0;
    rlimit limit = saved_;
    // Only the soft limit is lowered, since an unprivileged process could not raise the hard limit
    // again. The limit holds for the whole process, so keep the object's scope short.
    limit.rlim_cur = bytes;
    ok_ = ok_ && ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
  }
  // The limit is lifted before the signal handler returns. In the other order, a write in between
  // could still end the process.
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, previousHandler_);
  }
  bool ok() const { return ok_; }

 private:
  rlimit saved_{};
  bool ok_ = false;
  void (*previousHandler_)(int) = nullptr;
};

TEST_F(Streams, AFailedWriteBackLeavesTheMessageWhole) {
  const fs::path path = messageFile("keep.eml", kMessage);
  CEmlStream* stream = create(const_cast<char*>(path.c_str()), 0, EML_SUBTYPE_FILE);
  ASSERT_NE(stream, nullptr);
  ASSERT_EQ(stream->GetMimeRoot()->SetHeader("X-Lost", "never written", stowkit::kSetHeaderReplace), 0);
  // Drops what opening the stream traced, so that the count below covers the write-back alone.
  host().clearTraces();
  {
    // 16 bytes is less than the message, so the write starts and then fails partway. The inner
    // block ends the limit before the checks read files or print.
    FileSizeLimit limit(16);
    ASSERT_TRUE(limit.ok());
    delete stream;
  }
  EXPECT_EQ(AS_GET_ERR()->getCode(), AS_ERR_FILE);
  EXPECT_EQ(lastErrorMessage(), "ASFileException - MESSAGE: Could not write into the email file '" + path.native() + "'");
  EXPECT_EQ(countLines(host().traces(), "ASFileException thrown: "), 1u);
  EXPECT_EQ(readFile(path), kMessage);
  EXPECT_EQ(holder().userCount(), 0);
  // No temporary file is left beside it.
  size_t entries = 0;
  // The single entry must be the message itself, which rules out both a leftover file and a
  // renamed original.
  for (const auto& entry : fs::directory_iterator(dir_.path())) {
    EXPECT_EQ(entry.path(), path);
    ++entries;
  }
  EXPECT_EQ(entries, 1u);
}

TEST_F(Streams, AWriteBackIntoAVanishedFolderFailsAtOnce) {
  const fs::path folder = dir_ / "gone";
  fs::create_directories(folder);
  const fs::path path = folder / "m.eml";
  writeFile(path, kMessage);
  CEmlStream* stream = create(const_cast<char*>(path.c_str()), 0, EML_SUBTYPE_FILE);
  ASSERT_NE(stream, nullptr);
  // The stream is already open and holds the message, so removing the folder affects only the
  // write-back.
  fs::remove_all(folder);
  // No header was changed, yet an error is expected: the write-back is attempted for an unchanged
  // message too.
  delete stream;
  EXPECT_EQ(AS_GET_ERR()->getCode(), AS_ERR_FILE);
  EXPECT_EQ(lastErrorMessage(),
            "ASFileException - MESSAGE: Could not open the email file '" + path.native() + "' for repacking");
  EXPECT_FALSE(fs::exists(folder));
}

TEST_F(Streams, AWriteBackKeepsPermissionsAndLinks) {
  const fs::path real = messageFile("real.eml", kMessage);
  // Mode 0640, unlike what a newly created file usually gets, so a write-back that swapped in a
  // new file without copying the mode would be noticed.
  fs::permissions(real, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  const fs::path link = dir_ / "link.eml";
  fs::create_symlink(real, link);
  CEmlStream* stream = create(const_cast<char*>(link.c_str()), 0, EML_SUBTYPE_FILE);
  ASSERT_NE(stream, nullptr);
  ASSERT_EQ(stream->GetMimeRoot()->SetHeader("X-Through-Link", "1", stowkit::kSetHeaderReplace), 0);
  delete stream;
  // Renaming a new file over the given path would have replaced the link with a plain file and
  // left the target unchanged.
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(occurrences(readFile(real), "X-Through-Link: 1"), 1u);
  EXPECT_EQ(fs::status(real).permissions() & fs::perms::mask,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

// ---- Raw body -----------------------------------------------------------------

class RawBodies : public Streams {
 protected:
  void SetUp() override {
    // Must come before the base set-up, which then loads the streamer with this setting in place,
    // so no apply() is needed.
    setting("/eml/streamer/ExtractRawBody", "1");
    Streams::SetUp();
  }
};

TEST_F(RawBodies, EveryCorpusMessageGivesTheBytesAfterItsHeaderBlock) {
  int index = 0;
  for (const fs::path& file : testMessages()) {
    SCOPED_TRACE(file.filename().native());
    std::string original = readFile(file);
    const fs::path path = messageFile("r" + std::to_string(index++) + ".eml", original);
    for (int32_t kind : {EML_SUBTYPE_BYTES, EML_SUBTYPE_FILE}) {
      CEmlStream* stream = kind == EML_SUBTYPE_BYTES ? createFromBytes(original)
                                                     : create(const_cast<char*>(path.c_str()), 0, kind);
      ASSERT_NE(stream, nullptr) << lastErrorMessage();
      uint64_t headerStart = 0, bodyStart = 0, end = 0;
      // The packer's own offsets give the expected start of the body, so the test needs no header
      // parsing of its own.
      ASSERT_EQ(stream->GetMimeRoot()->GetOffsets(&headerStart, &bodyStart, &end), 0);
      // Filled beforehand so that a result appended to old text, or not written at all, fails the
      // comparison.
      ascommon::sstring out("stale text from before");
      ASSERT_EQ(stream->GetRawBody(out), 0);
      // The length is passed explicitly because a body may contain NUL bytes.
      EXPECT_EQ(std::string(out.c_str(), out.length()), original.substr(bodyStart));
      delete stream;
    }
  }
}

TEST_F(RawBodies, AMissingRawFileIsReportedAndTheFileGoesWithTheTree) {
  CEmlStream* stream = createFromBytes(kMessage);
  ASSERT_NE(stream, nullptr);
  char name[stowkit::kRawBodyNameSize] = {};
  // Asks the packer for the name of the file holding the raw body; a positive result means that a
  // name was written.
  ASSERT_GT(stream->GetPacker()->Command(stowkit::kCmdRawBodyFile, stream->GetMimeRoot(), name, sizeof name), 0);
  ASSERT_TRUE(fs::exists(name));
  ascommon::sstring out;
  ASSERT_EQ(stream->GetRawBody(out), 0);
  EXPECT_EQ(std::string(out.c_str()), "first line\r\nsecond line\r\n");
  delete stream;
  // The file belongs to the tree and disappears with it, so a name obtained this way must not be
  // used after the stream is deleted.
  EXPECT_FALSE(fs::exists(name));

  stream = createFromBytes(kMessage);
  ASSERT_NE(stream, nullptr);
  ASSERT_GT(stream->GetPacker()->Command(stowkit::kCmdRawBodyFile, stream->GetMimeRoot(), name, sizeof name), 0);
  // Removes the file behind the stream's back while its tree is still open.
  fs::remove(name);
  EXPECT_EQ(stream->GetRawBody(out), EML_RAW_BODY_FILE_MISSING);
  // The string still held the body read from the first stream; a failure has to clear it as well
  // as return the code.
  EXPECT_EQ(out.length(), 0u);
  EXPECT_EQ(countLines(host().traces(), "[EML STREAM ] Raw file not found "), 1u);
  delete stream;
}

TEST_F(Streams, WithoutExtractRawBodyTheRawBodyIsNotKept) {
  CEmlStream* stream = createFromBytes(kMessage);
  ASSERT_NE(stream, nullptr);
  ascommon::sstring out("previous content that must go");
  EXPECT_EQ(stream->GetRawBody(out), EML_RAW_BODY_NOT_KEPT);
  EXPECT_EQ(out.length(), 0u);
  EXPECT_EQ(countLines(host().traces(), "[EML STREAM ] m_bExtractRawBody is false "), 1u);
  delete stream;

  CEmlStream* empty = create(nullptr, 0, EML_SUBTYPE_EMPTY);
  ASSERT_NE(empty, nullptr);
  // Even with extraction switched on, an empty stream has no tree to take a body from, so the
  // answer stays the same.
  empty->setExtractRawBody(1);
  EXPECT_EQ(empty->GetRawBody(out), EML_RAW_BODY_NOT_KEPT);
  delete empty;
}

}  // namespace
