/*
 * Tests the import of a model file into the custom models folder, mostly through the
 * import_custom_model command, and how that folder is located. An import checks its arguments and
 * the source path, creates the folder, copies the file and last of all records the classification
 * in the manifest. The error tests depend on this order, because it decides what is left on disk
 * after each failure. The closing tests change the environment and the working folder to show
 * which folders are used and which one wins.
 */
#include "core/files/custom_models_folder.h"
#include "commands/files/register_files_commands.h"
#include "support/fake_app.h"
#include "files_env.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

namespace tavro {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using test::read_file;
using test::write_file;

class FilesCustomModelImport : public test::FilesEnv {
 protected:
  void SetUp() override {
    FilesEnv::SetUp();
    files::register_files_commands(table);
  }
  // Spelled out from appdata instead of asking custom_models_dir(), so the tests also check the
  // location. It holds only while APPDATA is in effect; tests that unset it build their own paths.
  fs::path models() const { return appdata / "tavro/models/custom"; }
  fs::path manifest() const { return models() / "custom_models_manifest.json"; }
  // Without a second argument the classification is sent as an explicit null, which imports the
  // file and leaves the manifest alone.
  tavro::testing::Outcome import(const fs::path& source, Json classification = nullptr) {
    return app.call(table, "import_custom_model", {{"sourcePath", source.string()}, {"classification", classification}});
  }
  std::vector<std::string> folder_names() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(models())) names.push_back(e.path().filename().string());
    // A directory iterator gives its entries in no particular order, so they are sorted before
    // being compared.
    std::sort(names.begin(), names.end());
    return names;
  }
  Json stored() const { return Json::parse(read_file(manifest())); }

  surface::CommandTable table;
  tavro::testing::FakeApp app;
};

// The extension is accepted in any letter case and the file name is kept as given, while the text
// in the manifest entry is trimmed and lowercased.
TEST_F(FilesCustomModelImport, ClassifiedImportKeepsTheNameAndNormalisesTheEntry) {
  write_file(system_temp / "Model.ONNX", "onnx-bytes");
  auto r = import(system_temp / "Model.ONNX", {{"operationType", "  Upscaling "},
                                                {"engine", " ESRGAN "},
                                                {"compatibleBackends", {" TRT", "", "DML", "trt"}}});
  ASSERT_TRUE(r.ok) << r.value;
  EXPECT_EQ(r.value, (models() / "Model.ONNX").string());
  EXPECT_EQ(read_file(models() / "Model.ONNX"), "onnx-bytes");
  EXPECT_TRUE(fs::exists(system_temp / "Model.ONNX"));
  EXPECT_EQ(stored(), Json::parse(R"({"Model.ONNX":{"operationType":"upscaling","engine":"esrgan",
                                      "compatibleBackends":["trt","dml","trt"]}})"));
  // Only the model and the manifest: no temporary copies are left behind.
  EXPECT_EQ(folder_names(), (std::vector<std::string>{"Model.ONNX", "custom_models_manifest.json"}));
}

TEST_F(FilesCustomModelImport, ReimportReplacesTheFileAndKeepsOrReplacesTheEntry) {
  // An entry for another model, which must survive each rewrite of the manifest. It has no
  // compatibleBackends, so that key is optional when reading.
  write_file(manifest(), R"({"other.pth":{"operationType":"restoration","engine":"dpir"}})");
  write_file(system_temp / "m.pth", "first");
  ASSERT_TRUE(import(system_temp / "m.pth", {{"operationType", "interpolation"}, {"engine", "rife"}}).ok);
  write_file(system_temp / "m.pth", "second");
  ASSERT_TRUE(import(system_temp / "m.pth").ok);  // no classification: the entry stays
  EXPECT_EQ(read_file(models() / "m.pth"), "second");
  // Backends that were not given are stored as null, while the empty list given below stays an
  // empty list.
  EXPECT_EQ(stored()["m.pth"], Json::parse(R"({"operationType":"interpolation","engine":"rife","compatibleBackends":null})"));
  ASSERT_TRUE(import(system_temp / "m.pth", {{"operationType", "upscaling"}, {"engine", "span"}, {"compatibleBackends", Json::array()}}).ok);
  EXPECT_EQ(stored()["m.pth"], Json::parse(R"({"operationType":"upscaling","engine":"span","compatibleBackends":[]})"));
  EXPECT_EQ(stored()["other.pth"]["engine"], "dpir");
}

