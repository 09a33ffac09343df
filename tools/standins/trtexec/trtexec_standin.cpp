// A stand-in for NVIDIA's trtexec building an engine, for machines without a GPU. It accepts
// exactly the command line the engine build gives,
//   trtexec --onnx=<model> --saveEngine=<engine> --timingCacheFile=<cache> --avgTiming=10
//           --builderOptimizationLevel=4 --memPoolSize=workspace:4096M --skipInference
//           --tacticSources=+CUDNN,+CUBLAS,+CUBLAS_LT --int4 [--fp16] [shape/precision options]
// and answers as trtexec does: "&&&& RUNNING", "[I] ..." progress lines on standard output,
// "[W] ..." warnings on standard error, then the engine and timing-cache files and "&&&& PASSED".
// Any other argument (a second output path, plug-in libraries, files to load) is refused with
// exit code 2, so a build that would write or load anything else shows up in tests.
//
// How it behaves is read from the model file when that is a JSON object (every member optional):
//   fail            "[E] ..." text on standard error, "&&&& FAILED" and exit_code (default 1)
//   exit_code       exit code of a failing build
//   signal          ends itself with this signal after the first lines
//   no_write        build "succeeds" without writing the engine
//   delay_ms        pause after every line
//   invalid_utf8    also print one line that is not valid UTF-8 on standard output
//   record_to       write argv and PATH as JSON to this path
// The engine file holds the received arguments as JSON; the timing cache a short marker text.
#include <nlohmann/json.hpp>

#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using nlohmann::json;

const std::vector<std::string> kFixed{"--avgTiming=10",
                                      "--builderOptimizationLevel=4",
                                      "--memPoolSize=workspace:4096M",
                                      "--skipInference",
                                      "--tacticSources=+CUDNN,+CUBLAS,+CUBLAS_LT",
                                      "--int4"};

const std::set<std::string> kSwitches{"--fp16", "--bf16", "--int8", "--int4", "--fp8", "--best", "--noTF32",
                                      "--stronglyTyped", "--skipInference", "--versionCompatible", "--verbose"};
const std::set<std::string> kValued{"--minShapes", "--optShapes", "--maxShapes", "--shapes", "--avgTiming",
                                    "--builderOptimizationLevel", "--memPoolSize", "--tacticSources",
                                    "--hardwareCompatibilityLevel", "--maxAuxStreams"};

int delay_ms = 0;

void line(FILE* stream, const std::string& text) {
  std::fprintf(stream, "%s\n", text.c_str());
  std::fflush(stream);
  if (delay_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
}

[[noreturn]] void refuse(const std::string& command, const std::string& why) {
  line(stderr, "[E] " + why);
  line(stdout, "&&&& FAILED TensorRT.trtexec [TensorRT v101401] # " + command);
  std::exit(2);
}

std::string value_of(const std::string& arg, const std::string& prefix, const std::string& command) {
  if (arg.rfind(prefix, 0) != 0 || arg.size() == prefix.size()) refuse(command, "Expected " + prefix + "<path>, got " + arg);
  return arg.substr(prefix.size());
}

bool allowed_extra(const std::string& arg) {
  if (kSwitches.count(arg)) return true;
  auto eq = arg.find('=');
  if (eq == std::string::npos || !kValued.count(arg.substr(0, eq))) return false;
  return arg.find_first_of("/\\", eq) == std::string::npos && eq + 1 < arg.size();
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string command = "trtexec";
  for (const auto& a : args) command += " " + a;

  if (args.size() < 3 + kFixed.size()) refuse(command, "Missing arguments");
  const std::string onnx = value_of(args[0], "--onnx=", command);
  const std::string engine = value_of(args[1], "--saveEngine=", command);
  const std::string cache = value_of(args[2], "--timingCacheFile=", command);
  for (std::size_t i = 0; i < kFixed.size(); ++i)
    if (args[3 + i] != kFixed[i]) refuse(command, "Expected " + kFixed[i] + ", got " + args[3 + i]);
  bool fp16 = false;
  for (std::size_t i = 3 + kFixed.size(); i < args.size(); ++i) {
    if (args[i] == "--fp16") fp16 = true;
    else if (!allowed_extra(args[i])) refuse(command, "Refused argument: " + args[i]);
  }

  std::ifstream model(onnx, std::ios::binary);
  if (!model) {
    line(stderr, "[E] Could not open file " + onnx);
    line(stdout, "&&&& FAILED TensorRT.trtexec [TensorRT v101401] # " + command);
    return 1;
  }
  std::ostringstream text;
  text << model.rdbuf();
  json scenario = json::parse(text.str(), nullptr, false);
  if (!scenario.is_object()) scenario = json::object();
  delay_ms = scenario.value("delay_ms", 0);

  if (scenario.contains("record_to")) {
    json record;
    record["argv"] = json::array();
    for (int i = 0; i < argc; ++i) record["argv"].push_back(argv[i]);
    const char* path = std::getenv("PATH");
    record["PATH"] = path ? path : "";
    std::ofstream(scenario["record_to"].get<std::string>()) << record.dump(2);
  }

  line(stdout, "&&&& RUNNING TensorRT.trtexec [TensorRT v101401] # " + command);
  line(stdout, "[I] === Model Options ===");
  line(stdout, "[I] Format: ONNX");
  line(stdout, "[I] Model: " + onnx);
  line(stdout, std::string("[I] Precision: FP32") + (fp16 ? "+FP16" : "") + "+INT4");
  line(stderr, "[W] [TRT] onnxOpImporters.cpp:6119: Attribute caseSensitiveStyle not found in plugin node! Ensure that the plugin creator has a default value defined or the engine may fail to build.");
  if (scenario.value("invalid_utf8", false)) line(stdout, "[I] bad \xff\xfe bytes");
  if (scenario.contains("signal")) std::raise(scenario["signal"].get<int>());
  if (scenario.contains("fail")) {
    line(stderr, "[E] Error[4]: " + scenario["fail"].get<std::string>());
    line(stderr, "[E] Engine could not be created from network");
    line(stdout, "&&&& FAILED TensorRT.trtexec [TensorRT v101401] # " + command);
    return scenario.value("exit_code", 1);
  }
  line(stdout, "[I] [TRT] Local timing cache in use. Profiling results in this builder pass will be stored.");
  line(stdout, "[I] Engine built in 1.234 sec.");
  if (!scenario.value("no_write", false)) {
    std::ofstream out(engine, std::ios::binary | std::ios::trunc);
    if (!out) {
      line(stderr, "[E] Cannot open engine file: " + engine);
      line(stdout, "&&&& FAILED TensorRT.trtexec [TensorRT v101401] # " + command);
      return 1;
    }
    out << json(args).dump();
    std::ofstream(cache, std::ios::binary | std::ios::trunc) << "TRT timing cache (stand-in)\n";
    line(stdout, "[I] Saved engine to " + engine);
  }
  line(stdout, "&&&& PASSED TensorRT.trtexec [TensorRT v101401] # " + command);
  return 0;
}
