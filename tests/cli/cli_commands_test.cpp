// The command line as a script meets it: the real executable in a private home, without a
// display, its standard output, standard error and exit code compared exactly. Downloads come
// from the loopback HTTPS host; the runtime's Python is the packed copy of the machine's own with
// the uv stand-in.
#include "dependencies/tar_builder.h"
#include "platform/process/child.h"
#include "platform/process/run_to_completion.h"
#include "support/https_host.h"

#include <gtest/gtest.h>
#include "base/json/json_types.h"

#include <fcntl.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

namespace tavro {
namespace {

namespace fs = std::filesystem;
using testing::tar_bytes;
using testing::tar_file;

// One run of the executable and what it must give. Both outputs are compared as whole texts, so an
// empty string demands that nothing was printed.
struct Case {
  std::vector<std::string> args;
  std::string out;
  std::string err;
  int code;
};

struct Outcome {
  // Stays apart from any real exit code and is also what a run without an exit code reports, such
  // as one ended by a signal.
  int code = -1;
  std::string out, err;
};

// Gives an empty string for a file that is not there, so a polling loop can read it over and over
// before anything has been written.
std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Gives each test its own home folder and its own loopback host. Runs within one test share both,
// so a later command sees what an earlier one installed; several tests are built on that.
class CliCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    home = fs::temp_directory_path() / ("tavro-cli-" + std::to_string(std::random_device{}()));
    fs::create_directories(home);
  }
  void TearDown() override { fs::remove_all(home); }

  // These three follow from the XDG_DATA_HOME that `command` sets for the child. Runtime files and
  // application data lie in two different folders below it.
  fs::path data() const { return home / "data"; }
  fs::path external() const { return data() / "tavro" / "external"; }
  fs::path app_data() const { return data() / "com.tavro.app"; }

  process::ChildCommand command(const std::vector<std::string>& args) const {
    // The environment decides what the run can reach. Without the display variables no window can
    // open, the home and XDG folders point into the private home, and the asset and package
    // addresses lead to the loopback host. Variables the caller may have set for the shell or the
    // stub are removed, so that they cannot change a result.
    process::ChildCommand c(TAVRO_BIN);
    c.args(args)
        .env_remove("DISPLAY")
        .env_remove("WAYLAND_DISPLAY")
        .env_remove("TAVRO_SHELL")
        .env_remove("TAVRO_UV_STUB_FAIL_ON")
        .env("HOME", home.string())
        .env("XDG_DATA_HOME", data().string())
        .env("XDG_CONFIG_HOME", (home / "config").string())
        .env("TAVRO_ASSET_HOST", host.url(""))
        .env("TAVRO_CA_BUNDLE", host.ca_file().string())
        .env("TAVRO_PACKAGE_INDEX_URL", host.url("/simple"))
        .env("TAVRO_PYTORCH_CPU_INDEX_URL", host.url("/simple"))
        .env("TAVRO_VSSPANDREL_ARCHIVE_URL", host.url("/vs-spandrel.tar.gz"))
        .env("TAVRO_UV_STUB_LOG", (home / "uv.log").string());
    return c;
  }

  Outcome tavro(const std::vector<std::string>& args) const {
    auto c = command(args);
    // Ends a command that hangs, so that it fails its own test instead of blocking the whole
    // suite.
    c.time_limit(std::chrono::minutes(3));
    auto r = process::run_to_completion(std::move(c));
    // A child ended by a signal or by the time limit has no exit code. It is reported as -1, which
    // fails a comparison with 0 or 1.
    return {r.status.code.value_or(-1), r.out, r.err};
  }

