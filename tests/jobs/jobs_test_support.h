// Support for the job tests. Every test runs in a folder of its own: XDG_DATA_HOME, TMPDIR and the
// working folder point into it, and it holds a fake runtime tree as the real lookups find it:
//   data/tavro/external/windows-x86/python/{VSPipe.exe, python.exe, bin/trtexec.exe}  (stand-ins)
//   data/tavro/external/models/                                           (model files)
//   work/src/inference/<script>.py          (VSPipe scenarios: the stand-in reads the script)
// The commands are registered with the real engine adapters and host; the tests only shorten the
// retry back-off and count prune requests.
#pragma once

#include "support/command_test.h"
#include "support/fake_app.h"
#include "core/jobs/job_environment.h"
#include "commands/jobs/register_jobs_commands.h"
#include "commands/surface/command_table.h"

#include <gtest/gtest.h>
#include "base/json/json_types.h"

#include <atomic>
#include <functional>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace tavro::jobstest {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// The application every job test runs against; its "ffmpeg-log" lines are the jobs' log.
using FakeApp = ::tavro::testing::FakeApp;

using Answer = ::tavro::testing::CommandAnswer;

class JobsTest : public ::tavro::testing::CommandTest {
 protected:
  JobsTest() : CommandTest(TAVRO_JOBS_TEST_ROOT) {}
  void SetUp() override;

  fs::path data_dir() const { return root() / "data"; }
  fs::path app_data() const { return data_dir() / "com.tavro.app"; }
  fs::path work_dir() const { return root() / "work"; }
  fs::path runtime_root() const { return data_dir() / "tavro" / "external"; }
  fs::path python_home() const { return runtime_root() / "windows-x86" / "python"; }
  fs::path models_dir() const { return runtime_root() / "models"; }
  fs::path scripts_dir() const { return work_dir() / "src" / "inference"; }
  fs::path jobs_cache() const { return app_data() / ".tavro" / "cache" / "jobs"; }

  // Writes a VSPipe scenario as the inference script `name` (e.g. "esrgan.py").
  void script(const std::string& name, const Json& scenario);
  // An empty model file in the models folder.
  void model_file(const std::string& name);
  // The parameter file VSPipe received, from a scenario's "record_to".
  Json recorded_params(const fs::path& record);

  // Entries of the jobs cache folder (job folders left behind).
  std::vector<fs::path> job_folders() const;

  // Environment overrides for the next calls.
  // Replaces the installed plug-ins of the plugins folder; without_plugins leaves the job none.
  std::shared_ptr<const jobs::PluginCatalog> plugins;
  bool without_plugins = false;
  std::atomic<int> prune_requests{0};
  // Runs where a job asks for its prune (the first step of every job).
  std::function<void()> on_prune;
};

// A clip of `frames` frames of FFmpeg's test picture at 25 fps, 64x36; with `audio` a sine tone,
// or, with `audio_from` seconds, silence until then and a tone afterwards.
void make_clip(const fs::path& path, int frames, bool audio, double audio_from = 0);
// A small animated GIF of `frames` frames.
void make_gif(const fs::path& path, int frames);

// ffprobe's count of decoded video frames, or -1.
long count_frames(const fs::path& file);
// The loudest audio level of the file's first `seconds`, in dB (volumedetect), or -1000 without audio.
double max_volume_db(const fs::path& file, double seconds);

std::string read_text(const fs::path& path);
void write_text(const fs::path& path, const std::string& text);

}  // namespace tavro::jobstest
