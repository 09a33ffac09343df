// libFuzzer entry over the readers of answers that come from outside the program: ffprobe's
// reports and frame listings, the probe scripts' output, the GitHub, Hugging Face and sign-in
// answers, the bundle manifest, hub packages and the record files on disk. Every input must end
// in a record or in one json::ReadError; a record that has a writer must read back, once
// written, as the same record. Anything else (a crash, another exception, a leak, a hang) is a
// fault. Built as a fuzz target by fuzz/, and replayed over the fixtures by the test suite.
#include "types/bundle_manifest.h"
#include "types/custom_model_manifest.h"
#include "types/custom_plugin_payload.h"
#include "types/dependency_manifest.h"
#include "types/ffprobe_output.h"
#include "types/github_listing.h"
#include "types/github_sign_in.h"
#include "types/hub_plugin_package.h"
#include "types/huggingface_answers.h"
#include "types/model_probe_records.h"
#include "types/plugin_manifest.h"

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

using namespace tavro;
using namespace tavro::types;

namespace {

template <typename Reader>
auto try_read(Reader reader, std::string_view text) -> std::optional<decltype(reader(text))> {
  try {
    return reader(text);
  } catch (const json::ReadError&) {
    return std::nullopt;
  }
}

template <typename T>
void expect_same(const std::optional<T>& first, const T& again) {
  if (first && !(*first == again)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);

  try_read(parse_ffprobe_output, text);
  try_read(parse_segment_ffprobe_output, text);
  try_read(parse_frame_probe_result, text);
  try_read(parse_onnx_scale_probe_results, text);
  try_read(parse_huggingface_model_response, text);
  try_read(parse_huggingface_refs_response, text);
  try_read(parse_github_readme_response, text);
  try_read(read_github_release_list, text);
  try_read(parse_bundle_manifest, text);
  try_read(parse_custom_plugin_payload, text);
  try_read(parse_runtime_plugin_manifest, text);

  if (auto probe = try_read(parse_onnx_import_probe_output, text))
    expect_same(probe, parse_onnx_import_probe_output(compact_text(write_custom_model_import_probe(*probe))));
  if (auto credential = try_read(parse_github_credential, text))
    expect_same(credential, parse_github_credential(compact_text(write_github_credential(*credential))));
  if (auto manifest = try_read(parse_plugin_manifest, text))
    expect_same(manifest, parse_plugin_manifest(plugin_manifest_text(*manifest, TextStyle::Indented)));
  if (auto deps = try_read(parse_dependency_manifest, text))
    expect_same(deps, parse_dependency_manifest(dependency_manifest_text(*deps)));
  if (auto models = try_read(parse_custom_model_manifest, text))
    expect_same(models, parse_custom_model_manifest(custom_model_manifest_text(*models)));
  if (auto package = try_read(parse_hub_plugin_package, text)) {
    // The manifest the installer writes out must itself be readable JSON text.
    json::parse(hub_package_manifest_text(*package));
  }
  return 0;
}
