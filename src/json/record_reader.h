// The record engine: every typed record is a table of fields, and this one reader turns a JSON
// value into the record or into exactly one error text.
//
// Reading a record from a value: an object goes to the object form, an array to the array form,
// anything else fails with "invalid type: <found>, expected struct <Name>".
// Object form: members are taken in the tree's order (ascending key order for a generic value,
// text order for a document); a key that names no field is passed over unread; the first refused
// value ends the read; a field met twice fails with "duplicate field"; afterwards the first
// required field left unset, in declaration order, fails with "missing field". Fields that are
// optional or defaulted keep the value the record is constructed with.
// Array form: element i is field i; a tail of fields that may be left off takes those values; a
// required field past the end fails with "invalid length i, expected struct <Name> with N
// elements"; surplus elements fail after all fields were read.
// Errors from values read out of JSON text end with " at line L column C".
#pragma once

#include "json/read_error.h"
#include "json/value_text.h"
#include "json/view.h"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace tavro::json {

[[noreturn]] void fail(const std::string& text, const std::string& where);
[[noreturn]] void fail_type(const View& found, std::string_view expected);
[[noreturn]] void fail_value(const View& found, std::string_view expected);

// Readers of single values, with the expected text of each in their errors.
std::string read_text(const View& v);           // "a string"
bool read_bool(const View& v);                  // "a boolean"
std::uint32_t read_u32(const View& v);          // "u32"
std::uint64_t read_u64(const View& v);          // "u64"
std::uint64_t read_usize(const View& v);        // "usize"
std::int32_t read_i32(const View& v);           // "i32"
double read_f64(const View& v);                 // "f64"
float read_f32(const View& v);                  // "f32"
std::array<std::uint32_t, 2> read_u32_pair(const View& v);  // "a tuple of size 2"
Json read_json_value(const View& v);            // any value, copied whole
std::map<std::string, Json> read_json_map(const View& v);  // "a map"

// After `read` elements of an array were taken: fails when the array holds more.
void check_no_surplus(const View& array, std::size_t read);

enum class Presence : std::uint8_t { Required, Optional, Defaulted };

template <typename R>
struct Field {
  std::string_view key;
  Presence presence;
  bool needed_in_array;  // the array form must hold this element (null allowed where optional)
  void (*read)(R& record, const View& value);
};

template <typename R>
struct RecordSpec {
  std::string_view name;
  std::span<const Field<R>> fields;
};

// Specialised by every record type: `static const RecordSpec<R>& spec();`
template <typename R>
struct RecordTraits;

// Specialised by every enumeration: `static constexpr std::array<std::string_view, N> names`,
// in declaration order; the enumerators take the values 0, 1, 2 ...
template <typename E>
struct EnumTraits;

template <typename T>
concept Record = requires { RecordTraits<T>::spec(); };

template <typename T>
concept Enumeration = std::is_enum_v<T> && requires { EnumTraits<T>::names; };

template <typename T>
T read_value(const View& v);

// The field index whose key equals `key` byte for byte, or none.
template <typename R>
std::optional<std::size_t> match_field(const RecordSpec<R>& spec, std::string_view key) {
  for (std::size_t i = 0; i < spec.fields.size(); ++i)
    if (spec.fields[i].key == key) return i;
  return std::nullopt;
}

std::string record_expected(std::string_view name);
std::string array_form_expected(std::string_view name, std::size_t count);

template <Record R>
R read_object_form(const View& object) {
  const RecordSpec<R>& spec = RecordTraits<R>::spec();
  R record{};
  std::uint64_t seen = 0;
  object.for_each_member([&](std::string_view key, const View& value) {
    auto index = match_field(spec, key);
    if (!index) return;
    std::uint64_t bit = std::uint64_t{1} << *index;
    if (seen & bit) fail(duplicate_field(key), value.where_start());
    spec.fields[*index].read(record, value);
    seen |= bit;
  });
  for (std::size_t i = 0; i < spec.fields.size(); ++i) {
    if (!(seen & (std::uint64_t{1} << i)) && spec.fields[i].presence == Presence::Required)
      fail(missing_field(spec.fields[i].key), object.where_end());
  }
  return record;
}

template <Record R>
R read_array_form(const View& array) {
  const RecordSpec<R>& spec = RecordTraits<R>::spec();
  R record{};
  std::size_t count = array.size();
  for (std::size_t i = 0; i < spec.fields.size(); ++i) {
    if (i >= count) {
      if (spec.fields[i].needed_in_array)
        fail(invalid_length(i, array_form_expected(spec.name, spec.fields.size())), array.where_end());
      continue;
    }
    spec.fields[i].read(record, array.element(i));
  }
  check_no_surplus(array, spec.fields.size());
  return record;
}

template <Record R>
R read_record(const View& v) {
  switch (v.kind()) {
    case Kind::Object: return read_object_form<R>(v);
    case Kind::Array: return read_array_form<R>(v);
    default: fail_type(v, record_expected(RecordTraits<R>::spec().name));
  }
}

template <Enumeration E>
std::string_view enum_name(E value) {
  return EnumTraits<E>::names[static_cast<std::size_t>(value)];
}

