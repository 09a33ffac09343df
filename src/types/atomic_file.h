// Record files that must never be seen half-written: the text goes to a temporary file in the
// same folder, is flushed to the disk, and only then renamed over the record file.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tavro::types {

struct AtomicWriteError : std::runtime_error {
  enum class Stage { WriteTemporary, Rename };
  AtomicWriteError(Stage stage, const std::string& cause) : std::runtime_error(cause), stage(stage) {}
  Stage stage;  // the owner words each stage in its own text
};

// Writes `content` to `temporary`, syncs it, and renames it over `target`. On failure the target
// is left as it was, the temporary file is removed, and AtomicWriteError carries the system's
// error text.
void write_file_atomically(const std::filesystem::path& target, std::string_view content,
                           const std::filesystem::path& temporary);

// The temporary file is the target's name with ".tmp" appended.
void write_file_atomically(const std::filesystem::path& target, std::string_view content);

}  // namespace tavro::types
