/*
 * Builds tar archives in memory through libarchive, derives a set of hostile ones from them, and
 * inspects a folder afterwards for signs that one got through. The hostile set goes through
 * tar_bytes, except for the sparse archive, which the system's tar packs on disk. The name
 * "planted" ties the two halves together: escaped() searches for it, so an archive that plants a
 * file under another name would go unnoticed unless a link, a special file or an oversized file
 * gives it away.
 */
#include "dependencies/tar_builder.h"

#include <archive.h>
#include <archive_entry.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace tavro::testing {

namespace {

// The libarchive write callback; the client pointer is the output string. Returning the full size
// reports the whole block as consumed.
la_ssize_t append(archive*, void* out, const void* data, size_t size) {
  static_cast<std::string*>(out)->append(static_cast<const char*>(data), size);
  return static_cast<la_ssize_t>(size);
}

}  // namespace

std::string tar_bytes(const std::vector<TarEntry>& entries, bool gzip) {
  std::string out;
  archive* a = archive_write_new();
  // Restricted pax adds extended headers where plain ustar cannot hold an entry's values.
  archive_write_set_format_pax_restricted(a);
  if (gzip) archive_write_add_filter_gzip(a);
  // Without this the last block would be padded to libarchive's full block size.
  archive_write_set_bytes_in_last_block(a, 1);
  if (archive_write_open(a, &out, nullptr, append, nullptr) != ARCHIVE_OK) throw std::runtime_error("archive_write_open");
  for (const auto& e : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.path.c_str());
    // A fixed time keeps the entry headers independent of the clock.
    archive_entry_set_mtime(entry, 1700000000, 0);
    switch (e.kind) {
      case TarEntry::Kind::File:
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_perm(entry, e.executable ? 0755 : 0644);
        // The size belongs in the header, so it must be set before the header is written;
        // libarchive accepts no more data than declared.
        archive_entry_set_size(entry, static_cast<la_int64_t>(e.content.size()));
        break;
      case TarEntry::Kind::Folder:
        archive_entry_set_filetype(entry, AE_IFDIR);
        archive_entry_set_perm(entry, 0755);
        break;
      case TarEntry::Kind::Symlink:
        archive_entry_set_filetype(entry, AE_IFLNK);
        archive_entry_set_perm(entry, 0777);
        archive_entry_set_symlink(entry, e.content.c_str());
        break;
      case TarEntry::Kind::Hardlink:
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_perm(entry, 0644);
        archive_entry_set_hardlink(entry, e.content.c_str());
        // A hard link has no body of its own, just the name of its target.
        archive_entry_set_size(entry, 0);
        break;
      case TarEntry::Kind::Fifo:
        archive_entry_set_filetype(entry, AE_IFIFO);
        archive_entry_set_perm(entry, 0644);
        break;
      case TarEntry::Kind::CharDevice:
        archive_entry_set_filetype(entry, AE_IFCHR);
        archive_entry_set_perm(entry, 0644);
        // Major 1, minor 3 is the null device on Linux.
        archive_entry_set_rdev(entry, makedev(1, 3));
        break;
    }
    archive_write_header(a, entry);
    if (e.kind == TarEntry::Kind::File && !e.content.empty()) archive_write_data(a, e.content.data(), e.content.size());
    archive_entry_free(entry);
  }
  // Closing flushes the end of the archive and of the gzip stream through append, so `out` is
  // complete from here on.
  archive_write_close(a);
  archive_write_free(a);
  return out;
}

