// A suite of tests on one built library, bound once for the whole suite: the
// suite's SetUpTestSuite calls bind() with the library's path.
#pragma once

#include <gtest/gtest.h>

namespace orvel_test {

template <class Binding>
class LibrarySuite : public ::testing::Test {
 protected:
  static void bind(const char* path) { lib_ = new Binding(path); }
  static void TearDownTestSuite() {
    delete lib_;
    lib_ = nullptr;
  }

  static inline Binding* lib_ = nullptr;
};

}  // namespace orvel_test
