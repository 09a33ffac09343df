// Installing, checking and removing runtime packages end to end: the loopback HTTPS host serves
// the assets and a package index, the runtime's Python is a copy of the machine's own with the
// uv stand-in, and the record, the files and the events are checked after each operation.
#include "core/dependencies/package_install.h"
#include "core/dependencies/package_state.h"
#include "core/dependencies/package_uninstall.h"
#include "core/python_runtime/python_runtime_locator.h"
#include "platform/process/run_to_completion.h"
#include "dependencies/tar_builder.h"
#include "support/eventually.h"
#include "support/https_host.h"

#include <gtest/gtest.h>
#include "base/json/json_types.h"

#include <cstdlib>
#include <fstream>
#include <future>
#include <mutex>
#include <random>
#include <set>
#include <sstream>

namespace tavro::dependencies {
namespace {

namespace fs = std::filesystem;
using testing::tar_bytes;
using testing::tar_file;

std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The record text with one version changed, as after a catalog update of that dependency.
std::string with_version(std::string record, const std::string& from, const std::string& to) {
  // The key includes the space after the colon and both quotes, so it depends on the record's
  // indented JSON form; for "R5" it looks for "version": "R5" and cannot match "R55". Only the
  // first match is changed.
  const std::string key = "\"version\": \"" + from + "\"";
  auto at = record.find(key);
  // Stops the test here, since an unchanged record would leave nothing outdated and the test would
  // check the wrong thing.
  if (at == std::string::npos) throw std::runtime_error("no version " + from);
  return record.replace(at, key.size(), "\"version\": \"" + to + "\"");
}

// Bytes that do not compress, so that a cut-off gzip stream really is cut off.
std::string noise(std::size_t size) {
  // The seed is fixed, so each run gets the same bytes and the archive is cut at the same place.
  std::mt19937 random(7);
  std::string out(size, '\0');
  for (char& c : out) c = static_cast<char>(random());
  return out;
}

class InstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A derived fixture may set dir before calling this; only an empty dir gets a new random name.
    if (dir.empty()) dir = fs::temp_directory_path() / ("tavro-install-" + std::to_string(std::random_device{}()));
    fs::create_directories(dir);
    uv_log = dir / "uv.log";
    ::setenv("TAVRO_UV_STUB_LOG", uv_log.c_str(), 1);
    ::unsetenv("TAVRO_UV_STUB_FAIL_ON");
    env.folders.local_data_dir = dir;
    env.catalog.asset_host = host.url("");
    env.ca_bundle = host.ca_file().string();
    env.package_index_url = host.url("/simple");
    // Fixed to false so that the outcome does not depend on the graphics card of the machine
    // running the tests.
    env.detect_nvidia = [] { return false; };
    // Runs on whichever thread is installing, which in the std::async tests is not the test's own
    // thread, hence the lock around the shared list.
    env.emit = [this](const DependencyInstallProgress& p) {
      std::lock_guard<std::mutex> lock(mutex);
      events.push_back(p);
    };
    fs::create_directories(host.root() / "packages");
    // The wheel keeps its own file name because pip reads the package name, version and platform
    // tags from it.
    fs::copy_file(TAVRO_TEST_UV_WHEEL, host.root() / "packages" / fs::path(TAVRO_TEST_UV_WHEEL).filename());
    serve_assets(TAVRO_TEST_PYTHON_RUNTIME_UV);
  }
  // Also runs after each InstalledBaseline case, where dir is the suite's folder; the snapshot
  // lies outside it and survives.
  void TearDown() override { fs::remove_all(dir); }

