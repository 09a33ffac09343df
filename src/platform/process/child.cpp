#include "platform/process/child.h"
#include "platform/process/live_children.h"
#include "platform/process/job_group.h"

#include "base/runtime/log_facility.h"
#include "platform/process/process_error.h"
#include "platform/process/process_tree.h"
#include "platform/process/program_search.h"
#include "platform/process/run_name.h"

#include <fcntl.h>
#include <sched.h>
#include <poll.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <thread>

namespace tavro::process {

namespace {

// What a child reports through its status pipe before exec.
enum class Report : int { Fatal = 1, PriorityRefused = 2 };
struct ReportRecord {
  Report kind;
  int error_number;
};

// The child runs in this process's memory until exec (see spawn()): what it calls there makes
// system calls only, and the sanitizers' runtime, which keeps state per thread, stays out of it.
#define TAVRO_CHILD_CODE __attribute__((no_sanitize("address", "undefined"), noinline))

TAVRO_CHILD_CODE void child_report(int fd, Report kind, int error_number) {
  ReportRecord r{kind, error_number};
  ssize_t ignored = ::write(fd, &r, sizeof r);
  (void)ignored;
}

[[noreturn]] TAVRO_CHILD_CODE void child_fail(int fd, int error_number) {
  child_report(fd, Report::Fatal, error_number);
  ::_exit(127);
}

// Everything the child needs, prepared by the parent before the start.
struct ChildStart {
  int report;          // the status pipe's write end
  pid_t parent;
  int death_signal;
  bool set_nice;
  int nice_value;
  int fds[3];          // the descriptor for each standard stream, or -1 to inherit
  const char* cwd;     // nullptr: stay
  long max_fd;
  const char* program;
  char* const* argv;
  char* const* envp;
};

// The child between its start and exec.
TAVRO_CHILD_CODE int run_child(void* arg) {
  const ChildStart& c = *static_cast<const ChildStart*>(arg);
  // This process's handlers must never run here: each caught signal is reset to its default
  // before the mask opens. SIGPIPE goes to its default whatever this process did with it.
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig) {
    struct sigaction now {};
    if (sig == SIGKILL || sig == SIGSTOP || ::sigaction(sig, nullptr, &now) != 0) continue;
    if (sig == SIGPIPE || (now.sa_handler != SIG_DFL && now.sa_handler != SIG_IGN)) ::sigaction(sig, &dfl, nullptr);
  }

  // The child ends with this process, even when it is killed and runs no exit path. Should the
  // process have ended before the request took hold, the child is an orphan already: it stops.
  if (::prctl(PR_SET_PDEATHSIG, c.death_signal) != 0) child_fail(c.report, errno);
  if (::getppid() != c.parent) ::_exit(127);
  ::setpgid(0, 0);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);

  if (c.set_nice && ::setpriority(PRIO_PROCESS, 0, c.nice_value) != 0)
    child_report(c.report, Report::PriorityRefused, errno);

  // Move the sources out of the 0..2 range first, so that one dup2 cannot overwrite another's source.
  int source[3];
  for (int i = 0; i < 3; ++i) {
    source[i] = c.fds[i];
    if (source[i] >= 0 && source[i] < 3) {
      source[i] = ::fcntl(source[i], F_DUPFD_CLOEXEC, 3);
      if (source[i] < 0) child_fail(c.report, errno);
    }
  }
  for (int i = 0; i < 3; ++i)
    if (source[i] >= 0 && ::dup2(source[i], i) < 0) child_fail(c.report, errno);

  if (c.cwd && ::chdir(c.cwd) != 0) child_fail(c.report, errno);

  if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
    for (int fd = 3; fd < c.max_fd; ++fd) {
      int flags = ::fcntl(fd, F_GETFD);
      if (flags >= 0) ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
    }
  }
  ::execve(c.program, c.argv, c.envp);
  child_fail(c.report, errno);
}

// The child's own stack while it shares this process's memory.
constexpr std::size_t kChildStackBytes = 256 * 1024;

// Starts the child: a copy of this process that shares its memory (nothing of the parent's
// address space is copied, unlike fork) and holds the calling thread until it has exec'd or ended.
// Signals stay blocked on this thread meanwhile, so that none reaches the child before it has
// reset the handlers.
pid_t start_child(ChildStart& start) {
  void* stack = ::mmap(nullptr, kChildStackBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (stack == MAP_FAILED) throw ProcessError(errno);
  sigset_t all, old;
  sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &old);
  const pid_t pid = ::clone(run_child, static_cast<char*>(stack) + kChildStackBytes, CLONE_VM | CLONE_VFORK | SIGCHLD, &start);
  const int error_number = errno;
  ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
  ::munmap(stack, kChildStackBytes);
  if (pid < 0) throw ProcessError(error_number);
  return pid;
}

