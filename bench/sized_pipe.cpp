// Runs `A | B` through one pipe raised to a given capacity, as the job's pump raises its pipes, so
// that a shell-pipe baseline moves frames through a pipe of the same size as the job does.
// Usage: bench_sized_pipe BYTES A [ARGS...] -- B [ARGS...]
// Exits 0 when both programs exit 0; B's standard error is passed through.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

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

bool succeeded(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: %s BYTES A [ARGS...] -- B [ARGS...]\n", argv[0]);
    return 2;
  }
  const int bytes = std::atoi(argv[1]);
  std::vector<char*> a, b;
  bool second = false;
  for (int i = 2; i < argc; ++i) {
    if (!second && std::strcmp(argv[i], "--") == 0) {
      second = true;
      continue;
    }
    (second ? b : a).push_back(argv[i]);
  }
  if (a.empty() || b.empty()) return 2;
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return 1;
  // The largest capacity the system allows up to BYTES, as the pump asks for it.
  for (int size = bytes; size >= 65536; size /= 2)
    if (::fcntl(fds[1], F_SETPIPE_SZ, size) >= 0) break;
  pid_t writer = start(a, -1, fds[1]);
  pid_t reader = start(b, fds[0], -1);
  ::close(fds[0]);
  ::close(fds[1]);
  const bool wrote = succeeded(writer);
  const bool read = succeeded(reader);
  return wrote && read ? 0 : 1;
}
