#include "core/cloud_transfer/presigned_download.h"

#include "core/cache_cleanup/run_files.h"

#include "base/text/http_status.h"
#include "core/cloud_transfer/presigned_url.h"
#include "core/cloud_transfer/transfer_error.h"
#include "net/http_client.h"
#include "platform/temp_file.h"
#include "platform/secure_random.h"
#include "platform/system_info/os_text.h"

#include <cerrno>
#include <cstring>
#include <system_error>

namespace tavro::cloud_transfer {

namespace fs = std::filesystem;

namespace {

std::string system_text(int err) { return std::strerror(err) + std::string(" (os error ") + std::to_string(err) + ")"; }

// A 2xx body goes into the temporary file (created at its first byte); another status's body is
// kept, up to a bound, to be quoted.
class DownloadSink : public net::HttpSink {
 public:
  explicit DownloadSink(platform::TempFile& file) : file_(file) {}
  bool on_head(const net::HttpHead& head) override {
    ok_ = head.ok();
    if (ok_) file_.open();
    return true;
  }
  void on_body(std::string_view data) override {
    if (ok_) return file_.write(data);
    const std::size_t room = kErrorBodyLimit - std::min(kErrorBodyLimit, error_body_.size());
    error_body_.append(data.substr(0, std::min(data.size(), room)));
  }
  const std::string& error_body() const { return error_body_; }

 private:
  platform::TempFile& file_;
  bool ok_ = false;
  std::string error_body_;
};

// The failed step and the system's text; a full disk also names the destination's folder.
std::string file_step_text(const platform::FileStepError& e, const fs::path& dest) {
  const std::string cause = system_text(e.error()) + system_info::full_disk_place(e.error(), dest.parent_path());
  switch (e.step()) {
    case platform::FileStepError::Step::Create: return "Failed to create temporary destination file: " + cause;
    case platform::FileStepError::Step::Write: return "Write failed: " + cause;
    case platform::FileStepError::Step::Flush: return "Flush failed: " + cause;
    case platform::FileStepError::Step::Rename: return "Failed to finalize destination file: " + cause;
    case platform::FileStepError::Step::Read: break;  // a download reads no file
  }
  return e.what();
}

}  // namespace

fs::path download_folder(const fs::path& dest_path) {
  fs::path parent = dest_path.parent_path();
  return parent.empty() ? fs::path(".") : parent;
}

std::uint64_t r2_stream_get_presigned(const types::R2StreamGetParams& params, const TransferSettings& settings,
                                      cache_cleanup::RunFileRecords* run_files) {
  const std::string& url = params.download_url;
  ensure_https_url(url);
  const fs::path dest(params.dest_path);
  const fs::path folder = download_folder(dest);
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) throw CloudTransferError("Failed to create destination directory: " + ec.message());

  // Every failure removes the temporary file (TempFile's end) before it is answered.
  platform::TempFile file(folder / (std::string(kDownloadTempPrefix) + platform::new_uuid_v4() + ".tmp"), 0666);
  // Recorded for this run until it is renamed into place: a run that is killed meanwhile leaves it
  // to the next start to remove.
  std::optional<cache_cleanup::RunTempFile> owned;
  if (run_files) owned.emplace(*run_files, fs::absolute(file.path()));
  const net::HttpClient client(with_transfer_buffers(settings));
  net::HttpRequest request;
  request.url = url;
  DownloadSink sink(file);
  try {
    const net::HttpHead head = client.perform(request, sink);
    if (!head.ok())
      throw CloudTransferError(scrub_url_secrets(
          "R2 GET failed with status " + text::http_status_text(head.status) + ": " + quoted_error_body(sink.error_body()), url));
    if (!file.opened()) file.open();
    file.commit(dest);
  } catch (const platform::FileStepError& e) {
    throw CloudTransferError(scrub_url_secrets(file_step_text(e, dest), url));
  } catch (const net::HttpBodyError& e) {
    if (e.status() >= 200 && e.status() <= 299) throw CloudTransferError(std::string("Failed reading response chunk: ") + e.what());
    throw CloudTransferError(scrub_url_secrets("R2 GET failed with status " + text::http_status_text(e.status()) + ": ", url));
  } catch (const net::HttpSendError& e) {
    throw CloudTransferError(std::string("R2 GET request failed: ") + e.what());
  }
  return file.written();
}

}  // namespace tavro::cloud_transfer
