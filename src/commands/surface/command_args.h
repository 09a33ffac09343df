// Decoding of a call's named arguments, with the shell's texts:
//   invalid args `KEY` for command `NAME`: CAUSE
// Each accessor throws ArgError at the first failure; the caller rejects the call with its text.
// Texts under keys that name paths or file-name parts ("path", "to", "from", "itemId", and keys
// ending in "Path", "Paths", "Dir", "File" or "Folder") are refused when they hold a control
// character (U+0000 to U+001F, U+007F).
#pragma once

#include "commands/surface/command_call.h"
#include "base/named_error.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tavro::surface {

using ArgError = base::NamedError<struct ArgErrorTag>;

class CommandArgs {
 public:
  explicit CommandArgs(const CommandCall& call) : call_(call) {}

  std::string text(const char* key) const;
  double number(const char* key) const;
  std::uint32_t whole_number(const char* key) const;
  bool boolean(const char* key) const;
  std::vector<std::string> texts(const char* key) const;
  std::optional<std::string> optional_text(const char* key) const;
  std::optional<bool> optional_boolean(const char* key) const;
  std::map<std::string, std::string> text_map(const char* key) const;
  std::map<std::string, Json> value_map(const char* key) const;
  // Any JSON value, null included; a missing key is an error.
  Json value(const char* key) const;

  // A record read by `reader`, which throws std::exception with the reader's text on failure.
  template <typename T>
  T record(const char* key, const std::function<T(const Json&)>& reader) const {
    const Json& v = required(key);
    try {
      return reader(v);
    } catch (const ArgError&) {
      throw;
    } catch (const std::exception& e) {
      throw error(key, e.what());
    }
  }
  template <typename T>
  std::optional<T> optional_record(const char* key, const std::function<T(const Json&)>& reader) const {
    const Json* v = optional(key);
    if (!v) return std::nullopt;
    try {
      return reader(*v);
    } catch (const std::exception& e) {
      throw error(key, e.what());
    }
  }

  ArgError error(const char* key, const std::string& cause) const;

 private:
  // The value under `key`; throws for a bytes payload or a missing key.
  const Json& required(const char* key) const;
  // Null or missing: nothing.
  const Json* optional(const char* key) const;

  const CommandCall& call_;
};

// Type checks shared with the record readers; each throws std::runtime_error with the reader text.
std::string read_string(const Json& v);
double read_f64(const Json& v);
std::uint32_t read_u32(const Json& v);
std::uint64_t read_u64(const Json& v);
bool read_bool(const Json& v);

}  // namespace tavro::surface
