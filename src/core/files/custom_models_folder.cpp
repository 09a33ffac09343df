/*
 * Locates the folders that hold user-supplied models and keeps the manifests that classify them.
 * custom_models_dir() names the current folder and custom_model_folders() adds an older one when
 * it is a different folder; the file lookup and the merged manifest both walk that list, so its
 * order decides which folder wins. An entry is normalised and checked before it goes into a
 * manifest, and a write replaces the whole file. No lock is taken here: a caller that reads,
 * changes and writes back must hold the manifest mutex throughout.
 */
#include "core/files/custom_models_folder.h"
#include "base/text/ascii.h"
#include "base/text/utf8.h"

#include "core/files/file_ops.h"
#include "platform/known_folders.h"
#include "platform/system_info/os_text.h"
#include "core/files/file_error.h"
#include "types/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace tavro::files {

namespace fs = std::filesystem;
using types::CustomModelManifest;
using types::CustomModelManifestEntry;

namespace {

// Only the ends are trimmed, so " Upscaling\n" becomes "upscaling". Text of nothing but blanks
// becomes empty, which manifest_entry_from_classification() relies on to detect a missing engine
// or backend.
std::string normalised(std::string_view text) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text::ascii_lower(text);
}

// The whole file, or the system's error.
std::string read_all(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw FileError("Failed to read custom model manifest: " + system_info::os_error_text(errno));
  std::string text;
  char buf[1 << 14];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      // A signal interrupted the read before any byte arrived, so it is simply repeated.
      if (errno == EINTR) continue;
      // Saved first, because close() may overwrite errno before the message is built.
      int err = errno;
      ::close(fd);
      throw FileError("Failed to read custom model manifest: " + system_info::os_error_text(err));
    }
    if (n == 0) break;
    text.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return text;
}

}  // namespace

fs::path custom_models_dir() {
  fs::path base;
  if (const char* appdata = std::getenv("APPDATA"); appdata && *appdata && text::is_valid_utf8(appdata))
    base = appdata;
  else if (auto data = platform::local_data_dir(); data && text::is_valid_utf8(data->native()))
    base = *data;
  // With both sources unusable, base is empty and this path is relative, which is why
  // custom_model_folders() makes it absolute before comparing.
  return base / "tavro" / "models" / "custom";
}

std::vector<fs::path> custom_model_folders() {
  std::vector<fs::path> folders{custom_models_dir()};
  std::error_code ec;
  fs::path legacy = fs::absolute(fs::path("tavro") / "models" / "custom", ec);
  // A failure here only drops the older folder; the list still holds the primary one.
  if (ec || !fs::is_directory(legacy, ec)) return folders;
  fs::path primary = fs::absolute(folders.front(), ec);
  // Compares the folders on disk, not their spelling, so one folder reached through a link is not
  // listed twice. When the primary folder does not exist yet, the test does not hold and the older
  // folder is listed.
  if (!ec && fs::equivalent(primary, legacy, ec)) return folders;
  folders.push_back(legacy);
  return folders;
}

std::optional<fs::path> find_custom_model_file(std::string_view name) {
  // A slash or ".." would lead out of the folder, and an embedded NUL would cut the path short in
  // the system call.
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos ||
      name.find('\0') != std::string_view::npos)
    return std::nullopt;
  for (const auto& folder : custom_model_folders()) {
    std::error_code ec;
    fs::path candidate = folder / std::string(name);
    if (fs::is_regular_file(candidate, ec)) return candidate;
  }
  return std::nullopt;
}

CustomModelManifest read_custom_model_manifests() {
  CustomModelManifest merged;
  // Walked from the back of the list, so that for a name in both manifests the front folder's
  // entry is assigned last and stays.
  auto folders = custom_model_folders();
  // The current folder's entries win over those of a folder used by earlier versions.
  for (auto it = folders.rbegin(); it != folders.rend(); ++it)
    for (auto& [name, entry] : read_custom_model_manifest(*it)) merged[name] = std::move(entry);
  return merged;
}

CustomModelManifestEntry manifest_entry_from_classification(const types::CustomModelClassification& c) {
  CustomModelManifestEntry entry;
  entry.operation_type = normalised(c.operation_type);
  // Tested after normalising, so " Upscaling " is accepted and stored as "upscaling".
  if (entry.operation_type != "upscaling" && entry.operation_type != "restoration" &&
      entry.operation_type != "interpolation")
    throw FileError("Invalid operation type for custom model classification");
  entry.engine = normalised(c.engine);
  if (entry.engine.empty()) throw FileError("Algorithm is required for custom model classification");
  // An absent list stays absent, while a list of only blank names becomes a present but empty one;
  // the two remain distinct in the entry.
  if (c.compatible_backends) {
    entry.compatible_backends.emplace();
    for (const auto& backend : *c.compatible_backends)
      if (auto b = normalised(backend); !b.empty()) entry.compatible_backends->push_back(std::move(b));
  }
  return entry;
}

CustomModelManifest read_custom_model_manifest(const fs::path& folder) {
  const fs::path path = folder / types::kCustomModelManifestFile;
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return {};
  std::string text = read_all(path);
  try {
    return types::parse_custom_model_manifest(text);
  } catch (const std::exception& e) {
    // A damaged manifest would otherwise block every model command for good: it is kept aside
    // under its own name for inspection and the folder starts again without classifications.
    const fs::path aside = folder / (std::string(types::kCustomModelManifestFile) + ".unreadable");
    // Once the file is moved, the next read ends at the stat above. If it cannot be moved, it
    // would fail again on each read, so the error goes to the caller.
    if (::rename(path.c_str(), aside.c_str()) != 0)
      throw FileError(std::string("Failed to parse custom model manifest: ") + e.what());
    std::fprintf(stderr, "[tavro] custom model manifest was unreadable (%s); kept as %s\n", e.what(),
                 aside.c_str());
    return {};
  }
}

void write_custom_model_manifest(const fs::path& folder, const CustomModelManifest& manifest) {
  if (auto ec = create_dir_all(folder))
    throw FileError("Failed to create models directory: " + system_info::os_error_text(ec));
  std::string text;
  try {
    // Serialised completely before the file is touched, so a failure here leaves the old manifest
    // as it was.
    text = types::custom_model_manifest_text(manifest);
  } catch (const std::exception& e) {
    throw FileError(std::string("Failed to serialize custom model manifest: ") + e.what());
  }
  try {
    types::write_file_atomically(folder / types::kCustomModelManifestFile, text);
  } catch (const types::AtomicWriteError& e) {
    throw FileError(std::string("Failed to write custom model manifest: ") + e.what());
  }
}

}  // namespace tavro::files
