// Reading records from JSON text against nlohmann-json's plain parse of the same text.
// Cases: a realistic UpscalingRequest as the queue sends it, and a studio plan of 200 segments.
// Prints, after the usual table, each reader's time per record beside the baseline as a ratio.
#include "json/document.h"
#include "json/record_reader.h"
#include "types/studio_plan.h"
#include "types/upscaling_request.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

namespace {

using namespace tavro;

const std::string kUpscaling = R"({
  "input_file": "/home/user/Videos/holiday/2024-08-12 beach sunset (4K HDR).mov",
  "output_dir": "/home/user/Videos/holiday/upscaled",
  "dimensions": [1920, 1080], "scale": 2, "engine": "esrgan-ncnn", "model": "realesr-animevideov3",
  "ffmpeg_params": "-c:v libx264 -preset slow -crf 18 -pix_fmt yuv420p -movflags +faststart",
  "extension": ".mp4", "streams": 2, "tiling": false, "frameskip": true, "tile_width": 512, "tile_height": 512,
  "fp16": true, "preview_enabled": true, "preview_quality": "balanced", "preview_hdr_mode": "off",
  "sdr_to_hdr10": false, "custom_model": "realesr-animevideov3", "device_id": 0,
  "resource_limits": {"cpu_priority": "normal", "vram_limit_pct": 80, "ram_limit_mb": 16384},
  "max_resolution": 2160, "backend": "ncnn-vulkan", "experimental_spandrel_direct": false, "audio_mode": "copy"
})";

// Joins raw string pieces by hand instead of using a JSON library, so every quote, comma and
// bracket has to balance across the pieces. Each segment carries four effect steps: both steps
// stand in resolvedEffects and again in clipEffects or adjustmentEffects, which gives 800 steps
// for 200 segments.
std::string studio_plan(int segments) {
  std::string s = R"({"version":1,"projectId":"proj-1718000000000-1","generatedAt":"2026-01-01T12:00:00.000Z",)"
                  R"("hasAdjustmentLayers":true,"variants":[],"previewPolicy":{"mode":"auto"},"segments":[)";
  for (int i = 0; i < segments; ++i) {
    // The index goes in twice, which keeps the ids of the segments distinct.
    std::string id = "clip-1718000000" + std::to_string(i) + "-" + std::to_string(i);
    std::string step = R"({"type":"upscaling","engine":"esrgan-ncnn","model":"realesr-animevideov3","backend":"ncnn",)"
                       R"("scale":"2x","id":"e1","order":0})";
    std::string step2 = R"({"type":"color_fix","customPluginParams":{"brightness":0.1,"contrast":1.05,"curve":[0,0.5,1]},)"
                        R"("id":"e2","order":1})";
    // The comma goes before each segment but the first, so the array stays valid JSON for any
    // count, zero included.
    s += (i ? "," : "");
    // For i = 8 the clip is source_1.mp4 (8 % 7), read from 4.0 to 8.25 s, placed at 34.0 to 38.25
    // s on the track ending in 2 (8 % 3). Each clip starts on the timeline where the one before it
    // ends. to_string writes six decimals, as in 4.000000.
    s += R"({"id":")" + id + R"(","source":{"clipPath":"/home/user/Videos/project/source_)" + std::to_string(i % 7) +
         R"(.mp4","originalIndex":)" + std::to_string(i % 7) + R"(,"startTime":)" + std::to_string(i * 0.5) +
         R"(,"endTime":)" + std::to_string(i * 0.5 + 4.25) + R"(},"timeline":{"start":)" + std::to_string(i * 4.25) +
         R"(,"end":)" + std::to_string(i * 4.25 + 4.25) + R"(,"trackId":"track-1718000000000-)" + std::to_string(i % 3) +
         R"(","trackOrder":)" + std::to_string(i % 3) + R"(},"resolvedEffects":[{"id":")" + id + R"(:clip:0","scope":"clip",)"
         R"("order":0,"step":)" + step + R"(},{"id":")" + id + R"(:adjustment:0","scope":"adjustment","order":1,"step":)" +
         step2 + R"(}],"clipEffects":[)" + step + R"(],"adjustmentEffects":[)" + step2 + "]}";
  }
  return s + "]}";
}

// Built once during static initialization, so no benchmark's time includes putting the text
// together.
const std::string kPlan = studio_plan(200);

// DoNotOptimize keeps the otherwise unused record alive, so the compiler cannot drop the read
// being timed.
void BM_Upscaling_ReaderFromText(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(json::read_from_text<types::UpscalingRequest>(kUpscaling));
}
// The parse sits inside the loop too, so the figure covers text to value to record and compares
// directly with ReaderFromText.
void BM_Upscaling_ReaderFromParsedValue(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(types::read_upscaling_request(json::parse(kUpscaling)));
}
// The baseline stops at the generic value and fills no record.
void BM_Upscaling_NlohmannParse(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json::parse(kUpscaling));
}
void BM_StudioPlan200_ReaderFromText(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(json::read_from_text<types::StudioPlan>(kPlan));
}
void BM_StudioPlan200_ReaderFromParsedValue(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(types::read_studio_plan(json::parse(kPlan)));
}
void BM_StudioPlan200_NlohmannParse(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json::parse(kPlan));
}

// Each benchmark is registered under its function's name, and Finalize rebuilds these names from
// their parts. A renamed function loses its ratio line without an error.
BENCHMARK(BM_Upscaling_ReaderFromText);
BENCHMARK(BM_Upscaling_ReaderFromParsedValue);
BENCHMARK(BM_Upscaling_NlohmannParse);
BENCHMARK(BM_StudioPlan200_ReaderFromText);
BENCHMARK(BM_StudioPlan200_ReaderFromParsedValue);
BENCHMARK(BM_StudioPlan200_NlohmannParse);

// Keeps each run's time per iteration so that the ratios can be printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    // Aggregate rows such as mean or median are left out. When a benchmark is repeated under one
    // name, the last repetition overwrites the earlier ones.
    for (const auto& r : runs)
      if (r.run_type == Run::RT_Iteration) ns_[r.benchmark_name()] = r.GetAdjustedRealTime();
    // The base class prints the usual table; without this call only the ratios would appear.
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const char* record : {"Upscaling", "StudioPlan200"}) {
      std::string base = std::string("BM_") + record + "_NlohmannParse";
      // A run with --benchmark_filter may leave names out. Checking first also matters because
      // operator[] would insert a zero and the ratio would divide by it.
      if (!ns_.count(base)) continue;
      for (const char* way : {"ReaderFromText", "ReaderFromParsedValue"}) {
        std::string name = std::string("BM_") + record + "_" + way;
        if (!ns_.count(name)) continue;
        // Times are in nanoseconds, the default unit, so 3000 against 2000 prints 3.00 us, 2.00 us
        // and ratio 1.50; above 1 is slower than the plain parse. A benchmark registered with
        // another unit would break the division by 1000.
        std::printf("%s %s: %.2f us per record, nlohmann-json parse %.2f us, ratio %.2f\n", record, way,
                    ns_[name] / 1000.0, ns_[base] / 1000.0, ns_[name] / ns_[base]);
      }
    }
  }

 private:
  std::map<std::string, double> ns_;
};

}  // namespace

int main(int argc, char** argv) {
  // The texts must read, or the figures mean nothing.
  json::read_from_text<types::UpscalingRequest>(kUpscaling);
  // The 200 must match the count given to studio_plan for kPlan.
  if (json::read_from_text<types::StudioPlan>(kPlan).segments.size() != 200) return 1;
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  // RatioReporter takes the place of the default console reporter, and its Finalize runs after the
  // last benchmark.
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
