// The executable's start-up paths, run as a child process with a private home.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;

// Starts the built executable through a shell and checks its exit status, its merged output and
// the crash log it leaves on disk. The fixture gives each test an emptied home directory, and
// every run within that test shares it. Files written by one run are therefore still there for the
// next, which the crash log test depends on.
struct RunResult {
  int status;
  std::string output;
};

class Startup : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = fs::temp_directory_path() / ("tavro-startup-" + std::to_string(::getpid()));
    fs::remove_all(home_);
    fs::create_directories(home_);
  }
  void TearDown() override { fs::remove_all(home_); }

  // Both strings go unquoted into the shell command, so the shell splits them at spaces: "system
  // info --json" arrives as three arguments. The -u options keep the display and shell settings of
  // whoever runs the tests out of the child, while the rest of the environment is inherited.
  RunResult run(const std::string& env, const std::string& args) {
    std::string cmd = "env -u DISPLAY -u WAYLAND_DISPLAY -u TAVRO_SHELL HOME=" + home_.string() + " XDG_DATA_HOME=" +
                      (home_ / "data").string() + " " + env + " " + TAVRO_BIN + " " + args + " 2>&1";
    FILE* pipe = popen(cmd.c_str(), "r");
    std::string out;
    std::array<char, 4096> buf;
    while (size_t n = fread(buf.data(), 1, buf.size(), pipe)) out.append(buf.data(), n);
    // Reading to end of file comes first, so the child cannot block on a full pipe while pclose
    // waits for it. A status that is not a normal exit becomes -1, which no expected code matches.
    int status = pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
  }

  // A log that does not exist reads as an empty string.
  std::string crash_log() {
    std::ifstream in(home_ / "data" / "tavro" / "logs" / "crash.log");
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  fs::path home_;
};

TEST_F(Startup, CommandLineIsParsedBeforeAnyDisplayIsNeeded) {
  auto bad = run("", "nope");
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.output, "tavro-cli bootstrap failure: Failed to parse CLI matches: unrecognized subcommand 'nope'; see 'tavro --help'\n");
  // A help request is answered and ends the process: no display is needed and nothing fails.
  auto help = run("", "--help");
  EXPECT_EQ(help.status, 0) << help.output;
  EXPECT_NE(help.output.find("Tavro headless command line interface"), std::string::npos) << help.output;
  EXPECT_EQ(crash_log().find("] FATAL: "), std::string::npos);
  EXPECT_FALSE(fs::exists(home_ / "data" / "tavro" / "logs" / "tavro.log"));
}

// The command line never loads what only the window, the network, archives or the keyring need:
// those libraries are opened when first used.
TEST_F(Startup, TheCommandLineLoadsNoWindowNetworkArchiveOrKeyringLibrary) {
  for (const char* args : {"--help", "system info --json"}) {
    // With LD_DEBUG=files the glibc loader reports the libraries it loads on standard error, which
    // run() merges into the output. Searching for "file=libcurl" matches whatever version suffix
    // follows.
    auto r = run("LD_DEBUG=files", args);
    EXPECT_EQ(r.status, 0) << r.output;
    for (const char* library : {"libgtk-3", "libwebkit2gtk", "libcurl", "libarchive", "libsecret", "libicuuc",
                                "libsodium", "libcrypto", "libglib-2.0"})
      EXPECT_EQ(r.output.find(std::string("file=") + library), std::string::npos) << args << " loaded " << library;
  }
}

TEST_F(Startup, FailedBuildAppendsToTheCrashLogAfterAnEarlierPanic) {
  auto panic = run("TAVRO_TEST_PANIC=context", "");
  EXPECT_EQ(panic.status, 101) << panic.output;
  auto first = crash_log();
  EXPECT_NE(first.find("] PANIC: "), std::string::npos) << first;
  EXPECT_NE(first.find("\nBacktrace:\n"), std::string::npos);
  // The entry closes with a blank line, which separates it from whatever is appended next.
  EXPECT_EQ(first.substr(first.size() - 2), "\n\n");

  auto second_panic = run("TAVRO_TEST_PANIC=context", "");
  EXPECT_EQ(second_panic.status, 101);
  auto second = crash_log();
  // First and last match at the same position means the word occurs once, so the second panic
  // replaced the first.
  EXPECT_EQ(second.find("PANIC"), second.rfind("PANIC")) << "only the latest panic is kept";

  // No display and no test transport: the window cannot be built.
  auto no_display = run("", "");
  EXPECT_EQ(no_display.status, 1) << no_display.output;
  auto log = crash_log();
  // rfind with position 0 is a starts-with test. It must hold before the substr below can isolate
  // what the failed build appended.
  EXPECT_EQ(log.rfind(second, 0), 0u) << "the panic entry stays in front";
  std::string tail = log.substr(second.size());
  EXPECT_NE(tail.find("] FATAL: "), std::string::npos) << tail;
  EXPECT_NE(tail.find("app failed to build: "), std::string::npos) << tail;
  EXPECT_EQ(tail.back(), '\n');
  EXPECT_NE(no_display.output.find(tail + "\n"), std::string::npos) << "standard error gets one more line feed";
}

}  // namespace
