/*
 * Drives the custom model library through its commands, as the page would: listing, classifying,
 * deleting and opening the folder. A model is a file in the models folder, and a JSON manifest
 * beside it maps file names to classifications; the listing joins the two. All lasting state is on
 * disk, so the tests write files directly, call a command and then read the folder, the manifest
 * or a new listing to see what was kept.
 */
#include "core/files/custom_model_library.h"
#include "core/files/custom_models_folder.h"
#include "commands/files/register_files_commands.h"
#include "support/fake_app.h"
#include "files_env.h"

#include <gtest/gtest.h>

namespace tavro {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using test::read_file;
using test::write_file;

class CustomModelLibrary : public test::FilesEnv {
 protected:
  void SetUp() override {
    FilesEnv::SetUp();
    files::register_files_commands(table);
  }
  // Made absolute so that comparisons hold even if custom_models_dir() answers with a relative
  // path.
  fs::path models() const { return fs::absolute(files::custom_models_dir()); }
  fs::path manifest() const { return models() / "custom_models_manifest.json"; }
  tavro::testing::Outcome call(const std::string& name, Json args = Json::object()) { return app.call(table, name, args); }
  // Uses EXPECT because ASSERT returns without a value and cannot stand in a function that returns
  // Json. After a failed call the result is the error value.
  Json listed() {
    auto r = call("list_custom_models");
    EXPECT_TRUE(r.ok) << r.value;
    return r.value;
  }

  surface::CommandTable table;
  tavro::testing::FakeApp app;
};

// The unit is chosen before rounding: 1048575 is still below 1024 * 1024, so it stays in KB and
// 1023.999 rounds up to 1024.00. GB is the largest unit, so 2^41 bytes read as 2048.00 GB. Plain
// bytes get no decimals.
TEST(CustomModelSize, TextInBinaryUnitsWithTwoDecimals) {
  const std::pair<std::uint64_t, const char*> cases[] = {
      {0, "0 B"},           {1023, "1023 B"},          {1024, "1.00 KB"},          {1536, "1.50 KB"},
      {1048575, "1024.00 KB"}, {1048576, "1.00 MB"}, {1ull << 41, "2048.00 GB"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(files::format_model_size(bytes), text) << bytes;
}

// Listing, asking for the directory, deleting and classifying must all cope with a missing folder.
// Only opening the folder creates it.
TEST_F(CustomModelLibrary, NoFolderListsNothingAndTheDirectoryIsNotCreated) {
  EXPECT_EQ(listed(), Json::array());
  auto dir = call("get_custom_models_directory");
  ASSERT_TRUE(dir.ok);
  EXPECT_EQ(fs::absolute(dir.value.get<std::string>()), models());
  EXPECT_FALSE(fs::exists(models()));
  auto r = call("delete_custom_model", {{"filename", "m.onnx"}});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.value.get<std::string>().rfind("Failed to resolve models directory: ", 0), 0u) << r.value;
  r = call("update_custom_model_classification", {{"filename", "m.onnx"}, {"classification", nullptr}});
  EXPECT_EQ(r.value, "Model file not found: m.onnx");
  ASSERT_TRUE(call("open_custom_models_folder").ok);
  EXPECT_TRUE(fs::is_directory(models()));
  EXPECT_EQ(app.opener.opened(), Json(std::vector<std::string>{models().string()}));
}

TEST_F(CustomModelLibrary, ListsModelFilesSortedWithTheirValidClassifications) {
  // Left out of the listing are C.ONNX, as the extension match here is case-sensitive, d.pt for
  // its type, and e.onnx below because it is a folder.
  for (const char* name : {"a.onnx", "b.pth", "C.ONNX", "d.pt", "B.onnx", "x.pth"}) write_file(models() / name, "1234");
  fs::create_directories(models() / "e.onnx");
  // Only the a.onnx entry is valid once trimmed and lowercased. An unknown operation type or a
  // blank engine makes that one model unclassified and does not spoil the rest of the manifest.
  write_file(manifest(), R"({
    "a.onnx": {"operationType": " Upscaling ", "engine": "ESRGAN", "compatibleBackends": [" TRT", ""], "extra": 1},
    "b.pth": {"operationType": "denoise", "engine": "dpir"},
    "x.pth": {"operationType": "restoration", "engine": "   "}
  })");
  Json list = listed();
  ASSERT_EQ(list.size(), 4u) << list;
  std::vector<std::string> names;
  for (const auto& m : list) names.push_back(m["filename"]);
  // The order is by character code, so the capital B comes before the small a.
  EXPECT_EQ(names, (std::vector<std::string>{"B.onnx", "a.onnx", "b.pth", "x.pth"}));
  EXPECT_EQ(list[1], Json::parse(R"({"filename":"a.onnx","path":")" + (models() / "a.onnx").string() +
                                 R"(","fileType":"onnx","size":"4 B","isClassified":true,
                                 "classification":{"operationType":"upscaling","engine":"esrgan","compatibleBackends":["trt"]}})"));
  EXPECT_FALSE(list[2]["isClassified"]);
  EXPECT_TRUE(list[2]["classification"].is_null());
  EXPECT_FALSE(list[3]["isClassified"]);
  EXPECT_EQ(list[2]["fileType"], "pth");
}

