/*
 * Reads the bundle manifest and its parts from JSON text through field tables, which reach the
 * generic reader as the RecordTraits specs at the end. It also words the message for a manifest
 * that could not be parsed.
 */
#include "types/bundle_manifest.h"

namespace tavro::types {

namespace {

// The quoted names are the JSON keys; a member without an entry here is not filled from the JSON.
constexpr json::Field<PartInfo> kPartFields[] = {
    json::required<&PartInfo::name>("name"),
    json::required<&PartInfo::size>("size"),
    json::required<&PartInfo::sha256>("sha256"),
    json::optional_element<&PartInfo::url>("url"),
};

constexpr json::Field<BundleManifest> kBundleManifestFields[] = {
    json::required<&BundleManifest::bundle_version>("bundle_version"),
    json::required<&BundleManifest::platform>("platform"),
    json::required<&BundleManifest::total_size>("total_size"),
    json::required<&BundleManifest::parts>("parts"),
};

constexpr std::size_t kQuotedBodyBytes = 500;

// The longest prefix of at most `limit` bytes that ends on a character boundary.
std::string_view utf8_prefix(std::string_view s, std::size_t limit) {
  if (s.size() <= limit) return s;
  // s[end] is the first byte cut off, and bytes of the form 10xxxxxx continue a character. With a
  // limit of 500 and a three-byte character at 499 to 501, end steps back to 499 and the whole
  // character is dropped.
  std::size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) --end;
  return s.substr(0, end);
}

}  // namespace

BundleManifest parse_bundle_manifest(std::string_view text) { return json::read_from_text<BundleManifest>(text); }
PartInfo parse_part_info(std::string_view text) { return json::read_from_text<PartInfo>(text); }

std::string bundle_manifest_failure(std::string_view error, std::string_view body) {
  std::string out = "Failed to parse manifest JSON: ";
  out += error;
  out += "\nResponse: ";
  out += utf8_prefix(body, kQuotedBodyBytes);
  return out;
}

}  // namespace tavro::types

namespace tavro::json {

// Built on the first call and kept, so the returned reference stays valid.
const RecordSpec<types::PartInfo>& RecordTraits<types::PartInfo>::spec() {
  static const RecordSpec<types::PartInfo> spec{"PartInfo", types::kPartFields};
  return spec;
}

const RecordSpec<types::BundleManifest>& RecordTraits<types::BundleManifest>::spec() {
  static const RecordSpec<types::BundleManifest> spec{"BundleManifest", types::kBundleManifestFields};
  return spec;
}

}  // namespace tavro::json
