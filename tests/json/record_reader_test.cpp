// The record engine on a small record: dispatch, member order, presence, array form, value
// readers, enumerations, and the text path with positions and repeated keys.
#include "json/record_reader.h"

#include <gtest/gtest.h>

#include <functional>

namespace tavro::json {

enum class Colour { Red, Green, Blue };

// The default size lets a record be given by its name alone, and the defaulted comparison lets the
// tests compare whole records.
struct Inner {
  std::string name;
  std::uint32_t size = 7;
  bool operator==(const Inner&) const = default;
};

struct Sample {
  std::string path;                       // required
  std::array<std::uint32_t, 2> dims{};    // required
  std::optional<std::string> label;       // optional
  std::uint32_t count = 2;                // defaulted
  std::optional<bool> flag;               // optional, but its array element must be present
  // Read with read_usize instead of the reader for its type, so that errors speak of "usize".
  std::uint64_t index = 0;                // defaulted, "usize"
  std::int32_t offset = 0;                // defaulted
  Colour colour = Colour::Green;          // defaulted
  // Used only when the member is absent. A given "inner" is read from nothing, so an empty object
  // there lacks its name instead of keeping "in".
  Inner inner{"in", 7};                   // defaulted
  std::vector<std::string> tags;          // defaulted
  std::map<std::string, Json> params;     // defaulted
  Json raw;                               // defaulted, any value
  float ratio = 0.5f;                     // defaulted
};

// The specialization has to stand before the field table below, since the first use of a template
// fixes which definition applies.
template <>
struct EnumTraits<Colour> {
  // The order must be that of the enumerators, since a name is turned into a value by its place:
  // "blue" is third and gives Colour::Blue. Error texts list the names in this order too.
  static constexpr std::array<std::string_view, 3> names{"red", "green", "blue"};
};

constexpr Field<Inner> kInnerFields[] = {required<&Inner::name>("name"), defaulted<&Inner::size>("size")};
// The order of this table is the order of the array form: the path is element 0, count element 3,
// flag element 4. Moving an entry changes the meaning of array input and the lengths named in
// errors, and adding one changes the "13 elements" in the expected texts.
constexpr Field<Sample> kSampleFields[] = {
    required<&Sample::path>("path"),
    required<&Sample::dims>("dims"),
    optional<&Sample::label>("label"),
    defaulted<&Sample::count>("count"),
    optional_element<&Sample::flag>("flag"),
    defaulted<&Sample::index, &read_usize>("index"),
    defaulted<&Sample::offset>("offset"),
    defaulted<&Sample::colour>("colour"),
    defaulted<&Sample::inner>("inner"),
    defaulted<&Sample::tags>("tags"),
    defaulted<&Sample::params>("params"),
    defaulted<&Sample::raw>("raw"),
    defaulted<&Sample::ratio>("ratio"),
};

template <>
struct RecordTraits<Inner> {
  static const RecordSpec<Inner>& spec() {
    // A function-local static is built once, on first use, so the specification does not depend on
    // the order in which other static objects are set up. Its name is the one errors show as
    // "struct Inner".
    static const RecordSpec<Inner> s{"Inner", kInnerFields};
    return s;
  }
};
template <>
struct RecordTraits<Sample> {
  static const RecordSpec<Sample>& spec() {
    static const RecordSpec<Sample> s{"Sample", kSampleFields};
    return s;
  }
};

namespace {

// Reads through a generic value (command arguments and owned values).
std::string value_error(std::string_view text) {
  try {
    // The parsed value is a temporary that lives until this statement ends, long enough for the
    // View to be read. Parsing is inside the try as well, so a syntax error also comes back as
    // text.
    read_value<Sample>(View(parse(text)));
  } catch (const ReadError& e) {
    return e.what();
  }
  return "no error";
}

std::string text_error(std::string_view text) {
  try {
    // Reads straight from the text, which is why errors on this path can name positions and see
    // repeated keys.
    read_from_text<Sample>(text);
  } catch (const ReadError& e) {
    return e.what();
  }
  return "no error";
}

Sample read(std::string_view text) { return read_value<Sample>(View(parse(text))); }

struct Case {
  const char* text;
  const char* error;
};

TEST(JsonRecord, ValueErrorsFollowKeyOrderAndPresence) {
  // A generic object holds its keys sorted, so "colour" is read before "count" wherever they stand
  // in the text. Presence is checked after the given members were read. Keys are matched with
  // their case, and "Path" is treated as an unknown key. The range cases lie just past the limits:
  // 4294967296 is 2^32, 2147483648 is 2^31. Floats are refused for integers even when whole, and
  // so is -0, which is kept as a float. In the array form the reported length is the index of the
  // first missing element that is needed: ["p",[1,2]] has two elements but fails at flag, index 4,
  // because label and count may be left out.
  const Case cases[] = {
      {"5", "invalid type: integer `5`, expected struct Sample"},
      {"null", "invalid type: null, expected struct Sample"},
      {"\"x\"", "invalid type: string \"x\", expected struct Sample"},
      {"{}", "missing field `path`"},
      {R"({"path":"p"})", "missing field `dims`"},
      {R"({"Path":"p","dims":[1,2]})", "missing field `path`"},
      // A refused value wins over missing members; of two, the smaller key wins.
      {R"({"count":"x"})", "invalid type: string \"x\", expected u32"},
      {R"({"count":"x","colour":7})", "invalid type: integer `7`, expected string or map"},
      {R"({"zzz":[1,{"a":null}],"count":-1})", "invalid value: integer `-1`, expected u32"},
      {R"({"count":4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"count":5.0})", "invalid type: floating point `5.0`, expected u32"},
      {R"({"count":1e3})", "invalid type: floating point `1000.0`, expected u32"},
      {R"({"count":-0})", "invalid type: floating point `-0.0`, expected u32"},
      {R"({"count":null})", "invalid type: null, expected u32"},
      {R"({"index":-1})", "invalid value: integer `-1`, expected usize"},
      {R"({"index":18446744073709551616})", "invalid type: floating point `1.8446744073709552e19`, expected usize"},
      {R"({"offset":2147483648})", "invalid value: integer `2147483648`, expected i32"},
      {R"({"offset":-2147483649})", "invalid value: integer `-2147483649`, expected i32"},
      {R"({"offset":1.5})", "invalid type: floating point `1.5`, expected i32"},
      {R"({"ratio":"0.2"})", "invalid type: string \"0.2\", expected f32"},
      {R"({"flag":1})", "invalid type: integer `1`, expected a boolean"},
      {R"({"label":5})", "invalid type: integer `5`, expected a string"},
      {R"({"dims":null})", "invalid type: null, expected a tuple of size 2"},
      {R"({"dims":[]})", "invalid length 0, expected a tuple of size 2"},
      {R"({"dims":[7]})", "invalid length 1, expected a tuple of size 2"},
      {R"({"dims":[1,2,3]})", "invalid length 3, expected fewer elements in array"},
      {R"({"dims":[1,"x",3]})", "invalid type: string \"x\", expected u32"},
      {R"({"dims":[1.5,2]})", "invalid type: floating point `1.5`, expected u32"},
      {R"({"tags":{}})", "invalid type: map, expected a sequence"},
      {R"({"tags":["a",1]})", "invalid type: integer `1`, expected a string"},
      {R"({"params":[]})", "invalid type: sequence, expected a map"},
      {R"({"inner":null})", "invalid type: null, expected struct Inner"},
      {R"({"inner":{}})", "missing field `name`"},
      {R"({"inner":[]})", "invalid length 0, expected struct Inner with 2 elements"},
      {R"({"colour":"Red"})", "unknown variant `Red`, expected one of `red`, `green`, `blue`"},
      {R"({"colour":" red"})", "unknown variant ` red`, expected one of `red`, `green`, `blue`"},
      {R"({"colour":{}})", "invalid value: map, expected map with a single key"},
      {R"({"colour":{"red":null,"blue":null}})", "invalid value: map, expected map with a single key"},
      {R"({"colour":{"red":1}})", "invalid type: integer `1`, expected unit"},
      {R"({"colour":{"pink":1}})", "unknown variant `pink`, expected one of `red`, `green`, `blue`"},
      {R"({"colour":null})", "invalid type: null, expected string or map"},
      {R"({"colour":["red"]})", "invalid type: sequence, expected string or map"},
      // Array form: tail defaults, needed elements, surplus.
      {"[]", "invalid length 0, expected struct Sample with 13 elements"},
      {R"(["p"])", "invalid length 1, expected struct Sample with 13 elements"},
      {R"(["p",[1,2]])", "invalid length 4, expected struct Sample with 13 elements"},
      {R"(["p",[1,2],null,null])", "invalid type: null, expected u32"},
      {R"(["p",[1,2],null,1,null,0,0,"red",{"name":"n"},[],{},null,1,"extra"])",
       "invalid length 14, expected fewer elements in array"},
  };
  for (const auto& c : cases) EXPECT_EQ(value_error(c.text), c.error) << c.text;
}

TEST(JsonRecord, DefaultsOptionalsAndStoredValues) {
  // An empty path and zero dimensions count as given. A null leaves an optional member empty, and
  // the unknown key "other" is passed over with all it contains.
  Sample s = read(R"({"path":"","dims":[0,0],"label":null,"other":{"x":[1]}})");
  EXPECT_EQ(s.path, "");
  EXPECT_EQ(s.dims, (std::array<std::uint32_t, 2>{0, 0}));
  EXPECT_FALSE(s.label);
  EXPECT_EQ(s.count, 2u);
  EXPECT_EQ(s.colour, Colour::Green);
  EXPECT_EQ(s.inner, (Inner{"in", 7}));
  EXPECT_TRUE(s.raw.is_null());
  EXPECT_FLOAT_EQ(s.ratio, 0.5f);

  // The second record uses the other accepted forms: an enumeration as a map with one key and
  // null, a nested record as an array, a whole number for a float, and the largest 64-bit index.
  s = read(R"({"path":"p","dims":[1920,1080],"colour":{"blue":null},"inner":["n"],"ratio":1,
               "params":{"b":[1,{"c":null}],"a":-0},"raw":{"k":[1.0,"s",true,null]},"tags":[],"index":18446744073709551615})");
  EXPECT_EQ(s.colour, Colour::Blue);
  // The missing second element takes the default of Inner itself, 7.
  EXPECT_EQ(s.inner, (Inner{"n", 7}));
  EXPECT_EQ(s.ratio, 1.0f);
  EXPECT_EQ(s.params.size(), 2u);
  EXPECT_TRUE(s.params["a"].is_number_float());
  EXPECT_EQ(s.params["b"].dump(), R"([1,{"c":null}])");
  EXPECT_EQ(s.raw.dump(), R"({"k":[1.0,"s",true,null]})");
  EXPECT_EQ(s.index, 18446744073709551615ull);

