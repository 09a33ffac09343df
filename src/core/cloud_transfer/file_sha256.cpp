/*
 * Hashes one regular file and turns its failures into CloudTransferError texts that name the
 * failed step. The path is tested before it is opened, so a missing path and a non-file get their
 * own messages.
 */
#include "core/cloud_transfer/file_sha256.h"
#include "platform/process/unique_fd.h"

#include "core/cloud_transfer/transfer_error.h"
#include "platform/sha256.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>

namespace tavro::cloud_transfer {

namespace {

// On Linux, error 2 reads "No such file or directory (os error 2)".
std::string error_text(int err) { return std::strerror(err) + std::string(" (os error ") + std::to_string(err) + ")"; }

}  // namespace

std::string hash_file_sha256(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) throw CloudTransferError("Local file does not exist: " + path);
  if (!S_ISREG(st.st_mode)) throw CloudTransferError("Local path is not a file: " + path);
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw CloudTransferError("Failed to open local file for hashing: " + error_text(errno));
  const process::UniqueFd closer(fd);
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);

  // std::system_error derives from std::runtime_error, so it must be caught first; in the other
  // order the error number would be lost from the text.
  try {
    return platform::sha256_hex_of_fd(fd, kHashBufferBytes);
  } catch (const std::system_error& e) {
    throw CloudTransferError("Failed to read local file while hashing: " + error_text(e.code().value()));
  } catch (const std::runtime_error& e) {
    throw CloudTransferError(std::string("Failed to read local file while hashing: ") + e.what());
  }
}

}  // namespace tavro::cloud_transfer
