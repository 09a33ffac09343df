// The plug-in package a hub listing downloads (after its digest matched): the plug-in's manifest
// as a generic value and its files as text.
#pragma once

#include "json/record_reader.h"

#include <map>
#include <string>
#include <string_view>

namespace tavro::types {

struct HubPluginPackage {
  json::Json manifest;                       // any value, null included; checked when installed
  std::map<std::string, std::string> files;  // relative path -> content; paths checked by the installer
  bool operator==(const HubPluginPackage&) const = default;
};

// Reads the whole downloaded body. Throws json::ReadError.
HubPluginPackage parse_hub_plugin_package(std::string_view text);

// The manifest as the installer writes it to "manifest.json": indented by two spaces, the
// members of every object in ascending byte order of their keys.
std::string hub_package_manifest_text(const HubPluginPackage& package);

}  // namespace tavro::types

namespace tavro::json {

template <>
struct RecordTraits<types::HubPluginPackage> {
  static const RecordSpec<types::HubPluginPackage>& spec();
};

}  // namespace tavro::json
