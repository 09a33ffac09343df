// The records through which the runtime catalog reads the built-in engine runtime catalog
// document: its upstream code repositories, each with the Python packages it pins. The
// document's other keys (version, Python version, engines) are not read here.
#pragma once

#include "json/record_reader.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavro::types {

struct RuntimeCatalogPythonDependencyPin {
  std::string package_name;                    // "Pillow"
  std::string version;                         // exact pin, "10.4.0"
  std::optional<std::string> import_name;      // "PIL"
  std::optional<std::string> extra_index_url;  // an additional package index
  bool operator==(const RuntimeCatalogPythonDependencyPin&) const = default;
};

struct RuntimeCatalogUpstreamRepoEntry {
  std::string repo_id;  // "BasicVSR_PlusPlus"
  std::string label;    // "BasicVSR++"
  std::vector<RuntimeCatalogPythonDependencyPin> required_python_dependencies;  // document order
  bool operator==(const RuntimeCatalogUpstreamRepoEntry&) const = default;
};

struct RuntimeCatalog {
  std::vector<RuntimeCatalogUpstreamRepoEntry> upstream_repos;  // document order
  bool operator==(const RuntimeCatalog&) const = default;
};

// Readers of JSON text; each throws json::ReadError and keeps nothing of a failed read.
RuntimeCatalog parse_runtime_catalog(std::string_view text);
RuntimeCatalogUpstreamRepoEntry parse_runtime_catalog_upstream_repo_entry(std::string_view text);
RuntimeCatalogPythonDependencyPin parse_runtime_catalog_python_dependency_pin(std::string_view text);

}  // namespace tavro::types

namespace tavro::json {

template <>
struct RecordTraits<types::RuntimeCatalogPythonDependencyPin> {
  static const RecordSpec<types::RuntimeCatalogPythonDependencyPin>& spec();
};

template <>
struct RecordTraits<types::RuntimeCatalogUpstreamRepoEntry> {
  static const RecordSpec<types::RuntimeCatalogUpstreamRepoEntry>& spec();
};

template <>
struct RecordTraits<types::RuntimeCatalog> {
  static const RecordSpec<types::RuntimeCatalog>& spec();
};

}  // namespace tavro::json
