/*
 * Turns views of single JSON values into C++ values, or throws ReadError with one message. Readers
 * that need a certain kind check it before calling the accessor for that kind, and integer readers
 * then check the range. A wrong kind goes to fail_type, a number out of range to fail_value; both
 * take the description and the position from the view itself.
 */
#include "json/record_reader.h"

#include <cfloat>
#include <cmath>
#include <limits>

namespace tavro::json {

void fail(const std::string& text, const std::string& where) { throw ReadError(text + where); }

void fail_type(const View& found, std::string_view expected) {
  fail("invalid type: " + found.describe() + ", expected " + std::string(expected), found.where());
}

void fail_value(const View& found, std::string_view expected) {
  fail("invalid value: " + found.describe() + ", expected " + std::string(expected), found.where());
}

std::string record_expected(std::string_view name) { return "struct " + std::string(name); }

std::string array_form_expected(std::string_view name, std::size_t count) {
  return "struct " + std::string(name) + " with " + std::to_string(count) + (count == 1 ? " element" : " elements");
}

std::string read_text(const View& v) {
  if (v.kind() != Kind::String) fail_type(v, "a string");
  return v.text();
}

bool read_bool(const View& v) {
  if (v.kind() != Kind::Boolean) fail_type(v, "a boolean");
  return v.boolean();
}

std::uint32_t read_u32(const View& v) {
  switch (v.kind()) {
    case Kind::Unsigned:
      // 4294967295 passes and 4294967296 is refused; without this test the cast would wrap it to
      // 0.
      if (v.unsigned_value() > std::numeric_limits<std::uint32_t>::max()) fail_value(v, "u32");
      return static_cast<std::uint32_t>(v.unsigned_value());
    // The fail functions are [[noreturn]], so these cases cannot fall through and no final return
    // is needed.
    case Kind::Negative: fail_value(v, "u32");
    default: fail_type(v, "u32");
  }
}

// A negative integer counts as a wrong value, not a wrong type: -1 gives "invalid value", while
// 5.0 is a Float and gives "invalid type".
static std::uint64_t read_unsigned_64(const View& v, std::string_view expected) {
  switch (v.kind()) {
    case Kind::Unsigned: return v.unsigned_value();
    case Kind::Negative: fail_value(v, expected);
    default: fail_type(v, expected);
  }
}

std::uint64_t read_u64(const View& v) { return read_unsigned_64(v, "u64"); }
// read_value maps std::uint64_t to read_u64, so a field gets the "usize" wording only by naming
// this reader.
std::uint64_t read_usize(const View& v) { return read_unsigned_64(v, "usize"); }

std::int32_t read_i32(const View& v) {
  switch (v.kind()) {
    case Kind::Unsigned:
      if (v.unsigned_value() > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) fail_value(v, "i32");
      return static_cast<std::int32_t>(v.unsigned_value());
    case Kind::Negative:
      if (v.negative_value() < std::numeric_limits<std::int32_t>::min()) fail_value(v, "i32");
      return static_cast<std::int32_t>(v.negative_value());
    default: fail_type(v, "i32");
  }
}

static bool is_number(Kind k) { return k == Kind::Unsigned || k == Kind::Negative || k == Kind::Float; }

double read_f64(const View& v) {
  if (!is_number(v.kind())) fail_type(v, "f64");
  return v.number();
}

float read_f32(const View& v) {
  if (!is_number(v.kind())) fail_type(v, "f32");
  double d = v.number();
  if (std::fabs(d) > static_cast<double>(FLT_MAX)) {
    // Round to nearest: within half a unit of the largest float it stays finite.
    double limit = static_cast<double>(FLT_MAX) + std::ldexp(1.0, 103);
    // FLT_MAX is 2^128 - 2^104, which puts limit at 2^128 - 2^103. Exactly at limit the tie goes
    // to infinity. A plain cast is undefined for values this large.
    float edge = std::fabs(d) < limit ? FLT_MAX : std::numeric_limits<float>::infinity();
    return d < 0 ? -edge : edge;
  }
  return static_cast<float>(d);
}

std::array<std::uint32_t, 2> read_u32_pair(const View& v) {
  constexpr std::string_view expected = "a tuple of size 2";
  if (v.kind() != Kind::Array) fail_type(v, expected);
  std::size_t count = v.size();
  if (count == 0) fail(invalid_length(0, expected), v.where_end());
  std::array<std::uint32_t, 2> out{};
  // Read before the length is judged, so ["a"] fails on its element's type and [1] on the length.
  out[0] = read_u32(v.element(0));
  if (count == 1) fail(invalid_length(1, expected), v.where_end());
  out[1] = read_u32(v.element(1));
  check_no_surplus(v, 2);
  return out;
}

void check_no_surplus(const View& array, std::size_t read) {
  if (array.size() <= read) return;
  // From text the surplus is met as the next element; a parsed value reports the length.
  if (array.from_text()) fail("trailing characters", array.element(read).where_start());
  fail(invalid_length(array.size(), "fewer elements in array"), "");
}

Json read_json_value(const View& v) { return v.to_json(); }

std::map<std::string, Json> read_json_map(const View& v) {
  if (v.kind() != Kind::Object) fail_type(v, "a map");
  std::map<std::string, Json> out;
  // The later of two equal keys wins, as in to_json: {"a":1,"a":2} leaves 2.
  v.for_each_member([&](std::string_view key, const View& value) { out.insert_or_assign(std::string(key), value.to_json()); });
  return out;
}

}  // namespace tavro::json
