// JSON text read into a tree that remembers where each value stood. Strict JSON (RFC 8259):
// UTF-8 only, no comments, no trailing commas, at most 127 levels of arrays and objects.
// Numbers keep their class: integers written with digits alone within the 64-bit ranges, every
// other number (a fraction, an exponent, "-0", a larger integer) a 64-bit float.
// Object members stay in the order of the text, repeated keys included; record readers judge them.
#pragma once

#include "json/read_error.h"

#include "base/json/json_types.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tavro::json {

using Json = nlohmann::json;

enum class Kind : std::uint8_t { Null, Boolean, Unsigned, Negative, Float, String, Array, Object, Other };

// Line and column, both from 1; column 0 names the start of a line before its first character.
struct Position {
  std::uint32_t line = 1;
  std::uint32_t column = 0;
};

struct Member;

struct Node {
  Kind kind = Kind::Null;
  bool boolean = false;
  std::uint64_t unsigned_value = 0;
  std::int64_t negative_value = 0;
  double float_value = 0;
  std::string text;
  std::vector<Node> elements;
  std::vector<Member> members;
  Position start;  // the first character of the value
  Position end;    // its last character: the closing bracket of an array or object
};

struct Member {
  std::string key;
  Node value;
};

inline constexpr int kMaxNesting = 127;

// Reads one whole JSON text. Throws ReadError with the fault and " at line L column C".
Node parse_document(std::string_view text);

// The tree as a generic value: objects keep the later of two equal keys.
Json to_json(const Node& node);

// Reads one whole JSON text into a generic value, with the rules and texts of parse_document.
Json parse(std::string_view text);

// " at line L column C".
std::string position_suffix(Position at);

}  // namespace tavro::json
