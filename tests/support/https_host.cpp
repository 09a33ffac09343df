/*
 * Runs a Python HTTPS server script as a child process and drives it over its own control
 * addresses. The constructor blocks until the child prints a line with its ports and CA file,
 * which the URL builders and control() then depend on. Rules, counters and recorded uploads live
 * in the child, so each query is a fresh HTTPS request whose JSON answer is turned into structs.
 * stop() ends the child and removes the root folder if this object made it.
 */
#include "support/https_host.h"

#include <curl/curl.h>
#include "base/json/json_types.h"
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace tavro::testing {

namespace fs = std::filesystem;

namespace {

constexpr const char* kReadyPrefix = "TAVRO_HTTPS_HOST_READY ";

// create_directory answers true only for a folder it has just made, so a name already taken leads
// to another random one and the result is never a folder someone else filled. This is what lets
// stop() delete it whole.
fs::path fresh_temp_folder() {
  std::random_device rd;
  for (int i = 0; i < 100; ++i) {
    fs::path p = fs::temp_directory_path() / ("tavro-https-root-" + std::to_string(rd()));
    std::error_code ec;
    if (fs::create_directory(p, ec)) return p;
  }
  throw std::runtime_error("HttpsHost: no temporary folder");
}

// A non-empty TAVRO_TEST_PYTHON wins. The bare "python3" at the end relies on posix_spawnp
// searching PATH.
std::string python_program() {
  if (const char* p = std::getenv("TAVRO_TEST_PYTHON"); p && *p) return p;
  return fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
}

// curl takes any count other than the bytes it handed over as a write error and aborts the
// transfer.
size_t append_body(char* data, size_t size, size_t n, void* out) {
  static_cast<std::string*>(out)->append(data, size * n);
  return size * n;
}

}  // namespace

HttpsHost::HttpsHost(fs::path root) {
  if (root.empty()) {
    root_ = fresh_temp_folder();
    own_root_ = true;
  } else {
    root_ = std::move(root);
    fs::create_directories(root_);
  }
  int in[2], out[2];
  // Close-on-exec, so that no other child of the test holds the host's standard input open.
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("HttpsHost: pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // dup2 leaves close-on-exec off on the copies, so the child keeps 0 and 1 while the original
  // pipe ends close at exec.
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, in[1]);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  const std::string python = python_program();
  const std::string script = TAVRO_HTTPS_HOST_SCRIPT;
  const std::string root_text = root_.string();
  std::vector<char*> argv = {const_cast<char*>(python.c_str()), const_cast<char*>(script.c_str()),
                             const_cast<char*>("--root"), const_cast<char*>(root_text.c_str()),
                             const_cast<char*>("--watch-stdin"), nullptr};
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, python.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must drop the child's ends: with out[1] still open here, a child that died early
  // would give no end of file and the loop below would wait out its full limit.
  close(in[0]);
  close(out[1]);
  if (rc != 0) {
    close(in[1]);
    close(out[0]);
    throw std::runtime_error("HttpsHost: cannot start " + python);
  }
  pid_ = pid;
  stdin_fd_ = in[1];

  std::string line;
  // One limit for the whole line, however many pieces it comes in: if the first piece arrives
  // after 10 s, the next poll waits 20 s at most. Timeout, error and end of file all leave the
  // loop and are told apart from success only by the missing prefix.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (line.find('\n') == std::string::npos) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    pollfd p{out[0], POLLIN, 0};
    if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    char buf[512];
    ssize_t n = read(out[0], buf, sizeof buf);
    if (n <= 0) break;
    line.append(buf, static_cast<size_t>(n));
  }
  // Nothing reads the child's standard output from here on, so the script must not count on
  // writing to it after the ready line.
  close(out[0]);
  auto at = line.find(kReadyPrefix);
  if (at == std::string::npos) {
    // The destructor does not run for a constructor that throws, so the child and the folder are
    // cleaned up here.
    stop();
    throw std::runtime_error("HttpsHost: no ready line; got '" + line + "'");
  }
  auto ready = nlohmann::json::parse(line.substr(at + std::string(kReadyPrefix).size()));
  port_ = ready.at("port").get<unsigned short>();
  http_port_ = ready.at("httpPort").get<unsigned short>();
  ca_file_ = ready.at("caFile").get<std::string>();
}

HttpsHost::~HttpsHost() { stop(); }

