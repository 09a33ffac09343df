// A user whose home, XDG folders, temporary folder, $APPDATA and working folder all lie in one
// temporary tree, with the application's data folder created and a folder outside every root.
#pragma once

#include "test_support.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace tavro::test {

class FilesEnv : public ::testing::Test {
 protected:
  void SetUp() override {
    home = tree.path() / "home";
    app_data = home / ".local/share/com.tavro.app";
    system_temp = tree.path() / "systmp";
    appdata = tree.path() / "appdata";
    outside = tree.path() / "outside";
    cwd = tree.path() / "cwd";
    for (const auto& d : {app_data, system_temp, appdata / "tavro", outside, cwd}) fs::create_directories(d);
    env.set("HOME", home.string());
    env.unset("XDG_DATA_HOME");
    env.unset("XDG_CONFIG_HOME");
    env.set("XDG_CACHE_HOME", (home / ".cache").string());
    env.set("TMPDIR", system_temp.string());
    env.set("APPDATA", appdata.string());
    old_cwd = fs::current_path();
    fs::current_path(cwd);
  }
  void TearDown() override { fs::current_path(old_cwd); }

  static std::string text(const fs::path& p) { return p.string(); }

  TempDir tree;
  EnvScope env;
  fs::path home, app_data, system_temp, appdata, outside, cwd, old_cwd;
};

}  // namespace tavro::test
