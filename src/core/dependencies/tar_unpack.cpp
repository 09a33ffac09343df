// Unpacking one tar stream into a folder with libarchive reading the stream and every file,
// folder and link created here, so that nothing lands outside the folder.
#include "core/dependencies/artifact_installer.h"
#include "core/dependencies/text_helpers.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <system_error>

namespace tavro::deps {

using namespace detail;

namespace fs = std::filesystem;

namespace {

[[noreturn]] void unpack_failure(const std::string& cause) { throw DependencyError("Failed to unpack tar entry: " + cause); }

// The entry's path as components: empty and "." components dropped (a leading "/" included).
// Nothing when a ".." component makes the entry one to skip.
std::optional<std::vector<std::string>> components(std::string_view path) {
  std::vector<std::string> out;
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

// Where a relative link target leads from the link's own folder, or nothing when it leaves the
// unpack folder.
bool link_stays_inside(const std::vector<std::string>& link_parts, std::string_view link_target) {
  if (link_target.empty() || link_target.front() == '/') return false;
  std::vector<std::string> at(link_parts.begin(), link_parts.end() - 1);
  std::size_t start = 0;
  while (start <= link_target.size()) {
    std::size_t end = link_target.find('/', start);
    if (end == std::string_view::npos) end = link_target.size();
    std::string_view part = link_target.substr(start, end - start);
    if (part == "..") {
      if (at.empty()) return false;
      at.pop_back();
    } else if (!part.empty() && part != ".") {
      at.emplace_back(part);
    }
    start = end + 1;
  }
  return true;
}

fs::path join(const fs::path& base, const std::vector<std::string>& parts, std::size_t count) {
  fs::path p = base;
  for (std::size_t i = 0; i < count; ++i) p /= parts[i];
  return p;
}

// Creates the parent folders of an entry, refusing to pass through a link or a file.
void make_parents(const fs::path& target, const std::vector<std::string>& parts, const std::string& shown) {
  for (std::size_t i = 1; i < parts.size(); ++i) {
    fs::path p = join(target, parts, i);
    struct stat st;
    if (::lstat(p.c_str(), &st) == 0) {
      if (S_ISLNK(st.st_mode)) unpack_failure(shown + " would be written through the link " + p.string());
      if (!S_ISDIR(st.st_mode)) unpack_failure(shown + ": " + os_text(ENOTDIR));
      continue;
    }
    if (::mkdir(p.c_str(), 0755) != 0 && errno != EEXIST) unpack_failure(shown + ": " + os_text(errno));
  }
}

// Removes what stands at the entry's place unless it is a folder the entry may reuse.
void clear_place(const fs::path& p, bool entry_is_folder, const std::string& shown) {
  struct stat st;
  if (::lstat(p.c_str(), &st) != 0) return;
  if (S_ISDIR(st.st_mode)) {
    if (entry_is_folder) return;
    unpack_failure(shown + ": " + os_text(EISDIR));
  }
  if (::unlink(p.c_str()) != 0) unpack_failure(shown + ": " + os_text(errno));
}

void apply_time(const fs::path& p, archive_entry* entry, bool is_link) {
  if (!archive_entry_mtime_is_set(entry)) return;
  struct timespec times[2];
  times[0].tv_sec = times[1].tv_sec = archive_entry_mtime(entry);
  times[0].tv_nsec = times[1].tv_nsec = archive_entry_mtime_nsec(entry);
  ::utimensat(AT_FDCWD, p.c_str(), times, is_link ? AT_SYMLINK_NOFOLLOW : 0);
}

void write_file(archive* reader, const fs::path& p, archive_entry* entry, const std::string& shown) {
  // Permissions from the archive are not applied beyond whether the file is executable.
  mode_t mode = (archive_entry_perm(entry) & 0111) ? 0755 : 0644;
  int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, mode);
  if (fd < 0) unpack_failure(shown + ": " + os_text(errno));
  const void* block = nullptr;
  size_t size = 0;
  la_int64_t offset = 0;
  for (;;) {
    int r = archive_read_data_block(reader, &block, &size, &offset);
    if (r == ARCHIVE_EOF) break;
    if (r < ARCHIVE_WARN) {
      std::string cause = archive_error_string(reader) ? archive_error_string(reader) : "read error";
      ::close(fd);
      unpack_failure(shown + ": " + cause);
    }
    const char* data = static_cast<const char*>(block);
    std::size_t left = size;
    off_t at = offset;
    while (left > 0) {
      ssize_t n = ::pwrite(fd, data, left, at);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        int err = n < 0 ? errno : EIO;
        ::close(fd);
        unpack_failure(shown + ": " + os_text(err));
      }
      data += n;
      at += n;
      left -= static_cast<std::size_t>(n);
    }
  }
  // A sparse tail leaves the file shorter than the entry says.
  if (archive_entry_size_is_set(entry) && ::ftruncate(fd, archive_entry_size(entry)) != 0) {
    int err = errno;
    ::close(fd);
    unpack_failure(shown + ": " + os_text(err));
  }
  if (::close(fd) != 0) unpack_failure(shown + ": " + os_text(errno));
}

}  // namespace

