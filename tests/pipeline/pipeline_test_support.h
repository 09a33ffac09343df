// Shared pieces of the pipeline tests: a temporary folder, a fake runtime tree with the VSPipe and
// Python stand-ins, an engine host and a scripted adapter over it, a recording log and preview
// registry, and real FFmpeg/ffprobe helpers for generated clips.
#pragma once

#include "core/engine/engine_host.h"
#include "core/engine/engine_script.h"
#include "core/pipeline/media_tools.h"
#include "core/pipeline/pipeline_services.h"
#include "core/pipeline/preview_streams.h"
#include "platform/process/job_group.h"
#include "platform/process/run_to_completion.h"

#include <gtest/gtest.h>
#include "base/json/json_types.h"
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace tavro::pipeline::test {

namespace fs = std::filesystem;
using nlohmann::json;

// A missing file reads as "", just like an empty one, so a test that must tell them apart checks
// that the file exists first.
inline std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Replaces what the file held. The temporary stream is closed when the statement ends, so a child
// started afterwards sees the whole text.
inline void write_text(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// A folder that lives as long as the object. The process id keeps test programs running side by
// side apart, and the counter separates folders within one of them: process 4711 gets
// tavro_pipeline_4711_0, then tavro_pipeline_4711_1.
class TempDir {
 public:
  TempDir() {
    static std::atomic<int> counter{0};
    path_ = fs::temp_directory_path() /
            ("tavro_pipeline_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
    // Process ids are reused, so a folder left by a killed test run may already have this name.
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~TempDir() {
    // With an error code remove_all reports failure without throwing; an exception leaving a
    // destructor would end the whole test program.
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }
  fs::path operator/(const std::string& name) const { return path_ / name; }

 private:
  fs::path path_;
};

// <root>/external/windows-x86/python with VSPipe.exe and python.exe stand-ins, and an app data folder.
struct FakeRuntime {
  // Members are initialised in the order they are declared: dir must come before the paths built
  // on it, and root before home.
  TempDir dir;
  fs::path root = dir / "external";
  fs::path home = root / "windows-x86" / "python";
  fs::path app_data = dir / "appdata";
  fs::path scripts = dir / "scripts";

  FakeRuntime() {
    fs::create_directories(home);
    fs::create_directories(app_data);
    fs::create_directories(scripts);
    // Links, not copies: a test can remove VSPipe.exe to play a missing program and link it again
    // later.
    fs::create_symlink(TAVRO_VSPIPE_STANDIN, home / "VSPipe.exe");
    fs::create_symlink(TAVRO_PYTHON_STANDIN, home / "python.exe");
  }
  // The constructor does not create this folder, so a test must allow for its absence before
  // listing it.
  fs::path cache() const { return app_data / ".tavro" / "cache"; }
  // Writes a VSPipe scenario and answers its path.
  fs::path scenario(const std::string& name, const json& s) const {
    fs::path p = scripts / (name + ".json");
    write_text(p, s.dump());
    return p;
  }
};

// Keeps a reference to the FakeRuntime, which must therefore outlive it. The optional folders are
// absent, so app_data and the fake Python home are the places it offers.
class TestHost final : public engine::EngineHost {
 public:
  explicit TestHost(const FakeRuntime& rt) : rt_(rt) {}
  fs::path app_data_dir() const override { return rt_.app_data; }
  std::optional<fs::path> resource_dir() const override { return std::nullopt; }
  std::optional<fs::path> local_data_dir() const override { return std::nullopt; }
  std::optional<fs::path> current_dir() const override { return std::nullopt; }
  bool has_nvidia_gpu() const override { return false; }
  engine::PythonRuntime locate_python_runtime() const override {
    // Read on each call, so a test can switch the failure on and off between runs with one host.
    if (no_python) throw engine::EngineError("Could not locate bundled Python environment");
    return {rt_.home / "python.exe", rt_.home};
  }
  engine::LoadedPlugin load_runtime_plugin(const std::string& id) const override {
    throw engine::EngineError("Plugin not found: " + id);
  }
  std::shared_ptr<process::JobGroup> job_group() const override { return group; }
  bool no_python = false;
  std::shared_ptr<process::JobGroup> group;

 private:
  const FakeRuntime& rt_;
};

// An adapter whose script is the VSPipe scenario named by the job's model.
class ScriptedAdapter final : public engine::EngineScript {
 public:
  void prepare(const engine::EngineHost&, const engine::PipelineJob&) const override {
    // Counted before the failure is thrown, so a failed preparation counts too. The counter is
    // atomic because tests run jobs on other threads, and mutable because this method is const.
    ++prepared;
    if (prepare_failure) throw engine::EngineError(*prepare_failure);
  }
  engine::ResolvedEngineScript resolve_script(const engine::EngineHost&, const engine::PipelineJob& job) const override {
    if (resolve_failure) throw engine::EngineError(*resolve_failure);
    // The job's model field carries the scenario's path and becomes the script. The model path is
    // a fixed text that tests look for in the log and in the parameters.
    return {fs::path(job.model), fs::path("/models/test-model.onnx"), {}};
  }
  json build_script_params(const engine::EngineHost&, const engine::PipelineJob& job,
                           const engine::ResolvedEngineScript& r) const override {
    // Can be JSON of another type than an object, such as the array [1, 2], to see how a run
    // treats such parameters.
    if (params_override) return *params_override;
    return json{{"input", job.input.string()}, {"model", r.model_path.string()}, {"scale", job.scale}};
  }
  mutable std::atomic<int> prepared{0};
  std::optional<std::string> prepare_failure, resolve_failure;
  std::optional<json> params_override;
};

// Collects log lines while a run may still be writing them from another thread. The sink captures
// this object's address, so the recorder must outlive each run that holds the sink.
class LogRecorder {
 public:
  LogFn sink() {
    return [this](const std::string& line) {
      std::lock_guard lock(mutex_);
      lines_.push_back(line);
    };
  }
  // Returns a copy, so the searches below walk their own snapshot without the lock. They must not
  // hold the mutex when they call this: it is not recursive.
  std::vector<std::string> lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  bool has(const std::string& line) {
    for (const auto& l : lines())
      if (l == line) return true;
    return false;
  }
  bool has_containing(const std::string& part) {
    for (const auto& l : lines())
      if (l.find(part) != std::string::npos) return true;
    return false;
  }
  std::string all() {
    std::string out;
    for (const auto& l : lines()) out += l + "\n";
    return out;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

// Reads FFmpeg's MJPEG output like the preview service and counts complete JPEG frames.
class RecordingPreview final : public PreviewStreams {
 public:
  // A std::thread destroyed while still joinable terminates the program. Joining here also keeps
  // the mutex and the results alive until the last reader is done with them.
  ~RecordingPreview() override {
    for (auto& t : readers_)
      if (t.joinable()) t.join();
  }
  void register_stream(const std::string& id) override {
    // Thrown before the id is recorded, so a refused stream does not show up in registered.
    if (failure) throw std::runtime_error(*failure);
    std::lock_guard lock(mutex_);
    registered.push_back(id);
  }
  void attach_frames(const std::string& id, process::UniqueFd fd) override {
    // The thread owns the descriptor and drains it without holding the lock; an unread pipe would
    // fill up and block FFmpeg.
    readers_.emplace_back([this, id, fd = std::move(fd)]() mutable {
      std::string data;
      char buf[65536];
      for (ssize_t n; (n = ::read(fd.get(), buf, sizeof buf)) > 0;) data.append(buf, static_cast<std::size_t>(n));
      int frames = 0;
      // FF D8 starts a JPEG and FF D9 ends it. With FF D8 xx FF D9 FF D8 yy, the start at 0 pairs
      // with the end at 3, the search resumes at 5, and the second start has no end, so the count
      // is 1.
      for (std::size_t at = 0; (at = data.find("\xFF\xD8", at)) != std::string::npos; at += 2) {
        std::size_t end = data.find("\xFF\xD9", at);
        if (end == std::string::npos) break;
        ++frames;
        at = end;
      }
      std::lock_guard lock(mutex_);
      jpeg_frames[id] = frames;
      ended.push_back(id);
    });
  }
  // The reader adds the id to ended as well, so one stream can be listed twice.
  void end_stream(const std::string& id) override {
    std::lock_guard lock(mutex_);
    ended.push_back(id);
  }
  // Call this before looking at jpeg_frames: a count is stored only once its stream has ended. No
  // stream may be attached meanwhile, as the mutex does not cover readers_.
  void join() {
    for (auto& t : readers_)
      if (t.joinable()) t.join();
  }
  std::optional<std::string> failure;
  std::vector<std::string> registered, ended;
  std::map<std::string, int> jpeg_frames;

 private:
  std::mutex mutex_;
  std::vector<std::thread> readers_;
};

// Runs a tool to its end; fails the test when it cannot start.
inline process::ChildOutput run_tool(const std::string& program, const std::vector<std::string>& args) {
  // A tool that starts and then fails still returns normally; its exit status and error text are
  // for the caller to check.
  process::ChildCommand c(program);
  c.args(args);
  return process::run_to_completion(std::move(c));
}

// A clip of `frames` frames of testsrc at `rate`, with a sine tone when `audio` is set.
inline void make_clip(const fs::path& path, int frames, const std::string& rate, bool audio,
                      const std::string& size = "64x36") {
  std::vector<std::string> args{"-y", "-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
                                "testsrc=size=" + size + ":rate=" + rate};
  // FFmpeg applies options to the next file named, so this second input has to come before the
  // output options that follow.
  if (audio) args.insert(args.end(), {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000"});
  args.insert(args.end(), {"-frames:v", std::to_string(frames), "-c:v", "libx264", "-preset", "ultrafast",
                           "-pix_fmt", "yuv420p"});
  // The sine source has no end of its own and -frames:v limits only the video; -shortest stops the
  // sound with the last frame.
  if (audio) args.insert(args.end(), {"-c:a", "aac", "-shortest"});
  args.push_back(path.string());
  auto out = run_tool("ffmpeg", args);
  // ASSERT_TRUE leaves only this function, which must return void for it. The calling test is
  // marked failed but goes on.
  ASSERT_TRUE(out.status.success()) << out.err;
}

// ffprobe's answer for one entry of the first stream of a kind ("v:0", "a:0"), or "".
inline std::string probe_stream(const fs::path& file, const std::string& stream, const std::string& entry,
                                bool count_frames = false) {
  std::vector<std::string> args{"-v", "error", "-select_streams", stream};
  // Makes ffprobe decode the stream, which nb_read_frames needs to have a value.
  if (count_frames) args.push_back("-count_frames");
  args.insert(args.end(), {"-show_entries", "stream=" + entry, "-of", "csv=p=0", file.string()});
  auto out = run_tool("ffprobe", args);
  // Only the tail is trimmed: "10,\n" becomes "10", while "64,36\n" keeps its inner comma.
  std::string text = out.out;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ',')) text.pop_back();
  return text;
}

// Streams and format of a file in one ffprobe run (frames counted when asked).
inline json probe_json(const fs::path& file, bool count_frames = false) {
  std::vector<std::string> args{"-v", "error"};
  if (count_frames) args.push_back("-count_frames");
  args.insert(args.end(), {"-show_streams", "-show_format", "-of", "json", file.string()});
  auto out = run_tool("ffprobe", args);
  // With exceptions off, output that is not JSON gives a discarded value instead of a throw.
  return json::parse(out.out, nullptr, false);
}

// The first stream of a type ("video", "audio") of a probe_json answer, or null.
inline json stream_of(const json& probe, const std::string& type) {
  // A probe without a "streams" entry counts as having none, which leads to the null answer.
  for (const auto& s : probe.value("streams", json::array()))
    if (s.value("codec_type", "") == type) return s;
  return nullptr;
}

inline double probe_duration(const fs::path& file) {
  auto out = run_tool("ffprobe", {"-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", file.string()});
  // stod stops at the line break, so "0.400000\n" gives 0.4. It throws when ffprobe printed no
  // number, which fails the test.
  return std::stod(out.out);
}

}  // namespace tavro::pipeline::test
