// An EngineHost over a temporary folder tree: application data, resource, local data and working
// folders inside it, a switchable GPU answer, and Python and plug-in seams the test sets.
#pragma once

#include "../models/temp_tree.h"
#include "core/engine/engine_host.h"
#include "core/engine/engine_script.h"

#include <functional>
#include <map>

namespace tavro::testing {

class FakeEngineHost : public engine::EngineHost {
 public:
  FakeEngineHost() {
    tree.dir("appdata");
    tree.dir("res/inference");
    tree.dir("local/tavro/external/models");
    tree.dir("work");
  }

  std::filesystem::path app_data_dir() const override {
    if (!app_data_known) throw engine::EngineError("unknown path");
    return tree / "appdata";
  }
  std::optional<std::filesystem::path> resource_dir() const override { return tree / "res"; }
  std::optional<std::filesystem::path> local_data_dir() const override { return tree / "local"; }
  std::optional<std::filesystem::path> current_dir() const override { return cwd ? *cwd : tree / "work"; }
  bool has_nvidia_gpu() const override {
    ++gpu_queries;
    return nvidia;
  }
  engine::PythonRuntime locate_python_runtime() const override {
    if (!python) throw engine::EngineError("Could not locate bundled Python environment");
    return *python;
  }
  engine::LoadedPlugin load_runtime_plugin(const std::string& plugin_id) const override {
    auto it = plugins.find(plugin_id);
    if (it == plugins.end()) throw engine::EngineError("Plugin manifest not found for '" + plugin_id + "'");
    return it->second;
  }

  // Places an inference script (an empty placeholder) under the resource folder.
  std::filesystem::path script(const std::string& name) const { return tree.file("res/inference/" + name, ""); }
  // Places a model file in the per-user model root.
  std::filesystem::path model(const std::string& relative) const {
    return tree.file("local/tavro/external/models/" + relative);
  }
  std::filesystem::path engine_dir() const { return tree / "appdata/.tavro/models/engine"; }

  TempTree tree;
  bool app_data_known = true;
  bool nvidia = true;
  mutable int gpu_queries = 0;
  std::optional<std::filesystem::path> cwd;
  std::optional<engine::PythonRuntime> python;
  std::map<std::string, engine::LoadedPlugin> plugins;
};

}  // namespace tavro::testing