  void asset(const std::string& tag, const std::string& name, const std::string& bytes) {
    host.put_file("external-bundle/" + tag + "/" + name, bytes);
  }
  void plugin(const std::string& name) {
    // The content names the plug-in, so a later read shows which archive a file came from:
    // plugin("vsort") serves libvsort.dll holding "plugin vsort".
    asset("vs-plugins-v0.1.0", name + "-windows-x64.tar.gz", tar_bytes({tar_file("lib" + name + ".dll", "plugin " + name)}));
  }
  void serve_assets(const char* python_runtime) {
    fs::create_directories(host.root() / "external-bundle" / "runtime-assets-v0.1.0");
    // A test may call serve_assets again to swap the Python runtime after SetUp has served the
    // default one; without overwriting, the second copy would throw.
    fs::copy_file(python_runtime, host.asset_path("runtime-assets-v0.1.0", "python-runtime-windows-x64.tar.gz"),
                  fs::copy_options::overwrite_existing);
    asset("runtime-assets-v0.1.0", "ffmpeg-windows-x64.tar.gz", tar_bytes({tar_file("ffmpeg.exe", "ffmpeg")}));
    // Two wheels that differ only in their ABI tag, so that a test can see which one the installer
    // picks.
    asset("runtime-assets-v0.1.0", "vapoursynth-core-windows-x64.tar.gz",
          tar_bytes({tar_file("vapoursynth.dll", "core"), tar_file("wheel/vapoursynth-73-cp312-abi3-win_amd64.whl", "wheel"),
                     tar_file("wheel/vapoursynth-73-cp312-cp312-win_amd64.whl", "other")}));
    for (const char* p : {"bestsource", "fmtconv", "akarin", "miscfilters", "vsort", "vsncnn", "vsmigx", "vsov"}) plugin(p);
  }

  fs::path root() const { return env.external_root(); }
  fs::path plugins() const { return root() / "windows-x86" / "vapoursynth64" / "plugins"; }
  std::string record_text() const { return read(root() / ".dep-manifest.json"); }
  std::vector<std::string> staging_files() const {
    std::vector<std::string> out;
    std::error_code ec;
    // With an error code, a missing folder gives an empty range instead of an exception, so no
    // staging folder and an empty one both return an empty list.
    for (const auto& e : fs::directory_iterator(root() / "_dependency_tmp", ec)) out.push_back(e.path().filename().string());
    return out;
  }
  std::string uv_calls() const { return read(uv_log); }
  void install(const std::vector<std::string>& ids) { install_runtime_packages(env, lock, ids); }
  // Returns the error text so that tests can compare it. Only DependencyError is caught; another
  // exception type leaves the helper and fails the test.
  std::string install_failure(const std::vector<std::string>& ids) {
    try {
      install(ids);
    } catch (const DependencyError& e) {
      return e.what();
    }
    return "no failure";
  }
  std::vector<DependencyInstallProgress> take_events() {
    std::lock_guard<std::mutex> l(mutex);
    // Moves the events out and leaves an empty list, so each call returns only what was emitted
    // since the one before.
    return std::exchange(events, {});
  }

  testing::HttpsHost host;
  fs::path dir, uv_log;
  DependencyEnvironment env;
  // One lock object for the whole test, so two threads that install at once contend for it.
  DependencyOperationLock lock;
  std::mutex mutex;
  std::vector<DependencyInstallProgress> events;
};

