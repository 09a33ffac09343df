// The installed-dependency record `.dep-manifest.json` in the external root: per installed
// runtime package, when it was installed and which dependencies it installed, with the paths
// their installation created. Every key of every record is required.
#pragma once

#include "types/record_writer.h"

#include "json/record_reader.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavro::types {

enum class DependencyType : std::uint8_t { PythonPackage, VsPlugin, Binary, Model };

struct InstalledDependencyRecord {
  std::string id;
  std::string package_name;
  std::string version;
  DependencyType dependency_type = DependencyType::PythonPackage;
  std::vector<std::string> installed_paths;  // document order
  bool operator==(const InstalledDependencyRecord&) const = default;
};

struct InstalledPackageRecord {
  std::string id;
  std::int64_t installed_at_epoch_ms = 0;
  std::map<std::string, InstalledDependencyRecord> dependencies;  // by dependency id
  bool operator==(const InstalledPackageRecord&) const = default;
};

struct DependencyManifest {
  std::uint32_t schema_version = 1;  // kept and written back as read
  std::map<std::string, InstalledPackageRecord> packages;  // by package id
  bool operator==(const DependencyManifest&) const = default;
};

inline constexpr const char* kDependencyManifestFile = ".dep-manifest.json";

// What a missing or unreadable file stands for: schema 1, no packages.
DependencyManifest empty_dependency_manifest();

// Readers of JSON text; each throws json::ReadError and keeps nothing of a failed read: a fault
// in one dependency of one package fails the whole manifest. Of two equal member keys in
// `packages` or `dependencies` the later stays.
DependencyManifest parse_dependency_manifest(std::string_view text);
InstalledPackageRecord parse_installed_package_record(std::string_view text);
InstalledDependencyRecord parse_installed_dependency_record(std::string_view text);
DependencyType read_dependency_type(const json::Json& value);
std::optional<DependencyType> match_dependency_type_variant(std::string_view name);
std::string_view dependency_type_name(DependencyType type);

OrderedJson write_installed_dependency_record(const InstalledDependencyRecord& record);
OrderedJson write_installed_package_record(const InstalledPackageRecord& record);
OrderedJson write_dependency_manifest(const DependencyManifest& manifest);
// The file's text: indented by two spaces, every key present, keys in declaration order.
std::string dependency_manifest_text(const DependencyManifest& manifest);

// Writes the file in `folder` through a temporary file beside it, renamed over it once complete.
// Throws AtomicWriteError; the folder must exist.
void store_dependency_manifest(const std::filesystem::path& folder, const DependencyManifest& manifest);

}  // namespace tavro::types

namespace tavro::json {

template <>
struct EnumTraits<types::DependencyType> {
  static constexpr std::array<std::string_view, 4> names{"pythonPackage", "vsPlugin", "binary", "model"};
};

template <>
struct RecordTraits<types::InstalledDependencyRecord> {
  static const RecordSpec<types::InstalledDependencyRecord>& spec();
};

template <>
struct RecordTraits<types::InstalledPackageRecord> {
  static const RecordSpec<types::InstalledPackageRecord>& spec();
};

template <>
struct RecordTraits<types::DependencyManifest> {
  static const RecordSpec<types::DependencyManifest>& spec();
};

}  // namespace tavro::json
