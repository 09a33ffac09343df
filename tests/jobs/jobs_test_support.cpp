#include "jobs_test_support.h"

#include "platform/process/run_to_completion.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>

namespace tavro::jobstest {

using namespace std::chrono_literals;

void JobsTest::SetUp() {
  CommandTest::SetUp();
  fs::create_directories(scripts_dir());
  fs::create_directories(models_dir());
  // The bin folder has to come before the links, since creating a symbolic link does not create
  // its parent folders.
  fs::create_directories(python_home() / "bin");
  fs::create_symlink(TAVRO_VSPIPE_STANDIN, python_home() / "VSPipe.exe");
  fs::create_symlink(TAVRO_PYTHON_STANDIN, python_home() / "python.exe");
  fs::create_symlink(TAVRO_TRTEXEC_STANDIN, python_home() / "bin" / "trtexec.exe");
  // The test's folders stand for folders the user chose in the dialogs.
  app.grants.grant(root(), true);
  // The factory captures the fixture and reads its fields when it runs, and the prune hook reads
  // on_prune at each prune, so a test can set that after setup. It changes a copy of the system
  // environment, not the object it was given.
  jobs::register_jobs_commands(table, [this](const surface::AppHandle& handle) {
    auto env = std::make_shared<jobs::JobEnvironment>(*jobs::system_job_environment(handle));
    env->request_prune = [this] {
      ++prune_requests;
      if (on_prune) on_prune();
    };
    env->retry_second = 1ms;
    if (plugins) env->plugins = plugins;
    // Comes last, so without_plugins wins even when a test has also set plugins.
    if (without_plugins) env->plugins = nullptr;
    return env;
  });
}

void JobsTest::script(const std::string& name, const Json& scenario) { write_text(scripts_dir() / name, scenario.dump()); }

void JobsTest::model_file(const std::string& name) { write_text(models_dir() / name, "model"); }

Json JobsTest::recorded_params(const fs::path& record) {
  // A missing file reads as empty text, which parses as discarded, so an absent record and a
  // broken one both end in the failure below. That failure does not stop the test; the caller gets
  // an empty object.
  Json r = Json::parse(read_text(record), nullptr, false);
  if (r.is_discarded() || !r.contains("params")) {
    ADD_FAILURE() << "no VSPipe record at " << record;
    return Json::object();
  }
  return r["params"];
}

std::vector<fs::path> JobsTest::job_folders() const {
  std::vector<fs::path> out;
  std::error_code ec;
  // Iterating a missing folder would throw. A cache that was never created therefore counts as
  // having no job folders.
  if (fs::exists(jobs_cache(), ec))
    for (const auto& e : fs::directory_iterator(jobs_cache())) out.push_back(e.path());
  return out;
}

namespace {

process::ChildOutput run(const std::vector<std::string>& args) {
  process::ChildCommand cmd(args.front());
  cmd.args(std::vector<std::string>(args.begin() + 1, args.end()));
  return process::run_to_completion(std::move(cmd));
}

}  // namespace

void make_clip(const fs::path& path, int frames, bool audio, double audio_from) {
  std::vector<std::string> args{"ffmpeg", "-y", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=64x36:rate=25"};
  if (audio) {
    std::ostringstream expr;
    // The escaped commas stay inside the expression; a bare one would end the filter. With
    // audio_from at 0.5, samples are 0 for the first half second, then a 440 Hz tone at half
    // amplitude.
    expr << "aevalsrc=if(gte(t\\," << audio_from << ")\\,0.5*sin(2*PI*440*t)\\,0):s=48000";
    args.insert(args.end(), {"-f", "lavfi", "-i", expr.str()});
  }
  args.insert(args.end(), {"-frames:v", std::to_string(frames), "-c:v", "libx264", "-preset", "ultrafast", "-g", "5",
                           "-pix_fmt", "yuv420p"});
  // The tone source has no end of its own, so -shortest cuts it where the counted video frames
  // stop.
  if (audio) args.insert(args.end(), {"-c:a", "aac", "-shortest"});
  args.push_back(path.string());
  auto out = run(args);
  // A fatal assertion leaves only this helper; the calling test carries on with the failure
  // recorded.
  ASSERT_TRUE(out.status.success()) << out.err;
}

void make_gif(const fs::path& path, int frames) {
  auto out = run({"ffmpeg", "-y", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=32x18:rate=10", "-frames:v",
                  std::to_string(frames), path.string()});
  ASSERT_TRUE(out.status.success()) << out.err;
}

long count_frames(const fs::path& file) {
  // Decodes the stream and counts what comes out, so the result does not rest on a count in the
  // file's header. Output that is not a number gives -1, which matches no expected count.
  auto out = run({"ffprobe", "-v", "error", "-select_streams", "v:0", "-count_frames", "-show_entries",
                  "stream=nb_read_frames", "-of", "csv=p=0", file.string()});
  try {
    return std::stol(out.out);
  } catch (...) {
    return -1;
  }
}

double max_volume_db(const fs::path& file, double seconds) {
  // volumedetect reports through the log at info level, so the level must stay there and the
  // result is read from stderr. Placed before -i, -t limits how much of the input is read.
  auto out = run({"ffmpeg", "-v", "info", "-nostats", "-t", std::to_string(seconds), "-i", file.string(), "-map",
                  "0:a:0", "-af", "volumedetect", "-f", "null", "-"});
  std::smatch m;
  static const std::regex re("max_volume: (-?[0-9.]+) dB");
  // Without a reported peak, as when there is no audio stream, the result is -1000, far below any
  // real level.
  if (!std::regex_search(out.err, m, re)) return -1000;
  return std::stod(m[1]);
}

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_text(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  // The temporary stream closes at the end of this statement, so the text is written out before a
  // child process can open the file.
  std::ofstream(path, std::ios::binary) << text;
}

}  // namespace tavro::jobstest
