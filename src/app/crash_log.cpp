#include "app/crash_log.h"
#include "platform/atomic_file.h"

#include "platform/known_folders.h"

#include <cxxabi.h>
#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>

namespace tavro::app {

namespace {

std::string backtrace_text() {
  void* frames[64];
  int n = backtrace(frames, 64);
  char** symbols = backtrace_symbols(frames, n);
  std::string out;
  for (int i = 0; i < n; ++i) {
    out += "  " + std::to_string(i) + ": " + (symbols ? symbols[i] : "?") + "\n";
  }
  free(symbols);
  if (!out.empty()) out.pop_back();
  return out;
}

std::string panic_entry(const std::string& report) {
  return "[" + crash_timestamp() + "] PANIC: " + report + "\nBacktrace:\n" + backtrace_text() + "\n\n";
}

void on_terminate() {
  std::string report = "uncaught exception";
  if (auto ex = std::current_exception()) {
    try {
      std::rethrow_exception(ex);
    } catch (const std::exception& e) {
      int status = 0;
      char* name = abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &status);
      report = std::string("thread panicked: ") + (name ? name : typeid(e).name()) + ": " + e.what();
      free(name);
    } catch (...) {
      report = "thread panicked: unknown exception";
    }
  }
  write_crash_log(report);
  std::fflush(nullptr);
  _exit(101);
}

// The fatal-signal handler may run with the allocator's or a stream's lock held by the very thread
// it interrupts (a crash inside malloc, say): it allocates nothing, takes no lock and uses no stream.
// Everything it needs is prepared when it is installed; it writes with write(2) alone.
struct FatalSignalLog {
  char folders[3][4096] = {};  // the logs folder and its parents, outermost first, made when missing
  char crash_log[4096] = {};
  long utc_offset_s = 0;  // local time minus UTC when the handler was installed
};
FatalSignalLog g_fatal;

// Appends to a fixed buffer, cutting what does not fit.
struct SignalText {
  char data[512];
  size_t size = 0;
  void add(const char* s) {
    while (*s && size < sizeof data) data[size++] = *s++;
  }
  void add_number(long long v, int width) {
    char digits[24];
    int n = 0;
    do digits[n++] = static_cast<char>('0' + v % 10), v /= 10;
    while (v > 0 && n < 20);
    while (n < width && n < 20) digits[n++] = '0';
    while (n > 0 && size < sizeof data) data[size++] = digits[--n];
  }
};

void write_fully(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    p += w;
    n -= static_cast<size_t>(w);
  }
}

// "%Y-%m-%d %H:%M:%S" of the local time, from the clock and the offset taken at installation.
void add_timestamp(SignalText& t) {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  long long local = static_cast<long long>(now.tv_sec) + g_fatal.utc_offset_s;
  long long days = local / 86400, secs = local % 86400;
  if (secs < 0) secs += 86400, days -= 1;
  // Civil date from days since 1970-01-01 (Howard Hinnant's algorithm).
  long long z = days + 719468;
  long long era = (z >= 0 ? z : z - 146096) / 146097;
  long long doe = z - era * 146097;
  long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  long long mp = (5 * doy + 2) / 153;
  long long day = doy - (153 * mp + 2) / 5 + 1;
  long long month = mp < 10 ? mp + 3 : mp - 9;
  long long year = yoe + era * 400 + (month <= 2);
  t.add_number(year, 4), t.add("-"), t.add_number(month, 2), t.add("-"), t.add_number(day, 2), t.add(" ");
  t.add_number(secs / 3600, 2), t.add(":"), t.add_number(secs / 60 % 60, 2), t.add(":"), t.add_number(secs % 60, 2);
}

const char* signal_text(int sig) {
  switch (sig) {
    case SIGSEGV: return "Segmentation fault";
    case SIGBUS: return "Bus error";
    case SIGILL: return "Illegal instruction";
    case SIGFPE: return "Floating point exception";
    default: return "Unknown signal";
  }
}

// The panic entry of write_crash_log, for a fatal signal, to one file descriptor.
void write_fatal_entry(int fd, const SignalText& head, void* const* frames, int count, const char* tail) {
  write_fully(fd, head.data, head.size);
  for (int i = 0; i < count; ++i) {
    SignalText line;
    line.add("  "), line.add_number(i, 1), line.add(": ");
    write_fully(fd, line.data, line.size);
    ::backtrace_symbols_fd(const_cast<void* const*>(frames + i), 1, fd);  // the symbol and a line feed
  }
  write_fully(fd, tail, std::strlen(tail));
}

void on_fatal_signal(int sig) {
  SignalText head;
  head.add("["), add_timestamp(head), head.add("] PANIC: fatal signal "), head.add(signal_text(sig));
  head.add("\nBacktrace:\n");
  void* frames[64];
  int count = ::backtrace(frames, 64);
  for (const char* folder : g_fatal.folders) ::mkdir(folder, 0755);
  int fd = ::open(g_fatal.crash_log, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd >= 0) {
    write_fatal_entry(fd, head, frames, count, "\n");
    ::close(fd);
  }
  write_fatal_entry(STDERR_FILENO, head, frames, count, "\n\n");
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

void copy_signal_path(char (&out)[4096], const std::filesystem::path& p) {
  std::string text = p.string();
  if (text.size() >= sizeof out) text.clear();
  std::memcpy(out, text.c_str(), text.size() + 1);
}

void prepare_fatal_signal_log() {
  // The folder of platform::logs_dir(), which is made only when a crash writes into it.
  auto base = platform::local_data_dir();
  const std::filesystem::path root = base ? *base : std::filesystem::path(".");
  copy_signal_path(g_fatal.folders[0], root);
  copy_signal_path(g_fatal.folders[1], root / "tavro");
  copy_signal_path(g_fatal.folders[2], root / "tavro" / "logs");
  copy_signal_path(g_fatal.crash_log, root / "tavro" / "logs" / "crash.log");
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  g_fatal.utc_offset_s = local.tm_gmtoff;
  // The first backtrace() loads the unwinder, which allocates: done here, not in the handler.
  void* frame[1];
  ::backtrace(frame, 1);
}

}  // namespace

std::string crash_timestamp() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &local);
  return buf;
}

void write_crash_log(const std::string& report) {
  std::string entry = panic_entry(report);
  try {
    platform::write_file_atomically(platform::logs_dir() / "crash.log", entry);
  } catch (const std::exception&) {
    // The entry still goes to standard error below.
  }
  std::cerr << entry << "\n";
  std::cerr.flush();
}

void write_build_failure(const std::string& error) {
  std::string line = "[" + crash_timestamp() + "] FATAL: the desktop shell reported that the app failed to build: " + error + "\n";
  {
    std::ofstream out(platform::logs_dir() / "crash.log", std::ios::binary | std::ios::app);
    out << line;
  }
  std::cerr << line << "\n";
  std::cerr.flush();
}

void install_crash_handler() {
  std::set_terminate(on_terminate);
  prepare_fatal_signal_log();
  static char alt_stack[64 * 1024];
  stack_t ss{};
  ss.ss_sp = alt_stack;
  ss.ss_size = sizeof alt_stack;
  sigaltstack(&ss, nullptr);
  struct sigaction sa {};
  sa.sa_handler = on_fatal_signal;
  sa.sa_flags = SA_ONSTACK | SA_RESETHAND;
  for (int sig : {SIGSEGV, SIGBUS, SIGILL, SIGFPE})
    sigaction(sig, &sa, nullptr);
}

}  // namespace tavro::app
