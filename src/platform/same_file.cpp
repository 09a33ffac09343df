/*
 * Decides whether two paths name one file, so a caller can refuse to write over its input.
 * input_at_output tests each input with same_file and returns the first match.
 */
#include "platform/same_file.h"

#include <sys/stat.h>

#include <system_error>

namespace tavro::platform {

namespace fs = std::filesystem;

bool same_file(const fs::path& a, const fs::path& b) {
  if (a.empty() || b.empty()) return false;
  struct stat sa {}, sb {};
  // stat follows links, so equal device and inode also match hard and symbolic links.
  if (::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0) return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  std::error_code ea, eb;
  // Reached when either stat fails, typically because the output does not exist yet;
  // weakly_canonical accepts a missing tail.
  const fs::path ra = fs::weakly_canonical(fs::absolute(a, ea), ea);
  const fs::path rb = fs::weakly_canonical(fs::absolute(b, eb), eb);
  return !ea && !eb && ra == rb;
}

std::optional<fs::path> input_at_output(const fs::path& output, const std::vector<fs::path>& inputs) {
  for (const fs::path& input : inputs)
    if (same_file(output, input)) return input;
  return std::nullopt;
}

std::string output_is_input_text(const fs::path& output, const fs::path& input) {
  return "the output " + output.string() + " is the input file " + input.string() +
         "; choose another output name or folder";
}

}  // namespace tavro::platform
