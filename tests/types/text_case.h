// Table runner for readers of JSON text: each case is a text and the error it must give. The
// position suffix (" at line L column C") is checked by the JSON layer's own tests; the tables
// here compare the error without it unless the case spells it out.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>

namespace tavro::types::testing {

struct TextCase {
  const char* text;
  const char* error;
};

// The reader's whole error text, or "no error".
template <typename Reader>
std::string text_error(Reader reader, std::string_view text) {
  try {
    reader(text);
  } catch (const std::exception& e) {
    return e.what();
  }
  return "no error";
}

inline std::string without_position(const std::string& error) {
  static const std::regex suffix(" at line [0-9]+ column [0-9]+$");
  return std::regex_replace(error, suffix, "");
}

template <typename Reader, std::size_t N>
void expect_text_errors(Reader reader, const TextCase (&cases)[N]) {
  for (const auto& c : cases) EXPECT_EQ(without_position(text_error(reader, c.text)), c.error) << c.text;
}

// A file of tests/fixtures/types, whole.
inline std::string fixture(const std::string& name) {
  const char* root = std::getenv("TAVRO_TEST_FIXTURES");
  std::string path = std::string(root ? root : "tests/fixtures") + "/types/" + name;
  std::ifstream in(path, std::ios::binary);
  if (!in) ADD_FAILURE() << "missing fixture " << path;
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// A fixture that holds an expected written text, without its final line break.
inline std::string expected_text(const std::string& name) {
  std::string s = fixture(name);
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

}  // namespace tavro::types::testing
