/*
 * Runs an update from the question to the installed files. check asks the endpoint and yields an
 * offer, remember and offer keep it under an id, and download_and_install streams the package to a
 * temporary file, verifies it and swaps it in. Errors from the network, file and signature layers
 * are rethrown as UpdateError with a prefix naming the failed stage. One mutex guards the kept
 * offers and another admits a single installation, so offers can still be looked up while one
 * runs.
 */
#include "core/updater/updater.h"

#include "core/updater/minisign.h"
#include "core/updater/signed_release.h"
#include "core/updater/update_install.h"
#include "platform/secure_random.h"

#include "net/http_client.h"
#include "platform/temp_file.h"

#include <memory>

namespace tavro::updater {

namespace fs = std::filesystem;

namespace {

// The limits are 1 MiB for an answer and 2 GiB for a package; progress is reported in steps of at
// least 256 KiB.
constexpr std::size_t kMaxAnswerBytes = 1 << 20;
constexpr std::uint64_t kMaxPackageBytes = 2ull << 30;
constexpr std::uint64_t kProgressStep = 256 * 1024;
constexpr std::chrono::seconds kCheckLimit{60};

net::HttpClient client_for(const UpdaterSettings& settings) {
  net::HttpSettings http;
  http.ca_bundle = settings.ca_bundle;
  return net::HttpClient(std::move(http));
}

net::HttpRequest request_for(const std::string& url) {
  net::HttpRequest request;
  request.url = url;
  request.headers = {"User-Agent: tavro-updater"};
  return request;
}

// The package's body into its file, with the download events.
class PackageSink : public net::HttpSink {
 public:
  // Both arguments are kept as references, so the file and the callback must outlive the sink.
  PackageSink(platform::TempFile& file, const std::function<void(const DownloadEvent&)>& on_event) : file_(file), on_event_(on_event) {}

  bool on_head(const net::HttpHead& head) override {
    if (!head.ok()) {
      // A refused answer produces no Started event; download_and_install turns the returned head
      // into the error.
      status_ = head.status;
      return false;
    }
    DownloadEvent e{DownloadEvent::Kind::Started, std::nullopt, 0};
    e.content_length = head.content_length;
    on_event_(e);
    return true;
  }
  void on_body(std::string_view data) override {
    // Tested before the write, so the file never grows past the limit, whatever length the head
    // announced.
    if (received_ + data.size() > kMaxPackageBytes) throw UpdateError("Failed to download update: the package is too large");
    try {
      file_.write(data);
    } catch (const platform::FileStepError& e) {
      throw UpdateError("Failed to download update: cannot write the package: " + e.cause());
    }
    received_ += data.size();
    unreported_ += data.size();
    if (unreported_ >= kProgressStep) report();
  }
  // Sends the bytes gathered since the last event. A 700 KiB body arriving in 100 KiB pieces
  // reports 300, 300 and, through the final call after the transfer, 100. With nothing gathered it
  // stays silent.
  void report() {
    if (unreported_ == 0) return;
    on_event_(DownloadEvent{DownloadEvent::Kind::Progress, std::nullopt, unreported_});
    unreported_ = 0;
  }
  long refused_status() const { return status_; }