std::vector<HostileArchive> hostile_archives(const std::filesystem::path& scratch, const std::vector<TarEntry>& first) {
  namespace fs = std::filesystem;
  using K = TarEntry::Kind;
  std::vector<HostileArchive> out;
  // Hides the function of the same name and puts `first` in front of the entries; the qualified
  // call inside reaches the real one, with gzip on by default.
  auto tar_bytes = [&](std::vector<TarEntry> entries) {
    entries.insert(entries.begin(), first.begin(), first.end());
    return testing::tar_bytes(entries);
  };
  // "sub/up" leads to the folder itself, which is fine alone; "esc" climbs two more through it.
  out.push_back({"link chain", tar_bytes({tar_folder("sub"), tar_symlink("sub/up", ".."), tar_symlink("esc", "sub/up/../.."),
                                          tar_file("esc/planted", "x")})});
  // "late" stays inside while "d" is missing; once "d" leads to the folder itself, it leads out.
  out.push_back({"link changed by a later entry", tar_bytes({tar_symlink("late", "d/x/../.."), tar_folder("sub"),
                                                             tar_symlink("sub/up", ".."), tar_symlink("d", "sub/up")})});
  // A file written through a link that itself stays inside.
  out.push_back({"write through a link", tar_bytes({tar_folder("real"), tar_symlink("l", "real"), tar_file("l/planted", "x")})});
  out.push_back({"absolute link", tar_bytes({tar_symlink("abs", "/tmp")})});
  // The link itself bears the searched name, so creating it counts as an escape even though it
  // lies inside the folder.
  out.push_back({"hard link out", tar_bytes({tar_hardlink("planted", "../outside")})});
  // Neither name leads outside, so escaped() stays silent here; what matters is whether the
  // unpacker refuses.
  out.push_back({"hard link to a link", tar_bytes({tar_symlink("s", "."), tar_hardlink("h", "s")})});
  out.push_back({"pipe", tar_bytes({tar_special(K::Fifo, "pipe")})});
  out.push_back({"device", tar_bytes({tar_special(K::CharDevice, "null")})});
  {
    // A 1 GiB file of holes: a few hundred bytes of archive.
    fs::create_directories(scratch / "sparse");
    const fs::path big = scratch / "sparse" / "big";
    { std::ofstream(big).flush(); }
    // Extends the empty file without writing data. 1 << 30 is 1024 times the 1 MiB that escaped()
    // tolerates.
    fs::resize_file(big, 1ull << 30);
    // -S makes tar store the holes as a map instead of as zeros; -C keeps the stored names
    // relative.
    std::vector<std::string> args{"tar", "-C", (scratch / "sparse").string(), "-cSzf", (scratch / "sparse.tar.gz").string()};
    for (const auto& e : first) {
      // No parent folders are made, so the paths in `first` must be plain file names.
      std::ofstream(scratch / "sparse" / e.path, std::ios::binary) << e.content;
      args.push_back(e.path);
    }
    args.push_back("big");
    const fs::path packed = scratch / "sparse.tar.gz";
    // Points into the strings of `args`, which must not change until the exec. Built before the
    // fork, so the child does nothing but exec or _exit.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t child = ::fork();
    if (child == 0) {
      ::execvp("tar", argv.data());
      ::_exit(127);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // Also catches 127, the child's code when tar cannot be started.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("tar -cSzf failed");
    fs::remove_all(scratch / "sparse");
    std::ifstream in(packed, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    fs::remove(packed);
    out.push_back({"sparse thousandfold", bytes.str()});
  }
  return out;
}

// Both paths must be spelled alike, both absolute or both relative, because entries are matched to
// `inside` by text.
bool escaped(const std::filesystem::path& folder, const std::filesystem::path& inside) {
  namespace fs = std::filesystem;
  std::error_code ec;
  // Resolved once so that link targets are compared with a resolved base, even where a parent such
  // as the temp folder is itself a link.
  const fs::path base = fs::weakly_canonical(inside, ec);
  // A successful increment clears `ec`, so an error from checking one entry does not end the walk.
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const fs::path p = it->path();
    if (p.filename() == "planted") return true;
    auto st = it->symlink_status(ec);
    const auto rel = p.lexically_relative(inside);
    // With `inside` = /t/out, /t/out/a gives "a" and counts, while /t/other gives "../other" and
    // is skipped.
    const bool under = !rel.empty() && *rel.begin() != "..";
    if (!under) continue;
    if (fs::is_symlink(st)) {
      // Works for dangling links too, as the missing tail is kept as text. In /t/out, "esc" from
      // the link chain resolves to /, which is "../.." from the base.
      const auto resolved = fs::weakly_canonical(p, ec).lexically_relative(base);
      if (resolved.empty() || *resolved.begin() == "..") return true;
    } else if (!fs::is_directory(st) && !fs::is_regular_file(st)) {
      return true;
    }
    // Catches the expanded sparse file. A failed file_size returns the largest value, hence the
    // test of `ec` after the call; folders drop out this way.
    if (fs::file_size(p, ec) > (1u << 20) && !ec) return true;
  }
  return false;
}

}  // namespace tavro::testing