  void asset(const std::string& tag, const std::string& name, const std::string& bytes) const {
    host.put_file("external-bundle/" + tag + "/" + name, bytes);
  }
  // What an install of "ncnn" downloads: the required packages and the NCNN plug-in.
  void serve_ncnn_install() const {
    // `copy_file` does not create missing folders, so the target folders are made before each
    // copy.
    fs::create_directories(host.root() / "packages");
    fs::copy_file(TAVRO_TEST_UV_WHEEL, host.root() / "packages" / fs::path(TAVRO_TEST_UV_WHEEL).filename(),
                  fs::copy_options::overwrite_existing);
    fs::create_directories(host.root() / "external-bundle" / "runtime-assets-v0.1.0");
    fs::copy_file(TAVRO_TEST_PYTHON_RUNTIME_UV, host.asset_path("runtime-assets-v0.1.0", "python-runtime-windows-x64.tar.gz"),
                  fs::copy_options::overwrite_existing);
    // The contents are short marker texts. A test can read the unpacked file back and tell that it
    // came from this archive.
    asset("runtime-assets-v0.1.0", "ffmpeg-windows-x64.tar.gz", tar_bytes({tar_file("ffmpeg.exe", "ffmpeg")}));
    asset("runtime-assets-v0.1.0", "vapoursynth-core-windows-x64.tar.gz",
          tar_bytes({tar_file("vapoursynth.dll", "core"), tar_file("wheel/vapoursynth-73-cp312-abi3-win_amd64.whl", "wheel")}));
    for (const char* p : {"bestsource", "fmtconv", "akarin", "miscfilters", "vsort", "vsncnn", "vsmigx", "vsov"})
      asset("vs-plugins-v0.1.0", std::string(p) + "-windows-x64.tar.gz",
            tar_bytes({tar_file("lib" + std::string(p) + ".dll", std::string("plugin ") + p)}));
  }

  // Every asset the catalog names, as a small archive of its own (the Python runtime and the
  // VapourSynth core as an install needs them).
  void serve_every_asset() const {
    // Has to come first: the loop below skips assets that the host already has, and so leaves the
    // real Python runtime and the core archive as they are.
    serve_ncnn_install();
    // The list is asked of the executable itself, so a package added to its catalog is served
    // without a change here.
    for (const auto& p : nlohmann::json::parse(tavro({"deps", "list", "--json"}).out))
      for (const auto& d : p["dependencies"]) {
        // An entry whose address is not a string has no asset to serve.
        if (!d["downloadUrl"].is_string()) continue;
        std::string url = d["downloadUrl"];
        for (auto [from, to] : {std::pair<std::string, std::string>{"{platform}", "windows"}, {"{arch}", "x64"}})
          for (auto at = url.find(from); at != std::string::npos; at = url.find(from)) url.replace(at, from.size(), to);
        // Cuts tag and file name out of the query; 5 and 7 are the lengths of "&tag=" and
        // "&asset=". With "?mode=asset&tag=v1&asset=a.gz" the tag is "v1" and the name "a.gz". The
        // name runs to the end of the address, so `asset` has to be its last parameter.
        auto tag = url.find("&tag="), name = url.find("&asset=");
        const std::string t = url.substr(tag + 5, name - tag - 5), a = url.substr(name + 7);
        if (!fs::exists(host.asset_path(t, a))) asset(t, a, tar_bytes({tar_file(d["id"].get<std::string>() + ".bin", "x")}));
      }
  }

  // Runs the cases in order in the same home, so a case may depend on the ones before it. A
  // mismatch does not stop the rest, and each failure shows the arguments it belongs to.
  void expect_runs(const std::vector<Case>& cases) const {
    for (const auto& c : cases) {
      std::string shown;
      for (const auto& a : c.args) shown += a + " ";
      Outcome r = tavro(c.args);
      EXPECT_EQ(r.out, c.out) << shown;
      EXPECT_EQ(r.err, c.err) << shown;
      EXPECT_EQ(r.code, c.code) << shown;
    }
  }

  testing::HttpsHost host;
  fs::path home;
};

