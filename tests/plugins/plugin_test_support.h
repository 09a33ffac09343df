// A plug-in environment of its own per test: the application data folder, the runtime folder the
// requirement installs look in, and the events and standard-error lines it sent.
#pragma once

#include "core/plugins/plugin_service.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <vector>

namespace tavro::pluginstest {

namespace fs = std::filesystem;

inline void write_file(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

inline std::string failure(const std::function<void()>& body) {
  try {
    body();
  } catch (const plugins::PluginError& e) {
    return e.what();
  }
  return "";
}

class PluginsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = fs::temp_directory_path() / ("tavro-plugins-" + std::to_string(std::random_device{}()));
    fs::create_directories(root);
    env.app_data_dir = root / "app";
    env.requirements.folders.local_data_dir = root / "data";
    env.requirements.folders.current_dir = root / "work";
    env.emit = [this](const plugins::PluginInstallProgress& p) {
      std::lock_guard lock(mutex);
      events.push_back(p.phase + ": " + p.message);
    };
    env.error_line = [this](const std::string& line) {
      std::lock_guard lock(mutex);
      error_lines.push_back(line);
    };
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(root, ec);
  }

  fs::path plugins() const { return *env.app_data_dir / ".tavro" / "plugins"; }
  fs::path python_home() const { return root / "data" / "tavro" / "external" / "windows-x86" / "python"; }

  // A plug-in source folder with this manifest text and files (relative path -> text).
  fs::path source(const std::string& name, const std::string& manifest,
                  const std::vector<std::pair<std::string, std::string>>& files = {{"main.py", "print('hi')\n"}}) {
    const fs::path folder = root / "sources" / name;
    write_file(folder / "manifest.json", manifest);
    for (const auto& [path, text] : files) write_file(folder / path, text);
    return folder;
  }

  fs::path root;
  plugins::PluginEnvironment env;
  std::mutex mutex;
  std::vector<std::string> events;
  std::vector<std::string> error_lines;
};

}  // namespace tavro::pluginstest
