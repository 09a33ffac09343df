/*
 * Reads a JSON integer as a signed 64-bit value and fails on other kinds.
 */
#include "types/record_values.h"

#include <limits>

namespace tavro::types {

std::int64_t read_i64(const json::View& v) {
  switch (v.kind()) {
    case json::Kind::Unsigned:
      // Checked before the cast, so 9223372036854775808 fails instead of turning negative.
      if (v.unsigned_value() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) json::fail_value(v, "i64");
      return static_cast<std::int64_t>(v.unsigned_value());
    case json::Kind::Negative: return v.negative_value();
    default: json::fail_type(v, "i64");
  }
}

}  // namespace tavro::types
