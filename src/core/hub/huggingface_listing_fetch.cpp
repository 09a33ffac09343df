/*
 * Collects a Hugging Face listing with three requests in a row: model info, refs and the README
 * used as model card. Only the model info must be answered with 200 to 299; a refusal of either of
 * the others leaves its field unset. A transport failure in any of the three throws. The card is
 * plain text, so it is decoded by the character set its answer names, with ICU for sets other than
 * UTF-8.
 */
#include "core/hub/hub_http.h"

#include "base/text/ascii.h"
#include "base/text/http_status.h"
#include "base/text/utf8.h"

#include <unicode/ucnv.h>

#include <memory>

namespace tavro::hub {

namespace {

// The "charset" parameter of a Content-Type, lower-cased, without quotes; empty when none.
std::string charset_of(const std::string& content_type) {
  // Lower-casing everything first makes the parameter name and the returned label independent of
  // letter case.
  const std::string lowered = text::ascii_lower(content_type);
  std::size_t at = 0;
  while ((at = lowered.find(';', at)) != std::string::npos) {
    ++at;
    std::size_t start = lowered.find_first_not_of(" \t", at);
    if (start == std::string::npos) break;
    // Eight is the length of "charset=". On a mismatch the search goes on from the next semicolon,
    // as "at" is already past this one.
    if (lowered.compare(start, 8, "charset=") != 0) continue;
    std::string value = lowered.substr(start + 8);
    value = value.substr(0, value.find(';'));
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.pop_back();
    // For text/html; Charset="UTF-8" the value here is "utf-8" in quotes, and utf-8 is returned.
    // The size test keeps a lone quote from being taken as a pair.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    return value;
  }
  return {};
}

// The converter name for a label, as browsers read labels: the Latin-1 and ASCII labels mean
// windows-1252.
std::string converter_name(const std::string& label) {
  // windows-1252 has printable characters where Latin-1 has control codes: byte 0x93 becomes a
  // left double quotation mark. The label must already be in lower case, as charset_of returns it.
  static const char* const western[] = {"iso-8859-1", "iso8859-1", "iso_8859-1", "latin1", "l1", "us-ascii", "ascii",
                                  "cp1252", "windows-1252", "x-cp1252", "cp819", "ibm819", "iso-ir-100"};
  for (const char* w : western)
    if (label == w) return "windows-1252";
  return label;
}

// Lets unique_ptr close the converter on every way out of convert_to_utf8.
struct HubConverterCloser {
  void operator()(UConverter* c) const { ucnv_close(c); }
};

// The bytes converted to UTF-8 with ICU, or nothing when ICU has no converter for the name.
std::optional<std::string> convert_to_utf8(const std::string& bytes, const std::string& name) {
  UErrorCode status = U_ZERO_ERROR;
  // Opened only to learn whether ICU knows the name; ucnv_convert below takes names and opens its
  // own converters.
  std::unique_ptr<UConverter, HubConverterCloser> from(ucnv_open(name.c_str(), &status));
  if (U_FAILURE(status) || !from) return std::nullopt;
  // Allows four bytes, the longest UTF-8 sequence, per input byte: 100 bytes get 416. A body at
  // kHubBodyLimit, 2^28 bytes, gives 2^30 + 16, which still fits the int32_t lengths ICU takes.
  // Should the output not fit, ICU reports a failure and nothing is returned.
  std::string out(bytes.size() * 4 + 16, '\0');
  status = U_ZERO_ERROR;
  const int32_t written = ucnv_convert("UTF-8", name.c_str(), out.data(), static_cast<int32_t>(out.size()), bytes.data(),
                                       static_cast<int32_t>(bytes.size()), &status);
  if (U_FAILURE(status)) return std::nullopt;
  // The count leaves out the terminator, so this cuts the buffer to the converted text.
  out.resize(static_cast<std::size_t>(written));
  return text::lossy_utf8(out);
}

}  // namespace

std::string decode_text_body(const std::string& bytes, const std::string& content_type) {
  const std::string label = charset_of(content_type);
  if (label.empty() || label == "utf-8" || label == "utf8") return text::lossy_utf8(bytes);
  // An unknown character set or a failed conversion is not an error; the bytes are then read as
  // UTF-8.
  if (auto converted = convert_to_utf8(bytes, converter_name(label))) return *converted;
  return text::lossy_utf8(bytes);
}

types::HubHuggingFaceModelData fetch_huggingface_listing_data(const HubSettings& settings, const std::string& repo_url) {
  const std::string repo_id = parse_huggingface_repo_url(repo_url);
  const std::string refusal = "Invalid Hugging Face repository URL: '" + repo_url + "'";
  // Relies on the "owner/name" form of repo_id. The halves are encoded separately because the
  // slash between them must stay a path separator.
  const std::size_t slash = repo_id.find('/');
  const std::string encoded =
      path_segment(repo_id.substr(0, slash), refusal) + "/" + path_segment(repo_id.substr(slash + 1), refusal);
  const std::string model_url = settings.huggingface + "/api/models/" + encoded;
  const std::string refs_url = model_url + "/refs";
  // The card comes from the site itself, not from below /api/, and from the "main" revision.
  const std::string card_url = settings.huggingface + "/" + encoded + "/resolve/main/README.md";
  const std::vector<std::string> headers{"User-Agent: tavro-hub"};

  types::HubHuggingFaceModelData data;
  data.repo_id = repo_id;

  HubHttpAnswer model;
  try {
    model = hub_http_get(settings, model_url, headers);
  } catch (const net::HttpSendError& e) {
    throw HubError(std::string("Failed to fetch Hugging Face model info: ") + e.what());
  } catch (const net::HttpBodyError& e) {
    throw HubError(std::string("Failed to parse Hugging Face model info: ") + e.what());
  }
  // Without the model info there is no listing, so a refusal ends the fetch before the other two
  // requests.
  if (!model.ok()) throw HubError("Hugging Face model request failed with status " + text::http_status_text(model.status()));
  try {
    const types::HuggingFaceModelResponse parsed = types::parse_huggingface_model_response(model.body);
    data.sha = parsed.sha;
    data.last_modified = parsed.last_modified;
  } catch (const std::exception& e) {
    throw HubError(std::string("Failed to parse Hugging Face model info: ") + e.what());
  }

  HubHttpAnswer refs;
  try {
    refs = hub_http_get(settings, refs_url, headers);
  } catch (const net::HttpSendError& e) {
    throw HubError(std::string("Failed to fetch Hugging Face refs: ") + e.what());
  } catch (const net::HttpBodyError& e) {
    throw HubError(std::string("Failed to parse Hugging Face refs: ") + e.what());
  }
  // A refusal is tolerated, but an accepted answer that does not parse still throws.
  if (refs.ok()) {
    try {
      data.refs = types::hub_huggingface_refs(types::parse_huggingface_refs_response(refs.body));
    } catch (const std::exception& e) {
      throw HubError(std::string("Failed to parse Hugging Face refs: ") + e.what());
    }
  }

  HubHttpAnswer card;
  try {
    card = hub_http_get(settings, card_url, headers);
  } catch (const net::HttpSendError& e) {
    throw HubError(std::string("Failed to fetch Hugging Face README: ") + e.what());
  } catch (const net::HttpBodyError& e) {
    throw HubError(std::string("Failed to read Hugging Face README response: ") + e.what());
  }
  // Only the card uses its answer's content type; the two JSON bodies go to their parsers as
  // received.
  if (card.ok()) data.model_card_markdown = decode_text_body(card.body, card.head.content_type);
  return data;
}

}  // namespace tavro::hub
