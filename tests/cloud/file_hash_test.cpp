// File hashing against known digests and against sha256sum on the same file.
#include "core/cloud_transfer/file_sha256.h"
#include "core/cloud_transfer/transfer_error.h"
#include "platform/process/run_to_completion.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

namespace fs = std::filesystem;
using namespace tavro;

namespace {

class FileHash : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time out of each other's folder.
    dir = fs::temp_directory_path() / ("tavro-hash-" + std::to_string(::getpid()));
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  fs::path write(const std::string& name, const std::string& bytes) {
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the path is handed out for hashing.
    std::ofstream(dir / name, std::ios::binary) << bytes;
    return dir / name;
  }
  // Returns the error text, or a marker that matches no expected message when hashing succeeds.
  // Exceptions of other types pass through and fail the test.
  std::string failure(const fs::path& p) {
    try {
      cloud_transfer::hash_file_sha256(p.string());
    } catch (const cloud_transfer::CloudTransferError& e) {
      return e.what();
    }
    return "(no failure)";
  }
  fs::path dir;
};

TEST_F(FileHash, AnswersKnownDigestsInLowerCase) {
  EXPECT_EQ(cloud_transfer::hash_file_sha256(write("empty", "").string()), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(cloud_transfer::hash_file_sha256(write("abc", "abc").string()), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // Larger than the buffer, with a tail that fills it partly: the same digest as sha256sum's.
  std::string big((5u << 19) + 3, '\0');
  // The low byte depends on the position and shifts by one every 8192 bytes: byte 0 is 0 and byte
  // 8192 is 1. Neighbouring blocks therefore differ, and a block read twice or out of order would
  // change the digest of the 2,621,443 bytes.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 131 + (i >> 13));
  const fs::path file = write("big", big);
  process::ChildCommand command("sha256sum");
  command.arg(file.string());
  const auto out = process::run_to_completion(std::move(command));
  ASSERT_TRUE(out.status.success()) << out.err;
  // sha256sum prints 64 hex digits and then the file name, so only the digits are compared.
  EXPECT_EQ(cloud_transfer::hash_file_sha256(file.string()), out.out.substr(0, 64));
  // Through a link, the linked file's digest.
  fs::create_symlink(dir / "abc", dir / "link");
  EXPECT_EQ(cloud_transfer::hash_file_sha256((dir / "link").string()), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST_F(FileHash, RefusesMissingPathsAndFolders) {
  EXPECT_EQ(failure(dir / "missing"), "Local file does not exist: " + (dir / "missing").string());
  EXPECT_EQ(failure(dir), "Local path is not a file: " + dir.string());
  fs::create_symlink(dir / "nowhere", dir / "dangling");
  // The link itself exists, but the check follows it to its target, so the path counts as missing
  // and not as something other than a file.
  EXPECT_EQ(failure(dir / "dangling"), "Local file does not exist: " + (dir / "dangling").string());
}

}  // namespace
