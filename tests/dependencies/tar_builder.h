// Builds the tar archives the dependency tests serve: regular files, folders and links with any
// stored path (escapes included), plain or gzip-compressed.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace tavro::testing {

struct TarEntry {
  enum class Kind { File, Folder, Symlink, Hardlink } kind = Kind::File;
  std::string path;     // as stored in the archive
  std::string content;  // a file's bytes, a link's target
  bool executable = false;
};

inline TarEntry tar_file(std::string path, std::string content) { return {TarEntry::Kind::File, std::move(path), std::move(content)}; }
inline TarEntry tar_folder(std::string path) { return {TarEntry::Kind::Folder, std::move(path), {}}; }
inline TarEntry tar_symlink(std::string path, std::string target) { return {TarEntry::Kind::Symlink, std::move(path), std::move(target)}; }
inline TarEntry tar_hardlink(std::string path, std::string target) { return {TarEntry::Kind::Hardlink, std::move(path), std::move(target)}; }

// The archive's bytes.
std::string tar_bytes(const std::vector<TarEntry>& entries, bool gzip = true);

}  // namespace tavro::testing
