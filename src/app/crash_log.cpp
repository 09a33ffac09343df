#include "app/crash_log.h"

#include "platform/known_folders.h"

#include <cxxabi.h>
#include <execinfo.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <exception>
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

void on_fatal_signal(int sig) {
  write_crash_log(std::string("fatal signal ") + strsignal(sig));
  signal(sig, SIG_DFL);
  raise(sig);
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
  {
    std::ofstream out(platform::logs_dir() / "crash.log", std::ios::binary | std::ios::trunc);
    out << entry;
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
