// A stand-in for VapourSynth's VSPipe. It accepts exactly the command line the pipeline builds,
//   VSPipe -c y4m <script> - --arg tmp=<parameter file>
// with the variable "tmp" naming the same file, and answers as VSPipe does: one Y4M stream on
// standard output, progress and errors on standard error. What it writes and how it fails is read
// from the script file, a JSON object (every member optional):
//
//   width, height (64, 36)        frame size
//   fps ("30/1")                  frame rate for the header
//   colorspace ("420jpeg")        C field; 420*, 422*, 444*, mono, with p10/p12/p16 for 2-byte samples
//   frames (10)                   frames to write
//   frames_per_input_second       instead: this many frames per second of the parameter file's
//                                 "file" (its duration read with ffprobe), rounded
//   from_input                    instead: the frames of the parameter file's "file", decoded by
//                                 FFmpeg and scaled to width x height (nearest neighbour, 8-bit
//                                 4:2:0), each followed by output_per_input - 1 (1) blends with the
//                                 next input frame (the last input frame repeated), as an
//                                 interpolation does: the output depends on the input frames only
//                                 (hang_after_frames and frame_delay_ms apply; progress "json"
//                                 writes the frame number only)
//   header                        a complete header line (without line feed) instead of the built one
//   header_extra                  text appended to the built header ("A1:1 XYSCSS=420P10")
//   garbage_prefix                text written to standard output before the header
//   raw_bytes                     write this many bytes without any header, then end
//   stderr_lines                  lines written to standard error first
//   progress ("none")             "json" or "text": one progress line per frame on standard error
//   frame_delay_ms                pause after each frame
//   crash_after_frames            write this many frames and half of the next, then crash
//   crash_first_runs, counter_file  crash before any output on the first N runs (counted in the file)
//   crash_signal (true)           crash by SIGSEGV; false: exit with crash_exit_code (3)
//   crash_stderr                  lines written to standard error before a crash
//   error_text, error_exit_code   write the text to standard error and exit with the code, no output
//   hang_after_frames             write this many frames, then wait forever
//   spawn_grandchild              start a child that waits forever (its pid goes to the record)
//   grandchild_new_session        that child leaves VSPipe's process group (setsid)
//   linger_after_output           after a complete stream, close standard output and wait forever
//   exit_code (0)                 exit code after a complete stream
//   record_to                     write argv, working folder, environment, nice value and the
//                                 parameter file's content as JSON to this path
//
// Frame content encodes the frame index (first four bytes, then a luma level per index).
#include <nlohmann/json.hpp>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using nlohmann::json;