TEST_F(InstallTest, InstallsOnAnEmptyRootReportsReadyAndUninstalls) {
  // This runtime has no uv: pip fetches the stand-in from the loopback index first.
  serve_assets(TAVRO_TEST_PYTHON_RUNTIME);
  EXPECT_EQ(compute_dependency_status(env).status, "missing");
  install({"ncnn"});

  auto all = take_events();
  std::vector<std::string> installing;
  // A package emits many events in this phase; keeping an id only when it differs from the last
  // one reduces them to the order of packages.
  for (const auto& e : all)
    if (e.phase == "installing" && (installing.empty() || installing.back() != e.package_id)) installing.push_back(e.package_id);
  // Only "ncnn" was asked for, yet the required packages come along, with core-runtime first
  // because the others build on its Python.
  EXPECT_EQ(installing, (std::vector<std::string>{"core-runtime", "ncnn", "vs-core-plugins", "vs-mlrt-backends"}));
  // Compares the serialised text, which pins the field names as well as the values; 4 of 4 matches
  // the four packages above.
  EXPECT_EQ(write_install_progress(all.back()).dump(),
            R"({"packageId":"all","dependencyId":"all","phase":"complete","message":"Dependency installation complete",)"
            R"("current":4,"total":4,"bytesDownloaded":0,"totalBytes":0,"bytesWritten":0})");
  // Per dependency: downloading ... verifying, then installing, then extracting.
  std::vector<std::string> phases;
  for (const auto& e : all)
    if (e.dependency_id == "bestsource" && (phases.empty() || phases.back() != e.phase)) phases.push_back(e.phase);
  EXPECT_EQ(phases, (std::vector<std::string>{"downloading", "verifying", "installing", "extracting"}));

  auto status = compute_dependency_status(env);
  EXPECT_EQ(status.status, "ready");
  // Compared as sets, so the order in which the status lists packages does not matter.
  EXPECT_EQ(std::set<std::string>(status.installed_packages.begin(), status.installed_packages.end()),
            (std::set<std::string>{"core-runtime", "ncnn", "vs-core-plugins", "vs-mlrt-backends"}));
  EXPECT_EQ(read(root() / "windows-x86" / "ffmpeg" / "ffmpeg.exe"), "ffmpeg");
  EXPECT_EQ(read(plugins() / "libbestsource.dll"), "plugin bestsource");
  EXPECT_TRUE(fs::exists(root() / "windows-x86" / "python" / "bin" / "python3"));
  // The VapourSynth core's files went into the Python home too, its wheel through uv (abi3 chosen).
  EXPECT_EQ(read(root() / "windows-x86" / "python" / "vapoursynth.dll"), "core");
  std::string calls = uv_calls();
  EXPECT_NE(calls.find("vapoursynth-73-cp312-abi3-win_amd64.whl"), std::string::npos);
  // The expected text stops before the interpreter path, which contains the random folder name.
  EXPECT_NE(calls.find(R"(["pip", "install", "numpy==2.1.3", "--python", )"), std::string::npos);
  EXPECT_NE(calls.find("yt-dlp==2026.3.17"), std::string::npos);
  EXPECT_TRUE(staging_files().empty());

  auto installed = get_installed_dependencies(env);
  // Keys have the form package:dependency. A plug-in is recorded by its files, while the Python
  // runtime below is recorded as a whole folder.
  EXPECT_EQ(installed.at("ncnn:vsncnn").installed_paths, std::vector<std::string>{(plugins() / "libvsncnn.dll").string()});
  EXPECT_EQ(installed.at("core-runtime:python-runtime").installed_paths,
            std::vector<std::string>{(root() / "windows-x86" / "python").string()});

  // A second install has nothing to do.
  install({});
  auto again = take_events();
  // ASSERT rather than EXPECT, because the next line indexes the list and must not run if it is
  // empty.
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again[0].message, "Dependencies already up to date");

  // The NCNN plug-in is shared with the vs-mlrt backends: removing "ncnn" keeps its file.
  uninstall_runtime_packages(env, lock, {"ncnn"});
  EXPECT_TRUE(fs::exists(plugins() / "libvsncnn.dll"));
  EXPECT_EQ(get_installed_dependencies(env).count("ncnn:vsncnn"), 0u);
  // The status stays ready without "ncnn", so that package is not counted among the required ones.
  EXPECT_EQ(compute_dependency_status(env).status, "ready");

  std::string before = record_text();
  try {
    uninstall_runtime_packages(env, lock, {"core-runtime"});
    // Reached only if the uninstall did not throw; without it a missing refusal would pass
    // unnoticed.
    FAIL();
  } catch (const DependencyError& e) {
    EXPECT_STREQ(e.what(), "Cannot uninstall required package: core-runtime");
  }
  EXPECT_TRUE(record_text() == before);
}

