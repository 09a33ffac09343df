/*
 * Gives the readers one interface over two sources: a Node parsed from text, which has positions,
 * or a generic Json value, which has none. A non-null node_ selects the first; otherwise json_ is
 * used. Callers check kind() before a typed accessor and size() before element() or
 * first_member(), since these do not check for themselves.
 */
#include "json/view.h"

#include "json/value_text.h"

namespace tavro::json {

Kind View::kind() const {
  if (node_) return node_->kind;
  switch (json_->type()) {
    case Json::value_t::null: return Kind::Null;
    case Json::value_t::boolean: return Kind::Boolean;
    case Json::value_t::number_unsigned: return Kind::Unsigned;
    case Json::value_t::number_integer:
      // A generic value may store 5 as a signed integer; reporting it as Unsigned means Negative
      // always implies a value below zero.
      return json_->get<std::int64_t>() < 0 ? Kind::Negative : Kind::Unsigned;
    case Json::value_t::number_float: return Kind::Float;
    case Json::value_t::string: return Kind::String;
    case Json::value_t::array: return Kind::Array;
    case Json::value_t::object: return Kind::Object;
    default: return Kind::Other;
  }
}

bool View::boolean() const { return node_ ? node_->boolean : json_->get<bool>(); }

std::uint64_t View::unsigned_value() const {
  if (node_) return node_->unsigned_value;
  if (json_->is_number_unsigned()) return json_->get<std::uint64_t>();
  // Covers such signed storage; the cast keeps the value because kind() said Unsigned, so it is
  // not negative.
  return static_cast<std::uint64_t>(json_->get<std::int64_t>());
}

std::int64_t View::negative_value() const { return node_ ? node_->negative_value : json_->get<std::int64_t>(); }

double View::number() const {
  if (node_) {
    switch (node_->kind) {
      // A node keeps integers outside float_value, so they are converted here; beyond 2^53 this
      // may round, as 9007199254740993 becomes 9007199254740992.
      case Kind::Unsigned: return static_cast<double>(node_->unsigned_value);
      case Kind::Negative: return static_cast<double>(node_->negative_value);
      default: return node_->float_value;
    }
  }
  return json_->get<double>();
}

const std::string& View::text() const { return node_ ? node_->text : json_->get_ref<const std::string&>(); }

std::size_t View::size() const {
  if (node_) return node_->kind == Kind::Object ? node_->members.size() : node_->elements.size();
  return json_->size();
}

View View::element(std::size_t index) const {
  if (node_) return View(node_->elements[index]);
  return View((*json_)[index]);
}

std::pair<std::string_view, View> View::first_member() const {
  // The key is a string_view into the tree, which must outlive the returned pair.
  if (node_) return {node_->members.front().key, View(node_->members.front().value)};
  auto it = json_->begin();
  return {it.key(), View(*it)};
}

std::string View::describe() const {
  if (!node_) return describe_found(*json_);
  switch (node_->kind) {
    case Kind::Null: return "null";
    case Kind::Boolean: return describe_boolean(node_->boolean);
    case Kind::Unsigned: return describe_unsigned(node_->unsigned_value);
    case Kind::Negative: return describe_signed(node_->negative_value);
    case Kind::Float: return describe_float(node_->float_value);
    case Kind::String: return describe_string(node_->text);
    case Kind::Array: return "sequence";
    case Kind::Object: return "map";
    case Kind::Other: break;
  }
  return "unit value";
}

std::string View::where() const {
  if (!node_) return {};
  bool container = node_->kind == Kind::Array || node_->kind == Kind::Object;
  // In the text [12], the array reports column 1 and the number column 3, its last digit.
  return position_suffix(container ? node_->start : node_->end);
}

std::string View::where_start() const { return node_ ? position_suffix(node_->start) : std::string(); }
std::string View::where_end() const { return node_ ? position_suffix(node_->end) : std::string(); }

// The json:: prefix is needed because this member hides the free function of the same name.
Json View::to_json() const { return node_ ? json::to_json(*node_) : *json_; }

}  // namespace tavro::json
