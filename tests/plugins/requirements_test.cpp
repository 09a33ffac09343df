// Requirement installs: the entry rules, pip's output relayed and quoted, the time limit, and a
// real pip run against the loopback package index.
#include "plugin_test_support.h"

#include "core/python_runtime/python_command.h"
#include "platform/process/run_to_completion.h"
#include "support/https_host.h"

#include <signal.h>
#include <sys/stat.h>

using namespace tavro;
using namespace tavro::pluginstest;

// Accepted and refused entries share one table. A refusal is caught and its text stored behind a
// '!', so an expected value that begins with '!' means PluginError with exactly that message, and
// any other value is the string returned.
TEST(PluginRequirementEntries, AreTrimmedOrRefused) {
  // Both shared endings start with the quote that closes the entry, so a case spells out only
  // "!Invalid requirement '" and the entry before adding one of them.
  const std::string vcs =
      "': VCS-based requirements are not supported in bundled runtime installs. Name a package from the package index "
      "instead.";
  const std::string direct = "': direct URL, archive and path references are not allowed; name a package from the package index";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"  numpy==1.26.4 ", "numpy==1.26.4"},
      {"opencv-python[extra]>=4,<5; python_version >= \"3.8\"", "opencv-python[extra]>=4,<5; python_version >= \"3.8\""},
      {" ", "!Requirement entries cannot be empty"},
      {"--index-url=https://evil", "!Invalid requirement '--index-url=https://evil': pip flags are not allowed in manifest.requirements"},
      {"-e .", "!Invalid requirement '-e .': pip flags are not allowed in manifest.requirements"},
      {"a\nb", "!Invalid requirement 'a\nb': newlines are not allowed"},
      {"GIT+https://x/y.git", "!Invalid requirement 'GIT+https://x/y.git" + vcs},
      {"pkg @ git+https://x/y.git", "!Invalid requirement 'pkg @ git+https://x/y.git" + vcs},
      {"pkg@git+https://x/y.git", "!Invalid requirement 'pkg@git+https://x/y.git" + direct},
      {"pkg @ https://x/pkg-1.0.tar.gz", "!Invalid requirement 'pkg @ https://x/pkg-1.0.tar.gz" + direct},
      {"https://x/pkg-1.0-py3-none-any.whl", "!Invalid requirement 'https://x/pkg-1.0-py3-none-any.whl" + direct},
      {"./vendor/pkg", "!Invalid requirement './vendor/pkg" + direct},
      {"pkg-1.0.zip", "!Invalid requirement 'pkg-1.0.zip" + direct},
  };
  for (const auto& [entry, expected] : cases) {
    std::string got;
    try {
      got = plugins::check_requirement_entry(entry);
    } catch (const plugins::PluginError& e) {
      got = std::string("!") + e.what();
    }
    EXPECT_EQ(got, expected) << entry;
  }
}

namespace {

class RequirementsTest : public PluginsTest {
 protected:
  // A runtime interpreter that is a shell script: "-c ..." (the pip probe) succeeds, anything else
  // writes its arguments to args.txt and runs `body`.
  void stub_python(const std::string& body) {
    // The stub sits at the path where the install looks for its interpreter. The name ends in
    // .exe, but the #! line makes it a shell script.
    const fs::path python = python_home() / "python.exe";
    // The "-c" probe exits before args.txt is written, so that file exists only once the stub has
    // been started for something else. $$ is the shell's own process id, which stub_alive() reads
    // back.
    write_file(python, "#!/bin/sh\n[ \"$1\" = \"-c\" ] && exit 0\nprintf '%s\\n' \"$@\" > \"$(dirname \"$0\")/args.txt\"\n"
                       "echo $$ > \"$(dirname \"$0\")/pid.txt\"\n" + body + "\n");
    // A file written through a stream is not executable, and without this permission the stub
    // could not be started.
    fs::permissions(python, fs::perms::owner_all);
  }
  // printf repeats its format per argument, which gives one argument per line here. An argument
  // holding a newline would come back as two.
  std::vector<std::string> stub_args() {
    std::ifstream in(python_home() / "args.txt");
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }
  bool stub_alive() {
    std::ifstream in(python_home() / "pid.txt");
    pid_t pid = 0;
    in >> pid;
    // Signal 0 delivers nothing and only asks whether the process exists; a process that has ended
    // but was not reaped still counts. The test for pid > 0 matters because a missing pid.txt
    // leaves 0, and kill(0, 0) would address the test's own process group and succeed.
    return pid > 0 && ::kill(pid, 0) == 0;
  }
};

}  // namespace

