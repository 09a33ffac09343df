/*
 * Collects a child's settings through chained setters and works out the environment it will see.
 * Edits sit in one map, where an empty optional stands for a removal. env_value() and
 * environment_entries() lay that map over this process's environment as it is when they are
 * called.
 */
#include "platform/process/child_command.h"

#include <cstdlib>
#include <cstring>

extern char** environ;

namespace tavro::process {

ChildCommand& ChildCommand::arg(std::string value) {
  args_.push_back(std::move(value));
  return *this;
}

ChildCommand& ChildCommand::args(const std::vector<std::string>& values) {
  args_.insert(args_.end(), values.begin(), values.end());
  return *this;
}

ChildCommand& ChildCommand::env(const std::string& key, const std::string& value) {
  env_changes_[key] = value;
  return *this;
}

ChildCommand& ChildCommand::env_remove(const std::string& key) {
  // The removal is stored, not erased from the map: without an entry the inherited value would
  // show through again.
  env_changes_[key] = std::nullopt;
  return *this;
}

ChildCommand& ChildCommand::env_clear() {
  env_cleared_ = true;
  // Changes made before this call are dropped too, so only later env() calls add entries.
  env_changes_.clear();
  return *this;
}

ChildCommand& ChildCommand::current_dir(std::filesystem::path folder) {
  cwd_ = std::move(folder);
  return *this;
}

ChildCommand& ChildCommand::stdin_stream(Stdio s) {
  in_spec_ = s;
  return *this;
}
ChildCommand& ChildCommand::stdout_stream(Stdio s) {
  out_spec_ = s;
  return *this;
}
ChildCommand& ChildCommand::stderr_stream(Stdio s) {
  err_spec_ = s;
  return *this;
}

ChildCommand& ChildCommand::priority(Priority p) {
  priority_ = p;
  return *this;
}

ChildCommand& ChildCommand::no_window() {
  no_window_ = true;
  return *this;
}

std::optional<std::string> ChildCommand::env_value(const std::string& key) const {
  // A removed key is found here and answers nothing, without falling through to getenv().
  if (auto it = env_changes_.find(key); it != env_changes_.end()) return it->second;
  if (env_cleared_) return std::nullopt;
  if (const char* v = std::getenv(key.c_str())) return std::string(v);
  return std::nullopt;
}

std::vector<std::string> ChildCommand::environment_entries() const {
  std::vector<std::string> out;
  if (!env_cleared_) {
    for (char** e = environ; e && *e; ++e) {
      const char* eq = std::strchr(*e, '=');
      if (!eq) continue;
      std::string key(*e, static_cast<std::size_t>(eq - *e));
      // After env("PATH", "/bin") the inherited PATH is skipped here and PATH=/bin is appended
      // below, so the child does not get both.
      if (env_changes_.count(key)) continue;
      out.emplace_back(*e);
    }
  }
  for (const auto& [key, value] : env_changes_)
    if (value) out.push_back(key + "=" + *value);
  return out;
}

}  // namespace tavro::process