// Each case starts from the same complete install. The install runs once for the suite, into a
// folder every case then uses (the record holds absolute paths); each case gets a fresh copy of
// the installed root and of the uv stand-in's log, restored from a snapshot taken after it.
class InstalledBaseline : public InstallTest {
 protected:
  // Only picks the folder names. The install needs the host and env of a fixture object, which do
  // not exist yet, so it waits for the first SetUp.
  static void SetUpTestSuite() {
    const std::string tag = std::to_string(std::random_device{}());
    suite_dir = fs::temp_directory_path() / ("tavro-installed-" + tag);
    snapshot = fs::temp_directory_path() / ("tavro-installed-snapshot-" + tag);
  }
  static void TearDownTestSuite() {
    fs::remove_all(snapshot);
    fs::remove_all(suite_dir);
  }
  void SetUp() override {
    // Must come before the base SetUp, which would otherwise pick a new random folder and make the
    // absolute paths in the restored record wrong.
    dir = suite_dir;
    InstallTest::SetUp();
    // The snapshot folder doubles as the flag that the install has been done. It is created only
    // after install returns, so if that throws, the next case tries the install again.
    if (!fs::exists(snapshot)) {
      install({});
      fs::create_directories(snapshot);
      // Links are copied as links; the default would follow them and store copies of their
      // targets.
      fs::copy(root(), snapshot / "root", fs::copy_options::recursive | fs::copy_options::copy_symlinks);
      fs::copy_file(uv_log, snapshot / "uv.log");
    } else {
      fs::remove_all(root());
      // fs::copy creates the root folder itself but not missing parents, and the previous TearDown
      // removed the whole tree.
      fs::create_directories(root().parent_path());
      fs::copy(snapshot / "root", root(), fs::copy_options::recursive | fs::copy_options::copy_symlinks);
      fs::copy_file(snapshot / "uv.log", uv_log, fs::copy_options::overwrite_existing);
    }
    // Drops the events of the shared install, so the first case sees only its own, as later cases
    // do.
    take_events();
    baseline_record = record_text();
  }
  // How many requests for this asset the host has had so far.
  int asked_for(const std::string& asset) const {
    int n = 0;
    // Matching the end of the target works because asset is the last query parameter.
    for (const auto& target : host.stats().targets)
      if (target.ends_with("asset=" + asset)) ++n;
    return n;
  }
  std::string baseline_record;
  static inline fs::path suite_dir, snapshot;
};

TEST_F(InstalledBaseline, DownloadFailingHalfWayKeepsThePreviousState) {
  // An update of one plug-in whose download stops half-way.
  std::string record = with_version(baseline_record, "R5", "R4");
  std::ofstream(root() / ".dep-manifest.json", std::ios::binary | std::ios::trunc) << record;
  // The content is 400000 bytes and the host stops after 100000, so the transfer breaks well
  // inside the body.
  asset("vs-plugins-v0.1.0", "bestsource-windows-x64.tar.gz", tar_bytes({tar_file("libbestsource.dll", std::string(400000, 'n'))}, false));
  host.set_rules(R"({"/api/external-bundle?mode=asset&tag=vs-plugins-v0.1.0&asset=bestsource-windows-x64.tar.gz": {"failAfter": 100000}})");

  std::string got = install_failure({});
  // rfind with position 0 is a prefix test; the rest of the message depends on the network error.
  EXPECT_EQ(got.rfind("Failed reading stream chunk: ", 0), 0u) << got;
  EXPECT_TRUE(record_text() == record);
  EXPECT_EQ(read(plugins() / "libbestsource.dll"), "plugin bestsource");
  EXPECT_TRUE(staging_files().empty());
  for (const auto& e : take_events()) EXPECT_NE(e.phase, "complete");
}