TEST_F(RequirementsTest, AnEmptyListRunsNothingAndARefusedEntryRunsNoPip) {
  // No interpreter has been put in place yet, so an empty list has to return without needing one.
  plugins::install_plugin_requirements(env, "p", {});
  EXPECT_TRUE(events.empty());
  stub_python("exit 0");
  // The valid entry comes first on purpose: the list is checked as a whole before pip is started
  // for its first item.
  EXPECT_EQ(failure([&] { plugins::install_plugin_requirements(env, "p", {"numpy", ""}); }), "Requirement entries cannot be empty");
  EXPECT_FALSE(fs::exists(python_home() / "args.txt"));
  env.requirements.package_index_url = "http://127.0.0.1:9/simple";
  EXPECT_EQ(failure([&] { plugins::install_plugin_requirements(env, "p", {"numpy"}); }),
            "Package index refused: URL scheme must be https: http://127.0.0.1:9/simple");
  // The index address is refused before the pip-start event, so a refused install leaves no
  // progress behind.
  EXPECT_TRUE(events.empty());
}

TEST_F(RequirementsTest, PipGetsTheIndexAndEntriesAndItsOutputIsRelayed) {
  env.requirements.package_index_url = "https://index.example/simple";
  env.requirements.ca_bundle = "/tmp/ca.pem";
  // Covers a plain line, an empty line that is not relayed, a line whose outer spaces are trimmed,
  // and a line on standard error.
  stub_python("echo 'Collecting numpy'\necho\necho '  Installed  '\necho 'warn' >&2\nexit 0");
  plugins::install_plugin_requirements(env, "p", {" numpy==1.26.4 ", "scipy"});
  EXPECT_EQ(stub_args(), (std::vector<std::string>{"-m", "pip", "--isolated", "install", "--disable-pip-version-check",
                                                   "--no-input", "--index-url", "https://index.example/simple",
                                                   "--only-binary", ":all:", "--cert", "/tmp/ca.pem", "numpy==1.26.4",
                                                   "scipy"}));
  // One start event, three non-empty output lines and one completion event make five.
  ASSERT_EQ(events.size(), 5u) << ::testing::PrintToString(events);
  EXPECT_EQ(events.front(), "pip-start: Starting pip install");
  EXPECT_EQ(events.back(), "pip-complete: Finished installing plugin dependencies");
  // Standard output and standard error are separate streams with no fixed order between them, so
  // the log events are compared as a set. Only the first and last events have a known place.
  const std::set<std::string> logs(events.begin() + 1, events.end() - 1);
  EXPECT_EQ(logs, (std::set<std::string>{"pip-log: Collecting numpy", "pip-log: Installed", "pip-log: warn"}));
  EXPECT_EQ(std::count(error_lines.begin(), error_lines.end(), "[Plugins][pip][stderr] warn"), 1);
}

TEST_F(RequirementsTest, AFailureQuotesTheLastHundredLinesAndUndecodableOutputNeverStallsPip) {
  // Bytes that are not UTF-8 first, then far more output than a pipe holds.
  stub_python(
      "printf 'bad \\377 byte\\n'\n"
      "i=1; while [ $i -le 3000 ]; do echo \"filler line $i with some padding to fill the pipe quickly\"; i=$((i+1)); done\n"
      "i=1; while [ $i -le 150 ]; do echo \"err $i\" >&2; i=$((i+1)); done\nexit 1");
  // The quote inside the entry checks that the requirements list is escaped in the message: pkg"q
  // appears as "pkg\"q".
  const std::string text = failure([&] { plugins::install_plugin_requirements(env, "p", {"pkg\"q"}); });
  std::string err_tail;
  // Of 150 error lines the last hundred are quoted, so the tail runs from 51 to 150, joined by " |
  // ". In the same way the output tail starts at 3000 - 100 + 1 = 2901.
  for (int i = 51; i <= 150; ++i) err_tail += (i > 51 ? " | err " : "err ") + std::to_string(i);
  const std::string prefix = "Failed to install plugin dependencies with bundled Python. requirements=[\"pkg\\\"q\"] stderr='" +
                             err_tail + "' stdout='filler line 2901";
  EXPECT_EQ(text.substr(0, prefix.size()), prefix) << text.substr(0, 400);
  // The hundred-line limit applies to the quoted message only; the relayed events still hold all
  // 150 error lines.
  EXPECT_EQ(std::count_if(events.begin(), events.end(), [](const std::string& e) { return e.rfind("pip-log: err ", 0) == 0; }), 150);
  // The byte written as octal 377 is 0xFF, which UTF-8 does not allow. It is relayed as U+FFFD,
  // the three bytes EF BF BD, and the rest of the line is kept.
  EXPECT_EQ(std::count(events.begin(), events.end(), "pip-log: bad \xEF\xBF\xBD byte"), 1);
  EXPECT_EQ(std::count_if(events.begin(), events.end(), [](const std::string& e) { return e.rfind("pip-complete", 0) == 0; }), 0);
}

