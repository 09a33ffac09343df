/*
 * Lower-cases text in two ways: pure ASCII takes a short path without ICU, and anything else is
 * repaired to valid UTF-8 and mapped by ICU. If ICU fails, the repaired text comes back with its
 * case unchanged.
 */
#include "core/models/text_case.h"
#include "base/text/ascii.h"
#include "base/text/utf8.h"

#include <unicode/ucasemap.h>

#include <climits>
#include <memory>

namespace tavro::models {

std::string unicode_lower(std::string_view utf8) {
  bool ascii = true;
  for (unsigned char c : utf8) {
    if (c >= 0x80) {
      ascii = false;
      break;
    }
  }
  if (ascii) return text::ascii_lower(utf8);
  const std::string valid = text::lossy_utf8(utf8);
  // ICU takes 32-bit lengths; this bound keeps the doubled buffer size below INT32_MAX.
  if (valid.size() > INT32_MAX / 3) return valid;
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UCaseMap, decltype(&ucasemap_close)> root(ucasemap_open("", 0, &status), ucasemap_close);
  if (U_FAILURE(status) || !root) return valid;
  // Lower-casing rarely changes the length much; a buffer too small is reported with the length needed.
  std::string out(valid.size() * 2 + 4, '\0');
  int32_t length = ucasemap_utf8ToLower(root.get(), out.data(), static_cast<int32_t>(out.size()), valid.data(),
                                        static_cast<int32_t>(valid.size()), &status);
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    // ICU functions return at once when handed a failure status, so it must be cleared before the
    // second attempt.
    status = U_ZERO_ERROR;
    out.resize(static_cast<std::size_t>(length));
    length = ucasemap_utf8ToLower(root.get(), out.data(), length, valid.data(), static_cast<int32_t>(valid.size()),
                                  &status);
  }
  if (U_FAILURE(status)) return valid;
  out.resize(static_cast<std::size_t>(length));
  return out;
}

}  // namespace tavro::models