int open_dev_null() {
  int fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (fd < 0) throw ProcessError(errno);
  return fd;
}

int pidfd_open(pid_t pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
  errno = ENOSYS;
  return -1;
#endif
}

// One standard stream prepared in the parent: the descriptor the child gets (or -1 to inherit)
// and the parent's end of a pipe.
struct PreparedStream {
  UniqueFd owned_child_end;  // closed in the parent once the child has started
  int child_fd = -1;
  UniqueFd parent_end;
};

PreparedStream prepare(const std::optional<Stdio>& spec, bool child_reads) {
  PreparedStream p;
  Stdio s = spec.value_or(Stdio::inherit());
  switch (s.kind) {
    case StdioKind::Inherit:
      break;
    case StdioKind::Null:
      p.owned_child_end.reset(open_dev_null());
      p.child_fd = p.owned_child_end.get();
      break;
    case StdioKind::Piped: {
      Pipe pipe = make_pipe();
      if (child_reads) {
        p.owned_child_end = std::move(pipe.read);
        p.parent_end = std::move(pipe.write);
      } else {
        p.owned_child_end = std::move(pipe.write);
        p.parent_end = std::move(pipe.read);
      }
      p.child_fd = p.owned_child_end.get();
      break;
    }
    case StdioKind::Fd:
      p.child_fd = s.fd;
      break;
  }
  return p;
}

}  // namespace

Child spawn(const ChildCommand& command) {
  // Everything the child needs is prepared before the start: between start and exec the child only
  // makes system calls.
  std::string path_list = command.env_value("PATH").value_or("/usr/local/bin:/usr/bin:/bin");
  auto program = find_program(command.program(), path_list);
  if (!program) throw ProcessError(ENOENT);
  std::string program_path = program->string();

  std::vector<std::string> arg_storage;
  arg_storage.push_back(command.program());
  arg_storage.insert(arg_storage.end(), command.arguments().begin(), command.arguments().end());
  std::vector<char*> argv;
  for (auto& a : arg_storage) argv.push_back(a.data());
  argv.push_back(nullptr);

  std::vector<std::string> env_storage = command.environment_entries();
  // Marked as this run's, so that a later start can tell the run's leftovers from other processes.
  const std::string mark_prefix = std::string(kRunMark) + "=";
  std::erase_if(env_storage, [&mark_prefix](const std::string& e) { return e.starts_with(mark_prefix); });
  env_storage.push_back(run_mark_entry());
  std::vector<char*> envp;
  for (auto& e : env_storage) envp.push_back(e.data());
  envp.push_back(nullptr);

  std::string cwd = command.working_dir() ? command.working_dir()->string() : std::string();
  const bool change_dir = command.working_dir().has_value();

  PreparedStream streams[3] = {prepare(command.stdin_spec(), true), prepare(command.stdout_spec(), false),
                               prepare(command.stderr_spec(), false)};
  Pipe status = make_pipe();

  int nice_value = 0;
  bool set_nice = false;
  if (command.priority_class() == Priority::Low) nice_value = kLowPriorityNice, set_nice = true;
  if (command.priority_class() == Priority::High) nice_value = kHighPriorityNice, set_nice = true;

  long max_fd = ::sysconf(_SC_OPEN_MAX);
  if (max_fd < 0 || max_fd > 65536) max_fd = 65536;

  // A job's child is checked against its cancel and recorded under one lock.
  std::optional<JobGroup::SpawnLock> group_lock;
  if (command.job_group()) {
    group_lock.emplace(*command.job_group());
    group_lock->check();
  }

  ChildStart start{};
  start.report = status.write.get();
  start.parent = ::getpid();
  start.death_signal = command.death_signal();
  start.set_nice = set_nice;
  start.nice_value = nice_value;
  for (int i = 0; i < 3; ++i) start.fds[i] = streams[i].child_fd;
  start.cwd = change_dir ? cwd.c_str() : nullptr;
  start.max_fd = max_fd;
  start.program = program_path.c_str();
  start.argv = argv.data();
  start.envp = envp.data();
  const pid_t pid = start_child(start);

  // Parent.
  for (auto& s : streams) s.owned_child_end.reset();
  status.write.reset();

  Child child;
  child.pid_ = pid;
  child.pidfd_.reset(pidfd_open(pid));
  for (int i = 0; i < 3; ++i) {
    UniqueFd& target = i == 0 ? child.stdin_ : i == 1 ? child.stdout_ : child.stderr_;
    target = std::move(streams[i].parent_end);
  }

  // The status pipe closes at exec; until then the child reports through it.
  int fatal = 0;
  for (;;) {
    ReportRecord r{};
    ssize_t n = ::read(status.read.get(), &r, sizeof r);
    if (n < 0 && errno == EINTR) continue;
    if (n != static_cast<ssize_t>(sizeof r)) break;
    if (r.kind == Report::Fatal) fatal = r.error_number;
    if (r.kind == Report::PriorityRefused) {
      child.warnings_.push_back("Could not set nice value " + std::to_string(nice_value) + " for " +
                                command.program() + ": " + std::system_category().message(r.error_number) +
                                "; it runs at its inherited priority");
    }
  }
  if (fatal != 0) {
    child.wait();
    throw ProcessError(fatal);
  }
  for (const auto& w : child.warnings_) runtime::log_target("app_lib::platform::process")->warn(w);
  if (auto info = read_process_info(pid)) child.start_time_ = info->start_time;
  if (group_lock) group_lock->record(ProcessIdentity{pid, child.start_time_});
  note_child_started(ProcessIdentity{pid, child.start_time_});
  return child;
}