TEST_F(CustomModelLibrary, ClassifyReclassifyAndDelete) {
  write_file(models() / "m.onnx", "x");
  write_file(models() / "n.onnx", "x");
  ASSERT_TRUE(call("update_custom_model_classification", {{"filename", "m.onnx"}, {"classification", nullptr}}).ok);
  // A null classification means "no entry", and the manifest is written even when there was
  // nothing to remove.
  EXPECT_EQ(read_file(manifest()), "{}");
  ASSERT_TRUE(call("update_custom_model_classification",
                   {{"filename", "m.onnx"},
                    {"classification", {{"operationType", "Restoration"}, {"engine", " DPIR-DML "}, {"compatibleBackends", {" TRT", "", "DML", "trt"}}}}})
                  .ok);
  // Backends are trimmed and lowercased and blank ones dropped, but duplicates stay: " TRT" and
  // "trt" both end up as "trt".
  EXPECT_EQ(listed()[0]["classification"], Json::parse(R"({"operationType":"restoration","engine":"dpir-dml","compatibleBackends":["trt","dml","trt"]})"));
  auto bad = call("update_custom_model_classification", {{"filename", "m.onnx"}, {"classification", {{"operationType", "denoise"}, {"engine", "x"}}}});
  EXPECT_EQ(bad.value, "Invalid operation type for custom model classification");
  bad = call("update_custom_model_classification", {{"filename", "m.onnx"}, {"classification", {{"operationType", "upscaling"}, {"engine", " "}}}});
  EXPECT_EQ(bad.value, "Algorithm is required for custom model classification");
  // The two refused updates must leave the stored entry as it was.
  EXPECT_EQ(listed()[0]["classification"]["engine"], "dpir-dml");

  // Deleting a file without an entry leaves the manifest's text as it was.
  const std::string before = read_file(manifest());
  ASSERT_TRUE(call("delete_custom_model", {{"filename", "n.onnx"}}).ok);
  EXPECT_EQ(read_file(manifest()), before);
  ASSERT_TRUE(call("delete_custom_model", {{"filename", "m.onnx"}}).ok);
  EXPECT_FALSE(fs::exists(models() / "m.onnx"));
  EXPECT_EQ(Json::parse(read_file(manifest())), Json::object());
}

TEST_F(CustomModelLibrary, NamesThatLeaveTheFolderAreRefused) {
  write_file(models() / "m.onnx", "x");
  // This file is what "../m.onnx" would reach if the name were joined to the folder unchecked.
  write_file(models().parent_path() / "m.onnx", "outside");
  const std::pair<std::string, std::string> cases[] = {
      {"", "Invalid model filename"},
      {"sub/m.onnx", "Model filename must not contain path separators"},
      {"../m.onnx", "Model filename must not contain path separators"},
      {"..\\m.onnx", "Model filename must not contain path separators"},
      {"..", "Model filename must not contain path separators"},
  };
  // Both commands must give the same text for each name. The backslash is refused although it is
  // an ordinary character in Linux file names, and ".." gets the separator message although it
  // contains none.
  for (const auto& [name, text] : cases) {
    EXPECT_EQ(call("delete_custom_model", {{"filename", name}}).value, text) << name;
    EXPECT_EQ(call("update_custom_model_classification", {{"filename", name}, {"classification", nullptr}}).value, text) << name;
  }
  EXPECT_TRUE(fs::exists(models().parent_path() / "m.onnx"));
  EXPECT_TRUE(fs::exists(models() / "m.onnx"));
}

TEST_F(CustomModelLibrary, AnUnreadableManifestIsSetAsideAndTheLibraryKeepsWorking) {
  write_file(models() / "m.onnx", "x");
  // A missing engine key makes the whole manifest unreadable, unlike a blank engine, which only
  // leaves its own model unclassified.
  write_file(manifest(), R"({"m.onnx": {"operationType": "upscaling"}})");  // no engine
  Json list = listed();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_FALSE(list[0]["isClassified"]);
  EXPECT_EQ(read_file(models() / "custom_models_manifest.json.unreadable"), R"({"m.onnx": {"operationType": "upscaling"}})");
  // Listing alone has already moved the file away, so the next classification starts a new
  // manifest.
  EXPECT_FALSE(fs::exists(manifest()));
  ASSERT_TRUE(call("update_custom_model_classification",
                   {{"filename", "m.onnx"}, {"classification", {{"operationType", "upscaling"}, {"engine", "esrgan"}}}})
                  .ok);
  EXPECT_TRUE(listed()[0]["isClassified"]);
  // The .unreadable file is no model and stays out of the list.
  EXPECT_EQ(listed().size(), 1u);
}

}  // namespace
}  // namespace tavro
