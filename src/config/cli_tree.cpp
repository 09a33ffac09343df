/*
 * Builds the command-line description as nested JSON from a few small helpers. A node is either a
 * group, which has "subcommands", or a leaf command, which may have "args". The parser decides by
 * the presence of those keys and reads the option fields written here, so key names must agree on
 * both sides.
 */
#include "config/cli_tree.h"

namespace tavro::config {

namespace {

using Json = nlohmann::json;

// Writes the optional fields only when they apply. Readers take a missing "multiple" or
// "takesValue" as false and a missing "short" as no short form.
Json option(const char* name, const char* short_form, bool takes_value, bool multiple, const char* description) {
  Json o = Json::object();
  o["description"] = description;
  if (multiple) o["multiple"] = true;
  o["name"] = name;
  if (short_form) o["short"] = short_form;
  if (takes_value) o["takesValue"] = true;
  return o;
}

Json json_switch() { return option("json", nullptr, false, false, "Output JSON payload"); }

// Null means no options, and the "args" key is then left out altogether, as for "runtime install",
// which accepts nothing but a help request.
Json command(const char* description, Json args = nullptr) {
  Json c = Json::object();
  if (!args.is_null()) c["args"] = std::move(args);
  c["description"] = description;
  return c;
}

// A group declares no options: the parser goes on to the next word as soon as it sees
// "subcommands", so an "args" entry here would never be read.
Json group(const char* description, Json subcommands) {
  return Json{{"description", description}, {"subcommands", std::move(subcommands)}};
}

}  // namespace

Json build_cli_tree() {
  // Nested braces of name and value pairs become a JSON object keyed by command name. Json::array
  // keeps an option list an array even when it holds a single option.
  Json deps = group("Manage dependency packages",
                    {
                        {"install", command("Install dependency packages",
                                            Json::array({option("package", "p", true, true, "Package id to install (repeatable)"),
                                                         option("all", nullptr, false, false,
                                                                "Install every available package for this runtime")}))},
                        {"installed", command("Show installed dependency records", Json::array({json_switch()}))},
                        {"list", command("List dependency packages for this runtime", Json::array({json_switch()}))},
                        {"status", command("Show dependency package readiness", Json::array({json_switch()}))},
                        {"uninstall", command("Uninstall dependency packages",
                                              Json::array({option("package", "p", true, true,
                                                                  "Package id to uninstall (repeatable)")}))},
                    });
  // The doubled braces matter for a group with one command: with a single pair of braces, the name
  // and the command would become a two-element array instead of an object.
  Json hub = group("Hub dependency verification helpers",
                   {{"check-dependencies",
                     command("Check plugin/model dependencies for a listing",
                             Json::array({option("plugin", "p", true, true, "Required plugin id (repeatable)"),
                                          option("model", "m", true, true, "Required model filename (repeatable)"),
                                          json_switch()}))}});
  Json plugins = group("Inspect local plugin state",
                       {{"list", command("List installed plugins", Json::array({json_switch()}))}});
  Json runtime = group("Inspect or install runtime assets",
                       {{"check", command("Check external/runtime readiness", Json::array({json_switch()}))},
                        {"install", command("Download runtime assets")}});
  Json system = group("System introspection commands",
                      {{"info", command("Print detected runtime system info", Json::array({json_switch()}))}});
  return Json{{"description", "Tavro headless command line interface"},
              {"subcommands", {{"deps", deps}, {"hub", hub}, {"plugins", plugins}, {"runtime", runtime}, {"system", system}}}};
}

}  // namespace tavro::config