// The duration in seconds ffprobe reads for `path`; 0 when it cannot.
double probe_duration(const std::string& path) {
  int fds[2];
  if (::pipe(fds) != 0) return 0;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(fds[1], 1);
    ::close(fds[0]);
    ::close(fds[1]);
    ::execlp("ffprobe", "ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", path.c_str(),
             static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(fds[1]);
  std::string text;
  char buf[256];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
  ::close(fds[0]);
  int status = 0;
  if (pid > 0) ::waitpid(pid, &status, 0);
  return std::atof(text.c_str());
}

[[noreturn]] void usage(const std::string& why) {
  std::fprintf(stderr, "usage: VSPipe -c y4m <script> - --arg tmp=<path> (%s)\n", why.c_str());
  std::exit(2);
}

std::string read_file(const std::string& path, bool& ok) {
  std::ifstream in(path, std::ios::binary);
  ok = static_cast<bool>(in);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Writes everything to standard output; on failure reports as VSPipe does and exits.
void out(const std::string& bytes, long frame) {
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left) {
    ssize_t n = ::write(1, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      std::fprintf(stderr, "Error: fwrite() call failed when writing frame: %ld, errno: %d\n", frame, errno);
      std::exit(1);
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

// Reads the input's frames as raw 8-bit 4:2:0 at w x h from an FFmpeg child.
class InputFrames {
 public:
  InputFrames(const std::string& path, int w, int h, std::size_t size) : size_(size) {
    int fds[2];
    if (::pipe(fds) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(fds[1], 1);
      ::close(fds[0]);
      ::close(fds[1]);
      const std::string scale = "scale=" + std::to_string(w) + ":" + std::to_string(h) + ":flags=neighbor";
      ::execlp("ffmpeg", "ffmpeg", "-v", "error", "-nostdin", "-i", path.c_str(), "-map", "0:v:0", "-vsync", "passthrough", "-vf", scale.c_str(),
               "-pix_fmt", "yuv420p", "-f", "rawvideo", "-", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(fds[1]);
    fd_ = fds[0];
  }
  ~InputFrames() {
    if (fd_ >= 0) ::close(fd_);
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
  }
  // The next frame, or false at the end.
  bool next(std::string& frame) {
    frame.assign(size_, '\0');
    std::size_t got = 0;
    while (fd_ >= 0 && got < size_) {
      ssize_t n = ::read(fd_, frame.data() + got, size_ - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    return got == size_;
  }

 private:
  std::size_t size_;
  int fd_ = -1;
  pid_t pid_ = -1;
};

std::string blend(const std::string& a, const std::string& b, int step, int steps) {
  std::string out(a.size(), '\0');
  for (std::size_t i = 0; i < a.size(); ++i)
    out[i] = static_cast<char>((static_cast<unsigned char>(a[i]) * (steps - step) +
                                static_cast<unsigned char>(b[i]) * step + steps / 2) / steps);
  return out;
}

std::size_t frame_bytes(int w, int h, const std::string& cs) {
  std::size_t bytes_per_sample =
      (cs.find("p10") != std::string::npos || cs.find("p12") != std::string::npos || cs.find("p16") != std::string::npos)
          ? 2
          : 1;
  std::size_t luma = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
  std::size_t chroma = 0;
  if (cs.rfind("420", 0) == 0)
    chroma = 2 * (static_cast<std::size_t>((w + 1) / 2) * static_cast<std::size_t>((h + 1) / 2));
  else if (cs.rfind("422", 0) == 0)
    chroma = 2 * (static_cast<std::size_t>((w + 1) / 2) * static_cast<std::size_t>(h));
  else if (cs.rfind("444", 0) == 0)
    chroma = 2 * luma;
  return (luma + chroma) * bytes_per_sample;
}

std::string frame_payload(long index, std::size_t size, std::size_t luma_bytes) {
  std::string data(size, static_cast<char>(128));
  std::memset(data.data(), 16 + static_cast<int>((index * 37) % 200), std::min(luma_bytes, size));
  for (int i = 0; i < 4 && static_cast<std::size_t>(i) < size; ++i)
    data[static_cast<std::size_t>(i)] = static_cast<char>((index >> (8 * i)) & 0xFF);
  return data;
}

void crash(const json& s) {
  for (const auto& line : s.value("crash_stderr", json::array({"Windows fatal exception: access violation",
                                                                "Current thread 0x00001a2c (most recent call first):",
                                                                "  File \"vsscript\", line 1 in <module>"})))
    std::fprintf(stderr, "%s\n", line.get<std::string>().c_str());
  std::fflush(stderr);
  if (s.value("crash_signal", true)) {
    std::signal(SIGSEGV, SIG_DFL);
    std::raise(SIGSEGV);
  }
  std::exit(s.value("crash_exit_code", 3));
}

void record(const json& s, int argc, char** argv, const json& params, pid_t grandchild) {
  json r;
  r["argv"] = json::array();
  for (int i = 0; i < argc; ++i) r["argv"].push_back(argv[i]);
  char cwd[4096];
  r["cwd"] = ::getcwd(cwd, sizeof cwd) ? cwd : "";
  r["env"] = json::object();
  for (char** e = environ; *e; ++e) {
    std::string entry(*e);
    auto eq = entry.find('=');
    if (eq != std::string::npos) r["env"][entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  errno = 0;
  r["nice"] = ::getpriority(PRIO_PROCESS, 0);
  r["params"] = params;
  r["pid"] = ::getpid();
  if (grandchild > 0) r["grandchild_pid"] = grandchild;
  std::ofstream(s["record_to"].get<std::string>()) << r.dump(2);
}

}  // namespace

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);
  if (argc != 7) usage("expected 6 arguments");
  if (std::string(argv[1]) != "-c" || std::string(argv[2]) != "y4m") usage("expected -c y4m");
  if (std::string(argv[4]) != "-") usage("expected - as output");
  if (std::string(argv[5]) != "--arg") usage("expected --arg");
  const std::string arg6 = argv[6];
  if (arg6.rfind("tmp=", 0) != 0) usage("expected tmp=<path>");
  const std::string param_path = arg6.substr(4);
  const char* tmp_env = std::getenv("tmp");
  if (!tmp_env || param_path != tmp_env) usage("variable tmp does not name the parameter file");

  bool ok = false;
  const std::string param_text = read_file(param_path, ok);
  if (!ok) usage("parameter file missing: " + param_path);
  json params = json::parse(param_text, nullptr, false);
  if (params.is_discarded()) usage("parameter file is not JSON");

  const std::string script_text = read_file(argv[3], ok);
  if (!ok) {
    std::fprintf(stderr, "Failed to evaluate the script:\nPython exception: [Errno 2] No such file or directory: '%s'\n",
                 argv[3]);
    return 1;
  }
  json s = json::parse(script_text, nullptr, false);
  if (s.is_discarded() || !s.is_object()) {
    std::fprintf(stderr, "Failed to evaluate the script:\nPython exception: invalid syntax\n");
    return 1;
  }

  pid_t grandchild = -1;
  if (s.value("spawn_grandchild", false)) {
    grandchild = ::fork();
    if (grandchild == 0) {
      if (s.value("grandchild_new_session", false)) ::setsid();
      for (;;) ::pause();
    }
  }
  if (s.contains("record_to")) record(s, argc, argv, params, grandchild);

  for (const auto& line : s.value("stderr_lines", json::array()))
    std::fprintf(stderr, "%s\n", line.get<std::string>().c_str());
  std::fflush(stderr);

  if (s.contains("crash_first_runs")) {
    const std::string counter = s.value("counter_file", std::string(argv[3]) + ".count");
    std::string text = read_file(counter, ok);
    int runs = ok ? std::atoi(text.c_str()) : 0;
    std::ofstream(counter) << (runs + 1);
    if (runs < s["crash_first_runs"].get<int>()) crash(s);
  }
  if (s.contains("error_text")) {
    std::fprintf(stderr, "%s\n", s["error_text"].get<std::string>().c_str());
    return s.value("error_exit_code", 1);
  }

  if (s.contains("garbage_prefix")) out(s["garbage_prefix"].get<std::string>(), 0);
  if (s.contains("raw_bytes")) {
    out(std::string(s["raw_bytes"].get<std::size_t>(), 'x'), 0);
    return s.value("exit_code", 0);
  }

  const int w = s.value("width", 64), h = s.value("height", 36);
  const std::string fps = s.value("fps", std::string("30/1"));
  std::string cs = s.value("colorspace", std::string("420jpeg"));
  std::string header = s.value("header", std::string());
  if (header.empty()) {
    std::string rate = fps;
    if (auto slash = rate.find('/'); slash != std::string::npos) rate[slash] = ':';
    header = "YUV4MPEG2 W" + std::to_string(w) + " H" + std::to_string(h) + " F" + rate + " Ip A1:1 C" + cs;
    if (s.contains("header_extra")) header += " " + s["header_extra"].get<std::string>();
  }
  out(header + "\n", 0);

  const int delay_ms = s.value("frame_delay_ms", 0);
  if (s.value("from_input", false)) {
    const std::size_t size = frame_bytes(w, h, "420");
    const int per_input = std::max(1, s.value("output_per_input", 1));
    InputFrames input(params.value("file", std::string()), w, h, size);
    const long hang_at = s.value("hang_after_frames", -1L);
    std::string current, next;
    bool have = input.next(current);
    long index = 0;
    while (have) {
      const bool more = input.next(next);
      for (int j = 0; j < per_input; ++j) {
        if (index == hang_at) {
          for (;;) ::pause();
        }
        out("FRAME\n" + (j == 0 || !more ? current : blend(current, next, j, per_input)), index++);
        if (s.value("progress", std::string()) == "json") {
          std::fprintf(stderr, "{\"type\":\"progress\",\"frame\":%ld}\n", index);
          std::fflush(stderr);
        }
        if (delay_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
      }
      current.swap(next);
      have = more;
    }
    return s.value("exit_code", 0);
  }

  long frames = s.value("frames", 10L);
  if (s.contains("frames_per_input_second"))
    frames = std::lround(probe_duration(params.value("file", std::string())) * s["frames_per_input_second"].get<double>());
  const long crash_after = s.value("crash_after_frames", -1L);
  const long hang_after = s.value("hang_after_frames", -1L);
  const std::string progress = s.value("progress", std::string("none"));
  const std::size_t size = frame_bytes(w, h, cs);
  const std::size_t luma = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
  const auto started = std::chrono::steady_clock::now();
  for (long i = 0; i < frames; ++i) {
    if (i == hang_after) {
      for (;;) ::pause();
    }
    std::string frame = "FRAME\n" + frame_payload(i, size, luma);
    if (i == crash_after) {
      out(frame.substr(0, frame.size() / 2), i);
      crash(s);
    }
    out(frame, i);
    if (delay_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
    const double secs =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const double rate = secs > 0 ? (i + 1) / secs : 0.0;
    if (progress == "json")
      std::fprintf(stderr, "{\"type\":\"progress\",\"frame\":%ld,\"total\":%ld,\"fps\":%.2f,\"eta\":%.1f}\n", i + 1,
                   frames, rate, rate > 0 ? (frames - i - 1) / rate : 0.0);
    else if (progress == "text")
      std::fprintf(stderr, "Frame %ld/%ld (%.2f fps)\n", i + 1, frames, rate);
    std::fflush(stderr);
  }
  if (crash_after == frames) crash(s);
  if (s.value("linger_after_output", false)) {
    ::close(1);
    for (;;) ::pause();
  }
  return s.value("exit_code", 0);
}
