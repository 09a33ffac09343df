// nlohmann's JSON types for every file of the project: include this header instead of
// <nlohmann/json.hpp>. Their members, the parser on strings and the serializer are compiled once,
// in json_types.cpp, and every other file only calls them: instantiated in each file, they made
// up half of the code the compiler generated for most files of an unoptimised build.
#pragma once

#include <nlohmann/json.hpp>

#include <string>

// Each class the two document types use, for a given object map: json (std::map) and
// ordered_json (nlohmann::ordered_map). The iterator over mutable values is left out: its
// converting members do not compile when instantiated as a whole, and it is small.
#define TAVRO_JSON_INSTANCES(how, Map)                                                                             \
  how class nlohmann::basic_json<Map>;                                                                             \
  how class nlohmann::detail::iter_impl<const nlohmann::basic_json<Map>>;                                          \
  how class nlohmann::detail::json_sax_dom_parser<nlohmann::basic_json<Map>>;                                      \
  how class nlohmann::detail::json_sax_dom_callback_parser<nlohmann::basic_json<Map>>;                             \
  how class nlohmann::detail::serializer<nlohmann::basic_json<Map>>;                                               \
  how class nlohmann::detail::lexer<nlohmann::basic_json<Map>,                                                     \
                                    nlohmann::detail::iterator_input_adapter<std::string::const_iterator>>;        \
  how class nlohmann::detail::parser<nlohmann::basic_json<Map>,                                                    \
                                     nlohmann::detail::iterator_input_adapter<std::string::const_iterator>>;       \
  how class nlohmann::detail::lexer<nlohmann::basic_json<Map>, nlohmann::detail::iterator_input_adapter<const char*>>; \
  how class nlohmann::detail::parser<nlohmann::basic_json<Map>, nlohmann::detail::iterator_input_adapter<const char*>>;

TAVRO_JSON_INSTANCES(extern template, std::map)
TAVRO_JSON_INSTANCES(extern template, nlohmann::ordered_map)
