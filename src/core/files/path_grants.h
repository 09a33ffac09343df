// Paths the user handed to the application through a dialog, a drop or a link download; page
// access to files outside the application's folders is limited to these. What the user handed
// over is also kept in the back end's own record in the profile, so that restored work keeps
// working after a restart; the page can neither grant a path itself nor write that record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace tavro::files {

class PathGrants {
 public:
  // At most this many remembered paths are kept in the record; the oldest go first.
  static constexpr std::size_t kRememberedLimit = 500;
  // A record larger than this is not read (the limit's paths fit many times over).
  static constexpr std::uintmax_t kRecordBytesRead = 8u << 20;

  // Grants one file, or a folder with everything below it, for this session.
  void grant(const std::filesystem::path& path, bool recursive);
  // Grants as `grant` does and keeps the grant in the record (when one is attached): for paths
  // the user chose, never for a path the page names.
  void remember(const std::filesystem::path& path, bool recursive);
  bool allows(const std::filesystem::path& canonical_path) const;

  // Whether a file granted by itself lies directly in `canonical_folder`.
  bool holds_file_in(const std::filesystem::path& canonical_folder) const;
  // Whether `name` is one the application derives for a new file beside a file granted by itself
  // in `canonical_folder`: it begins with that file's stem, is not that file, and is not hidden.
  bool names_beside(const std::filesystem::path& canonical_folder, const std::string& name) const;

  // Attaches the record file: grants what it holds now, and rewrites it on every `remember`.
  // A record that cannot be read or holds no valid list grants nothing.
  void keep_in(const std::filesystem::path& record);

  // Keeps the page out of `folder` as out of the record's own: it holds other records the back end
  // writes and later acts on (the run ledgers).
  void protect_records_in(const std::filesystem::path& folder);

  // Whether a page's file operation on `canonical_path` would touch a record: the path is or lies in
  // a folder of records or, with `or_above`, is one of the folders above one (a removal or rename
  // of such a folder would take the records with it; a rename onto it would put another folder in
  // its place).
  bool protects(const std::filesystem::path& canonical_path, bool or_above) const;

 private:
  struct Remembered {
    std::filesystem::path path;
    bool recursive = false;
  };
  void add_locked(const std::filesystem::path& canonical, bool recursive);
  void save_locked() const;

  mutable std::mutex mutex_;
  std::set<std::filesystem::path> files_;
  std::set<std::filesystem::path> folders_;
  std::deque<Remembered> remembered_;  // oldest first
  std::filesystem::path record_;
  std::filesystem::path record_folder_;  // canonical
  std::vector<std::filesystem::path> record_folders_;  // canonical: the record's and protect_records_in's
};

}  // namespace tavro::files
