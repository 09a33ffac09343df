// libarchive's entry points, opened on the first call.
#include <archive.h>
#include <archive_entry.h>

#include "platform/lazy/lazy_library.h"

namespace {
// The function-local static is constructed once, even when threads race for it, and all forwarders
// here share it, so libarchive is opened at most once.
tavro::lazy::LazyLibrary& archive_library() {
  static tavro::lazy::LazyLibrary library(TAVRO_ARCHIVE_SONAME);
  return library;
}
}  // namespace

// The parameter and argument lists come in parentheses so that their commas don't split them into
// further macro arguments.
#define ARCHIVE_FORWARD(ret, fallback, name, params, args) \
  TAVRO_LAZY_FORWARD(archive_library(), ret, fallback, name, params, args)
// For calls that take just the archive and return a status. ARCHIVE_FATAL is libarchive's code for
// an unusable archive, so a missing library ends a read like any fatal error.
#define ARCHIVE_STEP(name) ARCHIVE_FORWARD(int, ARCHIVE_FATAL, name, (struct archive * a), (a))
// Getters have no status to return; their fallbacks read as an absent value, and the two is_set
// getters answer 0.
#define ENTRY_FIELD(ret, fallback, name) ARCHIVE_FORWARD(ret, fallback, name, (struct archive_entry * e), (e))

// Without the library this returns null, the same answer libarchive gives when it cannot allocate
// a reader.
ARCHIVE_FORWARD(struct archive*, nullptr, archive_read_new, (void), ())
ARCHIVE_STEP(archive_read_free)
ARCHIVE_STEP(archive_read_support_format_tar)
ARCHIVE_STEP(archive_read_support_format_gnutar)
ARCHIVE_STEP(archive_read_support_format_empty)
ARCHIVE_STEP(archive_read_support_filter_gzip)
ARCHIVE_STEP(archive_read_data_skip)
ARCHIVE_FORWARD(int, ARCHIVE_FATAL, archive_read_open_filename, (struct archive * a, const char* path, size_t block),
                (a, path, block))
ARCHIVE_FORWARD(int, ARCHIVE_FATAL, archive_read_next_header, (struct archive * a, struct archive_entry** entry),
                (a, entry))
ARCHIVE_FORWARD(int, ARCHIVE_FATAL, archive_read_data_block,
                (struct archive * a, const void** buffer, size_t* size, la_int64_t* offset), (a, buffer, size, offset))
ARCHIVE_FORWARD(const char*, "libarchive is not available", archive_error_string, (struct archive * a), (a))

ENTRY_FIELD(__LA_MODE_T, 0, archive_entry_filetype)
ENTRY_FIELD(__LA_MODE_T, 0, archive_entry_perm)
ENTRY_FIELD(const char*, nullptr, archive_entry_hardlink)
ENTRY_FIELD(const char*, nullptr, archive_entry_symlink)
ENTRY_FIELD(const char*, nullptr, archive_entry_pathname)
ENTRY_FIELD(time_t, 0, archive_entry_mtime)
ENTRY_FIELD(long, 0, archive_entry_mtime_nsec)
ENTRY_FIELD(int, 0, archive_entry_mtime_is_set)
ENTRY_FIELD(la_int64_t, 0, archive_entry_size)
ENTRY_FIELD(int, 0, archive_entry_size_is_set)
