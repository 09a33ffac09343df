#include "core/updater/updater.h"

#include "core/updater/minisign.h"
#include "core/updater/signed_release.h"
#include "core/updater/update_install.h"
#include "platform/secure_random.h"

#include <curl/curl.h>

#include <fstream>
#include <memory>

namespace tavro::updater {

namespace fs = std::filesystem;

namespace {

constexpr long kMaxRedirects = 10;
constexpr std::size_t kMaxAnswerBytes = 1 << 20;
constexpr std::uint64_t kMaxPackageBytes = 2ull << 30;
constexpr std::uint64_t kProgressStep = 256 * 1024;

using EasyHandle = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;

EasyHandle https_request(const std::string& url, const std::optional<std::string>& ca_bundle, char* error_buffer) {
  EasyHandle easy(curl_easy_init(), &curl_easy_cleanup);
  if (!easy) throw UpdateError("HTTP client error: cannot create a transfer");
  CURL* e = easy.get();
  curl_easy_setopt(e, CURLOPT_URL, url.c_str());
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(e, CURLOPT_MAXREDIRS, kMaxRedirects);
  // https on the first request and on every redirect.
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(e, CURLOPT_NOPROXY, "127.0.0.1,localhost,::1");
  if (ca_bundle) curl_easy_setopt(e, CURLOPT_CAINFO, ca_bundle->c_str());
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT, 30L);
  curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, 60L);
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, error_buffer);
  curl_easy_setopt(e, CURLOPT_USERAGENT, "tavro-updater");
  error_buffer[0] = '\0';
  return easy;
}

std::string curl_text(CURLcode code, const char* error_buffer) {
  return error_buffer[0] ? std::string(error_buffer) : std::string(curl_easy_strerror(code));
}

long status_of(CURL* e) {
  long status = 0;
  curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
  return status;
}

struct AnswerSink {
  std::string body;
  bool too_large = false;
  static std::size_t write(char* data, std::size_t size, std::size_t n, void* self) {
    auto* sink = static_cast<AnswerSink*>(self);
    if (sink->body.size() + size * n > kMaxAnswerBytes) {
      sink->too_large = true;
      return 0;
    }
    sink->body.append(data, size * n);
    return size * n;
  }
};

struct PackageSink {
  CURL* easy = nullptr;
  std::ofstream out;
  const std::function<void(const DownloadEvent&)>* on_event = nullptr;
  bool started = false;
  std::uint64_t received = 0;
  std::uint64_t unreported = 0;
  bool too_large = false;
  bool write_failed = false;

  void start() {
    if (started) return;
    started = true;
    curl_off_t length = -1;
    curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    DownloadEvent e{DownloadEvent::Kind::Started, std::nullopt, 0};
    if (length >= 0) e.content_length = static_cast<std::uint64_t>(length);
    (*on_event)(e);
  }
  void report() {
    if (unreported == 0) return;
    (*on_event)(DownloadEvent{DownloadEvent::Kind::Progress, std::nullopt, unreported});
    unreported = 0;
  }
  static std::size_t write(char* data, std::size_t size, std::size_t n, void* self) {
    auto* sink = static_cast<PackageSink*>(self);
    const std::size_t bytes = size * n;
    sink->start();
    if (sink->received + bytes > kMaxPackageBytes) {
      sink->too_large = true;
      return 0;
    }
    sink->out.write(data, static_cast<std::streamsize>(bytes));
    if (!sink->out) {
      sink->write_failed = true;
      return 0;
    }
    sink->received += bytes;
    sink->unreported += bytes;
    if (sink->unreported >= kProgressStep) sink->report();
    return bytes;
  }
};

}  // namespace

std::pair<fs::path, std::string> running_executable() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return {fs::current_path(ec), "tavro"};
  return {exe.parent_path(), exe.filename().string()};
}

Updater::Updater(UpdaterSettings settings) : settings_(std::move(settings)) {}

std::optional<UpdateOffer> Updater::check() const {
  if (settings_.pubkey.empty()) throw UpdateError("Update check failed: no updater public key is configured");
  try {
    parse_minisign_public_key(settings_.pubkey);
  } catch (const UpdateError& e) {
    throw UpdateError(std::string("Update check failed: ") + e.what());
  }
  char error_buffer[CURL_ERROR_SIZE];
  EasyHandle easy = https_request(settings_.endpoint, settings_.ca_bundle, error_buffer);
  AnswerSink sink;
  curl_easy_setopt(easy.get(), CURLOPT_WRITEFUNCTION, &AnswerSink::write);
  curl_easy_setopt(easy.get(), CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(easy.get(), CURLOPT_TIMEOUT, 60L);
  CURLcode code = curl_easy_perform(easy.get());
  if (sink.too_large) throw UpdateError("Update check failed: the answer is too large");
  if (code != CURLE_OK) throw UpdateError("Update check failed: " + curl_text(code, error_buffer));
  const long status = status_of(easy.get());
  if (status == 204) return std::nullopt;
  if (status != 200) throw UpdateError("Update check failed: the update service answered HTTP " + std::to_string(status));
  try {
    return read_update_answer(sink.body, settings_.current_version);
  } catch (const UpdateError& e) {
    throw UpdateError(std::string("Update check failed: ") + e.what());
  }
}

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
  return it->second;
}

void Updater::download_and_install(const UpdateOffer& offer, const std::function<void(const DownloadEvent&)>& on_event) {
  std::unique_lock busy(install_mutex_, std::try_to_lock);
  if (!busy.owns_lock()) throw UpdateError("Failed to install update: another update is being installed");
  MinisignKey key;
  try {
    key = parse_minisign_public_key(settings_.pubkey);
  } catch (const UpdateError& e) {
    throw UpdateError(std::string("Failed to install update: ") + e.what());
  }
  const fs::path package = settings_.install_dir / (".tavro-update-" + platform::random_hex(8) + ".package");
  struct RemovePackage {
    fs::path path;
    ~RemovePackage() {
      std::error_code ec;
      fs::remove(path, ec);
    }
  } cleanup{package};

  char error_buffer[CURL_ERROR_SIZE];
  EasyHandle easy = https_request(offer.url, settings_.ca_bundle, error_buffer);
  PackageSink sink;
  sink.easy = easy.get();
  sink.on_event = &on_event;
  sink.out.open(package, std::ios::binary | std::ios::trunc);
  if (!sink.out) throw UpdateError("Failed to download update: cannot write to " + settings_.install_dir.string());
  curl_easy_setopt(easy.get(), CURLOPT_WRITEFUNCTION, &PackageSink::write);
  curl_easy_setopt(easy.get(), CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(easy.get(), CURLOPT_FAILONERROR, 1L);
  CURLcode code = curl_easy_perform(easy.get());
  sink.out.close();
  if (sink.too_large) throw UpdateError("Failed to download update: the package is too large");
  if (sink.write_failed || (code == CURLE_OK && !sink.out)) throw UpdateError("Failed to download update: cannot write the package");
  if (code != CURLE_OK) throw UpdateError("Failed to download update: " + curl_text(code, error_buffer));
  sink.start();
  sink.report();
  on_event(DownloadEvent{DownloadEvent::Kind::Finished, std::nullopt, 0});

  // Nothing is unpacked or installed before the signature verified.
  try {
    const std::string comment = verify_minisign_file(key, offer.signature, package);
    check_signed_release(read_signed_release(comment), offer, settings_.current_version);
  } catch (const UpdateError& e) {
    throw UpdateError(std::string("Failed to install update: ") + e.what());
  }
  install_package(package, settings_.install_dir, settings_.executable_name);
  installed_ = true;
}

}  // namespace tavro::updater
