// Runs `A | B` through pipes raised to a given capacity, as the job's pump raises its pipes, so that
// a shell-pipe baseline moves frames through pipes of the same size as the job does. With --relay,
// A writes into one pipe and B reads from a second, and this process moves the bytes from the first
// to the second with splice(2): the buffering of the job, whose pump sits between two such pipes.
// Usage: bench_sized_pipe BYTES [--relay] A [ARGS...] -- B [ARGS...]
// Exits 0 when both programs exit 0; B's standard error is passed through.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Both pipe ends are close-on-exec: each child keeps only the end it took as stdin or stdout.
pid_t start(std::vector<char*> argv, int in_fd, int out_fd) {
  argv.push_back(nullptr);
  pid_t pid = ::fork();
  if (pid == 0) {
    if (in_fd >= 0) ::dup2(in_fd, STDIN_FILENO);
    if (out_fd >= 0) ::dup2(out_fd, STDOUT_FILENO);
    ::execvp(argv[0], argv.data());
    std::perror(argv[0]);
    ::_exit(127);
  }
  return pid;
}

// The largest capacity the system allows up to BYTES, as the pump asks for it.
void enlarge(int fd, int bytes) {
  for (int size = bytes; size >= 65536; size /= 2)
    if (::fcntl(fd, F_SETPIPE_SZ, size) >= 0) return;
}

bool succeeded(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: %s BYTES [--relay] A [ARGS...] -- B [ARGS...]\n", argv[0]);
    return 2;
  }
  const int bytes = std::atoi(argv[1]);
  const bool relay = std::strcmp(argv[2], "--relay") == 0;
  std::vector<char*> a, b;
  bool second = false;
  for (int i = relay ? 3 : 2; i < argc; ++i) {
    if (!second && std::strcmp(argv[i], "--") == 0) {
      second = true;
      continue;
    }
    (second ? b : a).push_back(argv[i]);
  }
  if (a.empty() || b.empty()) return 2;
  int first[2];
  if (::pipe2(first, O_CLOEXEC) != 0) return 1;
  enlarge(first[1], bytes);
  if (!relay) {
    pid_t writer = start(a, -1, first[1]);
    pid_t reader = start(b, first[0], -1);
    ::close(first[0]);
    ::close(first[1]);
    const bool wrote = succeeded(writer);
    const bool read = succeeded(reader);
    return wrote && read ? 0 : 1;
  }
  int second_pipe[2];
  if (::pipe2(second_pipe, O_CLOEXEC) != 0) return 1;
  enlarge(second_pipe[1], bytes);
  pid_t writer = start(a, -1, first[1]);
  pid_t reader = start(b, second_pipe[0], -1);
  ::close(first[1]);
  ::close(second_pipe[0]);
  // Moves everything A writes on to B, inside the kernel, until A's end closes.
  bool moved = true;
  for (;;) {
    ssize_t n = ::splice(first[0], nullptr, second_pipe[1], nullptr, static_cast<std::size_t>(bytes), SPLICE_F_MOVE);
    if (n > 0) continue;
    if (n < 0 && errno == EINTR) continue;
    moved = n == 0;
    break;
  }
  ::close(first[0]);
  ::close(second_pipe[1]);
  const bool wrote = succeeded(writer);
  const bool read = succeeded(reader);
  return moved && wrote && read ? 0 : 1;
}