TEST_F(FilesCustomModelImport, RefusalsBeforeAnythingIsCreated) {
  // ".onnx" is a name with only a leading dot and "model." has nothing after its dot, so neither
  // counts as having an extension.
  for (const char* name : {"model", ".onnx", "model.onnx.bak", "model.", "model.pt"}) write_file(system_temp / name, "x");
  const std::pair<std::string, std::string> cases[] = {
      {(system_temp / "model").string(), "Only .onnx and .pth files can be imported"},
      {(system_temp / ".onnx").string(), "Only .onnx and .pth files can be imported"},
      {(system_temp / "model.onnx.bak").string(), "Only .onnx and .pth files can be imported"},
      {(system_temp / "model.").string(), "Only .onnx and .pth files can be imported"},
      {(system_temp / "model.pt").string(), "Only .onnx and .pth files can be imported"},
      {"model.onnx", "Path must be absolute"},
      {(system_temp / "missing.onnx").string(), "Invalid path: No such file or directory (os error 2)"},
      {(outside / "m.onnx").string(), "Path is outside allowed roots: " + (outside / "m.onnx").string()},
  };
  // The file has to exist, so that its refusal comes from the allowed roots and not from a missing
  // path.
  write_file(outside / "m.onnx", "x");
  for (const auto& [source, text] : cases) {
    auto r = app.call(table, "import_custom_model", {{"sourcePath", source}});
    EXPECT_FALSE(r.ok) << source;
    EXPECT_EQ(r.value, text) << source;
  }
  // Even the parent of the custom folder must be absent, which shows that each refusal came before
  // any folder was made.
  EXPECT_FALSE(fs::exists(appdata / "tavro/models"));
}

TEST_F(FilesCustomModelImport, ASourceTheUserPickedOutsideTheRootsIsAdmitted) {
  write_file(outside / "picked.onnx", "picked");
  // The grant names the file itself by its canonical path, without links or ".." steps, and the
  // import is then admitted although the file lies outside the roots.
  app.grants.grant(fs::canonical(outside / "picked.onnx"), false);
  auto r = import(outside / "picked.onnx");
  ASSERT_TRUE(r.ok) << r.value;
  EXPECT_EQ(read_file(models() / "picked.onnx"), "picked");
  EXPECT_FALSE(fs::exists(manifest()));
}

// The values of a classification are checked only after the file has been copied. The command
// therefore answers with an error while the model stays in the folder, unclassified.
TEST_F(FilesCustomModelImport, ClassificationFailuresLeaveTheCopyAndTheManifest) {
  write_file(system_temp / "m.onnx", "m");
  auto r = import(system_temp / "m.onnx", {{"operationType", "upscaling"}, {"engine", "   "}});
  EXPECT_EQ(r.value, "Algorithm is required for custom model classification");
  r = import(system_temp / "m.onnx", {{"operationType", "denoise"}, {"engine", "x"}});
  EXPECT_EQ(r.value, "Invalid operation type for custom model classification");
  EXPECT_TRUE(fs::exists(models() / "m.onnx"));
  EXPECT_FALSE(fs::exists(manifest()));

  // The entry has no engine, which is enough to make the manifest fail to parse.
  const std::string broken = R"({"a.onnx":{"operationType":"upscaling"}})";
  write_file(manifest(), broken);
  // A manifest that does not parse is kept aside and the import records its entry afresh.
  r = import(system_temp / "m.onnx", {{"operationType", "upscaling"}, {"engine", "x"}});
  ASSERT_TRUE(r.ok) << r.value;
  EXPECT_EQ(read_file(models() / "custom_models_manifest.json.unreadable"), broken);
  // The new manifest holds only the imported model; a.onnx is not carried over from the file that
  // was set aside.
  EXPECT_EQ(stored(), Json::parse(R"({"m.onnx":{"operationType":"upscaling","engine":"x","compatibleBackends":null}})"));
}

// A manifest that cannot be read at all is treated differently from one that does not parse: the
// import reports the error, and nothing is set aside or replaced.
TEST_F(FilesCustomModelImport, ManifestThatCannotBeReplacedKeepsItsPlace) {
  write_file(system_temp / "m.onnx", "m");
  fs::create_directories(manifest() / "sub");  // a folder where the manifest belongs: stat works, reading fails
  auto r = import(system_temp / "m.onnx", {{"operationType", "upscaling"}, {"engine", "x"}});
  EXPECT_EQ(r.value, "Failed to read custom model manifest: Is a directory (os error 21)");
  EXPECT_TRUE(fs::is_directory(manifest() / "sub"));
}

TEST_F(FilesCustomModelImport, OnlyRegularFilesAreCopied) {
  fs::create_directories(system_temp / "dir.onnx");
  EXPECT_EQ(import(system_temp / "dir.onnx").value, "Failed to copy model file: Is a directory (os error 21)");
  // Opening a pipe for reading normally blocks until a writer appears, so an import that treated
  // it as a plain file would hang here.
  ASSERT_EQ(::mkfifo((system_temp / "pipe.onnx").c_str(), 0600), 0);
  EXPECT_EQ(import(system_temp / "pipe.onnx").value, "Failed to copy model file: Invalid argument (os error 22)");
  // Listing a missing folder would throw, so this also shows that the models folder was created
  // and that the failed copies left nothing in it.
  EXPECT_EQ(folder_names(), std::vector<std::string>{});
}

TEST_F(FilesCustomModelImport, FolderThatCannotBeCreated) {
  fs::remove_all(appdata);
  // With a plain file in the place of a parent folder, creating the folders below it fails with
  // "Not a directory".
  write_file(appdata, "a file where the folder belongs");
  write_file(system_temp / "m.onnx", "m");
  EXPECT_EQ(import(system_temp / "m.onnx").value, "Failed to create models directory: Not a directory (os error 20)");
}

