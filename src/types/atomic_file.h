// Record files that must never be seen half-written, through the back end's one way of writing a
// whole file (platform/atomic_file.h), with the record owners' two stages of failure.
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

// Writes `content` beside `target` under a unique temporary name and renames it over `target`.
// On failure the target is left as it was, the temporary file is removed, and AtomicWriteError
// carries the system's error text ("No space left on device").
void write_file_atomically(const std::filesystem::path& target, std::string_view content);

}  // namespace tavro::types
