// A test of registered commands in a folder of its own, `<base>/<test name>_<pid>`, emptied first:
// XDG_DATA_HOME is its "data", TMPDIR its "tmp" and the working folder its "work", and
// XDG_RUNTIME_DIR is unset, so no test sees another's files or the user's. The folder is removed
// after a test that passed; a failed test leaves it to look at. The environment a test changed
// (PATH, say) is put back after it, for the next case run in the same process.
#pragma once

#include "support/fake_app.h"
#include "commands/surface/command_table.h"

#include <gtest/gtest.h>
#include "base/json/json_types.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace tavro::testing {

// A command's answer as the page receives it.
struct CommandAnswer {
  bool ok = false;
  nlohmann::json value;
  // The rejection text (or "" when resolved).
  std::string error() const { return ok ? std::string() : value.get<std::string>(); }
  // A text answer as it is; any other as JSON.
  std::string text() const { return value.is_string() ? value.get<std::string>() : value.dump(); }
};

class CommandTest : public ::testing::Test {
 protected:
  explicit CommandTest(std::filesystem::path base) : base_(std::move(base)) {}

  void SetUp() override {
    namespace fs = std::filesystem;
    for (char** entry = environ; *entry; ++entry) saved_env_.emplace_back(*entry);
    root_ = base_ / (std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "_" +
                     std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "data");
    fs::create_directories(root_ / "tmp");
    fs::create_directories(root_ / "work");
    ::setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
    ::setenv("TMPDIR", (root_ / "tmp").c_str(), 1);
    ::unsetenv("XDG_RUNTIME_DIR");
    old_cwd_ = fs::current_path();
    fs::current_path(root_ / "work");
  }

  void TearDown() override {
    std::filesystem::current_path(old_cwd_);
    restore_environment();
    if (!HasFailure()) std::filesystem::remove_all(root_);
  }

  // Runs a registered command on this thread through the table's handler, as the dispatcher's
  // task would.
  CommandAnswer call(const std::string& name, nlohmann::json payload) {
    const auto outcome = app.call(table, name, std::move(payload));
    return CommandAnswer{outcome.ok, outcome.value};
  }

  // The test's own folder.
  const std::filesystem::path& root() const { return root_; }

  FakeApp app;
  surface::CommandTable table;

 private:
  std::filesystem::path base_;
  std::filesystem::path root_;
  std::filesystem::path old_cwd_;
  std::vector<std::string> saved_env_;

  // Sets back only the variables the test changed, added or removed: the application's threads may
  // still read the environment.
  void restore_environment() {
    std::vector<std::string> added;
    for (char** entry = environ; *entry; ++entry) {
      const std::string now(*entry);
      if (std::find(saved_env_.begin(), saved_env_.end(), now) == saved_env_.end()) added.push_back(now.substr(0, now.find('=')));
    }
    for (const std::string& name : added) ::unsetenv(name.c_str());
    for (const std::string& entry : saved_env_) {
      const auto eq = entry.find('=');
      const std::string name = entry.substr(0, eq);
      const char* now = std::getenv(name.c_str());
      if (!now || entry.compare(eq + 1, std::string::npos, now) != 0) ::setenv(name.c_str(), entry.c_str() + eq + 1, 1);
    }
  }
};

}  // namespace tavro::testing
