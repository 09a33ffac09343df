/*
 * Answers a request path with an embedded asset, its content type and, for HTML pages, a content
 * security policy. serve_asset normalises the path, tries several candidate names in the table and
 * builds the response from the first hit. For a page it replaces the nonce placeholders with
 * random values and adds the same values to a copy of the configured directives, so page and
 * policy agree. The policy thus belongs to one response and must be sent with that body.
 */
#include "shell/asset_server.h"

#include "platform/secure_random.h"

namespace tavro::shell {

namespace {

// Replaces every occurrence of `placeholder` with its own fresh nonce; answers the nonces.
std::vector<std::string> fill_nonces(std::string& page, std::string_view placeholder) {
  std::vector<std::string> nonces;
  std::size_t pos = 0;
  while ((pos = page.find(placeholder, pos)) != std::string::npos) {
    std::string nonce = platform::random_base64(16);
    page.replace(pos, placeholder.size(), nonce);
    // Continues behind the inserted nonce, so inserted text is not searched again.
    pos += nonce.size();
    nonces.push_back(std::move(nonce));
  }
  return nonces;
}

}  // namespace

std::string content_type_for(std::string_view path) {
  // Compared with the end of the path, dot included, so ".js" does not match "app.json". The
  // comparison is case-sensitive: "A.PNG" gets the fallback type.
  static const std::pair<const char*, const char*> types[] = {
      {".html", "text/html"},         {".js", "text/javascript"},   {".mjs", "text/javascript"},
      {".css", "text/css"},           {".json", "application/json"}, {".map", "application/json"},
      {".png", "image/png"},          {".jpg", "image/jpeg"},        {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},          {".svg", "image/svg+xml"},     {".ico", "image/x-icon"},
      {".webp", "image/webp"},        {".woff", "font/woff"},        {".woff2", "font/woff2"},
      {".ttf", "font/ttf"},           {".mp4", "video/mp4"},         {".webm", "video/webm"},
      {".mkv", "video/x-matroska"},   {".mov", "video/quicktime"},   {".wasm", "application/wasm"},
      {".txt", "text/plain"},
  };
  for (const auto& [ext, type] : types)
    if (path.ends_with(ext)) return type;
  return "application/octet-stream";
}

AssetResponse serve_asset(const config::EmbeddedAssetTable& table, const std::vector<config::CspDirective>& csp,
                          std::string_view request_path) {
  std::string_view raw = request_path;
  // Query and fragment are cut before decoding, so an encoded question mark in a file name is not
  // taken for the start of a query.
  if (auto q = raw.find_first_of("?#"); q != std::string_view::npos) raw = raw.substr(0, q);
  if (!raw.empty() && raw.back() == '/') raw.remove_suffix(1);
  std::string path = percent_decode(raw);
  if (!path.empty() && path.front() == '/') path.erase(0, 1);
  if (path.empty()) path = "index.html";

  AssetResponse r;
  std::optional<std::string> body;
  // For "settings" this tries /settings, /settings.html, /settings/index.html and then
  // /index.html. An unknown path therefore gets the index page, and the 404 below is reached only
  // when the table has no index page either.
  for (const std::string& candidate : {"/" + path, "/" + path + ".html", "/" + path + "/index.html", std::string("/index.html")}) {
    if ((body = table.get(candidate))) {
      r.path = candidate;
      break;
    }
  }
  if (!body) {
    r.status = 404;
    r.content_type = "text/plain";
    r.body = "asset not found: " + path;
    return r;
  }
  r.body = std::move(*body);
  // Chosen from the candidate that matched, not from the request: "settings" served by
  // /settings.html is text/html.
  r.content_type = content_type_for(r.path);
  if (r.path.ends_with(".html")) r.content_type += "; charset=utf-8";
  if (r.path.ends_with(".html") && !csp.empty()) {
    auto script_nonces = fill_nonces(r.body, config::kScriptNoncePlaceholder);
    auto style_nonces = fill_nonces(r.body, config::kStyleNoncePlaceholder);
    // Looked up under the matched name, so these hashes belong to the page actually served.
    auto hashes = table.csp_hashes(r.path);
    // A copy, because the nonces differ per response and the configured directives are shared.
    auto completed = csp;
    for (auto& [name, sources] : completed) {
      // Sources are added to directives already present; a missing script-src or style-src is not
      // created.
      if (name == "script-src") {
        for (const auto& n : script_nonces) sources.push_back("'nonce-" + n + "'");
        for (const auto& h : hashes) sources.push_back("'" + h + "'");
      } else if (name == "style-src" || name == "style-src-elem") {
        for (const auto& n : style_nonces) sources.push_back("'nonce-" + n + "'");
      }
    }
    r.csp = config::render_csp(completed);
  }
  return r;
}

}  // namespace tavro::shell
