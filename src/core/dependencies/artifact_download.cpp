#include "core/dependencies/artifact_download.h"
#include "core/dependencies/text_helpers.h"

#include "base/runtime/log_facility.h"
#include "base/text/http_status.h"
#include "base/text/utf8.h"
#include "platform/file_sha256.h"

#include <boost/url/parse.hpp>
#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <memory>
#include <optional>
#include <system_error>

namespace tavro::deps {

using namespace detail;

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kLfsVersionLine = "version https://git-lfs.github.com/spec/v1";
constexpr long kMaxRedirects = 10;
constexpr long kReceiveBuffer = 512 * 1024;

bool scheme_is_https(const std::string& url, std::string& parse_error) {
  auto parsed = boost::urls::parse_uri(url);
  if (!parsed) {
    parse_error = parsed.error().message();
    return false;
  }
  std::string scheme(parsed->scheme());
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return scheme == "https";
}

struct CurlGlobal {
  CurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
};

void ensure_curl() { static CurlGlobal once; }

// One download in flight.
struct Transfer {
  const DependencyEnvironment* env = nullptr;
  const DownloadBatch* batch = nullptr;
  catalog::DependencyDef dependency;
  std::string url;
  fs::path path;
  CURL* easy = nullptr;
  char error_buffer[CURL_ERROR_SIZE] = {};
  int fd = -1;
  bool opened = false;
  std::uint64_t downloaded = 0;
  std::uint64_t announced = 0;
  std::uint64_t written = 0;
  std::optional<std::string> failure;
  ProgressPacer pacer;

  ~Transfer() {
    if (fd >= 0) ::close(fd);
    if (easy) curl_easy_cleanup(easy);
  }

  void send(const char* phase, const std::string& message) {
    DependencyInstallProgress p;
    p.package_id = batch->package_id;
    p.dependency_id = dependency.id;
    p.phase = phase;
    p.message = message;
    p.current = batch->current;
    p.total = batch->total;
    p.bytes_downloaded = downloaded;
    p.total_bytes = announced;
    p.bytes_written = written;
    env->send(p);
  }

  void send_downloading() {
    send("downloading", "Downloading " + dependency.display_name);
    pacer.sent();
  }

  long status() const {
    long code = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
    return code;
  }

  std::string status_failure(long code) const {
    std::string text = "Download failed for " + url + " with status " + std::to_string(code);
    if (const char* reason = tavro::text::http_reason_phrase(code); *reason) text += std::string(" ") + reason;
    return text;
  }

  // Opens the staged file once the final response proved good; false with `failure` set otherwise.
  bool open_staged() {
    if (opened) return true;
    long code = status();
    if (code < 200 || code > 299) {
      failure = status_failure(code);
      return false;
    }
    curl_off_t length = -1;
    curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    announced = length > 0 ? static_cast<std::uint64_t>(length) : 0;
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) {
      failure = "Failed to create temp file: " + os_text(errno);
      return false;
    }
    opened = true;
    send_downloading();
    return true;
  }