std::vector<fs::path> unpack_tar_archive(const fs::path& archive_path, const fs::path& target) {
  std::unique_ptr<archive, decltype(&archive_read_free)> reader(archive_read_new(), archive_read_free);
  archive_read_support_filter_gzip(reader.get());
  archive_read_support_format_tar(reader.get());
  archive_read_support_format_gnutar(reader.get());
  archive_read_support_format_empty(reader.get());
  if (archive_read_open_filename(reader.get(), archive_path.c_str(), 1 << 20) != ARCHIVE_OK)
    throw DependencyError(std::string("Failed to read tar entries: ") + archive_error_string(reader.get()));

  std::vector<fs::path> files;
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
    auto parts = components(shown);
    if (!parts || parts->empty()) {
      archive_read_data_skip(reader.get());
      continue;
    }
    const fs::path place = join(target, *parts, parts->size());
    make_parents(target, *parts, shown);
    const mode_t type = archive_entry_filetype(entry);
    const char* hardlink = archive_entry_hardlink(entry);
    if (hardlink) {
      auto link_parts = components(hardlink);
      if (!link_parts || link_parts->empty()) unpack_failure(shown + " links to " + hardlink + ", outside the target folder");
      fs::path source = join(target, *link_parts, link_parts->size());
      struct stat st;
      if (::lstat(source.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        unpack_failure(shown + " links to " + hardlink + ", which is not a file of this archive");
      clear_place(place, false, shown);
      if (::link(source.c_str(), place.c_str()) != 0) unpack_failure(shown + ": " + os_text(errno));
      files.push_back(place);
    } else if (type == AE_IFDIR) {
      clear_place(place, true, shown);
      if (::mkdir(place.c_str(), 0755) != 0 && errno != EEXIST) unpack_failure(shown + ": " + os_text(errno));
      apply_time(place, entry, false);
    } else if (type == AE_IFLNK) {
      const char* link = archive_entry_symlink(entry);
      if (!link || !link_stays_inside(*parts, link))
        unpack_failure(shown + " is a link to " + (link ? link : "nothing") + ", outside the target folder");
      clear_place(place, false, shown);
      if (::symlink(link, place.c_str()) != 0) unpack_failure(shown + ": " + os_text(errno));
      apply_time(place, entry, true);
      files.push_back(place);
    } else if (type == AE_IFREG) {
      clear_place(place, false, shown);
      write_file(reader.get(), place, entry, shown);
      apply_time(place, entry, false);
      files.push_back(place);
    } else {
      // Devices, pipes and sockets have no place in a runtime folder.
      archive_read_data_skip(reader.get());
    }
  }
  return files;
}

}  // namespace tavro::deps