// A variant name, or an object whose single member names the variant and holds null.
template <Enumeration E>
E read_enum(const View& v) {
  constexpr auto& names = EnumTraits<E>::names;
  auto match = [&](std::string_view name, const View& at) -> E {
    for (std::size_t i = 0; i < names.size(); ++i)
      if (names[i] == name) return static_cast<E>(i);
    fail(unknown_variant(name, variant_list(names)), at.where());
  };
  switch (v.kind()) {
    case Kind::String: return match(v.text(), v);
    case Kind::Object: {
      if (v.size() == 0) {
        if (v.from_text()) fail("expected value", v.where_end());
        fail_value(v, "map with a single key");
      }
      if (v.size() > 1 && !v.from_text()) fail_value(v, "map with a single key");
      auto [key, value] = v.first_member();
      E result = match(key, value);
      if (value.kind() != Kind::Null) fail_type(value, "unit");
      if (v.size() > 1) fail("expected value", v.where_end());
      return result;
    }
    default:
      if (v.from_text()) fail("expected value", v.where_start());
      fail_type(v, "string or map");
  }
}

template <typename T>
std::vector<T> read_list(const View& v) {
  if (v.kind() != Kind::Array) fail_type(v, "a sequence");
  std::vector<T> out;
  out.reserve(v.size());
  for (std::size_t i = 0; i < v.size(); ++i) out.push_back(read_value<T>(v.element(i)));
  return out;
}

inline std::vector<std::string> read_string_list(const View& v) { return read_list<std::string>(v); }

namespace detail {
template <typename T>
struct is_optional : std::false_type {};
template <typename T>
struct is_optional<std::optional<T>> : std::true_type {};
template <typename T>
struct is_vector : std::false_type {};
template <typename T>
struct is_vector<std::vector<T>> : std::true_type {};
template <typename M>
struct member_of;
template <typename C, typename T>
struct member_of<T C::*> {
  using record = C;
  using type = T;
};
template <typename T>
inline constexpr bool always_false = false;
}  // namespace detail

template <typename T>
T read_value(const View& v) {
  if constexpr (std::is_same_v<T, std::string>) {
    return read_text(v);
  } else if constexpr (std::is_same_v<T, bool>) {
    return read_bool(v);
  } else if constexpr (std::is_same_v<T, std::uint32_t>) {
    return read_u32(v);
  } else if constexpr (std::is_same_v<T, std::uint64_t>) {
    return read_u64(v);
  } else if constexpr (std::is_same_v<T, std::int32_t>) {
    return read_i32(v);
  } else if constexpr (std::is_same_v<T, double>) {
    return read_f64(v);
  } else if constexpr (std::is_same_v<T, float>) {
    return read_f32(v);
  } else if constexpr (std::is_same_v<T, std::array<std::uint32_t, 2>>) {
    return read_u32_pair(v);
  } else if constexpr (std::is_same_v<T, Json>) {
    return read_json_value(v);
  } else if constexpr (std::is_same_v<T, std::map<std::string, Json>>) {
    return read_json_map(v);
  } else if constexpr (detail::is_optional<T>::value) {
    if (v.kind() == Kind::Null) return std::nullopt;
    return read_value<typename T::value_type>(v);
  } else if constexpr (detail::is_vector<T>::value) {
    return read_list<typename T::value_type>(v);
  } else if constexpr (Enumeration<T>) {
    return read_enum<T>(v);
  } else if constexpr (Record<T>) {
    return read_record<T>(v);
  } else {
    static_assert(detail::always_false<T>, "no JSON reader for this type");
  }
}

// Reads a whole JSON text as T: syntax errors and value errors alike end with their position.
template <typename T>
T read_from_text(std::string_view text) {
  Node document = parse_document(text);
  return read_value<T>(View(document));
}

// Field table entries. `M` is the member pointer; `Read` defaults to the reader of its type.
template <auto M>
using member_record_t = typename detail::member_of<decltype(M)>::record;
template <auto M>
using member_type_t = typename detail::member_of<decltype(M)>::type;

template <auto M, auto Read>
void assign_member(member_record_t<M>& record, const View& value) {
  record.*M = Read(value);
}

// Absence fails the read; the array form needs the element.
template <auto M, auto Read = &read_value<member_type_t<M>>>
constexpr Field<member_record_t<M>> required(std::string_view key) {
  return {key, Presence::Required, true, &assign_member<M, Read>};
}
// Absence keeps the record's initial value; null is refused unless the type is optional.
template <auto M, auto Read = &read_value<member_type_t<M>>>
constexpr Field<member_record_t<M>> defaulted(std::string_view key) {
  return {key, Presence::Defaulted, false, &assign_member<M, Read>};
}
// Absence and null give none.
template <auto M, auto Read = &read_value<member_type_t<M>>>
constexpr Field<member_record_t<M>> optional(std::string_view key) {
  return {key, Presence::Optional, false, &assign_member<M, Read>};
}
// Absence and null give none in the object form; the array form needs the element (null allowed).
template <auto M, auto Read = &read_value<member_type_t<M>>>
constexpr Field<member_record_t<M>> optional_element(std::string_view key) {
  return {key, Presence::Optional, true, &assign_member<M, Read>};
}

}  // namespace tavro::json
