// The entry points of ICU's common library used for Unicode case mapping and charset conversion, opened on the first call.
// ICU renames its C functions by version (ucasemap_open becomes ucasemap_open_72), and so do the
// definitions and look-ups here through the same header.
#include <unicode/ucasemap.h>
#include <unicode/ucnv.h>

#include "platform/lazy/lazy_library.h"

namespace {
tavro::lazy::LazyLibrary& icu_library() {
  static tavro::lazy::LazyLibrary library(TAVRO_ICU_SONAME);
  return library;
}
}  // namespace

TAVRO_LAZY_FORWARD(icu_library(), UCaseMap*, (*status = U_MISSING_RESOURCE_ERROR, nullptr), ucasemap_open,
                   (const char* locale, uint32_t options, UErrorCode* status), (locale, options, status))
TAVRO_LAZY_FORWARD(icu_library(), void, , ucasemap_close, (UCaseMap * map), (map))
TAVRO_LAZY_FORWARD(icu_library(), int32_t, (*status = U_MISSING_RESOURCE_ERROR, 0), ucasemap_utf8ToLower,
                   (const UCaseMap* map, char* dest, int32_t capacity, const char* src, int32_t length, UErrorCode* status),
                   (map, dest, capacity, src, length, status))
TAVRO_LAZY_FORWARD(icu_library(), UConverter*, (*status = U_MISSING_RESOURCE_ERROR, nullptr), ucnv_open,
                   (const char* name, UErrorCode* status), (name, status))
TAVRO_LAZY_FORWARD(icu_library(), void, , ucnv_close, (UConverter * converter), (converter))
TAVRO_LAZY_FORWARD(icu_library(), int32_t, (*status = U_MISSING_RESOURCE_ERROR, 0), ucnv_convert,
                   (const char* to, const char* from, char* target, int32_t capacity, const char* source, int32_t length,
                    UErrorCode* status),
                   (to, from, target, capacity, source, length, status))
