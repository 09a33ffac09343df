// Libraries opened on first use: a missing library or symbol is an answer, not a crash.
#include "platform/lazy/lazy_library.h"

#include <gtest/gtest.h>

namespace {

TEST(LazyLibrary, MissingLibraryOrSymbolGivesNull) {
  tavro::lazy::LazyLibrary missing("libtavro-no-such-library.so.9");
  EXPECT_EQ(missing.symbol("anything"), nullptr);
  EXPECT_EQ(missing.symbol("anything"), nullptr);

  tavro::lazy::LazyLibrary libm("libm.so.6");
  EXPECT_NE(libm.symbol("cos"), nullptr);
  EXPECT_EQ(libm.symbol("tavro_no_such_symbol"), nullptr);
}

}  // namespace
