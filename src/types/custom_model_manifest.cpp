/*
 * Reads and writes the custom-model manifest. Reading goes from text to a parsed document to a map
 * of entries, each read by the field table; writing goes the other way, entry by entry into one
 * object, then to indented text, then to the file. The key strings stand twice, in the table and
 * in the entry writer, and must stay equal or a stored manifest no longer reads back whole.
 */
#include "types/custom_model_manifest.h"

#include "types/atomic_file.h"
#include "types/record_values.h"

namespace tavro::types {

namespace {

using E = CustomModelManifestEntry;
constexpr json::Field<E> kEntryFields[] = {
    json::required<&E::operation_type>("operationType"),
    json::required<&E::engine>("engine"),
    json::optional_element<&E::compatible_backends>("compatibleBackends"),
};

// True for empty text too, since there is then no character to find.
bool blank(std::string_view text) { return text.find_first_not_of(" \t\n\r") == std::string_view::npos; }

}  // namespace

CustomModelManifestEntry parse_custom_model_manifest_entry(std::string_view text) {
  return json::read_from_text<CustomModelManifestEntry>(text);
}

CustomModelManifest parse_custom_model_manifest(std::string_view text) {
  // Has to come before parse_document, because blank text is not a JSON document.
  if (blank(text)) return {};
  json::Node document = json::parse_document(text);
  return read_map<CustomModelManifestEntry>(json::View(document));
}

OrderedJson write_custom_model_manifest_entry(const CustomModelManifestEntry& e) {
  OrderedJson j = OrderedJson::object();
  j["operationType"] = e.operation_type;
  j["engine"] = e.engine;
  // Both branches need a common type, hence the explicit OrderedJson around nullptr. An empty list
  // is not the same as none: it goes through text_list.
  j["compatibleBackends"] = e.compatible_backends ? text_list(*e.compatible_backends) : OrderedJson(nullptr);
  return j;
}

std::string custom_model_manifest_text(const CustomModelManifest& manifest) {
  OrderedJson j = OrderedJson::object();
  for (const auto& [file, entry] : manifest) j[file] = write_custom_model_manifest_entry(entry);
  return pretty_text(j);
}

void store_custom_model_manifest(const std::filesystem::path& folder, const CustomModelManifest& manifest) {
  write_file_atomically(folder / kCustomModelManifestFile, custom_model_manifest_text(manifest));
}

}  // namespace tavro::types

namespace tavro::json {

const RecordSpec<types::CustomModelManifestEntry>& RecordTraits<types::CustomModelManifestEntry>::spec() {
  static const RecordSpec<types::CustomModelManifestEntry> spec{"CustomModelManifestEntry", types::kEntryFields};
  return spec;
}

}  // namespace tavro::json
