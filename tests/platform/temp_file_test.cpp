// The temporary file's two ways of ending without a rename, and its exclusive create.
#include "platform/temp_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

namespace {

namespace fs = std::filesystem;
using tavro::platform::FileStepError;
using tavro::platform::TempFile;
using tavro::platform::TempFileOptions;

std::optional<std::string> file_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class TempFileEnds : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("tavro_temp_file_" + std::to_string(::getpid()) + "_" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  fs::path dir;
};

TEST_F(TempFileEnds, AnUnfinishedFileIsRemovedUnlessItIsKeptOnFailure) {
  struct Case {
    TempFileOptions options;
    std::optional<std::string> left;
  } cases[] = {
      {{}, std::nullopt},
      {{.exclusive = true}, std::nullopt},
      {{.keep_on_failure = true}, "part"},
  };
  for (const auto& c : cases) {
    const fs::path path = dir / "download.tmp";
    {
      TempFile file(path, 0644, c.options);
      file.open();
      file.write("part");
      file.sync();
    }
    EXPECT_EQ(file_text(path), c.left) << c.options.keep_on_failure;
    fs::remove(path);
  }
  // discard() removes even a file that is kept on failure.
  TempFile kept(dir / "kept.tmp", 0644, {.keep_on_failure = true});
  kept.open();
  kept.discard();
  EXPECT_FALSE(fs::exists(dir / "kept.tmp"));
}

TEST_F(TempFileEnds, AnExclusiveFileNeverTakesOverAFileAlreadyThere) {
  const fs::path path = dir / "download.tmp";
  std::ofstream(path) << "another transfer's bytes";
  {
    TempFile file(path, 0644, {.exclusive = true});
    try {
      file.open();
      FAIL() << "an exclusive open took an existing file";
    } catch (const FileStepError& e) {
      EXPECT_EQ(e.step(), FileStepError::Step::Create);
      EXPECT_EQ(e.error(), EEXIST);
    }
  }
  // The refused file is neither truncated nor removed at the end.
  EXPECT_EQ(file_text(path), "another transfer's bytes");
  // Without the option the file is created afresh over it.
  TempFile file(path);
  file.open();
  file.commit(dir / "done.bin");
  EXPECT_EQ(file_text(dir / "done.bin"), "");
}

}  // namespace
