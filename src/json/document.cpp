/*
 * Reads JSON text in one forward pass into a tree of nodes that keep their source positions, and
 * converts such a tree to a Json value on request. value picks a reader by the next byte; arrays
 * and objects share one loop that comes back to value for their contents. All readers move the
 * same byte index together with a line and column, and must keep the two in step. The first error
 * throws ReadError with a position, so no partial tree gets out.
 */
#include "json/document.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace tavro::json {

std::string position_suffix(Position at) {
  return " at line " + std::to_string(at.line) + " column " + std::to_string(at.column);
}

namespace {

class Parser {
 public:
  explicit Parser(std::string_view text) : s_(text) {}

  Node document() {
    Node root;
    skip_ws();
    // The extra one makes kMaxNesting the deepest nesting accepted, since items counts down before
    // it tests for zero. Were the limit 2, "[[1]]" would count 3, 2, 1 and pass, while a third
    // bracket would reach 0 and fail.
    value(root, kMaxNesting + 1);
    skip_ws();
    if (i_ < s_.size()) fail_at_next("trailing characters");
    return root;
  }

 private:
  // Errors about the character not yet consumed name its own column; errors at the end of the
  // text name the last character read.
  [[noreturn]] void fail_at_next(const char* what) const {
    Position p = pos_;
    if (i_ < s_.size()) ++p.column;
    throw ReadError(std::string(what) + position_suffix(p));
  }
  // For errors at the end of the text or about something already consumed: pos_ names the last
  // byte read.
  [[noreturn]] void fail_here(const char* what) const { throw ReadError(std::string(what) + position_suffix(pos_)); }

  bool at_end() const { return i_ >= s_.size(); }
  // Callers must rule out the end first. The unsigned result lets bytes from 0x80 up compare as
  // large values instead of negative ones.
  unsigned char peek() const { return static_cast<unsigned char>(s_[i_]); }
  void advance() {
    if (s_[i_] == '\n') {
      ++pos_.line;
      // Column 0 means that nothing on the new line has been read yet; its first byte then becomes
      // column 1.
      pos_.column = 0;
    } else {
      ++pos_.column;
    }
    ++i_;
  }
  // Consumes bytes that hold no line feed.
  void advance_plain(std::size_t n) {
    i_ += n;
    // Columns count bytes, so a two-byte UTF-8 character moves the column by two.
    pos_.column += static_cast<std::uint32_t>(n);
  }
  Position next_position() const {
    Position p = pos_;
    ++p.column;
    return p;
  }

  void skip_ws() {
    while (i_ < s_.size()) {
      char c = s_[i_];
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r')
        advance();
      else
        break;
    }
  }

  // Fills a fresh node from the next byte on, which must not be white space. start is the position
  // of the first byte and end that of the last one, both inclusive. Arrays and objects return
  // early because closed has already set their end.
  void value(Node& out, int depth) {
    if (at_end()) fail_here("EOF while parsing a value");
    out.start = next_position();
    switch (peek()) {
      case '"':
        out.kind = Kind::String;
        string(out.text);
        break;
      case '[': array(out, depth); return;
      case '{': object(out, depth); return;
      case 't': literal("true"); out.kind = Kind::Boolean; out.boolean = true; break;
      case 'f': literal("false"); out.kind = Kind::Boolean; out.boolean = false; break;
      case 'n': literal("null"); out.kind = Kind::Null; break;
      default:
        if (peek() == '-' || (peek() >= '0' && peek() <= '9'))
          number(out);
        else
          fail_at_next("expected value");
    }
    out.end = pos_;
  }

  void literal(std::string_view word) {
    for (char c : word) {
      if (at_end()) fail_here("EOF while parsing a value");
      // A wrong letter is reported at its own column: "nux" fails at the x. Whatever follows the
      // word is left for the caller to judge.
      if (s_[i_] != c) fail_at_next("expected ident");
      advance_plain(1);
    }
  }

