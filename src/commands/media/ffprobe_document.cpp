/*
 * Reads ffprobe's JSON report into typed structs and answers simple questions about it. The parser
 * hands the streams and format parts to their own readers, which throw std::runtime_error at the
 * first value of the wrong kind, so a caller gets a whole result or an exception. Frame rates stay
 * text in the result until parse_rate turns them into numbers.
 */
#include "commands/media/ffprobe_document.h"

#include "commands/media/text_forms.h"
#include "json/value_text.h"

#include <nlohmann/json.hpp>

#include <limits>
#include <stdexcept>

namespace tavro::media {

namespace {

using PlainJson = nlohmann::json;

// Being noreturn lets opt_u32 end in this call without returning a value.
[[noreturn]] void fail_type(const PlainJson& v, std::string_view expected) {
  throw std::runtime_error(json::invalid_type(v, expected));
}

std::string req_text(const PlainJson& v) {
  if (!v.is_string()) fail_type(v, "a string");
  return v.get<std::string>();
}

// An absent key and a null both give none, but another type throws: "12.5" is accepted, a bare
// 12.5 is not.
std::optional<std::string> opt_text(const PlainJson& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return std::nullopt;
  return req_text(*it);
}

std::optional<std::uint32_t> opt_u32(const PlainJson& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return std::nullopt;
  if (it->is_number_unsigned()) {
    auto n = it->get<std::uint64_t>();
    if (n > std::numeric_limits<std::uint32_t>::max()) throw std::runtime_error(json::invalid_value_integer(*it, "u32"));
    return static_cast<std::uint32_t>(n);
  }
  // The parser stores integers without a minus sign as unsigned, so what arrives here is one like
  // -1. A fraction such as 1920.0 falls through to the type error below.
  if (it->is_number_integer()) throw std::runtime_error(json::invalid_value_integer(*it, "u32"));
  fail_type(*it, "u32");
}

FfprobeStream read_stream(const PlainJson& v) {
  if (!v.is_object()) fail_type(v, "struct FfprobeStream");
  FfprobeStream s;
  // The one required field: a missing key and a null both throw, whereas a missing codec_name
  // becomes empty text.
  auto type = v.find("codec_type");
  if (type == v.end()) throw std::runtime_error(json::missing_field("codec_type"));
  s.codec_type = req_text(*type);
  s.codec_name = opt_text(v, "codec_name").value_or("");
  s.width = opt_u32(v, "width");
  s.height = opt_u32(v, "height");
  s.r_frame_rate = opt_text(v, "r_frame_rate");
  s.avg_frame_rate = opt_text(v, "avg_frame_rate");
  s.pix_fmt = opt_text(v, "pix_fmt");
  s.duration = opt_text(v, "duration");
  s.sample_rate = opt_text(v, "sample_rate");
  s.channels = opt_u32(v, "channels");
  // Tags are read leniently: a `tags` value that is no object, or a tag that is not text, is
  // skipped instead of failing the document.
  if (auto tags = v.find("tags"); tags != v.end() && tags->is_object())
    for (auto it = tags->begin(); it != tags->end(); ++it)
      if (it->is_string()) s.tags[it.key()] = it->get<std::string>();
  return s;
}

FfprobeFormat read_format(const PlainJson& v) {
  if (!v.is_object()) fail_type(v, "struct FfprobeFormat");
  // These fill the struct by position, so their order must follow its declaration.
  return FfprobeFormat{opt_text(v, "duration"), opt_text(v, "size"), opt_text(v, "bit_rate"), opt_text(v, "format_name")};
}

std::vector<FfprobeStream> read_streams(const PlainJson& v) {
  if (!v.is_array()) fail_type(v, "a sequence");
  std::vector<FfprobeStream> out;
  for (const auto& e : v) out.push_back(read_stream(e));
  return out;
}

}  // namespace

FfprobeOutput parse_ffprobe_output(std::string_view text, bool complete) {
  PlainJson doc;
  try {
    doc = PlainJson::parse(text.begin(), text.end());
  } catch (const PlainJson::parse_error& e) {
    std::string what = e.what();
    // Cuts the library's own prefix: "[json.exception.parse_error.101] parse error at ..." becomes
    // "parse error at ...".
    if (auto pos = what.find("] "); what.rfind("[json.exception", 0) == 0 && pos != std::string::npos)
      what = what.substr(pos + 2);
    throw std::runtime_error(what);
  }
  FfprobeOutput out;
  // The array form needs exactly two elements, streams then format, whatever `complete` says.
  // Lengths are checked between the reads, so a bad stream is reported before a missing format.
  if (doc.is_array()) {
    if (doc.size() < 1) throw std::runtime_error(json::invalid_length(doc.size(), "struct FfprobeOutput with 2 elements"));
    out.streams = read_streams(doc[0]);
    if (doc.size() < 2) throw std::runtime_error(json::invalid_length(doc.size(), "struct FfprobeOutput with 2 elements"));
    out.format = read_format(doc[1]);
    if (doc.size() > 2) throw std::runtime_error(json::invalid_length(doc.size(), "fewer elements in array"));
    return out;
  }
  if (!doc.is_object()) fail_type(doc, "struct FfprobeOutput");
  auto streams = doc.find("streams");
  auto format = doc.find("format");
  if (streams != doc.end()) out.streams = read_streams(*streams);
  if (format != doc.end()) out.format = read_format(*format);
  // Checked after the parts that are there have been read, so a malformed format is reported
  // before missing streams. Without `complete`, an absent part keeps its default.
  if (streams == doc.end() && complete) throw std::runtime_error(json::missing_field("streams"));
  if (format == doc.end() && complete) throw std::runtime_error(json::missing_field("format"));
  return out;
}

// The pointer leads into doc.streams, so it is valid only while `doc` lives and its streams are
// unchanged; null when no stream has the type.
const FfprobeStream* first_stream(const FfprobeOutput& doc, std::string_view type) {
  for (const auto& s : doc.streams)
    if (s.codec_type == type) return &s;
  return nullptr;
}

// Needs exactly one slash: "30000/1001" gives about 29.97, while "25" and "1/2/3" give none.
std::optional<double> parse_rate(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  auto slash = text->find('/');
  if (slash == std::string::npos || text->find('/', slash + 1) != std::string::npos) return std::nullopt;
  auto num = parse_decimal(std::string_view(*text).substr(0, slash));
  auto den = parse_decimal(std::string_view(*text).substr(slash + 1));
  if (!num || !den) return std::nullopt;
  // A zero denominator, as in "0/0", gives 0 instead of NaN or infinity, and stays distinct from
  // unreadable text, which gives none.
  if (*den == 0) return 0.0;
  return *num / *den;
}

}  // namespace tavro::media