  // Five elements are the shortest array that can be read: flag at index 4 must be there, and the
  // eight members after it take their defaults.
  s = read(R"(["p",[1,2],null,3,true])");
  EXPECT_EQ(s.count, 3u);
  EXPECT_EQ(s.flag, true);
  EXPECT_EQ(s.inner.name, "in");

  // 32-bit floats round to the nearest value; beyond their range they become infinite.
  EXPECT_TRUE(std::isinf(read(R"({"path":"p","dims":[1,2],"ratio":1e300})").ratio));
  EXPECT_EQ(read(R"({"path":"p","dims":[1,2],"ratio":0.18})").ratio, 0.18f);
}

TEST(JsonRecord, TextPathAddsPositionsRepeatsAndTextOrder) {
  const Case cases[] = {
      {"{}", "missing field `path` at line 1 column 2"},
      {"{\n  \"count\": \"x\"\n}", "invalid type: string \"x\", expected u32 at line 2 column 14"},
      {R"({"path":"a","path":"b"})", "duplicate field `path` at line 1 column 20"},
      {R"({"path":null,"path":"b"})", "invalid type: null, expected a string at line 1 column 12"},
      // Members are judged in the order of the text.
      {R"({"count":"x","colour":7})", "invalid type: string \"x\", expected u32 at line 1 column 12"},
      {R"({"dims":[1,2,3]})", "trailing characters at line 1 column 14"},
      {R"({"dims":[1]})", "invalid length 1, expected a tuple of size 2 at line 1 column 11"},
      {R"({"colour":5})", "expected value at line 1 column 11"},
      {R"({"colour":{}})", "expected value at line 1 column 12"},
      {R"({"colour":{"red":1}})", "invalid type: integer `1`, expected unit at line 1 column 18"},
      {R"({"colour":{"red":null,"blue":null}})", "expected value at line 1 column 34"},
      {R"({"inner":[]})", "invalid length 0, expected struct Inner with 2 elements at line 1 column 11"},
      {R"(["p",[1,2],null,1,null,0,0,"red",{"name":"n"},[],{},null,1,"extra"])", "trailing characters at line 1 column 60"},
      {R"({"path":"p","dims":[1,2]} x)", "trailing characters at line 1 column 27"},
      {R"({"params":{"a":1,"a":2},"path":"p"})", "missing field `dims` at line 1 column 35"},
  };
  for (const auto& c : cases) EXPECT_EQ(text_error(c.text), c.error) << c.text;

  // Maps keep the later of two equal keys.
  Sample s = read_from_text<Sample>(R"({"path":"p","dims":[1,2],"params":{"a":1,"a":2}})");
  EXPECT_EQ(s.params["a"], 2);
  // A repeated key in a generic value keeps the later value; no error.
  EXPECT_EQ(read(R"({"path":"a","path":"b","dims":[1,2]})").path, "b");
}

TEST(JsonRecord, LargeAndHostileInputsFailCleanly) {
  std::string big(1 << 20, 'a');
  EXPECT_EQ(read("{\"path\":\"" + big + "\",\"dims\":[1,2]}").path.size(), big.size());
  // One object and 120 arrays make 121 levels, within the limit of 127.
  std::string deep = "{\"path\":\"p\",\"dims\":[1,2],\"raw\":" + std::string(120, '[') + std::string(120, ']') + "}";
  EXPECT_NO_THROW(read_from_text<Sample>(deep));
  // One object and 127 arrays make 128 levels. The opening {"raw": is seven characters long, so
  // the last bracket stands in column 7 + 127 = 134. The error comes while the value is read,
  // before the missing path could be noticed.
  std::string too_deep = "{\"raw\":" + std::string(127, '[') + std::string(127, ']') + "}";
  EXPECT_EQ(text_error(too_deep), "recursion limit exceeded at line 1 column 134");
  // The number is beyond 64 bits, so the parser keeps it as a float, and the reader for u32
  // refuses it by type and not by range.
  EXPECT_EQ(value_error(R"({"count":123456789012345678901234567890})"),
            "invalid type: floating point `1.2345678901234568e29`, expected u32");
}

}  // namespace
}  // namespace tavro::json
