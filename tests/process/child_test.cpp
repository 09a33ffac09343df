/*
 * Starts real system programs and checks what the child was given, what it hands back and what is
 * left of it afterwards. run_to_completion gathers both streams and the status in one call, while
 * spawn returns a Child whose pipe ends are taken singly and whose end is awaited or forced
 * through its process group. Facts about a running process are read from /proc. Where a process is
 * looked up after it may have ended, the pid is compared together with the start time, because the
 * kernel can give a freed pid to another process.
 */
#include "platform/process/child.h"
#include "platform/process/process_error.h"
#include "platform/process/process_tree.h"
#include "platform/process/run_name.h"
#include "platform/process/run_to_completion.h"
#include "platform/process/stream_readers.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

using namespace tavro::process;
namespace fs = std::filesystem;

namespace {

// A final newline adds no empty element, but an empty line inside the text is kept: "a\n\nb\n"
// gives three elements. The argument test relies on this for its empty argument.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// Field 19 of /proc/PID/stat: the nice value.
int nice_of(pid_t pid) {
  // The process must exist: with no text to read, the substr below throws instead of returning a
  // value.
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), {});
  // Field 2 is the program name in parentheses and may itself contain blanks or parentheses, so
  // counting starts after the last one. Skipping ") " makes field 3 the first one read.
  std::istringstream rest(text.substr(text.rfind(')') + 2));
  std::string field;
  for (int i = 3; i <= 19; ++i) rest >> field;
  return std::stoi(field);
}

}  // namespace

TEST(ProcessSpawn, PassesTheArgumentVectorUnchanged) {
  // Blanks, quotes, shell characters and an empty argument all arrive as they were given.
  std::vector<std::string> args = {"plain", "two words", "", "$HOME", "a'b\"c", "; rm -rf /", "-n"};
  ChildCommand cmd("printf");
  // printf repeats its format until the arguments run out, so each argument gives one line. "-n"
  // comes after the format and is therefore data, not an option.
  cmd.arg("%s\\n").args(args);
  auto out = run_to_completion(cmd);
  ASSERT_TRUE(out.status.success()) << out.err;
  EXPECT_EQ(lines_of(out.out), args);
}

TEST(ProcessSpawn, AppliesEnvironmentChangesAndWorkingFolder) {
  ::setenv("TAVRO_PROCESS_TEST_KEEP", "kept", 1);
  ::setenv("TAVRO_PROCESS_TEST_DROP", "dropped", 1);
  // The pid in the name keeps test processes that run at the same time out of each other's folder.
  fs::path dir = fs::temp_directory_path() / ("tavro_process_cwd_" + std::to_string(::getpid()));
  fs::create_directories(dir);

  ChildCommand cmd("sh");
  // The form ${NAME-unset} substitutes only when the variable does not exist, so a variable that
  // was merely emptied would not pass as removed.
  cmd.args({"-c", "pwd; echo \"$TAVRO_PROCESS_TEST_KEEP|${TAVRO_PROCESS_TEST_DROP-unset}|$TAVRO_PROCESS_TEST_NEW\""})
      .env("TAVRO_PROCESS_TEST_NEW", "new value")
      .env_remove("TAVRO_PROCESS_TEST_DROP")
      .current_dir(dir);
  // env_value answers before the start with what the child will see: inherited values included,
  // removed ones absent.
  EXPECT_EQ(cmd.env_value("TAVRO_PROCESS_TEST_KEEP"), "kept");
  EXPECT_EQ(cmd.env_value("TAVRO_PROCESS_TEST_DROP"), std::nullopt);
  auto out = run_to_completion(cmd);
  EXPECT_EQ(lines_of(out.out), (std::vector<std::string>{dir.string(), "kept|unset|new value"}));

  // The full path makes the start independent of PATH, which env_clear takes away.
  ChildCommand cleared("/usr/bin/env");
  cleared.env_clear().env("ONLY", "1");
  // A cleared environment still carries the run's mark, which tells a later start whose child it was.
  EXPECT_EQ(run_to_completion(cleared).out, "ONLY=1\n" + run_mark_entry() + "\n");
  fs::remove_all(dir);
}

