#include "core/models/text_case.h"
#include "base/text/ascii.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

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
  icu::UnicodeString text = icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
  text.toLower(icu::Locale::getRoot());
  std::string out;
  text.toUTF8String(out);
  return out;
}

}  // namespace tavro::models
