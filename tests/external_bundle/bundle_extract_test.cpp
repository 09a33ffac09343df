// Unpacking the joined bundle archive: the ZIP refusal, gzip and plain tar, and archives that try
// to leave the folder.
#include "core/external_bundle/bundle_extract.h"
#include "core/external_bundle/external_runtime.h"

#include "dependencies/tar_builder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>

namespace tavro::external_bundle {
namespace {

namespace fs = std::filesystem;
using testing::tar_bytes;
using testing::tar_file;

// Archives are unpacked into "out", one level below the test's own folder, so a file that climbs
// out lands in dir, where it can be seen and is removed afterwards.
class ExtractTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("tavro-extract-" + std::to_string(std::random_device{}()));
    fs::create_directories(dir / "out");
  }
  void TearDown() override { fs::remove_all(dir); }

  // Each call overwrites the same file. The temporary stream closes at the end of its statement,
  // so the bytes are on disk before the path is returned.
  fs::path archive(const std::string& bytes) {
    std::ofstream(dir / "combined.tar.gz", std::ios::binary) << bytes;
    return dir / "combined.tar.gz";
  }
  // Only ExternalBundleError becomes text; another exception type escapes and fails the test.
  std::string failure(const fs::path& a) {
    try {
      extract_bundle_archive(a, dir / "out");
    } catch (const ExternalBundleError& e) {
      return e.what();
    }
    return "no failure";
  }

  fs::path dir;
};

TEST_F(ExtractTest, HeaderText) {
  // The limit of 4 cuts off "rest".
  EXPECT_EQ(format_header_hex(std::string("PK\x03\x04rest", 8), 4), "50 4b 03 04");
  EXPECT_EQ(format_header_hex(std::string(16, '\0'), 16), "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00");
}

TEST_F(ExtractTest, ZipIsRefused) {
  auto a = archive(std::string("PK\x03\x04", 4) + "zip body");
  EXPECT_EQ(failure(a), "Combined archive appears to be ZIP (header: 50 4b 03 04), but only tar/tar.gz are supported");
}

TEST_F(ExtractTest, GzipAndPlainTarAreUnpacked) {
  for (bool gzip : {true, false}) {
    extract_bundle_archive(archive(tar_bytes({tar_file("external/ffmpeg.exe", "ffmpeg")}, gzip)), dir / "out");
    EXPECT_TRUE(fs::exists(dir / "out" / "external" / "ffmpeg.exe"));
    // Emptying the target keeps the first round's file from satisfying the second check, and makes
    // the plain tar round create the folder itself.
    fs::remove_all(dir / "out");
  }
}

TEST_F(ExtractTest, EntriesStayInsideTheFolder) {
  auto a = archive(tar_bytes({tar_file("../evil.txt", "x"), tar_file("/abs/file.txt", "y"), tar_file("external/ok.txt", "z")}));
  // Neither odd name raises an error: the ".." entry leaves no file outside, the absolute one
  // loses its leading slash, and the entry after them is still unpacked.
  extract_bundle_archive(a, dir / "out");
  EXPECT_FALSE(fs::exists(dir / "evil.txt"));
  EXPECT_TRUE(fs::exists(dir / "out" / "abs" / "file.txt"));
  EXPECT_TRUE(fs::exists(dir / "out" / "external" / "ok.txt"));
}

TEST_F(ExtractTest, HostileArchivesAreRefused) {
  for (const auto& hostile : testing::hostile_archives(dir / "scratch")) {
    SCOPED_TRACE(hostile.name);
    const std::string got = failure(archive(hostile.bytes));
    // These archives must end in an error, unlike the names above that are merely kept inside.
    EXPECT_NE(got.find("Failed to unpack tar entry: "), std::string::npos) << got;
    EXPECT_FALSE(testing::escaped(dir, dir / "out"));
    fs::remove_all(dir / "out");
  }
}

TEST_F(ExtractTest, DamagedArchiveFailsWithItsHeader) {
  // A gzip magic followed by junk is reported with two header bytes, while plain data shows
  // sixteen; 'q' is 71 in hex. The 600 bytes of the plain case cover a full 512-byte tar block.
  std::string damaged = std::string("\x1f\x8b\x08\x00", 4) + std::string(64, 'x');
  const std::string gzip = failure(archive(damaged));
  EXPECT_EQ(gzip.rfind("Failed to extract gzip tar archive: ", 0), 0u) << gzip;
  EXPECT_NE(gzip.find("(header: 1f 8b)"), std::string::npos);
  const std::string plain = failure(archive(std::string(600, 'q')));
  EXPECT_EQ(plain.rfind("Failed to extract tar archive: ", 0), 0u) << plain;
  EXPECT_NE(plain.find("(header: 71 71 71 71 71 71 71 71 71 71 71 71 71 71 71 71)"), std::string::npos);
}

}  // namespace
}  // namespace tavro::external_bundle
