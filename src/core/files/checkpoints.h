// Checkpoint copies of a stopped job's partial output: copied into the checkpoint folder (the
// application data folder, ".tavro", "temp") under a name that carries the queue item's id, and
// deleted there when the item no longer needs them. Diagnostics go to standard error with the
// prefix "[Cleanup] ".
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace tavro::files {

inline constexpr const char* kCheckpointPrefix = "partial_checkpoint_";
inline constexpr std::uint32_t kCheckpointCopyRetries = 3;
inline constexpr std::chrono::milliseconds kCheckpointRetryDelay{200};

struct CheckpointHooks {
  std::function<std::error_code(const std::filesystem::path&, const std::filesystem::path&)> copy;
  std::function<void(std::chrono::milliseconds)> sleep;
  std::function<void(std::string_view)> diagnostic;
  std::function<std::uint64_t()> now_ms;  // milliseconds since the Unix epoch
};
// The system's copy, sleep, standard error and clock.
CheckpointHooks default_checkpoint_hooks();

// The checkpoint folder; nothing when the application data folder cannot be resolved.
std::optional<std::filesystem::path> checkpoint_dir();

// "partial_checkpoint_<item>_<ms>" and the source's extension, or ".mkv" when it has none.
std::string checkpoint_file_name(std::string_view source_path, std::string_view item_id, std::uint64_t now_ms);

// Copies, retrying `max_retries` times 200 ms apart. Throws FileError("Failed to copy
// checkpoint after N attempts: ...") when every attempt failed.
void copy_checkpoint_with_retry(const std::filesystem::path& source, const std::filesystem::path& destination,
                                std::uint32_t max_retries, const CheckpointHooks& hooks);

// The queue item's id becomes part of one file name: throws FileError("Invalid itemId: ...") when
// it could lead out of the checkpoint folder.
void check_checkpoint_item_id(std::string_view item_id);

// copy_file_to_checkpoint: copies `source` (the path the file-access model answered for
// `source_path`, as sent; the copy lands where the page can read it) and answers the checkpoint's
// path. Throws FileError.
std::string copy_file_to_checkpoint(const std::filesystem::path& source, std::string_view source_path,
                                    std::string_view item_id, const CheckpointHooks& hooks = default_checkpoint_hooks());

// delete_checkpoint_files: removes the given checkpoints that lie directly in the checkpoint
// folder and carry the prefix; skips everything else. Answers how many were removed.
std::uint32_t delete_checkpoint_files(const std::vector<std::string>& paths,
                                      const CheckpointHooks& hooks = default_checkpoint_hooks());

}  // namespace tavro::files
