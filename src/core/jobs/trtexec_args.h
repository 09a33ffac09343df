// The command line of a TensorRT engine build. The three paths and the fixed builder options come
// first; further arguments from the request may only set input shapes, precision and builder
// options. Arguments that name files or load code (a second --saveEngine or --timingCacheFile that
// would move the outputs out of the engine folder, --plugins, --staticPlugins, --dynamicPlugins,
// --loadEngine, --calib, --exportTimes, ...) are refused, as is anything not on the list.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tavro::jobs {

// "--avgTiming=10", "--builderOptimizationLevel=4", "--memPoolSize=workspace:4096M",
// "--skipInference", "--tacticSources=+CUDNN,+CUBLAS,+CUBLAS_LT", "--int4".
const std::vector<std::string>& fixed_trtexec_args();

// Nothing when the argument may be passed on; otherwise the refusal text.
std::optional<std::string> refuse_trtexec_extra_arg(const std::string& arg);

// "--onnx=", "--saveEngine=", "--timingCacheFile=" with the three paths, the fixed options,
// "--fp16" when asked, then the extra arguments.
std::vector<std::string> trtexec_args(const std::filesystem::path& onnx, const std::filesystem::path& engine,
                                      const std::filesystem::path& timing_cache, bool fp16,
                                      const std::vector<std::string>& extra_args);

}  // namespace tavro::jobs
