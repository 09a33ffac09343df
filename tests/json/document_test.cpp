// JSON text reading: syntax errors with their positions, number classes, nesting, strings.
#include "json/document.h"

#include <gtest/gtest.h>

#include <string>

namespace tavro::json {
namespace {

// Accepted text gives "no error", which matches no expected message and so shows up as a plain
// mismatch. Only ReadError is caught; another exception type fails the test.
std::string error_of(std::string_view text) {
  try {
    parse_document(text);
  } catch (const ReadError& e) {
    return e.what();
  }
  return "no error";
}

struct SyntaxCase {
  std::string text;
  std::string error;
};

TEST(JsonDocument, SyntaxErrorsNameTheFaultAndItsPosition) {
  const SyntaxCase cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   ", "EOF while parsing a value at line 1 column 3"},
      {"{} x", "trailing characters at line 1 column 4"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"[", "EOF while parsing a list at line 1 column 1"},
      {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"tru", "EOF while parsing a value at line 1 column 3"},
      {"trux", "expected ident at line 1 column 4"},
      {"nul", "EOF while parsing a value at line 1 column 3"},
      {"x", "expected value at line 1 column 1"},
      {"[1,\n  ?]", "expected value at line 2 column 3"},
      {"01", "invalid number at line 1 column 2"},
      {"-x", "invalid number at line 1 column 2"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"1.e5", "invalid number at line 1 column 3"},
      {"1e", "EOF while parsing a value at line 1 column 2"},
      {"1e+x", "invalid number at line 1 column 4"},
      {"1e400", "number out of range at line 1 column 5"},
      {"\"a\\x\"", "invalid escape at line 1 column 4"},
      {"\"\\u12g4\"", "invalid escape at line 1 column 6"},
      {"\"\\udc00\"", "lone leading surrogate in hex escape at line 1 column 7"},
      {"\"\\ud800x\"", "unexpected end of hex escape at line 1 column 8"},
      {"\"\\ud800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
      {"\"a\tb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"\"\xff\"", "invalid unicode code point at line 1 column 2"},
      {"\"\xc3\"", "invalid unicode code point at line 1 column 2"},
      {"\"\xed\xa0\x80\"", "invalid unicode code point at line 1 column 2"},
      {"\"\xc0\xaf\"", "invalid unicode code point at line 1 column 2"},
      {"// c\n1", "expected value at line 1 column 1"},
      {"'a'", "expected value at line 1 column 1"},
      {"NaN", "expected value at line 1 column 1"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(c.text), c.error) << c.text;
}

TEST(JsonDocument, NumbersKeepTheirClass) {
  // The class follows from notation and range. Whole numbers up to 2^64-1 are Unsigned and those
  // down to -2^63 are Negative; one step beyond either limit gives a Float instead of an error. A
  // fraction or an exponent makes a Float even of a whole value, as in 5.0 and 1e3.
  Node n = parse_document("[0, 18446744073709551615, -1, -9223372036854775808, -0, 5.0, 1e3, 18446744073709551616,"
                          " -9223372036854775809, 1e-400, 0.5e-320]");
  const auto& e = n.elements;
  EXPECT_EQ(e[0].kind, Kind::Unsigned);
  EXPECT_EQ(e[1].kind, Kind::Unsigned);
  EXPECT_EQ(e[1].unsigned_value, 18446744073709551615ull);
  EXPECT_EQ(e[2].kind, Kind::Negative);
  EXPECT_EQ(e[2].negative_value, -1);
  EXPECT_EQ(e[3].kind, Kind::Negative);
  EXPECT_EQ(e[3].negative_value, INT64_MIN);
  ASSERT_EQ(e[4].kind, Kind::Float);
  // -0.0 compares equal to 0.0, so only the sign bit shows that the minus was kept; an integer
  // class would have lost it.
  EXPECT_TRUE(std::signbit(e[4].float_value));
  EXPECT_EQ(e[5].kind, Kind::Float);
  EXPECT_EQ(e[6].kind, Kind::Float);
  EXPECT_EQ(e[6].float_value, 1000.0);
  EXPECT_EQ(e[7].kind, Kind::Float);
  EXPECT_EQ(e[7].float_value, 18446744073709551616.0);
  EXPECT_EQ(e[8].kind, Kind::Float);
  // A value too small for a double becomes zero without an error, unlike 1e400 above, which is too
  // large and is refused.
  EXPECT_EQ(e[9].float_value, 0.0);
  EXPECT_GT(e[10].float_value, 0.0);  // subnormal, still representable
}

TEST(JsonDocument, NestingStopsAfter127Levels) {
  std::string ok = std::string(127, '[') + std::string(127, ']');
  EXPECT_NO_THROW(parse_document(ok));
  // The 128th opening bracket is refused as soon as it is read, which is why the error names
  // column 128.
  std::string deep = std::string(128, '[') + std::string(128, ']');
  EXPECT_EQ(error_of(deep), "recursion limit exceeded at line 1 column 128");
  std::string objects;
  // Objects count towards the same limit. One level is five characters long, so the 128th brace
  // stands in column 127 * 5 + 1 = 636.
  for (int i = 0; i < 128; ++i) objects += "{\"a\":";
  EXPECT_EQ(error_of(objects), "recursion limit exceeded at line 1 column 636");
  // A very deep text fails fast instead of exhausting the stack.
  EXPECT_EQ(error_of(std::string(1'000'000, '[')), "recursion limit exceeded at line 1 column 128");
}

TEST(JsonDocument, StringsAreDecoded) {
  Node n = parse_document(R"(["a\"b\\c\/\b\f\n\r\t", "\u00e9\ud83d\ude00", "é😀"])");
  EXPECT_EQ(n.elements[0].text, "a\"b\\c/\b\f\n\r\t");
  EXPECT_EQ(n.elements[1].text, "\xc3\xa9\xf0\x9f\x98\x80");
  EXPECT_EQ(n.elements[2].text, "\xc3\xa9\xf0\x9f\x98\x80");
  std::string big(2'000'000, 'x');
  EXPECT_EQ(parse_document("\"" + big + "\"").text.size(), big.size());
}

TEST(JsonDocument, MembersKeepTextOrderAndRepeatsUntilMadeGeneric) {
  Node n = parse_document(R"({"b":1,"a":2,"b":3})");
  ASSERT_EQ(n.members.size(), 3u);
  EXPECT_EQ(n.members[0].key, "b");
  EXPECT_EQ(n.members[2].value.unsigned_value, 3u);
  // Turning the node into a generic value drops the first "b" for the later one and sorts the
  // keys, so "a" now comes first.
  Json j = to_json(n);
  EXPECT_EQ(j.dump(), R"({"a":2,"b":3})");
  EXPECT_TRUE(parse("-0").is_number_float());
  EXPECT_TRUE(parse("-1").is_number_integer());
  EXPECT_TRUE(parse("1").is_number_unsigned());
}

TEST(JsonDocument, PositionsCountLinesAndColumns) {
  Node n = parse_document("{\n  \"a\": [1, 22]\n}");
  const Node& arr = n.members[0].value;
  EXPECT_EQ(arr.start.line, 2u);
  // An end position is that of the last character, not the one after it: the two digits of 22
  // stand in columns 12 and 13.
  EXPECT_EQ(arr.start.column, 8u);
  EXPECT_EQ(arr.elements[1].end.column, 13u);
  EXPECT_EQ(n.end.line, 3u);
  EXPECT_EQ(n.end.column, 1u);
}

TEST(JsonDocument, TruncatedTextsAllFailCleanly) {
  std::string text = R"({"a":[1,2.5e3,-0,"x\u0041",{"b":null,"c":true}],"d":false})";
  EXPECT_NO_THROW(parse_document(text));
  for (std::size_t n = 0; n < text.size(); ++n) EXPECT_THROW(parse_document(text.substr(0, n)), ReadError) << n;
}

}  // namespace
}  // namespace tavro::json
