/*
 * Converts the installed-dependency manifest between JSON text and its three nested levels:
 * manifest, package and dependency. Reading is driven by the field tables, where read_map leads
 * from one level's table to the next. Writing is done by hand, one write_ function per level
 * calling the one below, then pretty_text and an atomic file write. Tables and writers hold their
 * key strings separately, so a key added or renamed on one side has to follow on the other.
 */
#include "types/dependency_manifest.h"

#include "types/atomic_file.h"
#include "types/record_values.h"

namespace tavro::types {

namespace {

using D = InstalledDependencyRecord;
constexpr json::Field<D> kDependencyFields[] = {
    json::required<&D::id>("id"),
    json::required<&D::package_name>("packageName"),
    json::required<&D::version>("version"),
    json::required<&D::dependency_type>("dependencyType"),
    json::required<&D::installed_paths>("installedPaths"),
};

using PackageRecord = InstalledPackageRecord;
// A second template argument names the function that reads the value: read_i64 for the time,
// read_map for an object whose member names become the map's keys.
constexpr json::Field<PackageRecord> kInstalledPackageFields[] = {
    json::required<&PackageRecord::id>("id"),
    json::required<&PackageRecord::installed_at_epoch_ms, &read_i64>("installedAtEpochMs"),
    json::required<&PackageRecord::dependencies, &read_map<InstalledDependencyRecord>>("dependencies"),
};

using DepManifest = DependencyManifest;
constexpr json::Field<DepManifest> kDependencyManifestFields[] = {
    json::required<&DepManifest::schema_version>("schemaVersion"),
    json::required<&DepManifest::packages, &read_map<InstalledPackageRecord>>("packages"),
};

}  // namespace

DependencyManifest empty_dependency_manifest() { return DependencyManifest{1, {}}; }

DependencyManifest parse_dependency_manifest(std::string_view text) { return json::read_from_text<DependencyManifest>(text); }
InstalledPackageRecord parse_installed_package_record(std::string_view text) {
  return json::read_from_text<InstalledPackageRecord>(text);
}
InstalledDependencyRecord parse_installed_dependency_record(std::string_view text) {
  return json::read_from_text<InstalledDependencyRecord>(text);
}
DependencyType read_dependency_type(const json::Json& value) { return json::read_value<DependencyType>(value); }

std::optional<DependencyType> match_dependency_type_variant(std::string_view name) {
  constexpr auto& names = json::EnumTraits<DependencyType>::names;
  // The position in names is taken as the enumerator's value, so both lists must keep the same
  // order: "binary" stands at index 2 and gives DependencyType::Binary, also 2. The comparison is
  // exact, so "Binary" gives nullopt.
  for (std::size_t i = 0; i < names.size(); ++i)
    if (names[i] == name) return static_cast<DependencyType>(i);
  return std::nullopt;
}

std::string_view dependency_type_name(DependencyType type) { return json::enum_name(type); }

OrderedJson write_installed_dependency_record(const InstalledDependencyRecord& d) {
  OrderedJson j = OrderedJson::object();
  j["id"] = d.id;
  j["packageName"] = d.package_name;
  j["version"] = d.version;
  // Written as its name, not its number, because the reader expects one of the texts in
  // EnumTraits.
  j["dependencyType"] = dependency_type_name(d.dependency_type);
  j["installedPaths"] = text_list(d.installed_paths);
  return j;
}

OrderedJson write_installed_package_record(const InstalledPackageRecord& p) {
  OrderedJson j = OrderedJson::object();
  j["id"] = p.id;
  j["installedAtEpochMs"] = p.installed_at_epoch_ms;
  OrderedJson deps = OrderedJson::object();
  // The member name is the map key; d.id is written separately inside the record. Members come out
  // sorted by key, not in the order of installation.
  for (const auto& [id, d] : p.dependencies) deps[id] = write_installed_dependency_record(d);
  // Moved rather than copied, as deps is not used again and may hold a large tree.
  j["dependencies"] = std::move(deps);
  return j;
}

OrderedJson write_dependency_manifest(const DependencyManifest& m) {
  OrderedJson j = OrderedJson::object();
  j["schemaVersion"] = m.schema_version;
  // Starts as an object so that a manifest without packages still writes "packages": {}; the key
  // is required when the file is read back.
  OrderedJson packages = OrderedJson::object();
  for (const auto& [id, p] : m.packages) packages[id] = write_installed_package_record(p);
  j["packages"] = std::move(packages);
  return j;
}

std::string dependency_manifest_text(const DependencyManifest& manifest) { return pretty_text(write_dependency_manifest(manifest)); }

void store_dependency_manifest(const std::filesystem::path& folder, const DependencyManifest& manifest) {
  write_file_atomically(folder / kDependencyManifestFile, dependency_manifest_text(manifest));
}

}  // namespace tavro::types

namespace tavro::json {

// The local static is initialised once, even when several threads make the first call together.
const RecordSpec<types::InstalledDependencyRecord>& RecordTraits<types::InstalledDependencyRecord>::spec() {
  static const RecordSpec<types::InstalledDependencyRecord> spec{"InstalledDependencyRecord", types::kDependencyFields};
  return spec;
}

const RecordSpec<types::InstalledPackageRecord>& RecordTraits<types::InstalledPackageRecord>::spec() {
  static const RecordSpec<types::InstalledPackageRecord> spec{"InstalledPackageRecord", types::kInstalledPackageFields};
  return spec;
}

const RecordSpec<types::DependencyManifest>& RecordTraits<types::DependencyManifest>::spec() {
  static const RecordSpec<types::DependencyManifest> spec{"DependencyManifest", types::kDependencyManifestFields};
  return spec;
}

}  // namespace tavro::json
