// How reader errors write the values they found.
#include "json/value_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tavro::json {
namespace {

// Pins, character for character, the text the JSON value formatters produce, since it ends up
// inside error messages. Tables of input and expected text drive format_float and quote_string,
// while describe_found and the message builders are checked call by call. The float rows fix where
// the layout switches: 1e15 is written out with a trailing `.0` but 1e16 takes an exponent, and
// 0.00001 is written out but 1e-7 is not. Negative zero keeps its sign.
TEST(JsonValueText, FloatsUseShortestDigitsAndTheirLayout) {
  const std::pair<double, const char*> cases[] = {
      {5.0, "5.0"},
      {1e3, "1000.0"},
      {-0.0, "-0.0"},
      {0.0, "0.0"},
      {0.1, "0.1"},
      {12.34, "12.34"},
      {1e-7, "1e-7"},
      {0.00001, "0.00001"},
      {0.001234, "0.001234"},
      {123456789.5, "123456789.5"},
      {1e15, "1000000000000000.0"},
      {1e16, "1e16"},
      {1.5e16, "1.5e16"},
      {1e21, "1e21"},
      {18446744073709551616.0, "1.8446744073709552e19"},
      {-2.5, "-2.5"},
      {1920.5, "1920.5"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e308"},
      {5e-324, "5e-324"},
  };
  for (const auto& [v, text] : cases) EXPECT_EQ(format_float(v), text) << text;
}

TEST(JsonValueText, StringsUseDebugEscapes) {
  // Both sides are std::string so that the NUL row can give its length of 4; built from the bare
  // literal it would stop after `nul`. A byte that is not valid UTF-8 comes out as U+FFFD (ef bf
  // bd).
  const std::pair<std::string, std::string> cases[] = {
      {"plain", "\"plain\""},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"t\tr\rn\n", R"("t\tr\rn\n")"},
      {std::string("nul\0", 4), R"("nul\0")"},
      {"bell\x07", R"("bell\u{7}")"},
      {"del\x7f", R"("del\u{7f}")"},
      {"it's", "\"it's\""},
      {"caf\xc3\xa9", "\"caf\xc3\xa9\""},
      {"e\xcc\x81", R"("e\u{301}")"},               // combining acute accent
      {"\xe2\x80\x8b", R"("\u{200b}")"},            // zero-width space (format character)
      {"\xc2\xa0", R"("\u{a0}")"},                  // no-break space
      {"\xf0\x9f\x98\x80", "\"\xf0\x9f\x98\x80\""},  // emoji, printable
      {"bad\xff", "\"bad\xef\xbf\xbd\""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(quote_string(in), out) << out;
}

TEST(JsonValueText, FoundValuesAndErrorTemplates) {
  EXPECT_EQ(describe_found(Json(nullptr)), "null");
  EXPECT_EQ(describe_found(Json(true)), "boolean `true`");
  EXPECT_EQ(describe_found(Json(-1)), "integer `-1`");
  EXPECT_EQ(describe_found(Json(7u)), "integer `7`");
  EXPECT_EQ(describe_found(Json(29.97)), "floating point `29.97`");
  EXPECT_EQ(describe_found(Json("x")), "string \"x\"");
  // Containers give only their kind, even when empty, while the scalars above also show their
  // value.
  EXPECT_EQ(describe_found(Json::array()), "sequence");
  EXPECT_EQ(describe_found(Json::object()), "map");
  EXPECT_EQ(invalid_type(Json(nullptr), "a string"), "invalid type: null, expected a string");
  EXPECT_EQ(invalid_length(3, "fewer elements in array"), "invalid length 3, expected fewer elements in array");
  EXPECT_EQ(missing_field("input_file"), "missing field `input_file`");
  EXPECT_EQ(duplicate_field("id"), "duplicate field `id`");
  // The wording depends on the count: two names are joined by `or`, three are listed after `one
  // of`. unknown_variant takes that finished list and repeats the found spelling, `High`,
  // unchanged.
  const std::string_view one[] = {"a"}, two[] = {"a", "b"}, three[] = {"low", "normal", "high"};
  EXPECT_EQ(variant_list(one), "`a`");
  EXPECT_EQ(variant_list(two), "`a` or `b`");
  EXPECT_EQ(unknown_variant("High", variant_list(three)), "unknown variant `High`, expected one of `low`, `normal`, `high`");
}

}  // namespace
}  // namespace tavro::json
