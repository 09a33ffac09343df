// Unpacking the joined bundle archive: the ZIP refusal before any program runs, the system tar,
// the built-in reader when tar is missing or fails, and entries that try to leave the folder.
#include "core/external_bundle/bundle_extract.h"
#include "core/external_bundle/external_runtime.h"

#include "dependencies/tar_builder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>

namespace tavro::bundle {
namespace {

namespace fs = std::filesystem;
using testing::tar_bytes;
using testing::tar_file;

class ExtractTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("tavro-extract-" + std::to_string(std::random_device{}()));
    fs::create_directories(dir / "out");
  }
  void TearDown() override { fs::remove_all(dir); }

  fs::path archive(const std::string& bytes) {
    std::ofstream(dir / "combined.tar.gz", std::ios::binary) << bytes;
    return dir / "combined.tar.gz";
  }
  // A stand-in tar that notes its start and exits with `code`.
  std::string fake_tar(int code) {
    const fs::path script = dir / "tar";
    std::ofstream(script) << "#!/bin/sh\ntouch '" << (dir / "tar-ran").string() << "'\nexit " << code << "\n";
    fs::permissions(script, fs::perms::owner_all);
    return script.string();
  }
  std::string failure(const fs::path& a, const std::string& tar) {
    try {
      extract_bundle_archive(a, dir / "out", tar);
    } catch (const ExternalBundleError& e) {
      return e.what();
    }
    return "no failure";
  }

  fs::path dir;
};

TEST_F(ExtractTest, HeaderText) {
  EXPECT_EQ(format_header_hex(std::string("PK\x03\x04rest", 8), 4), "50 4b 03 04");
  EXPECT_EQ(format_header_hex(std::string(16, '\0'), 16), "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00");
}

TEST_F(ExtractTest, ZipIsRefusedBeforeTarRuns) {
  auto a = archive(std::string("PK\x03\x04", 4) + "zip body");
  EXPECT_EQ(failure(a, fake_tar(0)), "Combined archive appears to be ZIP (header: 50 4b 03 04), but only tar/tar.gz are supported");
  EXPECT_FALSE(fs::exists(dir / "tar-ran"));
}

TEST_F(ExtractTest, SystemTarThenTheBuiltInReader) {
  auto a = archive(tar_bytes({tar_file("external/ffmpeg.exe", "ffmpeg")}));
  // The system's own tar.
  extract_bundle_archive(a, dir / "out");
  EXPECT_TRUE(fs::exists(dir / "out" / "external" / "ffmpeg.exe"));
  fs::remove_all(dir / "out");
  // No tar at all, and a tar that fails: the built-in reader unpacks the archive.
  for (std::string tar : {(dir / "missing" / "tar").string(), fake_tar(2)}) {
    SCOPED_TRACE(tar);
    extract_bundle_archive(a, dir / "out", tar);
    EXPECT_TRUE(fs::exists(dir / "out" / "external" / "ffmpeg.exe"));
    fs::remove_all(dir / "out");
  }
}

TEST_F(ExtractTest, BuiltInReaderKeepsEntriesInsideTheFolder) {
  auto a = archive(tar_bytes({tar_file("../evil.txt", "x"), tar_file("/abs/file.txt", "y"), tar_file("external/ok.txt", "z")}));
  extract_bundle_archive(a, dir / "out", (dir / "missing" / "tar").string());
  EXPECT_FALSE(fs::exists(dir / "evil.txt"));
  EXPECT_TRUE(fs::exists(dir / "out" / "abs" / "file.txt"));
  EXPECT_TRUE(fs::exists(dir / "out" / "external" / "ok.txt"));
}

TEST_F(ExtractTest, DamagedArchiveFailsWithItsHeader) {
  std::string damaged = std::string("\x1f\x8b\x08\x00", 4) + std::string(64, 'x');
  // A failing tar adds nothing to the text; only a tar that cannot start for another reason does.
  EXPECT_EQ(failure(archive(damaged), fake_tar(2)).rfind("Failed to extract gzip tar archive: ", 0), 0u);
  EXPECT_EQ(failure(archive(damaged), fake_tar(2)).find("System tar also failed"), std::string::npos);
  EXPECT_NE(failure(archive(damaged), fake_tar(2)).find("(header: 1f 8b)"), std::string::npos);
  const std::string plain = failure(archive(std::string(600, 'q')), (dir / "missing" / "tar").string());
  EXPECT_EQ(plain.rfind("Failed to extract tar archive: ", 0), 0u) << plain;
  EXPECT_NE(plain.find("(header: 71 71 71 71 71 71 71 71 71 71 71 71 71 71 71 71)"), std::string::npos);
  // A tar that exists but cannot be run: its cause follows the built-in reader's failure.
  const fs::path not_runnable = dir / "tar-not-runnable";
  std::ofstream(not_runnable) << "data";
  fs::permissions(not_runnable, fs::perms::owner_read);
  const std::string both = failure(archive(damaged), not_runnable.string());
  EXPECT_NE(both.find("\nSystem tar also failed: Failed to invoke system tar: "), std::string::npos) << both;
}

}  // namespace
}  // namespace tavro::bundle