TEST_F(RequirementsTest, APipThatRunsTooLongIsStoppedWithItsChildren) {
  env.requirements.time_limit = std::chrono::milliseconds(500);
  // The background sleep inherits the stub's output pipes. If only the shell were stopped, the
  // sleep would hold them open for up to 30 seconds and a reader waiting for their end would hang
  // that long.
  stub_python("echo 'Downloading'\nsleep 30 &\nwait");
  const std::string text = failure([&] { plugins::install_plugin_requirements(env, "p", {"slow"}); });
  // The limit is reported in whole seconds, so 500 milliseconds reads as 0. Output that arrived
  // before the stop is still quoted.
  EXPECT_EQ(text, "pip install for plugin dependencies did not finish within 0 seconds and was stopped. requirements=[\"slow\"] "
                  "stderr='' stdout='Downloading'");
  EXPECT_FALSE(stub_alive());
}

TEST_F(RequirementsTest, RealPipInstallsAPinnedWheelFromTheLoopbackIndexOnly) {
  tavro::testing::HttpsHost host;
  std::ifstream wheel(TAVRO_TEST_FIXTURE_WHEEL, std::ios::binary);
  host.put_file(fs::path("packages") / fs::path(TAVRO_TEST_FIXTURE_WHEEL).filename(),
                std::string(std::istreambuf_iterator<char>(wheel), {}));
  fs::create_directories(python_home());
  // A real Python runtime is unpacked where the other tests put their stub, so the install runs
  // its own pip.
  auto unpack = process::ChildCommand("tar").args({"-xf", TAVRO_TEST_PYTHON_RUNTIME, "-C", python_home().string()});
  ASSERT_TRUE(process::run_to_completion(std::move(unpack)).status.success());
  env.requirements.package_index_url = host.url("/simple");
  // The loopback host presents its own certificate, so pip needs this CA file to accept the
  // connection.
  env.requirements.ca_bundle = host.ca_file().string();
  const fs::path interpreter = python_home() / "bin" / "python3";

  // Pins are kept; the package comes from the configured index.
  plugins::install_plugin_requirements(env, "fixture", {"tavro-fixture-filter==1.0"});
  // Importing the module with the same interpreter shows that the wheel landed in this runtime,
  // which a success event alone would not.
  EXPECT_TRUE(python_runtime::python_module_importable(interpreter, python_home(), "tavro_fixture_filter"));
  EXPECT_EQ(events.front(), "pip-start: Starting pip install");
  EXPECT_EQ(events.back(), "pip-complete: Finished installing plugin dependencies");
  const auto targets = host.stats().targets;
  // rfind with position 0 is a starts-with test. A request for the package's index page proves
  // that pip asked the configured host.
  EXPECT_TRUE(std::any_of(targets.begin(), targets.end(), [](const std::string& t) { return t.rfind("/simple/tavro-fixture-filter", 0) == 0; }))
      << ::testing::PrintToString(targets);

  // Something the index does not hold fails with pip's own words quoted.
  events.clear();
  const std::string text = failure([&] { plugins::install_plugin_requirements(env, "fixture", {"tavro-fixture-filter==9.9"}); });
  EXPECT_EQ(text.rfind("Failed to install plugin dependencies with bundled Python. requirements=[\"tavro-fixture-filter==9.9\"] stderr='", 0), 0u)
      << text;
  EXPECT_NE(text.find("No matching distribution found for tavro-fixture-filter==9.9"), std::string::npos) << text;
  // A failed run ends on a relayed pip line, with no completion event after it.
  EXPECT_EQ(events.back().rfind("pip-log: ", 0), 0u);
}