// Can be called repeatedly: each part resets its own field once done, so the destructor has
// nothing left to do after an earlier stop.
void HttpsHost::stop() {
  if (stdin_fd_ >= 0) {
    close(stdin_fd_);
    stdin_fd_ = -1;
  }
  if (pid_ > 0) {
    // The host ends on its closed input or on SIGTERM; one that does neither within 5 s is killed,
    // so a test never waits on it forever.
    kill(pid_, SIGTERM);
    int status = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // WNOHANG answers 0 only while the child still runs; its pid (now reaped) or -1 ends the loop.
    while (waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() >= until) {
        std::fprintf(stderr, "HttpsHost: the host (pid %d) did not end within 5 s of SIGTERM; killed\n", pid_);
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    pid_ = -1;
  }
  // Removed only after the child is gone, so it cannot write into the folder meanwhile. The error
  // code keeps a failed removal from throwing out of the destructor.
  if (own_root_) {
    std::error_code ec;
    fs::remove_all(root_, ec);
    own_root_ = false;
  }
}

std::string HttpsHost::url(std::string_view target) const {
  return "https://127.0.0.1:" + std::to_string(port_) + std::string(target);
}

std::string HttpsHost::http_url(std::string_view target) const {
  return "http://127.0.0.1:" + std::to_string(http_port_) + std::string(target);
}

// Tag and asset go into the query as they are, so the caller must encode characters such as "&" or
// a space. Tag "v1" and asset "a.zip" end the address with "&tag=v1&asset=a.zip".
std::string HttpsHost::asset_url(std::string_view tag, std::string_view asset) const {
  return url("/api/external-bundle?mode=asset&tag=" + std::string(tag) + "&asset=" + std::string(asset));
}

fs::path HttpsHost::asset_path(std::string_view tag, std::string_view asset) const {
  return root_ / "external-bundle" / tag / asset;
}

// An existing file is replaced. The path must be relative, since joining an absolute one would
// discard root_.
fs::path HttpsHost::put_file(const fs::path& relative, std::string_view bytes) const {
  fs::path full = root_ / relative;
  fs::create_directories(full.parent_path());
  std::ofstream f(full, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!f) throw std::runtime_error("HttpsHost: cannot write " + full.string());
  return full;
}

std::string HttpsHost::control(const std::string& method, const std::string& target, const std::string& body) const {
  CURL* curl = curl_easy_init();
  if (!curl) throw std::runtime_error("HttpsHost: curl_easy_init failed");
  std::string answer;
  const std::string address = url(target);
  const std::string ca = ca_file_.string();
  curl_easy_setopt(curl, CURLOPT_URL, address.c_str());
  curl_easy_setopt(curl, CURLOPT_CAINFO, ca.c_str());
  // Keeps proxy settings in the environment from diverting a request meant for this machine.
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, append_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer);
  if (method == "POST") {
    // curl does not copy the body, so it must outlive the transfer. The explicit size keeps zero
    // bytes in it and lets reset_stats() post an empty one.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
  }
  CURLcode rc = curl_easy_perform(curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  // Freed before either check throws; the status is read first because it belongs to the handle.
  curl_easy_cleanup(curl);
  if (rc != CURLE_OK) throw std::runtime_error(std::string("HttpsHost: ") + curl_easy_strerror(rc));
  if (status != 200) throw std::runtime_error("HttpsHost: " + target + " answered " + std::to_string(status) + ": " + answer);
  return answer;
}

void HttpsHost::set_rules(const std::string& json) const { control("POST", "/__host/rules", json); }

void HttpsHost::reset_stats() const { control("POST", "/__host/reset", ""); }

HttpsHostStats HttpsHost::stats() const {
  auto j = nlohmann::json::parse(control("GET", "/__host/stats", ""));
  HttpsHostStats s;
  s.requests = j.at("requests").get<int>();
  s.active = j.at("active").get<int>();
  s.max_concurrent = j.at("maxConcurrent").get<int>();
  s.targets = j.at("targets").get<std::vector<std::string>>();
  // One entry per request, each a list of [name, value] pairs: [[["Host","a"],["Accept","b"]]]
  // gives one request with two lines. Order and repeated names are kept.
  for (const auto& request : j.at("headers")) {
    auto& lines = s.headers.emplace_back();
    for (const auto& line : request) lines.emplace_back(line.at(0).get<std::string>(), line.at(1).get<std::string>());
  }
  return s;
}

std::vector<HttpsHostPost> HttpsHost::posts() const {
  std::vector<HttpsHostPost> out;
  for (const auto& p : nlohmann::json::parse(control("GET", "/__host/posts", "")))
    out.push_back({p.at("target").get<std::string>(), p.at("contentType").get<std::string>(), p.at("body").get<std::string>()});
  return out;
}

std::vector<HttpsHostPut> HttpsHost::puts() const {
  // Keeps a header that was not sent apart from an empty one: null becomes nullopt, "" stays an
  // empty text. The key itself must be present, as at() throws without it.
  auto text = [](const nlohmann::json& v) -> std::optional<std::string> {
    return v.is_string() ? std::optional<std::string>(v.get<std::string>()) : std::nullopt;
  };
  std::vector<HttpsHostPut> out;
  for (const auto& p : nlohmann::json::parse(control("GET", "/__host/puts", ""))) {
    HttpsHostPut put;
    put.target = p.at("target").get<std::string>();
    put.content_type = text(p.at("contentType"));
    put.content_length = text(p.at("contentLength"));
    put.transfer_encoding = text(p.at("transferEncoding"));
    put.headers = p.at("headers").get<std::vector<std::string>>();
    put.size = p.at("size").get<std::uint64_t>();
    put.sha256 = p.at("sha256").get<std::string>();
    put.complete = p.at("complete").get<bool>();
    out.push_back(std::move(put));
  }
  return out;
}

}  // namespace tavro::testing
