/*
 * Creates pipes whose ends are owned from the start.
 */
#include "platform/process/unique_fd.h"

#include "platform/process/process_error.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace tavro::process {

Pipe make_pipe() {
  int fds[2];
  // Setting the flag at creation leaves no moment in which another thread's fork and exec could
  // inherit the ends.
  if (::pipe2(fds, O_CLOEXEC) != 0) throw ProcessError(errno);
  return Pipe{UniqueFd(fds[0]), UniqueFd(fds[1])};
}

}  // namespace tavro::process
