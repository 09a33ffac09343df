/*
 * Reads the JSON printed by the model and frame probes and writes the import and scale results as
 * ordered JSON. Parsing goes through the field tables and specs, and the import probe relies on
 * the tensor description table for its inputs and outputs. The import result is written from a
 * separate record, CustomModelImportProbe, that carries the same keys. Its writer leaves absent
 * values out instead of writing null.
 */
#include "types/model_probe_records.h"

#include "types/record_values.h"

namespace tavro::types {

namespace {

constexpr json::Field<OnnxIoDesc> kIoDescFields[] = {
    json::required<&OnnxIoDesc::name>("name"),
    json::required<&OnnxIoDesc::shape>("shape"),
};

using OnnxProbe = OnnxImportProbePythonOut;
// The keys here are camelCase, unlike the scale probe's "supported_scales" below; the two
// spellings are not interchangeable. The IR version is the one entry with a reader of its own,
// read_i64 wrapped in read_nullable.
constexpr json::Field<OnnxProbe> kProbeFields[] = {
    json::required<&OnnxProbe::file_kind>("fileKind"),
    json::optional_element<&OnnxProbe::onnx_ok>("onnxOk"),
    json::optional_element<&OnnxProbe::onnx_error>("onnxError"),
    json::required<&OnnxProbe::supported_scales>("supportedScales"),
    json::optional_element<&OnnxProbe::ir_version, &read_nullable<&read_i64>>("irVersion"),
    json::optional_element<&OnnxProbe::opset_summary>("opsetSummary"),
    json::required<&OnnxProbe::inputs>("inputs"),
    json::required<&OnnxProbe::outputs>("outputs"),
    json::optional_element<&OnnxProbe::initializer_count>("initializerCount"),
    json::optional_element<&OnnxProbe::note>("note"),
};

constexpr json::Field<OnnxScaleProbeResult> kScaleFields[] = {
    json::required<&OnnxScaleProbeResult::filename>("filename"),
    json::required<&OnnxScaleProbeResult::supported_scales>("supported_scales"),
};

// A result without "frames" still reads, with the member left at its default.
constexpr json::Field<FrameProbeResult> kFrameFields[] = {
    json::defaulted<&FrameProbeResult::frames>("frames"),
};

}  // namespace

OnnxImportProbePythonOut parse_onnx_import_probe_output(std::string_view text) {
  return json::read_from_text<OnnxImportProbePythonOut>(text);
}
std::optional<std::size_t> match_onnx_import_probe_output_field(std::string_view key) {
  return json::match_field(json::RecordTraits<OnnxImportProbePythonOut>::spec(), key);
}
OnnxIoDesc parse_onnx_io_desc(std::string_view text) { return json::read_from_text<OnnxIoDesc>(text); }
OnnxScaleProbeResult parse_onnx_scale_probe_result(std::string_view text) { return json::read_from_text<OnnxScaleProbeResult>(text); }
std::vector<OnnxScaleProbeResult> parse_onnx_scale_probe_results(std::string_view text) {
  return json::read_from_text<std::vector<OnnxScaleProbeResult>>(text);
}
FrameProbeResult parse_frame_probe_result(std::string_view text) { return json::read_from_text<FrameProbeResult>(text); }

// The shape goes through generic_list, not through text_list as the scales do, so its entries are
// not forced into text.
OrderedJson write_onnx_io_desc(const OnnxIoDesc& d) {
  OrderedJson j = OrderedJson::object();
  j["name"] = d.name;
  j["shape"] = generic_list(d.shape);
  return j;
}

// File kind, scales, inputs and outputs are always written; the other six keys appear only when
// they hold a value. A probe with none of those six gives exactly four keys. The conditions test
// presence, not the value, so a held false or 0 is still written. Assignment order is the key
// order of the output.
OrderedJson write_custom_model_import_probe(const CustomModelImportProbe& p) {
  OrderedJson j = OrderedJson::object();
  j["fileKind"] = p.file_kind;
  if (p.onnx_ok) j["onnxOk"] = *p.onnx_ok;
  if (p.onnx_error) j["onnxError"] = *p.onnx_error;
  j["supportedScales"] = text_list(p.supported_scales);
  if (p.ir_version) j["irVersion"] = *p.ir_version;
  if (p.opset_summary) j["opsetSummary"] = *p.opset_summary;
  j["inputs"] = list_of(p.inputs, write_onnx_io_desc);
  j["outputs"] = list_of(p.outputs, write_onnx_io_desc);
  if (p.initializer_count) j["initializerCount"] = *p.initializer_count;
  if (p.note) j["note"] = *p.note;
  return j;
}

// Uses the same snake_case keys as the reader's table, so the written text can be read back by
// parse_onnx_scale_probe_result.
OrderedJson write_onnx_scale_probe_result(const OnnxScaleProbeResult& r) {
  OrderedJson j = OrderedJson::object();
  j["filename"] = r.filename;
  j["supported_scales"] = text_list(r.supported_scales);
  return j;
}

}  // namespace tavro::types

namespace tavro::json {

const RecordSpec<types::OnnxIoDesc>& RecordTraits<types::OnnxIoDesc>::spec() {
  static const RecordSpec<types::OnnxIoDesc> spec{"OnnxIoDesc", types::kIoDescFields};
  return spec;
}
// The header must declare this specialization before a parse function uses it; the definition may
// follow, as it does here. The quoted name is the one the record goes by in read errors.
const RecordSpec<types::OnnxImportProbePythonOut>& RecordTraits<types::OnnxImportProbePythonOut>::spec() {
  static const RecordSpec<types::OnnxImportProbePythonOut> spec{"OnnxImportProbePythonOut", types::kProbeFields};
  return spec;
}
const RecordSpec<types::OnnxScaleProbeResult>& RecordTraits<types::OnnxScaleProbeResult>::spec() {
  static const RecordSpec<types::OnnxScaleProbeResult> spec{"OnnxScaleProbeResult", types::kScaleFields};
  return spec;
}
const RecordSpec<types::FrameProbeResult>& RecordTraits<types::FrameProbeResult>::spec() {
  static const RecordSpec<types::FrameProbeResult> spec{"FrameProbeResult", types::kFrameFields};
  return spec;
}

}  // namespace tavro::json
