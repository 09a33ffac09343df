#include "core/cloud_transfer/presigned_download.h"

#include "core/cache_cleanup/run_files.h"

#include "base/text/http_status.h"
#include "core/cloud_transfer/presigned_url.h"
#include "core/cloud_transfer/transfer_error.h"
#include "platform/secure_random.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <system_error>

namespace tavro::cloud {

namespace fs = std::filesystem;

namespace {

std::string system_text(int err) { return std::strerror(err) + std::string(" (os error ") + std::to_string(err) + ")"; }

// One download in flight: the head seen, the temporary file and what went into it.
struct Download {
  CURL* easy = nullptr;
  fs::path temp_path;
  int fd = -1;
  bool created = false;    // the temporary file exists (it is removed on every failure)
  bool head_seen = false;  // the final response's head arrived (not a redirect's)
  long status = 0;
  std::uint64_t written = 0;
  std::string error_body;
  std::optional<std::string> failure;  // a failure of ours that ended the transfer

  ~Download() { close_file(); }

  void close_file() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }

  bool success_status() const { return status >= 200 && status <= 299; }

  bool open_temp() {
    fd = ::open(temp_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd >= 0) return created = true;
    failure = "Failed to create temporary destination file: " + system_text(errno);
    return false;
  }

  static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* self) {
    auto* d = static_cast<Download*>(self);
    const std::size_t n = size * count;
    if (n <= 2 && (n == 0 || data[0] == '\r' || data[0] == '\n')) {
      long code = 0;
      curl_easy_getinfo(d->easy, CURLINFO_RESPONSE_CODE, &code);
      // A redirect's head is followed by the next request's; 1xx heads precede the real one.
      if (code >= 200 && !(code >= 300 && code < 400)) {
        d->head_seen = true;
        d->status = code;
      }
    }
    return n;
  }

  static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* self) {
    auto* d = static_cast<Download*>(self);
    const std::size_t n = size * count;
    if (!d->head_seen) {
      curl_easy_getinfo(d->easy, CURLINFO_RESPONSE_CODE, &d->status);
      d->head_seen = true;
    }
    if (!d->success_status()) {
      const std::size_t room = kErrorBodyLimit - std::min(kErrorBodyLimit, d->error_body.size());
      d->error_body.append(data, std::min(n, room));
      return n;
    }
    if (d->fd < 0 && !d->open_temp()) return 0;
    std::size_t left = n;
    while (left > 0) {
      const ssize_t w = ::write(d->fd, data, left);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        d->failure = "Write failed: " + system_text(w < 0 ? errno : ENOSPC);
        return 0;
      }
      data += w;
      left -= static_cast<std::size_t>(w);
    }
    d->written += n;
    return n;
  }
};

void remove_quietly(const fs::path& p) {
  std::error_code ec;
  fs::remove(p, ec);
}

}  // namespace

fs::path download_folder(const fs::path& dest_path) {
  fs::path parent = dest_path.parent_path();
  return parent.empty() ? fs::path(".") : parent;
}

std::string random_uuid_v4() {
  std::vector<unsigned char> b = platform::random_bytes(16);
  b[6] = static_cast<unsigned char>((b[6] & 0x0f) | 0x40);
  b[8] = static_cast<unsigned char>((b[8] & 0x3f) | 0x80);
  char out[37];
  std::snprintf(out, sizeof out, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0], b[1], b[2],
                b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
  return out;
}

std::uint64_t r2_stream_get_presigned(const types::R2StreamGetParams& params, const TransferSettings& settings) {
  const std::string& url = params.download_url;
  ensure_https_url(url);
  const fs::path dest(params.dest_path);
  const fs::path folder = download_folder(dest);
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) throw CloudTransferError("Failed to create destination directory: " + ec.message());

  char error_buffer[CURL_ERROR_SIZE];
  EasyHandle easy = make_transfer_handle(url, settings, error_buffer);
  if (!easy) throw CloudTransferError("HTTP client error: could not create an HTTP client");
  Download d;
  d.easy = easy.get();
  d.temp_path = folder / (std::string(kDownloadTempPrefix) + random_uuid_v4() + ".tmp");
  // Recorded for this run until it is renamed into place: a run that is killed meanwhile leaves it
  // to the next start to remove.
  const cache_cleanup::RunTempFile owned(fs::absolute(d.temp_path));
  curl_easy_setopt(d.easy, CURLOPT_HEADERFUNCTION, &Download::on_header);
  curl_easy_setopt(d.easy, CURLOPT_HEADERDATA, &d);
  curl_easy_setopt(d.easy, CURLOPT_WRITEFUNCTION, &Download::on_body);
  curl_easy_setopt(d.easy, CURLOPT_WRITEDATA, &d);

  // Every failure from here on closes and removes the temporary file before it is answered.
  auto fail = [&](const std::string& text) -> CloudTransferError {
    d.close_file();
    if (d.created) remove_quietly(d.temp_path);
    return CloudTransferError(scrub_url_secrets(text, url));
  };

  const CURLcode rc = curl_easy_perform(d.easy);
  if (d.failure) throw fail(*d.failure);
  if (rc != CURLE_OK && (!d.head_seen || d.success_status())) {
    const std::string cause = client_error_text(rc, error_buffer);
    throw fail(d.head_seen ? "Failed reading response chunk: " + cause : "R2 GET request failed: " + cause);
  }
  if (!d.success_status())
    throw fail("R2 GET failed with status " + text::http_status_text(d.status) + ": " + quoted_error_body(rc == CURLE_OK ? d.error_body : ""));
  if (d.fd < 0 && !d.open_temp()) throw fail(*d.failure);  // an empty body still makes its file
  if (::fsync(d.fd) != 0 && errno != EINVAL) throw fail("Flush failed: " + system_text(errno));
  if (::close(d.fd) != 0) {
    d.fd = -1;
    throw fail("Flush failed: " + system_text(errno));
  }
  d.fd = -1;
  if (::rename(d.temp_path.c_str(), dest.c_str()) != 0) {
    const int err = errno;
    remove_quietly(d.temp_path);
    throw CloudTransferError("Failed to finalize destination file: " + system_text(err));
  }
  return d.written;
}

}  // namespace tavro::cloud
