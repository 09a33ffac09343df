// Which kind of file access each command that takes a path asks of the file access model
// (core/files/file_access.h), one row per path argument: the table a reviewer reads to see where a
// page-named path can reach. A command with a path argument that is missing here fails the table
// test (tests/app/command_access_test.cpp).
#pragma once

#include <string_view>
#include <vector>

namespace tavro::app {

enum class AccessKind {
  Read,          // FileAccess::read: the application's folders, picks, outputs
  ReadFolder,    // FileAccess::read_folder: the application's folders or under a picked folder
  NewFile,       // FileAccess::create_output / create_new: a new file, the next free name when taken
  JobOutput,     // a job's folder (FileAccess::output_folder) and new output with its partial file
  Replace,       // FileAccess::replace: an output the application made, a save pick, its folders
  RenameTarget,  // FileAccess::rename_target: a new file, or one Replace allows
  PageWrite,     // FileAccess::page_write: the application's folders and save picks only
  CreateFolder,  // FileAccess::create_folder
  OwnFolderName, // a name the command itself confines to one of the application's folders
  Url,           // a link the command fetches (a local file named as a link asks Read)
  PathText,      // only path text is worked out (joined, resolved); no file is touched
  Unchecked,     // handed to the desktop's opener as it is: the file is shown, never read or written
                 // by the back end (the attribution document lies in the resource folder)
};

struct CommandAccess {
  std::string_view command;
  std::string_view argument;  // as the page names it ("request.input_file", "params.dest_path")
  AccessKind kind;
};

// Every row, in the command registry's order of families.
const std::vector<CommandAccess>& command_access_table();

}  // namespace tavro::app
