// The failure of a file operation, with the text the page receives ("Path is outside allowed
// roots: ...", "Failed to write custom model manifest: ...").
#pragma once

#include <stdexcept>

namespace tavro::files {

class FileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace tavro::files
