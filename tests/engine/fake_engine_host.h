// The engine adapters' test world: an EngineHost over a temporary folder tree (application data,
// resource, local data and working folders inside it, a switchable GPU answer, and Python and
// plug-in seams the test sets), jobs for it, and a fixture for one adapter.
#pragma once

#include "../models/temp_tree.h"
#include "core/engine/engine_host.h"
#include "core/engine/engine_script.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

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

// A job of `kind` for `engine` and `model` on a fixed input.
inline engine::PipelineJob engine_job(engine::JobKind kind, std::string engine, std::string model,
                                      std::optional<std::string> custom = std::nullopt) {
  engine::PipelineJob j;
  j.kind = kind;
  j.input = "/clips/in.mp4";
  j.engine = std::move(engine);
  j.model = std::move(model);
  j.custom_payload = std::move(custom);
  return j;
}

// The text the adapter's script resolution fails with, or "(no error)".
inline std::string resolve_error(const engine::EngineScript& adapter, const engine::EngineHost& host,
                                 const engine::PipelineJob& job) {
  try {
    adapter.resolve_script(host, job);
  } catch (const engine::EngineError& error) {
    return error.what();
  }
  return "(no error)";
}

// One adapter over the fake host with its inference scripts in place, jobs of its kind, and the
// text a resolution fails with. The adapters' search diagnostics on standard error are swallowed.
template <class Adapter, engine::JobKind Kind>
class EngineScriptTest : public ::testing::Test {
 protected:
  explicit EngineScriptTest(std::vector<std::string> scripts) : scripts_(std::move(scripts)) {}
  void SetUp() override {
    for (const auto& script : scripts_) host.script(script);
    ::testing::internal::CaptureStderr();
  }
  void TearDown() override { ::testing::internal::GetCapturedStderr(); }

  engine::PipelineJob job(std::string engine, std::string model, std::optional<std::string> custom = std::nullopt) const {
    return engine_job(Kind, std::move(engine), std::move(model), std::move(custom));
  }
  engine::ResolvedEngineScript resolve(const engine::PipelineJob& j) const { return adapter.resolve_script(host, j); }
  std::string error_of(const engine::PipelineJob& j) const { return resolve_error(adapter, host, j); }

  FakeEngineHost host;
  Adapter adapter;

 private:
  std::vector<std::string> scripts_;
};

}  // namespace tavro::testing
