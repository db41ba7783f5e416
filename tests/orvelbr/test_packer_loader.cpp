// The streamer's packer loader through the module's settings and streams:
// loading once per path, switching only when no stream holds a tree, refusing
// libraries that are not the MIME packer, unloading on request.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>

#include "common/files.h"
#include "orvelbr/streamer_support.h"

using namespace orvel_test;
using nsEmlModules::CEmlStream;

namespace {

const std::string kMessage = "From: a@example.com\r\nSubject: hi\r\n\r\nbody\r\n";

class PackerLoader : public StreamerFixture {
 protected:
  TempDir dir_;
};

TEST_F(PackerLoader, TheSamePathInAnyCaseLoadsTheLibraryOnce) {
  const fs::path folder = packerFolder(dir_.path(), "libs", ORVEL_LIB_STOWKIT);
  useFolder(folder);
  ASSERT_EQ(apply(), 0) << lastErrorMessage();
  IMessagePacker* first = holder().currentPacker();
  ASSERT_NE(first, nullptr);

  // Upper-cased, the folder does not even exist: it is not looked at again.
  std::string upper = folder.native();
  std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
  useFolder(upper);
  ASSERT_EQ(apply(), 0) << lastErrorMessage();
  EXPECT_EQ(holder().currentPacker(), first);
  EXPECT_EQ(holder().pendingPacker(), nullptr);
  EXPECT_EQ(countLines(host().traces(), "Loading MIME Packer from ["), 1u);
  EXPECT_EQ(countLines(host().traces(), "PackerName: "), 2u);
}

TEST_F(PackerLoader, UnsetFolderIsThePluginsOwnFolder) {
  ASSERT_EQ(apply(), 0) << lastErrorMessage();
  ASSERT_NE(holder().currentPacker(), nullptr);
  const fs::path expected = fs::canonical(fs::path(ORVEL_LIB_STOWKIT).parent_path()) / "libstowkit.so";
  EXPECT_EQ(std::string(holder().packerPath().c_str()), expected.native());
  EXPECT_EQ(std::string(ascommon::pluginFolder().c_str()), expected.parent_path().native());
}

TEST_F(PackerLoader, ANewPathWaitsUntilNoStreamHoldsATree) {
  const fs::path a = packerFolder(dir_.path(), "a", ORVEL_LIB_STOWKIT);
  const fs::path b = packerFolder(dir_.path(), "b", ORVEL_LIB_STOWKIT);
  useFolder(a);
  ASSERT_EQ(apply(), 0) << lastErrorMessage();
  CEmlStream* first = createFromBytes(kMessage);
  ASSERT_NE(first, nullptr) << lastErrorMessage();
  IMessagePacker* packerA = first->GetPacker();
  ASSERT_NE(packerA, nullptr);

  host().clearTraces();
  useFolder(b);
  ASSERT_EQ(apply(), 0) << lastErrorMessage();
  ASSERT_NE(holder().pendingPacker(), nullptr);
  IMessagePacker* packerB = holder().pendingPacker();
  EXPECT_NE(packerB, packerA);
  EXPECT_TRUE(isMapped(a / "libstowkit.so"));
  EXPECT_TRUE(isMapped(b / "libstowkit.so"));

  // New streams keep using the old packer while one is alive.
  CEmlStream* second = createFromBytes(kMessage);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->GetPacker(), packerA);
  EXPECT_EQ(holder().userCount(), 2);
  delete first;
  delete second;
  EXPECT_EQ(holder().userCount(), 0);
  EXPECT_EQ(countLines(host().traces(), "Switched succesfully"), 0u);

  CEmlStream* third = createFromBytes(kMessage);
  ASSERT_NE(third, nullptr);
  EXPECT_EQ(third->GetPacker(), packerB);
  EXPECT_EQ(holder().pendingPacker(), nullptr);
  EXPECT_EQ(countLines(host().traces(), "[LoadPackerLibrary] Switched succesfully to new packer. Old packer to be unloaded "), 1u);
  EXPECT_FALSE(isMapped(a / "libstowkit.so"));
  delete third;
}

struct BadLibrary {
  const char* name;
  const char* library;  // null: the folder holds no library
  const char* error;
  const char* trace;
};

class PackerLoaderBadLibrary : public PackerLoader, public ::testing::WithParamInterface<BadLibrary> {};

