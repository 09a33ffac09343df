#include "core/files/file_access_guard.h"
#include "base/text/utf8.h"

#include "platform/known_folders.h"
#include "platform/system_info/os_text.h"
#include "core/files/file_error.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string>

namespace tavro::files {

namespace fs = std::filesystem;

namespace {

// The path's components with empty and "." components dropped, as the lexical walk sees them.
struct Lexical {
  std::vector<std::string> parts;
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
    i = j + 1;
  }
  return lex;
}

std::optional<fs::path> canonical_of(const fs::path& p, std::error_code& ec) {
  fs::path c = fs::canonical(p, ec);
  if (ec) return std::nullopt;
  return c;
}

[[noreturn]] void outside(const fs::path& path) {
  throw FileError("Path is outside allowed roots: " + system_info::path_text(path));
}

bool in_a_root(const fs::path& canonical) {
  for (const auto& root : allowed_roots())
    if (path_within(root, canonical)) return true;
  return false;
}

bool allowed_place(const PathGrants& grants, const fs::path& canonical) {
  if (grants.protects(canonical, false)) return false;
  for (const auto& root : allowed_roots())
    if (path_within(root, canonical)) return true;
  return grants.allows(canonical);
}

// For a path that does not resolve: "outside" unless the part of it that exists, with links
// resolved, lies in a root or a grant.
void refuse_unless_allowed(const PathGrants& grants, const fs::path& path) {
  std::error_code ec;
  fs::path weak = fs::weakly_canonical(path, ec);
  if (ec) return;
  if (!allowed_place(grants, weak)) outside(weak);
}

}  // namespace

fs::path require_absolute_path(std::string_view path) {
  if (path.empty() || path.front() != '/') throw FileError("Path must be absolute");
  return fs::path(std::string(path));
}

std::vector<fs::path> allowed_roots() {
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

bool path_within(const fs::path& root, const fs::path& path) {
  auto r = root.begin(), p = path.begin();
  for (; r != root.end(); ++r, ++p) {
    if (r->empty()) {  // a trailing separator
      --p;
      continue;
    }
    if (p == path.end() || *r != *p) return false;
  }
  return true;
}

bool record_place_allowed(const PathGrants& grants, const fs::path& path) {
  if (!path.is_absolute()) return false;
  std::error_code ec;
  const fs::path canonical = fs::weakly_canonical(path, ec);
  if (ec || canonical != path) return false;
  return allowed_place(grants, canonical);
}

void ensure_within_allowed_roots(const PathGrants& grants, const fs::path& path) {
  // The record of what the user granted is the back end's alone.
  if (grants.protects(path, false)) outside(path);
  for (const auto& root : allowed_roots())
    if (path_within(root, path)) return;
  if (grants.allows(path)) return;
  outside(path);
}

fs::path resolve_allowed_existing_path(const PathGrants& grants, std::string_view path, Missing missing) {
  fs::path given = require_absolute_path(path);
  std::error_code ec;
  auto canonical = canonical_of(given, ec);
  if (!canonical) {
    // Outside the roots a missing path is refused as any other, so that the answer does not tell
    // whether a file exists there.
    refuse_unless_allowed(grants, given);
    if (missing == Missing::PassThrough) return given;
    throw FileError("Invalid path: " + system_info::os_error_text(ec));
  }
  ensure_within_allowed_roots(grants, *canonical);
  return *canonical;
}

fs::path resolve_allowed_write_target(const PathGrants& grants, std::string_view path, Missing missing) {
  fs::path given = require_absolute_path(path);
  Lexical lex = split_absolute(path);
  if (lex.parts.empty() || lex.parts.back() == "..") throw FileError("Invalid target path");
  const std::string& name = lex.parts.back();
  std::error_code ec;
  auto parent = canonical_of(lex.join(lex.parts.size() - 1), ec);
  if (!parent) {
    refuse_unless_allowed(grants, lex.join(lex.parts.size() - 1));
    if (missing == Missing::PassThrough) return given;
    throw FileError("Invalid target parent directory: " + system_info::os_error_text(ec));
  }

  bool allowed = false;
  for (const auto& root : allowed_roots())
    if (path_within(root, *parent)) allowed = true;
  if (!allowed && !grants.allows(*parent) && !grants.allows(*parent / name)) outside(*parent);
  // Neither into the grants record's folder nor onto it or a folder above it.
  if (grants.protects(*parent / name, true)) outside(*parent / name);

  // A link as the last component would carry the write to wherever it points.
  struct stat st;
  if (::lstat((*parent / name).c_str(), &st) == 0 && S_ISLNK(st.st_mode))
    throw FileError("Invalid target path: it is a symbolic link");
  return given;
}

fs::path resolve_allowed_output_target(PathGrants& grants, std::string_view path, Missing missing) {
  fs::path given = require_absolute_path(path);
  Lexical lex = split_absolute(path);
  if (lex.parts.empty() || lex.parts.back() == "..") return resolve_allowed_write_target(grants, path, missing);
  const std::string& name = lex.parts.back();
  std::error_code ec;
  auto parent = canonical_of(lex.join(lex.parts.size() - 1), ec);
  if (!parent || in_a_root(*parent) || grants.allows(*parent) || grants.allows(*parent / name) ||
      grants.protects(*parent / name, true) || !grants.names_beside(*parent, name))
    return resolve_allowed_write_target(grants, path, missing);
  // Beside a file the user handed over only a new file may be made: a neighbour is not the page's.
  struct stat st;
  if (::lstat((*parent / name).c_str(), &st) == 0 || errno != ENOENT) outside(*parent / name);
  grants.remember(*parent / name, false);
  return given;
}

fs::path resolve_allowed_output_folder(const PathGrants& grants, std::string_view path) {
  fs::path given = require_absolute_path(path);
  std::error_code ec;
  auto canonical = canonical_of(given, ec);
  if (canonical && fs::is_directory(*canonical, ec) && grants.holds_file_in(*canonical) && !grants.protects(*canonical, true))
    return given;
  return resolve_allowed_new_path(grants, path);
}

fs::path resolve_allowed_new_path(const PathGrants& grants, std::string_view path) {
  fs::path given = require_absolute_path(path);
  Lexical lex = split_absolute(path);
  std::size_t existing = lex.parts.size();
  while (true) {
    fs::path candidate = lex.join(existing);
    struct stat st;
    if (::stat(candidate.c_str(), &st) == 0) break;
    int err = errno;
    // A dangling link: creating through it would land wherever it points.
    if (::lstat(candidate.c_str(), &st) == 0) throw FileError("Invalid path: " + system_info::os_error_text(err));
    if (existing == 0) throw FileError("Could not find an existing ancestor for path");
    --existing;
  }
  // Below a missing folder ".." cannot be resolved on disk, so it could climb out of the ancestor.
  if (std::find(lex.parts.begin() + static_cast<std::ptrdiff_t>(existing), lex.parts.end(), "..") != lex.parts.end())
    throw FileError("Invalid path: '..' is not allowed below a folder that does not exist");
  std::error_code ec;
  auto canonical = canonical_of(lex.join(existing), ec);
  if (!canonical) throw FileError("Invalid path: " + system_info::os_error_text(ec));
  ensure_within_allowed_roots(grants, *canonical);
  fs::path created = *canonical;
  for (std::size_t i = existing; i < lex.parts.size(); ++i) created /= lex.parts[i];
  if (grants.protects(created, false)) outside(created);
  return given;
}

}  // namespace tavro::files