TEST_F(InstalledBaseline, BadArchivesAreRefusedAndChangeNothing) {
  const std::string vsort = "vsort-windows-x64.tar.gz";
  // expected is only the start of the message, since what follows can hold paths or library
  // wording.
  struct Case {
    std::string bytes;
    std::string expected;
  };
  // In order: a link pointing outside the folder, a file written through a link, a zip signature,
  // a gzip stream cut after 3000 bytes, an empty body and a Git LFS pointer. The zip text is given
  // its length, 11, explicitly. The noise keeps the gzip stream near 200000 bytes, so the cut
  // falls early in it.
  std::vector<Case> cases = {
      {tar_bytes({tar_file("libvsort.dll", "new"), testing::tar_symlink("escape", "../../../../../../etc")}),
       "Failed to unpack tar entry: escape is a link to ../../../../../../etc, outside the target folder"},
      {tar_bytes({testing::tar_symlink("sub", "."), tar_file("sub/libvsort.dll", "through a link")}),
       "Failed to unpack tar entry: sub/libvsort.dll would be written through the link"},
      {std::string("PK\x03\x04zipdata", 11), "Unsupported artifact format for "},
      {tar_bytes({tar_file("libvsort.dll", noise(200000))}).substr(0, 3000), "Failed to "},
      {"", "Archive for dependency 'vsort' contained no files under "},
      {"version https://git-lfs.github.com/spec/v1\noid sha256:0\nsize 1\n", "Downloaded artifact for vsort is a Git LFS pointer"},
  };
  // All cases share one root, so each relies on the one before having left the baseline intact.
  for (const auto& c : cases) {
    asset("vs-plugins-v0.1.0", vsort, c.bytes);
    std::string got = install_failure({"onnx-runtime"});
    EXPECT_EQ(got.substr(0, c.expected.size()), c.expected) << got.substr(0, 300);
    EXPECT_TRUE(record_text() == baseline_record) << c.expected;
    // The baseline already has this file although "onnx-runtime" is new, so undoing the failed
    // install must keep the earlier file and not delete it.
    EXPECT_EQ(read(plugins() / "libvsort.dll"), "plugin vsort");
    EXPECT_TRUE(staging_files().empty()) << got;
    EXPECT_FALSE(fs::exists(root() / "windows-x86" / "etc"));
  }
  // The Python package "onnx" went in before the plug-in failed, and was taken out again.
  std::string calls = uv_calls();
  EXPECT_NE(calls.find(R"(["pip", "install", "onnx==1.19.1")"), std::string::npos);
  EXPECT_NE(calls.find(R"(["pip", "uninstall", "onnx", "--python")"), std::string::npos);
}

TEST_F(InstalledBaseline, ARefusedUpdateKeepsWhatWasInstalled) {
  asset("upstream-repos-v0.1.0", "upstream-repo-amt.tar.gz", tar_bytes({tar_file("amt/model.py", "old amt")}));
  install({"upstream-repo-amt"});
  // Taken after the extra install, so it includes the repository; both cases below start from this
  // text.
  const std::string installed = record_text();
  // A repository recorded as its folder and a plug-in recorded file by file, each recorded older
  // than the catalog and served as a damaged archive.
  struct Case {
    const char* version;
    const char* asset_tag;
    const char* asset_name;
    fs::path kept;
    const char* content;
  };
  const std::vector<Case> cases{
      {"upstream-repos-v0.1.0", "upstream-repos-v0.1.0", "upstream-repo-amt.tar.gz",
       root() / "models" / "upstream-repos" / "amt" / "amt" / "model.py", "old amt"},
      {"R5", "vs-plugins-v0.1.0", "bestsource-windows-x64.tar.gz", plugins() / "libbestsource.dll", "plugin bestsource"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.asset_name);
    // Built from installed each time and not from the previous case's record, so just one
    // dependency is outdated per case and the other's damaged archive is not fetched.
    const std::string record = with_version(installed, c.version, "older");
    std::ofstream(root() / ".dep-manifest.json", std::ios::binary | std::ios::trunc) << record;
    asset(c.asset_tag, c.asset_name, "this is not an archive, but it is long enough to be read as one" + std::string(600, 'x'));
    // The second case asks for the repository too, although the plug-in is the outdated one: an
    // outdated required package is updated whichever id is asked for.
    const std::string got = install_failure({"upstream-repo-amt"});
    // The prefix stops at "entr" so that it fits both "entry" and "entries".
    EXPECT_EQ(got.rfind("Failed to read tar entr", 0), 0u) << got;
    EXPECT_EQ(read(c.kept), c.content);
    EXPECT_TRUE(record_text() == record);
    // The streamed part is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(staging_files().empty()) << staging_files().front();
  }
}

