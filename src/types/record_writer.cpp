#include "types/record_writer.h"

#include <charconv>
#include <cmath>

namespace tavro::types {

OrderedJson f64_value(double value) {
  if (!std::isfinite(value)) return nullptr;
  return value;
}

OrderedJson f32_value(float value) {
  if (!std::isfinite(value)) return nullptr;
  // The shortest digits of the 32-bit value, held as the 64-bit float nearest to them, are
  // written back as those same digits.
  char buf[32];
  auto end = std::to_chars(buf, buf + sizeof buf, value).ptr;
  double widened = 0;
  std::from_chars(buf, end, widened);
  return widened;
}

OrderedJson generic_value(const json::Json& value) { return OrderedJson(value); }

OrderedJson generic_list(const std::vector<json::Json>& values) { return list_of(values, generic_value); }

OrderedJson text_list(const std::vector<std::string>& texts) {
  return list_of(texts, [](const std::string& t) { return OrderedJson(t); });
}

std::string compact_text(const OrderedJson& value) {
  return value.dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
}

std::string pretty_text(const OrderedJson& value) {
  return value.dump(2, ' ', false, OrderedJson::error_handler_t::replace);
}

}  // namespace tavro::types
