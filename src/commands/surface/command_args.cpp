/*
 * Turns a call's JSON payload into typed values, or into an error text that names both the
 * argument and the command. A typed accessor fetches its value through required or optional, then
 * passes it to a strict reader inside checked, which wraps the reader's bare complaint. The text
 * accessors end with a control-character test that depends on the key. Text is never parsed into
 * numbers, so "5" fails where a number is expected.
 */
#include "commands/surface/command_args.h"

#include "json/value_text.h"

#include <cstdio>
#include <limits>
#include <string_view>

namespace tavro::surface {

using tavro::json::invalid_type;
using tavro::json::invalid_value_integer;

std::string read_string(const Json& v) {
  if (!v.is_string()) throw std::runtime_error(invalid_type(v, "a string"));
  return v.get<std::string>();
}

double read_f64(const Json& v) {
  if (!v.is_number()) throw std::runtime_error(invalid_type(v, "f64"));
  return v.get<double>();
}

// The JSON library keeps unsigned and signed integers apart, so each form gets its own range check
// before the narrowing cast. 4294967295 passes, while 4294967296 and -1 are refused as invalid
// values. A float such as 1.0 matches neither branch and is refused as a wrong type.
std::uint32_t read_u32(const Json& v) {
  if (v.is_number_unsigned()) {
    if (v.get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max())
      throw std::runtime_error(invalid_value_integer(v, "u32"));
    return static_cast<std::uint32_t>(v.get<std::uint64_t>());
  }
  if (v.is_number_integer()) {
    auto n = v.get<std::int64_t>();
    if (n < 0 || n > std::numeric_limits<std::uint32_t>::max()) throw std::runtime_error(invalid_value_integer(v, "u32"));
    return static_cast<std::uint32_t>(n);
  }
  throw std::runtime_error(invalid_type(v, "u32"));
}

std::uint64_t read_u64(const Json& v) {
  if (v.is_number_unsigned()) return v.get<std::uint64_t>();
  if (v.is_number_integer()) {
    if (v.get<std::int64_t>() < 0) throw std::runtime_error(invalid_value_integer(v, "u64"));
    return static_cast<std::uint64_t>(v.get<std::int64_t>());
  }
  throw std::runtime_error(invalid_type(v, "u64"));
}

bool read_bool(const Json& v) {
  if (!v.is_boolean()) throw std::runtime_error(invalid_type(v, "a boolean"));
  return v.get<bool>();
}

ArgError CommandArgs::error(const char* key, const std::string& cause) const {
  return ArgError("invalid args `" + std::string(key) + "` for command `" + call_.name + "`: " + cause);
}

// A null stored under the key counts as present, so a typed reader refuses it by type while value
// returns it. The contains check must come first, because indexing a const object with an absent
// key is undefined. The reference points into the call's payload and lasts only as long as that
// does.
const Json& CommandArgs::required(const char* key) const {
  if (call_.bytes)
    throw error(key, "command " + call_.name + " expected a value for key " + key +
                         " but the IPC call used a bytes payload");
  if (!call_.payload.is_object() || !call_.payload.contains(key))
    throw error(key, "command " + call_.name + " missing required key " + key);
  return call_.payload[key];
}

const Json* CommandArgs::optional(const char* key) const {
  if (call_.bytes)
    throw error(key, "command " + call_.name + " expected a value for key " + key +
                         " but the IPC call used a bytes payload");
  if (!call_.payload.is_object()) return nullptr;
  auto it = call_.payload.find(key);
  if (it == call_.payload.end() || it->is_null()) return nullptr;
  return &*it;
}

// Readers know only the value, so their std::runtime_error is rethrown here with the key and
// command added; other exception types pass through unchanged.
template <typename F>
static auto checked(const CommandArgs& args, const char* key, const Json& v, F read) {
  try {
    return read(v);
  } catch (const std::runtime_error& e) {
    throw args.error(key, e.what());
  }
}

namespace {

// Keys whose text names a file, a folder or a part of a file name.
bool names_a_path(std::string_view key) {
  static constexpr std::string_view kKeys[] = {"path", "paths", "to", "from", "projects", "itemId", "streamId"};
  for (auto k : kKeys)
    if (key == k) return true;
  // The match is case-sensitive: "outputDir" and "clipPath" are covered, but "profile" is not,
  // since it ends in "file" rather than "File".
  for (std::string_view suffix : {"Path", "Paths", "Dir", "File", "Folder"})
    if (key.ends_with(suffix)) return true;
  return false;
}

// The system's calls end a path at its first NUL, and other control characters have no place in a
// file name: a path or name that holds one is refused whole instead of being cut or misread.
void refuse_control_characters(const CommandArgs& args, const char* key, std::string_view text) {
  if (!names_a_path(key)) return;
  // Reading bytes as unsigned keeps UTF-8 bytes of 0x80 and above from turning negative and
  // passing for control characters. A newline is reported as U+000A, which with its terminator
  // fits the eight-byte buffer.
  for (unsigned char c : text)
    if (c < 0x20 || c == 0x7F) {
      char code[8];
      std::snprintf(code, sizeof code, "U+%04X", c);
      throw args.error(key, std::string("a path or name must not contain control characters (found ") + code + ")");
    }
}

}  // namespace

std::string CommandArgs::text(const char* key) const {
  std::string out = checked(*this, key, required(key), read_string);
  refuse_control_characters(*this, key, out);
  return out;
}
double CommandArgs::number(const char* key) const { return checked(*this, key, required(key), read_f64); }
std::uint32_t CommandArgs::whole_number(const char* key) const { return checked(*this, key, required(key), read_u32); }
bool CommandArgs::boolean(const char* key) const { return checked(*this, key, required(key), read_bool); }

std::vector<std::string> CommandArgs::texts(const char* key) const {
  // One element that isn't a string fails the whole list; an empty array gives an empty list.
  auto out = checked(*this, key, required(key), [](const Json& v) {
    if (!v.is_array()) throw std::runtime_error(invalid_type(v, "a sequence"));
    std::vector<std::string> out;
    for (const auto& e : v) out.push_back(read_string(e));
    return out;
  });
  for (const auto& t : out) refuse_control_characters(*this, key, t);
  return out;
}

// Only a missing or null argument gives nothing; a value of the wrong type is still an error.
std::optional<std::string> CommandArgs::optional_text(const char* key) const {
  const Json* v = optional(key);
  if (!v) return std::nullopt;
  std::string out = checked(*this, key, *v, read_string);
  refuse_control_characters(*this, key, out);
  return out;
}

std::optional<bool> CommandArgs::optional_boolean(const char* key) const {
  const Json* v = optional(key);
  if (!v) return std::nullopt;
  return checked(*this, key, *v, read_bool);
}

// The result is sorted by key, so the payload's member order is lost.
std::map<std::string, std::string> CommandArgs::text_map(const char* key) const {
  return checked(*this, key, required(key), [](const Json& v) {
    if (!v.is_object()) throw std::runtime_error(invalid_type(v, "a map"));
    std::map<std::string, std::string> out;
    for (auto it = v.begin(); it != v.end(); ++it) out[it.key()] = read_string(it.value());
    return out;
  });
}

std::map<std::string, Json> CommandArgs::value_map(const char* key) const {
  return checked(*this, key, required(key), [](const Json& v) {
    if (!v.is_object()) throw std::runtime_error(invalid_type(v, "a map"));
    std::map<std::string, Json> out;
    for (auto it = v.begin(); it != v.end(); ++it) out[it.key()] = it.value();
    return out;
  });
}

Json CommandArgs::value(const char* key) const { return required(key); }

}  // namespace tavro::surface
