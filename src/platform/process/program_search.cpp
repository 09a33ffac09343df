/*
 * Walks the search list from left to right and tests each candidate on disk, stopping at the first
 * match.
 */
#include "platform/process/program_search.h"

#include <sys/stat.h>
#include <unistd.h>

namespace tavro::process {

std::optional<std::filesystem::path> find_program(const std::string& name, const std::string& path_list) {
  if (name.find('/') != std::string::npos) return std::filesystem::path(name);
  if (name.empty()) return std::nullopt;
  std::size_t start = 0;
  // `<=` lets an empty last entry count: for "/a:" the second turn starts at 3, the list's size,
  // and tries the current folder.
  while (start <= path_list.size()) {
    std::size_t end = path_list.find(kPathListSeparator, start);
    if (end == std::string::npos) end = path_list.size();
    std::string folder = path_list.substr(start, end - start);
    std::string candidate = (folder.empty() ? std::string(".") : folder) + "/" + name;
    struct stat st {};
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
      return std::filesystem::path(candidate);
    start = end + 1;
  }
  return std::nullopt;
}

}  // namespace tavro::process
