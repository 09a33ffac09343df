/*
 * Downloads a batch of dependencies in parallel into staged files, verifies them, and hands back
 * the whole set or throws. A Transfer is both the client's sink and the owner of its staged file,
 * and it moves from `waiting` through `running` to `done`. Checks before the request can settle it
 * early; otherwise on_head() opens the file, on_body() fills it and finish() closes and verifies
 * it. A failure is recorded while the remaining downloads are still handed out, and the first one
 * recorded becomes the batch's error.
 */
#include "core/dependencies/artifact_download.h"
#include "platform/process/unique_fd.h"
#include "base/text/text_forms.h"
#include "core/dependencies/dependency_log.h"
#include "core/dependencies/shown_texts.h"

#include "base/runtime/log_facility.h"
#include "base/text/http_status.h"
#include "base/text/utf8.h"
#include "net/http_client.h"
#include "platform/temp_file.h"
#include "net/url_text.h"
#include "platform/sha256.h"
#include "platform/system_info/os_text.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <memory>
#include <optional>
#include <system_error>

namespace tavro::dependencies {

using namespace detail;

namespace fs = std::filesystem;

namespace {

// Git LFS pointer files begin with this line, so a match at the very start marks a reference in
// place of the real content.
constexpr std::string_view kLfsVersionLine = "version https://git-lfs.github.com/spec/v1";
constexpr std::size_t kReceiveBuffer = 512 * 1024;

// A download's address as its texts show it: without the query, like every address in an error.
// The asset endpoint names its file only in the query, so that name is given in words in front.
std::string shown_address(const std::string& url) {
  // A query with asset=tool.zip gives "tool.zip from " and then the address; a missing or empty
  // asset gives the address alone.
  std::string address = net::redact_url(url);
  if (auto asset = net::url_query_value(url, "asset"); asset && !asset->empty()) return *asset + " from " + address;
  return address;
}

// One download: the staged file it fills, its progress events and its outcome. The staged file
// is removed when the transfer goes, unless the whole batch succeeded (kept()).
struct Transfer : net::HttpSink {
  // The environment and the batch are borrowed from download_dependencies(), whose arguments
  // outlive its transfers. The dependency is a copy.
  const DependencyEnvironment* env = nullptr;
  const DownloadBatch* batch = nullptr;
  package_registry::DependencyDef dependency;
  std::string url;
  // Stays null when the dependency has no download URL, which is why written(), opened() and
  // kept() test it first.
  std::unique_ptr<platform::TempFile> file;
  std::uint64_t downloaded = 0;
  // Zero also stands for an answer that stated no content length.
  std::uint64_t announced = 0;
  // Empty means no failure so far. It decides whether the transfer is started, and later whether
  // its file counts as staged.
  std::optional<std::string> failure;
  ProgressPacer pacer;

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
    p.bytes_written = written();
    env->send(p);
  }

  std::uint64_t written() const { return file ? file->written() : 0; }
  bool opened() const { return file && file->opened(); }
  // Where a full disk stopped the download: the staging folder.
  std::string where_full(int error) const { return system_info::full_disk_place(error, file->path().parent_path()); }
  void kept() {
    if (file) file->release();
  }

  void send_downloading() {
    send("downloading", "Downloading " + dependency.display_name);
    pacer.sent();
  }

  // The staged file is made once the final answer proved good.
  bool on_head(const net::HttpHead& head) override {
    // Throwing before the file is opened means that a refused answer leaves nothing in the staging
    // folder.
    if (!head.ok()) {
      std::string text = "Download failed for " + shown_address(url) + " with status " + std::to_string(head.status);
      // A status without a known reason phrase yields an empty string, and the text then ends with
      // the number.
      if (const char* reason = tavro::text::http_reason_phrase(head.status); *reason) text += std::string(" ") + reason;
      throw DependencyError(text);
    }
    announced = head.content_length.value_or(0);
    try {
      file->open();
    } catch (const platform::FileStepError& e) {
      throw DependencyError("Failed to create temp file: " + os_text(e.error()) + where_full(e.error()));
    }
    send_downloading();
    return true;
  }

  void on_body(std::string_view data) override {
    // Bytes are counted as they arrive, before the write, so the event's downloaded and written
    // figures are separate measures.
    downloaded += data.size();
    try {
      file->write(data);
    } catch (const platform::FileStepError& e) {
      throw DependencyError("Failed writing chunk: " + os_text(e.error()) + where_full(e.error()));
    }
    if (pacer.due()) send_downloading();
  }