Child::Child(Child&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      start_time_(other.start_time_),
      pidfd_(std::move(other.pidfd_)),
      stdin_(std::move(other.stdin_)),
      stdout_(std::move(other.stdout_)),
      stderr_(std::move(other.stderr_)),
      warnings_(std::move(other.warnings_)),
      reaped_(other.reaped_),
      status_(other.status_) {
  other.reaped_ = true;
}

Child::~Child() {
  if (pid_ < 0) return;
  bool running;
  {
    std::lock_guard lock(mutex_);
    running = !reaped_;
  }
  if (running) {
    kill_group(SIGKILL);
    wait();
  }
}

ExitStatus Child::wait() {
  {
    std::lock_guard lock(mutex_);
    if (reaped_) return status_;
  }
  // Wait for the end without reaping, so that the pid (and with it the group id) stays reserved
  // while kill_group() may still run on another thread.
  siginfo_t info{};
  while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
  }
  std::lock_guard lock(mutex_);
  if (!reaped_) {
    int st = 0;
    pid_t r;
    do r = ::waitpid(pid_, &st, 0);
    while (r < 0 && errno == EINTR);
    status_ = r == pid_ ? ExitStatus::from_wait_status(st) : ExitStatus{};
    reaped_ = true;
    note_child_reaped(pid_);
  }
  return status_;
}

std::optional<ExitStatus> Child::try_wait() {
  std::lock_guard lock(mutex_);
  if (reaped_) return status_;
  int st = 0;
  pid_t r = ::waitpid(pid_, &st, WNOHANG);
  if (r == 0) return std::nullopt;
  status_ = r == pid_ ? ExitStatus::from_wait_status(st) : ExitStatus{};
  reaped_ = true;
  note_child_reaped(pid_);
  return status_;
}

std::optional<ExitStatus> Child::wait_for(std::chrono::milliseconds timeout) {
  if (auto s = try_wait()) return s;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  if (pidfd_) {
    for (;;) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      pollfd p{pidfd_.get(), POLLIN, 0};
      int n = ::poll(&p, 1, static_cast<int>(std::max<long long>(0, left.count())));
      if (n < 0 && errno == EINTR) continue;
      return try_wait();
    }
  }
  for (;;) {
    if (auto s = try_wait()) return s;
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

void Child::kill_group(int sig) noexcept {
  std::lock_guard lock(mutex_);
  if (pid_ < 0) return;
  if (!reaped_) {
    // The unreaped leader holds the group id, so it cannot name anybody else's group.
    ::kill(-pid_, sig);
    return;
  }
  // The leader is gone; members that remain keep the group id reserved. Signal each of them,
  // checking that each pid still names the process that was listed. A group with nobody left (the
  // usual end) needs no walk of every process on the machine.
  if (::kill(-pid_, 0) != 0 && errno == ESRCH) return;
  try {
    const pid_t session = ::getsid(0);
    for (const auto& p : process_snapshot())
      if (p.pgid == pid_ && p.sid == session) signal_process(ProcessIdentity{p.pid, p.start_time}, sig);
  } catch (...) {
  }
}

void Child::signal(int sig) noexcept {
  std::lock_guard lock(mutex_);
  if (pid_ >= 0 && !reaped_) ::kill(pid_, sig);
}

}  // namespace tavro::process
