/*
 * Checks the cleanup of leftover temporary files in the old cache folder and the search for the
 * newest partial output. The fixture runs finalize_partial_output with a callback that collects
 * its log lines, so that result, log and disk can be compared after one call. File times are set
 * by hand, because the most recently modified file wins. The last test turns to a second source of
 * names, the list kept under the application's data folder, and to which of its paths may be
 * answered.
 */
#include "core/files/partial_outputs.h"
#include "files_env.h"
#include "core/files/file_error.h"

#include <sys/stat.h>
#include <utime.h>

#include <gtest/gtest.h>

namespace tavro {
namespace {

namespace fs = std::filesystem;

class FilesPartialOutputs : public test::FilesEnv {
 protected:
  fs::path legacy() const { return home / ".cache/tavro"; }
  // Clears the lines of the previous call first, so `lines` holds the log of one run. A FileError
  // becomes "error: " plus its text, which lets success and failure be compared as plain strings;
  // other exceptions still escape and fail the test.
  std::string finalize() {
    lines.clear();
    try {
      return files::finalize_partial_output([this](std::string_view l) { lines.emplace_back(l); });
    } catch (const files::FileError& e) {
      return std::string("error: ") + e.what();
    }
  }
  void set_mtime(const fs::path& p, time_t t) {
    // Access and modification time are both set, in whole seconds. Fixed times keep the order of
    // two files independent of how quickly they were written.
    utimbuf times{t, t};
    ::utime(p.c_str(), &times);
  }
  std::vector<std::string> lines;
  files::FileAccess grants;
  pipeline::PartialOutputRecords records;
};

TEST_F(FilesPartialOutputs, NamingRules) {
  // "interp_tmp_" is a bare prefix: nothing has to follow it.
  for (const char* name : {"interp_tmp_", "upscale_tmp_x.mkv", "restoration_tmp_1", "effect_tmp_a"})
    EXPECT_TRUE(files::is_legacy_partial_output(name)) << name;
  // These miss by one detail each: the final underscore, a capital letter, and the prefix standing
  // later in the name.
  for (const char* name : {"interp_tmp", "Upscale_tmp_x", "tmp_upscale_tmp_"})
    EXPECT_FALSE(files::is_legacy_partial_output(name)) << name;
  for (const char* name : {"tmp_.json", "tmp_job.json"}) EXPECT_TRUE(files::is_legacy_temp_json(name)) << name;
  for (const char* name : {"TMP_x.json", "tmp_x.JSON", "tmp.json", "tmp_x.json.bak"})
    EXPECT_FALSE(files::is_legacy_temp_json(name)) << name;
}

TEST_F(FilesPartialOutputs, WithoutTheLegacyFolder) {
  EXPECT_EQ(finalize(), "error: no_legacy_temp_files");
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "[Cleanup] finalize_partial_output: scanning for legacy temp files...",
                       "[Cleanup] No legacy partial output files found (expected for direct-output pipeline).",
                   }));
  EXPECT_EQ(files::get_latest_partial_output(grants, records), std::nullopt);
  // Neither the cleanup nor the search may create the folder they look into.
  EXPECT_FALSE(fs::exists(legacy()));
}

TEST_F(FilesPartialOutputs, TemporaryJsonRemovedPartialOutputsCountedAndKept) {
  for (const char* name : {"tmp_.json", "tmp_a.json", "TMP_b.json", "tmp_c.JSON", "upscale_tmp_1.mkv",
                           "interp_tmp_2.mkv", "notes.txt"})
    test::write_file(legacy() / name, "x");
  set_mtime(legacy() / "upscale_tmp_1.mkv", 1000);
  set_mtime(legacy() / "interp_tmp_2.mkv", 2000);

  // The two partial outputs are what makes the call succeed; with temporary JSON alone it reports
  // none, as the next test shows.
  EXPECT_EQ(finalize(), "Cleaned up 2 legacy temporary file(s)");
  EXPECT_FALSE(fs::exists(legacy() / "tmp_.json"));
  EXPECT_FALSE(fs::exists(legacy() / "tmp_a.json"));
  for (const char* kept : {"TMP_b.json", "tmp_c.JSON", "upscale_tmp_1.mkv", "interp_tmp_2.mkv", "notes.txt"})
    EXPECT_TRUE(fs::exists(legacy() / kept)) << kept;
  EXPECT_EQ(lines.front(), "[Cleanup] finalize_partial_output: scanning for legacy temp files...");
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "[Cleanup] Removed temp JSON: tmp_.json"), 1);
  EXPECT_EQ(lines.back(), "[Cleanup] Found 2 legacy partial file(s)");

  EXPECT_EQ(files::get_latest_partial_output(grants, records), (legacy() / "interp_tmp_2.mkv").string());
  // Making the older file the newer one changes the answer, so the times are read again on each of
  // these calls.
  set_mtime(legacy() / "upscale_tmp_1.mkv", 3000);
  EXPECT_EQ(files::get_latest_partial_output(grants, records), (legacy() / "upscale_tmp_1.mkv").string());
}

TEST_F(FilesPartialOutputs, OnlyTemporaryJsonFilesStillMeansNone) {
  test::write_file(legacy() / "tmp_x.json", "{}");
  EXPECT_EQ(finalize(), "error: no_legacy_temp_files");
  // The JSON file is gone although the call ended in an error, so that error does not mean the
  // disk was left unchanged.
  EXPECT_FALSE(fs::exists(legacy() / "tmp_x.json"));
}

TEST_F(FilesPartialOutputs, WithoutACacheFolder) {
  env.unset("HOME");
  env.unset("XDG_CACHE_HOME");
  EXPECT_EQ(finalize(), "error: Could not determine cache directory");
  // One line is logged before the missing folder stops the run.
  EXPECT_EQ(lines.size(), 1u);
  EXPECT_THROW(files::get_latest_partial_output(grants, records), files::FileError);
}

// The list of partial outputs left behind is read back from disk: a file it names outside the
// page's roots, or reached through a link, is never answered, whether it plays or not.
TEST_F(FilesPartialOutputs, APartialLeftOutsideTheRootsIsNeverNamed) {
  const fs::path left = app_data / ".tavro" / "partials" / "left";
  const fs::path precious = outside / "precious.partial.mp4", inside = app_data / "out" / "clip.partial.mp4";
  test::write_file(precious, "x");
  test::write_file(inside, "x");
  fs::create_directory_symlink(outside, app_data / "link");
  // Each path leads to an existing file, so an empty answer comes from the refusal and not from a
  // missing file. The third one resolves to the permitted clip, yet is refused for the ".." in its
  // spelling.
  for (const auto& named : {precious, app_data / "link" / "precious.partial.mp4", app_data / "out" / ".." / "out" / "clip.partial.mp4"}) {
    SCOPED_TRACE(named.string());
    test::write_file(left, named.string() + "\n");
    EXPECT_EQ(files::get_latest_partial_output(grants, records), std::nullopt);
  }
  // The refused path stands first, which shows that it is skipped and the search goes on to the
  // next line.
  test::write_file(left, precious.string() + "\n" + inside.string() + "\n");
  set_mtime(inside, 1000);
  EXPECT_EQ(files::get_latest_partial_output(grants, records), inside.string());
  // A folder the user chose is a place the page may reach.
  grants.grant(outside, true);
  test::write_file(left, precious.string() + "\n");
  EXPECT_EQ(files::get_latest_partial_output(grants, records), precious.string());
}

}  // namespace
}  // namespace tavro
