// A stand-in for the runtime's Python interpreter. It answers from the JSON file beside its own
// path ("<argv[0]>.json"), every member optional:
//   stdout, stderr, exit_code (0)   the answer to any other command line
//   modules                         module names "-c import <module>" succeeds for (others exit 1)
//   ensurepip_exit (1)              the exit code of "-m ensurepip --upgrade"; 0 adds "pip" to modules
//   download                        text the get-pip downloader ("-c <program> <url> <path>") saves
//   download_exit (0)               its exit code
//   getpip_exit (0), getpip_installs (true)   the run of a downloaded get-pip.py
//   record_to                       write argv and the PYTHON* variables of the last call as JSON here
//   log_to                          append one line per call (the arguments joined with blanks)
#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using nlohmann::json;

void add_module(json& s, const std::string& path, const std::string& module) {
  if (!s.contains("modules")) s["modules"] = json::array();
  s["modules"].push_back(module);
  std::ofstream(path) << s.dump();
}

}  // namespace

int main(int argc, char** argv) {
  const std::string self = std::string(argv[0]) + ".json";
  std::ifstream in(self);
  std::ostringstream text;
  text << in.rdbuf();
  json s = in ? json::parse(text.str(), nullptr, false) : json::object();
  if (!s.is_object()) s = json::object();
  std::vector<std::string> args(argv + 1, argv + argc);

  if (s.contains("record_to")) {
    json r;
    r["argv"] = json::array();
    for (int i = 0; i < argc; ++i) r["argv"].push_back(argv[i]);
    for (const char* key : {"PYTHONHOME", "PYTHONNOUSERSITE", "PYTHONPATH"})
      if (const char* v = std::getenv(key)) r["env"][key] = v;
    std::ofstream(s["record_to"].get<std::string>()) << r.dump(2);
  }
  if (s.contains("log_to")) {
    std::string line;
    for (const auto& a : args) line += (line.empty() ? "" : " ") + a;
    std::ofstream(s["log_to"].get<std::string>(), std::ios::app) << line << "\n";
  }

  const std::string code = args.size() >= 2 && args[0] == "-c" ? args[1] : "";
  if (args.size() == 2 && code.rfind("import ", 0) == 0 && code.find_first_of(",; ", 7) == std::string::npos) {
    const std::string module = code.substr(7);
    for (const auto& m : s.value("modules", json::array()))
      if (m.get<std::string>() == module) return 0;
    std::fprintf(stderr, "ModuleNotFoundError: No module named '%s'\n", module.c_str());
    return 1;
  }
  if (args == std::vector<std::string>{"-m", "ensurepip", "--upgrade"}) {
    const int rc = s.value("ensurepip_exit", 1);
    if (rc == 0) add_module(s, self, "pip");
    else std::fprintf(stderr, "ensurepip is disabled in this runtime\n");
    return rc;
  }
  if (args.size() == 4 && code.find("urlretrieve") != std::string::npos) {
    const int rc = s.value("download_exit", 0);
    if (rc == 0) std::ofstream(args[3], std::ios::binary) << s.value("download", std::string());
    else std::fprintf(stderr, "urllib.error.URLError: <urlopen error [Errno -2] Name or service not known>\n");
    return rc;
  }
  if (!args.empty() && args[0].ends_with("get-pip.py")) {
    const int rc = s.value("getpip_exit", 0);
    if (rc == 0 && s.value("getpip_installs", true)) add_module(s, self, "pip");
    if (rc != 0) std::fprintf(stderr, "ERROR: Could not install packages\n");
    return rc;
  }
  std::fputs(s.value("stdout", std::string()).c_str(), stdout);
  std::fputs(s.value("stderr", std::string()).c_str(), stderr);
  return s.value("exit_code", 0);
}
