// One line to a standard stream that the log's console sink writes to from other threads as well.
#pragma once

#include <cstdio>
#include <string_view>

namespace tavro::runtime {

// Writes `line` and a line feed to `stream` as one piece and flushes it: no other thread's output
// comes between them, and the text reaches the stream's file in a single write when it fits the
// stream's buffer. Stream operators flush a line in parts (the text, then its end), between which
// another thread's log line can land. A line that a program reading the stream parses goes out
// this way.
void write_whole_line(std::FILE* stream, std::string_view line);

}  // namespace tavro::runtime