TEST_F(InstalledBaseline, AFailedRuntimeUpdateKeepsTheWorkingPython) {
  // The recorded Python runtime is older than the catalog's; the new one goes in, then one of the
  // runtime's Python packages fails.
  auto record = nlohmann::json::parse(baseline_record);
  // Set through the JSON tree, which reaches this one version without knowing the current value.
  record["packages"]["core-runtime"]["dependencies"]["python-runtime"]["version"] = "3.0.0";
  const std::string older = record.dump(2);
  std::ofstream(root() / ".dep-manifest.json", std::ios::binary | std::ios::trunc) << older;
  const fs::path python = root() / "windows-x86" / "python";
  // A marker that the new archive does not contain: if it is there afterwards the old folder came
  // back, and if it is gone the folder was replaced.
  std::ofstream(python / "old-runtime.txt") << "old";
  ::setenv("TAVRO_UV_STUB_FAIL_ON", "numpy", 1);
  const std::string got = install_failure({});
  ::unsetenv("TAVRO_UV_STUB_FAIL_ON");
  EXPECT_NE(got.find("numpy"), std::string::npos) << got;
  EXPECT_NE(uv_calls().find("numpy"), std::string::npos);

  // The earlier runtime is back, whole, and runs; the record and the status say what is there.
  EXPECT_EQ(read(python / "old-runtime.txt"), "old");
  const auto runtime = python_runtime::locate_python_runtime(env.folders);
  process::ChildCommand run(runtime.executable.string());
  run.args({"-c", "print(6 * 7)"});
  // Runs the interpreter, because files that look right do not prove that the restored runtime
  // still works.
  EXPECT_EQ(process::run_to_completion(std::move(run)).out, "42\n");
  EXPECT_TRUE(record_text() == older);
  const auto status = compute_dependency_status(env);
  EXPECT_EQ(status.status, "incomplete");
  EXPECT_NE(std::find(status.details.begin(), status.details.end(), "Outdated required package(s): core-runtime"), status.details.end());
  EXPECT_TRUE(staging_files().empty());

  // A later install puts the new runtime in place.
  install({});
  // The marker's absence shows that the folder was replaced and not written over file by file.
  EXPECT_FALSE(fs::exists(python / "old-runtime.txt"));
  EXPECT_EQ(compute_dependency_status(env).status, "ready");
}

TEST_F(InstalledBaseline, UnknownIdsFailBeforeAnythingHappens) {
  // Two ids are unknown and the one reported is first in alphabetical order, not first in the
  // list.
  EXPECT_EQ(install_failure({"zzz", "ncnn", "aaa-unknown"}), "Unknown package id: aaa-unknown");
  EXPECT_TRUE(take_events().empty());
  EXPECT_TRUE(record_text() == baseline_record);
}