 private:
  platform::TempFile& file_;
  const std::function<void(const DownloadEvent&)>& on_event_;
  long status_ = 0;
  std::uint64_t received_ = 0;
  std::uint64_t unreported_ = 0;
};

}  // namespace

std::pair<fs::path, std::string> running_executable() {
  std::error_code ec;
  // The link follows the file itself, so once an update has moved the old executable aside it no
  // longer gives the installed path. If it cannot be read, the working folder and a fixed name
  // stand in.
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return {fs::current_path(ec), "tavro"};
  return {exe.parent_path(), exe.filename().string()};
}

Updater::Updater(UpdaterSettings settings) : settings_(std::move(settings)) {}

std::optional<UpdateOffer> Updater::check() const {
  if (settings_.pubkey.empty()) throw UpdateError("Update check failed: no updater public key is configured");
  try {
    // The parsed key is thrown away; this only makes an unusable key fail before any request is
    // sent.
    parse_minisign_public_key(settings_.pubkey);
  } catch (const UpdateError& e) {
    throw UpdateError(std::string("Update check failed: ") + e.what());
  }
  net::HttpRequest request = request_for(settings_.endpoint);
  request.total_limit = kCheckLimit;
  net::HttpAnswer answer;
  try {
    answer = client_for(settings_).fetch(request, kMaxAnswerBytes);
  } catch (const net::HttpBodyError& e) {
    // The oversized answer is recognised by the start of the exception's text, so this test
    // depends on the HTTP client's wording.
    if (std::string_view(e.what()).starts_with("answer larger than")) throw UpdateError("Update check failed: the answer is too large");
    throw UpdateError(std::string("Update check failed: ") + e.what());
  } catch (const net::HttpError& e) {
    throw UpdateError(std::string("Update check failed: ") + e.what());
  }
  const long status = answer.status();
  const std::string& body = answer.body;
  if (status == 204) return std::nullopt;
  if (status != 200) throw UpdateError("Update check failed: the update service answered HTTP " + std::to_string(status));
  try {
    return read_update_answer(body, settings_.current_version);
  } catch (const UpdateError& e) {
    throw UpdateError(std::string("Update check failed: ") + e.what());
  }
}

// Ids start at 1 and only go up, so remembering the same offer twice gives two ids.
int Updater::remember(UpdateOffer offer) {
  std::lock_guard lock(mutex_);
  const int id = next_id_++;
  offers_[id] = std::move(offer);
  return id;
}

std::optional<UpdateOffer> Updater::offer(int id) const {
  std::lock_guard lock(mutex_);
  auto it = offers_.find(id);
  if (it == offers_.end()) return std::nullopt;
  // A copy is returned, so the caller can use it after the lock is released.
  return it->second;
}

void Updater::download_and_install(const UpdateOffer& offer, const std::function<void(const DownloadEvent&)>& on_event) {
  // A second caller is turned away at once instead of waiting. The lock is held until the method
  // ends, on_event calls included, so the callback must not start another installation.
  std::unique_lock busy(install_mutex_, std::try_to_lock);
  if (!busy.owns_lock()) throw UpdateError("Failed to install update: another update is being installed");
  MinisignKey key;
  try {
    key = parse_minisign_public_key(settings_.pubkey);
  } catch (const UpdateError& e) {
    throw UpdateError(std::string("Failed to install update: ") + e.what());
  }
  // Removed when this ends, installed or not.
  platform::TempFile package(platform::temp_path_beside(settings_.install_dir / settings_.executable_name, ".tavro-update-", ".package"));
  try {
    package.open();
  } catch (const platform::FileStepError& e) {
    throw UpdateError("Failed to download update: cannot write to " + settings_.install_dir.string() + ": " + e.cause());
  }
  PackageSink sink(package, on_event);
  net::HttpHead head;
  try {
    // Closing flushes the last bytes to the file, which has to happen before the verification
    // below reads it by path.
    head = client_for(settings_).perform(request_for(offer.url), sink);
    package.flush_and_close();
  } catch (const platform::FileStepError& e) {
    throw UpdateError("Failed to download update: cannot write the package: " + e.cause());
  } catch (const net::HttpError& e) {
    throw UpdateError(std::string("Failed to download update: ") + e.what());
  }
  if (!head.ok()) throw UpdateError("Failed to download update: The requested URL returned error: " + std::to_string(head.status));
  // Sends the remainder below one progress step, so the chunk lengths add up to the whole body
  // before Finished. Finished marks the end of the download, not of the installation.
  sink.report();
  on_event(DownloadEvent{DownloadEvent::Kind::Finished, std::nullopt, 0});

  // Nothing is unpacked or installed before the signature verified.
  try {
    // The comment is used only after verification returned it, so the version and file name
    // compared next are the signed ones.
    const std::string comment = verify_minisign_file(key, offer.signature, package.path());
    check_signed_release(read_signed_release(comment), offer, settings_.current_version);
  } catch (const UpdateError& e) {
    throw UpdateError(std::string("Failed to install update: ") + e.what());
  }
  install_package(package.path(), settings_.install_dir, settings_.executable_name);
  // Reached only when install_package did not throw, so a rolled back update leaves the flag as it
  // was.
  installed_ = true;
}

}  // namespace tavro::updater
