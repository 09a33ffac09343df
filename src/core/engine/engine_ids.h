// Engine and backend identifiers derived from a job's free-form engine label, such as
// "RealESRGAN-trt", "rife (trt)" or "community:mynet-pytorch-cuda".
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace tavro::engine {

// The engine family (canonical lower-case engine id): the community name for "community:" labels,
// else the first row of the engine-id table one of whose aliases the label contains, else "esrgan".
std::string split_backend_suffix(std::string_view label);

// The backend every machine of this platform runs: DirectML is Windows-only, so a Linux machine
// without an NVIDIA GPU runs on the CPU.
inline constexpr std::string_view kBackendWithoutNvidia = "cpu";

// The canonical backend id the label names ("pytorch-cuda", "pytorch", "ort-coreml", "ort-cuda",
// "ov-gpu", "ov-cpu", "trt-rtx", "migx", "coreml", "trt", "dml", "ncnn", "cpu"). A label naming
// none gets "trt" when `has_nvidia_gpu` answers true, else `kBackendWithoutNvidia`; the test is asked
// only then.
std::string normalize_backend_id(std::string_view label, const std::function<bool()>& has_nvidia_gpu);

// The longest leading part made only of ASCII letters, digits, '-' and '_'.
std::string sanitize_variant_name(std::string_view text);

// Whether the lower-cased label contains "community:".
bool is_community_engine(std::string_view label);

}  // namespace tavro::engine
