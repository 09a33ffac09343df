// Plug-in ids, manifest normalisation and the parameter checks: tables of cases.
#include "plugin_test_support.h"

using namespace tavro;
using tavro::pluginstest::failure;
using Json = nlohmann::json;

namespace {

// Each table row pairs an input with the exact text of the refusal, and an empty text means the
// input is accepted. Manifests and parameters start as JSON, are parsed by the types functions and
// then go to the plugins functions, whose messages failure() hands back for comparison. Many rows
// break two rules at once, so the tables fix the order of the checks as well as their wording.
types::PluginManifest manifest_from(const std::string& text) { return types::parse_plugin_manifest(text); }

}  // namespace

// The order is empty, too long, path characters, then other characters. Dots are allowed singly
// inside a name, as in "My.Plugin_2-x", but ".." anywhere or a lone "." counts as a path problem.
TEST(PluginIds, FollowTheRulesInTheirOrder) {
  const std::string invalid_path = "Plugin id contains invalid path characters";
  const std::string unsupported = "Plugin id contains unsupported characters";
  // 128 characters is the last accepted length. The "caf" row ends in a two-byte UTF-8 letter, so
  // letters outside ASCII are refused in the same way as a space or "@".
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "Plugin id cannot be empty"},
      {std::string(128, 'a'), ""},
      {std::string(129, 'a'), "Plugin id is too long"},
      {"My.Plugin_2-x", ""},
      {"a..b", invalid_path},
      {"...", invalid_path},
      {"..", invalid_path},
      {".", invalid_path},  // would name the plugins folder itself
      {"a/b", invalid_path},
      {"a\\b", invalid_path},
      {"a b/c", invalid_path},  // the path test comes first
      {"a b", unsupported},
      {"caf\xc3\xa9", unsupported},
      {"a@b", unsupported},
  };
  for (const auto& c : cases) EXPECT_EQ(failure([&c] { plugins::validate_plugin_id(c.first); }), c.second) << c.first;
}

// Starts from parsed manifests with fields left out, blank or in the wrong case, and pins which of
// them are filled in or changed and which are kept.
TEST(PluginManifests, NormaliseTheEntryScriptKindAndSchema) {
  // With neither script field given, the entry script falls back to main.py while script stays
  // empty. The kind is lowercased and a schema version of 0 is raised to 2.
  auto m = plugins::normalize_plugin_manifest(manifest_from(R"({"id":"a","name":"A","kind":"INFERENCE","schema_version":0})"));
  EXPECT_EQ(m.entry_script, "main.py");
  EXPECT_EQ(m.script, "");
  EXPECT_EQ(m.kind, "inference");
  EXPECT_EQ(m.schema_version, 2u);

  // An entry script of nothing but spaces counts as absent, so the value of script takes its
  // place. Schema version 3 is above the minimum and is kept.
  m = plugins::normalize_plugin_manifest(manifest_from(R"({"id":"a","name":"A","script":"src/run.py","entry_script":"  ","schema_version":3})"));
  EXPECT_EQ(m.entry_script, "src/run.py");
  EXPECT_EQ(m.script, "src/run.py");
  EXPECT_EQ(m.schema_version, 3u);

  m = plugins::normalize_plugin_manifest(manifest_from(R"({"id":"a","name":"A","entry_script":" x.py"})"));
  EXPECT_EQ(m.entry_script, " x.py");  // kept as written

  // Written back: every key, absent optionals as null.
  const std::string text = types::plugin_manifest_text(m, types::TextStyle::Compact);
  // The search text has no space after the colon, so it matches the compact style and would miss
  // an indented one.
  EXPECT_NE(text.find(R"("repo":null)"), std::string::npos) << text;
}

