// Deletes stale files (and the folders that their deletion leaves empty) in the application's
// working folders: ".tavro/cache" (1 day, its "ingest" folder 7 days), ".tavro/temp" (7 days),
// "temp", "pipeline_temp" and "alpha_temp" (1 day each). Links and mount points are never
// followed or deleted, and paths that running jobs hold are left alone.
#pragma once

#include "base/runtime/async_runtime.h"
#include "core/cache_cleanup/paths_in_use.h"
#include "core/cache_cleanup/temp_prune_throttle.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace tavro::cache_cleanup {

struct TempPruneStats {
  std::uint64_t files = 0;
  std::uint64_t dirs = 0;
  std::uint64_t reclaimed_bytes = 0;
};

inline constexpr std::chrono::seconds kBackgroundPruneInterval{600};

using AppDataDir = std::function<std::optional<std::filesystem::path>()>;

// The start-up prune: runs unless another prune is running (then answers zero counts). Throws
// std::runtime_error when the application data folder cannot be resolved.
TempPruneStats prune_stale_temp_data(PruneThrottle& throttle, const PathsInUse& in_use, const AppDataDir& app_data_dir);

// Starts a background prune on a dedicated thread of `runtime` when one is due after `interval`.
// Answers whether one was started. The throttle and the record must outlive the runtime's threads.
bool maybe_spawn_background_prune(runtime::AsyncRuntime& runtime, PruneThrottle& throttle, const PathsInUse& in_use,
                                  const AppDataDir& app_data_dir, std::chrono::nanoseconds interval);

// The steps of one prune (no throttle), exposed for tests.
void prune_cache_dir(const PathsInUse& in_use, const std::filesystem::path& app_data_dir, TempPruneStats& stats);
void prune_entries_older_than(const PathsInUse& in_use, const std::filesystem::path& folder, std::filesystem::file_time_type cutoff,
                              TempPruneStats& stats);
std::optional<std::string> prune_tree_older_than(const PathsInUse& in_use, const std::filesystem::path& folder, std::filesystem::file_time_type cutoff,
                                                 TempPruneStats& stats, bool remove_if_empty);
bool dir_is_empty(const std::filesystem::path& folder);
void prune_all(const PathsInUse& in_use, const std::filesystem::path& app_data_dir, TempPruneStats& stats);

}  // namespace tavro::cache_cleanup
