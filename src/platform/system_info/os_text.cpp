/*
 * Builds the texts shown for system errors and writes diagnostic lines to standard error. The
 * error_code overload hands errno-based codes to the integer one, and full_disk_place relies on
 * disk_full_error to decide whether a place is named.
 */
#include "platform/system_info/os_text.h"
#include "base/text/utf8.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tavro::system_info {

std::string os_error_text(int errno_value) {
  char buf[256];
  // GNU strerror_r answers a pointer that may or may not be `buf`.
  const char* msg = strerror_r(errno_value, buf, sizeof buf);
  return std::string(msg) + " (os error " + std::to_string(errno_value) + ")";
}

std::string os_error_text(const std::error_code& ec) {
  // In these two categories the value is an errno on Linux; other categories number their errors
  // themselves, so their own message is used.
  if (ec.category() == std::generic_category() || ec.category() == std::system_category())
    return os_error_text(ec.value());
  return ec.message();
}

bool disk_full_error(int errno_value) { return errno_value == ENOSPC || errno_value == EDQUOT; }

std::string full_disk_place(int errno_value, const std::filesystem::path& place) {
  if (!disk_full_error(errno_value)) return {};
  return " in " + path_text(place);
}

void stderr_line(std::string_view line) {
  // Text and line break share one buffer so that they normally leave in one write; the loop
  // handles a partial one.
  std::string text(line);
  text.push_back('\n');
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(STDERR_FILENO, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A failed diagnostic write is dropped silently.
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace tavro::system_info