  std::size_t on_body(const char* data, std::size_t size) {
    if (!open_staged()) return 0;
    downloaded += size;
    std::size_t left = size;
    while (left > 0) {
      ssize_t n = ::write(fd, data, left);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        failure = "Failed writing chunk: " + os_text(n < 0 ? errno : EIO);
        return 0;
      }
      data += n;
      left -= static_cast<std::size_t>(n);
    }
    written += size;
    if (pacer.due()) send_downloading();
    return size;
  }

  static std::size_t write_callback(char* data, std::size_t size, std::size_t n, void* self) {
    return static_cast<Transfer*>(self)->on_body(data, size * n);
  }

  void start(const DependencyEnvironment& e, CURLM* multi) {
    easy = curl_easy_init();
    if (!easy) {
      failure = "HTTP client error: cannot create a transfer";
      return;
    }
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, kMaxRedirects);
    // https on the first request and on every redirect.
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(easy, CURLOPT_NOPROXY, "127.0.0.1,localhost,::1");
    if (e.ca_bundle) curl_easy_setopt(easy, CURLOPT_CAINFO, e.ca_bundle->c_str());
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kReceiveBuffer);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Transfer::write_callback);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error_buffer);
    curl_easy_setopt(easy, CURLOPT_PRIVATE, this);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, static_cast<long>(e.http_limits.connect.count()));
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, static_cast<long>(e.http_limits.stall.count()));
    if (curl_multi_add_handle(multi, easy) != CURLM_OK) failure = "HTTP client error: cannot start the transfer";
  }

  std::string curl_text(CURLcode code) const {
    return error_buffer[0] ? std::string(error_buffer) : std::string(curl_easy_strerror(code));
  }

  // After the transfer ended: the failure text, or none when the staged file is complete.
  void finish(CURLcode code) {
    if (!failure && code != CURLE_OK) {
      failure = opened ? "Failed reading stream chunk: " + curl_text(code) : "Request failed for " + url + ": " + curl_text(code);
    }
    if (!failure) open_staged();  // an empty body still makes its file
    if (fd >= 0) {
      bool ok = ::fsync(fd) == 0 || errno == EINVAL;
      int err = errno;
      ::close(fd);
      fd = -1;
      if (!failure && !ok) failure = "Failed to flush temp file: " + os_text(err);
    }
    if (failure) return;
    if (pacer.pending()) send_downloading();
    send("verifying", "Verifying " + dependency.display_name);
    try {
      std::string expected = dependency.checksum_sha256 ? trim(*dependency.checksum_sha256) : std::string();
      if (expected.empty())
        logger()->warn("Dependency '{}' has no checksum_sha256 configured; skipping checksum verification.", dependency.id);
      else
        verify_artifact_checksum(path, expected);
      if (inspect_downloaded_artifact(path))
        failure = "Downloaded artifact for " + dependency.id +
                  " is a Git LFS pointer, not file content. Use a release asset URL or " + env->catalog.lfs_media_host + " URL.";
    } catch (const DependencyError& e) {
      failure = e.what();
    }
  }
};

void remove_quietly(const fs::path& p) {
  std::error_code ec;
  fs::remove(p, ec);
}

}  // namespace

std::string sanitize_file_name(std::string_view name) {
  std::string out(name);
  for (char& c : out)
    if (std::strchr("\"*/:<>?\\|", c) && c != '\0') c = '_';
  return out;
}

fs::path staged_path(const fs::path& external_root, const catalog::DependencyDef& d) {
  return external_root / "_dependency_tmp" / (sanitize_file_name(d.id) + "-" + d.version + ".tmp");
}

void ensure_https_url(const std::string& url) {
  std::string parse_error;
  if (!scheme_is_https(url, parse_error)) {
    if (!parse_error.empty()) throw DependencyError("Invalid URL: " + parse_error);
    throw DependencyError("URL scheme must be https: " + url);
  }
}

std::string sha256_file_hex(const fs::path& path, const std::string& open_failure, const std::string& read_failure) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw DependencyError(open_failure + os_text(errno));
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  try {
    return platform::sha256_hex_of_fd(fd);
  } catch (const std::system_error& e) {
    throw DependencyError(read_failure + os_text(e.code().value()));
  }
}

void verify_artifact_checksum(const fs::path& path, std::string_view expected_text) {
  const std::string expected = trim(expected_text);
  if (expected.empty()) return;
  std::string got = sha256_file_hex(path, "Failed to open downloaded artifact for checksum: ", "Failed to hash downloaded artifact: ");
  if (got != expected)
    throw DependencyError("Checksum mismatch for " + path.string() + ". Expected " + expected + ", got " + got);
}

bool inspect_downloaded_artifact(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw DependencyError("Failed to inspect downloaded artifact: " + os_text(errno));
  char buffer[512] = {};
  ssize_t n = ::read(fd, buffer, sizeof buffer);
  int err = errno;
  ::close(fd);
  if (n < 0) throw DependencyError("Failed reading downloaded artifact header: " + os_text(err));
  std::string text = text::lossy_utf8(std::string_view(buffer, static_cast<std::size_t>(n)));
  return text.size() >= kLfsVersionLine.size() && text.compare(0, kLfsVersionLine.size(), kLfsVersionLine) == 0;
}

