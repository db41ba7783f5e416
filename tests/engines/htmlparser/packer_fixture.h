// A test host fixture whose suite shares one load of the real MIME packer.
#pragma once

#include <gtest/gtest.h>

#include "runtime/stowkit_binding.h"
#include "support/test_host.h"

namespace orvel_test {

class PackerFixture : public TestHostFixture {
 protected:
  static void SetUpTestSuite() { packer_ = new StowkitBinding(ORVEL_LIB_STOWKIT); }
  static void TearDownTestSuite() {
    delete packer_;
    packer_ = nullptr;
  }
  // Fails the test when the packer did not load: a derived SetUp returns on
  // HasFatalFailure() before using it.
  void SetUp() override {
    TestHostFixture::SetUp();
    ASSERT_TRUE(packer_->packer);
  }

  static inline StowkitBinding* packer_ = nullptr;
};

}  // namespace orvel_test
