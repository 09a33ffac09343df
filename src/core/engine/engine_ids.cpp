/*
 * Turns a free-form engine label into an engine id and a backend id by searching its lower-cased
 * text for known substrings. Both lookups scan ordered tables and take the first hit, so row order
 * is part of the behaviour: a longer word has to stand before a shorter one it contains when the
 * two lead to different ids. Community labels are handled first and keep their own name, cut to
 * plain ASCII characters and without a trailing backend. When nothing is left of that name, the
 * label goes through the engine table like the others.
 */
#include "core/engine/engine_ids.h"

#include "core/models/text_case.h"

#include <array>
#include <initializer_list>
#include <string_view>
#include <utility>
#include <vector>

namespace tavro::engine {
namespace {

// One engine family. `id` is the result, and locate_engine_script also builds the script's file
// name from it by adding ".py". Aliases are compared with lower-cased text, so they must be lower
// case themselves.
struct EngineIdRow {
  std::string_view id;
  std::vector<std::string_view> aliases;
};

// The first matching row wins, which is why shufflecugan stands before cugan: "shufflecugan-trt"
// contains both words. The table is built on the first call and shared afterwards.
const std::vector<EngineIdRow>& engine_id_table() {
  static const std::vector<EngineIdRow> rows{
      {"esrgan", {"realesrgan", "esrgan"}},
      {"shufflecugan", {"shufflecugan"}},
      {"cugan", {"realcugan", "cugan"}},
      {"swinir", {"swinir"}},
      {"span", {"span"}},
      {"safmn", {"safmn"}},
      {"apisr", {"apisr"}},
      {"aniscale", {"aniscale"}},
      {"animejanai", {"animejanai"}},
      {"animesr", {"animesr"}},
      {"waifu2x", {"waifu2x"}},
      {"anime1080fixer", {"anime1080fixer", "anime_1080_fixer", "anime-1080-fixer"}},
      {"deh264", {"deh264", "de_h264", "de-h264"}},
      {"dejpeg", {"dejpeg", "de_jpeg", "de-jpeg"}},
      {"dehalo", {"dehalo", "de_halo", "de-halo"}},
      {"gater3", {"gater3", "gater-3", "gater_v3", "gater-v3"}},
      {"rife", {"rife"}},
      {"cain", {"cain"}},
      {"gmfss", {"gmfss"}},
      {"vfimamba", {"vfimamba", "state space"}},
      {"ifrnet", {"ifrnet"}},
      {"ema", {"ema-vfi", "ema_vfi", "ema"}},
      {"ifunet", {"ifunet"}},
      {"dain", {"dain"}},
      {"vfss", {"vfss"}},
      {"umss", {"umss"}},
      {"anime4k", {"anime4k"}},
      {"realbasicvsr", {"realbasicvsr"}},
      {"basicvsrpp", {"basicvsr++", "basicvsrpp"}},
      {"ftvsr", {"ftvsr"}},
      {"maxine_vfx", {"maxine-vfx", "maxine_vfx", "maxine"}},
      {"hggt", {"hggt"}},
      {"miavsr", {"miavsr", "mia-vsr"}},
      {"dpir", {"dpir"}},
      {"scunet", {"scunet"}},
      {"drba", {"drba"}},
      {"fmnet", {"fmnet"}},
      {"deepdeband", {"deepdeband", "deband"}},
      {"sharpening", {"sharpening", "cas"}},
      {"line_darken", {"line_darken"}},
      {"temporal_fix", {"temporal_fix"}},
      {"qtgmc", {"qtgmc"}},
      {"color_fix", {"color_fix", "wavelet"}},
      {"chroma_key", {"chroma_key"}},
      {"scene_detect", {"scene_detect"}},
      {"warp_sharpen", {"warp_sharpen", "awarpsharp"}},
      {"hdr_convert", {"hdr_convert", "hdr convert"}},
      {"descale", {"descale"}},
  };
  return rows;
}

// Order matters where one suffix ends with another. "-ov-cpu" must come before "-cpu", or
// "mynet-ov-cpu" would become "mynet-ov"; the same holds for "-ort-coreml" and "-coreml".
constexpr std::array<std::string_view, 13> kCommunitySuffixes{
    "-pytorch-cuda", "-pytorch", "-ort-coreml", "-ort-cuda", "-trt-rtx", "-ov-gpu", "-ov-cpu",
    "-coreml",       "-ncnn",    "-dml",        "-trt",      "-migx",    "-cpu"};

// Pairs of the text to find and the id to return; underscore spellings lead to the hyphenated id.
// A pattern must precede any shorter one it contains: "esrgan-ort-coreml" has to meet "ort-coreml"
// before "coreml", and "rife-trt-rtx" has to meet "trt-rtx" before "-trt".
constexpr std::array<std::pair<std::string_view, std::string_view>, 21> kBackendPatterns{{
    {"pytorch-cuda", "pytorch-cuda"}, {"pytorch_cuda", "pytorch-cuda"}, {"pytorch", "pytorch"},
    {"ort-coreml", "ort-coreml"},     {"ort_coreml", "ort-coreml"},     {"ort-cuda", "ort-cuda"},
    {"ort_cuda", "ort-cuda"},         {"ov-gpu", "ov-gpu"},             {"ov_gpu", "ov-gpu"},
    {"ov-cpu", "ov-cpu"},             {"ov_cpu", "ov-cpu"},             {"trt-rtx", "trt-rtx"},
    {"trt_rtx", "trt-rtx"},           {"migx", "migx"},                 {"coreml", "coreml"},
    {"tensorrt", "trt"},              {"-trt", "trt"},                  {"directml", "dml"},
    {"-dml", "dml"},                  {"ncnn", "ncnn"},                 {"cpu", "cpu"},
}};

// Searched for in lower-cased labels, so it must stay lower case.
constexpr std::string_view kCommunityMarker = "community:";

}  // namespace

std::string sanitize_variant_name(std::string_view text) {
  std::size_t n = 0;
  while (n < text.size()) {
    char c = text[n];
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    // Stops at the first other character instead of skipping it: "mynet (trt)" gives "mynet", and
    // text starting with a space gives an empty string. The result holds no dot or slash, which
    // matters because a community name becomes part of a script file name.
    if (!ok) break;
    ++n;
  }
  return std::string(text.substr(0, n));
}

bool is_community_engine(std::string_view label) {
  return models::unicode_lower(label).find(kCommunityMarker) != std::string::npos;
}

std::string split_backend_suffix(std::string_view label) {
  const std::string lower = models::unicode_lower(label);
  if (auto at = lower.find(kCommunityMarker); at != std::string::npos) {
    std::string name = sanitize_variant_name(std::string_view(lower).substr(at + kCommunityMarker.size()));
    // Only the first suffix that matches is removed, though as often as it repeats:
    // "mynet-trt-trt" becomes "mynet", while "mynet-cpu-trt" becomes "mynet-cpu".
    for (std::string_view suffix : kCommunitySuffixes) {
      if (!name.ends_with(suffix)) continue;
      while (name.ends_with(suffix)) name.resize(name.size() - suffix.size());
      break;
    }
    // "community:-trt" has no name left at this point, so it falls through to the alias table and
    // ends as "esrgan".
    if (!name.empty()) return name;
  }
  for (const EngineIdRow& row : engine_id_table()) {
    for (std::string_view alias : row.aliases) {
      if (lower.find(alias) != std::string::npos) return std::string(row.id);
    }
  }
  return "esrgan";
}

std::string normalize_backend_id(std::string_view label, const std::function<bool()>& has_nvidia_gpu) {
  const std::string lower = models::unicode_lower(label);
  for (const auto& [pattern, backend] : kBackendPatterns) {
    if (lower.find(pattern) != std::string::npos) return std::string(backend);
  }
  // Calling an empty std::function throws, so it is tested first; without a test function the
  // answer is the same as without an NVIDIA GPU.
  return has_nvidia_gpu && has_nvidia_gpu() ? "trt" : std::string(kBackendWithoutNvidia);
}

}  // namespace tavro::engine
