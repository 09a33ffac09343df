/*
 * Lists, deletes and reclassifies the models in the custom-model folders. The files on disk decide
 * what is listed; the manifest, keyed by file name, only adds a classification, and one that fails
 * validation is shown as absent. Deleting and reclassifying first insist on a plain file name,
 * then change the manifest as one read-modify-write under the mutex that the caller passes in.
 * Listing holds that mutex only while it reads the manifest.
 */
#include "core/files/custom_model_library.h"

#include "base/text/ascii.h"
#include "base/text/utf8.h"
#include "core/files/custom_models_folder.h"
#include "core/files/file_ops.h"
#include "core/files/file_error.h"
#include "platform/system_info/os_text.h"

#include <set>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <mutex>
#include <vector>

namespace tavro::files {

namespace fs = std::filesystem;
using OJson = nlohmann::ordered_json;

namespace {

std::string lowered_trimmed(std::string_view text) {
  // Blanks are compared as plain characters, so the result does not depend on the locale.
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text::ascii_lower(text);
}

// The stored entry as the page sees it, or null when it does not hold a valid classification.
OJson listed_classification(const types::CustomModelManifestEntry& entry) {
  const std::string operation = lowered_trimmed(entry.operation_type);
  const std::string engine = lowered_trimmed(entry.engine);
  // An unknown operation or a blank engine voids the whole entry; " Upscaling " still passes,
  // since it was trimmed and lowered first.
  if ((operation != "upscaling" && operation != "restoration" && operation != "interpolation") || engine.empty())
    return nullptr;
  OJson out = OJson::object();
  out["operationType"] = operation;
  out["engine"] = engine;
  // An absent backend list becomes null, while a present one stays an array even if nothing is
  // left in it: [" CUDA ", " "] gives ["cuda"], and [" "] gives [].
  if (entry.compatible_backends) {
    OJson list = OJson::array();
    for (const auto& backend : *entry.compatible_backends)
      if (auto b = lowered_trimmed(backend); !b.empty()) list.push_back(b);
    out["compatibleBackends"] = std::move(list);
  } else {
    out["compatibleBackends"] = nullptr;
  }
  return out;
}

void require_plain_name(std::string_view filename) {
  if (filename.empty()) throw FileError("Invalid model filename");
  const fs::path name{std::string(filename)};
  // A plain name is exactly one path element; the separator searches below also catch a backslash,
  // which a POSIX path treats as an ordinary character.
  const bool several = std::distance(name.begin(), name.end()) != 1;
  if (filename.find('/') != std::string_view::npos || filename.find('\\') != std::string_view::npos || several ||
      name.has_parent_path() || filename == "." || filename == "..")
    throw FileError("Model filename must not contain path separators");
}

}  // namespace

std::string format_model_size(std::uint64_t bytes) {
  if (bytes < 1024) return std::to_string(bytes) + " B";
  // Each further division happens only once the value reaches 1024: 1536 bytes give "1.50 KB",
  // 1048576 give "1.00 MB". GB is the last unit, so 2 TiB reads "2048.00 GB".
  double value = static_cast<double>(bytes) / 1024.0;
  const char* unit = "KB";
  if (value >= 1024.0) {
    value /= 1024.0;
    unit = "MB";
    if (value >= 1024.0) {
      value /= 1024.0;
      unit = "GB";
    }
  }
  char text[64];
  std::snprintf(text, sizeof text, "%.2f %s", value, unit);
  return text;
}

OJson list_custom_models(std::mutex& manifest_mutex, const fs::path& folder) {
  types::CustomModelManifest manifest;
  {
    // The scope ends the lock before the directory scan, so a slow folder does not hold up
    // manifest changes.
    std::lock_guard lock(manifest_mutex);
    manifest = read_custom_model_manifest(folder);
  }
  OJson list = OJson::array();
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  // A folder that is missing or cannot be opened counts as having no models, not as an error.
  if (ec) return list;
  struct Found {
    std::string name;
    OJson info;
  };
  std::vector<Found> found;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::path path = it->path();
    struct stat st;
    // Entries that vanish during the scan, folders and other non-regular files are passed over; a
    // link to a regular file is kept.
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    std::string extension = path.extension().string();
    if (extension.size() < 2) continue;
    extension.erase(0, 1);
    if (extension != "onnx" && extension != "pth") continue;
    const std::string name = path.filename().string();
    if (!text::is_valid_utf8(name)) continue;
    OJson info = OJson::object();
    info["filename"] = name;
    info["path"] = system_info::path_text(path);
    info["fileType"] = extension;
    info["size"] = format_model_size(static_cast<std::uint64_t>(st.st_size));
    OJson classification = nullptr;
    if (auto entry = manifest.find(name); entry != manifest.end()) classification = listed_classification(entry->second);
    // Taken before the move on the next line empties the value.
    info["isClassified"] = !classification.is_null();
    info["classification"] = std::move(classification);
    found.push_back({name, std::move(info)});
  }
  // Directory order is unspecified, so sorting by the bytes of the name keeps the list steady
  // between calls.
  std::stable_sort(found.begin(), found.end(), [](const Found& a, const Found& b) { return a.name < b.name; });
  for (auto& entry : found) list.push_back(std::move(entry.info));
  return list;
}

