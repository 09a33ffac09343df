// The record of what the user handed over and what the application made, in the application's
// data folder: {"paths": [{"path": "/abs/path", "folder": true, "saved": true}, ...],
// "outputs": [{"path": "/abs/file"}, ...]}, each list oldest first. "saved" marks a file chosen in
// a save dialog. A record of the earlier form holds only "paths", the outputs mixed in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tavro::files {

struct GrantedPath {
  std::filesystem::path path;
  bool folder = false;
  bool saved = false;
  bool operator==(const GrantedPath&) const = default;
};

struct GrantsRecord {
  std::vector<GrantedPath> picks;
  std::vector<std::filesystem::path> outputs;
  // Of a record of the earlier form: the oldest entries left out before the split (see below).
  std::size_t passed_over = 0;
  bool operator==(const GrantsRecord&) const = default;
};

// The record's place in the application data folder; its folder holds nothing else.
std::filesystem::path grants_record_file(const std::filesystem::path& app_data_dir);

// The valid entries of a record's text (absolute paths only); malformed text yields none. A record
// of the earlier form is split: a file whose name begins with the stem of a file picked before it
// in the same folder (and is not that file) is an output the application made beside the pick. Only
// its newest `earlier_form_kept` entries are read, as the back end that wrote it granted no more;
// the split compares each entry with the picks before it, so the bound also bounds its work.
GrantsRecord read_grants_record(const std::string& text, std::size_t earlier_form_kept = SIZE_MAX);
std::string write_grants_record(const GrantsRecord& record);

}  // namespace tavro::files