  void array(Node& out, int depth) {
    items(out, depth, Kind::Array, ']', "EOF while parsing a list", "expected `,` or `]`",
          [&](int inner) {
            if (out.elements.empty()) out.elements.reserve(4);
            // The element is created in place and then filled. The reference stays valid during
            // the recursion, because nested values grow their own lists and not this one.
            out.elements.emplace_back();
            value(out.elements.back(), inner);
          });
  }

  void object(Node& out, int depth) {
    items(out, depth, Kind::Object, '}', "EOF while parsing an object", "expected `,` or `}`", [&](int inner) {
      // items has already ruled out the end of the text, so peek is allowed here.
      if (peek() != '"') fail_at_next("key must be a string");
      if (out.members.empty()) out.members.reserve(4);
      // Members are appended in source order and repeated keys are all kept; to_json settles which
      // one counts.
      out.members.emplace_back();
      Member& m = out.members.back();
      string(m.key);
      skip_ws();
      if (at_end()) fail_here("EOF while parsing an object");
      if (peek() != ':') fail_at_next("expected `:`");
      advance_plain(1);
      skip_ws();
      value(m.value, inner);
    });
  }

  // Consumes the closing bracket when it comes next, ending the node there.
  bool closed(Node& out, char close) {
    if (peek() != close) return false;
    advance_plain(1);
    out.end = pos_;
    return true;
  }

  // An array's elements or an object's members, from the opening bracket to `close`: `item`
  // reads one at the first character after the bracket or a comma, given the nesting left.
  template <typename Item>
  void items(Node& out, int depth, Kind kind, char close, const char* eof_text, const char* separator_text,
             Item item) {
    // Tested before the bracket is consumed, so the error names the bracket that goes one level
    // too deep and the recursion stays bounded.
    if (--depth == 0) fail_at_next("recursion limit exceeded");
    out.kind = kind;
    advance_plain(1);
    skip_ws();
    if (at_end()) fail_here(eof_text);
    // An empty array or object ends here; inside the loop an item is required, which is how "[,]"
    // gets refused.
    if (closed(out, close)) return;
    for (;;) {
      item(depth);
      skip_ws();
      if (at_end()) fail_here(eof_text);
      if (closed(out, close)) return;
      if (peek() != ',') fail_at_next(separator_text);
      advance_plain(1);
      skip_ws();
      if (at_end()) fail_here("EOF while parsing a value");
      // Without this test "[1,]" would fail inside the item reader with a less fitting message.
      if (peek() == close) fail_at_next("trailing comma");
    }
  }

  // Writes one code point in one to four bytes, six bits in each continuation byte: 0x20AC becomes
  // E2 82 AC. Surrogates must be combined or refused by the caller, since they are not tested
  // here.
  static void append_utf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }

