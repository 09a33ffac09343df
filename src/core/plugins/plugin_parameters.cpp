/*
 * Checks parameter values against the manifest's declarations. validate_plugin_parameters looks up
 * each declared id in the JSON object and hands the value, or nothing, to
 * validate_plugin_parameter, which throws PluginError at the first mismatch. Values are neither
 * converted nor filled in from defaults, and keys that no parameter declares are ignored.
 */
#include "core/plugins/plugin_service.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace tavro::plugins {

std::string format_parameter_bound(double value) {
  // Fixed notation can need over 300 characters for very large or very small doubles, and 400
  // holds them. The digits are the shortest that read back the same: 10.0 gives "10", where
  // std::to_string would give "10.000000".
  char buffer[400];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  if (ec != std::errc()) return std::to_string(value);
  return std::string(buffer, end);
}

void validate_plugin_parameter(const types::PluginParameter& p, const std::optional<nlohmann::json>& value) {
  const std::string& id = p.id;
  if (!value) {
    // A required parameter may be absent when it has a default; an optional one may always be.
    if (p.required && !p.default_value) throw PluginError("Missing required plugin parameter '" + id + "'");
    return;
  }
  const nlohmann::json& v = *value;
  if (p.type == "int" || p.type == "float") {
    if (!v.is_number()) throw PluginError("Parameter '" + id + "' must be a numeric value");
    const double number = v.get<double>();
    if (p.min && number < *p.min) throw PluginError("Parameter '" + id + "' must be >= " + format_parameter_bound(*p.min));
    if (p.max && number > *p.max) throw PluginError("Parameter '" + id + "' must be <= " + format_parameter_bound(*p.max));
    // Whole numbers written as floats are accepted: 3.0 differs from its truncation by 0, while
    // 3.5 differs by 0.5 and is refused.
    if (p.type == "int" && std::fabs(number - std::trunc(number)) > std::numeric_limits<double>::epsilon())
      throw PluginError("Parameter '" + id + "' must be an integer");
    return;
  }
  if (p.type == "bool") {
    if (!v.is_boolean()) throw PluginError("Parameter '" + id + "' must be true/false");
    return;
  }
  if (p.type == "enum") {
    if (!v.is_string()) throw PluginError("Parameter '" + id + "' must be a string enum value");
    if (!p.options) throw PluginError("Parameter '" + id + "' has enum type but no options");
    const std::string& chosen = v.get_ref<const std::string&>();
    // Collected during the search and used only when no option matches, giving for example "a, b".
    std::string listed;
    bool first = true;
    for (const std::string& option : *p.options) {
      if (option == chosen) return;
      listed += (first ? "" : ", ") + option;
      first = false;
    }
    throw PluginError("Parameter '" + id + "' must be one of: " + listed);
  }
  if (p.type == "string") {
    if (!v.is_string()) throw PluginError("Parameter '" + id + "' must be a string");
    return;
  }
  throw PluginError("Parameter '" + id + "' has unsupported type '" + p.type + "'");
}

void validate_plugin_parameters(const types::PluginManifest& manifest, const nlohmann::json& params) {
  for (const types::PluginParameter& parameter : manifest.parameters) {
    std::optional<nlohmann::json> value;
    // When params is not an object, every parameter counts as absent.
    if (params.is_object()) {
      auto it = params.find(parameter.id);
      if (it != params.end()) value = *it;
    }
    validate_plugin_parameter(parameter, value);
  }
}

}  // namespace tavro::plugins
