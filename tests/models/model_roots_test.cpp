/*
 * Builds small folder trees and checks which of their folders become model roots, and in which
 * order. A ModelPlaces value names the starting folders, and model_search_roots turns it into the
 * list of existing folders. The order matters because the first entry is also the primary root.
 */
#include "core/models/model_roots.h"

#include "temp_tree.h"

#include <gtest/gtest.h>

namespace tavro::models {
namespace {

namespace fs = std::filesystem;
using testing::TempTree;

TEST(ModelsRoots, OrderIsExternalRootsResourceThenDevelopmentLayout) {
  TempTree tree;
  auto user = tree.dir("local/tavro/external/models");
  auto bundled = tree.dir("res/external/models");
  auto resource = tree.dir("res/models");
  auto dev_here = tree.dir("a/b/src/external/models");
  auto dev_up = tree.dir("a/src/external/models");
  tree.dir("a/b/c");

  // The walk starts at a/b/c, which has no development layout of its own, and goes upwards, so a/b
  // comes before a.
  ModelPlaces places{tree / "local", tree / "res", tree / "a/b/c", std::nullopt};
  EXPECT_EQ(model_search_roots(places), (std::vector<fs::path>{user, bundled, resource, dev_here, dev_up}));
  EXPECT_EQ(primary_models_root(places), user);
}

TEST(ModelsRoots, MissingFoldersAreLeftOutAndTheListCanBeEmpty) {
  TempTree tree;
  // The upward walk from here leaves the temporary tree, so the empty result also needs the
  // folders above it to hold no src/external/models.
  ModelPlaces places{tree / "nothing", std::nullopt, tree.root(), std::nullopt};
  EXPECT_TRUE(model_search_roots(places).empty());
  EXPECT_FALSE(primary_models_root(places));

  tree.dir("res/models");
  places.resource_dir = tree / "res";
  EXPECT_EQ(model_search_roots(places), std::vector<fs::path>{tree / "res/models"});
}

TEST(ModelsRoots, DevelopmentLayoutLooksAtSixFoldersOnly) {
  TempTree tree;
  auto five_up = tree.dir("1/src/external/models");
  tree.dir("src/external/models");  // six levels above the working folder
  // The six folders looked at are 6, 5, 4, 3, 2 and 1. The tree's root would be the seventh, so
  // its layout is not found.
  auto cwd = tree.dir("1/2/3/4/5/6");
  ModelPlaces places{tree / "none", std::nullopt, cwd, std::nullopt};
  EXPECT_EQ(model_search_roots(places), std::vector<fs::path>{five_up});
}

TEST(ModelsRoots, ASameFolderFromTwoStepsStandsOnceAtItsFirstPlace) {
  TempTree tree;
  // The working folder's development layout is the resource folder's "models" as well.
  auto models = tree.dir("app/src/external/models");
  ModelPlaces places{tree / "none", tree / "app/src/external", tree / "app", std::nullopt};
  EXPECT_EQ(model_search_roots(places), std::vector<fs::path>{models});

  // The resource folder's "external" equal to the per-user root is not a second external root.
  tree.dir("local/tavro/external/models");
  // The resource folder's "external" is local/tavro/external, exactly the per-user root, so one
  // entry remains.
  places = {tree / "local", tree / "local/tavro", std::nullopt, std::nullopt};
  EXPECT_EQ(external_root_candidates(places), std::vector<fs::path>{tree / "local/tavro/external"});
}

TEST(ModelsRoots, FallbackExternalRootWithoutLocalDataFolderIsRelative) {
  // Paths compare element by element, so the leading "./" is part of the expected answer.
  EXPECT_EQ(fallback_external_root({}), fs::path("./tavro/external"));
}

}  // namespace
}  // namespace tavro::models
