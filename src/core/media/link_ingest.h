// Turning a pasted link into a local media file: web links (http, https) are downloaded by the
// runtime's ingest script into the application's ingest cache; file:// URLs of this machine and
// absolute paths of existing files are answered as local paths.
#pragma once

#include "core/media/media_host.h"

#include "platform/process/child_command.h"

#include <filesystem>
#include <functional>
#include <string>

namespace tavro::media {

// What link ingest needs of the runtime. Each function throws std::exception with its failure
// text ("Could not locate bundled Python environment", "Could not find inference directory").
struct IngestRuntime {
  // The runtime's Python interpreter as a prepared child command (interpreter located, its
  // environment set), without arguments.
  std::function<process::ChildCommand(const MediaHost*)> python_command;
  // The runtime's inference folder, which holds utils/download_media.py.
  std::function<std::filesystem::path(const MediaHost*)> inference_dir;
};

// Asked of a local file named as a link (a file:// URL's path or an absolute path): true when the
// page may read it, false when it is missing from a place the page may read; throws the refusal of
// a path elsewhere, whether it exists or not.
using LocalLinkCheck = std::function<bool(const std::string& path)>;

// Answers the local path; throws MediaError with one of the failure texts ("URL is
// required", "Invalid URL: ...", "Unsupported URL scheme '...'. ...", "URL download failed: ...").
std::string download_media_from_url(const MediaHost* app, const std::string& url, const IngestRuntime& runtime,
                                    const LocalLinkCheck& readable);

// A file:// URL of this machine as a local path (empty host or "localhost", percent-escapes
// decoded). Throws MediaError "Not a file:// URL", "Invalid file URL: ..." or "Could not
// convert file URL to local path" (a URL naming another host, which is never opened).
std::string file_url_to_path(const std::string& text);

}  // namespace tavro::media