// The first row breaks the id, kind and entry script rules together and must report the id, which
// shows that the id is checked before the others.
TEST(PluginManifests, RefuseWithTheFirstBrokenRule) {
  struct Case {
    std::string fields;
    std::string text;
  };
  // Both slashes count as separators, and ".." is refused as a whole path segment, so
  // "src\..\run.py" fails while "my..script.py" passes. The .py ending is case-sensitive and needs
  // a name before it. The kind is lowercased but not trimmed, hence the refusal of " effect". A
  // null repo_root means none was given, whereas a blank one is an error.
  const std::vector<Case> cases = {
      {R"("id":"a b","kind":"nope","entry_script":"/x.py")", "Plugin id contains unsupported characters"},
      {R"("id":"a","entry_script":"/abs.py")", "Plugin entry script must be a relative path"},
      {R"("id":"a","entry_script":"\\abs.py")", "Plugin entry script must be a relative path"},
      {R"("id":"a","entry_script":"C:\\x\\run.py")", "Plugin entry script must be a relative path"},
      {R"("id":"a","entry_script":"src/../run.py")", "Plugin entry script cannot contain '..'"},
      {R"("id":"a","entry_script":"src\\..\\run.py")", "Plugin entry script cannot contain '..'"},
      {R"("id":"a","entry_script":"my..script.py")", ""},
      {R"("id":"a","entry_script":"run.PY")", "Plugin entry script must point to a .py file"},
      {R"("id":"a","entry_script":"run")", "Plugin entry script must point to a .py file"},
      {R"("id":"a","entry_script":".py")", "Plugin entry script must point to a .py file"},
      {R"("id":"a","kind":" effect")", "Plugin kind must be either 'effect' or 'inference'"},
      {R"("id":"a","kind":"filter")", "Plugin kind must be either 'effect' or 'inference'"},
      {R"("id":"a","repo":{"repo_root":"  ","required_checkpoints":[],"allow_user_override":false,"allowed_override_roots":[]})",
       "repo.repo_root cannot be empty when provided"},
      {R"("id":"a","repo":{"repo_root":null,"required_checkpoints":[],"allow_user_override":false,"allowed_override_roots":[]})", ""},
  };
  for (const auto& c : cases) {
    // The name is supplied here so that a row holds just the fields its rule is about. Rows
    // without an entry script get the main.py default and so reach the kind and repo checks.
    const std::string text = R"({"name":"N",)" + c.fields + "}";
    EXPECT_EQ(failure([&] { plugins::normalize_plugin_manifest(manifest_from(text)); }), c.text) << text;
  }
}

