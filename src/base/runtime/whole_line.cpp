#include "base/runtime/whole_line.h"

#include <string>

namespace tavro::runtime {

void write_whole_line(std::FILE* stream, std::string_view line) {
  std::string text(line);
  text += '\n';
  ::flockfile(stream);
  // What other threads left in the buffer goes first, so that the line starts a write of its own.
  std::fflush(stream);
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
  ::funlockfile(stream);
}

}  // namespace tavro::runtime
