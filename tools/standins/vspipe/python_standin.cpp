// A stand-in for the runtime's Python interpreter. It answers from the JSON file beside its own
// path ("<argv[0]>.json"), every member optional:
//   stdout, stderr   texts written as they are (no line feed added)
//   exit_code (0)    the exit code
//   modules          module names "-c import <module>" succeeds for (others exit 1)
//   record_to        write argv and the PYTHON* variables as JSON to this path
#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

int main(int argc, char** argv) {
  using nlohmann::json;
  std::ifstream in(std::string(argv[0]) + ".json");
  std::ostringstream text;
  text << in.rdbuf();
  json s = in ? json::parse(text.str(), nullptr, false) : json::object();
  if (!s.is_object()) s = json::object();

  if (s.contains("record_to")) {
    json r;
    r["argv"] = json::array();
    for (int i = 0; i < argc; ++i) r["argv"].push_back(argv[i]);
    for (const char* key : {"PYTHONHOME", "PYTHONNOUSERSITE", "PYTHONPATH"})
      if (const char* v = std::getenv(key)) r["env"][key] = v;
    std::ofstream(s["record_to"].get<std::string>()) << r.dump(2);
  }
  const std::string code = argc == 3 ? argv[2] : "";
  if (argc == 3 && std::string(argv[1]) == "-c" && code.rfind("import ", 0) == 0 &&
      code.find_first_of(",; ", 7) == std::string::npos) {
    const std::string module = code.substr(7);
    for (const auto& m : s.value("modules", json::array()))
      if (m.get<std::string>() == module) return 0;
    std::fprintf(stderr, "ModuleNotFoundError: No module named '%s'\n", module.c_str());
    return 1;
  }
  std::fputs(s.value("stdout", std::string()).c_str(), stdout);
  std::fputs(s.value("stderr", std::string()).c_str(), stderr);
  return s.value("exit_code", 0);
}
