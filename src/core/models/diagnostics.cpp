/*
 * Joins text and newline into one buffer, hands it to stderr in one write, then flushes.
 */
#include "core/models/diagnostics.h"

#include <cstdio>
#include <string>

namespace tavro::models {

void diagnostic_line(std::string_view line) {
  std::string text(line);
  text.push_back('\n');
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

}  // namespace tavro::models
