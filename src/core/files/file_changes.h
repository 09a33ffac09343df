// The page's file and folder changes: each passes every path through the file-access guard first
// and throws FileError with the text the page receives.
#pragma once

#include "core/files/path_grants.h"

#include <string_view>

namespace tavro::files {

// create_dir: the folder and every missing folder above it.
void create_dir(const PathGrants& grants, std::string_view path);
// rename_file: moves a file over the destination; copy and delete when a rename cannot.
void rename_file(const PathGrants& grants, std::string_view from, std::string_view to);
// delete_file: removes one file.
void delete_file(const PathGrants& grants, std::string_view path);
// write_json_file: writes the text unchanged as the whole file, through a temporary file renamed
// over it, so a failed write (a full disk) leaves the earlier file whole.
void write_json_file(const PathGrants& grants, std::string_view path, std::string_view content);

}  // namespace tavro::files