  // Length of a valid UTF-8 sequence at i_ (lead byte at least 0x80), or 0.
  std::size_t utf8_length() const {
    auto b = [&](std::size_t k) { return static_cast<unsigned char>(s_[i_ + k]); };
    unsigned char c = b(0);
    std::size_t need;
    // The range of the second byte depends on the lead byte. Raising lo after E0 and F0 keeps out
    // overlong forms, and lowering hi after F4 keeps out values above 0x10FFFF. C0 and C1 could
    // only start overlong forms and fall through to 0.
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
      need = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      need = 2;
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;  // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
      need = 3;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    } else {
      return 0;
    }
    // The last byte needed sits at i_ + need, so a sequence cut off by the end of the text is
    // invalid and is never read past.
    if (i_ + need >= s_.size()) return 0;
    if (b(1) < lo || b(1) > hi) return 0;
    for (std::size_t k = 2; k <= need; ++k)
      if ((b(k) & 0xC0) != 0x80) return 0;
    return need + 1;
  }

  // Reads exactly four hex digits of either case and consumes them, so fail_here afterwards names
  // the last digit.
  std::uint32_t hex4() {
    std::uint32_t v = 0;
    for (int k = 0; k < 4; ++k) {
      if (at_end()) fail_here("EOF while parsing a string");
      char c = s_[i_];
      int d;
      if (c >= '0' && c <= '9')
        d = c - '0';
      else if (c >= 'a' && c <= 'f')
        d = c - 'a' + 10;
      else if (c >= 'A' && c <= 'F')
        d = c - 'A' + 10;
      else
        fail_at_next("invalid escape");
      advance_plain(1);
      v = v * 16 + static_cast<std::uint32_t>(d);
    }
    return v;
  }

  // Appends the decoded text to out, starting on the opening quote and ending behind the closing
  // one. Plain ASCII is copied in whole runs; a quote, a backslash, a control character or a
  // non-ASCII byte ends a run and is handled singly.
  void string(std::string& out) {
    advance_plain(1);  // opening quote
    for (;;) {
      std::size_t run = i_;
      while (run < s_.size()) {
        unsigned char c = static_cast<unsigned char>(s_[run]);
        if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
        ++run;
      }
      out.append(s_.data() + i_, run - i_);
      advance_plain(run - i_);
      if (at_end()) fail_here("EOF while parsing a string");
      unsigned char c = peek();
      if (c == '"') {
        advance_plain(1);
        return;
      }
      // Raw line feeds are refused here too, which is why advance_plain is enough throughout a
      // string.
      if (c < 0x20) fail_at_next("control character (\\u0000-\\u001F) found while parsing a string");
      if (c >= 0x80) {
        std::size_t len = utf8_length();
        if (len == 0) fail_at_next("invalid unicode code point");
        out.append(s_.data() + i_, len);
        advance_plain(len);
        continue;
      }
      // backslash
      advance_plain(1);
      if (at_end()) fail_here("EOF while parsing a string");
      char e = s_[i_];
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          advance_plain(1);
          std::uint32_t cp = hex4();
          if (cp >= 0xDC00 && cp <= 0xDFFF) fail_here("lone leading surrogate in hex escape");
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (at_end()) fail_here("EOF while parsing a string");
            if (s_[i_] != '\\') fail_at_next("unexpected end of hex escape");
            advance_plain(1);
            if (at_end()) fail_here("EOF while parsing a string");
            if (s_[i_] != 'u') fail_at_next("unexpected end of hex escape");
            advance_plain(1);
            std::uint32_t low = hex4();
            if (low < 0xDC00 || low > 0xDFFF) fail_here("lone leading surrogate in hex escape");
            // Each half carries ten bits: D83D and DE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          }
          append_utf8(out, cp);
          // hex4 has consumed the digits already, so the shared advance below the switch must be
          // skipped.
          continue;
        }
        default: fail_at_next("invalid escape");
      }
      advance_plain(1);
    }
  }

  // Checks the grammar by hand while gathering what is needed to choose a kind. Integers are built
  // exactly in mantissa; everything else is converted from the source text, so no digits are lost
  // on the way.
  void number(Node& out) {
    std::size_t begin = i_;
    bool negative = false;
    if (peek() == '-') {
      negative = true;
      advance_plain(1);
    }
    auto digit = [&] { return !at_end() && peek() >= '0' && peek() <= '9'; };
    if (at_end()) fail_here("EOF while parsing a value");
    if (!digit()) fail_at_next("invalid number");
    std::uint64_t mantissa = 0;
    bool overflow = false;
    long significant_int_digits = 0;
    if (peek() == '0') {
      advance_plain(1);
      // A leading zero has to stand alone, so "01" is refused at the 1.
      if (digit()) fail_at_next("invalid number");
    } else {
      while (digit()) {
        unsigned d = peek() - '0';
        // Tests before multiplying. At 1844674407370955161 a next digit of 5 still fits, giving
        // the largest 64-bit value, while 6 sets overflow. The digits are still counted afterwards
        // for the range decision.
        if (mantissa > (std::numeric_limits<std::uint64_t>::max() - d) / 10) overflow = true;
        if (!overflow) mantissa = mantissa * 10 + d;
        ++significant_int_digits;
        advance_plain(1);
      }
    }
    bool is_float = false;
    long fraction_zeros = 0;
    if (!at_end() && peek() == '.') {
      is_float = true;
      advance_plain(1);
      if (at_end()) fail_here("EOF while parsing a value");
      if (!digit()) fail_at_next("invalid number");
      bool seen_nonzero = false;
      while (digit()) {
        if (peek() != '0') seen_nonzero = true;
        if (!seen_nonzero) ++fraction_zeros;
        advance_plain(1);
      }
    }
    long exponent = 0;
    bool exponent_negative = false;
    if (!at_end() && (peek() == 'e' || peek() == 'E')) {
      is_float = true;
      advance_plain(1);
      if (!at_end() && (peek() == '+' || peek() == '-')) {
        exponent_negative = peek() == '-';
        advance_plain(1);
      }
      if (at_end()) fail_here("EOF while parsing a value");
      if (!digit()) fail_at_next("invalid number");
      while (digit()) {
        // Stops growing once it reaches nine digits, so an absurdly long exponent cannot overflow
        // a 32-bit long yet stays large enough to decide the range.
        if (exponent < 100000000) exponent = exponent * 10 + (peek() - '0');
        advance_plain(1);
      }
    }
    std::string_view textual = s_.substr(begin, i_ - begin);
    if (!is_float && !overflow) {
      if (!negative) {
        out.kind = Kind::Unsigned;
        out.unsigned_value = mantissa;
        return;
      }
      // The bound is 2^63, one more than the largest positive value, because the smallest signed
      // integer is -2^63. Zero is left out so that "-0" keeps its sign as a float.
      if (mantissa != 0 && mantissa <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1) {
        out.kind = Kind::Negative;
        // Subtracting in unsigned arithmetic wraps without overflow, so 2^63 converts to the
        // smallest signed value.
        out.negative_value = static_cast<std::int64_t>(0 - mantissa);
        return;
      }
    }
    // Every other number is a float: fractions, exponents, "-0" and integers beyond 64 bits.
    out.kind = Kind::Float;
    double v = 0;
    auto res = std::from_chars(textual.data(), textual.data() + textual.size(), v);
    if (res.ec == std::errc::result_out_of_range) {
      // Decimal exponent of the first significant digit decides between overflow and underflow.
      long first = significant_int_digits > 0 ? significant_int_digits - 1 : -(fraction_zeros + 1);
      // "1e-400" has first = 0 and magnitude -400, so it becomes zero; "1e400" gives 400 and is
      // refused. For "0.001" first would be -3, from two zeros after the point.
      long magnitude = first + (exponent_negative ? -exponent : exponent);
      if (magnitude < 0)
        v = negative ? -0.0 : 0.0;  // too small: rounds to zero
      else
        fail_here("number out of range");
    } else if (res.ec != std::errc()) {
      fail_here("invalid number");
    }
    if (std::isinf(v)) fail_here("number out of range");
    out.float_value = v;
  }

  std::string_view s_;
  std::size_t i_ = 0;
  Position pos_;
};

}  // namespace

