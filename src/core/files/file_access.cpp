/*
 * Decides which paths the application may read, create, replace or list, and remembers the paths
 * the user granted. Requests are made absolute and resolved through links, then judged against the
 * application's folders, session grants, user picks and recorded outputs; the folders holding the
 * grants record are refused even inside those places. New outputs are claimed as empty placeholder
 * files, marked in flight, and later settled or discarded through PendingOutput. The lists are
 * shared under mutex_: methods ending in _locked expect it held, while protects(),
 * in_app_folder(), allows() and new_file_allowed() take it themselves and so are called before
 * locking.
 */
#include "core/files/file_access.h"

#include "base/runtime/log_facility.h"
#include "base/text/utf8.h"
#include "core/files/file_error.h"
#include "core/files/path_grants_record.h"
#include "platform/known_folders.h"
#include "platform/same_file.h"
#include "platform/system_info/os_text.h"
#include "types/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <optional>

namespace tavro::files {

namespace fs = std::filesystem;

namespace {

// The path's components with empty and "." components dropped, as the lexical walk sees them.
struct Lexical {
  // ".." is kept, since what it means depends on links on disk: "/a//./b/../c" gives a, b, "..",
  // c.
  std::vector<std::string> parts;
  // The path of the first `count` components: join(0) is "/", and join(parts.size() - 1) is the
  // folder of the last one.
  fs::path join(std::size_t count) const {
    fs::path p("/");
    for (std::size_t i = 0; i < count; ++i) p /= parts[i];
    return p;
  }
};

Lexical split_absolute(std::string_view text) {
  Lexical lex;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t j = text.find('/', i);
    if (j == std::string_view::npos) j = text.size();
    std::string_view part = text.substr(i, j - i);
    if (!part.empty() && part != ".") lex.parts.emplace_back(part);
    // Steps over the slash. After the last component this is size + 1, which ends the loop.
    i = j + 1;
  }
  return lex;
}

// Resolves links and "..", and needs the whole path to exist; otherwise the result is empty and
// `ec` holds the reason.
std::optional<fs::path> canonical_of(const fs::path& p, std::error_code& ec) {
  fs::path c = fs::canonical(p, ec);
  if (ec) return std::nullopt;
  return c;
}

[[noreturn]] void outside(const fs::path& path) {
  throw FileError("Path is outside allowed roots: " + system_info::path_text(path));
}

// Whether `p` is `folder` or lies below it (both canonical).
bool within(const fs::path& folder, const fs::path& p) {
  // Compared by component: "/a/bc" relative to "/a/b" is "../bc" and is refused, while "/a/b"
  // itself gives "." and passes. The result is empty when no relative path can be formed.
  auto rel = p.lexically_relative(folder);
  return !rel.empty() && *rel.begin() != "..";
}

// lstat looks at the entry itself, so a dangling link counts as a link, and a missing entry does
// not.
bool is_link(const fs::path& p) {
  struct stat st;
  return ::lstat(p.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// A file's target: its folder, canonical, and its name. Refuses a path without a name (empty, a
// root, ending in "..", or in "/": a name with a trailing slash is a folder's, never a file's).
struct Target {
  fs::path given;
  std::optional<fs::path> folder;  // none when the folder is missing
  std::string name;
  std::error_code error;           // why the folder is missing
  Lexical lex;
};

Target split_target(std::string_view path) {
  Target t;
  t.given = require_absolute_path(path);
  t.lex = split_absolute(path);
  if (t.lex.parts.empty() || t.lex.parts.back() == "..") throw FileError("Invalid target path");
  if (path.back() == '/') throw FileError("Invalid target path: a file name cannot end with '/'");
  t.name = t.lex.parts.back();
  // Only the folder is resolved. The name stays as given, so that callers can still see whether
  // the last component is a link.
  t.folder = canonical_of(t.lex.join(t.lex.parts.size() - 1), t.error);
  return t;
}

// For a target whose folder is missing: outside the application's folders it is refused as any
// other path (so that the answer does not tell what exists there); inside, the missing folder is told.
[[noreturn]] void refuse_missing_folder(const Target& t, const std::function<bool(const fs::path&)>& in_app_folder) {
  std::error_code weak_ec;
  // Resolves the part that exists and appends the rest, so a missing folder can still be placed
  // inside or outside the application's folders.
  fs::path weak = fs::weakly_canonical(t.lex.join(t.lex.parts.size() - 1), weak_ec);
  if (!weak_ec && !in_app_folder(weak)) outside(weak);
  throw FileError("Invalid target parent directory: " + system_info::os_error_text(t.error));
}

// "name (n).ext" for the n-th choice of a taken name; the extension is what follows the last dot
// (none for a name whose only dot leads).
std::string numbered(const std::string& name, unsigned n) {
  // For n = 2, "clip.mp4" becomes "clip (2).mp4", "a.tar.gz" becomes "a.tar (2).gz" and ".env"
  // becomes ".env (2)". The first choice is the plain name.
  if (n <= 1) return name;
  const auto dot = name.rfind('.');
  const std::string tag = " (" + std::to_string(n) + ")";
  if (dot == std::string::npos || dot == 0) return name + tag;
  return name.substr(0, dot) + tag + name.substr(dot);
}

// Owns a descriptor and closes it on each way out, exceptions included. Copying is disabled
// because two owners would close the same number twice; a negative value is held but not closed.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Creates `name` in the folder, new: the call fails with EEXIST for any entry there, a link too.
int create_exclusive(int dir, const std::string& name) {
  // Returns 0 or the errno value. The descriptor is closed at once: what matters is the empty file
  // left behind, which holds the name until the job writes it.
  int fd;
  do {
    fd = ::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return errno;
  ::close(fd);
  return 0;
}

[[noreturn]] void create_failed(int err) {
  throw FileError("Failed to create output file: " + system_info::os_error_text(std::error_code(err, std::generic_category())));
}

// Uses lstat, so a link to an empty file does not count and settle() will not remove it.
bool empty_regular(const fs::path& p) {
  struct stat st;
  return ::lstat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0;
}

bool filled_regular(const fs::path& p) {
  struct stat st;
  return ::lstat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
}

// The number of names create_new() tries before giving up, the plain name included.
constexpr unsigned kNameChoices = 10000;

}  // namespace

fs::path require_absolute_path(std::string_view path) {
  if (path.empty() || path.front() != '/') throw FileError("Path must be absolute");
  return fs::path(std::string(path));
}

// An empty or absolute path is returned unchanged, and so is a relative one when the working
// folder cannot be determined.
std::string as_used_from_working_folder(const std::string& path) {
  if (path.empty() || path.front() == '/') return path;
  std::error_code ec;
  const auto absolute = fs::absolute(path, ec);
  return ec ? path : absolute.string();
}

bool path_within(const fs::path& root, const fs::path& path) {
  auto r = root.begin(), p = path.begin();
  for (; r != root.end(); ++r, ++p) {
    // The root "/a/b/" ends in an empty component. Stepping p back cancels the loop's increment,
    // so for "/a/b/c" the walk ends with p still at "c" and the result is true.
    if (r->empty()) {  // a trailing separator
      --p;
      continue;
    }
    if (p == path.end() || *r != *p) return false;
  }
  return true;
}

// Worked out afresh on each call. A folder that does not exist cannot be resolved and is left out,
// so it starts to count as soon as it has been created.
std::vector<fs::path> FileAccess::app_folders() {
  std::vector<std::optional<fs::path>> candidates = {
      platform::app_data_dir(), platform::app_local_data_dir(), platform::app_config_dir(),
      platform::app_cache_dir(), platform::temp_dir(),
  };
  if (auto home = platform::home_dir()) {
    candidates.push_back(*home / "Library" / "Preferences" / "tavro");
    candidates.push_back(*home / ".config" / "tavro");
    candidates.push_back(*home / ".local" / "share" / "tavro");
  }
  if (const char* appdata = std::getenv("APPDATA"); appdata && *appdata && text::is_valid_utf8(appdata))
    candidates.push_back(fs::path(appdata) / "tavro");

  std::vector<fs::path> roots;
  for (const auto& c : candidates) {
    if (!c) continue;
    std::error_code ec;
    if (auto canonical = canonical_of(*c, ec)) roots.push_back(std::move(*canonical));
  }
  return roots;
}

// --- Handing over -------------------------------------------------------------------------------

void FileAccess::picked(const fs::path& path, Picked kind) {
  // The weak form also accepts a file that does not exist yet, such as a name just chosen in a
  // save dialog.
  std::error_code ec;
  fs::path canonical = fs::weakly_canonical(path, ec);
  if (ec) return;
  std::lock_guard lock(mutex_);
  // Chosen again, it is the newest.
  std::erase_if(picks_, [&](const Pick& p) { return p.path == canonical && p.kind == kind; });
  // The newest is at the back, so the limit drops from the front. Entries differ by kind as well
  // as path: one path picked both as input and as save target is held twice.
  picks_.push_back({canonical, kind});
  while (picks_.size() > kPicksKept) picks_.pop_front();
  save_locked();
}

// Grants for this session only: the sets filled here are not part of what save_locked() writes.
void FileAccess::grant(const fs::path& path, bool folder) {
  std::error_code ec;
  fs::path canonical = fs::weakly_canonical(path, ec);
  if (ec) return;
  std::lock_guard lock(mutex_);
  (folder ? session_folders_ : session_files_).insert(std::move(canonical));
}

void FileAccess::made(const fs::path& file) {
  std::error_code ec;
  fs::path canonical = fs::weakly_canonical(file, ec);
  // A file in a folder in_app_folder() accepts is already readable and replaceable there, so it
  // takes no place in the limited list. The test locks mutex_ itself and therefore comes before
  // the lock.
  if (ec || in_app_folder(canonical.parent_path())) return;
  std::lock_guard lock(mutex_);
  // Removed and added again, so a file written repeatedly moves to the newest end and is not held
  // twice.
  std::erase(outputs_, canonical);
  outputs_.push_back(std::move(canonical));
  while (outputs_.size() > kOutputsKept) outputs_.pop_front();
  save_locked();
}

// Loads the grants of an earlier run and sets where later changes are saved. Reading and parsing
// happen before mutex_ is taken. Until this has run, save_locked() writes nothing.
void FileAccess::keep_in(const fs::path& record) {
  std::error_code ec;
  fs::path folder = fs::weakly_canonical(record.parent_path(), ec);
  if (ec) folder = record.parent_path();
  GrantsRecord kept;
  auto log = runtime::log_target("app_lib");
  // symlink_status does not follow a link, so a link in place of the record is not read and the
  // run starts without earlier grants.
  if (fs::symlink_status(record, ec).type() == fs::file_type::regular) {
    const auto size = fs::file_size(record, ec);
    if (!ec && size > kRecordBytesRead) {
      // Far more than the limits can fill: not a record this back end wrote.
      log->warn("Passed over the granted-paths record: {} bytes, more than the {} read", size, kRecordBytesRead);
    } else if (!ec) {
      std::ifstream in(record, std::ios::binary);
      std::string text(kRecordBytesRead, '\0');
      in.read(text.data(), static_cast<std::streamsize>(text.size()));
      // Cut to the bytes actually read. The fixed buffer also bounds the read if the file grew
      // after its size was taken.
      text.resize(static_cast<std::size_t>(in.gcount()));
      kept = read_grants_record(text, kPicksKept);
    }
  }
  if (kept.passed_over)
    log->warn("Passed over the {} oldest entries of the granted-paths record: at most {} are granted", kept.passed_over,
              kPicksKept);
  if (kept.picks.size() > kPicksKept) {
    // The newest are kept, as picked() keeps them.
    log->warn("Passed over the {} oldest entries of the granted-paths record: at most {} are granted",
              kept.picks.size() - kPicksKept, kPicksKept);
    // Entries run from oldest to newest, so the surplus is cut from the front: with a limit of 3,
    // five entries lose the first two.
    kept.picks.erase(kept.picks.begin(), kept.picks.end() - static_cast<std::ptrdiff_t>(kPicksKept));
  }
  if (kept.outputs.size() > kOutputsKept)
    kept.outputs.erase(kept.outputs.begin(), kept.outputs.end() - static_cast<std::ptrdiff_t>(kOutputsKept));
  std::lock_guard lock(mutex_);
  // Stored with the resolved folder, because protects() compares this folder with canonical paths.
  record_ = folder / record.filename();
  record_folder_ = folder;
  record_folders_.push_back(folder);
  for (const auto& k : kept.picks) {
    // Resolved again, since links may have changed since the record was written; an entry that can
    // no longer be resolved is dropped.
    fs::path canonical = fs::weakly_canonical(k.path, ec);
    if (ec) continue;
    picks_.push_back({canonical, k.folder ? Picked::Folder : k.saved ? Picked::SavedFile : Picked::File});
  }
  for (const auto& o : kept.outputs) {
    fs::path canonical = fs::weakly_canonical(o, ec);
    if (!ec) outputs_.push_back(std::move(canonical));
  }
}

void FileAccess::protect_records_in(const fs::path& folder) {
  std::error_code ec;
  fs::path canonical = fs::weakly_canonical(folder, ec);
  // Falls back to the lexical form, so that a folder that cannot be resolved is still protected
  // instead of being skipped.
  if (ec) canonical = folder.lexically_normal();
  std::lock_guard lock(mutex_);
  record_folders_.push_back(std::move(canonical));
}

void FileAccess::save_locked() const {
  // Empty until keep_in() has named a record; grants then live in memory only. The caller holds
  // mutex_.
  if (record_.empty()) return;
  GrantsRecord record;
  for (const auto& p : picks_)
    record.picks.push_back({p.path, p.kind == Picked::Folder, p.kind == Picked::SavedFile});
  record.outputs.assign(outputs_.begin(), outputs_.end());
  try {
    fs::create_directories(record_folder_);
    types::write_file_atomically(record_, write_grants_record(record));
  } catch (const std::exception& e) {
    // The grant holds for this session; only its memory across a restart is lost.
    runtime::log_target("app_lib")->warn("Failed to save the granted paths: {}", e.what());
  }
}

// --- The places ---------------------------------------------------------------------------------

bool FileAccess::protects(const fs::path& p, bool or_above) const {
  std::lock_guard lock(mutex_);
  // With the record in /d/app/rec, that folder and all below it match in either mode, while /d/app
  // matches only with `or_above`. Callers pass true where acting on a parent would also reach the
  // record.
  for (const auto& folder : record_folders_) {
    if (p == folder || within(folder, p)) return true;
    if (or_above && within(p, folder)) return true;
  }
  return false;
}

bool FileAccess::in_app_folder(const fs::path& canonical) const {
  // The lock is needed only for the session folders below, as the application's roots are not
  // shared state.
  for (const auto& root : app_folders())
    if (path_within(root, canonical)) return true;
  std::lock_guard lock(mutex_);
  for (const auto& folder : session_folders_)
    if (within(folder, canonical)) return true;
  return false;
}

bool FileAccess::allows(const fs::path& p) const {
  std::lock_guard lock(mutex_);
  return readable_locked(p);
}

// The caller holds mutex_. A picked folder opens everything below it, whereas a picked file or
// recorded output opens that one path; `p` must be canonical, since the stored paths are compared
// as they are.
bool FileAccess::readable_locked(const fs::path& p) const {
  if (session_files_.count(p)) return true;
  for (const auto& folder : session_folders_)
    if (within(folder, p)) return true;
  for (const auto& pick : picks_)
    if (pick.kind == Picked::Folder ? within(pick.path, p) : pick.path == p) return true;
  return std::find(outputs_.begin(), outputs_.end(), p) != outputs_.end();
}

// `folder` must be canonical. The name has to be a single component, or joining it could lead out
// of the folder that was judged.
bool FileAccess::new_file_allowed(const fs::path& folder, const std::string& name) const {
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) return false;
  if (protects(folder / name, true)) return false;
  if (in_app_folder(folder)) return true;
  std::lock_guard lock(mutex_);
  for (const auto& pick : picks_) {
    if (pick.kind == Picked::Folder) {
      if (within(pick.path, folder)) return true;
      continue;
    }
    // A picked file opens only its own folder, not the folders below it.
    if (pick.path.parent_path() != folder) continue;
    // The user chose this very name in a save dialog.
    if (pick.kind == Picked::SavedFile) {
      // A save pick allows its exact name and nothing beside it, so the stem rule below is skipped
      // for it.
      if (pick.path.filename() == name) return true;
      continue;
    }
    // Beside a picked input: a name the application derives from it (or the user typed), which
    // begins with its stem; never the input itself, never a hidden name.
    const std::string stem = pick.path.stem().string();
    // With clip.mp4 picked, "clip_x4.mp4" and "clip (2).mp4" pass, while "clip.mp4" and
    // "other.mp4" do not.
    if (name.front() != '.' && pick.path.filename() != name && !stem.empty() && name.starts_with(stem)) return true;
  }
  return false;
}

// Marks the output and its companions as being written, so that create_new() does not hand the
// same files to a second job. land() takes the marks off again.
void FileAccess::fly(const NewFile& file) const {
  std::lock_guard lock(mutex_);
  in_flight_.insert(file.path);
  in_flight_.insert(file.companions.begin(), file.companions.end());
}

bool FileAccess::flying(const fs::path& file) const {
  std::lock_guard lock(mutex_);
  return in_flight_.count(file) != 0;
}

void FileAccess::land(const NewFile& file) {
  std::lock_guard lock(mutex_);
  in_flight_.erase(file.path);
  for (const auto& p : file.companions) in_flight_.erase(p);
}

// All must hold: a regular file, empty, recorded among the outputs and not in flight. Without the
// last test, a second job could take the placeholder of one that has not yet written.
bool FileAccess::own_placeholder(int dir, const fs::path& file) const {
  struct stat st;
  if (::fstatat(dir, file.filename().c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) || st.st_size != 0) return false;
  std::lock_guard lock(mutex_);
  return !in_flight_.count(file) && std::find(outputs_.begin(), outputs_.end(), file) != outputs_.end();
}

bool FileAccess::saved_pick_locked(const fs::path& file) const {
  return std::any_of(picks_.begin(), picks_.end(), [&](const Pick& p) { return p.kind == Picked::SavedFile && p.path == file; });
}

// A file may be replaced in the application's folders, when chosen in a save dialog, or when
// recorded as an earlier output. A file picked as input does not qualify.
bool FileAccess::replace_allowed(const fs::path& file) const {
  if (protects(file, true)) return false;
  if (in_app_folder(file.parent_path())) return true;
  std::lock_guard lock(mutex_);
  return saved_pick_locked(file) || std::find(outputs_.begin(), outputs_.end(), file) != outputs_.end();
}

// --- The kinds of access ------------------------------------------------------------------------

fs::path FileAccess::read(std::string_view path, Missing missing) const {
  // The decision is made on the resolved path, so a link inside an allowed folder is judged by
  // where it leads.
  fs::path given = require_absolute_path(path);
  std::error_code ec;
  auto canonical = canonical_of(given, ec);
  if (!canonical) {
    // Outside the places a missing path is refused as any other, so that the answer does not tell
    // whether a file exists there.
    std::error_code weak_ec;
    fs::path weak = fs::weakly_canonical(given, weak_ec);
    if (!weak_ec && (protects(weak, false) || (!in_app_folder(weak) && !allows(weak)))) outside(weak);
    if (missing == Missing::PassThrough) return given;
    throw FileError("Invalid path: " + system_info::os_error_text(ec));
  }
  // The record's folder is tested first, because it may lie inside an application folder that
  // would otherwise permit the read.
  if (protects(*canonical, false) || (!in_app_folder(*canonical) && !allows(*canonical))) outside(*canonical);
  // Returns the resolved path, so the caller opens what was judged and not the spelling it was
  // given.
  return *canonical;
}

fs::path FileAccess::read_folder(std::string_view path) const {
  fs::path given = require_absolute_path(path);
  std::error_code ec;
  auto canonical = canonical_of(given, ec);
  // Missing or not, a folder outside the places gets one answer.
  fs::path place = canonical ? *canonical : fs::weakly_canonical(given, ec);
  // `ec` comes from the last attempt: weakly_canonical clears the error of a missing folder when
  // it succeeds. Listing a folder that contains the record's folder is refused as well.
  if (ec || protects(place, true)) outside(given);
  if (in_app_folder(place)) return place;
  std::lock_guard lock(mutex_);
  for (const auto& pick : picks_)
    if (pick.kind == Picked::Folder && within(pick.path, place)) return place;
  outside(given);
}

fs::path FileAccess::output_folder(std::string_view path) const {
  fs::path given = require_absolute_path(path);
  std::error_code ec;
  auto canonical = canonical_of(given, ec);
  // For an existing folder, a picked file is enough to accept its parent, since new files may be
  // placed beside it. Any other folder goes on to the stricter test in create_folder().
  if (canonical && fs::is_directory(*canonical, ec) && !protects(*canonical, true)) {
    if (in_app_folder(*canonical)) return given;
    std::lock_guard lock(mutex_);
    for (const auto& pick : picks_)
      if (pick.kind == Picked::Folder ? within(pick.path, *canonical) : pick.path.parent_path() == *canonical) return given;
  }
  return create_folder(path);
}

NewFile FileAccess::create_new(std::string_view path, Missing missing,
                               const std::function<fs::path(const fs::path&)>& companion) const {
  // Judges the folder, then the name, and then either returns a replaceable path with `created`
  // false or claims a free name by creating an empty file. Only a result with `created` true is
  // acted on by settle() and discard().
  Target t = split_target(path);
  if (!t.folder) {
    // A folder still missing: outside the places it is refused as any other path.
    const fs::path folder = t.lex.join(t.lex.parts.size() - 1);
    std::error_code weak_ec;
    fs::path weak = fs::weakly_canonical(folder, weak_ec);
    // create_folder() makes nothing: it is called for its refusal, which it raises when the place
    // is not allowed.
    if (!weak_ec) create_folder(weak.string());
    if (missing == Missing::MakeFolder) {
      create_folder(folder.string());
      std::error_code made_ec;
      fs::create_directories(folder, made_ec);
      if (made_ec) throw FileError("Failed to create directory: " + system_info::os_error_text(made_ec));
      // Starts over now that the folder exists. Passing Refuse means a folder that has vanished
      // again ends in an error and not in another round.
      return create_new(path, Missing::Refuse, companion);
    }
    if (missing == Missing::PassThrough) return {t.given, false, {}};
    throw FileError("Invalid target parent directory: " + system_info::os_error_text(t.error));
  }
  const fs::path folder = *t.folder;
  if (protects(folder / t.name, true)) outside(folder / t.name);
  // The application's folders are its own: a file there may be replaced, never through a link.
  // So may a file the user chose in a save dialog, who was asked there.
  bool saved = false;
  {
    std::lock_guard lock(mutex_);
    for (const auto& pick : picks_)
      if (pick.kind == Picked::SavedFile && pick.path == folder / t.name) saved = true;
  }
  if (in_app_folder(folder) || saved) {
    if (is_link(folder / t.name)) throw FileError("Invalid target path: it is a symbolic link");
    // No placeholder is made and `created` is false, so an existing file at this path is not
    // touched by a later discard().
    return {folder / t.name, false, {}};
  }
  if (!new_file_allowed(folder, t.name)) outside(folder);

  // Held for the whole search, so that names are created, examined and removed in this one folder
  // even if its path comes to mean another.
  Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0) create_failed(errno);
  for (unsigned n = 1; n <= kNameChoices; ++n) {
    const std::string name = numbered(t.name, n);
    // Zero means the name is now ours. A taken name moves on to the next number unless it is our
    // own leftover placeholder; any other error would repeat for every name and ends the search.
    if (int err = create_exclusive(dir.get(), name)) {
      // An empty file the application made and recorded for an output is its own placeholder, left
      // by a run that was killed before it wrote: it holds nothing to keep, and the name is the job's.
      if (err == EEXIST && !own_placeholder(dir.get(), folder / name)) continue;
      if (err != EEXIST) create_failed(err);
    }
    NewFile made{folder / name, true, {}};
    if (!companion) {
      fly(made);
      return made;
    }
    // Derived from the name actually obtained, so a numbered output such as "clip (2).mp4" gets a
    // companion of its own.
    const fs::path other = companion(made.path);
    const std::string other_name = other.filename().string();
    // The companion must lie in the same folder and satisfy the same naming rule. The placeholder
    // just made is removed before refusing, or it would be left behind empty.
    if (other.parent_path() != folder || !new_file_allowed(folder, other_name)) {
      ::unlinkat(dir.get(), name.c_str(), 0);
      outside(other);
    }
    if (int err = create_exclusive(dir.get(), other_name)) {
      // The application's own file under the companion's name (the partial file a stopped run of
      // this output kept, which its resume writes again) stays the job's to write.
      struct stat st;
      // An existing companion is taken over only if it is a regular file, may be replaced and is
      // not in use by another job. Its contents are kept.
      if (err == EEXIST && ::fstatat(dir.get(), other_name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
          replace_allowed(other) && !flying(other)) {
        made.companions.push_back(other);
        fly(made);
        return made;
      }
      ::unlinkat(dir.get(), name.c_str(), 0);
      // A neighbour holds the companion's name: it is never written, so the next name is taken.
      if (err == EEXIST) continue;
      create_failed(err);
    }
    made.companions.push_back(other);
    // Marked only once both names are held, so that a failed attempt leaves no mark behind.
    fly(made);
    return made;
  }
  throw FileError("Failed to create output file: no free name beside " + system_info::path_text(folder / t.name));
}

void FileAccess::forget(const fs::path& file) {
  std::lock_guard lock(mutex_);
  const auto before = outputs_.size();
  std::erase(outputs_, file);
  // The record is rewritten only if an entry was really removed.
  if (outputs_.size() != before) save_locked();
}

NewFile FileAccess::create_output(std::string_view path, const std::vector<std::string>& inputs, Missing missing,
                                  const std::function<fs::path(const fs::path&)>& companion) const {
  const fs::path given = require_absolute_path(path);
  // An output that is one of the inputs is returned with `created` false, so neither settle() nor
  // discard() will touch that input.
  for (const auto& input : inputs)
    if (!input.empty() && platform::same_file(given, input)) return {given, false, {}};
  return create_new(path, missing, companion);
}

// Removes the output and its companions, including a companion create_new() took over. Anything at
// those paths that is not a regular file is left, but its entry is forgotten all the same.
void FileAccess::discard(const NewFile& file) {
  if (!file.created) return;
  land(file);
  std::vector<fs::path> all = file.companions;
  all.push_back(file.path);
  for (const auto& p : all) {
    struct stat st;
    if (::lstat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::unlink(p.c_str());
    forget(p);
  }
}

PendingOutput::~PendingOutput() {
  if (settled_) return;
  try {
    // Reached when the job ended without settle(). Exceptions stop here, because one leaving a
    // destructor during unwinding would end the program.
    access_.discard(file_);
  } catch (...) {
  }
}

void PendingOutput::settle() {
  // Set first, so that if settling throws, the destructor does not go on to delete a finished
  // output.
  settled_ = true;
  access_.settle(file_);
}

void FileAccess::settle(const NewFile& file) {
  if (!file.created) return;
  // The marks come off before the files are examined, as the job has finished writing.
  land(file);
  std::vector<fs::path> all = file.companions;
  all.push_back(file.path);
  for (const auto& p : all) {
    // A file with content is recorded as an output, which makes it readable and replaceable later.
    // An empty one is an unused placeholder and is removed; a missing one is left alone.
    if (filled_regular(p)) {
      made(p);
    } else if (empty_regular(p)) {
      ::unlink(p.c_str());
      forget(p);
    }
  }
}

fs::path FileAccess::replace(std::string_view path, Missing missing) const {
  Target t = split_target(path);
  const auto app_place = [this](const fs::path& p) { return in_app_folder(p); };
  if (!t.folder) {
    if (missing == Missing::PassThrough) {
      std::error_code weak_ec;
      fs::path weak = fs::weakly_canonical(t.lex.join(t.lex.parts.size() - 1), weak_ec);
      // Even where a missing folder may pass through, a place outside the application's folders is
      // refused first.
      if (!weak_ec && !in_app_folder(weak)) outside(weak);
      return t.given;
    }
    refuse_missing_folder(t, app_place);
  }
  const fs::path target = *t.folder / t.name;
  // Tested on the canonical folder plus the unresolved name, the same form in which picks and
  // outputs are stored for ordinary files.
  if (!replace_allowed(target)) outside(target);
  // A link as the last component would carry the write to wherever it points.
  if (is_link(target)) throw FileError("Invalid target path: it is a symbolic link");
  return target;
}

fs::path FileAccess::page_write(std::string_view path) const {
  Target t = split_target(path);
  if (!t.folder) refuse_missing_folder(t, [this](const fs::path& p) { return in_app_folder(p); });
  const fs::path target = *t.folder / t.name;
  if (protects(target, true)) outside(target);
  bool saved = false;
  {
    std::lock_guard lock(mutex_);
    // Narrower than replace(): a recorded output alone does not permit this write, only a save
    // pick or an application folder does.
    saved = saved_pick_locked(target);
  }
  if (!saved && !in_app_folder(*t.folder)) outside(target);
  if (is_link(target)) throw FileError("Invalid target path: it is a symbolic link");
  return target;
}

fs::path FileAccess::rename_target(std::string_view path) const {
  Target t = split_target(path);
  if (!t.folder) refuse_missing_folder(t, [this](const fs::path& p) { return in_app_folder(p); });
  const fs::path target = *t.folder / t.name;
  if (protects(target, true)) outside(target);
  struct stat st;
  const bool taken = ::lstat(target.c_str(), &st) == 0;
  // A taken name must be one that may be replaced. A free name may also be one that
  // new_file_allowed() accepts, such as a name beside a picked input.
  if (taken ? !replace_allowed(target) : !(replace_allowed(target) || new_file_allowed(*t.folder, t.name)))
    outside(in_app_folder(*t.folder) ? target : *t.folder);
  // `st` is filled only when lstat succeeded, so `taken` has to be tested first.
  if (taken && S_ISLNK(st.st_mode)) throw FileError("Invalid target path: it is a symbolic link");
  return target;
}

// Judges whether a folder may be created at `path` and returns the path as given; making it is
// left to the caller.
fs::path FileAccess::create_folder(std::string_view path) const {
  fs::path given = require_absolute_path(path);
  Lexical lex = split_absolute(path);
  // Counts the leading components that exist. For "/v/new/sub" with only /v on disk it goes from 3
  // to 2 to 1, and /v becomes the ancestor to judge.
  std::size_t existing = lex.parts.size();
  while (true) {
    fs::path candidate = lex.join(existing);
    struct stat st;
    if (::stat(candidate.c_str(), &st) == 0) break;
    int err = errno;
    // A dangling link: creating through it would land wherever it points.
    if (::lstat(candidate.c_str(), &st) == 0) throw FileError("Invalid path: " + system_info::os_error_text(err));
    // join(0) is "/", so this is reached only when the root itself cannot be examined.
    if (existing == 0) throw FileError("Could not find an existing ancestor for path");
    --existing;
  }
  // Below a missing folder ".." cannot be resolved on disk, so it could climb out of the ancestor.
  if (std::find(lex.parts.begin() + static_cast<std::ptrdiff_t>(existing), lex.parts.end(), "..") != lex.parts.end())
    throw FileError("Invalid path: '..' is not allowed below a folder that does not exist");
  std::error_code ec;
  // The ancestor is resolved through its links, so permission depends on where the new folder
  // would really land.
  auto canonical = canonical_of(lex.join(existing), ec);
  if (!canonical) throw FileError("Invalid path: " + system_info::os_error_text(ec));
  if (protects(*canonical, false)) outside(*canonical);
  bool allowed = in_app_folder(*canonical);
  if (!allowed) {
    std::lock_guard lock(mutex_);
    for (const auto& pick : picks_)
      if (pick.kind == Picked::Folder && within(pick.path, *canonical)) allowed = true;
  }
  if (!allowed) outside(*canonical);
  fs::path created = *canonical;
  for (std::size_t i = existing; i < lex.parts.size(); ++i) created /= lex.parts[i];
  // Tested again with the missing names appended to the resolved ancestor: a protected folder that
  // does not exist yet cannot be recognised from its ancestor alone.
  if (protects(created, false)) outside(created);
  return given;
}

bool FileAccess::record_place_allowed(const fs::path& path) const {
  if (!path.is_absolute()) return false;
  std::error_code ec;
  const fs::path canonical = fs::weakly_canonical(path, ec);
  // The path must already be in resolved form. With /d/x an ordinary folder, "/d/x/../r.json"
  // resolves to "/d/r.json", differs from what was given and is refused, as is a path that runs
  // through a link.
  if (ec || canonical != path) return false;
  if (protects(canonical, false)) return false;
  return in_app_folder(canonical) || allows(canonical);
}

}  // namespace tavro::files
