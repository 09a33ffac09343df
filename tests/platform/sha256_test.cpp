// The one SHA-256 routine: the standard's answers for whole texts, pieces that add up to the same
// digest, a file read from its descriptor, and the raw digest beside its hexadecimal form.
#include "platform/sha256.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace {

using tavro::platform::Sha256;
using tavro::platform::sha256_hex;
using tavro::platform::sha256_hex_of_fd;

const std::string kAbcDigest = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

TEST(Sha256, KnownAnswers) {
  struct Case {
    std::string text;
    std::string hex;
  };
  for (const Case& c : {
           Case{"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
           Case{"abc", kAbcDigest},
           Case{"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
                "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
       })
    EXPECT_EQ(sha256_hex(c.text), c.hex) << c.text;
}

TEST(Sha256, PiecesAddUpToTheWholeAndTheRawDigestMatchesTheHex) {
  Sha256 pieces;
  pieces.add("a");
  pieces.add(std::string_view("bc"));
  EXPECT_EQ(pieces.finish_hex(), kAbcDigest);

  Sha256 raw;
  raw.add("abc");
  const auto digest = raw.finish();
  std::string hex;
  char two[3];
  for (unsigned char b : digest) {
    std::snprintf(two, sizeof two, "%02x", b);
    hex += two;
  }
  EXPECT_EQ(hex, kAbcDigest);
}

TEST(Sha256, ReadsADescriptorToItsEndThroughASmallBuffer) {
  char name[] = "/tmp/tavro_sha256_XXXXXX";
  const int fd = ::mkstemp(name);
  ASSERT_GE(fd, 0);
  const std::string text(10'000, 'x');
  ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  ASSERT_EQ(::lseek(fd, 0, SEEK_SET), 0);
  EXPECT_EQ(sha256_hex_of_fd(fd, 7), sha256_hex(text));
  ::close(fd);
  ::unlink(name);
}

}  // namespace
