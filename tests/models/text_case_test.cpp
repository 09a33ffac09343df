// Unicode lower-casing, through ICU opened on first use.
#include "core/models/text_case.h"

#include <gtest/gtest.h>

namespace {

TEST(UnicodeLower, FullMappingWithContextAndInvalidBytes) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"RealESRGAN_x4", "realesrgan_x4"},
      {"ÀÉÎ Ünïcödé", "àéî ünïcödé"},
      // A capital sigma at the end of a word becomes the final sigma.
      {"ΌΣΟΣ", "όσος"},
      // Dotted capital I lower-cases to i with a combining dot: the text grows.
      {"İSTANBUL", "i\xCC\x87stanbul"},
      {"ÅNGSTRÖM\xFF", "ångström\xEF\xBF\xBD"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(tavro::models::unicode_lower(c.in), c.out) << c.in;
}

TEST(UnicodeLower, LongTextThatGrowsPastTheFirstBufferIsWhole) {
  std::string in;
  std::string expected;
  for (int i = 0; i < 5000; ++i) {
    in += "İ";
    expected += "i\xCC\x87";
  }
  EXPECT_EQ(tavro::models::unicode_lower(in), expected);
}

}  // namespace