Node parse_document(std::string_view text) { return Parser(text).document(); }

// Recurses as deep as the tree, which the parser has limited for nodes that come from
// parse_document. Positions are lost in the conversion.
Json to_json(const Node& node) {
  switch (node.kind) {
    case Kind::Null: return Json(nullptr);
    case Kind::Boolean: return Json(node.boolean);
    case Kind::Unsigned: return Json(node.unsigned_value);
    case Kind::Negative: return Json(node.negative_value);
    case Kind::Float: return Json(node.float_value);
    case Kind::String: return Json(node.text);
    case Kind::Array: {
      Json out = Json::array();
      auto& arr = out.get_ref<Json::array_t&>();
      arr.reserve(node.elements.size());
      for (const auto& e : node.elements) arr.push_back(to_json(e));
      return out;
    }
    case Kind::Object: {
      Json out = Json::object();
      auto& obj = out.get_ref<Json::object_t&>();
      // A later member replaces an earlier one with the same key, so {"a":1,"a":2} gives 2.
      for (const auto& m : node.members) obj.insert_or_assign(m.key, to_json(m.value));
      return out;
    }
    // The parser above never produces this kind; such a node converts to null.
    case Kind::Other: break;
  }
  return Json(nullptr);
}

Json parse(std::string_view text) { return to_json(parse_document(text)); }

}  // namespace tavro::json
