#include "core/cloud_transfer/presigned_upload.h"

#include "base/text/http_status.h"
#include "core/cloud_transfer/presigned_url.h"
#include "core/cloud_transfer/transfer_error.h"
#include "base/text/utf8.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace tavro::cloud {

namespace {

std::string os_text(int err) { return std::strerror(err) + std::string(" (os error ") + std::to_string(err) + ")"; }

struct FdCloser {
  int fd = -1;
  ~FdCloser() {
    if (fd >= 0) ::close(fd);
  }
};

struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// The body source: the open file, read from its start, at most one chunk per call.
struct UploadBody {
  int fd = -1;
  int read_errno = 0;
  std::string answer;  // the response body of a refused upload

  static std::size_t read(char* buffer, std::size_t size, std::size_t count, void* self) {
    auto* body = static_cast<UploadBody*>(self);
    const std::size_t want = std::min(size * count, kUploadChunkBytes);
    for (;;) {
      const ssize_t n = ::read(body->fd, buffer, want);
      if (n >= 0) return static_cast<std::size_t>(n);
      if (errno == EINTR) continue;
      body->read_errno = errno;
      return CURL_READFUNC_ABORT;
    }
  }

  // A redirect that keeps the method sends the body again from its start.
  static int seek(void* self, curl_off_t offset, int origin) {
    auto* body = static_cast<UploadBody*>(self);
    return ::lseek(body->fd, static_cast<off_t>(offset), origin) < 0 ? CURL_SEEKFUNC_CANTSEEK : CURL_SEEKFUNC_OK;
  }

  static std::size_t collect(char* data, std::size_t size, std::size_t count, void* self) {
    auto* body = static_cast<UploadBody*>(self);
    const std::size_t n = size * count;
    const std::size_t room = kErrorBodyLimit - std::min(kErrorBodyLimit, body->answer.size());
    body->answer.append(data, std::min(n, room));
    return n;
  }
};

}  // namespace

std::uint64_t r2_stream_put_presigned(const types::R2StreamPutParams& params, const TransferSettings& settings) {
  const std::string& url = params.upload_url;
  ensure_https_url(url);
  const std::string& path = params.local_path;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) throw CloudTransferError("Local file does not exist: " + path);
  // A folder or another non-file counts as empty.
  if (!S_ISREG(st.st_mode) || st.st_size == 0) throw CloudTransferError("Refusing to upload empty file");
  FdCloser file;
  file.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (file.fd < 0) throw CloudTransferError("Failed to open local file for upload: " + os_text(errno));
  // The size is that of the file opened, so that the declared length and the body agree.
  if (::fstat(file.fd, &st) != 0) throw CloudTransferError("Failed to read file metadata: " + os_text(errno));
  const std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
  if (size == 0) throw CloudTransferError("Refusing to upload empty file");
  ::posix_fadvise(file.fd, 0, 0, POSIX_FADV_SEQUENTIAL);

  char error_buffer[CURL_ERROR_SIZE];
  EasyHandle easy = make_transfer_handle(url, settings, error_buffer);
  if (!easy) throw CloudTransferError("HTTP client error: could not create an HTTP client");
  CURL* c = easy.get();

  UploadBody body;
  body.fd = file.fd;
  // Only the headers asked for: no "Expect: 100-continue" round trip before the body.
  std::unique_ptr<curl_slist, SlistDeleter> headers(curl_slist_append(nullptr, "Expect:"));
  if (params.content_type) {
    const std::string type(text::trim_unicode_space(*params.content_type));
    if (!type.empty()) {
      if (type.find_first_of("\r\n") != std::string::npos)
        throw CloudTransferError("R2 PUT request failed: invalid Content-Type header value");
      headers.reset(curl_slist_append(headers.release(), ("Content-Type: " + type).c_str()));
    }
  }
  curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(size));
  curl_easy_setopt(c, CURLOPT_READFUNCTION, &UploadBody::read);
  curl_easy_setopt(c, CURLOPT_READDATA, &body);
  curl_easy_setopt(c, CURLOPT_SEEKFUNCTION, &UploadBody::seek);
  curl_easy_setopt(c, CURLOPT_SEEKDATA, &body);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &UploadBody::collect);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &body);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());

  const CURLcode rc = curl_easy_perform(c);
  if (rc != CURLE_OK) {
    std::string cause = rc == CURLE_ABORTED_BY_CALLBACK && body.read_errno ? "reading the local file failed: " + os_text(body.read_errno)
                                                                           : client_error_text(rc, error_buffer);
    throw CloudTransferError(scrub_url_secrets("R2 PUT request failed: " + cause, url));
  }
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  if (status < 200 || status > 299)
    throw CloudTransferError(
        scrub_url_secrets("R2 PUT failed with status " + text::http_status_text(status) + ": " + quoted_error_body(body.answer), url));
  return size;
}

}  // namespace tavro::cloud
