/*
 * Builds the argument list of an engine build and judges the extra arguments a request brings.
 * trtexec_args appends the extras unchecked, so each one has to pass refuse_trtexec_extra_arg
 * before it is called. The check works from lists of permitted names, so an option has to be added
 * to one of them before a request can use it.
 */
#include "core/jobs/trtexec_args.h"

#include <algorithm>
#include <cctype>
#include <set>

namespace tavro::jobs {

namespace {

// Options without a value.
const std::set<std::string>& allowed_switches() {
  static const std::set<std::string> s{"--fp16",        "--bf16",          "--int8",    "--int4",
                                       "--fp8",         "--best",          "--noTF32",  "--stronglyTyped",
                                       "--skipInference", "--versionCompatible", "--verbose"};
  return s;
}

// Options that take a value; their values are shapes, numbers or option lists.
const std::set<std::string>& allowed_valued() {
  static const std::set<std::string> s{"--minShapes",    "--optShapes",  "--maxShapes",
                                       "--shapes",       "--avgTiming",  "--builderOptimizationLevel",
                                       "--memPoolSize",  "--tacticSources", "--hardwareCompatibilityLevel",
                                       "--maxAuxStreams"};
  return s;
}

// Letters, digits and the punctuation of shapes and option lists ("input:1x3x720x1280",
// "workspace:4096M", "+CUDNN,-CUBLAS"); nothing that can form a path.
bool plain_value(const std::string& value) {
  // The parameter is unsigned char because std::isalnum is undefined for negative values, which
  // bytes above 127 can be as plain char. Slashes, backslashes, spaces and "=" fail the test, and
  // so does an empty value.
  return !value.empty() && std::all_of(value.begin(), value.end(), [](unsigned char c) {
    return std::isalnum(c) || c == ':' || c == ',' || c == '.' || c == '+' || c == '-' || c == '_' || c == '*';
  });
}

}  // namespace

const std::vector<std::string>& fixed_trtexec_args() {
  static const std::vector<std::string> args{"--avgTiming=10",
                                             "--builderOptimizationLevel=4",
                                             "--memPoolSize=workspace:4096M",
                                             "--skipInference",
                                             "--tacticSources=+CUDNN,+CUBLAS,+CUBLAS_LT",
                                             "--int4"};
  return args;
}

// Switches must match as a whole, so "--fp16=1" is refused. Other arguments are split at the first
// "=": "--optShapes=input:1x3x720x1280" passes by name and value, "--optShapes" alone lacks a
// value, and "--saveEngine=x" fails by name.
std::optional<std::string> refuse_trtexec_extra_arg(const std::string& arg) {
  if (allowed_switches().count(arg)) return std::nullopt;
  const auto eq = arg.find('=');
  if (eq != std::string::npos && allowed_valued().count(arg.substr(0, eq)) && plain_value(arg.substr(eq + 1)))
    return std::nullopt;
  return "trtexec argument not allowed: " + arg +
         " (extra arguments may only set input shapes, precision and builder options)";
}

std::vector<std::string> trtexec_args(const std::filesystem::path& onnx, const std::filesystem::path& engine,
                                      const std::filesystem::path& timing_cache, bool fp16,
                                      const std::vector<std::string>& extra_args) {
  std::vector<std::string> args{"--onnx=" + onnx.string(), "--saveEngine=" + engine.string(),
                                "--timingCacheFile=" + timing_cache.string()};
  args.insert(args.end(), fixed_trtexec_args().begin(), fixed_trtexec_args().end());
  if (fp16) args.push_back("--fp16");
  // Extras may repeat a fixed option, as "--avgTiming=5" after "--avgTiming=10"; both stay on the
  // command line, and trtexec decides what a repeat means.
  args.insert(args.end(), extra_args.begin(), extra_args.end());
  return args;
}

}  // namespace tavro::jobs
