// One view over the two trees a reader meets: a generic value (command arguments, job parameters,
// stored plans) and a document read from JSON text, which also knows where each value stood.
// Object members come in the tree's own order: ascending key order for a generic value, the
// order of the text for a document.
#pragma once

#include "json/document.h"

#include <string>
#include <string_view>
#include <utility>

namespace tavro::json {

class View {
 public:
  View(const Json& value) : json_(&value) {}
  View(const Node& node) : node_(&node) {}

  Kind kind() const;
  bool from_text() const { return node_ != nullptr; }

  bool boolean() const;
  std::uint64_t unsigned_value() const;
  std::int64_t negative_value() const;
  double number() const;  // any number as a 64-bit float
  const std::string& text() const;

  // Elements of an array or members of an object.
  std::size_t size() const;
  View element(std::size_t index) const;
  std::pair<std::string_view, View> first_member() const;
  template <typename F>
  void for_each_member(F&& visit) const {
    if (node_) {
      for (const auto& m : node_->members) visit(std::string_view(m.key), View(m.value));
    } else {
      for (auto it = json_->begin(); it != json_->end(); ++it) visit(std::string_view(it.key()), View(*it));
    }
  }

  // "null", "integer `5`", "map" ...
  std::string describe() const;
  // The position suffix of a value read from text (empty otherwise): at the value itself, at its
  // first character, or at its last (the closing bracket of a container).
  std::string where() const;
  std::string where_start() const;
  std::string where_end() const;

  // A deep copy as a generic value.
  Json to_json() const;

 private:
  const Json* json_ = nullptr;
  const Node* node_ = nullptr;
};

}  // namespace tavro::json
