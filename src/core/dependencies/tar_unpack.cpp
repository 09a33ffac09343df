// Unpacking one tar stream into a folder with libarchive. Every folder, file and link is created
// relative to a descriptor of its parent folder, reached from the target folder one component at
// a time without following links, so nothing is ever written through a link. A link entry must
// resolve inside the target folder, following the links that earlier entries created; once the
// archive is unpacked every link made is checked again, since a later entry can change where an
// earlier link leads. Hard links reach only regular files of the target folder; devices, pipes
// and sockets are refused; the archive may not expand beyond its limits.
#include "core/dependencies/tar_unpack.h"
#include "platform/process/unique_fd.h"
#include "core/dependencies/dependency_environment.h"
#include "core/dependencies/shown_texts.h"
#include "platform/system_info/os_text.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <memory>
#include <optional>
#include <system_error>
#include <utility>

namespace tavro::dependencies {

using namespace detail;

namespace fs = std::filesystem;

namespace {

[[noreturn]] void unpack_failure(const std::string& cause) { throw DependencyError("Failed to unpack tar entry: " + cause); }

using Parts = std::vector<std::string>;

// The path as components: empty and "." components dropped (a leading "/" included). Nothing
// when a ".." component makes the entry one to skip.
std::optional<Parts> components(std::string_view path) {
  Parts out;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view part = path.substr(start, end - start);
    if (part == "..") return std::nullopt;
    if (!part.empty() && part != ".") out.emplace_back(part);
    start = end + 1;
  }
  return out;
}

std::string joined(const Parts& parts, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) {
    if (i) out += '/';
    out += parts[i];
  }
  return out.empty() ? "." : out;
}

fs::path join(const fs::path& base, const Parts& parts) {
  fs::path p = base;
  for (const auto& part : parts) p /= part;
  return p;
}

