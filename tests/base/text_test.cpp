// The shared text helpers: lossy decoding by the maximal-subpart rule, the first-fault texts and
// ASCII case folding.
#include "base/text/ascii.h"
#include "base/text/hex.h"
#include "base/text/path_exists.h"
#include "base/text/percent_coding.h"
#include "base/text/text_forms.h"
#include "base/text/utf8.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace tavro::text {
namespace {

// U+FFFD, the replacement character, in its three UTF-8 bytes.
constexpr const char* kBad = "\xEF\xBF\xBD";

TEST(TextUtf8, LossyDecodingReplacesEachMaximalInvalidSubpartOnce) {
  // In "a\xFF" "b" the literal is split because a hex escape takes in every hex digit that
  // follows, and "b" is one.
  struct Case {
    std::string in, out;
  } cases[] = {
      {"plain", "plain"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"a\xFF" "b", std::string("a") + kBad + "b"},
      {"\xE2\x82", kBad},                                        // cut short: one replacement
      {"\xE2\x82x", std::string(kBad) + "x"},                    // broken in the middle
      {"\xC0\xAF", std::string(kBad) + kBad},                    // overlong: never a start byte
      {"\xED\xA0\x80", std::string(kBad) + kBad + kBad},         // surrogate
      {"\xF4\x90\x80\x80", std::string(kBad) + kBad + kBad + kBad},  // past U+10FFFF
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(lossy_utf8(c.in), c.out) << c.in;
    // Decoding leaves valid text as it is and changes the rest, so comparing the two columns also
    // tells what the validity check must answer.
    EXPECT_EQ(is_valid_utf8(c.in), c.in == c.out) << c.in;
  }
  // The limit of 3 takes in "a", "b" and the bad byte. The result is five bytes long, since the
  // replacement takes three, so the limit does not bound the size of what comes back.
  EXPECT_EQ(lossy_prefix("ab\xFF" "cd", 3), std::string("ab") + kBad);
}

TEST(TextUtf8, FirstFaultTextsNameKindLengthAndIndex) {
  EXPECT_EQ(utf8_error("h\xC3\xA9"), std::nullopt);
  EXPECT_EQ(utf8_error("ab\xFF"), "invalid utf-8 sequence of 1 bytes from index 2");
  // The index is a byte offset from zero. E2 82 could begin a character until "x" breaks it, hence
  // 2 bytes from index 1; in the next case the text ends while C3 still waits for its second byte,
  // which is reported as incomplete, not invalid.
  EXPECT_EQ(utf8_error("a\xE2\x82x"), "invalid utf-8 sequence of 2 bytes from index 1");
  EXPECT_EQ(utf8_error("a\xC3"), "incomplete utf-8 byte sequence from index 1");
}

TEST(TextUtf8, TrimsUnicodeSpaceAndKeepsWholeSequences) {
  // U+3000 in front and U+00A0 behind are taken off as whole characters; the plain space between
  // the letters stays.
  EXPECT_EQ(trim_unicode_space("\xE3\x80\x80 x y\xC2\xA0"), "x y");
  EXPECT_EQ(without_partial_tail("ab\xE2\x82"), "ab");
  EXPECT_EQ(without_partial_tail("ab\xE2\x82\xAC"), "ab\xE2\x82\xAC");
}

TEST(TextAscii, LowersOnlyAsciiLetters) {
  // C3 89 is a capital letter outside ASCII, and its bytes must come through unchanged.
  EXPECT_EQ(ascii_lower("MiXeD.MP4 \xC3\x89"), "mixed.mp4 \xC3\x89");
  EXPECT_TRUE(ascii_iequals("GIF", "gif"));
  EXPECT_FALSE(ascii_iequals("gif", "gifs"));
}

TEST(TextPaths, PathExistsReadsErrorsAsNo) {
  EXPECT_TRUE(text::path_exists(std::filesystem::temp_directory_path()));
  EXPECT_FALSE(text::path_exists("/no/such/folder/at/all"));
  EXPECT_FALSE(text::path_exists("/proc/self/fd/999999/x"));
}

// The three byte trims differ only in what they take off, and where.
TEST(TextTrim, EachTrimTakesItsOwnBlanks) {
  // The `line` column takes spaces and tabs off both ends but a carriage return only off the end:
  // "\rx\r\r" becomes "\rx", and a final "\n" stops it at once. The `line_ends` column holds the
  // result for the byte set passed to `trim_bytes` below.
  struct Case {
    std::string in, ascii_space, line, line_ends;
  } cases[] = {
      {"  x y\t", "x y", "x y", "x y"},
      {"\v\fx\f\v", "x", "\v\fx\f\v", "\v\fx\f\v"},
      {"\r\n x \r\n", "x", "\r\n x \r\n", "x"},
      {"\rx\r\r", "x", "\rx", "x"},
      {" \t\r", "", "", ""},
      {"", "", "", ""},
      {"\xC2\xA0x\xC2\xA0", "\xC2\xA0x\xC2\xA0", "\xC2\xA0x\xC2\xA0", "\xC2\xA0x\xC2\xA0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(trim_ascii_space(c.in), c.ascii_space) << c.in;
    EXPECT_EQ(trim_line(c.in), c.line) << c.in;
    EXPECT_EQ(trim_bytes(c.in, " \t\r\n"), c.line_ends) << c.in;
  }
}

TEST(TextHex, TwoDigitsAByteHighHalfFirst) {
  // 0x0f shows that a leading zero is kept, and 0xa5 that the high half comes first.
  const unsigned char bytes[] = {0x00, 0x0f, 0xa5, 0xff};
  EXPECT_EQ(hex_lower(bytes, sizeof bytes), "000fa5ff");
  std::string upper;
  append_hex(upper, 0xa5, HexCase::Upper);
  EXPECT_EQ(upper, "A5");
}

TEST(TextPercentCoding, UnreservedBytesStayAndDecodingTakesOnlyWholeEscapes) {
  EXPECT_EQ(percent_encode("a-Z_0.9~"), "a-Z_0.9~");
  EXPECT_EQ(percent_encode("bundle part+1/\xC3\xA9:"), "bundle%20part%2B1%2F%C3%A9%3A");
  // The length is given because a plain C string would end at the zero byte and leave nothing to
  // encode.
  EXPECT_EQ(percent_encode(std::string_view("\0", 1)), "%00");
  // "%zz%41" shows that a broken escape is copied as it stands and decoding goes on behind it,
  // giving "%zzA". A plus sign stays a plus sign and is not read as a space.
  const std::pair<std::string, std::string> decodes[] = {
      {"a%20b%2fc%2F", "a b/c/"}, {"100%", "100%"}, {"%4", "%4"}, {"%zz%41", "%zzA"}, {"a+b", "a+b"}, {"%C3%A9", "\xC3\xA9"},
  };
  for (const auto& [in, out] : decodes) EXPECT_EQ(percent_decode(in), out) << in;
}

TEST(TextPercentCoding, LogLinesKeepAddressesWithoutTheirQueries) {
  const std::pair<std::string, std::string> cases[] = {
      {"Request failed for https://h.example/api/external-bundle?mode=asset&tag=t&asset=a: Could not resolve host: h.example",
       "Request failed for https://h.example/api/external-bundle: Could not resolve host: h.example"},
      {"GET http://127.0.0.1:8080/x#frag and https://a/b?c=d", "GET http://127.0.0.1:8080/x and https://a/b"},
      {"https://a/b?x=1:", "https://a/b:"},
      {"no address here", "no address here"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(without_url_queries(in), out) << in;
}

}  // namespace
}  // namespace tavro::text
