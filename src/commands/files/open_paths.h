// Showing paths with the shell's opener: the page's open_path and open_path_in_file_manager, and
// the custom-model folder. Each throws surface::CommandError with the text the page receives.
#pragma once

#include "commands/surface/shell_services.h"

#include <filesystem>
#include <string_view>

namespace tavro::files {

// open_path: hands the path to the system's default handler as one literal argument.
void open_path(surface::Opener& opener, std::string_view path);
// open_path_in_file_manager: shows the folder, or a file's folder, in the file manager.
void open_path_in_file_manager(surface::Opener& opener, std::string_view path);
// Creates the folder and shows it in the file manager.
void open_custom_models_folder(surface::Opener& opener, const std::filesystem::path& folder);

}  // namespace tavro::files
