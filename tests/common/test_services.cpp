#include "common/as_services.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "common/as_exceptions.h"
#include "support/test_host.h"

// The allocation-failure test asks for an impossible size.
extern "C" __attribute__((visibility("default"), used)) const char* __asan_default_options() {
  return "allocator_may_return_null=1";
}

namespace {

std::string expectedPrefix(const char* word, int line) {
  char buf[128];
  std::snprintf(buf, sizeof buf, "[%s] [%08X][%20s:%-4d] - ", word, ascommon::platform::currentThreadId(),
                "test_services.cpp", line);
  return buf;
}

TEST(Services, TraceLineCarriesPrefixBaseNameAndLine) {
  orvel_test::TestHost rec;
  int line = __LINE__ + 1;
  AS_TRACE(AS_TRACE_INFO, "hello %s %d\n", "world", 42);
  auto lines = rec.traces();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].level, 4);
  EXPECT_EQ(lines[0].text, expectedPrefix("ANTISPAM          ", line) + "hello world 42\n");
  // The bracketed word is as wide as the exception lines' one.
  EXPECT_EQ(std::strlen("ANTISPAM          "), std::strlen("ANTISPAM EXCEPTION"));
}

TEST(Services, DefaultTraceWritesNothingUntilInstalled) {
  as_service_table saved;
  _as_save_services(&saved);
  EXPECT_EQ(saved._as_trace, _as_default_services()._as_trace);
  {
    orvel_test::TestHost rec;
    AS_TRACE(AS_TRACE_ERROR, "seen\n");
    EXPECT_EQ(rec.traces().size(), 1u);
  }
  // The test host put the defaults back: tracing goes nowhere and nothing breaks.
  as_service_table after;
  _as_save_services(&after);
  EXPECT_EQ(std::memcmp(&saved, &after, sizeof saved), 0);
  AS_TRACE(AS_TRACE_ERROR, "unseen %d\n", 1);
}

TEST(Services, SaveAndInstallRestoreWhateverWasInForce) {
  as_service_table original;
  _as_save_services(&original);
  {
    orvel_test::TestHost outer;
    {
      orvel_test::TestHost inner;
      AS_TRACE(AS_TRACE_INFO, "inner\n");
      EXPECT_EQ(inner.traces().size(), 1u);
    }
    as_service_table now;
    _as_save_services(&now);
    EXPECT_NE(now._as_trace, original._as_trace);  // the outer test host is back in force
  }
  as_service_table now;
  _as_save_services(&now);
  EXPECT_EQ(std::memcmp(&original, &now, sizeof now), 0);
}

TEST(Services, SourceBasename) {
  EXPECT_STREQ(_as_source_basename(nullptr), "[no file]");
  EXPECT_STREQ(_as_source_basename("c:\\src\\common\\file.cpp"), "file.cpp");
  EXPECT_STREQ(_as_source_basename("/home/b/src/common/shared_locker.h"), "shared_locker.h");
  EXPECT_STREQ(_as_source_basename("x\\common/shared_locker.h"), "shared_locker.h");
  EXPECT_STREQ(_as_source_basename("plain.cpp"), "plain.cpp");
  EXPECT_STREQ(_as_source_basename(""), "");
  // The compile-time form agrees.
  static_assert(std::string_view(_as_source_basename_of("c:\\src\\common\\file.cpp")) == "file.cpp");
  static_assert(std::string_view(_as_source_basename_of("x\\common/shared_locker.h")) == "shared_locker.h");
  static_assert(std::string_view(_as_source_basename_of("plain.cpp")) == "plain.cpp");
  static_assert(std::string_view(_as_source_basename_of("")).empty());
}

// A line nobody can write is not built: its arguments are not evaluated
// while the built-in trace entry is in force.
TEST(Services, TraceArgumentsEvaluatedOnlyWhenWritten) {
  int evaluated = 0;
  auto count = [&] { return ++evaluated; };
  EXPECT_FALSE(_as_trace_wanted());
  AS_TRACE(AS_TRACE_ERROR, "unseen %d\n", count());
  EXPECT_EQ(evaluated, 0);
  orvel_test::TestHost rec;
  EXPECT_TRUE(_as_trace_wanted());
  AS_TRACE(AS_TRACE_INFO, "seen %d\n", count());
  EXPECT_EQ(evaluated, 1);
  ASSERT_EQ(rec.traces().size(), 1u);
  EXPECT_NE(rec.traces()[0].text.find("seen 1"), std::string::npos);
}

TEST(Services, DefaultAllocation) {
  void* a = (*_as_new_ptr())(0, 1);
  void* b = (*_as_new_ptr())(0, 1);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a, b);
  (*_as_delete_ptr())(a);
  (*_as_delete_ptr())(b);

  const uint64_t impossible = uint64_t(1) << 62;
  EXPECT_EQ((*_as_new_ptr())(impossible, 0), nullptr);
  try {
    (*_as_new_ptr())(impossible, 1);
    FAIL() << "no exception";
  } catch (const std::bad_alloc& e) {
    EXPECT_STREQ(e.what(), "bad allocation");
  }
}

TEST(Services, ErrorMessagesOfTheDefaultObject) {
  AbstractASErrno* err = AS_GET_ERR();
  ASSERT_EQ(err, &ASErrno::instance());

  struct Case {
    int32_t code;
    const char* message;  // set together with the code, or null
    std::string expected;
  } cases[] = {
      {-301, nullptr, "element not found in blackbox"},
      {-104, nullptr, "internal error"},
      {-402, nullptr, "core not instanciated error"},
      {static_cast<int32_t>(0x80000002u), nullptr, "Broken pipe"},
      {static_cast<int32_t>(0x80000001u), nullptr, "Unknown error"},
      {static_cast<int32_t>(0x80000003u), nullptr, "The specified entity is busy"},
      {static_cast<int32_t>(0x80000009u), nullptr, "Unknown error 80000009"},
      {-300, nullptr, "Unknown error fffffed4"},
      {-104, "oops", "oops"},
      {0, nullptr, std::strerror(0)},
  };
  for (const Case& c : cases) {
    err->setMessage(c.message);
    err->setCode(c.code);
    EXPECT_EQ(err->getCode(), c.code);
    EXPECT_EQ(std::string(err->getMessage()), c.expected) << c.code;
  }
  err->setMessage(nullptr);
  err->setCode(0);
}

TEST(Services, SetErrFormatsTheMessageAndAnswersTheCode) {
  EXPECT_EQ(AS_SET_ERR(-104, "module %s failed", "x"), -104);
  EXPECT_EQ(AS_GET_ERR()->getCode(), -104);
  EXPECT_STREQ(AS_GET_ERR()->getMessage(), "module x failed");

  // A null format keeps the message buffer as it was.
  EXPECT_EQ(AS_SET_ERR(-102, nullptr), -102);
  EXPECT_STREQ(AS_GET_ERR()->getMessage(), "module x failed");

  (*_as_set_err_msg_ptr())("%s", "");
  EXPECT_STREQ(AS_GET_ERR()->getMessage(), "memory allocation");

  // Long messages are cut at 4195 characters.
  std::string longText(5000, 'a');
  AS_SET_ERR(-101, "%s", longText.c_str());
  EXPECT_EQ(std::strlen(AS_GET_ERR()->getMessage()), ASErrno::kBufferSize - 1);
  AS_GET_ERR()->setMessage(longText.c_str());
  EXPECT_EQ(std::strlen(AS_GET_ERR()->getMessage()), ASErrno::kBufferSize - 1);

  AS_GET_ERR()->setMessage(nullptr);
  AS_GET_ERR()->setCode(0);
}

}  // namespace
