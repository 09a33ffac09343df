// Unpacking artifacts into the runtime folder: where entries land, what is recorded, what is
// refused, and that a damaged archive leaves an installed folder as it was.
#include "core/dependencies/artifact_installer.h"
#include "dependencies/tar_builder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>

namespace tavro::dependencies {
namespace {

namespace fs = std::filesystem;
using package_registry::DependencyDef;
using testing::tar_bytes;
using testing::tar_file;
using testing::tar_folder;

// Archives are built in memory, written as a staged file and handed to
// install_dependency_artifact, as if a download had just finished. The tests then compare the
// returned paths, which are what gets recorded, with the files on disk. The target folder decides
// between two behaviours: plug-in folders are merged into and recorded file by file, while runtime
// and model folders are recorded as one path. The install root lies one level inside the scratch
// folder, so an entry that climbs out of it can still be seen and is removed by TearDown.
class ArtifactTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("tavro-artifact-" + std::to_string(std::random_device{}()));
    root = dir / "external";
    fs::create_directories(root / "_dependency_tmp");
    env.folders.local_data_dir = dir;
  }
  void TearDown() override { fs::remove_all(dir); }

  DependencyDef dependency(const std::string& id, types::DependencyType type, const std::string& subdir) const {
    DependencyDef d;
    d.id = id;
    d.display_name = id;
    d.package_name = id;
    d.version = "1";
    d.dependency_type = type;
    d.download_url = "https://h/api/external-bundle?mode=asset&tag=t&asset=" + id + ".tar.gz";
    d.target_subdir = subdir;
    return d;
  }
  // The address in the staged record ends in url_tail, which is separate from the dependency's own
  // download_url. Tests use this to choose how the bytes are treated.
  std::vector<std::string> install(const DependencyDef& d, const std::string& bytes, const std::string& url_tail = ".tar.gz") {
    fs::path staged = root / "_dependency_tmp" / (d.id + ".tmp");
    // The stream is a temporary that closes at the end of this statement, so the bytes are on disk
    // before the installer opens the file.
    std::ofstream(staged, std::ios::binary) << bytes;
    StagedDownload s{staged, "https://h/x" + url_tail, bytes.size(), bytes.size(), bytes.size()};
    return install_dependency_artifact(env, root, ArtifactContext{"pkg", 1, 1}, d, package_registry::CatalogTarget{}, s);
  }
  std::string failure(const DependencyDef& d, const std::string& bytes) {
    try {
      install(d, bytes);
    } catch (const DependencyError& e) {
      return e.what();
    }
    return "no failure";
  }
  static std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }

  fs::path dir, root;
  DependencyEnvironment env;
};

TEST_F(ArtifactTest, EntriesLandInsideTheTargetAndPluginsAreRecordedFileByFile) {
  auto d = dependency("p", types::DependencyType::VsPlugin, "{archFolder}/vapoursynth64/plugins");
  auto paths = install(d, tar_bytes({tar_file("./a.dll", "a"), tar_file("/abs/b.dll", "b"), tar_file("../../escape.dll", "x"),
                                     tar_folder("sub"), tar_file("sub/c.dll", "c"), testing::tar_hardlink("d.dll", "/a.dll")},
                                    false));
  const fs::path plugins = root / "windows-x86" / "vapoursynth64" / "plugins";
  // The list follows the archive's order. The leading slash of /abs/b.dll is dropped, the entry
  // with ".." is skipped without failing the install, the folder has no line of its own, and the
  // hard link's /a.dll is looked up inside the target.
  EXPECT_EQ(paths, (std::vector<std::string>{(plugins / "a.dll").string(), (plugins / "abs" / "b.dll").string(),
                                             (plugins / "sub" / "c.dll").string(), (plugins / "d.dll").string()}));
  // Two levels up from the plug-in folder is windows-x86, where the skipped entry would have
  // landed.
  EXPECT_FALSE(fs::exists(root / "windows-x86" / "escape.dll"));
  EXPECT_FALSE(fs::exists(dir / "escape.dll"));
  EXPECT_EQ(read(plugins / "d.dll"), "a");
  // The staged file is gone after the install; nothing else is left in the staging folder.
  EXPECT_TRUE(fs::is_empty(root / "_dependency_tmp"));
}

TEST_F(ArtifactTest, HostileArchivesAreRefusedAndLeaveNothingOutside) {
  // A plug-in folder (merged into) and a runtime folder (replaced whole) take the two unpack paths.
  const std::vector<DependencyDef> targets{dependency("p", types::DependencyType::Binary, "{archFolder}/vapoursynth64/plugins"),
                                           dependency("vapoursynth-core", types::DependencyType::Binary, "{archFolder}/vapoursynth64")};
  for (const auto& hostile : testing::hostile_archives(dir / "scratch")) {
    for (const auto& d : targets) {
      SCOPED_TRACE(hostile.name + " into " + d.id);
      std::string got = failure(d, hostile.bytes);
      // Here the whole install has to fail, unlike the plain ".." entry above, which is merely
      // skipped.
      EXPECT_EQ(got.rfind("Failed to unpack tar entry: ", 0), 0u) << got;
      EXPECT_FALSE(testing::escaped(dir, root / "windows-x86"));
    }
  }
}