TEST_P(PackerLoaderBadLibrary, IsUnloadedAgainAndTheCurrentPackerStays) {
  const BadLibrary& bad = GetParam();
  const fs::path good = packerFolder(dir_.path(), "good", ORVEL_LIB_STOWKIT);
  fs::path folder = dir_ / "bad";
  if (bad.library) {
    folder = packerFolder(dir_.path(), "bad", bad.library);
  } else {
    fs::create_directories(folder);
  }

  // Without a packer yet: the failure leaves none.
  useFolder(folder);
  EXPECT_EQ(apply(), AS_ERR_INTERNAL);
  EXPECT_NE(lastErrorMessage().find(bad.error), std::string::npos) << lastErrorMessage();
  EXPECT_EQ(holder().currentPacker(), nullptr);
  EXPECT_EQ(holder().pendingPacker(), nullptr);
  EXPECT_FALSE(isMapped(folder / "libstowkit.so"));
  if (bad.trace) {
    EXPECT_EQ(countExact(host().traces(), bad.trace), 1u);
  }
  std::string message = kMessage;
  EXPECT_EQ(createFromBytes(message), nullptr);
  EXPECT_NE(lastErrorMessage().find("MIME Packer required, but it was not loaded!"), std::string::npos);

  // With a working packer: it stays in use.
  useFolder(good);
  ASSERT_EQ(apply(), 0) << lastErrorMessage();
  IMessagePacker* current = holder().currentPacker();
  ASSERT_NE(current, nullptr);
  useFolder(folder);
  EXPECT_EQ(apply(), AS_ERR_INTERNAL);
  EXPECT_EQ(holder().currentPacker(), current);
  EXPECT_EQ(holder().pendingPacker(), nullptr);
  EXPECT_FALSE(isMapped(folder / "libstowkit.so"));
  CEmlStream* stream = createFromBytes(message);
  ASSERT_NE(stream, nullptr) << lastErrorMessage();
  EXPECT_EQ(stream->GetPacker(), current);
  EXPECT_NE(stream->GetMimeRoot(), nullptr);
  delete stream;
}

INSTANTIATE_TEST_SUITE_P(
    Libraries, PackerLoaderBadLibrary,
    ::testing::Values(
        BadLibrary{"NoRequestInterface", ORVEL_LIB_STOWKIT_NOREQUEST,
                   "CStreamerException - MESSAGE: Packer error: Cannot request packer interface",
                   "Cannot request packer interface"},
        BadLibrary{"RequestRefused", ORVEL_LIB_STOWKIT_REFUSE,
                   "CStreamerException - MESSAGE: Packer error: Cannot obtain the MIME packer interface",
                   "Packer Error: Cannot obtain the MIME packer interface"},
        BadLibrary{"WrongKind", ORVEL_LIB_STOWKIT_WRONGKIND, "CStreamerException - MESSAGE: Packer error: Wrong Packer loaded!",
                   "Packer error: we got a packer, but it is not the MIME Packer !"},
        BadLibrary{"Missing", nullptr, "CStreamerException - MESSAGE: Error loading packer library file: ", nullptr}),
    [](const ::testing::TestParamInfo<BadLibrary>& info) { return std::string(info.param.name); });

TEST_F(PackerLoader, ALibraryWithoutReleaseInterfaceIsStillUnloaded) {
  const fs::path folder = packerFolder(dir_.path(), "norelease", ORVEL_LIB_STOWKIT_NORELEASE);
  useFolder(folder);
  ASSERT_EQ(apply(), 0) << lastErrorMessage();
  ASSERT_NE(holder().currentPacker(), nullptr);
  EXPECT_TRUE(isMapped(folder / "libstowkit.so"));
  setting("/eml/streamer/LoadPacker", "0");
  ASSERT_EQ(apply(), 0);
  EXPECT_EQ(holder().currentPacker(), nullptr);
  EXPECT_EQ(countLines(host().traces(), "ERROR releasing the MIME Packer"), 1u);
  EXPECT_EQ(countLines(host().traces(), "MIME Pack Library un loaded"), 1u);
  EXPECT_FALSE(isMapped(folder / "libstowkit.so"));
}

