#include "core/python_runtime/pth_file.h"
#include "core/python_runtime/python_command.h"
#include "core/python_runtime/python_runtime_locator.h"
#include "core/python_runtime/runtime_roots.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <sstream>

using namespace tavro::python;
namespace fs = std::filesystem;

namespace {

class Tree {
 public:
  Tree() {
    static std::atomic<int> n{0};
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
  EXPECT_EQ(external_root_dir(f), t / "data" / "tavro" / "external");  // resource entry missing
  t.dir("app/external");
  EXPECT_EQ(external_root_dir(f), t / "app" / "external");
  EXPECT_EQ(external_root_candidates(f), (std::vector<fs::path>{t / "data" / "tavro" / "external", t / "app" / "external"}));
  EXPECT_EQ(fallback_external_root(HostFolders{}), fs::path(".") / "tavro" / "external");
}

TEST(PythonRuntimeLocate, ProbeFormsInTheirOrder) {
  Tree t;
  EXPECT_FALSE(python_runtime_candidate(t / "d"));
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
  f.current_dir = t / "w/a/b/c/d/e";
  t.dir("w/a/b/c/d/e");
  try {
    locate_python_runtime(f);
    FAIL();
  } catch (const PythonRuntimeError& e) {
    EXPECT_STREQ(e.what(), "Could not locate bundled Python environment");
  }
  // Upward search: the fifth ancestor of the working folder is searched, the sixth not.
  t.file("src/external/windows-x86/python/python.exe");  // under t itself: the sixth ancestor
  EXPECT_THROW(locate_python_runtime(f), PythonRuntimeError);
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
  f.current_dir = fs::path("/");
  f.executable_dir = t / "x/y";
  t.file("x/src/external/python/bin/python3");
  EXPECT_EQ(locate_python_runtime(f).home, t / "x/src/external/python");
  EXPECT_FALSE(python_runtime_roots("/"));
}

TEST(PythonRuntimeLocate, NewestLibraryFolder) {
  Tree t;
  EXPECT_FALSE(python_runtime_site_packages(t / "h"));
  for (const char* d : {"h/lib/python3.9", "h/lib/python3.12", "h/lib/python3.10", "h/lib/python3"}) t.dir(d);
  t.file("h/lib/python3.13");
  EXPECT_EQ(python_runtime_site_packages(t / "h"), t / "h/lib/python3.12");
  t.dir("g/lib/python3.x");
  EXPECT_EQ(python_runtime_site_packages(t / "g"), t / "g/lib/python3.x");
  t.dir("g/lib/python3.11");
  EXPECT_EQ(python_runtime_site_packages(t / "g"), t / "g/lib/python3.11");
  EXPECT_TRUE(python_minor_version_order("python3.13", "python3.9"));
  EXPECT_FALSE(python_minor_version_order("python3.12.1", "python3.12"));
  EXPECT_TRUE(python_minor_version_order("python3.+7", "python3.99999999999"));
}

TEST(PythonRuntimeCommand, PreparedCommandAndImportProbe) {
  Tree t;
  fs::path exe = t / "home/python.exe";
  fs::create_directories(exe.parent_path());
  fs::create_symlink(TAVRO_PYTHON_STANDIN, exe);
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

  fs::path pth = t.file("h/python312._pth", "python312.zip\r\n.\r\n  #import site  \r\n");
  ensure_pth_site_packages(t / "h");
  EXPECT_EQ(read(pth), "python312.zip\n.\nimport site\nLib\nLib\\site-packages\n");

  fs::path done = t.file("k/python311._pth", "lib/Site-Packages\nLIB\nimport site");
  auto before = fs::last_write_time(done);
  ensure_pth_site_packages(t / "k");
  EXPECT_EQ(read(done), "lib/Site-Packages\nLIB\nimport site");
  EXPECT_EQ(fs::last_write_time(done), before);

  fs::path only = t.file("m/python3._pth", "import site\r\n");
  ensure_pth_site_packages(t / "m");
  EXPECT_EQ(read(only), "import site\nLib\nLib\\site-packages\n");

  fs::path none = t.file("n/python._pth", "x\n");
  ensure_pth_site_packages(t / "n");
  EXPECT_EQ(read(none), "x\nLib\nLib\\site-packages\nimport site\n");

  try {
    ensure_pth_site_packages(t / "missing");
    FAIL();
  } catch (const PythonRuntimeError& e) {
    EXPECT_EQ(std::string(e.what()).rfind("Failed to inspect bundled Python directory: ", 0), 0u);
  }
}