TEST(ProcessSpawn, BareNamesAreSearchedInTheChildsPath) {
  fs::path dir = fs::temp_directory_path() / ("tavro_process_path_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  {
    // The inner block closes the script before it is run; Linux refuses to execute a file that is
    // still open for writing.
    std::ofstream script(dir / "tavro-fake-tool");
    script << "#!/bin/sh\necho fake tool ran\n";
  }
  // A file created by ofstream has no execute permission of its own.
  fs::permissions(dir / "tavro-fake-tool", fs::perms::owner_all);
  ChildCommand cmd("tavro-fake-tool");
  // Only the child's PATH names this folder, so finding the tool shows that the parent's PATH was
  // not the one searched.
  cmd.env("PATH", dir.string() + ":/usr/bin:/bin");
  EXPECT_EQ(run_to_completion(cmd).out, "fake tool ran\n");
  fs::remove_all(dir);
}

TEST(ProcessSpawn, StartFailuresCarryTheSystemText) {
  try {
    // A failed start is an exception and not an exit status, so callers can tell it from a program
    // that ran and failed.
    run_to_completion(ChildCommand("tavro-no-such-program"));
    FAIL() << "started a missing program";
  } catch (const ProcessError& e) {
    EXPECT_STREQ(e.what(), "No such file or directory");
  }
  try {
    ChildCommand cmd("true");
    // The program itself exists, so the same message can only be about the folder.
    cmd.current_dir("/nonexistent/folder");
    run_to_completion(cmd);
    FAIL() << "started in a missing folder";
  } catch (const ProcessError& e) {
    EXPECT_STREQ(e.what(), "No such file or directory");
  }
  fs::path data = fs::temp_directory_path() / ("tavro_process_data_" + std::to_string(::getpid()));
  std::ofstream(data) << "not a program\n";
  // With no execute bit at all, even root is denied, so the result does not depend on who runs the
  // test.
  fs::permissions(data, fs::perms::owner_read | fs::perms::owner_write);
  try {
    run_to_completion(ChildCommand(data.string()));  // exists, not executable
    FAIL() << "executed a data file";
  } catch (const ProcessError& e) {
    EXPECT_STREQ(e.what(), "Permission denied");
  }
  fs::remove(data);
}

// Here $$ is the shell itself, so the signal ends the very process that is waited for and is
// reported as a signal death, not as an exit code.
TEST(ProcessSpawn, ReportsExitCodesAndSignalDeaths) {
  struct Case {
    const char* script;
    bool success;
    const char* text;
  } cases[] = {
      {"exit 0", true, "exited with code 0"},
      {"exit 3", false, "exited with code 3"},
      {"kill -TERM $$", false, "killed by signal 15 (SIGTERM)"},
      {"kill -KILL $$", false, "killed by signal 9 (SIGKILL)"},
  };
  for (const auto& c : cases) {
    ChildCommand cmd("sh");
    cmd.args({"-c", c.script});
    auto status = run_to_completion(cmd).status;
    EXPECT_EQ(status.success(), c.success) << c.script;
    EXPECT_EQ(status.describe(), c.text) << c.script;
  }
}

TEST(ProcessSpawn, CollectsLargeOutputOnBothStreamsWithoutStalling) {
  // More than a pipe buffer on each stream, stderr first: one undrained stream would deadlock.
  ChildCommand cmd("sh");
  // Both sizes are well above the usual 64 KiB of a Linux pipe. The content is all zero bytes, so
  // comparing sizes is enough.
  cmd.args({"-c", "head -c 300000 /dev/zero >&2; head -c 500000 /dev/zero"});
  auto out = run_to_completion(cmd);
  EXPECT_EQ(out.err.size(), 300000u);
  EXPECT_EQ(out.out.size(), 500000u);
}

TEST(ProcessSpawn, PipesStdinAndDefaultsItToEmpty) {
  ChildCommand cat("cat");
  cat.stdin_stream(Stdio::piped()).stdout_stream(Stdio::piped());
  Child child = spawn(cat);
  UniqueFd in = child.take_stdin();
  UniqueFd out = child.take_stdout();
  ASSERT_EQ(::write(in.get(), "hello", 5), 5);
  // cat ends only when its input does. With this descriptor left open, the wait below would never
  // return.
  in.reset();
  char buf[16] = {};
  // Blocks until cat has passed the bytes on. The buffer starts zeroed and is longer than the
  // text, so it also ends as a C string.
  ASSERT_EQ(::read(out.get(), buf, sizeof buf), 5);
  EXPECT_STREQ(buf, "hello");
  EXPECT_TRUE(child.wait().success());

  // run_to_completion gives an empty stdin, so a reading child ends instead of waiting forever.
  EXPECT_EQ(run_to_completion(ChildCommand("cat")).out, "");
}