TEST_F(CliCommands, ErrorsAndAnEmptyRuntimeFolder) {
  // Neither of these may create the runtime folder.
  expect_runs({
                  {{"deps", "installed"}, "", "", 0},
                  {{"deps", "installed", "--json"}, "{}\n", "", 0},
                  {{"deps", "uninstall"}, "", "tavro-cli error: deps uninstall requires at least one --package value\n", 1},
              });
  // Has to be checked before the further commands, as an uninstall below writes its record into
  // this folder.
  EXPECT_FALSE(fs::exists(external()));

  // Errors in reading the arguments carry this longer prefix. Errors found after that, a missing
  // subcommand among them, start with "tavro-cli error: " alone. Both end with exit code 1.
  const std::string bootstrap = "tavro-cli bootstrap failure: Failed to parse CLI matches: ";
  // Missing packages are a finding and not a failure: the status and check commands report them on
  // standard output and exit with 0. Of the two ids given to the install, the first is known, so
  // the refusal of the second has to come before any work on the first.
  expect_runs({
                  {{"deps"}, "", "tavro-cli error: Missing subcommand for 'deps'\n", 1},
                  {{"hub"}, "", "tavro-cli error: Missing subcommand for 'hub'\n", 1},
                  {{"plugins"}, "", "tavro-cli error: Missing subcommand for 'plugins'\n", 1},
                  {{"runtime"}, "", "tavro-cli error: Missing subcommand for 'runtime'\n", 1},
                  {{"system"}, "", "tavro-cli error: Missing subcommand for 'system'\n", 1},
                  {{"deps", "fly"}, "", bootstrap + "unrecognized subcommand 'fly'; see 'tavro deps --help'\n", 1},
                  {{"runtime", "--json", "check"}, "", bootstrap + "unexpected argument '--json' found; see 'tavro runtime --help'\n", 1},
                  {{"deps", "status"}, "dependency status: missing\n - No dependency packages installed\n", "", 0},
                  {{"deps", "status", "--json"},
                   "{\n  \"status\": \"missing\",\n  \"details\": [\n    \"No dependency packages installed\"\n  ],\n"
                   "  \"installedPackages\": []\n}\n",
                   "",
                   0},
                  {{"deps", "uninstall", "-p", "core-runtime"}, "", "tavro-cli error: Cannot uninstall required package: core-runtime\n", 1},
                  {{"deps", "uninstall", "-p", "nosuch"}, "", "tavro-cli error: Unknown package id: nosuch\n", 1},
                  {{"deps", "install", "-p", "ncnn", "-p", "nosuch"}, "", "tavro-cli error: Unknown package id: nosuch\n", 1},
                  {{"runtime", "check"},
                   "external resources: missing\n - No dependency packages installed\n"
                   "dependency status: missing\n - No dependency packages installed\n",
                   "",
                   0},
                  {{"plugins", "list"}, "", "", 0},
                  {{"plugins", "list", "--json"}, "[]\n", "", 0},
              });
  // The unknown id was refused before anything was fetched.
  EXPECT_EQ(host.stats().requests, 0);

  // An optional package that is not recorded: nothing to remove, the record is written.
  EXPECT_EQ(tavro({"deps", "uninstall", "-p", "ncnn"}).out, "dependency uninstall complete\n");
  // The record also proves that the folder exists by now, which the next step needs: opening the
  // marker file for writing would not create it.
  EXPECT_TRUE(fs::exists(external() / ".dep-manifest.json"));

  // A legacy bundle marker without a record is reported as the adopted core runtime.
  fs::remove(external() / ".dep-manifest.json");
  // The record has just been removed, so only this marker speaks for an installation. Its line
  // break must not become part of the version, which is shown as plain "v9".
  std::ofstream(external() / ".bundle-version") << "v9\n";
  expect_runs({{{"deps", "installed"}, "core-runtime:legacy-bundle: legacy-external-bundle==v9\n", "", 0}});
}

TEST_F(CliCommands, NoPruneAndNoLogFile) {
  // A stale temporary file that the window's start-up would prune.
  const fs::path stale = app_data() / ".tavro" / "temp" / "old.bin";
  fs::create_directories(stale.parent_path());
  std::ofstream(stale) << "x";
  // Thirty days is far beyond the age at which files in this folder are pruned, so the file can
  // survive only if no prune ran.
  fs::last_write_time(stale, fs::file_time_type::clock::now() - std::chrono::hours(24 * 30));
  EXPECT_EQ(tavro({"deps", "status"}).code, 0);
  EXPECT_EQ(tavro({"system", "info"}).code, 0);
  EXPECT_TRUE(fs::exists(stale));
  EXPECT_FALSE(fs::exists(data() / "tavro" / "logs"));
}