  // After the transfer ended with `error` (none: the staged file is complete): the failure text,
  // or none when the staged file is complete and verified.
  void finish(std::exception_ptr error) {
    // Rethrowing lets the exception's type choose the words. For an HTTP error, an opened file
    // means the stream broke off midway, and an unopened one that the request itself failed. A
    // DependencyError from on_head() or on_body() keeps its own text.
    try {
      if (error) std::rethrow_exception(error);
    } catch (const net::HttpError& e) {
      failure = e.cancelled() ? std::string(kCancelledText)
                : opened()    ? "Failed reading stream chunk: " + std::string(e.what())
                              : "Request failed for " + shown_address(url) + ": " + e.what();
    } catch (const std::exception& e) {
      failure = e.what();
    }
    // The file is closed after a failed transfer too, but a flush error is recorded only when
    // there is no earlier failure, so the first cause is the one reported.
    if (opened()) {
      try {
        file->flush_and_close();
      } catch (const platform::FileStepError& e) {
        if (!failure) failure = "Failed to flush temp file: " + os_text(e.error()) + where_full(e.error());
      }
    }
    if (failure) return;
    // An update the pacer still holds back goes out now, so that the final byte counts are shown
    // before the phase changes.
    if (pacer.pending()) send_downloading();
    send("verifying", "Verifying " + dependency.display_name);
    try {
      // A checksum of white space alone counts as none, and the pointer test still runs. When
      // there is one, a mismatch throws before that test is reached.
      std::string expected = dependency.checksum_sha256 ? std::string(text::trim_ascii_space(*dependency.checksum_sha256)) : std::string();
      if (expected.empty())
        logger()->warn("Dependency '{}' has no checksum_sha256 configured; skipping checksum verification.", dependency.id);
      else
        verify_artifact_checksum(file->path(), expected);
      if (inspect_downloaded_artifact(file->path()))
        failure = "Downloaded artifact for " + dependency.id +
                  " is a Git LFS pointer, not file content. Use a release asset URL or " + env->catalog.lfs_media_host + " URL.";
    } catch (const DependencyError& e) {
      failure = e.what();
    }
  }
};

}  // namespace

std::string sanitize_file_name(std::string_view name) {
  std::string out(name);
  // strchr also finds the terminating zero of its list, so a zero character needs its own test to
  // stay unchanged. "a/b:c" becomes "a_b_c".
  for (char& c : out)
    if (std::strchr("\"*/:<>?\\|", c) && c != '\0') c = '_';
  return out;
}

fs::path staged_path(const fs::path& external_root, const package_registry::DependencyDef& d) {
  // Id "org/tool" with version "1.2" gives "_dependency_tmp/org_tool-1.2.tmp". The name depends on
  // the id and version alone, so two downloads that share both share one path.
  return external_root / "_dependency_tmp" / (sanitize_file_name(d.id) + "-" + d.version + ".tmp");
}

void ensure_https_url(const std::string& url) {
  if (const auto fault = net::https_url_fault(url)) {
    // An empty fault means the URL parsed but is not https; a fault with text is the parser's
    // complaint.
    if (!fault->empty()) throw DependencyError("Invalid URL: " + *fault);
    throw DependencyError("URL scheme must be https: " + net::redact_url(url));
  }
}

// The caller supplies the opening words of both failure texts, and the system's error text is
// added to them.
std::string sha256_file_hex(const fs::path& path, const std::string& open_failure, const std::string& read_failure) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw DependencyError(open_failure + os_text(errno));
  const process::UniqueFd closer(fd);
  try {
    return platform::sha256_hex_of_fd(fd);
  } catch (const std::system_error& e) {
    throw DependencyError(read_failure + os_text(e.code().value()));
  }
}

void verify_artifact_checksum(const fs::path& path, std::string_view expected_text) {
  const std::string expected = std::string(text::trim_ascii_space(expected_text));
  if (expected.empty()) return;
  std::string got = sha256_file_hex(path, "Failed to open downloaded artifact for checksum: ", "Failed to hash downloaded artifact: ");
  // The digests are compared as text, so letter case counts: the expected one must be in lower
  // case, as the computed one is.
  if (got != expected)
    throw DependencyError("Checksum mismatch for " + path.string() + ". Expected " + expected + ", got " + got);
}

bool inspect_downloaded_artifact(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw DependencyError("Failed to inspect downloaded artifact: " + os_text(errno));
  // The version line has 42 characters, so the first 512 bytes are ample. A shorter or empty file
  // is no error and fails the size test below.
  char buffer[512] = {};
  ssize_t n = ::read(fd, buffer, sizeof buffer);
  // Saved before the close, which may overwrite errno.
  int err = errno;
  ::close(fd);
  if (n < 0) throw DependencyError("Failed reading downloaded artifact header: " + os_text(err));
  std::string text = text::lossy_utf8(std::string_view(buffer, static_cast<std::size_t>(n)));
  return text.size() >= kLfsVersionLine.size() && text.compare(0, kLfsVersionLine.size(), kLfsVersionLine) == 0;
}