TEST(ProcessSpawn, ConnectsOneChildsOutputToAnothersInput) {
  ChildCommand producer("printf");
  producer.arg("b\\na\\n").stdout_stream(Stdio::piped());
  Child first = spawn(producer);
  UniqueFd link = first.take_stdout();
  ChildCommand consumer("sort");
  consumer.stdin_stream(Stdio::from_fd(link.get())).stdout_stream(Stdio::piped());
  Child second = spawn(consumer);
  link.reset();  // the caller's copy; the consumer holds its own
  StreamCollector out(second.take_stdout());
  // sort prints nothing before its input ends, which happens once printf exits and its writing end
  // closes.
  EXPECT_EQ(out.take(), "a\nb\n");
  EXPECT_TRUE(second.wait().success());
  EXPECT_TRUE(first.wait().success());
}

TEST(ProcessSpawn, LeaksNoDescriptorsIntoTheChild) {
  int leaked = ::open("/etc/hostname", O_RDONLY);  // deliberately without O_CLOEXEC
  // A number below 3 would coincide with a standard stream and hide the leak from the comparison
  // below.
  ASSERT_GE(leaked, 3);
  auto out = run_to_completion(ChildCommand("sh").args({"-c", "ls /proc/$$/fd"}));
  ::close(leaked);
  std::set<std::string> fds;
  for (auto& l : lines_of(out.out)) fds.insert(l);
  // Comparing the whole set catches both an extra descriptor and a missing standard stream.
  EXPECT_EQ(fds, (std::set<std::string>{"0", "1", "2"})) << out.out;
}

TEST(ProcessSpawn, EachChildLeadsItsOwnProcessGroup) {
  ChildCommand cmd("sleep");
  cmd.arg("30");
  Child child = spawn(cmd);
  auto info = read_process_info(child.pid());
  ASSERT_TRUE(info);
  EXPECT_EQ(info->pgid, child.pid());
  // If the child shared the test's group, kill_group would hit the test process as well.
  EXPECT_NE(info->pgid, ::getpgrp());
  EXPECT_EQ(info->start_time, child.start_time());
  // Without an argument the signal is SIGKILL, as the next line expects.
  child.kill_group();
  EXPECT_EQ(child.wait().signal, SIGKILL);
}

// The hexadecimal mask on the line `key` of a status text of /proc.
unsigned long long status_mask(const std::string& status, const std::string& key) {
  // The value follows a tab, which stoull skips before it reads base 16.
  for (const auto& line : lines_of(status))
    if (line.rfind(key + ":", 0) == 0) return std::stoull(line.substr(key.size() + 1), nullptr, 16);
  // Returns every bit set, so that the callers' comparisons with zero fail too instead of passing
  // on a missing line.
  ADD_FAILURE() << "no " << key << " in " << status;
  return ~0ULL;
}

