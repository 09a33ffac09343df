// The model-hub service's answers for a hub listing (model information, branches and tags) and
// the listing record that fetch_huggingface_listing_data answers.
#pragma once

#include "types/record_writer.h"

#include "json/record_reader.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavro::types {

struct HuggingFaceModelResponse {
  std::optional<std::string> sha;
  std::optional<std::string> last_modified;  // as the service wrote it; never read as a date
  bool operator==(const HuggingFaceModelResponse&) const = default;
};

struct HuggingFaceRefEntry {
  std::string name;
  std::optional<std::string> target;
  bool operator==(const HuggingFaceRefEntry&) const = default;
};

struct HuggingFaceRefsResponse {
  std::vector<HuggingFaceRefEntry> branches;
  std::vector<HuggingFaceRefEntry> tags;
  bool operator==(const HuggingFaceRefsResponse&) const = default;
};

struct HubHuggingFaceRef {
  std::string name;
  std::string ref_type;  // "branch" or "tag"
  std::optional<std::string> target;
  bool operator==(const HubHuggingFaceRef&) const = default;
};

struct HubHuggingFaceModelData {
  std::string repo_id;
  std::optional<std::string> sha;
  std::optional<std::string> last_modified;
  std::optional<std::string> model_card_markdown;
  std::vector<HubHuggingFaceRef> refs;
  bool operator==(const HubHuggingFaceModelData&) const = default;
};

// Readers of an answer's whole body; each throws json::ReadError.
HuggingFaceModelResponse parse_huggingface_model_response(std::string_view text);
HuggingFaceRefsResponse parse_huggingface_refs_response(std::string_view text);
HuggingFaceRefEntry parse_huggingface_ref_entry(std::string_view text);

// The branches in their order, then the tags in theirs.
std::vector<HubHuggingFaceRef> hub_huggingface_refs(const HuggingFaceRefsResponse& refs);

// Every key always, nones as null.
OrderedJson write_hub_huggingface_model_data(const HubHuggingFaceModelData& data);
void write_refs_field(OrderedJson& object, const std::vector<HubHuggingFaceRef>& refs);

}  // namespace tavro::types

namespace tavro::json {

template <>
struct RecordTraits<types::HuggingFaceModelResponse> {
  static const RecordSpec<types::HuggingFaceModelResponse>& spec();
};
template <>
struct RecordTraits<types::HuggingFaceRefEntry> {
  static const RecordSpec<types::HuggingFaceRefEntry>& spec();
};
template <>
struct RecordTraits<types::HuggingFaceRefsResponse> {
  static const RecordSpec<types::HuggingFaceRefsResponse>& spec();
};

}  // namespace tavro::json
