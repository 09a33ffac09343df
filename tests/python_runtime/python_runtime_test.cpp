/*
 * Checks how the bundled Python is found, prepared and given pip. Folder lookups run on throwaway
 * trees of empty files, where HostFolders names the places to search. Cases that start Python link
 * a scripted interpreter into such a tree; it takes its answers from a JSON file beside the link
 * and logs its calls, so the tests can compare the exact order of commands. Failures are expected
 * as PythonRuntimeError and compared by their text.
 */
#include "core/python_runtime/pth_file.h"
#include "core/python_runtime/python_command.h"
#include "core/python_runtime/python_runtime_locator.h"
#include "core/python_runtime/runtime_pip.h"
#include "core/python_runtime/runtime_roots.h"

#include <gtest/gtest.h>
#include "base/json/json_types.h"
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <sstream>

using namespace tavro::python_runtime;
namespace fs = std::filesystem;

namespace {

// A temporary folder that is removed with the object. Paths handed out by its methods are dead
// once it goes.
class Tree {
 public:
  Tree() {
    static std::atomic<int> n{0};
    // The pid keeps test processes running side by side apart, and the counter keeps trees within
    // one process apart: some tests hold several at once.
    root_ = fs::temp_directory_path() / ("tavro_pyrt_" + std::to_string(::getpid()) + "_" + std::to_string(n++));
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  ~Tree() { fs::remove_all(root_); }
  // Creates a file (with parents) and answers its path.
  fs::path file(const fs::path& rel, const std::string& text = "") {
    fs::path p = root_ / rel;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
    return p;
  }
  fs::path dir(const fs::path& rel) {
    fs::create_directories(root_ / rel);
    return root_ / rel;
  }
  fs::path operator/(const fs::path& rel) const { return root_ / rel; }

 private:
  fs::path root_;
};

// A file that cannot be opened reads as an empty string, so a missing file and an empty one look
// the same to the caller.
std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

TEST(PythonRuntimeRoots, PerUserRootFirstThenTheResourceFolders) {
  Tree t;
  HostFolders f;
  f.local_data_dir = t / "data";
  EXPECT_EQ(fallback_external_root(f), t / "data" / "tavro" / "external");
  EXPECT_EQ(external_root_candidates(f), std::vector<fs::path>{t / "data" / "tavro" / "external"});
  f.resource_dir = t / "app";
  // The per-user path is the answer even though nothing has created it, so callers cannot take the
  // returned folder to exist.
  EXPECT_EQ(external_root_dir(f), t / "data" / "tavro" / "external");  // resource entry missing
  t.dir("app/external");
  EXPECT_EQ(external_root_dir(f), t / "app" / "external");
  // The candidate list puts the per-user root first, while external_root_dir prefers an existing
  // resource folder. The two orders differ, and both are pinned here.
  EXPECT_EQ(external_root_candidates(f), (std::vector<fs::path>{t / "data" / "tavro" / "external", t / "app" / "external"}));
  EXPECT_EQ(fallback_external_root(HostFolders{}), fs::path(".") / "tavro" / "external");
}

TEST(PythonRuntimeLocate, ProbeFormsInTheirOrder) {
  Tree t;
  EXPECT_FALSE(python_runtime_candidate(t / "d"));
  // Each step adds a form that outranks those before it, and the older files stay in place. A
  // passing check therefore proves precedence, not just that the form is recognised.
  t.file("d/python/bin/python3");
  EXPECT_EQ(python_runtime_candidate(t / "d"), (PythonRuntime{t / "d/python/bin/python3", t / "d/python"}));
  t.file("d/bin/python3");
  EXPECT_EQ(python_runtime_candidate(t / "d"), (PythonRuntime{t / "d/bin/python3", t / "d"}));
  t.file("d/Python.framework/Versions/3.13/bin/python3");
  t.file("d/Python.framework/Versions/Current/bin/python3");
  EXPECT_EQ(python_runtime_candidate(t / "d"),
            (PythonRuntime{t / "d/Python.framework/Versions/Current/bin/python3", t / "d/Python.framework/Versions/Current"}));
  t.dir("d/python.exe");  // a folder of that name counts
  EXPECT_EQ(python_runtime_candidate(t / "d"), (PythonRuntime{t / "d/python.exe", t / "d"}));
}

TEST(PythonRuntimeLocate, StagesInOrder) {
  Tree t;
  HostFolders f;
  f.local_data_dir = t / "data";
  f.resource_dir = t / "app";
  // Counting up from e, the ancestors are d, c, b, a and w, then the tree's own folder as the
  // sixth.
  f.current_dir = t / "w/a/b/c/d/e";
  t.dir("w/a/b/c/d/e");
  try {
    locate_python_runtime(f);
    // FAIL() records the failure and returns from the test; it throws nothing, so the catch below
    // sees only the locator's error.
    FAIL();
  } catch (const PythonRuntimeError& e) {
    EXPECT_STREQ(e.what(), "Could not locate bundled Python environment");
  }
  // Upward search: the fifth ancestor of the working folder is searched, the sixth not.
  t.file("src/external/windows-x86/python/python.exe");  // under t itself: the sixth ancestor
  EXPECT_THROW(locate_python_runtime(f), PythonRuntimeError);
  // From here on the stages are built from the weakest to the strongest. Nothing is removed, so
  // every new file has to win against all the earlier ones.
  t.file("w/src/external/linux-x64/bin/python3");  // fifth ancestor
  EXPECT_EQ(locate_python_runtime(f).home, t / "w/src/external/linux-x64");
  // Resource folder bases: "_up_" staging before plain staging; "external" before both.
  t.file("app/external-staging/external/windows-x86/python.exe");
  EXPECT_EQ(locate_python_runtime(f).home, t / "app/external-staging/external/windows-x86");
  t.file("app/_up_/external-staging/external/windows-x86/python/python.exe");
  EXPECT_EQ(locate_python_runtime(f).home, t / "app/_up_/external-staging/external/windows-x86/python");
  // The working folder's own src/external/windows-x86.
  t.file("w/a/b/c/d/e/src/external/windows-x86/python.exe");
  EXPECT_EQ(locate_python_runtime(f).home, t / "w/a/b/c/d/e/src/external/windows-x86");
  // The external roots: resource "external", then the per-user root before it; python/ before the platform folder.
  t.file("app/external/windows-x86/python.exe");
  EXPECT_EQ(locate_python_runtime(f).home, t / "app/external/windows-x86");
  t.file("data/tavro/external/windows-x86/python.exe");
  t.file("data/tavro/external/windows-x86/python/python.exe");
  EXPECT_EQ(locate_python_runtime(f), (PythonRuntime{t / "data/tavro/external/windows-x86/python/python.exe",
                                                     t / "data/tavro/external/windows-x86/python"}));
}

TEST(PythonRuntimeLocate, ExecutableFolderSearchAndFilesystemRoot) {
  Tree t;
  HostFolders f;
  f.local_data_dir = t / "data";
  // The root has no parent, so the upward search from here must stop by itself, and the runtime is
  // then found one level above the executable's folder.
  f.current_dir = fs::path("/");
  f.executable_dir = t / "x/y";
  t.file("x/src/external/python/bin/python3");
  EXPECT_EQ(locate_python_runtime(f).home, t / "x/src/external/python");
  EXPECT_FALSE(python_runtime_roots("/"));
}

TEST(PythonRuntimeLocate, NewestLibraryFolder) {
  Tree t;
  EXPECT_FALSE(python_runtime_site_packages(t / "h"));
  // Minor versions compare as numbers: 12 beats 10 and 9, though as text "python3.9" would sort
  // last. The python3.13 created next is a plain file and does not count.
  for (const char* d : {"h/lib/python3.9", "h/lib/python3.12", "h/lib/python3.10", "h/lib/python3"}) t.dir(d);
  t.file("h/lib/python3.13");
  EXPECT_EQ(python_runtime_site_packages(t / "h"), t / "h/lib/python3.12");
  t.dir("g/lib/python3.x");
  // A folder without a numeric version is still used when it is the only one, but loses as soon as
  // python3.11 appears.
  EXPECT_EQ(python_runtime_site_packages(t / "g"), t / "g/lib/python3.x");
  t.dir("g/lib/python3.11");
  EXPECT_EQ(python_runtime_site_packages(t / "g"), t / "g/lib/python3.11");
  // True means the first name goes before the second, the newer one leading. The number
  // 99999999999 does not fit in 32 bits and does not outrank "+7".
  EXPECT_TRUE(python_minor_version_order("python3.13", "python3.9"));
  EXPECT_FALSE(python_minor_version_order("python3.12.1", "python3.12"));
  EXPECT_TRUE(python_minor_version_order("python3.+7", "python3.99999999999"));
}

TEST(PythonRuntimeCommand, PreparedCommandAndImportProbe) {
  Tree t;
  fs::path exe = t / "home/python.exe";
  fs::create_directories(exe.parent_path());
  fs::create_symlink(TAVRO_PYTHON_STANDIN, exe);
  // The answers file is named after the link, not its target, so each tree can script its own
  // interpreter. `modules` lists what can be imported, and `record_to` is where the call's
  // arguments and environment are written.
  std::ofstream(exe.string() + ".json") << nlohmann::json{{"modules", {"pip"}}, {"record_to", (t / "rec.json").string()}}.dump();

  auto cmd = python_runtime_command(exe, t / "home");
  EXPECT_EQ(cmd.program(), exe.string());
  EXPECT_TRUE(cmd.arguments().empty());
  EXPECT_EQ(cmd.env_value("PYTHONHOME"), (t / "home").string());
  EXPECT_EQ(cmd.env_value("PYTHONNOUSERSITE"), "1");
  EXPECT_TRUE(cmd.no_window_requested());

  EXPECT_TRUE(python_module_importable(exe, t / "home", "pip"));
  auto rec = nlohmann::json::parse(read(t / "rec.json"));
  EXPECT_EQ(rec["argv"], nlohmann::json({exe.string(), "-c", "import pip"}));
  EXPECT_EQ(rec["env"]["PYTHONNOUSERSITE"], "1");
  // A failed import is an ordinary false; only an interpreter that cannot be started, as below,
  // throws.
  EXPECT_FALSE(python_module_importable(exe, t / "home", "torch"));
  try {
    python_module_importable(t / "home/missing.exe", t / "home", "pip");
    FAIL();
  } catch (const PythonRuntimeError& e) {
    EXPECT_STREQ(e.what(), "Failed to check Python module 'pip': No such file or directory");
  }
}

TEST(PythonRuntimePth, SearchPathFileNormalisation) {
  Tree t;
  ensure_pth_site_packages(t.dir("other"));  // no ._pth file: nothing to do

  // The commented-out import is trimmed and enabled where it stands, the missing Lib entries go to
  // the end, and CRLF becomes LF.
  fs::path pth = t.file("h/python312._pth", "python312.zip\r\n.\r\n  #import site  \r\n");
  ensure_pth_site_packages(t / "h");
  EXPECT_EQ(read(pth), "python312.zip\n.\nimport site\nLib\nLib\\site-packages\n");

  // Entries match whatever their letter case or slash direction, so "LIB" and "lib/Site-Packages"
  // already count. The unchanged write time below shows that a complete file is not written again,
  // even without a final line break.
  fs::path done = t.file("k/python311._pth", "lib/Site-Packages\nLIB\nimport site");
  auto before = fs::last_write_time(done);
  ensure_pth_site_packages(t / "k");
  EXPECT_EQ(read(done), "lib/Site-Packages\nLIB\nimport site");
  EXPECT_EQ(fs::last_write_time(done), before);

  fs::path only = t.file("m/python3._pth", "import site\r\n");
  ensure_pth_site_packages(t / "m");
  EXPECT_EQ(read(only), "import site\nLib\nLib\\site-packages\n");

  // With no import line at all, one is added after the Lib entries; in the file before, the
  // existing line kept its place at the top.
  fs::path none = t.file("n/python._pth", "x\n");
  ensure_pth_site_packages(t / "n");
  EXPECT_EQ(read(none), "x\nLib\nLib\\site-packages\nimport site\n");

  try {
    ensure_pth_site_packages(t / "missing");
    FAIL();
  } catch (const PythonRuntimeError& e) {
    // Compares only the start of the message, since the system's own error text follows it.
    EXPECT_EQ(std::string(e.what()).rfind("Failed to inspect bundled Python directory: ", 0), 0u);
  }
}

namespace {

// A runtime with the Python stand-in in the per-user external root, answering from `answer`.
struct PipRuntime {
  Tree t;
  HostFolders folders;
  fs::path home, answer, calls;
  PipRuntime(nlohmann::json script) {
    folders.local_data_dir = t / "data";
    home = t / "data/tavro/external/windows-x86/python";
    fs::create_directories(home);
    fs::create_symlink(TAVRO_PYTHON_STANDIN, home / "python.exe");
    answer = home / "python.exe.json";
    calls = t / "calls.log";
    // Added to every script, so each start of the interpreter leaves one line, its arguments
    // joined by blanks.
    script["log_to"] = calls.string();
    std::ofstream(answer) << script.dump();
  }
  fs::path script() const { return t / "data/tavro/external/_dependency_tmp/get-pip.py"; }
  std::vector<std::string> call_log() const {
    std::vector<std::string> out;
    std::istringstream in(read(calls));
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
  }
};

const std::string kScript = "print('bootstrap')\n";
PipBootstrapSettings pinned() {
  PipBootstrapSettings s;
  s.get_pip_url = "https://pip.example/get-pip.py";
  s.get_pip_sha256 = "";
  return s;
}

std::string failure(const std::function<void()>& f) {
  try {
    f();
  } catch (const PythonRuntimeError& e) {
    return e.what();
  }
  return "<none>";
}

}  // namespace

TEST(PythonRuntimePip, PresentPipNeedsOnlyTheProbe) {
  PipRuntime rt(nlohmann::json{{"modules", {"pip"}}});
  EXPECT_EQ(ensure_runtime_pip(rt.folders, pinned()).home, rt.home);
  EXPECT_EQ(rt.call_log(), std::vector<std::string>{"-c import pip"});
}

TEST(PythonRuntimePip, EnsurepipFirstThenThePinnedGetPip) {
  PipRuntime ok(nlohmann::json{{"ensurepip_exit", 0}});
  ensure_runtime_pip(ok.folders, pinned());
  // Once ensurepip succeeds nothing is downloaded; what follows it is only probes.
  EXPECT_EQ(ok.call_log(), (std::vector<std::string>{"-c import pip", "-m ensurepip --upgrade", "-c import pip",
                                                  "-c import pip"}));

  PipRuntime fallback(nlohmann::json{{"download", kScript}});
  PipBootstrapSettings settings = pinned();
  std::ofstream(fallback.t / "probe") << kScript;
  // Taken from a file with the same bytes the scripted download will write, so the digest check
  // passes.
  settings.get_pip_sha256 = file_sha256_hex(fallback.t / "probe");
  ensure_runtime_pip(fallback.folders, settings);
  auto log = fallback.call_log();
  // An assertion rather than an expectation, because the log is indexed next. The download at 2 is
  // followed directly by the run of the script at 3.
  ASSERT_EQ(log.size(), 6u);
  EXPECT_EQ(log[2], "-c import sys, urllib.request; urllib.request.urlretrieve(sys.argv[1], sys.argv[2]) "
                    "https://pip.example/get-pip.py " + fallback.script().string());
  EXPECT_EQ(log[3], fallback.script().string() + " --disable-pip-version-check --no-warn-script-location");
  EXPECT_FALSE(fs::exists(fallback.script()));  // deleted after its run
}

TEST(PythonRuntimePip, DownloadedCodeRunsOnlyWithItsPinnedDigest) {
  PipRuntime rt(nlohmann::json{{"download", "print('tampered')\n"}});
  PipBootstrapSettings settings = pinned();
  EXPECT_EQ(failure([&] { ensure_runtime_pip(rt.folders, settings); }),
            "get-pip bootstrap refused: no SHA-256 is pinned for https://pip.example/get-pip.py (set "
            "TAVRO_GET_PIP_SHA256)");
  settings.get_pip_sha256 = std::string(64, '0');
  EXPECT_EQ(failure([&] { ensure_runtime_pip(rt.folders, settings); }).rfind(
                "get-pip.py for bundled Python does not match its pinned SHA-256 (expected 000", 0),
            0u);
  EXPECT_FALSE(fs::exists(rt.script()));
  // Download calls also name get-pip.py, but only a run of the script has "--disable" right after
  // it, so this text tells the two apart.
  for (const auto& line : rt.call_log()) EXPECT_EQ(line.find("get-pip.py --disable"), std::string::npos) << line;
  // The digest set above stays in place, so this refusal comes from the address alone.
  settings.get_pip_url = "http://pip.example/get-pip.py";
  EXPECT_EQ(failure([&] { ensure_runtime_pip(rt.folders, settings); }),
            "get-pip bootstrap refused: the address must use https: http://pip.example/get-pip.py");
}

TEST(PythonRuntimePip, BootstrapFailuresQuoteTheOutputs) {
  PipRuntime offline(nlohmann::json{{"download_exit", 1}});
  PipBootstrapSettings settings = pinned();
  // Never compared in this case, because the download fails first.
  settings.get_pip_sha256 = std::string(64, 'a');
  EXPECT_EQ(failure([&] { ensure_runtime_pip(offline.folders, settings); }),
            "Failed to download get-pip.py for bundled Python. stderr='urllib.error.URLError: <urlopen error [Errno "
            "-2] Name or service not known>' stdout=''");

  // Here get-pip exits cleanly but pip still cannot be imported, so success is judged by the probe
  // and not by the exit code.
  PipRuntime stubborn(nlohmann::json{{"download", kScript}, {"getpip_installs", false}});
  std::ofstream(stubborn.t / "probe") << kScript;
  settings.get_pip_sha256 = file_sha256_hex(stubborn.t / "probe");
  EXPECT_EQ(failure([&] { ensure_runtime_pip(stubborn.folders, settings); }),
            "Bundled Python pip bootstrap completed but pip is still unavailable");
  int runs = 0;
  for (const auto& line : stubborn.call_log()) runs += line.find("--disable-pip-version-check") != std::string::npos;
  EXPECT_EQ(runs, 2);  // get-pip runs at most twice

  // The settings still hold the digest of kScript, which this runtime downloads too, so the script
  // does run and its own exit code is what fails.
  PipRuntime broken(nlohmann::json{{"download", kScript}, {"getpip_exit", 1}});
  EXPECT_EQ(failure([&] { ensure_runtime_pip(broken.folders, settings); }),
            "get-pip bootstrap failed for bundled Python. stderr='ERROR: Could not install packages' stdout=''");
}