TEST(ProcessSpawn, TheChildStartsWithNoSignalBlockedAndSigpipeAtItsDefault) {
  // This process ignores SIGPIPE and the starting thread blocks SIGUSR1 and handles SIGUSR2.
  struct sigaction ignore {}, handle {}, old_pipe {}, old_usr2 {};
  // An ignored signal stays ignored across exec, and so does a blocked one, whereas exec resets a
  // handled signal to its default. The first two therefore have to be undone for the child
  // explicitly.
  ignore.sa_handler = SIG_IGN;
  handle.sa_handler = [](int) {};
  ASSERT_EQ(::sigaction(SIGPIPE, &ignore, &old_pipe), 0);
  ASSERT_EQ(::sigaction(SIGUSR2, &handle, &old_usr2), 0);
  sigset_t usr1, before;
  sigemptyset(&usr1);
  sigaddset(&usr1, SIGUSR1);
  ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &usr1, &before), 0);

  ChildCommand cmd("cat");
  // /proc/self is resolved by cat, so the text describes the child and not this process.
  cmd.arg("/proc/self/status");
  const ChildOutput out = run_to_completion(cmd);

  // Restoring the mask also returns the one in force, so a single call captures what the start
  // left behind. The fatal check comes after the restoring calls, so that a failure cannot leave
  // later tests with altered signals.
  sigset_t after;
  ::pthread_sigmask(SIG_SETMASK, &before, &after);
  ::sigaction(SIGPIPE, &old_pipe, nullptr);
  ::sigaction(SIGUSR2, &old_usr2, nullptr);
  ASSERT_TRUE(out.status.success()) << out.err;
  EXPECT_EQ(status_mask(out.out, "SigBlk"), 0u);
  // Signal n is bit n - 1: SIGPIPE is 13 on Linux, so the bit is 0x1000. Other signals may have
  // been ignored already, so only this one is checked.
  EXPECT_EQ(status_mask(out.out, "SigIgn") & (1ULL << (SIGPIPE - 1)), 0u);
  EXPECT_EQ(status_mask(out.out, "SigCgt"), 0u);
  // The starting thread's own mask is as it was: SIGUSR1 blocked, nothing else added.
  EXPECT_TRUE(sigismember(&after, SIGUSR1));
  EXPECT_FALSE(sigismember(&after, SIGUSR2));
  EXPECT_FALSE(sigismember(&after, SIGTERM));
}

TEST(ProcessSpawn, PriorityClassesSetNiceValues) {
  ChildCommand low("sleep");
  low.arg("30").priority(Priority::Low);
  // The sleeps are not waited for; each Child ends its group when it goes out of scope.
  Child a = spawn(low);
  EXPECT_EQ(nice_of(a.pid()), kLowPriorityNice);

  ChildCommand high("sleep");
  high.arg("30").priority(Priority::High);
  Child b = spawn(high);
  // Raising priority needs a privilege that root normally has. The expected 0 in the other branch
  // presumes that the test itself runs at the normal nice value, which children inherit.
  if (::geteuid() == 0) {
    EXPECT_EQ(nice_of(b.pid()), kHighPriorityNice);
    EXPECT_TRUE(b.warnings().empty());
  } else {
    // Without the privilege the child still starts, at normal priority, with a warning.
    EXPECT_EQ(nice_of(b.pid()), 0);
    ASSERT_EQ(b.warnings().size(), 1u);
    EXPECT_NE(b.warnings()[0].find("Could not set nice value -5 for sleep"), std::string::npos);
  }
}

TEST(ProcessWait, WaitForReturnsNothingWhileRunningAndTheStatusAfterwards) {
  ChildCommand cmd("sleep");
  cmd.arg("30");
  Child child = spawn(cmd);
  // An elapsed limit leaves the child running and the object usable, as the later calls show.
  EXPECT_EQ(child.wait_for(std::chrono::milliseconds(20)), std::nullopt);
  EXPECT_EQ(child.try_wait(), std::nullopt);
  child.kill_group(SIGTERM);
  auto status = child.wait_for(std::chrono::seconds(10));
  ASSERT_TRUE(status);
  EXPECT_EQ(status->signal, SIGTERM);
  EXPECT_EQ(child.wait().signal, SIGTERM);  // repeated waits answer the same
}

TEST(ProcessWait, KillGroupFromAnotherThreadEndsAWaitingChildAndItsChildren) {
  // The shell starts two grandchildren in its group and waits for them.
  ChildCommand cmd("sh");
  // A shell without job control keeps background commands in its own group, so one group signal
  // reaches all three. The final `wait` keeps the shell alive to be killed.
  cmd.args({"-c", "sleep 30 & sleep 30 & wait"});
  Child child = spawn(cmd);
  // Wait until both grandchildren exist.
  std::vector<ProcessInfo> grandchildren;
  // Polls about once a millisecond, up to 2000 times. Killing earlier could hit the shell before
  // it had started both sleeps.
  for (int i = 0; i < 2000 && grandchildren.size() < 2; ++i) {
    grandchildren = descendants_of(process_snapshot(), child.pid());
    if (grandchildren.size() < 2) ::usleep(1000);
  }
  ASSERT_EQ(grandchildren.size(), 2u);
  // The wait below may already be blocking when the kill arrives, so both calls must work on one
  // Child at once. The thread refers to `child` and is joined before it goes away.
  std::thread stopper([&] { child.kill_group(); });
  EXPECT_EQ(child.wait().signal, SIGKILL);
  stopper.join();
  for (const auto& g : grandchildren) {
    // Gone, or a zombie waiting for its new parent to reap it.
    for (int i = 0; i < 2000; ++i) {
      // These are not children of this process and cannot be waited for, so their end is watched
      // through /proc.
      auto info = read_process_info(g.pid);
      if (!info || info->start_time != g.start_time || info->state == 'Z') break;
      ::usleep(1000);
    }
    auto info = read_process_info(g.pid);
    EXPECT_TRUE(!info || info->start_time != g.start_time || info->state == 'Z') << g.pid;
  }
}

