/*
 * Covers the text rules that name matching rests on: the normalized key, the split into stem and
 * extension, the extension filter and UTF-8 validation. Each rule is a function without state,
 * tested on its own with small tables.
 */
#include "core/models/model_names.h"
#include "base/text/utf8.h"

#include <gtest/gtest.h>

namespace tavro::models {
namespace {

TEST(ModelsNames, KeyLowerCasesFullyAndDropsSeparators) {
  struct Case {
    const char* name;
    const char* key;
  };
  // Hyphens, underscores and dots are dropped and everything else stays, so "GMFSS - Union" keeps
  // both blanks around the lost hyphen. A name made only of separators has an empty key.
  const Case cases[] = {
      {"RIFE_v4.26-Heavy.onnx", "rifev426heavyonnx"},
      {"rife_v4.26_heavy", "rifev426heavy"},
      {"GMFSS - Union", "gmfss  union"},  // blanks stay
      {"-_.", ""},
      {"ÄNIME-Ü", "änimeü"},
      {"ΟΔΟΣ", "οδος"},  // a capital sigma ending a word becomes the final sigma
      {"ΣΑ", "σα"},
  };
  for (const Case& c : cases) EXPECT_EQ(normalize_model_key(c.name), c.key) << c.name;
}

TEST(ModelsNames, ExtensionAndStemFollowTheLastDotUnlessItIsFirst) {
  struct Case {
    const char* name;
    const char* stem;
    const char* extension;
  };
  // A dot in first place starts no extension, but a later one still does: ".a.pth" splits into
  // ".a" and "pth". "x." loses its dot and has an empty extension, just like "noext".
  const Case cases[] = {
      {"a.b.onnx", "a.b", "onnx"}, {".hidden", ".hidden", ""}, {"noext", "noext", ""},
      {"x.", "x", ""},             {".a.pth", ".a", "pth"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(file_name_stem(c.name), c.stem) << c.name;
    EXPECT_EQ(file_name_extension(c.name), c.extension) << c.name;
  }
}

TEST(ModelsNames, ExtensionsCompareIgnoringAsciiCaseOnly) {
  const std::vector<std::string> accepted{"onnx", "pth"};
  EXPECT_TRUE(extension_accepted("ONNX", accepted));
  EXPECT_TRUE(extension_accepted("pth", accepted));
  EXPECT_FALSE(extension_accepted("onn", accepted));
  EXPECT_FALSE(extension_accepted("", accepted));
  // An empty list accepts nothing; it does not mean "no filter".
  EXPECT_FALSE(extension_accepted("onnx", {}));
}

TEST(ModelsNames, Utf8Validation) {
  EXPECT_TRUE(text::is_valid_utf8("plain"));
  EXPECT_TRUE(text::is_valid_utf8("\xCE\xA3"));
  EXPECT_FALSE(text::is_valid_utf8("\xFF"));
  EXPECT_FALSE(text::is_valid_utf8("\xC0\xAF"));        // overlong '/'
  EXPECT_FALSE(text::is_valid_utf8("\xED\xA0\x80"));    // surrogate
  EXPECT_FALSE(text::is_valid_utf8("\xE2\x82"));        // cut short
}

}  // namespace
}  // namespace tavro::models
