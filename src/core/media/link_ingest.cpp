/*
 * A pasted text is trimmed and then sorted by its form. File URLs and absolute paths go to the
 * caller's read check and are answered without a download, while http and https links are
 * validated and handed to a Python helper script. The script reports back by printing the path of
 * the finished file, which is checked and, with a host present, granted to the page before it is
 * returned.
 */
#include "core/media/link_ingest.h"
#include "base/text/utf8.h"
#include "base/text/ascii.h"
#include "base/text/path_exists.h"

#include "base/text/text_forms.h"
#include "platform/secure_random.h"
#include "core/media/media_host.h"
#include "platform/known_folders.h"
#include "platform/process/process_error.h"
#include "platform/process/run_to_completion.h"
#include "core/media/media_error.h"
#include "core/files/file_access.h"

#include <boost/url/parse.hpp>

#include <cctype>
#include <mutex>
#include <optional>

namespace tavro::media {

namespace fs = std::filesystem;

namespace {


bool has_scheme(const std::string& text) {
  if (text.empty() || !std::isalpha(static_cast<unsigned char>(text[0]))) return false;
  for (char c : text) {
    if (c == ':') return true;
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return false;
  }
  return false;
}

std::string download(const MediaHost* app, const std::string& link, const IngestRuntime& runtime) {
  auto data = platform::app_data_dir();
  if (!data) throw MediaError("Failed to resolve app data dir: unknown data folder (HOME is not set)");
  fs::path folder = *data / ".tavro" / "cache" / "ingest";
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) throw MediaError("Failed to create ingest cache directory: " + ec.message());
  // The random part keeps downloads apart, and yt-dlp fills in %(ext)s. The fixed part in front is
  // used again below to recognise the file.
  const fs::path output_template = folder / ("tavro_ingest_" + platform::new_uuid_v4() + ".%(ext)s");

  // An empty command only gives the variable a value, so that the real one can be assigned inside
  // the try block and used after it.
  process::ChildCommand cmd("");
  try {
    cmd = runtime.python_command(app);
  } catch (const std::exception& e) {
    throw MediaError(std::string("Failed to resolve bundled Python: ") + e.what());
  }
  fs::path inference;
  try {
    inference = runtime.inference_dir(app);
  } catch (const std::exception& e) {
    throw MediaError(e.what());
  }
  const fs::path script = inference / "utils" / "download_media.py";
  // Looking for the script first gives its absence a message of its own instead of an interpreter
  // error.
  if (!text::path_exists(script.string())) throw MediaError("URL ingest helper script not found: " + script.string());

  cmd.args({script.string(), "--url", link, "--output-template", output_template.string(), "--merge-output-format",
            "mp4"});
  process::ChildOutput out;
  try {
    out = process::run_to_completion(cmd);
  } catch (const process::ProcessError& e) {
    throw MediaError(std::string("Failed to launch yt-dlp via bundled Python: ") + e.what());
  }
  const std::string stdout_text = text::trim(text::lossy_utf8(out.out));
  const std::string stderr_text = text::trim(text::lossy_utf8(out.err));
  if (!out.status.success()) {
    // The error stream explains a failure best. Standard output is quoted only when that stream is
    // blank after trimming.
    if (!stderr_text.empty()) throw MediaError("URL download failed: " + stderr_text);
    throw MediaError("URL download failed (yt-dlp exited with non-zero status). stdout='" + stdout_text + "'");
  }
  // A zero exit code is not enough: the script must also have printed a path, and that path must
  // exist.
  if (stdout_text.empty()) throw MediaError("URL download completed but no output file path was detected.");
  if (!text::path_exists(stdout_text)) throw MediaError("URL download helper returned a path that does not exist: " + stdout_text);
  // The download is the user's input from now on, also after a restart: granted when it is the
  // file this download made in the ingest folder.
  std::error_code canonical_ec;
  // If this call fails, the path is empty and its parent cannot equal the ingest folder, so
  // nothing is granted even though the next call resets the error code.
  const fs::path made = fs::canonical(stdout_text, canonical_ec);
  const fs::path own = fs::canonical(folder, canonical_ec);
  // Canonical forms are compared so that links or ".." in either path do not matter. The
  // template's stem is its name without ".%(ext)s", and the file name must begin with it.
  if (app && !canonical_ec && made.parent_path() == own && made.filename().string().rfind(output_template.stem().string(), 0) == 0)
    app->file_access.picked(made, files::Picked::File);
  return stdout_text;
}

// A local file named as a link: the page may hand over only what it may read. Nothing when it is
// missing from a place the page may read; a path elsewhere is refused, whether it exists or not.
std::optional<std::string> local_file(const LocalLinkCheck& readable, const std::string& path) {
  if (!readable(path)) return std::nullopt;
  return text::lossy_utf8(path);
}

}  // namespace


std::string file_url_to_path(const std::string& text) {
  const std::string url = text::trim(text);
  if (text::ascii_lower(url.substr(0, 7)) != "file://") throw MediaError("Not a file:// URL");
  auto parsed = boost::urls::parse_uri(url);
  if (!parsed) throw MediaError("Invalid file URL: " + parsed.error().message());
  const std::string host = text::ascii_lower(std::string(parsed->encoded_host()));
  if (!host.empty() && host != "localhost") throw MediaError("Could not convert file URL to local path");
  std::string path = parsed->path();
  if (path.empty() || path[0] != '/' || path.find('\0') != std::string::npos)
    throw MediaError("Could not convert file URL to local path");
  return path;
}

std::string download_media_from_url(const MediaHost* app, const std::string& url, const IngestRuntime& runtime,
                                    const LocalLinkCheck& readable) {
  const std::string link = text::trim(url);
  if (link.empty()) throw MediaError("URL is required");
  // File URLs are taken out here because the scheme test further down accepts only http and https.
  if (text::ascii_lower(link.substr(0, 7)) == "file://") {
    std::string path = file_url_to_path(link);
    if (auto file = local_file(readable, path)) return *file;
    throw MediaError("Local file does not exist: " + path);
  }
  // An absolute path that is missing falls through, has no scheme and ends as "relative URL
  // without a base". A path the check refuses throws from inside it.
  if (link[0] == '/')
    if (auto file = local_file(readable, link)) return *file;
  // Every text with a scheme reads as an absolute URL; only web links are parsed further.
  if (!has_scheme(link)) throw MediaError("Invalid URL: relative URL without a base");
  const std::string scheme = text::ascii_lower(link.substr(0, link.find(':')));
  if (scheme != "http" && scheme != "https")
    throw MediaError("Unsupported URL scheme '" + scheme +
                       "'. Supported: https://, http://, file://, or a local absolute path.");
  auto parsed = boost::urls::parse_absolute_uri(link);
  if (!parsed) throw MediaError("Invalid URL: " + parsed.error().message());
  if (parsed->encoded_host().empty()) throw MediaError("Invalid URL: empty host");
  return download(app, link, runtime);
}

}  // namespace tavro::media