bool is_link_at(int dir, const std::string& relative) {
  struct stat st;
  return ::fstatat(dir, relative.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

// The folder holding the entry, opened from the root without following links. Missing folders
// are created when `create` is set; a link or a file on the way refuses the entry.
process::UniqueFd open_parent(int root, const Parts& parts, bool create, const std::string& shown) {
  process::UniqueFd at(::fcntl(root, F_DUPFD_CLOEXEC, 0));
  if (at.get() < 0) unpack_failure(shown + ": " + os_text(errno));
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    const char* name = parts[i].c_str();
    int fd = ::openat(at.get(), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT && create) {
      if (::mkdirat(at.get(), name, 0755) != 0 && errno != EEXIST) unpack_failure(shown + ": " + os_text(errno));
      fd = ::openat(at.get(), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    if (fd < 0) {
      int err = errno;
      if (is_link_at(at.get(), parts[i])) unpack_failure(shown + " would be written through the link " + joined(parts, i + 1));
      unpack_failure(shown + ": " + os_text(err));
    }
    at = process::UniqueFd(fd);
  }
  return at;
}

std::string read_link_at(int dir, const std::string& relative) {
  std::string text(4096, '\0');
  ssize_t n = ::readlinkat(dir, relative.c_str(), text.data(), text.size());
  if (n < 0) return {};
  text.resize(static_cast<std::size_t>(n));
  return text;
}

// Whether a link stored at `link_parts` with the text `target` leads to a place inside the root,
// following the links that the root already holds on the way. Missing components are taken as
// they are written.
bool link_stays_inside(int root, const Parts& link_parts, std::string_view target) {
  if (target.empty() || target.front() == '/') return false;
  Parts at(link_parts.begin(), link_parts.end() - 1);
  std::deque<std::string> pending;
  auto push_front_text = [&](std::string_view text) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (start <= text.size()) {
      std::size_t end = text.find('/', start);
      if (end == std::string_view::npos) end = text.size();
      pieces.emplace_back(text.substr(start, end - start));
      start = end + 1;
    }
    pending.insert(pending.begin(), pieces.begin(), pieces.end());
  };
  push_front_text(target);
  int hops = 0;
  while (!pending.empty()) {
    std::string part = std::move(pending.front());
    pending.pop_front();
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (at.empty()) return false;
      at.pop_back();
      continue;
    }
    at.push_back(std::move(part));
    const std::string relative = joined(at, at.size());
    if (!is_link_at(root, relative)) continue;
    // The same limit on nested links as the system's own path lookup.
    if (++hops > 40) return false;
    std::string text = read_link_at(root, relative);
    if (text.empty() || text.front() == '/') return false;
    at.pop_back();
    push_front_text(text);
  }
  return true;
}

// Removes what stands at the entry's place unless it is a folder the entry may reuse.
void clear_place(int dir, const std::string& name, bool entry_is_folder, const std::string& shown) {
  struct stat st;
  if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return;
  if (S_ISDIR(st.st_mode)) {
    if (entry_is_folder) return;
    unpack_failure(shown + ": " + os_text(EISDIR));
  }
  if (::unlinkat(dir, name.c_str(), 0) != 0) unpack_failure(shown + ": " + os_text(errno));
}

void apply_time(int dir, const std::string& name, archive_entry* entry) {
  if (!archive_entry_mtime_is_set(entry)) return;
  struct timespec times[2];
  times[0].tv_sec = times[1].tv_sec = archive_entry_mtime(entry);
  times[0].tv_nsec = times[1].tv_nsec = archive_entry_mtime_nsec(entry);
  ::utimensat(dir, name.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

// The system's text for a failed write of the entry at `place`; a full disk also names its folder.
std::string write_failure(int error, const fs::path& place) {
  return os_text(error) + system_info::full_disk_place(error, place.parent_path());
}

void write_file(archive* reader, int dir, const std::string& name, archive_entry* entry, const std::string& shown,
                const fs::path& place) {
  // Permissions from the archive are not applied beyond whether the file is executable.
  mode_t mode = (archive_entry_perm(entry) & 0111) ? 0755 : 0644;
  process::UniqueFd fd(::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
  if (fd.get() < 0) unpack_failure(shown + ": " + write_failure(errno, place));
  const la_int64_t declared = archive_entry_size_is_set(entry) ? archive_entry_size(entry) : 0;
  const void* block = nullptr;
  size_t size = 0;
  la_int64_t offset = 0;
  for (;;) {
    int r = archive_read_data_block(reader, &block, &size, &offset);
    if (r == ARCHIVE_EOF) break;
    if (r < ARCHIVE_WARN) {
      const char* cause = archive_error_string(reader);
      unpack_failure(shown + ": " + (cause ? cause : "read error"));
    }
    // The data of an entry never reaches past the size its header declared, which the limits
    // already counted.
    if (offset < 0 || offset + static_cast<la_int64_t>(size) > declared) unpack_failure(shown + ": data beyond the entry's size");
    const char* data = static_cast<const char*>(block);
    std::size_t left = size;
    off_t at = offset;
    while (left > 0) {
      ssize_t n = ::pwrite(fd.get(), data, left, at);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) unpack_failure(shown + ": " + write_failure(n < 0 ? errno : EIO, place));
      data += n;
      at += n;
      left -= static_cast<std::size_t>(n);
    }
  }
  // A sparse tail leaves the file shorter than the entry says.
  if (::ftruncate(fd.get(), declared) != 0) unpack_failure(shown + ": " + write_failure(errno, place));
  if (::close(fd.release()) != 0) unpack_failure(shown + ": " + write_failure(errno, place));
}

struct MadeLink {
  Parts parts;
  std::string target;
  std::string shown;
};

}  // namespace

UnpackLimits unpack_limits_for(std::uint64_t archive_bytes) {
  constexpr std::uint64_t kExpansion = 1000;
  constexpr std::uint64_t kFloor = 1 << 20;
  UnpackLimits limits;
  limits.max_bytes = std::max(archive_bytes * kExpansion, kFloor);
  limits.max_entries = limits.max_bytes / 512;
  return limits;
}

std::vector<fs::path> unpack_tar_archive(const fs::path& archive_path, const fs::path& target, std::optional<UnpackLimits> limits) {
  std::unique_ptr<archive, decltype(&archive_read_free)> reader(archive_read_new(), archive_read_free);
  archive_read_support_filter_gzip(reader.get());
  archive_read_support_format_tar(reader.get());
  archive_read_support_format_gnutar(reader.get());
  archive_read_support_format_empty(reader.get());
  if (archive_read_open_filename(reader.get(), archive_path.c_str(), 1 << 20) != ARCHIVE_OK)
    throw DependencyError(std::string("Failed to read tar entries: ") + archive_error_string(reader.get()));
  if (!limits) {
    std::error_code ec;
    const auto size = fs::file_size(archive_path, ec);
    limits = unpack_limits_for(ec ? 0 : size);
  }
  process::UniqueFd root(::open(target.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (root.get() < 0) throw DependencyError("Failed to unpack tar entry: " + path_text(target) + ": " + os_text(errno));

  std::vector<fs::path> files;
  std::vector<MadeLink> links;
  std::uint64_t entries = 0;
  std::uint64_t expanded = 0;
  for (;;) {
    archive_entry* entry = nullptr;
    int r = archive_read_next_header(reader.get(), &entry);
    if (r == ARCHIVE_EOF) break;
    if (r < ARCHIVE_WARN) {
      const char* cause = archive_error_string(reader.get());
      throw DependencyError(std::string("Failed to read tar entry: ") + (cause ? cause : "damaged archive"));
    }
    const char* raw = archive_entry_pathname(entry);
    if (!raw) throw DependencyError("Failed to read tar entry path: the entry has no path");
    const std::string shown = raw;

    // Every entry counts its header block and its declared size against the limits, skipped
    // entries included: an archive that would expand beyond them is not read any further.
    const la_int64_t declared = archive_entry_size_is_set(entry) ? archive_entry_size(entry) : 0;
    if (++entries > limits->max_entries)
      unpack_failure(shown + ": the archive holds more than " + std::to_string(limits->max_entries) + " entries");
    expanded += 512 + static_cast<std::uint64_t>(std::max<la_int64_t>(declared, 0));
    if (expanded > limits->max_bytes)
      unpack_failure(shown + ": the archive expands to more than " + std::to_string(limits->max_bytes) + " bytes");

    auto parts = components(shown);
    if (!parts || parts->empty()) {
      archive_read_data_skip(reader.get());
      continue;
    }
    const mode_t type = archive_entry_filetype(entry);
    const char* hardlink = archive_entry_hardlink(entry);
    if (!hardlink && type != AE_IFDIR && type != AE_IFLNK && type != AE_IFREG)
      unpack_failure(shown + " is a device, pipe or socket, which an archive may not hold");

    const std::string& name = parts->back();
    const fs::path place = join(target, *parts);
    process::UniqueFd dir = open_parent(root.get(), *parts, true, shown);
    if (hardlink) {
      auto source = components(hardlink);
      if (!source || source->empty()) unpack_failure(shown + " links to " + hardlink + ", outside the target folder");
      process::UniqueFd source_dir = open_parent(root.get(), *source, false, shown);
      struct stat st;
      if (::fstatat(source_dir.get(), source->back().c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
        unpack_failure(shown + " links to " + hardlink + ", which is not a file of this archive");
      clear_place(dir.get(), name, false, shown);
      if (::linkat(source_dir.get(), source->back().c_str(), dir.get(), name.c_str(), 0) != 0)
        unpack_failure(shown + ": " + os_text(errno));
      files.push_back(place);
    } else if (type == AE_IFDIR) {
      clear_place(dir.get(), name, true, shown);
      if (::mkdirat(dir.get(), name.c_str(), 0755) != 0 && errno != EEXIST) unpack_failure(shown + ": " + write_failure(errno, place));
      apply_time(dir.get(), name, entry);
    } else if (type == AE_IFLNK) {
      const char* link = archive_entry_symlink(entry);
      if (!link || !link_stays_inside(root.get(), *parts, link))
        unpack_failure(shown + " is a link to " + (link ? link : "nothing") + ", outside the target folder");
      clear_place(dir.get(), name, false, shown);
      if (::symlinkat(link, dir.get(), name.c_str()) != 0) unpack_failure(shown + ": " + os_text(errno));
      apply_time(dir.get(), name, entry);
      links.push_back({*parts, link, shown});
      files.push_back(place);
    } else {
      clear_place(dir.get(), name, false, shown);
      write_file(reader.get(), dir.get(), name, entry, shown, place);
      apply_time(dir.get(), name, entry);
      files.push_back(place);
    }
  }
  // A link checked when it was made can lead elsewhere once later entries exist.
  for (const auto& made : links)
    if (!link_stays_inside(root.get(), made.parts, made.target))
      unpack_failure(made.shown + " is a link to " + made.target + ", outside the target folder");
  return files;
}

}  // namespace tavro::dependencies
