/*
 * Reads the runtime catalog from JSON text, and also reads a single repository entry or dependency
 * pin on its own. Each of the three record types has a key table and a spec that joins it to the
 * type name, and the parse functions differ only in the type they ask for.
 */
#include "types/runtime_catalog_document.h"

namespace tavro::types {

namespace {

using Pin = RuntimeCatalogPythonDependencyPin;
// The JSON keys are in camel case while the members are not, so the strings here are the only link
// between them. A pin needs both its package name and its version.
constexpr json::Field<Pin> kPinFields[] = {
    json::required<&Pin::package_name>("packageName"),
    json::required<&Pin::version>("version"),
    json::optional<&Pin::import_name>("importName"),
    json::optional<&Pin::extra_index_url>("extraIndexUrl"),
};

using Repo = RuntimeCatalogUpstreamRepoEntry;
constexpr json::Field<Repo> kRepoFields[] = {
    json::required<&Repo::repo_id>("repoId"),
    json::required<&Repo::label>("label"),
    json::defaulted<&Repo::required_python_dependencies>("requiredPythonDependencies"),
};

// The single key may be missing, so {} is accepted as a catalog.
constexpr json::Field<RuntimeCatalog> kCatalogFields[] = {
    json::defaulted<&RuntimeCatalog::upstream_repos>("upstreamRepos"),
};

}  // namespace

RuntimeCatalog parse_runtime_catalog(std::string_view text) { return json::read_from_text<RuntimeCatalog>(text); }
RuntimeCatalogUpstreamRepoEntry parse_runtime_catalog_upstream_repo_entry(std::string_view text) {
  return json::read_from_text<RuntimeCatalogUpstreamRepoEntry>(text);
}
RuntimeCatalogPythonDependencyPin parse_runtime_catalog_python_dependency_pin(std::string_view text) {
  return json::read_from_text<RuntimeCatalogPythonDependencyPin>(text);
}

}  // namespace tavro::types

namespace tavro::json {

const RecordSpec<types::RuntimeCatalogPythonDependencyPin>& RecordTraits<types::RuntimeCatalogPythonDependencyPin>::spec() {
  // One spec object lives until the program ends, so the returned reference stays valid for
  // callers that keep it.
  static const RecordSpec<types::RuntimeCatalogPythonDependencyPin> spec{"RuntimeCatalogPythonDependencyPin", types::kPinFields};
  return spec;
}

const RecordSpec<types::RuntimeCatalogUpstreamRepoEntry>& RecordTraits<types::RuntimeCatalogUpstreamRepoEntry>::spec() {
  static const RecordSpec<types::RuntimeCatalogUpstreamRepoEntry> spec{"RuntimeCatalogUpstreamRepoEntry", types::kRepoFields};
  return spec;
}

const RecordSpec<types::RuntimeCatalog>& RecordTraits<types::RuntimeCatalog>::spec() {
  static const RecordSpec<types::RuntimeCatalog> spec{"RuntimeCatalog", types::kCatalogFields};
  return spec;
}

}  // namespace tavro::json
