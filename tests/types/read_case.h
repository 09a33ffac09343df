// Table runner for record readers: each case is a JSON text and the error text it must give.
#pragma once

#include "json/document.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace tavro::types::testing {

struct ErrorCase {
  const char* json;
  const char* error;
};

// The reader's error for the value of `text`, or "no error".
template <typename Reader>
std::string error_of(Reader reader, std::string_view text) {
  try {
    reader(json::parse(text));
  } catch (const std::exception& e) {
    return e.what();
  }
  return "no error";
}

template <typename Reader, std::size_t N>
void expect_errors(Reader reader, const ErrorCase (&cases)[N]) {
  for (const auto& c : cases) EXPECT_EQ(error_of(reader, c.json), c.error) << c.json;
}

}  // namespace tavro::types::testing