// Parameters are parsed without being judged, so an enum with no options or an unknown type gets
// as far as the validator, which is where the refusal is expected.
TEST(PluginParameters, CheckEachTypeAndBound) {
  auto param = [](const std::string& text) { return types::parse_plugin_parameter(text); };
  const auto unit = param(R"({"id":"s","type":"float","label":"S","min":0,"max":1})");
  const auto count = param(R"({"id":"n","type":"int","label":"N","max":3})");
  const auto flag = param(R"({"id":"b","type":"bool","label":"B"})");
  const auto mode = param(R"({"id":"m","type":"enum","label":"M","options":["Fast","Slow"]})");
  const auto no_options = param(R"({"id":"e","type":"enum","label":"E"})");
  const auto empty_options = param(R"({"id":"e","type":"enum","label":"E","options":[]})");
  const auto blank_first = param(R"({"id":"k","type":"enum","label":"K","options":["","a"]})");
  const auto name = param(R"({"id":"t","type":"string","label":"T"})");
  // A parameter type is matched exactly: "Float" is not folded to "float", unlike the manifest's
  // kind.
  const auto odd = param(R"({"id":"o","type":"Float","label":"O"})");
  const auto needed = param(R"({"id":"r","type":"string","label":"R","required":true})");
  const auto needed_default = param(R"({"id":"r","type":"string","label":"R","required":true,"default":"x"})");
  const auto huge = param(R"({"id":"h","type":"float","label":"H","max":1e19,"min":-0.25})");

  struct Case {
    // This is a reference, so the parameters above are named locals that outlive the table. One
    // parsed inside a row would be destroyed before the loop reads it.
    const types::PluginParameter& p;
    // nullopt means the caller left the parameter out; Json(nullptr) is a value that was given and
    // has the wrong type.
    std::optional<Json> value;
    std::string text;
  };
  // For numbers the order is type, bounds, then whole number: 3.5 against a maximum of 3 reports
  // the bound, 2.5 reports the integer rule, and 3.0 passes as an integer. The largest unsigned
  // 64-bit value must exceed 1e19; read as signed it would be -1 and give the minimum's message
  // instead. For enums the string check comes before the options check, and missing options differ
  // from an empty list.
  const std::vector<Case> cases = {
      {unit, Json(0), ""},
      {unit, Json(1.0), ""},
      {unit, Json(-0.0001), "Parameter 's' must be >= 0"},
      {unit, Json(1.0001), "Parameter 's' must be <= 1"},
      {unit, Json("0.5"), "Parameter 's' must be a numeric value"},
      {count, Json(3), ""},
      {count, Json(3.0), ""},
      {count, Json(2.5), "Parameter 'n' must be an integer"},
      {count, Json(3.5), "Parameter 'n' must be <= 3"},  // bounds first
      {huge, Json(18446744073709551615ull), "Parameter 'h' must be <= 10000000000000000000"},
      {huge, Json(-1), "Parameter 'h' must be >= -0.25"},
      {flag, Json(true), ""},
      {flag, Json(1), "Parameter 'b' must be true/false"},
      {mode, Json("Fast"), ""},
      {mode, Json("fast"), "Parameter 'm' must be one of: Fast, Slow"},
      {mode, Json(1), "Parameter 'm' must be a string enum value"},
      {no_options, Json("x"), "Parameter 'e' has enum type but no options"},
      {no_options, Json(2), "Parameter 'e' must be a string enum value"},
      {empty_options, Json("x"), "Parameter 'e' must be one of: "},
      {blank_first, Json("b"), "Parameter 'k' must be one of: , a"},
      {blank_first, Json(""), ""},
      {name, Json(""), ""},
      {name, Json(nullptr), "Parameter 't' must be a string"},  // null counts as given
      {odd, Json(1.0), "Parameter 'o' has unsupported type 'Float'"},
      {odd, std::nullopt, ""},
      {needed, std::nullopt, "Missing required plugin parameter 'r'"},
      {needed_default, std::nullopt, ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(failure([&] { plugins::validate_plugin_parameter(c.p, c.value); }), c.text)
        << c.p.id << " " << (c.value ? c.value->dump() : "absent");
}

// Messages quote bounds through this function, so 1e21 must come out as a 1 with 21 zeros and not
// in exponent form, and 1.0 without a decimal part.
TEST(PluginParameters, BoundsAreWrittenInPlainDecimal) {
  EXPECT_EQ(plugins::format_parameter_bound(1e21), "1" + std::string(21, '0'));
  EXPECT_EQ(plugins::format_parameter_bound(1.0), "1");
  EXPECT_EQ(plugins::format_parameter_bound(0.1), "0.1");
  EXPECT_EQ(plugins::format_parameter_bound(-3), "-3");
}

TEST(PluginParameters, TheFirstFailureInManifestOrderWins) {
  auto m = manifest_from(R"({"id":"a","name":"A","parameters":[
    {"id":"x","type":"int","label":"X"},{"id":"y","type":"bool","label":"Y"}]})");
  // Both values are wrong, yet just one message comes back: x stands first in the manifest. The
  // nested braces build a JSON object because each inner pair starts with a string.
  EXPECT_EQ(failure([&] { plugins::validate_plugin_parameters(m, Json{{"y", 1}, {"x", "no"}}); }),
            "Parameter 'x' must be a numeric value");
  // Leaving out y is accepted because it is not marked required, and a key the manifest does not
  // declare is ignored.
  EXPECT_EQ(failure([&] { plugins::validate_plugin_parameters(m, Json{{"x", 1}, {"extra", "ignored"}}); }), "");
}
