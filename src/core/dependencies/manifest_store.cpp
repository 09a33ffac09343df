/*
 * Reads, writes and completes the record of installed dependencies in the runtime folder. A file
 * that cannot be opened or read makes the read throw, while one with damaged content is renamed
 * away and counts as no packages installed. The legacy adoption works on a manifest that was just
 * read, before the caller judges it, and its entry reaches the disk only if the caller writes that
 * manifest afterwards.
 */
#include "core/dependencies/manifest_store.h"
#include "base/text/text_forms.h"
#include "core/dependencies/dependency_log.h"
#include "core/dependencies/epoch_millis.h"

#include "base/runtime/log_facility.h"
#include "base/text/path_exists.h"
#include "base/text/utf8.h"
#include "core/dependencies/dependency_environment.h"
#include "types/atomic_file.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>

namespace tavro::dependencies {

using namespace detail;

namespace fs = std::filesystem;

namespace {

// The time in the name keeps backups from different moments apart. A failed rename is only logged:
// the damaged file then stays in place, and the next read meets it again unless a write has
// replaced it.
void move_aside(const fs::path& folder, const fs::path& path, const std::string& parse_error) {
  fs::path backup = folder / (".dep-manifest.corrupt-" + std::to_string(now_ms()) + ".json");
  std::error_code ec;
  fs::rename(path, backup, ec);
  if (ec)
    logger()->warn("Dependency manifest parse failed and backup rename failed ({} -> {}): {}", path.string(),
                   backup.string(), ec.message());
  else
    logger()->warn("Dependency manifest parse failed, moved corrupt file to {}", backup.string());
  logger()->warn("Dependency manifest parse error: {}", parse_error);
}

}  // namespace

DependencyManifest read_dependency_manifest(const fs::path& folder) {
  const fs::path path = folder / types::kDependencyManifestFile;
  if (!text::path_exists(path)) return types::empty_dependency_manifest();
  std::error_code ec;
  // On some platforms a folder opens as a stream and fails only when read, so it is ruled out
  // first with a cause of its own.
  if (fs::is_directory(path, ec))
    throw DependencyError("Failed to read dependency manifest: " + std::error_code(EISDIR, std::system_category()).message());
  std::ifstream in(path, std::ios::binary);
  if (!in) throw DependencyError("Failed to read dependency manifest: " + std::string(std::strerror(errno)));
  std::ostringstream buffer;
  buffer << in.rdbuf();
  // An empty file sets failbit on the buffer, not badbit on the input, so it passes here as empty
  // text and is left to the parser.
  if (in.bad()) throw DependencyError("Failed to read dependency manifest: " + std::string(std::strerror(errno)));
  const std::string text = buffer.str();
  // A record that is not UTF-8 is as damaged as one that is not JSON: it is moved aside too, so
  // that one bad byte cannot stop every later dependency operation.
  if (auto fault = text::utf8_error(text)) {
    move_aside(folder, path, "stream did not contain valid UTF-8: " + *fault);
    return types::empty_dependency_manifest();
  }
  try {
    return types::parse_dependency_manifest(text);
  } catch (const std::exception& e) {
    move_aside(folder, path, e.what());
    return types::empty_dependency_manifest();
  }
}

void write_dependency_manifest(const fs::path& folder, const DependencyManifest& manifest) {
  std::error_code ec;
  // A folder that already exists is no error here, so every write can make this call.
  fs::create_directories(folder, ec);
  if (ec) throw DependencyError("Failed to create manifest parent directory: " + ec.message());
  std::string text;
  // The whole text is built before the file is touched, so a manifest that cannot be serialized
  // leaves the earlier record as it was.
  try {
    text = types::dependency_manifest_text(manifest);
  } catch (const std::exception& e) {
    throw DependencyError(std::string("Failed to serialize dependency manifest: ") + e.what());
  }
  try {
    types::write_file_atomically(folder / types::kDependencyManifestFile, text);
  } catch (const types::AtomicWriteError& e) {
    if (e.stage == types::AtomicWriteError::Stage::WriteTemporary)
      throw DependencyError(std::string("Failed to write dependency manifest temp file: ") + e.what());
    throw DependencyError(std::string("Failed to finalize dependency manifest: ") + e.what());
  }
}

void adopt_legacy_bundle_record(const fs::path& folder, DependencyManifest& manifest) {
  // One recorded package is enough to skip adoption, so a marker left on disk does not bring the
  // legacy entry back after a real install is recorded.
  if (!manifest.packages.empty()) return;
  const fs::path marker = folder / ".bundle-version";
  if (!text::path_exists(marker)) return;
  // This stays when the marker is a folder or cannot be read; an empty marker gives an empty
  // version instead.
  std::string version = "unknown";
  std::ifstream in(marker, std::ios::binary);
  std::error_code ec;
  if (in && !fs::is_directory(marker, ec)) {
    std::ostringstream buffer;
    buffer << in.rdbuf();
    if (!in.bad()) version = std::string(text::trim_ascii_space(text::lossy_utf8(buffer.str())));
  }
  types::InstalledDependencyRecord dep;
  dep.id = kLegacyBundleDependency;
  dep.package_name = "legacy-external-bundle";
  dep.version = version;
  dep.dependency_type = types::DependencyType::Binary;
  dep.installed_paths = {text::lossy_utf8(folder.string())};
  types::InstalledPackageRecord pkg;
  pkg.id = "core-runtime";
  // This is the time of adoption, not of the bundle's install, and it is new on each read that
  // adopts again.
  pkg.installed_at_epoch_ms = now_ms();
  pkg.dependencies.emplace(dep.id, std::move(dep));
  manifest.packages.emplace("core-runtime", std::move(pkg));
}

}  // namespace tavro::dependencies
