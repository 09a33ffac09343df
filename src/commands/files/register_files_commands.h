// The file, dialog, project and checkpoint commands, registered in the command table.
#pragma once

#include "commands/surface/command_table.h"

namespace tavro::files {

// create_dir, rename_file, delete_file, write_json_file, open_path, open_path_in_file_manager,
// check_projects_existence, select_video_file, select_output_directory, select_temp_directory,
// pick_custom_model_source, create_project, open_project, copy_file_to_checkpoint,
// delete_checkpoint_files, finalize_partial_output, get_latest_partial_output.
void register_files_commands(surface::CommandTable& table);

}  // namespace tavro::files