TEST_F(CliCommands, HelpAndVersionAnswerAndEndWithoutAWindow) {
  for (const char* flag : {"--help", "-h"}) {
    Outcome r = tavro({flag});
    EXPECT_EQ(r.code, 0) << flag << ": " << r.err;
    EXPECT_EQ(r.err, "") << flag;
    // Only the usage line is fixed here; the rest of the help text may change freely.
    EXPECT_NE(r.out.find("Usage: tavro <COMMAND>"), std::string::npos) << flag << ": " << r.out;
  }
  Outcome group = tavro({"deps", "--help"});
  EXPECT_EQ(group.code, 0) << group.err;
  EXPECT_NE(group.out.find("Usage: tavro deps"), std::string::npos) << group.out;
  Outcome version = tavro({"--version"});
  EXPECT_EQ(version.code, 0) << version.err;
  // `rfind` with position 0 tests for a prefix, so the version number itself is left open.
  EXPECT_EQ(version.out.rfind("tavro ", 0), 0u) << version.out;
}

TEST_F(CliCommands, SystemInfoAsTextAndJson) {
  Outcome text = tavro({"system", "info"});
  ASSERT_EQ(text.code, 0) << text.err;
  EXPECT_EQ(text.err, "");
  // Three lines, platform first, then two decimal counts.
  std::istringstream lines(text.out);
  std::string platform, cpu, memory, rest;
  // Reading three lines and then failing on a fourth fixes the number of lines. `getline` would
  // also accept a last line without its line break, so that is checked separately below.
  ASSERT_TRUE(std::getline(lines, platform) && std::getline(lines, cpu) && std::getline(lines, memory)) << text.out;
  EXPECT_FALSE(std::getline(lines, rest)) << text.out;
  ASSERT_EQ(platform.rfind("platform: ", 0), 0u) << text.out;
  ASSERT_EQ(cpu.rfind("cpu_count: ", 0), 0u) << text.out;
  ASSERT_EQ(memory.rfind("total_memory: ", 0), 0u) << text.out;
  EXPECT_EQ(text.out.back(), '\n');

  Outcome json = tavro({"system", "info", "--json"});
  ASSERT_EQ(json.code, 0) << json.err;
  // The ordered type keeps the keys as printed, while the plain one would sort them. Both the
  // comparison with the printed text and the list of keys below depend on it.
  auto doc = nlohmann::ordered_json::parse(json.out);
  EXPECT_EQ(doc.dump(2) + "\n", json.out) << "one pretty document and a line break";
  std::vector<std::string> keys;
  for (auto& [k, v] : doc.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"platform", "cpu_count", "total_memory", "electron", "node", "chrome"}));
  // The text form and the JSON form come from two separate runs and have to agree. `dump` on a
  // number gives plain decimal digits, which is what the text line must show.
  EXPECT_EQ("platform: " + doc["platform"].get<std::string>(), platform);
  EXPECT_EQ("cpu_count: " + doc["cpu_count"].dump(), cpu);
  EXPECT_EQ("total_memory: " + doc["total_memory"].dump(), memory);
  EXPECT_GT(doc["cpu_count"].get<std::uint64_t>(), 0u);
  EXPECT_GT(doc["total_memory"].get<std::uint64_t>(), 0u);
}

