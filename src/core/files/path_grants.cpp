/*
 * Holds the paths the user granted and answers whether a given path is covered. Grants are made
 * canonical and kept in two sets, single files and whole folders; remember also queues them,
 * oldest first, and rewrites the record once keep_in has attached one. Queries compare paths
 * lexically, so callers must pass canonical ones. One mutex guards this state, and the methods
 * ending in _locked expect it to be held.
 */
#include "core/files/path_grants.h"

#include "base/runtime/log_facility.h"
#include "core/files/path_grants_record.h"
#include "types/atomic_file.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <vector>

namespace tavro::files {

namespace fs = std::filesystem;

namespace {

// Purely lexical. Against /a/b, the path /a/b/c gives c and lies within, while /a/bc gives ../bc
// and does not; the folder itself gives "." and counts as within. An empty result means no
// relative path exists, as between an absolute and a relative one.
bool within(const fs::path& folder, const fs::path& p) {
  auto rel = p.lexically_relative(folder);
  return !rel.empty() && *rel.begin() != "..";
}

}  // namespace

void PathGrants::add_locked(const fs::path& canonical, bool recursive) {
  (recursive ? folders_ : files_).insert(canonical);
}

void PathGrants::grant(const fs::path& path, bool recursive) {
  std::error_code ec;
  // Links in the part of the path that exists are resolved, and the rest may be missing. If this
  // fails, nothing is granted.
  fs::path canonical = fs::weakly_canonical(path, ec);
  if (ec) return;
  std::lock_guard lock(mutex_);
  add_locked(canonical, recursive);
}

void PathGrants::remember(const fs::path& path, bool recursive) {
  std::error_code ec;
  fs::path canonical = fs::weakly_canonical(path, ec);
  if (ec) return;
  std::lock_guard lock(mutex_);
  add_locked(canonical, recursive);
  // Chosen again, it is the newest.
  std::erase_if(remembered_, [&](const Remembered& r) { return r.path == canonical && r.recursive == recursive; });
  // Past the limit the oldest entries leave the record only; files_ and folders_ still grant them
  // for this session.
  remembered_.push_back({canonical, recursive});
  while (remembered_.size() > kRememberedLimit) remembered_.pop_front();
  save_locked();
}

bool PathGrants::allows(const fs::path& p) const {
  std::lock_guard lock(mutex_);
  if (files_.count(p)) return true;
  for (const auto& folder : folders_)
    if (within(folder, p)) return true;
  return false;
}

bool PathGrants::holds_file_in(const fs::path& folder) const {
  std::lock_guard lock(mutex_);
  return std::any_of(files_.begin(), files_.end(), [&](const fs::path& f) { return f.parent_path() == folder; });
}

bool PathGrants::names_beside(const fs::path& folder, const std::string& name) const {
  if (name.empty() || name.front() == '.' || name.find('/') != std::string::npos) return false;
  std::lock_guard lock(mutex_);
  for (const auto& f : files_) {
    if (f.parent_path() != folder || f.filename() == name) continue;
    const std::string stem = f.stem().string();
    // With clip.mp4 granted, clip_2x.mp4 passes and other.mp4 does not. An empty stem would match
    // every name, hence the test.
    if (!stem.empty() && name.starts_with(stem)) return true;
  }
  return false;
}

void PathGrants::keep_in(const fs::path& record) {
  std::error_code ec;
  fs::path folder = fs::weakly_canonical(record.parent_path(), ec);
  if (ec) folder = record.parent_path();
  std::vector<GrantedPath> kept;
  auto log = runtime::log_target("app_lib");
  // symlink_status does not follow links, so a link at the record's place is not read, nor is a
  // folder or a missing file.
  if (fs::symlink_status(record, ec).type() == fs::file_type::regular) {
    const auto size = fs::file_size(record, ec);
    if (!ec && size > kRecordBytesRead) {
      // Far more than the remembered limit can fill: not a record this back end wrote.
      log->warn("Passed over the granted-paths record: {} bytes, more than the {} read", size, kRecordBytesRead);
    } else if (!ec) {
      std::ifstream in(record, std::ios::binary);
      std::string text(kRecordBytesRead, '\0');
      in.read(text.data(), static_cast<std::streamsize>(text.size()));
      // The buffer has the size of the full limit; without this cut, trailing NUL bytes would
      // reach the parser.
      text.resize(static_cast<std::size_t>(in.gcount()));
      kept = read_grants_record(text);
    }
  }
  if (kept.size() > kRememberedLimit) {
    // The newest are kept, as remember() keeps them.
    log->warn("Passed over the {} oldest entries of the granted-paths record: at most {} are granted",
              kept.size() - kRememberedLimit, kRememberedLimit);
    // The list is oldest first, so of 620 entries the first 120 go.
    kept.erase(kept.begin(), kept.end() - static_cast<std::ptrdiff_t>(kRememberedLimit));
  }
  std::lock_guard lock(mutex_);
  record_ = folder / record.filename();
  record_folder_ = folder;
  record_folders_.push_back(folder);
  for (const auto& k : kept) {
    fs::path canonical = fs::weakly_canonical(k.path, ec);
    if (ec) continue;
    add_locked(canonical, k.folder);
    remembered_.push_back({canonical, k.folder});
  }
  while (remembered_.size() > kRememberedLimit) remembered_.pop_front();
}

void PathGrants::protect_records_in(const fs::path& folder) {
  std::error_code ec;
  fs::path canonical = fs::weakly_canonical(folder, ec);
  if (ec) canonical = folder.lexically_normal();
  std::lock_guard lock(mutex_);
  record_folders_.push_back(std::move(canonical));
}

bool PathGrants::protects(const fs::path& p, bool or_above) const {
  std::lock_guard lock(mutex_);
  for (const auto& folder : record_folders_) {
    if (p == folder || within(folder, p)) return true;
    // With the arguments swapped, this asks whether a folder of records lies below p.
    if (or_above && within(p, folder)) return true;
  }
  return false;
}

void PathGrants::save_locked() const {
  // Until keep_in attaches a record, remember grants for the session only.
  if (record_.empty()) return;
  std::vector<GrantedPath> list;
  for (const auto& r : remembered_) list.push_back({r.path, r.recursive});
  try {
    fs::create_directories(record_folder_);
    types::write_file_atomically(record_, write_grants_record(list));
  } catch (const std::exception& e) {
    // The grant holds for this session; only its memory across a restart is lost.
    runtime::log_target("app_lib")->warn("Failed to save the granted paths: {}", e.what());
  }
}

}  // namespace tavro::files
