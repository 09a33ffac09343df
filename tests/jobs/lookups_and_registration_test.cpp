// The inference lookups, the command table entries of the jobs family, and the job cache folder's
// protection from the prune of stale temporary data.
#include "core/jobs/inference_lookups.h"
#include "core/jobs/job_cache_dir.h"
#include "commands/jobs/register_jobs_commands.h"
#include "core/cache_cleanup/temp_prune.h"
#include "jobs_test_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <sstream>

using namespace tavro;
using namespace tavro::jobstest;

namespace {

// Sets the modification time of a file or folder `age` seconds into the past.
void age(const fs::path& p, long seconds) {
  struct timespec times[2];
  clock_gettime(CLOCK_REALTIME, &times[0]);
  // utimensat takes the access time first and the modification time second; both get the same past
  // moment.
  times[0].tv_sec -= seconds;
  times[1] = times[0];
  // A failed ASSERT returns from this helper only: the test is marked as failed, yet its body runs
  // on with the time unchanged.
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

}  // namespace

TEST(JobsRegistration, EveryCommandWithItsMode) {
  surface::CommandTable table;
  jobs::register_jobs_commands(table);
  auto names = table.names();
  // Sorting makes the comparison independent of the order the table keeps. The list is compared
  // whole, so a command added, dropped or renamed fails here until the list is changed too.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"build_tensorrt_engine", "count_video_frames", "cut_resume_tail",
                                             "get_inference_dir", "get_python_executable_path", "join_resumed_output",
                                             "run_cain_trt", "run_effect", "run_gmfss_trt", "run_restoration",
                                             "run_rife_trt", "run_upscaling", "run_vfimamba"}));
  for (const auto& name : names) {
    // The prefix decides the expected mode: the two "get_" lookups run synchronously, the other
    // eleven commands are AsyncBlocking.
    const bool sync = name.rfind("get_", 0) == 0;
    EXPECT_EQ(table.find(name)->mode, sync ? surface::CommandMode::Sync : surface::CommandMode::AsyncBlocking) << name;
  }
}

TEST_F(JobsTest, PythonLookupAnswersTheRuntimeInterpreter) {
  EXPECT_EQ(call("get_python_executable_path", Json::object()).value, (python_home() / "python.exe").string());
  EXPECT_EQ(jobs::find_bundled_python_env(python_runtime::current_host_folders()).root, python_home());

  // With the interpreter gone the same call has to answer the error text, so the check above
  // cannot have passed on a path that was merely put together.
  fs::remove(python_home() / "python.exe");
  EXPECT_EQ(call("get_python_executable_path", Json::object()).error(), "Could not locate bundled Python environment");

  // A framework layout: the root is the folder that holds Python.framework.
  const fs::path framework_root = root() / "mac";
  write_text(framework_root / "src" / "external" / "macos-arm64" / "Python.framework" / "Versions" / "3.13" / "bin" / "python3", "");
  python_runtime::HostFolders mac;
  // Only the working folder is set, so the answer has to come from src/external below it.
  mac.current_dir = framework_root;
  EXPECT_EQ(jobs::find_bundled_python_env(mac).root, framework_root / "src" / "external" / "macos-arm64");
}

TEST_F(JobsTest, InferenceFolderLookupPrintsEveryCheck) {
  python_runtime::HostFolders f;
  f.current_dir = root() / "project" / "build";
  f.resource_dir = root() / "resources";
  std::ostringstream out;
  // Neither the project nor the resources folder exists yet, so no candidate can match and the
  // lookup throws after printing its ERROR line.
  EXPECT_THROW(jobs::get_inference_dir(f, out), std::runtime_error);
  EXPECT_NE(out.str().find("[get_inference_dir] ERROR: Could not find inference directory\n"), std::string::npos);

  // Installed layout: only the second resource candidate exists.
  fs::create_directories(root() / "resources" / "_up_" / "src" / "inference");
  // The stream is emptied before the next lookup, so the checks below see that call's lines only.
  out.str("");
  EXPECT_EQ(jobs::get_inference_dir(f, out), (root() / "resources" / "_up_" / "src" / "inference").string());
  const std::string printed = out.str();
  EXPECT_NE(printed.find("[get_inference_dir] Checking resource dir: " + (root() / "resources" / "inference").string() +
                         " (exists: false)\n"),
            std::string::npos);
  EXPECT_NE(printed.find("[get_inference_dir] Returning resource dir path\n"), std::string::npos);

  // Development layout: started from the build folder inside the project root.
  fs::create_directories(root() / "project" / "src" / "inference");
  out.str("");
  // The resource folder made above still exists, so this also fixes the order: the src/inference
  // beside build/ wins over the installed layout.
  EXPECT_EQ(jobs::get_inference_dir(f, out), (root() / "project" / "src" / "inference").string());
  // rfind with position 0 matches at the very start only: the working folder has to be the first
  // thing printed.
  EXPECT_EQ(out.str().rfind("[get_inference_dir] Current directory: " + f.current_dir->string() + "\n", 0), 0u);
  EXPECT_NE(out.str().find("(exists: true)\n[get_inference_dir] Returning src/inference path\n"), std::string::npos);

  // The command looks from the working folder (work/, whose src/inference the fixture made).
  EXPECT_EQ(call("get_inference_dir", Json::object()).value, scripts_dir().string());
}

TEST_F(JobsTest, PruneLeavesARunningJobsCacheFolderAlone) {
  const fs::path cache = app_data() / ".tavro" / "cache";
  fs::path folder;
  {
    // The job folder is made with the same paths_in_use register that prune_all gets below; that
    // shared register is what tells the prune that the folder is in use.
    jobs::JobCacheDir job(app.fresh.paths_in_use, &app.fresh.run_files, cache, "Upscaling", "Failed to create cache dir: ");
    folder = job.path();
    EXPECT_EQ(folder.parent_path(), cache / "jobs");
    EXPECT_EQ(folder.filename().string().size(), 36u);
    write_text(folder / "clip.mkv", "old input");
    age(folder / "clip.mkv", 3 * 86400);
    // The folder is aged last, because creating clip.mkv in it sets the folder's own modification
    // time back to now. Both end up three days (259200 seconds) old.
    age(folder, 3 * 86400);
    cache_cleanup::TempPruneStats stats;
    cache_cleanup::prune_all(app.fresh.paths_in_use, app_data(), stats);
    EXPECT_TRUE(fs::exists(folder / "clip.mkv"));
  }
  // The inner block has ended and destroyed the JobCacheDir, which takes the folder and the clip
  // in it away.
  EXPECT_FALSE(fs::exists(folder)) << "removed when the job ends";

  // A folder that cannot be made answers the texts of its step.
  write_text(app_data() / "blocked", "a file where a folder should be");
  // The inner catch checks the text and throws again, so that EXPECT_THROW can check the type of
  // the same exception.
  EXPECT_THROW(
      {
        try {
          // "blocked" is a plain file, so making a folder below it fails with the system's "Not a
          // directory", put after the prefix given here.
          jobs::JobCacheDir job(app.fresh.paths_in_use, &app.fresh.run_files, app_data() / "blocked" / "cache", "Upscaling", "Failed to create cache dir: ");
        } catch (const std::exception& e) {
          EXPECT_EQ(std::string(e.what()), "Failed to create cache dir: Not a directory");
          throw;
        }
      },
      std::runtime_error);
  EXPECT_THROW(jobs::create_job_cache_dir(app_data() / "blocked"), std::runtime_error);
}