TEST_F(CliCommands, InstallsListsAndUninstallsThroughTheLoopbackHost) {
  serve_ncnn_install();
  // The id is given twice on purpose: a repeated package has to install like a single one and
  // print one closing line.
  Outcome install = tavro({"deps", "install", "-p", "ncnn", "-p", "ncnn"});
  ASSERT_EQ(install.code, 0) << install.err;
  EXPECT_EQ(install.out, "dependency install complete\n");
  EXPECT_EQ(install.err, "");
  EXPECT_EQ(read(external() / "windows-x86" / "ffmpeg" / "ffmpeg.exe"), "ffmpeg");
  // The stub writes down its calls, so this shows that the wheel packed inside the core archive
  // was handed on to it.
  EXPECT_NE(read(home / "uv.log").find("vapoursynth-73-cp312-abi3-win_amd64.whl"), std::string::npos);

  Outcome status = tavro({"deps", "status"});
  EXPECT_EQ(status.code, 0);
  EXPECT_EQ(status.out.rfind("dependency status: ready\ninstalled packages: ", 0), 0u) << status.out;
  // Only "ncnn" was asked for; the other three came along because the install needs them.
  for (const char* id : {"core-runtime", "ncnn", "vs-core-plugins", "vs-mlrt-backends"})
    EXPECT_NE(status.out.find(id), std::string::npos) << id;

  // The text lines say what the JSON document holds, package by package.
  Outcome list = tavro({"deps", "list"});
  Outcome list_json = tavro({"deps", "list", "--json"});
  ASSERT_EQ(list_json.code, 0);
  std::string expected;
  // Builds the expected text from the JSON list, so the two forms must match in order and wording
  // without the catalog being repeated here.
  for (const auto& p : nlohmann::json::parse(list_json.out))
    expected += p["id"].get<std::string>() + " (" + (p["required"].get<bool>() ? "required" : "optional") + ", " +
                (p["installed"].get<bool>() ? "installed" : "not installed") + "): " + p["description"].get<std::string>() + "\n";
  EXPECT_EQ(list.out, expected);
  // The leading line break ties the match to the start of a line, so an id that merely ends in
  // "ncnn" cannot satisfy it.
  EXPECT_NE(list.out.find("\nncnn (optional, installed): "), std::string::npos);
  EXPECT_NE(list.out.find("\npytorch (optional, not installed): "), std::string::npos);

  Outcome installed = tavro({"deps", "installed", "--json"});
  auto records = nlohmann::ordered_json::parse(installed.out);
  // Records are keyed by package and dependency, joined by a colon. The text form prints the same
  // key in front of name and version.
  ASSERT_TRUE(records.contains("ncnn:vsncnn")) << installed.out;
  std::vector<std::string> keys;
  for (auto& [k, v] : records["ncnn:vsncnn"].items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "packageName", "version", "dependencyType", "installedPaths"}));
  const auto& rec = records["ncnn:vsncnn"];
  std::string line = "ncnn:vsncnn: " + rec["packageName"].get<std::string>() + "==" + rec["version"].get<std::string>() + "\n";
  EXPECT_NE(tavro({"deps", "installed"}).out.find(line), std::string::npos);

  Outcome uninstall = tavro({"deps", "uninstall", "--package", "ncnn"});
  EXPECT_EQ(uninstall.out, "dependency uninstall complete\n");
  EXPECT_EQ(uninstall.code, 0);
  Outcome after = tavro({"deps", "installed"});
  EXPECT_EQ(after.out.find("ncnn:"), std::string::npos) << after.out;
  // Uninstalling takes away only the named package; the required runtime it relied on keeps its
  // record.
  EXPECT_NE(after.out.find("core-runtime:python-runtime: "), std::string::npos);
  EXPECT_NE(tavro({"deps", "list"}).out.find("\nncnn (optional, not installed): "), std::string::npos);
}

