// The code points that a debug rendering of a string writes as \u{h}: characters that are not
// printable and grapheme extenders (combining marks). Sorted, non-overlapping ranges.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tavro::json {

struct CodeRange {
  std::uint32_t first;
  std::uint32_t last;
};

extern const CodeRange kEscapedRanges[];
extern const std::size_t kEscapedRangeCount;

}  // namespace tavro::json
