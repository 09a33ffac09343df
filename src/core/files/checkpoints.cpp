/*
 * Copies a job's partial output into the managed checkpoint folder and later removes such copies.
 * Copying checks the item id, creates the folder, builds a name from the id and the clock, then
 * enters the retry loop; deletion accepts a path only when its folder and name prefix match what
 * copying produces. The copy itself, the pauses, the diagnostics and the time go through the
 * hooks, while folder creation and removal act on the disk directly. Failures surface as
 * FileError, except those of single files during deletion.
 */
#include "core/files/checkpoints.h"
#include "base/text/utf8.h"

#include "core/files/file_ops.h"
#include "core/files/path_parts.h"
#include "platform/known_folders.h"
#include "platform/system_info/os_text.h"
#include "core/files/file_error.h"

#include <sys/stat.h>

#include <thread>

namespace tavro::files {

namespace fs = std::filesystem;

namespace {

constexpr const char* kNoAppData = "Could not resolve app data dir: the data folder is unknown (HOME is not set)";

}  // namespace

CheckpointHooks default_checkpoint_hooks() {
  CheckpointHooks h;
  h.copy = copy_file_replacing;
  h.sleep = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); };
  h.diagnostic = system_info::stderr_line;
  h.now_ms = [] {
    auto since = std::chrono::system_clock::now().time_since_epoch();
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
    // A clock set before 1970 gives a negative count, which the cast would turn into a huge
    // number, so it becomes 0.
    return ms < 0 ? std::uint64_t{0} : static_cast<std::uint64_t>(ms);
  };
  return h;
}

std::optional<fs::path> checkpoint_dir() {
  auto base = platform::app_data_dir();
  if (!base) return std::nullopt;
  return *base / ".tavro" / "temp";
}

std::string checkpoint_file_name(std::string_view source_path, std::string_view item_id, std::uint64_t now_ms) {
  std::string extension = ".mkv";
  if (auto name = last_component(source_path)) {
    // The last dot counts: "a.tar.gz" yields ".gz". A leading dot, as in ".hidden", starts no
    // extension, so ".mkv" stays, as it does when the extension is not valid UTF-8.
    auto dot = name->rfind('.');
    if (dot != std::string::npos && dot > 0 && text::is_valid_utf8(name->substr(dot + 1)))
      extension = name->substr(dot);
  }
  return std::string(kCheckpointPrefix) + std::string(item_id) + "_" + std::to_string(now_ms) + extension;
}

void copy_checkpoint_with_retry(const fs::path& source, const fs::path& destination, std::uint32_t max_retries,
                                const CheckpointHooks& hooks) {
  // Widened before the addition, so the largest 32-bit retry count cannot wrap to zero attempts.
  // With 3 retries there are 4 attempts and 3 pauses, 600 ms of waiting at most.
  const std::uint64_t attempts = std::uint64_t{max_retries} + 1;
  std::string last_error;
  for (std::uint64_t k = 1; k <= attempts; ++k) {
    if (k > 1) hooks.sleep(kCheckpointRetryDelay);
    std::error_code ec = hooks.copy(source, destination);
    if (!ec) return;
    last_error = system_info::os_error_text(ec) + system_info::full_disk_place(ec.value(), destination.parent_path());
    hooks.diagnostic("[Cleanup] Copy attempt " + std::to_string(k) + "/" + std::to_string(attempts) +
                     " failed: " + last_error);
  }
  throw FileError("Failed to copy checkpoint after " + std::to_string(attempts) + " attempts: " + last_error);
}

void check_checkpoint_item_id(std::string_view item_id) {
  if (item_id.find('/') != std::string_view::npos || item_id.find('\\') != std::string_view::npos)
    throw FileError("Invalid itemId: it must not contain a path separator");
}

std::string copy_file_to_checkpoint(const fs::path& allowed, std::string_view source_path, std::string_view item_id,
                                    const CheckpointHooks& hooks) {
  // Checked before the disk is touched: the id goes unchanged into the file name, where a
  // separator would move the destination.
  check_checkpoint_item_id(item_id);
  std::string source(source_path);
  struct stat st;
  if (::stat(allowed.c_str(), &st) != 0) throw FileError("Source file does not exist: " + source);
  auto folder = checkpoint_dir();
  if (!folder) throw FileError(kNoAppData);
  if (auto ec = create_dir_all(*folder))
    throw FileError("Failed to create checkpoint temp dir: " + system_info::os_error_text(ec));
  fs::path destination = *folder / checkpoint_file_name(source_path, item_id, hooks.now_ms());
  copy_checkpoint_with_retry(allowed, destination, kCheckpointCopyRetries, hooks);
  hooks.diagnostic("[Cleanup] Checkpoint copied: " + source + " -> " + destination.string());
  return system_info::path_text(destination);
}

std::uint32_t delete_checkpoint_files(const std::vector<std::string>& paths, const CheckpointHooks& hooks) {
  auto folder = checkpoint_dir();
  if (!folder) throw FileError(kNoAppData);
  std::error_code ec;
  // Both sides of the comparison below are resolved, so links or ".." in a given path do not hide
  // where its folder really is.
  fs::path managed = fs::canonical(*folder, ec);
  if (ec) managed = *folder;

  std::uint32_t count = 0;
  for (const auto& p : paths) {
    bool in_folder = false;
    if (auto parent = parent_text(p); parent && !parent->empty()) {
      std::error_code pec;
      fs::path canonical_parent = fs::canonical(*parent, pec);
      // Equality and not a prefix test: a file in a subfolder of the checkpoint folder is skipped.
      in_folder = !pec && canonical_parent == managed;
    }
    auto name = last_component(p);
    bool named = name && text::is_valid_utf8(*name) && name->rfind(kCheckpointPrefix, 0) == 0;
    if (!in_folder || !named) {
      hooks.diagnostic("[Cleanup] Skipped delete (outside managed temp or wrong prefix): " + p);
      continue;
    }
    if (auto rec = remove_file(p)) {
      hooks.diagnostic("[Cleanup] Failed to delete checkpoint " + p + ": " + system_info::os_error_text(rec));
      // One failed removal does not stop the others; it is only left out of the count.
      continue;
    }
    hooks.diagnostic("[Cleanup] Deleted checkpoint: " + p);
    ++count;
  }
  return count;
}

}  // namespace tavro::files