TEST_F(InstalledBaseline, TwoInstallsAtOnceRunOneAfterTheOther) {
  host.set_rules(R"({"/api/external-bundle?mode=asset&tag=vs-plugins-v0.1.0&asset=vsncnn-windows-x64.tar.gz": {"delayMs": 500}})");
  // If this case is the one that ran the suite's install, this host has already served the plug-in
  // once, so the wait compares with a count taken now.
  const int asked_before = asked_for("vsncnn-windows-x64.tar.gz");
  auto first = std::async(std::launch::async, [&] { install({"ncnn"}); });
  // The first install is downloading (and holds the lock) before the second one starts.
  ASSERT_TRUE(tavro::testing::eventually([&] { return asked_for("vsncnn-windows-x64.tar.gz") > asked_before; }));
  auto second = std::async(std::launch::async, [&] { install({"onnx-runtime"}); });
  // get() also rethrows an exception from its thread, so a failed install fails the test.
  first.get();
  second.get();
  std::vector<std::string> order;
  for (const auto& e : take_events())
    if (order.empty() || order.back() != e.package_id) order.push_back(e.package_id);
  // Each operation ends with an "all" event. Interleaved installs would give more entries, such as
  // "ncnn", "onnx-runtime", "ncnn".
  EXPECT_EQ(order, (std::vector<std::string>{"ncnn", "all", "onnx-runtime", "all"}));
  EXPECT_EQ(compute_dependency_status(env).status, "ready");
}

TEST_F(InstalledBaseline, CancelledInstallLeavesThePreviousState) {
  // The long delay keeps the download open while the test notices the request and cancels.
  host.set_rules(R"({"/api/external-bundle?mode=asset&tag=vs-plugins-v0.1.0&asset=vsort-windows-x64.tar.gz": {"delayMs": 3000}})");
  env.job = std::make_shared<process::JobGroup>();
  const int asked_before = asked_for("vsort-windows-x64.tar.gz");
  auto run = std::async(std::launch::async, [&] { return install_failure({"onnx-runtime"}); });
  ASSERT_TRUE(tavro::testing::eventually([&] { return asked_for("vsort-windows-x64.tar.gz") > asked_before; }));
  env.job->cancel();
  EXPECT_EQ(run.get(), kCancelledText);
  EXPECT_TRUE(record_text() == baseline_record);
  EXPECT_TRUE(staging_files().empty());
  // The cancel arrives during the plug-in's download, before "onnx" is handed to uv. The log also
  // holds the baseline's calls, and none of those mention it.
  EXPECT_EQ(uv_calls().find("onnx"), std::string::npos);
}

TEST_F(InstalledBaseline, ReplacingTheVapourSynthCoreKeepsOtherPackagesPlugins) {
  std::string record = with_version(baseline_record, "R73", "R72");
  std::ofstream(root() / ".dep-manifest.json", std::ios::binary | std::ios::trunc) << record;
  // The log is only appended to, so its present length marks where the new calls begin.
  std::string calls_before = uv_calls();
  install({});
  // The plugins folder lies inside vapoursynth64, the core's own folder, so replacing the core
  // must not delete that folder as a whole.
  EXPECT_EQ(read(plugins() / "libbestsource.dll"), "plugin bestsource");
  EXPECT_EQ(read(root() / "windows-x86" / "vapoursynth64" / "vapoursynth.dll"), "core");
  // Only the changed dependency was installed again: the Python packages were left alone.
  std::string new_calls = uv_calls().substr(calls_before.size());
  EXPECT_EQ(new_calls.find("numpy"), std::string::npos) << new_calls;
  EXPECT_EQ(compute_dependency_status(env).status, "ready");
}

TEST_F(InstalledBaseline, LegacyRecordNeverDeletesTheRuntimeFolder) {
  fs::remove(root() / ".dep-manifest.json");
  std::ofstream(root() / ".bundle-version") << "0.4.6\n";
  // Sits directly in the runtime root, so it would vanish if the old bundle were treated as one
  // installed folder and removed.
  std::ofstream(root() / "user-file.txt") << "keep";
  install({});
  EXPECT_EQ(read(root() / "user-file.txt"), "keep");
  EXPECT_EQ(get_installed_dependencies(env).count("core-runtime:legacy-bundle"), 0u);
  EXPECT_EQ(compute_dependency_status(env).status, "ready");
}

}  // namespace
}  // namespace tavro::dependencies
