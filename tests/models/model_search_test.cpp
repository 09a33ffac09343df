/*
 * Looks up model files by loosely written names in real folder trees. find_model_file normalizes
 * the name, walks the model roots and then turns to the marketplace folder, while
 * search_model_in_root does the walk for a single root and takes a key that is already normalized.
 * The tests fix which file wins, what is skipped and that the walk ends on link cycles. Some also
 * read the search log from stderr.
 */
#include "core/models/model_search.h"

#include "core/models/model_names.h"
#include "temp_tree.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace tavro::models {
namespace {

namespace fs = std::filesystem;
using testing::TempTree;

const std::vector<std::string> kInterpolation{"onnx", "pth", "param"};

class ModelsSearch : public ::testing::Test {
 protected:
  TempTree tree;
  // With no resource or working folder set, the lookup stays inside the temporary tree.
  ModelPlaces places() const { return {tree / "local", std::nullopt, std::nullopt, tree / "appdata"}; }
  fs::path root() const { return tree / "local/tavro/external/models"; }
  // The root must exist before a search, because missing folders are left out of the root list.
  void SetUp() override { tree.dir("local/tavro/external/models"); }
};

TEST_F(ModelsSearch, FindsByStemOrWholeNameIgnoringCaseAndSeparators) {
  auto file = tree.file("local/tavro/external/models/rife/rife_v4.6.onnx");
  // Both the request and the stem rife_v4.6 normalize to "rifev46". The next two requests become
  // "rifev46onnx" and match the whole file name instead.
  EXPECT_EQ(find_model_file(places(), "Rife-V4_6", kInterpolation), file);
  EXPECT_EQ(find_model_file(places(), "rife_v4.6.onnx", kInterpolation), file);
  EXPECT_EQ(find_model_file(places(), "RIFE_V4.6.ONNX", kInterpolation), file);
  EXPECT_FALSE(find_model_file(places(), "rife_v4.7", kInterpolation));
}

TEST_F(ModelsSearch, StemMatchIgnoresTheExtensionInRootsButNotInTheMarketplace) {
  auto notes = tree.file("local/tavro/external/models/notes.txt");
  // "txt" is not in the accepted list, but a stem match inside a root does not ask for the
  // extension.
  EXPECT_EQ(find_model_file(places(), "notes", kInterpolation), notes);
  fs::remove(notes);
  tree.file("appdata/marketplace-models/notes.txt");
  EXPECT_FALSE(find_model_file(places(), "notes", kInterpolation));
  auto market = tree.file("appdata/marketplace-models/Net.ONNX");
  EXPECT_EQ(find_model_file(places(), "net", kInterpolation), market);
  EXPECT_FALSE(find_model_file(places(), "net", {})) << "an empty extension list finds nothing in the marketplace";
}

TEST_F(ModelsSearch, MarketplaceIsSearchedOneLevelDeepAfterTheRoots) {
  tree.file("appdata/marketplace-models/sub/deep.onnx");
  EXPECT_FALSE(find_model_file(places(), "deep", kInterpolation));
  auto market = tree.file("appdata/marketplace-models/both.onnx");
  EXPECT_EQ(find_model_file(places(), "both", kInterpolation), market);
  // The marketplace copy is still there, so this shows that a root hit takes precedence.
  auto in_root = tree.file("local/tavro/external/models/both.onnx");
  EXPECT_EQ(find_model_file(places(), "both", kInterpolation), in_root);
}

TEST_F(ModelsSearch, ResourceForkCompanionsAreNeverAnsweredOrSearched) {
  // Once its separators are dropped, the stem "._model" also normalizes to "model", so only an
  // explicit skip keeps this file out of the answers.
  tree.file("local/tavro/external/models/._model.onnx");
  // The file inside has an ordinary name; it stays unfound because the folder's own "._" prefix
  // stops the descent.
  tree.file("local/tavro/external/models/._dir/model.onnx");
  tree.file("appdata/marketplace-models/._model.onnx");
  EXPECT_FALSE(find_model_file(places(), "model", kInterpolation));
}

TEST_F(ModelsSearch, OnlyStemMatchesRemainWithoutExtensions) {
  auto file = tree.file("local/tavro/external/models/x.onnx");
  EXPECT_EQ(search_model_in_root(root(), normalize_model_key("x"), {}), file);
  // Matching the whole name needs an accepted extension, and the empty list has none, so the key
  // "xonnx" finds nothing.
  EXPECT_FALSE(search_model_in_root(root(), normalize_model_key("x.onnx"), {}));
}

TEST_F(ModelsSearch, AKeyMadeOfSeparatorsMatchesASeparatorOnlyStem) {
  // The stem "--_" and the request "_-" both normalize to an empty key, and two empty keys count
  // as equal.
  auto file = tree.file("local/tavro/external/models/--_.onnx");
  EXPECT_EQ(find_model_file(places(), "_-", kInterpolation), file);
}

TEST_F(ModelsSearch, DepthFirstInListingOrder) {
  // The walk does not sort: the entry the listing yields first decides, and a folder is searched
  // completely before the entries after it.
  tree.file("local/tavro/external/models/one/m.onnx");
  tree.file("local/tavro/external/models/two/m.onnx");
  tree.file("local/tavro/external/models/m.pth");
  // Listing order depends on the file system, so the test reads the first entry itself and derives
  // the expected hit from it. All three files match the key "m", so whichever comes first must
  // win.
  fs::path first = fs::directory_iterator(root())->path();
  auto hit = search_model_in_root(root(), "m", kInterpolation);
  ASSERT_TRUE(hit);
  EXPECT_EQ(fs::is_directory(first) ? first / "m.onnx" : first, *hit);
}

TEST_F(ModelsSearch, LinkCyclesEndTheWalk) {
  tree.dir("local/tavro/external/models/loop");
  // One link leads from loop back to the root and the other from loop to itself, so a walk that
  // follows links without a limit would keep coming back to the same folders.
  fs::create_directory_symlink(root(), root() / "loop/back");
  fs::create_directory_symlink(root() / "loop", root() / "loop/self");
  EXPECT_FALSE(find_model_file(places(), "absent", kInterpolation));
  auto file = tree.file("local/tavro/external/models/loop/found.pth");
  // Only the file name is compared, because the path of the hit may run through one of the links.
  EXPECT_EQ(search_model_in_root(root(), "found", kInterpolation)->filename(), "found.pth");
  (void)file;
}

TEST_F(ModelsSearch, UnreadableFoldersCountAsNoMatch) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
  auto locked = tree.dir("local/tavro/external/models/locked");
  tree.file("local/tavro/external/models/locked/m.onnx");
  fs::permissions(locked, fs::perms::none);
  EXPECT_FALSE(find_model_file(places(), "m", kInterpolation));
  // Gives the rights back so that the temporary tree can be removed at the end.
  fs::permissions(locked, fs::perms::owner_all);
}

