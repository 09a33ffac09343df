// A hub environment of its own per test (application data folder, events) and one loopback HTTPS
// host per suite that plays GitHub, Hugging Face and the package host.
#pragma once

#include "core/hub/hub_service.h"
#include "support/shared_https_host.h"

#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace tavro::hubtest {

namespace fs = std::filesystem;

// Provides the fixture for hub tests and small helpers for files, digests and error texts. SetUp
// makes a new temporary folder, places the environment's folders inside it and aims both services
// at the suite's shared HTTPS host, after clearing that host's rules and counts. Plugin progress
// flows through the emit callback into the events list under a mutex. TearDown deletes the folder.
inline void write_file(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  // The temporary stream is closed at the end of the statement, so the file is complete when the
  // function returns.
  std::ofstream(path, std::ios::binary) << text;
}

// A file that cannot be opened reads as an empty string, the same as an empty file.
inline std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline std::string sha256_hex(const std::string& bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  std::string out;
  // Room for two digits and the terminating zero; "%02x" keeps a leading zero, so 0x0a gives "0a".
  char two[3];
  for (unsigned char byte : digest) {
    std::snprintf(two, sizeof two, "%02x", byte);
    out += two;
  }
  return out;
}

// Takes any std::exception, which is wider than HubError, and returns "(ok)" when nothing was
// thrown.
inline std::string failure(const std::function<void()>& body) {
  try {
    body();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "(ok)";
}

// Every file below `folder`, relative, sorted.
inline std::vector<std::string> tree_of(const fs::path& folder) {
  std::vector<std::string> out;
  std::error_code ec;
  if (!fs::exists(folder, ec)) return out;
  // Directories are left out, so an empty folder does not show in the list.
  for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it)
    if (!it->is_directory()) out.push_back(fs::relative(it->path(), folder).string());
  std::sort(out.begin(), out.end());
  return out;
}

class HubTest : public testing::SharedHttpsHostSuite {
 protected:
  void SetUp() override {
    root = fs::temp_directory_path() / ("tavro-hub-" + std::to_string(std::random_device{}()));
    fs::create_directories(root);
    env.plugins.app_data_dir = root / "app";
    env.plugins.requirements.folders.local_data_dir = root / "data";
    env.plugins.requirements.folders.current_dir = root / "work";
    // The lock allows progress to be reported from a thread other than the test's own.
    env.plugins.emit = [this](const plugins::PluginInstallProgress& p) {
      std::lock_guard lock(mutex);
      events.push_back(p.plugin_id + " " + p.phase);
    };
    env.plugins.error_line = [](const std::string&) {};
    // Both services share one base address and are told apart by their paths alone.
    env.settings.github_api = host->url("");
    env.settings.huggingface = host->url("");
    env.settings.ca_bundle = host->ca_file().string();
    host->set_rules("{}");
    host->reset_stats();
  }
  void TearDown() override {
    std::error_code ec;
    // The error_code form keeps a failed cleanup from throwing.
    fs::remove_all(root, ec);
  }

  fs::path plugins_folder() const { return root / "app" / ".tavro" / "plugins"; }
  fs::path hub_folder() const { return root / "app" / ".tavro" / "hub"; }
  int requests() const { return host->stats().requests; }

  fs::path root;
  hub::HubEnvironment env;
  std::mutex mutex;
  std::vector<std::string> events;
};

}  // namespace tavro::hubtest
