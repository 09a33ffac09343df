/*
 * Builds the environment, sample clips and measurements that media tests rely on. A test asks for
 * a clip by name; the first request has FFmpeg generate it from a fixed recipe into a cache under
 * the test root, and later requests, also from other processes, reuse that file. Outputs go
 * through ffprobe, whose JSON is reduced to one video stream, one audio stream and a duration,
 * from which frame count, rate and picture size are read. Both tools are started through one
 * helper and have to be on the PATH.
 */
#include "media_test_support.h"

#include "platform/process/run_to_completion.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>

namespace tavro::mediatest {

void MediaTest::SetUp() {
  CommandTest::SetUp();
  media::register_media_commands(table);
  // The clips and every test's folder stand for files and folders the user chose in the dialogs.
  app.grants.grant(fs::path(TAVRO_MEDIA_TEST_ROOT), true);
}

fs::path MediaTest::folder(const std::string& name) {
  fs::path p = root() / name;
  fs::create_directories(p);
  return p;
}

namespace {

// The first element is the program, so `args` must not be empty. The rest go to the child as
// separate arguments, so filter expressions need no shell quoting.
process::ChildOutput run(std::vector<std::string> args) {
  process::ChildCommand cmd(args.front());
  cmd.args(std::vector<std::string>(args.begin() + 1, args.end()));
  return process::run_to_completion(cmd);
}

// Each recipe holds only inputs and encoding options; clip() adds the program before them and the
// output after. "-g 30" over 30 frames gives a single key frame, "-g 1" makes each frame one. In
// argb.mov alpha is X*4, from 0 at the left to 252 in column 63, which still fits 8 bits.
const std::map<std::string, std::vector<std::string>>& clip_recipes() {
  static const std::map<std::string, std::vector<std::string>> recipes = {
      {"av.mp4", {"-f", "lavfi", "-i", "testsrc=size=64x36:rate=30:duration=1", "-f", "lavfi", "-i",
                  "sine=frequency=440:duration=1", "-c:v", "libx264", "-preset", "ultrafast", "-g", "30", "-pix_fmt",
                  "yuv420p", "-c:a", "aac", "-shortest"}},
      {"keys.mp4", {"-f", "lavfi", "-i", "testsrc=size=64x36:rate=30:duration=1", "-f", "lavfi", "-i",
                    "sine=frequency=440:duration=1", "-c:v", "libx264", "-preset", "ultrafast", "-g", "1", "-pix_fmt",
                    "yuv420p", "-c:a", "aac", "-shortest"}},
      {"big.mp4", {"-f", "lavfi", "-i", "testsrc=size=128x72:rate=30:duration=1", "-f", "lavfi", "-i",
                   "sine=frequency=440:duration=1", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p",
                   "-c:a", "aac", "-shortest"}},
      {"tall25.mp4", {"-f", "lavfi", "-i", "testsrc=size=48x64:rate=25:duration=1", "-c:v", "libx264", "-preset",
                      "ultrafast", "-pix_fmt", "yuv420p"}},
      {"fast60.mp4", {"-f", "lavfi", "-i", "testsrc=size=64x36:rate=60:duration=1", "-f", "lavfi", "-i",
                      "sine=frequency=440:duration=1", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt",
                      "yuv420p", "-c:a", "aac", "-shortest"}},
      {"slow24.mp4", {"-f", "lavfi", "-i", "testsrc=size=64x36:rate=24:duration=1", "-f", "lavfi", "-i",
                      "sine=frequency=440:duration=1", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt",
                      "yuv420p", "-c:a", "aac", "-shortest"}},
      {"argb.mov", {"-f", "lavfi", "-i",
                    "testsrc=size=64x36:rate=10:duration=0.5,format=rgba,geq=r='r(X,Y)':g='g(X,Y)':b='b(X,Y)':a='X*4'",
                    "-c:v", "qtrle"}},
      {"opus.mkv", {"-f", "lavfi", "-i", "testsrc=size=128x72:rate=30:duration=1", "-f", "lavfi", "-i",
                    "sine=frequency=440:duration=1", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p",
                    "-c:a", "libopus", "-shortest"}},
      {"tone.m4a", {"-f", "lavfi", "-i", "sine=frequency=440:duration=1", "-c:a", "aac"}},
  };
  return recipes;
}

}  // namespace

std::string clip(const std::string& name) {
  fs::path cache = fs::path(TAVRO_MEDIA_TEST_ROOT) / "clips";
  fs::path target = cache / name;
  // A cached clip is returned without comparing it with its recipe, so after changing a recipe the
  // old file has to be deleted.
  if (fs::exists(target)) return target.string();
  fs::create_directories(cache);
  auto recipe = clip_recipes().find(name);
  if (recipe == clip_recipes().end()) throw std::runtime_error("no recipe for clip " + name);
  // Written under a private name and renamed, so parallel tests never read a half-written clip.
  fs::path partial = cache / (std::to_string(::getpid()) + "." + name);
  // The partial file's name still ends in the clip's name, so FFmpeg picks the container from the
  // right extension; "-y" replaces a leftover of the same name.
  std::vector<std::string> args{"ffmpeg", "-v", "error", "-y"};
  args.insert(args.end(), recipe->second.begin(), recipe->second.end());
  args.push_back(partial.string());
  auto out = run(args);
  if (!out.status.success()) throw std::runtime_error("could not generate " + name + ": " + out.err);
  // Both names are in one folder, so the rename is atomic and simply replaces a clip that another
  // process finished first.
  fs::rename(partial, target);
  return target.string();
}

// ffprobe writes this count as a JSON string, hence the conversion.
long Probe::frames() const { return video.is_null() ? 0 : std::stol(video.value("nb_read_frames", "0")); }

// The rate comes as a fraction: "30/1" gives 30, and "0/0" gives 0 instead of a division by zero.
double Probe::fps() const {
  if (video.is_null()) return 0;
  std::string rate = video.value("avg_frame_rate", "0/1");
  double n = std::stod(rate.substr(0, rate.find('/'))), d = std::stod(rate.substr(rate.find('/') + 1));
  return d == 0 ? 0 : n / d;
}

// "-count_frames" decodes the whole file, so nb_read_frames is a real count and not a header
// value. If ffprobe fails, the result has null streams and duration 0, which callers see as a file
// without media.
Probe probe(const fs::path& file) {
  auto out = run({"ffprobe", "-v", "error", "-count_frames", "-show_entries",
                  "stream=codec_type,codec_name,width,height,pix_fmt,nb_read_frames,r_frame_rate,avg_frame_rate,"
                  "sample_rate,channels:stream_tags:format=duration",
                  "-of", "json", "file:" + file.string()});
  Probe p;
  if (!out.status.success()) return p;
  Json doc = Json::parse(out.out);
  for (const auto& s : doc.value("streams", Json::array())) {
    // Only the first stream of each kind is kept.
    if (s.value("codec_type", "") == "video" && p.video.is_null()) p.video = s;
    if (s.value("codec_type", "") == "audio" && p.audio.is_null()) p.audio = s;
  }
  if (doc.contains("format") && doc["format"].contains("duration"))
    p.duration = std::stod(doc["format"]["duration"].get<std::string>());
  return p;
}

void write_script(const fs::path& path, const std::string& body) {
  fs::create_directories(path.parent_path());
  {
    // The inner scope closes the file before the script can be run: the text is flushed, and Linux
    // refuses to execute a file still open for writing.
    std::ofstream out(path);
    out << "#!/bin/sh\n" << body;
  }
  fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
}

std::pair<int, int> image_size(const fs::path& file) {
  Probe p = probe(file);
  if (p.video.is_null()) return {0, 0};
  return {p.video.value("width", 0), p.video.value("height", 0)};
}

}  // namespace tavro::mediatest
