// Facts about model files and video frames that the probe scripts and ffprobe print: the ONNX
// import probe's output (and the reply built from it), the bundled-model scale probe's entries
// and the frame listing of the minimum-source-frame check.
#pragma once

#include "types/record_writer.h"

#include "json/record_reader.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavro::types {

// One input or output tensor; each dimension held as printed (a number, a name, null).
struct OnnxIoDesc {
  std::string name;
  std::vector<json::Json> shape;
  bool operator==(const OnnxIoDesc&) const = default;
};

// The whole standard output of onnx_import_probe.py.
struct OnnxImportProbePythonOut {
  std::string file_kind;
  std::optional<bool> onnx_ok;
  std::optional<std::string> onnx_error;
  std::vector<std::string> supported_scales;
  std::optional<std::int64_t> ir_version;
  std::optional<std::string> opset_summary;
  std::vector<OnnxIoDesc> inputs;
  std::vector<OnnxIoDesc> outputs;
  std::optional<std::uint32_t> initializer_count;
  std::optional<std::string> note;
  bool operator==(const OnnxImportProbePythonOut&) const = default;
};

// The reply of probe_custom_model_import carries the same ten fields.
using CustomModelImportProbe = OnnxImportProbePythonOut;

// One entry of the scale probe's output, and of the reply of probe_bundled_models_for_engine.
struct OnnxScaleProbeResult {
  std::string filename;
  std::vector<std::string> supported_scales;
  bool operator==(const OnnxScaleProbeResult&) const = default;
};

// ffprobe's frame listing; only the number of entries counts.
struct FrameProbeResult {
  std::vector<json::Json> frames;
  bool operator==(const FrameProbeResult&) const = default;
};

// Readers of JSON text; each throws json::ReadError and keeps nothing of a failed read. The
// probe output must be the whole text: a line printed before it fails the read.
OnnxImportProbePythonOut parse_onnx_import_probe_output(std::string_view text);
std::optional<std::size_t> match_onnx_import_probe_output_field(std::string_view key);
OnnxIoDesc parse_onnx_io_desc(std::string_view text);
OnnxScaleProbeResult parse_onnx_scale_probe_result(std::string_view text);
// The scale probe's whole output: an array of entries.
std::vector<OnnxScaleProbeResult> parse_onnx_scale_probe_results(std::string_view text);
FrameProbeResult parse_frame_probe_result(std::string_view text);

// fileKind, supportedScales, inputs and outputs always; each other key only when it holds a value.
OrderedJson write_custom_model_import_probe(const CustomModelImportProbe& probe);
OrderedJson write_onnx_io_desc(const OnnxIoDesc& desc);
OrderedJson write_onnx_scale_probe_result(const OnnxScaleProbeResult& result);

}  // namespace tavro::types

namespace tavro::json {

template <>
struct RecordTraits<types::OnnxIoDesc> {
  static const RecordSpec<types::OnnxIoDesc>& spec();
};
template <>
struct RecordTraits<types::OnnxImportProbePythonOut> {
  static const RecordSpec<types::OnnxImportProbePythonOut>& spec();
};
template <>
struct RecordTraits<types::OnnxScaleProbeResult> {
  static const RecordSpec<types::OnnxScaleProbeResult>& spec();
};
template <>
struct RecordTraits<types::FrameProbeResult> {
  static const RecordSpec<types::FrameProbeResult>& spec();
};

}  // namespace tavro::json
