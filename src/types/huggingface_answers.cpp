/*
 * Reads the model hub's answers about a model and its refs, flattens the refs into one labelled
 * list, and writes the listing record. The refs answer holds branches and tags apart;
 * hub_huggingface_refs joins them, and write_refs_field puts the joined list into the listing
 * object. Absent optional texts stay empty optionals in the records and become null only when
 * written.
 */
#include "types/huggingface_answers.h"

namespace tavro::types {

namespace {

using HfModel = HuggingFaceModelResponse;
constexpr json::Field<HfModel> kModelFields[] = {
    json::optional_element<&HfModel::sha>("sha"),
    json::optional_element<&HfModel::last_modified>("lastModified"),
};

constexpr json::Field<HuggingFaceRefEntry> kRefFields[] = {
    json::required<&HuggingFaceRefEntry::name>("name"),
    json::optional<&HuggingFaceRefEntry::target>("target"),
};

// Either list may be missing from the answer without failing the read; it then counts as empty.
constexpr json::Field<HuggingFaceRefsResponse> kRefsFields[] = {
    json::defaulted<&HuggingFaceRefsResponse::branches>("branches"),
    json::defaulted<&HuggingFaceRefsResponse::tags>("tags"),
};

}  // namespace

HuggingFaceModelResponse parse_huggingface_model_response(std::string_view text) {
  return json::read_from_text<HuggingFaceModelResponse>(text);
}
HuggingFaceRefsResponse parse_huggingface_refs_response(std::string_view text) {
  return json::read_from_text<HuggingFaceRefsResponse>(text);
}
HuggingFaceRefEntry parse_huggingface_ref_entry(std::string_view text) { return json::read_from_text<HuggingFaceRefEntry>(text); }

// Branches main and dev with tag v1 give three entries: main/branch, dev/branch, v1/tag. A name
// used by both a branch and a tag appears twice, told apart only by ref_type. The braces fill
// HubHuggingFaceRef by position, so swapping its two leading text members would still compile but
// mix up name and kind.
std::vector<HubHuggingFaceRef> hub_huggingface_refs(const HuggingFaceRefsResponse& refs) {
  std::vector<HubHuggingFaceRef> out;
  out.reserve(refs.branches.size() + refs.tags.size());
  for (const auto& b : refs.branches) out.push_back({b.name, "branch", b.target});
  for (const auto& t : refs.tags) out.push_back({t.name, "tag", t.target});
  return out;
}

// Replaces whatever the object holds under "refs" and touches no other key, so it can also fill an
// object built elsewhere.
void write_refs_field(OrderedJson& object, const std::vector<HubHuggingFaceRef>& refs) {
  object["refs"] = list_of(refs, [](const HubHuggingFaceRef& r) {
    OrderedJson j = OrderedJson::object();
    j["name"] = r.name;
    j["refType"] = r.ref_type;
    j["target"] = or_null(r.target);
    return j;
  });
}

OrderedJson write_hub_huggingface_model_data(const HubHuggingFaceModelData& d) {
  OrderedJson j = OrderedJson::object();
  j["repoId"] = d.repo_id;
  j["sha"] = or_null(d.sha);
  j["lastModified"] = or_null(d.last_modified);
  j["modelCardMarkdown"] = or_null(d.model_card_markdown);
  write_refs_field(j, d.refs);
  return j;
}

}  // namespace tavro::types

namespace tavro::json {

const RecordSpec<types::HuggingFaceModelResponse>& RecordTraits<types::HuggingFaceModelResponse>::spec() {
  static const RecordSpec<types::HuggingFaceModelResponse> spec{"HuggingFaceModelResponse", types::kModelFields};
  return spec;
}
const RecordSpec<types::HuggingFaceRefEntry>& RecordTraits<types::HuggingFaceRefEntry>::spec() {
  static const RecordSpec<types::HuggingFaceRefEntry> spec{"HuggingFaceRefEntry", types::kRefFields};
  return spec;
}
const RecordSpec<types::HuggingFaceRefsResponse>& RecordTraits<types::HuggingFaceRefsResponse>::spec() {
  static const RecordSpec<types::HuggingFaceRefsResponse> spec{"HuggingFaceRefsResponse", types::kRefsFields};
  return spec;
}

}  // namespace tavro::json
