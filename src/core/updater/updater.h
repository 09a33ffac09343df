// The application's updater: asks the configured endpoint whether a newer version is published,
// downloads the offered package, checks its minisign signature against the configured public key
// (over the bytes, and over the trusted comment that names the release's version and file, which
// must be the offered ones and newer than the running version) and only then swaps it into the
// installation folder; afterwards the application restarts itself
// through its normal exit path. Every request is https, redirects included.
#pragma once

#include "core/updater/update_manifest.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace tavro::updater {

struct UpdaterSettings {
  std::string endpoint;
  // The minisign public key (see parse_minisign_public_key); an empty key refuses every update.
  std::string pubkey;
  std::string current_version;
  // Certificate authorities trusted besides the system's.
  std::optional<std::string> ca_bundle;
  // Where the running executable lies, and its file name there.
  std::filesystem::path install_dir;
  std::string executable_name;
};

struct DownloadEvent {
  enum class Kind { Started, Progress, Finished } kind;
  std::optional<std::uint64_t> content_length;  // Started: the announced length, when there is one
  std::uint64_t chunk_length = 0;               // Progress: bytes received since the last event
};

// The folder and file name of the running executable.
std::pair<std::filesystem::path, std::string> running_executable();

class Updater {
 public:
  explicit Updater(UpdaterSettings settings);

  // Whether the build has the public key that update packages are verified with; without it no
  // check is made.
  bool configured() const { return !settings_.pubkey.empty(); }

  // Nothing when no newer version is published. Throws UpdateError ("Update check failed: ...").
  std::optional<UpdateOffer> check() const;

  // Keeps an offer for a later download; answers its id.
  int remember(UpdateOffer offer);
  std::optional<UpdateOffer> offer(int id) const;

  // Downloads the package, verifies it and installs it. Throws UpdateError; nothing is installed
  // unless the signature verified. Only one runs at a time.
  void download_and_install(const UpdateOffer& offer, const std::function<void(const DownloadEvent&)>& on_event);

  bool installed() const { return installed_; }
  // The application restarts once its exit path has run.
  void request_restart() { restart_ = true; }
  bool restart_requested() const { return restart_; }
  std::filesystem::path executable() const { return settings_.install_dir / settings_.executable_name; }

 private:
  UpdaterSettings settings_;
  mutable std::mutex mutex_;
  std::map<int, UpdateOffer> offers_;
  int next_id_ = 1;
  std::mutex install_mutex_;
  std::atomic<bool> installed_{false};
  std::atomic<bool> restart_{false};
};

}  // namespace tavro::updater
