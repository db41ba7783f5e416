// One packer object serving eight threads: each unpacks, walks, changes and
// repacks its own trees, while all of them also read one shared tree.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "runtime/stowkit_binding.h"

using orvel_test::allEntities;
using orvel_test::bodyOf;
using orvel_test::headersOf;
using orvel_test::headerValue;
using orvel_test::StowkitBinding;

namespace {

// Works out on the main thread what each test message must yield, then has eight threads repeat
// the same steps on one packer and compare. Every thread builds its own trees from the messages
// and, once per round, also reads the shared tree. Mismatches are added to an atomic counter that
// is checked after the join. The shared tree and the expected values are used by reference, so
// they have to outlive the threads, and the tree is closed only after the join.
struct Expected {
  std::string message;
  std::string changed;  // the repacked message after the thread's change
  size_t entities;
  std::string lastBody;
};

TEST(StowkitThreads, OnePackerServesEightThreads) {
  StowkitBinding lib(ORVEL_LIB_STOWKIT);
  ASSERT_NE(lib.packer, nullptr) << ascommon::platform::libraryErrorText();
  IMessagePacker* packer = lib.packer;
  ASSERT_EQ(packer->SetOption(stowkit::kOptKeepRawBody, 1), 0);

  // What every thread must see, computed on this thread first.
  std::vector<Expected> expected;
  for (const auto& path : orvel_test::testMessages()) {
    Expected e;
    e.message = orvel_test::readFile(path);
    IMimeEntity* root = packer->Unpack(e.message.data(), e.message.size(), true);
    ASSERT_NE(root, nullptr);
    const auto entities = allEntities(root);
    e.entities = entities.size();
    e.lastBody = bodyOf(entities.back());
    root->SetHeader("X-Thread-Check", "done", stowkit::kSetHeaderReplace);
    char* content = nullptr;
    // With true as the last argument the tree is given up along with the call, so no Close
    // follows; the returned buffer still needs its own ReleaseContent.
    const int64_t length = packer->GetContent(root, &content, true);
    ASSERT_NE(content, nullptr);
    e.changed.assign(content, static_cast<size_t>(length));
    packer->ReleaseContent(content);
    expected.push_back(std::move(e));
  }
  ASSERT_FALSE(expected.empty());

  // A tree every thread reads at once: its lazy body cache and cursors are
  // behind the tree's own lock.
  const std::string sharedMessage =
      "Subject: shared\r\nContent-Type: multipart/mixed; boundary=s\r\n\r\n"
      "--s\r\nContent-Transfer-Encoding: base64\r\n\r\nZm9vYmFyZm9vYmFy\r\n"
      "--s\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\ncaf=E9=\r\n au lait\r\n--s--\r\n";
  IMimeEntity* shared = packer->Unpack(sharedMessage.data(), sharedMessage.size(), true);
  ASSERT_NE(shared, nullptr);
  IMimeEntity* sharedParts[2] = {shared->GetChild(0), shared->GetChild(1)};

  constexpr int kThreads = 8;
  constexpr int kRounds = 20;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      auto fail = [&failures] { failures.fetch_add(1); };
      for (int round = 0; round < kRounds; ++round) {
        for (size_t m = 0; m < expected.size(); ++m) {
          // Each thread starts at a different message: with three messages, thread 1 takes them in
          // the order 1, 2, 0. Different messages are thus in work at the same time.
          const Expected& e = expected[(m + static_cast<size_t>(t)) % expected.size()];
          // All threads write the value that is already set, so SetOption runs alongside Unpack
          // without changing any result.
          packer->SetOption(stowkit::kOptKeepRawBody, 1);
          // The caller frees its buffer right after Unpack.
          std::string input = e.message;
          IMimeEntity* root = packer->Unpack(input.data(), input.size(), true);
          // Overwriting the buffer exposes a tree that still points into it: its bodies and
          // repacked text would then show '#' characters.
          input.assign(input.size(), '#');
          if (!root) {
            fail();
            continue;
          }
          const auto entities = allEntities(root);
          if (entities.size() != e.entities || bodyOf(entities.back()) != e.lastBody) fail();
          for (IMimeEntity* entity : entities) (void)headersOf(entity);
          // A third of the rounds, staggered by thread, ask for the raw body file. This comes
          // before GetContent and Close, while the tree is still open.
          if ((round + t) % 3 == 0) {
            char name[stowkit::kRawBodyNameSize];
            struct stat info {};
            if (packer->Command(stowkit::kCmdRawBodyFile, root, name, sizeof name) <= 0 || ::stat(name, &info) != 0)
              fail();
          }
          root->SetHeader("X-Thread-Check", "done", stowkit::kSetHeaderReplace);
          char* content = nullptr;
          // Alternates between the two ways to end a tree: GetContent takes it over, or Close is
          // called afterwards. Closing in both cases would end the same tree twice.
          const bool handOver = (round + m) % 2 == 0;
          const int64_t length = packer->GetContent(root, &content, handOver);
          if (!content || std::string(content, static_cast<size_t>(length)) != e.changed) fail();
          if (!handOver && packer->Close(root, nullptr, 0, 0, 0) != 0) fail();
          if (packer->ReleaseContent(content) != 0) fail();
        }
        // The shared tree.
        if (bodyOf(sharedParts[0]) != "foobarfoobar" || bodyOf(sharedParts[1]) != "caf\xe9 au lait" ||
            headerValue(shared, "subject") != "shared" || shared->GetHeaderCount() != 2)
          fail();
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(packer->Close(shared, nullptr, 0, 0, 0), 0);
  EXPECT_EQ(packer->SetOption(stowkit::kOptKeepRawBody, 0), 0);
}

}  // namespace