std::map<std::string, StagedDownload> download_dependencies(const DependencyEnvironment& env, const fs::path& root,
                                                            const DownloadBatch& batch,
                                                            const std::vector<package_registry::DependencyDef>& dependencies,
                                                            const package_registry::CatalogTarget& target) {
  net::HttpSettings settings = env.http_settings();
  settings.receive_buffer_bytes = kReceiveBuffer;
  settings.max_parallel = kMaxParallelDownloads;
  const net::HttpClient client(settings);

  std::deque<std::unique_ptr<Transfer>> waiting;
  std::vector<std::unique_ptr<Transfer>> done;
  std::optional<std::string> first_failure;

  auto settle = [&](std::unique_ptr<Transfer> t) {
    // First means first to be settled, which with parallel downloads need not be the first in the
    // list.
    if (t->failure && !first_failure) first_failure = t->failure;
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
    t.url = package_registry::expand_platform_placeholders(*d.download_url, target);
    // This only names the staged file; on_head() creates it later. The folder must therefore exist
    // before the transfer starts.
    t.file = std::make_unique<platform::TempFile>(staged_path(root, d));
    std::error_code ec;
    fs::create_directories(t.file->path().parent_path(), ec);
    if (ec) {
      t.failure = "Failed to create temp directory: " + ec.message();
      return;
    }
    // The URL is tested after its placeholders are expanded, because that is the form that will be
    // requested.
    if (const auto fault = net::https_url_fault(t.url)) {
      t.failure = fault->empty() ? "Dependency download URL must use https: " + net::redact_url(t.url)
                                 : "Invalid download URL '" + net::redact_url(t.url) + "': " + *fault;
    }
  };

  // Transfers in flight, by the sink the client hands back.
  std::vector<std::unique_ptr<Transfer>> running;
  // The first callback supplies the next download or nothing when none is left, the second takes
  // each finished one, and the third answers whether the user cancelled.
  client.perform_batch(
      [&]() -> std::optional<net::HttpClient::BatchItem> {
        // Downloads that fail their checks are settled here without a request, and the loop goes
        // on until one is fit to start.
        while (!waiting.empty()) {
          auto t = std::move(waiting.front());
          waiting.pop_front();
          prepare(*t);
          if (t->failure) {
            settle(std::move(t));
            continue;
          }
          net::HttpClient::BatchItem item;
          item.request.url = t->url;
          // The client gets a plain pointer while `running` keeps the owner. Moving the unique_ptr
          // does not move the Transfer, so the pointer stays valid as the vector grows or shrinks.
          item.sink = t.get();
          running.push_back(std::move(t));
          return item;
        }
        return std::nullopt;
      },
      [&](const net::HttpClient::BatchItem& item, std::exception_ptr error, const net::HttpHead&) {
        for (auto it = running.begin(); it != running.end(); ++it) {
          if (it->get() != item.sink) continue;
          auto t = std::move(*it);
          // Erasing invalidates the iterator, so the owner is moved out first and the loop is left
          // after this match.
          running.erase(it);
          // finish() must come before settle(), which reads the failure that finish() sets.
          t->finish(error);
          settle(std::move(t));
          break;
        }
      },
      [&] { return env.cancelled(); });
  // Downloads not yet started when a cancel came never start; those in flight ended cancelled.

  std::map<std::string, StagedDownload> staged;
  for (const auto& t : done)
    if (!t->failure) staged.insert_or_assign(t->dependency.id, StagedDownload{t->file->path(), t->url, t->downloaded, t->announced, t->written()});
  // Entries are keyed by id, so three dependencies of which two share an id give two entries; 2 <
  // 3 then fails the batch instead of losing one silently.
  if (!first_failure && staged.size() < dependencies.size())
    first_failure = "Parallel dependency download produced an inconsistent result (duplicate dependency ids?)";
  // Nothing of a failed batch stays in the staging folder: neither the complete files nor the
  // partial or refused ones (each transfer removes its own file as it goes).
  if (first_failure) throw DependencyError(*first_failure);
  // Ownership is given up only past the last throw above. On an earlier exit the transfers still
  // own their files and remove them.
  for (auto& t : done) t->kept();
  return staged;
}

}  // namespace tavro::dependencies