TEST_F(FilesCustomModelImport, ArgumentErrorsNameTheArgument) {
  write_file(system_temp / "m.onnx", "m");
  auto r = app.call(table, "import_custom_model", Json::object());
  EXPECT_EQ(r.value, "invalid args `sourcePath` for command `import_custom_model`: command import_custom_model missing "
                     "required key sourcePath");
  // A missing engine key is caught while the arguments are decoded, before the models folder
  // exists. A blank engine passes this stage and fails only after the copy.
  r = import(system_temp / "m.onnx", {{"operationType", "upscaling"}});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.value.get<std::string>().rfind("invalid args `classification` for command `import_custom_model`: ", 0), 0u)
      << r.value;
  EXPECT_FALSE(fs::exists(models()));
}

TEST_F(FilesCustomModelImport, FolderFollowsAppdataElseTheDataFolder) {
  EXPECT_EQ(files::custom_models_dir(), appdata / "tavro/models/custom");
  const fs::path data_models = home / ".local/share/tavro/models/custom";
  env.unset("APPDATA");
  EXPECT_EQ(files::custom_models_dir(), data_models);
  // These bytes are not valid UTF-8, and such a value is treated as if APPDATA were not set.
  env.set("APPDATA", "\xff\xfe");
  EXPECT_EQ(files::custom_models_dir(), data_models);
  // APPDATA still holds the unusable value, so the data folder decides, and XDG_DATA_HOME takes
  // precedence over the default below home.
  env.set("XDG_DATA_HOME", (tree.path() / "xdg").string());
  EXPECT_EQ(files::custom_models_dir(), tree.path() / "xdg/tavro/models/custom");

  // Imported without $APPDATA, the model lands in the data folder, not below the working folder.
  env.unset("APPDATA");
  write_file(system_temp / "m.onnx", "m");
  ASSERT_TRUE(import(system_temp / "m.onnx", {{"operationType", "upscaling"}, {"engine", "esrgan"}}).ok);
  EXPECT_TRUE(fs::exists(tree.path() / "xdg/tavro/models/custom/m.onnx"));
  EXPECT_FALSE(fs::exists(cwd / "tavro"));
}

TEST_F(FilesCustomModelImport, ModelsImportedBelowTheWorkingFolderAreStillFound) {
  // With APPDATA unset, the data folder is the current one and the folder below the working folder
  // is only an additional place to look.
  env.unset("APPDATA");
  const fs::path legacy = cwd / "tavro/models/custom";
  write_file(legacy / "old.onnx", "o");
  // The legacy manifest also has an entry for both.onnx, although that folder holds no such file.
  // It sets up the conflict that the newer entry must win.
  write_file(legacy / "custom_models_manifest.json",
             R"({"old.onnx": {"operationType": "upscaling", "engine": "esrgan"},)"
             R"( "both.onnx": {"operationType": "upscaling", "engine": "old"}})");
  write_file(system_temp / "both.onnx", "b");
  ASSERT_TRUE(import(system_temp / "both.onnx", {{"operationType", "restoration"}, {"engine", "new"}}).ok);

  const fs::path current = home / ".local/share/tavro/models/custom";
  // The current folder comes first, and this order settles which file or entry is used when both
  // folders know a name.
  EXPECT_EQ(files::custom_model_folders(), (std::vector<fs::path>{current, legacy}));
  EXPECT_EQ(files::find_custom_model_file("old.onnx"), legacy / "old.onnx");
  EXPECT_EQ(files::find_custom_model_file("both.onnx"), current / "both.onnx");
  EXPECT_EQ(files::find_custom_model_file("../old.onnx"), std::nullopt);
  // The two manifests are merged by file name: old.onnx comes from the legacy one, and for
  // both.onnx the engine "new" hides "old".
  auto manifest = files::read_custom_model_manifests();
  ASSERT_EQ(manifest.size(), 2u);
  EXPECT_EQ(manifest.at("old.onnx").engine, "esrgan");
  EXPECT_EQ(manifest.at("both.onnx").engine, "new");

  // The page's list shows both folders' models; the current folder's copy wins.
  auto listed = app.call(table, "list_custom_models", Json::object());
  ASSERT_TRUE(listed.ok) << listed.value;
  ASSERT_EQ(listed.value.size(), 2u) << listed.value;
  EXPECT_EQ(listed.value[0]["filename"], "both.onnx");
  EXPECT_EQ(listed.value[0]["path"], (current / "both.onnx").string());
  EXPECT_EQ(listed.value[1]["filename"], "old.onnx");
  EXPECT_EQ(listed.value[1]["path"], (legacy / "old.onnx").string());

  // Started from the data folder's parent, the same folder is not listed twice.
  fs::current_path(home / ".local/share");
  EXPECT_EQ(files::custom_model_folders(), (std::vector<fs::path>{current}));
}

}  // namespace
}  // namespace tavro