TEST(ProcessWait, DroppingARunningChildKillsItsGroup) {
  pid_t pid;
  std::uint64_t start;
  {
    ChildCommand cmd("sleep");
    cmd.arg("30");
    Child child = spawn(cmd);
    pid = child.pid();
    start = child.start_time();
  }
  auto info = read_process_info(pid);
  // A killed process that nobody had reaped would still be listed with the same start time, so
  // this shows reaping as well as killing.
  EXPECT_TRUE(!info || info->start_time != start);  // reaped by the destructor
}

// A process that is killed outright runs none of its clean-up: its children still end with it.
TEST(ProcessWait, AChildDiesWithAKilledParent) {
  // Carries the sleeping child's identity out of the forked process, which has no other way to
  // report it.
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const pid_t parent = ::fork();
  if (parent == 0) {
    // This branch never returns: the copy of the test program pauses until it is killed, so the
    // destructor of `child` does not run and cannot be what ends the sleep.
    Child child = spawn(ChildCommand("sleep").arg("30"));
    const ProcessIdentity who{child.pid(), child.start_time()};
    (void)!::write(fds[1], &who, sizeof who);
    for (;;) ::pause();
  }
  ::close(fds[1]);
  ProcessIdentity child{};
  // The writing end was closed here first, so if the forked process died early, this read would
  // return 0 instead of hanging.
  ASSERT_EQ(::read(fds[0], &child, sizeof child), static_cast<ssize_t>(sizeof child));
  ::close(fds[0]);
  ::kill(parent, SIGKILL);
  ::waitpid(parent, nullptr, 0);
  bool gone = false;
  for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5); !gone && std::chrono::steady_clock::now() < until;) {
    auto info = read_process_info(child.pid);
    // A zombie counts as ended, since reaping it is up to whichever process inherited it.
    gone = !info || info->start_time != child.start_time || info->state == 'Z';
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(gone) << "the child outlived its killed parent";
  // Ends the survivor after a failure, so that it does not sleep on beyond the test.
  if (!gone) signal_process(child, SIGKILL);
}

// A child that outlives its time limit is ended with its group; the run says so.
TEST(ProcessRunToCompletion, TimeLimitEndsTheChildAndItsGroup) {
  ChildCommand cmd("sh");
  // The background sleep inherits the shell's output streams. If only the shell were killed, they
  // would stay open and the run would go on collecting for the full 30 seconds.
  cmd.args({"-c", "echo started >&2; sleep 30 & sleep 30"}).time_limit(std::chrono::milliseconds(300));
  const auto start = std::chrono::steady_clock::now();
  auto out = run_to_completion(cmd);
  // Ten seconds leaves room for a slow machine and is still far below the 30 seconds of the
  // sleeps.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_TRUE(out.timed_out);
  EXPECT_EQ(out.status.signal, SIGKILL);
  // The child's own text is kept and the notice follows it, with 300 ms written as 0.3 s.
  EXPECT_EQ(out.err, "started\nError: no answer within 0.3 s; the program was stopped\n");

  ChildCommand quick("true");
  // A limit that is not reached changes nothing: the result carries the normal status and no
  // timeout flag.
  quick.time_limit(std::chrono::seconds(30));
  auto done = run_to_completion(quick);
  EXPECT_FALSE(done.timed_out);
  EXPECT_TRUE(done.status.success());
}