std::map<std::string, StagedDownload> download_dependencies(const DependencyEnvironment& env, const fs::path& root,
                                                            const DownloadBatch& batch,
                                                            const std::vector<catalog::DependencyDef>& dependencies,
                                                            const catalog::CatalogTarget& target) {
  ensure_curl();
  std::unique_ptr<CURLM, decltype(&curl_multi_cleanup)> multi(curl_multi_init(), curl_multi_cleanup);
  std::deque<std::unique_ptr<Transfer>> waiting;
  std::vector<std::unique_ptr<Transfer>> running, done;
  std::optional<std::string> first_failure;
  std::map<std::string, StagedDownload> staged;
  std::vector<fs::path> touched;

  auto settle = [&](std::unique_ptr<Transfer> t) {
    if (t->failure) {
      if (!first_failure) first_failure = t->failure;
      if (t->opened) touched.push_back(t->path);
    } else {
      staged.insert_or_assign(t->dependency.id, StagedDownload{t->path, t->url, t->downloaded, t->announced, t->written});
      touched.push_back(t->path);
    }
    done.push_back(std::move(t));
  };

  for (const auto& d : dependencies) {
    auto t = std::make_unique<Transfer>();
    t->env = &env;
    t->batch = &batch;
    t->dependency = d;
    waiting.push_back(std::move(t));
  }

  // Checks that come before any request; a download that fails them ends at once.
  auto prepare = [&](Transfer& t) {
    const auto& d = t.dependency;
    if (!d.download_url) {
      t.failure = "Dependency " + d.id + " is missing download_url";
      return;
    }
    t.url = catalog::expand_platform_placeholders(*d.download_url, target);
    t.path = staged_path(root, d);
    std::error_code ec;
    fs::create_directories(t.path.parent_path(), ec);
    if (ec) {
      t.failure = "Failed to create temp directory: " + ec.message();
      return;
    }
    std::string parse_error;
    if (!scheme_is_https(t.url, parse_error)) {
      t.failure = parse_error.empty() ? "Dependency download URL must use https: " + t.url
                                      : "Invalid download URL '" + t.url + "': " + parse_error;
      return;
    }
    t.start(env, multi.get());
  };

  auto fill = [&] {
    while (running.size() < kMaxParallelDownloads && !waiting.empty()) {
      auto t = std::move(waiting.front());
      waiting.pop_front();
      prepare(*t);
      if (t->failure) settle(std::move(t));
      else running.push_back(std::move(t));
    }
  };

  fill();
  bool cancelled = false;
  while (!running.empty()) {
    if (!cancelled && env.cancelled()) {
      cancelled = true;
      if (!first_failure) first_failure = kCancelledText;
      for (auto& t : running) {
        curl_multi_remove_handle(multi.get(), t->easy);
        if (!t->failure) t->failure = kCancelledText;
        if (t->fd >= 0) ::close(t->fd), t->fd = -1;
      }
      for (auto& t : running) settle(std::move(t));
      running.clear();
      break;
    }
    int still = 0;
    curl_multi_perform(multi.get(), &still);
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi.get(), &left)) {
      if (msg->msg != CURLMSG_DONE) continue;
      Transfer* raw = nullptr;
      curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &raw);
      CURLcode code = msg->data.result;
      curl_multi_remove_handle(multi.get(), msg->easy_handle);
      raw->finish(code);
      for (auto it = running.begin(); it != running.end(); ++it)
        if (it->get() == raw) {
          auto t = std::move(*it);
          running.erase(it);
          settle(std::move(t));
          break;
        }
    }
    fill();
    if (!running.empty()) curl_multi_poll(multi.get(), nullptr, 0, 100, nullptr);
  }
  // Downloads not yet started when a cancel came never start.
  if (cancelled) waiting.clear();

  if (!first_failure && staged.size() < dependencies.size())
    first_failure = "Parallel dependency download produced an inconsistent result (duplicate dependency ids?)";
  if (first_failure) {
    // Nothing of a failed batch stays in the staging folder: neither the complete files nor the
    // partial or refused ones.
    for (const auto& p : touched) remove_quietly(p);
    throw DependencyError(*first_failure);
  }
  return staged;
}

}  // namespace tavro::deps
