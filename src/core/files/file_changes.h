// The page's file and folder changes, on paths the command layer checked with the file access
// model (the kind each needs stands beside it); each throws FileError with the text the page receives.
#pragma once

#include <filesystem>
#include <string_view>

namespace tavro::files {

// create_dir: the folder and every missing folder above it (FileAccess::create_folder).
void create_dir(const std::filesystem::path& folder);
// rename_file: moves `source` (FileAccess::replace) to `destination` (FileAccess::rename_target).
// A destination that was free is never written over, also when a file appears there meanwhile
// ("File exists"); one that was taken is replaced. Copy and delete when a rename cannot.
void rename_file(const std::filesystem::path& source, const std::filesystem::path& destination);
// delete_file: removes one file (FileAccess::replace).
void delete_file(const std::filesystem::path& file);
// write_json_file: writes the text unchanged as the whole file (FileAccess::page_write), through a
// temporary file renamed over it, so a failed write (a full disk) leaves the earlier file whole.
void write_json_file(const std::filesystem::path& file, std::string_view content);

}  // namespace tavro::files