TEST_F(PackerLoader, LoadPackerZeroUnloadsAtOnceWithoutStreams) {
  const fs::path folder = packerFolder(dir_.path(), "libs", ORVEL_LIB_STOWKIT);
  useFolder(folder);
  ASSERT_EQ(apply(), 0);
  ASSERT_TRUE(isMapped(folder / "libstowkit.so"));

  setting("/eml/streamer/LoadPacker", "0");
  ASSERT_EQ(apply(), 0);
  EXPECT_EQ(holder().currentPacker(), nullptr);
  EXPECT_FALSE(holder().isLoaded());
  EXPECT_FALSE(holder().isUnloadRequested());
  EXPECT_TRUE(holder().packerPath().empty());
  EXPECT_FALSE(isMapped(folder / "libstowkit.so"));
  EXPECT_EQ(countLines(host().traces(), "PackerName: was not loaded explicitly"), 1u);

  // Every kind that needs the packer fails; the others do not.
  std::string message = kMessage;
  const std::string path = (dir_ / "m.eml").native();
  writeFile(path, message);
  for (int32_t subtype : {1, 4, 6, 7}) {
    void* source = subtype == 1 || subtype == 7 ? static_cast<void*>(const_cast<char*>(path.c_str()))
                                                : static_cast<void*>(message.data());
    EXPECT_EQ(create(source, message.size() + 1, subtype), nullptr) << subtype;
    EXPECT_EQ(AS_GET_ERR()->getCode(), AS_ERR_INTERNAL);
    EXPECT_NE(lastErrorMessage().find("MIME Packer required, but it was not loaded!"), std::string::npos)
        << lastErrorMessage();
  }
  CEmlStream* empty = create(nullptr, 0, nsEmlModules::EML_SUBTYPE_EMPTY);
  ASSERT_NE(empty, nullptr);
  delete empty;
}

TEST_F(PackerLoader, AnUnloadWaitsForTheLastStream) {
  useFolder(packerFolder(dir_.path(), "libs", ORVEL_LIB_STOWKIT));
  ASSERT_EQ(apply(), 0);
  CEmlStream* stream = createFromBytes(kMessage);
  ASSERT_NE(stream, nullptr);

  setting("/eml/streamer/LoadPacker", "0");
  ASSERT_EQ(apply(), 0);
  EXPECT_TRUE(holder().isUnloadRequested());
  EXPECT_EQ(holder().currentPacker(), stream->GetPacker());
  delete stream;

  EXPECT_EQ(createFromBytes(kMessage), nullptr);
  EXPECT_NE(lastErrorMessage().find("MIME Packer required, but it was not loaded!"), std::string::npos);
  EXPECT_EQ(holder().currentPacker(), nullptr);
}

TEST_F(PackerLoader, LoadingAgainWithdrawsAPendingUnload) {
  useFolder(packerFolder(dir_.path(), "libs", ORVEL_LIB_STOWKIT));
  ASSERT_EQ(apply(), 0);
  CEmlStream* stream = createFromBytes(kMessage);
  ASSERT_NE(stream, nullptr);
  IMessagePacker* packer = stream->GetPacker();

  setting("/eml/streamer/LoadPacker", "0");
  ASSERT_EQ(apply(), 0);
  setting("/eml/streamer/LoadPacker", "1");
  ASSERT_EQ(apply(), 0);
  delete stream;

  // The settings want a packer again: the last stream's end takes none away.
  CEmlStream* next = createFromBytes(kMessage);
  ASSERT_NE(next, nullptr) << lastErrorMessage();
  EXPECT_EQ(next->GetPacker(), packer);
  delete next;
}

TEST_F(PackerLoader, AStreamerWithoutSharedDataFailsEveryCall) {
  streamer().ReleaseSharedData(streamer().m_sharedData);
  streamer().m_sharedData = nullptr;
  EXPECT_EQ(apply(), AS_ERR_INTERNAL);
  EXPECT_EQ(create(nullptr, 0, nsEmlModules::EML_SUBTYPE_EMPTY), nullptr);
  EXPECT_EQ(AS_GET_ERR()->getCode(), AS_ERR_INTERNAL);
}

TEST_F(PackerLoader, InMemoryLimitAndRawBodySettings) {
  ASSERT_EQ(apply(), 0);
  EXPECT_EQ(holder().m_inMemoryLimit, 0x100000u);
  EXPECT_EQ(holder().m_extractRawBody, 0);
  setting("/eml/streamer/InMemoryMaxSize", "0");
  setting("/eml/streamer/ExtractRawBody", "2");
  ASSERT_EQ(apply(), 0);
  EXPECT_EQ(holder().m_inMemoryLimit, 0x100000u);
  EXPECT_EQ(holder().m_extractRawBody, 2);
  setting("/eml/streamer/InMemoryMaxSize", "4096");
  ASSERT_EQ(apply(), 0);
  EXPECT_EQ(holder().m_inMemoryLimit, 4096u);

  // A failed load skips the two settings.
  useFolder(dir_.path());
  setting("/eml/streamer/InMemoryMaxSize", "100");
  EXPECT_EQ(apply(), AS_ERR_INTERNAL);
  EXPECT_EQ(holder().m_inMemoryLimit, 4096u);
  EXPECT_EQ(countLines(host().traces(), "Module Eml Streamer failed to apply shared settings with message: "), 1u);
}

}  // namespace