TEST_F(ModelsSearch, WithoutRootsTheRelativeDevelopmentFolderIsSearched) {
  TempTree cwd;
  auto file = cwd.file("src/external/models/m.onnx");
  // Declared after the tree, so it is destroyed first and the working folder is restored before
  // the tree is deleted.
  testing::ScopedCwd in(cwd.root());
  ModelPlaces none{cwd / "nothing", std::nullopt, std::nullopt, std::nullopt};
  ::testing::internal::CaptureStderr();
  auto hit = find_model_file(none, "M", kInterpolation);
  const std::string log = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(hit);
  // The hit is a relative path, so it must be resolved while the working folder is still the
  // temporary one.
  EXPECT_EQ(fs::canonical(*hit), file);
  EXPECT_NE(log.find("[tavro][model-search] searching for: M (normalized: m)\n"), std::string::npos);
  EXPECT_NE(log.find("[tavro][model-search] trying root: src/external/models\n"), std::string::npos);
  EXPECT_NE(log.find("[tavro][model-search] matched in root src/external/models: src/external/models/m.onnx\n"),
            std::string::npos);
}

TEST_F(ModelsSearch, LogsNotFound) {
  ::testing::internal::CaptureStderr();
  find_model_file(places(), "Ghost", kInterpolation);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("[tavro][model-search] NOT FOUND: Ghost\n"),
            std::string::npos);
}

}  // namespace
}  // namespace tavro::models
