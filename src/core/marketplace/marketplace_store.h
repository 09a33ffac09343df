// The marketplace model store: model files downloaded over https into the application data's
// "marketplace-models" folder, with progress events, an optional SHA-256 check, cancelling,
// deleting and the installed check.
//
// A download writes "<folder>/.<name>.tmp" and renames it to the file name only when the whole
// body arrived and matched its digest. A cancel stops the transfer of that name and removes its
// partial file; a transfer that was cancelled, or replaced by a newer download of the same name,
// never renames anything into place.
//
// Each function that can fail throws MarketplaceError with the page's text.
#pragma once

#include "core/marketplace/marketplace_error.h"
#include "base/json/json_types.h"

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tavro::marketplace {

using Json = nlohmann::ordered_json;
// Receives each "marketplace-download-progress" payload.
using ProgressSink = std::function<void(const Json& payload)>;

struct StorePlaces {
  std::optional<std::filesystem::path> app_data_dir;
  // Certificate authorities (a PEM file) trusted instead of the system's; none: the system's.
  std::optional<std::string> ca_bundle;
};

struct DownloadRequest {
  std::string model_id;
  std::string variant_id;
  std::string filename;
  std::string url;
  std::optional<std::string> sha256;
};

// The downloads in flight, one per partial file: a cancel, or a newer download of the same name,
// stops the one before. The application owns one.
class MarketplaceDownloads {
 public:
  MarketplaceDownloads();
  ~MarketplaceDownloads();
  MarketplaceDownloads(const MarketplaceDownloads&) = delete;
  MarketplaceDownloads& operator=(const MarketplaceDownloads&) = delete;

  // The downloaded file's path.
  std::string download(const DownloadRequest& request, const StorePlaces& places, const ProgressSink& progress);
  void cancel(const std::string& model_id, const std::string& variant_id, const std::string& filename,
              const StorePlaces& places, const ProgressSink& progress);

  // One download's claim on its partial file.
  struct Transfer;

 private:
  std::shared_ptr<Transfer> claim(const std::filesystem::path& partial);
  void release(const std::filesystem::path& partial, const std::shared_ptr<Transfer>& transfer);

  // Held while a transfer is started, stopped or ended, and while a partial file is created,
  // renamed into place or removed.
  std::mutex mutex_;
  std::map<std::filesystem::path, std::shared_ptr<Transfer>> transfers_;
};

void delete_marketplace_model(const std::string& filename, const StorePlaces& places);
// One entry per present name, in the given order; names that break the file-name rule are skipped.
Json check_marketplace_models_installed(const std::vector<std::string>& filenames, const StorePlaces& places);
std::string get_marketplace_models_dir(const StorePlaces& places);

// The payload of "marketplace-download-progress".
Json download_progress(const std::string& model_id, const std::string& variant_id, const std::string& filename,
                       double progress, std::uint64_t downloaded, std::uint64_t total, const char* phase);

}  // namespace tavro::marketplace
