/*
 * Sends one local file as the body of a single PUT request and answers its size. The URL, the file
 * and the content type are checked before the client is built, so bad input sends nothing. The
 * request carries the open file's descriptor and the size measured on it, and the answer's body is
 * gathered to explain a refusal.
 */
#include "core/cloud_transfer/presigned_upload.h"
#include "platform/process/unique_fd.h"

#include "base/text/http_status.h"
#include "base/text/utf8.h"
#include "core/cloud_transfer/presigned_url.h"
#include "core/cloud_transfer/transfer_error.h"
#include "net/http_client.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tavro::cloud_transfer {

namespace {

std::string os_text(int err) { return std::strerror(err) + std::string(" (os error ") + std::to_string(err) + ")"; }

// The answer's body, kept up to a bound to be quoted when the upload is refused.
class AnswerSink : public net::HttpSink {
 public:
  // Each status is let through, because the refusal is judged after perform() returns, when the
  // body to quote has arrived.
  bool on_head(const net::HttpHead&) override { return true; }
  void on_body(std::string_view data) override {
    // With 1,048,000 of the 1,048,576 bytes held, the room is 576, so a piece of 1,000 bytes adds
    // its first 576 and later pieces add nothing.
    const std::size_t room = kErrorBodyLimit - std::min(kErrorBodyLimit, body.size());
    body.append(data.substr(0, std::min(data.size(), room)));
  }
  std::string body;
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
  process::UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) throw CloudTransferError("Failed to open local file for upload: " + os_text(errno));
  // The size is that of the file opened, so that the declared length and the body agree.
  if (::fstat(file.get(), &st) != 0) throw CloudTransferError("Failed to read file metadata: " + os_text(errno));
  const std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
  // The empty test is repeated because the file may have changed between the stat and the open.
  if (size == 0) throw CloudTransferError("Refusing to upload empty file");
  ::posix_fadvise(file.get(), 0, 0, POSIX_FADV_SEQUENTIAL);

  net::HttpRequest request;
  request.url = url;
  request.method = net::HttpRequest::Method::Put;
  // `file` keeps ownership of the descriptor and must stay in scope until perform() returns.
  request.upload_fd = file.get();
  request.upload_size = size;
  if (params.content_type) {
    const std::string type(text::trim_unicode_space(*params.content_type));
    if (!type.empty()) {
      // A line break inside the value would end the header and turn the rest into another one.
      // Breaks at the ends are already trimmed, so "text/plain\n" passes as "text/plain".
      if (type.find_first_of("\r\n") != std::string::npos)
        throw CloudTransferError("R2 PUT request failed: invalid Content-Type header value");
      request.headers.push_back("Content-Type: " + type);
    }
  }
  const net::HttpClient client(with_transfer_buffers(settings));
  AnswerSink answer;
  net::HttpHead head;
  try {
    head = client.perform(request, answer);
  } catch (const net::HttpError& e) {
    throw CloudTransferError(std::string("R2 PUT request failed: ") + e.what());
  }
  // A refused status is not an exception: perform() returns its head, and the refusal is raised
  // here.
  if (!head.ok())
    throw CloudTransferError(
        scrub_url_secrets("R2 PUT failed with status " + text::http_status_text(head.status) + ": " + quoted_error_body(answer.body), url));
  return size;
}

}  // namespace tavro::cloud_transfer