OJson list_custom_models(std::mutex& manifest_mutex, const std::vector<fs::path>& folders) {
  std::vector<OJson> found;
  std::set<std::string> seen;
  // Earlier folders win: if two hold "x.onnx", only the first one's entry is listed. The mutex
  // must not be held here, because the inner call locks it for each folder.
  for (const auto& folder : folders)
    for (auto& info : list_custom_models(manifest_mutex, folder))
      if (seen.insert(info.value("filename", "")).second) found.push_back(std::move(info));
  std::stable_sort(found.begin(), found.end(),
                   [](const OJson& a, const OJson& b) { return a.value("filename", "") < b.value("filename", ""); });
  OJson list = OJson::array();
  for (auto& info : found) list.push_back(std::move(info));
  return list;
}

void delete_custom_model(std::mutex& manifest_mutex, const fs::path& folder, std::string_view filename) {
  require_plain_name(filename);
  std::error_code ec;
  // Resolving the folder first lets the parent comparison below work on real paths; a target whose
  // parent is anything else is refused.
  const fs::path canonical = fs::canonical(folder, ec);
  if (ec) throw FileError("Failed to resolve models directory: " + system_info::os_error_text(ec));
  const fs::path target = canonical / std::string(filename);
  if (!target.has_parent_path()) throw FileError("Invalid model path");
  const fs::path parent = fs::canonical(target.parent_path(), ec);
  if (ec) throw FileError("Failed to resolve model parent directory: " + system_info::os_error_text(ec));
  if (parent != canonical) throw FileError("Invalid model path");

  std::lock_guard lock(manifest_mutex);
  // The file goes first: if its removal fails, the manifest still describes it. The lock spans
  // both steps, so no other holder of the mutex can change the manifest between them.
  if (auto err = remove_file(target)) throw FileError("Failed to delete model: " + system_info::os_error_text(err));
  auto manifest = read_custom_model_manifest(folder);
  // The manifest is rewritten only when it had an entry for this name.
  if (manifest.erase(std::string(filename)) > 0) write_custom_model_manifest(folder, manifest);
}

void update_custom_model_classification(std::mutex& manifest_mutex, const fs::path& folder, std::string_view filename,
                                        const std::optional<types::CustomModelClassification>& classification) {
  require_plain_name(filename);
  struct stat st;
  // lstat looks at the entry itself, so a link whose target is gone still counts as present.
  if (::lstat((folder / std::string(filename)).c_str(), &st) != 0)
    throw FileError("Model file not found: " + std::string(filename));
  std::optional<types::CustomModelManifestEntry> entry;
  // Converted before the lock is taken, so a conversion that throws leaves the manifest as it was.
  if (classification) entry = manifest_entry_from_classification(*classification);

  std::lock_guard lock(manifest_mutex);
  auto manifest = read_custom_model_manifest(folder);
  // Passing no classification removes the stored one; the model file itself stays.
  if (entry)
    manifest[std::string(filename)] = std::move(*entry);
  else
    manifest.erase(std::string(filename));
  write_custom_model_manifest(folder, manifest);
}

}  // namespace tavro::files
