// The page's file and folder operations. The four that change files pass every path through
// the file-access guard first; the two that open paths only need the path to exist. Each
// throws surface::CommandError with the text the page receives.
#pragma once

#include "commands/surface/path_grants.h"
#include "commands/surface/shell_services.h"

#include <string_view>

namespace tavro::files {

// create_dir: the folder and every missing folder above it.
void create_dir(const surface::PathGrants& grants, std::string_view path);
// rename_file: moves a file over the destination; copy and delete when a rename cannot.
void rename_file(const surface::PathGrants& grants, std::string_view from, std::string_view to);
// delete_file: removes one file.
void delete_file(const surface::PathGrants& grants, std::string_view path);
// write_json_file: writes the text unchanged as the whole file, through a temporary file renamed
// over it, so a failed write (a full disk) leaves the earlier file whole.
void write_json_file(const surface::PathGrants& grants, std::string_view path, std::string_view content);
// open_path: hands the path to the system's default handler as one literal argument.
void open_path(surface::Opener& opener, std::string_view path);
// open_path_in_file_manager: shows the folder, or a file's folder, in the file manager.
void open_path_in_file_manager(surface::Opener& opener, std::string_view path);

}  // namespace tavro::files
