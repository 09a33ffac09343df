// A test fixture whose suite shares one loopback HTTPS host: starting a host makes a certificate
// authority, so a suite starts it once rather than once per test.
#pragma once

#include "support/https_host.h"

#include <gtest/gtest.h>

namespace tavro::testing {

class SharedHttpsHostSuite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { host = new HttpsHost(); }
  static void TearDownTestSuite() {
    delete host;
    host = nullptr;
  }

  static inline HttpsHost* host = nullptr;
};

}  // namespace tavro::testing
