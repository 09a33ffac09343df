#include "core/marketplace/marketplace_store.h"

#include "base/text/http_status.h"
#include "base/text/ascii.h"
#include "core/marketplace/marketplace_rules.h"
#include "core/marketplace/marketplace_error.h"
#include "net/http_client.h"
#include "platform/sha256.h"
#include "platform/temp_file.h"
#include "platform/system_info/os_text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

namespace tavro::marketplace {

namespace fs = std::filesystem;

// The download that currently owns a partial file. A cancel, or a newer download of the same
// name, marks it stopped; only a transfer that is still current may rename its file into place.
struct MarketplaceDownloads::Transfer {
  std::atomic<bool> stopped{false};
};

namespace {

constexpr std::uint64_t kProgressStepBytes = 262144;
constexpr const char* kCancelledText = "Download cancelled";

using Transfer = MarketplaceDownloads::Transfer;

bool is_present(const fs::path& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// One transfer's state; the HTTP client's sink.
struct Download : net::HttpSink {
  Download(const DownloadRequest& request, const ProgressSink& progress, fs::path partial, std::shared_ptr<Transfer> transfer,
           std::mutex& transfers_mutex)
      : request(request),
        progress(progress),
        partial(std::move(partial)),
        transfer(std::move(transfer)),
        transfers_mutex(transfers_mutex) {}
  Download(const Download&) = delete;
  Download& operator=(const Download&) = delete;

  const DownloadRequest& request;
  const ProgressSink& progress;
  fs::path partial;
  std::shared_ptr<Transfer> transfer;
  // The downloads' lock (MarketplaceDownloads).
  std::mutex& transfers_mutex;
  // Created exclusively and left in place when the download fails: a later cancel removes it. It
  // is never removed by name at the end, since a newer transfer may own that name by then. A full
  // disk is the exception: the file would keep the disk full, so it goes while it is still ours.
  std::optional<platform::TempFile> file;
  bool disk_full = false;
  long status = 0;
  std::string status_reason;
  std::uint64_t total = 0;
  std::uint64_t downloaded = 0;
  std::uint64_t last_event = 0;
  bool body_started = false;
  std::string failure;  // a failure found inside a callback
  platform::Sha256 sha;

  void emit(double percent, const char* phase) const {
    progress(download_progress(request.model_id, request.variant_id, request.filename, percent, downloaded, total,
                               phase));
  }

  // The partial file, created afresh: an earlier transfer's file is unlinked first, so a transfer
  // that still writes keeps its own (now nameless) file and never mixes its bytes into this one.
  bool open_partial() {
    std::lock_guard lock(transfers_mutex);
    if (transfer->stopped) {
      failure = kCancelledText;
      return false;
    }
    ::unlink(partial.c_str());
    file.emplace(partial, 0644, platform::TempFileOptions{.exclusive = true, .keep_on_failure = true});
    try {
      file->open();
    } catch (const platform::FileStepError& e) {
      disk_full = system_info::disk_full_error(e.error());
      failure = "Failed to create file: " + system_info::os_error_text(e.error()) +
                system_info::full_disk_place(e.error(), partial.parent_path());
      return false;
    }
    return true;
  }

  bool on_head(const net::HttpHead& head) override {
    body_started = true;
    status = head.status;
    status_reason = head.reason;
    if (!head.ok()) return false;
    total = head.content_length.value_or(0);
    if (!open_partial()) throw MarketplaceError(failure);
    return true;
  }

  bool write(const char* data, std::size_t size) {
    try {
      file->write(std::string_view(data, size));
    } catch (const platform::FileStepError& e) {
      disk_full = system_info::disk_full_error(e.error());
      failure = "Write error: " + system_info::os_error_text(e.error()) +
                system_info::full_disk_place(e.error(), partial.parent_path());
      return false;
    }
    sha.add(data, size);
    downloaded += size;
    if (downloaded - last_event > kProgressStepBytes || downloaded == total) {
      emit(total > 0 ? static_cast<double>(downloaded) / static_cast<double>(total) * 100.0 : 0.0, "downloading");
      last_event = downloaded;
    }
    return true;
  }

  void on_body(std::string_view data) override {
    if (transfer->stopped) throw MarketplaceError(kCancelledText);
    if (!write(data.data(), data.size())) throw MarketplaceError(failure);
  }

  std::string status_text() const {
    const char* known = text::http_reason_phrase(status);
    std::string reason = *known ? known : status_reason;
    return std::to_string(status) + (reason.empty() ? "" : " " + reason);
  }
};

// Whether the file at the partial name is still the one this transfer writes (a newer transfer of
// the same name replaces it). Called with the transfers' lock held.
bool still_ours(const Download& download) {
  struct stat ours, named;
  return download.file && download.file->fd() >= 0 && ::fstat(download.file->fd(), &ours) == 0 &&
         ::lstat(download.partial.c_str(), &named) == 0 && ours.st_dev == named.st_dev && ours.st_ino == named.st_ino;
}

// Renames the finished partial file into place, unless the transfer was stopped or its file is no
// longer the one at the partial name.
void put_in_place(Download& download, const fs::path& target) {
  std::lock_guard lock(download.transfers_mutex);
  if (download.transfer->stopped || !still_ours(download)) throw MarketplaceError(kCancelledText);
  try {
    download.file->commit(target);
  } catch (const platform::FileStepError& e) {
    // The name was this transfer's when the commit began, and the lock is still held.
    if (system_info::disk_full_error(e.error())) download.file->discard();
    const char* what = e.step() == platform::FileStepError::Step::Rename ? "Rename error: " : "Flush error: ";
    throw MarketplaceError(what + system_info::os_error_text(e.error()) +
                           system_info::full_disk_place(e.error(), target.parent_path()));
  }
}

// Removes the partial file when it is still this transfer's.
void discard_partial(Download& download) {
  std::lock_guard lock(download.transfers_mutex);
  if (still_ours(download)) download.file->discard();
}

}  // namespace

MarketplaceDownloads::MarketplaceDownloads() = default;
MarketplaceDownloads::~MarketplaceDownloads() = default;

std::shared_ptr<Transfer> MarketplaceDownloads::claim(const fs::path& partial) {
  auto transfer = std::make_shared<Transfer>();
  std::lock_guard lock(mutex_);
  auto& slot = transfers_[partial];
  if (slot) slot->stopped = true;
  slot = transfer;
  return transfer;
}

void MarketplaceDownloads::release(const fs::path& partial, const std::shared_ptr<Transfer>& transfer) {
  std::lock_guard lock(mutex_);
  if (auto it = transfers_.find(partial); it != transfers_.end() && it->second == transfer) transfers_.erase(it);
}

Json download_progress(const std::string& model_id, const std::string& variant_id, const std::string& filename,
                       double progress, std::uint64_t downloaded, std::uint64_t total, const char* phase) {
  Json payload = Json::object();
  payload["model_id"] = model_id;
  payload["variant_id"] = variant_id;
  payload["filename"] = filename;
  payload["progress"] = progress;
  payload["bytes_downloaded"] = downloaded;
  payload["total_bytes"] = total;
  payload["phase"] = phase;
  return payload;
}

std::string MarketplaceDownloads::download(const DownloadRequest& request, const StorePlaces& places,
                                           const ProgressSink& progress) {
  validate_marketplace_filename(request.filename);
  ensure_marketplace_https_url(request.url);
  std::optional<std::string> expected;
  if (request.sha256) expected = normalize_sha256_hex(*request.sha256);
  const fs::path folder = marketplace_models_dir(places.app_data_dir);
  const fs::path target = folder / request.filename;
  if (is_present(target)) return system_info::path_text(target);

  progress(download_progress(request.model_id, request.variant_id, request.filename, 0.0, 0, 0, "connecting"));
  const fs::path partial = partial_file_path(folder, request.filename);
  Download download(request, progress, partial, claim(partial), mutex_);
  struct Registration {
    MarketplaceDownloads& downloads;
    const fs::path& partial;
    const std::shared_ptr<Transfer>& transfer;
    ~Registration() { downloads.release(partial, transfer); }
  } registration{*this, partial, download.transfer};
  struct FullDiskCleanup {
    Download& download;
    ~FullDiskCleanup() {
      if (download.disk_full) discard_partial(download);
    }
  } full_disk_cleanup{download};

  net::HttpSettings settings;
  settings.ca_bundle = places.ca_bundle;
  settings.limits.connect = std::chrono::seconds(60);
  net::HttpRequest http;
  http.url = request.url;
  http.cancelled = [&download] { return download.transfer->stopped.load(); };
  net::HttpHead head;
  try {
    head = net::HttpClient(std::move(settings)).perform(http, download);
  } catch (const net::HttpError& e) {
    if (download.transfer->stopped) throw MarketplaceError(kCancelledText);
    throw MarketplaceError((download.body_started ? "Download stream error: " : "Download request failed: ") + std::string(e.what()));
  } catch (const MarketplaceError&) {
    if (download.transfer->stopped) throw MarketplaceError(kCancelledText);
    throw;
  }
  if (download.transfer->stopped) throw MarketplaceError(kCancelledText);
  if (!head.ok()) throw MarketplaceError("Download failed with status: " + download.status_text());
  // Synced before the lock that the rename takes, so that a cancel never waits for the disk.
  try {
    if (download.file) download.file->sync();
  } catch (const platform::FileStepError& e) {
    download.disk_full = system_info::disk_full_error(e.error());
    throw MarketplaceError("Flush error: " + system_info::os_error_text(e.error()) +
                           system_info::full_disk_place(e.error(), partial.parent_path()));
  }

  // The digest is checked before the file takes its name, so a wrong file is never found by name.
  if (expected) {
    const std::string actual = download.sha.finish_hex();
    if (actual != *expected) {
      discard_partial(download);
      throw MarketplaceError("Checksum mismatch for marketplace model. expected=" + *expected + ", actual=" + actual);
    }
  }
  put_in_place(download, target);
  download.emit(100.0, "complete");
  return system_info::path_text(target);
}

void MarketplaceDownloads::cancel(const std::string& model_id, const std::string& variant_id,
                                  const std::string& filename, const StorePlaces& places, const ProgressSink& progress) {
  validate_marketplace_filename(filename);
  const fs::path folder = marketplace_models_dir(places.app_data_dir);
  const fs::path partial = partial_file_path(folder, filename);
  {
    std::lock_guard lock(mutex_);
    if (auto it = transfers_.find(partial); it != transfers_.end()) it->second->stopped = true;
    ::unlink(partial.c_str());
  }
  progress(download_progress(model_id, variant_id, filename, 0.0, 0, 0, "cancelled"));
}

void delete_marketplace_model(const std::string& filename, const StorePlaces& places) {
  validate_marketplace_filename(filename);
  const fs::path target = marketplace_models_dir(places.app_data_dir) / filename;
  if (!is_present(target)) return;
  if (::unlink(target.c_str()) != 0) throw MarketplaceError("Failed to delete model: " + system_info::os_error_text(errno));
}

Json check_marketplace_models_installed(const std::vector<std::string>& filenames, const StorePlaces& places) {
  const fs::path folder = marketplace_models_dir(places.app_data_dir);
  Json list = Json::array();
  for (const auto& name : filenames) {
    try {
      validate_marketplace_filename(name);
    } catch (const MarketplaceError&) {
      continue;
    }
    const fs::path path = folder / name;
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) continue;
    Json entry = Json::object();
    entry["filename"] = name;
    entry["path"] = system_info::path_text(path);
    entry["size_bytes"] = static_cast<std::uint64_t>(st.st_size);
    list.push_back(std::move(entry));
  }
  return list;
}

std::string get_marketplace_models_dir(const StorePlaces& places) {
  return system_info::path_text(marketplace_models_dir(places.app_data_dir));
}

}  // namespace tavro::marketplace
