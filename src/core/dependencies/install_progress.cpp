/*
 * Turns a progress record into its event payload and decides when the next download event may go.
 */
#include "core/dependencies/install_progress.h"

namespace tavro::dependencies {

types::OrderedJson write_install_progress(const DependencyInstallProgress& p) {
  types::OrderedJson j = types::OrderedJson::object();
  j["packageId"] = p.package_id;
  j["dependencyId"] = p.dependency_id;
  j["phase"] = p.phase;
  j["message"] = p.message;
  j["current"] = p.current;
  j["total"] = p.total;
  j["bytesDownloaded"] = p.bytes_downloaded;
  j["totalBytes"] = p.total_bytes;
  j["bytesWritten"] = p.bytes_written;
  return j;
}

bool ProgressPacer::due() {
  auto now = std::chrono::steady_clock::now();
  // With the default 100 ms, calls at 0, 40 and 100 ms answer true, false, true; the one at 40
  // leaves pending_ set until then.
  if (!started_ || now - last_ >= interval_) {
    started_ = true;
    last_ = now;
    pending_ = false;
    return true;
  }
  pending_ = true;
  return false;
}

}  // namespace tavro::dependencies
