// Builds the tar archives the dependency tests serve: regular files, folders, links and special
// files with any stored path (escapes included), plain or gzip-compressed; and the hostile
// archives every unpacker must refuse.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace tavro::testing {

struct TarEntry {
  enum class Kind { File, Folder, Symlink, Hardlink, Fifo, CharDevice } kind = Kind::File;
  std::string path;     // as stored in the archive
  std::string content;  // a file's bytes, a link's target
  bool executable = false;
};

inline TarEntry tar_file(std::string path, std::string content) { return {TarEntry::Kind::File, std::move(path), std::move(content)}; }
inline TarEntry tar_folder(std::string path) { return {TarEntry::Kind::Folder, std::move(path), {}}; }
inline TarEntry tar_symlink(std::string path, std::string target) { return {TarEntry::Kind::Symlink, std::move(path), std::move(target)}; }
inline TarEntry tar_hardlink(std::string path, std::string target) { return {TarEntry::Kind::Hardlink, std::move(path), std::move(target)}; }

inline TarEntry tar_special(TarEntry::Kind kind, std::string path) { return {kind, std::move(path), {}}; }

// The archive's bytes.
std::string tar_bytes(const std::vector<TarEntry>& entries, bool gzip = true);

// An archive that tries to put a file named "planted" outside the folder it is unpacked into
// (through a chain of links, a link made to lead out by a later entry, a hard link), to make a
// special file, or to expand a thousandfold (a sparse entry of 1 GiB, packed by the system's tar
// in `scratch`). The plain files `first` open every archive.
struct HostileArchive {
  std::string name;
  std::string bytes;
};
std::vector<HostileArchive> hostile_archives(const std::filesystem::path& scratch, const std::vector<TarEntry>& first = {});

// Whether anything named "planted" exists under `folder` (links not followed), or a link under
// `inside` leads out of it, or a special file lies under `inside`.
bool escaped(const std::filesystem::path& folder, const std::filesystem::path& inside);

}  // namespace tavro::testing
