// The external runtime bundle's manifest, as the maker's external-bundle endpoint answers it:
// version, platform, total size and the parts with their digests and short-lived addresses.
#pragma once

#include "json/record_reader.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavro::types {

struct PartInfo {
  std::string name;                // "<bundle>.part<N>...": N orders the parts
  std::uint64_t size = 0;          // bytes
  std::string sha256;              // hexadecimal digest of the part's bytes
  std::optional<std::string> url;  // short-lived download address
  bool operator==(const PartInfo&) const = default;
};

struct BundleManifest {
  std::string bundle_version;
  std::string platform;
  std::uint64_t total_size = 0;  // bytes of all parts together
  std::vector<PartInfo> parts;
  bool operator==(const BundleManifest&) const = default;
};

// Readers of JSON text; each throws json::ReadError and keeps nothing of a failed read.
BundleManifest parse_bundle_manifest(std::string_view text);
PartInfo parse_part_info(std::string_view text);

// "Failed to parse manifest JSON: <error>\nResponse: <body>", the body cut to at most its first
// 500 bytes without splitting a UTF-8 character.
std::string bundle_manifest_failure(std::string_view error, std::string_view body);

}  // namespace tavro::types

namespace tavro::json {

template <>
struct RecordTraits<types::PartInfo> {
  static const RecordSpec<types::PartInfo>& spec();
};

template <>
struct RecordTraits<types::BundleManifest> {
  static const RecordSpec<types::BundleManifest>& spec();
};

}  // namespace tavro::json
