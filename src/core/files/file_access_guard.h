// The file-access guard: a path that arrives from the page may be touched only when it lies,
// after canonicalisation, inside an allowed root. The roots, built afresh on every check, are
// the application's own folders (data, local data, configuration, cache), the temporary folder,
// the product's folders below the home folder and under $APPDATA, and the files and folders the
// user handed over (dialogs, drops, link downloads; kept across restarts). Neither the whole home
// folder nor the working folder is a root, and the record of the user's grants is out of bounds.
// A missing path outside the roots is refused as an existing one is, so that no answer tells
// whether a file exists there.
//
// Each function throws FileError with the text the page receives.
#pragma once

#include "core/files/path_grants.h"

#include <filesystem>
#include <string_view>
#include <vector>

namespace tavro::files {

// "Path must be absolute" unless the text begins with "/". Touches no file.
std::filesystem::path require_absolute_path(std::string_view path);

// The canonical roots, in order; candidates that do not exist are left out.
std::vector<std::filesystem::path> allowed_roots();

// Whether `root`'s components are a leading run of `path`'s (both canonical).
bool path_within(const std::filesystem::path& root, const std::filesystem::path& path);

// "Path is outside allowed roots: " and the path, unless the canonical `path` lies in a root or
// in a folder (or is a file) the user chose.
void ensure_within_allowed_roots(const PathGrants& grants, const std::filesystem::path& path);

// Whether a clean-up may act on the absolute `path` it read back from one of the back end's own
// records: the path is written as its canonical form (no link on the way, no "..") and lies in a
// root or a grant, outside the back end's records.
bool record_place_allowed(const PathGrants& grants, const std::filesystem::path& path);

// What a resolver does with a path that is missing from a place the page may use (a missing path
// elsewhere is always refused as outside): fail with "Invalid path: ..." / "Invalid target parent
// directory: ...", or answer the path as given, for a tool that reports the missing file itself.
enum class Missing { Refuse, PassThrough };

// An existing file or folder: answers its canonical path, on which the caller then works.
std::filesystem::path resolve_allowed_existing_path(const PathGrants& grants, std::string_view path,
                                                    Missing missing = Missing::Refuse);

// A file about to be written: its folder must exist inside a root. Answers the path as given.
// The last component must be a name (not "." or ".."), and must not be a symbolic link, so
// that a write cannot be sent outside the roots through a link.
std::filesystem::path resolve_allowed_write_target(const PathGrants& grants, std::string_view path,
                                                   Missing missing = Missing::Refuse);

// A file a job or media command is about to write: passes as resolve_allowed_write_target does,
// or as a new file beside a file the user handed over, under a name the application derives from
// it (PathGrants::names_beside) that nothing holds yet: an existing neighbour is never replaced.
// Such a file is granted by itself from then on (and kept in the record), so the page reads back,
// and writes again, exactly what the application made there. Answers the path as given.
std::filesystem::path resolve_allowed_output_target(PathGrants& grants, std::string_view path,
                                                    Missing missing = Missing::Refuse);

// A job's output folder: as resolve_allowed_new_path, or an existing folder that holds a file the
// user handed over (the job's output file must then pass resolve_allowed_output_target itself).
std::filesystem::path resolve_allowed_output_folder(const PathGrants& grants, std::string_view path);

// A folder about to be created: its nearest existing ancestor must lie inside a root, and the
// missing part below it may hold neither ".." nor a dangling link. Answers the path as given.
std::filesystem::path resolve_allowed_new_path(const PathGrants& grants, std::string_view path);

}  // namespace tavro::files
