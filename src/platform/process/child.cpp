#include "platform/process/child.h"
#include "platform/process/live_children.h"
#include "platform/process/job_group.h"

#include "base/runtime/log_facility.h"
#include "platform/process/process_error.h"
#include "platform/process/process_tree.h"
#include "platform/process/program_search.h"
#include "platform/process/run_name.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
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

void child_report(int fd, Report kind, int error_number) {
  ReportRecord r{kind, error_number};
  ssize_t ignored = ::write(fd, &r, sizeof r);
  (void)ignored;
}

[[noreturn]] void child_fail(int fd, int error_number) {
  child_report(fd, Report::Fatal, error_number);
  ::_exit(127);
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
  UniqueFd owned_child_end;  // closed in the parent after the fork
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
  // Everything the child needs is prepared before the fork: between fork and exec the child only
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

  const pid_t parent = ::getpid();
  const int death_signal = command.death_signal();
  pid_t pid = ::fork();
  if (pid < 0) throw ProcessError(errno);
  if (pid == 0) {
    const int report = status.write.get();
    // The child ends with this process, even when it is killed and runs no exit path. Should the
    // process have ended before the request took hold, the child is an orphan already: it stops.
    if (::prctl(PR_SET_PDEATHSIG, death_signal) != 0) child_fail(report, errno);
    if (::getppid() != parent) ::_exit(127);
    ::setpgid(0, 0);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    ::sigaction(SIGPIPE, &dfl, nullptr);

    if (set_nice && ::setpriority(PRIO_PROCESS, 0, nice_value) != 0)
      child_report(report, Report::PriorityRefused, errno);

    // Move the sources out of the 0..2 range first, so that one dup2 cannot overwrite another's source.
    int source[3];
    for (int i = 0; i < 3; ++i) {
      source[i] = streams[i].child_fd;
      if (source[i] >= 0 && source[i] < 3) {
        source[i] = ::fcntl(source[i], F_DUPFD_CLOEXEC, 3);
        if (source[i] < 0) child_fail(report, errno);
      }
    }
    for (int i = 0; i < 3; ++i)
      if (source[i] >= 0 && ::dup2(source[i], i) < 0) child_fail(report, errno);

    if (change_dir && ::chdir(cwd.c_str()) != 0) child_fail(report, errno);

    if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
      for (int fd = 3; fd < max_fd; ++fd) {
        int flags = ::fcntl(fd, F_GETFD);
        if (flags >= 0) ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
      }
    }
    ::execve(program_path.c_str(), argv.data(), envp.data());
    child_fail(report, errno);
  }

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