TEST_F(CliCommands, AFailedInstallPrintsOnlyTheErrorAndAnInterruptCancelsIt) {
  serve_ncnn_install();
  // Every listed package is asked for, whatever -p names; the first missing asset ends the run
  // and nothing is printed on standard output.
  Outcome all = tavro({"deps", "install", "--all", "-p", "nosuch"});
  EXPECT_EQ(all.code, 1);
  EXPECT_EQ(all.out, "");
  EXPECT_EQ(all.err.rfind("tavro-cli error: ", 0), 0u) << all.err;
  // With `--all` the `-p` values are not even checked, so the unknown id must not turn up in the
  // message.
  EXPECT_EQ(all.err.find("nosuch"), std::string::npos) << all.err;
  // The first line break is also the last character, which proves that the text is a single
  // complete line.
  EXPECT_EQ(all.err.find('\n'), all.err.size() - 1) << "one line";
  // The optional models package was asked for: its asset is the first one the host lacks. The
  // error names it in words; the address is shown without its query.
  EXPECT_NE(all.err.find("Download failed for models-"), std::string::npos) << all.err;
  EXPECT_EQ(all.err.find('?'), std::string::npos) << all.err;

  // A slow download: SIGINT cancels the install, which reports it and exits with 1.
  host.set_rules(R"({"/api/external-bundle?mode=asset&tag=runtime-assets-v0.1.0&asset=python-runtime-windows-x64.tar.gz": )"
                 R"({"chunkDelayMs": 200}})");
  // Clears the count left by the failed install above. Otherwise the wait below would end at once
  // and the signal could arrive before any download had begun.
  host.reset_stats();
  // `tavro` would wait for the end, but this child has to be signalled while it runs, so it is
  // started by hand with its output going to files that are read afterwards.
  auto c = command({"deps", "install"});
  const fs::path out = home / "out.txt", err = home / "err.txt";
  int out_fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  int err_fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  c.stdin_stream(process::Stdio::null()).stdout_stream(process::Stdio::from_fd(out_fd)).stderr_stream(process::Stdio::from_fd(err_fd));
  process::Child child = process::spawn(c);
  ::close(out_fd);
  ::close(err_fd);
  // Waits up to 30 seconds (600 times 50 ms) for the first request. The slowed asset then keeps
  // the download open while the signal is sent.
  for (int i = 0; i < 600 && host.stats().requests == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_GT(host.stats().requests, 0);
  ::kill(child.pid(), SIGINT);
  auto status = child.wait_for(std::chrono::seconds(60));
  // Has to stop the test on failure, as the status is read right below.
  ASSERT_TRUE(status) << "the install went on after SIGINT";
  EXPECT_EQ(status->code, 1) << status->describe();
  EXPECT_EQ(read(out), "");
  EXPECT_EQ(read(err), "tavro-cli error: Dependency operation cancelled\n");
  // The cancelled install must not leave a Python folder behind that a later run could take for a
  // finished one.
  EXPECT_FALSE(fs::exists(external() / "windows-x86" / "python"));
}

TEST_F(CliCommands, TheNextStartRemovesTheStagingFilesOfAKilledInstall) {
  serve_ncnn_install();
  // The delay stretches the download, so that the loop below has time to find a file that is only
  // partly written.
  host.set_rules(R"({"/api/external-bundle?mode=asset&tag=runtime-assets-v0.1.0&asset=python-runtime-windows-x64.tar.gz": )"
                 R"({"chunkSize": 65536, "chunkDelayMs": 200}})");
  auto install = command({"deps", "install"});
  install.stdin_stream(process::Stdio::null()).stdout_stream(process::Stdio::null()).stderr_stream(process::Stdio::null());
  process::Child child = process::spawn(install);
  const fs::path staging = external() / "_dependency_tmp";
  // The error code version of the iterator yields an empty list while the folder does not exist
  // yet, which is the case in the first rounds of the wait.
  auto staged = [&] {
    std::vector<fs::path> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(staging, ec)) out.push_back(e.path());
    return out;
  };
  // An empty file may only just have been created. Asking for some bytes makes sure that the kill
  // lands after data has arrived.
  auto has_tmp = [&] {
    for (const auto& p : staged())
      if (p.extension() == ".tmp" && fs::file_size(p) > 0) return true;
    return false;
  };
  for (int i = 0; i < 600 && !has_tmp(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_TRUE(has_tmp());
  ::kill(child.pid(), SIGKILL);
  ASSERT_TRUE(child.wait_for(std::chrono::seconds(30)));
  // SIGKILL leaves the process no chance to clean up. Seeing the file still there proves that its
  // later disappearance is the work of the next start.
  ASSERT_TRUE(has_tmp());

  // The application's next start, in the test transport.
  auto app = command({});
  const fs::path out = home / "app-out.txt";
  int out_fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // Sets again what `command` had removed; with this value the application starts without a
  // display.
  app.env("TAVRO_SHELL", "http")
      .stdin_stream(process::Stdio::null())
      .stdout_stream(process::Stdio::from_fd(out_fd))
      .stderr_stream(process::Stdio::null());
  process::Child started = process::spawn(app);
  ::close(out_fd);
  // The ready text marks the end of the start-up as seen from outside. The file is read anew in
  // each round, for 30 seconds at most.
  for (int i = 0; i < 600 && read(out).find("TAVRO_SHELL_READY") == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_NE(read(out).find("TAVRO_SHELL_READY"), std::string::npos);
  ::kill(started.pid(), SIGTERM);
  EXPECT_TRUE(started.wait_for(std::chrono::seconds(30)));
  // Looked at only after the application has ended. `front` is evaluated only when the check
  // fails, that is, when the list does hold an entry.
  EXPECT_TRUE(staged().empty()) << staged().front();
}

TEST_F(CliCommands, RuntimeInstallAndCheck) {
  // Nothing served: the install fails with one error line and prints nothing else.
  Outcome failed = tavro({"runtime", "install"});
  EXPECT_EQ(failed.code, 1);
  EXPECT_EQ(failed.out, "");
  EXPECT_EQ(failed.err.rfind("tavro-cli error: ", 0), 0u) << failed.err;
  EXPECT_EQ(failed.err.find('\n'), failed.err.size() - 1) << failed.err;

  // Served only now, so that the first install had nothing to fetch. The second one runs in the
  // same home and must not be hindered by what the failed one left.
  serve_every_asset();
  Outcome install = tavro({"runtime", "install"});
  ASSERT_EQ(install.code, 0) << install.err;
  EXPECT_EQ(install.out, "runtime install complete\n");
  EXPECT_EQ(install.err, "");

  Outcome check = tavro({"runtime", "check"});
  EXPECT_EQ(check.code, 0);
  EXPECT_EQ(check.out.rfind("external resources: ready\n", 0), 0u) << check.out;
  EXPECT_NE(check.out.find("\ndependency status: ready\n"), std::string::npos) << check.out;
  // `deps status` does print this line when packages are installed; the runtime check shares the
  // status but not the list of ids, which appears only in its JSON form.
  EXPECT_EQ(check.out.find("installed packages"), std::string::npos) << "the text form leaves the ids out";

  Outcome json = tavro({"runtime", "check", "--json"});
  auto report = nlohmann::ordered_json::parse(json.out);
  EXPECT_EQ(report.dump(2) + "\n", json.out);
  EXPECT_EQ(report.begin().key(), "external");
  EXPECT_EQ(report["external"]["status"], "ready");
  EXPECT_TRUE(report["external"].contains("bundle_version"));
  EXPECT_EQ(report["dependencies"]["status"], "ready");
  EXPECT_GE(report["dependencies"]["installedPackages"].size(), 3u);
}

TEST_F(CliCommands, PluginsListLeavesBrokenManifestsOutOfStandardOutput) {
  const fs::path plugins = app_data() / ".tavro" / "plugins";
  fs::create_directories(plugins / "good");
  fs::create_directories(plugins / "broken");
  // The kind is written with a capital letter here but listed as "effect", so the case of the
  // manifest's value is not carried over.
  std::ofstream(plugins / "good" / "manifest.json") << R"({"id":"good","name":"Good","kind":"Effect","version":"1.2.0"})";
  // Lacking a version is not what makes this one invalid: the "glow" manifest in the next test has
  // neither version nor kind and is accepted. The difference is the kind "filter".
  std::ofstream(plugins / "broken" / "manifest.json") << R"({"id":"broken","name":"Broken","kind":"filter"})";

  Outcome text = tavro({"plugins", "list"});
  EXPECT_EQ(text.code, 0);
  EXPECT_EQ(text.out, "good@1.2.0 [effect]\n");
  EXPECT_NE(text.err.find("[Plugins] Invalid manifest in "), std::string::npos) << text.err;

  Outcome json = tavro({"plugins", "list", "--json"});
  EXPECT_EQ(json.code, 0);
  auto list = nlohmann::ordered_json::parse(json.out);
  // Stops the test before `list[0]` is used, and shows that the broken plug-in is left out and not
  // listed with an error.
  ASSERT_EQ(list.size(), 1u) << json.out;
  std::vector<std::string> keys;
  for (auto& [k, v] : list[0].items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"manifest", "path", "installed"}));
  EXPECT_EQ(list[0]["manifest"]["id"], "good");
  EXPECT_EQ(list[0]["installed"], true);
  EXPECT_EQ(list[0]["path"], (plugins / "good").string());

  // The hub's check reads the same folder: the broken one is named on standard error and missing.
  Outcome hub = tavro({"hub", "check-dependencies", "-p", "broken"});
  // Missing plug-ins are an answer, not a failure, so the exit code stays 0.
  EXPECT_EQ(hub.code, 0);
  EXPECT_EQ(hub.out, "missing plugins: broken\n");
  EXPECT_NE(hub.err.find("[Plugins] Invalid manifest in " + (plugins / "broken").string() + ": "), std::string::npos) << hub.err;
}

TEST_F(CliCommands, HubCheckDependencies) {
  const fs::path plugins = app_data() / ".tavro" / "plugins";
  fs::create_directories(plugins / "folder");
  // The folder is called "folder" and the id is "glow", so finding "glow" below shows that the
  // manifest's id counts and not the folder's name.
  std::ofstream(plugins / "folder" / "manifest.json") << R"({"id":"glow","name":"Glow"})";
  // The custom-model folder and the first model root (the per-user external runtime's "models").
  const fs::path custom = data() / "tavro" / "models" / "custom";
  fs::create_directories(custom / "sub");
  // Lies one level down, so the search has to enter subfolders to find it by its bare file name.
  std::ofstream(custom / "sub" / "model.onnx") << "m";
  // Exists on disk but must still be reported as missing: files with this prefix do not count as
  // models.
  std::ofstream(custom / "._apple.onnx") << "m";
  fs::create_directories(external() / "models" / "rife");
  std::ofstream(external() / "models" / "rife" / "rife.onnx") << "m";

  // Missing names come back in the order given and with repeats, so "a" asked for twice is shown
  // twice. Model names are compared with the bare file name and by exact case: "Model.onnx" does
  // not match "model.onnx", and "sub/model.onnx" is missing although that path exists below the
  // custom folder.
  expect_runs({
      {{"hub", "check-dependencies"}, "all required hub dependencies are installed\n", "", 0},
      {{"hub", "check-dependencies", "--json"}, "{\n  \"missingPlugins\": [],\n  \"missingModels\": []\n}\n", "", 0},
      {{"hub", "check-dependencies", "-p", "glow", "-m", "model.onnx", "-m", "rife.onnx"},
       "all required hub dependencies are installed\n", "", 0},
      {{"hub", "check-dependencies", "-p", "a", "-p", "glow", "-p", "a", "-m", "Model.onnx", "-m", "._apple.onnx"},
       "missing plugins: a, a\nmissing models: Model.onnx, ._apple.onnx\n", "", 0},
      {{"hub", "check-dependencies", "--model", "sub/model.onnx", "--json"},
       "{\n  \"missingPlugins\": [],\n  \"missingModels\": [\n    \"sub/model.onnx\"\n  ]\n}\n", "", 0},
  });
  // A model folder that cannot be listed ends the check with the error.
  fs::remove_all(custom);
  // A plain file where the folder should be makes listing fail even for the superuser, which
  // taking away permissions would not. The check fails although no model was asked for, so the
  // folders are read in any case.
  std::ofstream(custom) << "a file";
  expect_runs({{{"hub", "check-dependencies"}, "",
                "tavro-cli error: Failed reading " + custom.string() + ": Not a directory\n", 1}});
}

}  // namespace
}  // namespace tavro