TEST_F(ArtifactTest, LinksThatStayInsideAreKept) {
  auto d = dependency("lib", types::DependencyType::Binary, "{archFolder}/vapoursynth64/lib");
  // bin/z leads to ../libz.so.1 and on to libz.so.1.3, so its ".." still ends inside the target.
  // The link to "." points at its own folder and would send a walk that follows links round in
  // circles.
  auto paths = install(d, tar_bytes({tar_file("libz.so.1.3", "z"), testing::tar_symlink("libz.so.1", "libz.so.1.3"),
                                     tar_folder("bin"), testing::tar_symlink("bin/z", "../libz.so.1"), testing::tar_symlink("self", ".")}));
  const fs::path lib = root / "windows-x86" / "vapoursynth64" / "lib";
  // One file and three links; the bin folder is not counted.
  EXPECT_EQ(paths.size(), 4u);
  EXPECT_EQ(read(lib / "bin" / "z"), "z");
  EXPECT_TRUE(fs::is_symlink(lib / "self"));
}

TEST_F(ArtifactTest, RuntimeFolderIsReplacedWholeButOnlyByACompleteArchive) {
  auto d = dependency("python-runtime", types::DependencyType::Binary, "{archFolder}/python");
  install(d, tar_bytes({tar_file("old.txt", "old"), tar_file("bin/python3", "1")}));
  auto paths = install(d, tar_bytes({tar_file("bin/python3", "2")}));
  const fs::path python = root / "windows-x86" / "python";
  EXPECT_EQ(paths, std::vector<std::string>{python.string()});
  EXPECT_FALSE(fs::exists(python / "old.txt"));
  EXPECT_EQ(read(python / "bin" / "python3"), "2");

  std::string whole = tar_bytes({tar_file("bin/python3", std::string(200000, '3'))}, false);
  // Cut after 5000 bytes, while the file inside needs 200000, so the archive ends in the middle of
  // an entry.
  std::string got = failure(d, whole.substr(0, 5000));
  EXPECT_EQ(got.rfind("Failed to ", 0), 0u) << got;
  EXPECT_EQ(read(python / "bin" / "python3"), "2");
  // Only the python folder may remain: neither a half-unpacked copy nor a set-aside old one.
  EXPECT_EQ(std::distance(fs::directory_iterator(root / "windows-x86"), fs::directory_iterator()), 1);
}

TEST_F(ArtifactTest, ArchiveKindsAndSingleFiles) {
  auto model = dependency("models-x", types::DependencyType::Model, "models/x");
  // A gzip archive under a ".tar" address and an empty model pack both install; AppleDouble files go.
  fs::path staged = root / "_dependency_tmp" / "m.tmp";
  std::string bytes = tar_bytes({tar_file("w.onnx", "w"), tar_file("._w.onnx", "junk"), tar_folder("._keep"),
                                 tar_file("._keep/._inner", "junk"), tar_file("._keep/real", "r")});
  // The capital letters show that the ending is compared without regard to case.
  auto paths = install(model, bytes, ".TAR");
  EXPECT_EQ(paths, std::vector<std::string>{(root / "models" / "x").string()});
  EXPECT_TRUE(fs::exists(root / "models" / "x" / "w.onnx"));
  EXPECT_FALSE(fs::exists(root / "models" / "x" / "._w.onnx"));
  EXPECT_FALSE(fs::exists(root / "models" / "x" / "._keep" / "._inner"));
  // A folder whose name starts with "._" is not dropped as a whole; only the files named that way
  // are, so this one survives.
  EXPECT_TRUE(fs::exists(root / "models" / "x" / "._keep" / "real"));
  // Zero bytes are no valid archive, yet a model pack may be empty and still records its folder.
  EXPECT_EQ(install(dependency("models-y", types::DependencyType::Model, "models/y"), "").size(), 1u);

  // Anything not ending like a tar archive is copied as one file named after the asset.
  auto single = dependency("tool", types::DependencyType::Binary, "tools");
  single.download_url = "https://h/api/external-bundle?mode=asset&tag=t&asset=tool.whl";
  auto copied = install(single, "wheel bytes", ".whl");
  // The name comes from the asset in download_url; the staged address would have given x.whl.
  EXPECT_EQ(copied, std::vector<std::string>{(root / "tools" / "tool.whl").string()});
  EXPECT_EQ(read(root / "tools" / "tool.whl"), "wheel bytes");
}

TEST(ArtifactRules, PluginFoldersAreRecordedFileByFile) {
  package_registry::CatalogTarget t;
  DependencyDef d;
  d.dependency_type = types::DependencyType::Binary;
  d.id = "x";
  // Backslashes and capitals make no difference, and lib counts as a plug-in folder just like
  // plugins.
  d.target_subdir = "{archFolder}\\VapourSynth64\\LIB";
  EXPECT_TRUE(binary_targets_vs_plugins(d, t));
  d.target_subdir = "{archFolder}/vapoursynth64/plugins/sub";
  EXPECT_TRUE(binary_targets_vs_plugins(d, t));
  d.target_subdir = "{archFolder}/vapoursynth64";
  EXPECT_FALSE(binary_targets_vs_plugins(d, t));
  // This id is exempt even when it targets the plug-in folder itself.
  d.id = "vapoursynth-core";
  d.target_subdir = "{archFolder}/vapoursynth64/plugins";
  EXPECT_FALSE(binary_targets_vs_plugins(d, t));
  // The plug-in type outweighs that exemption: the id and the folder are unchanged from the check
  // before.
  d.dependency_type = types::DependencyType::VsPlugin;
  EXPECT_TRUE(binary_targets_vs_plugins(d, t));
}

}  // namespace
}  // namespace tavro::dependencies
