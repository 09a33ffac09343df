/*
 * Installs a plug-in's Python requirements by running pip as a child process. The entries and the
 * index URL are checked before the pip install is started. Each of pip's output streams then has a
 * LineReader feeding a PipStream, which reports the lines and keeps the latest ones for an error
 * text. The wait has a time limit, and both readers are joined before the result is judged.
 */
#include "core/plugins/plugin_service.h"

#include "base/text/ascii.h"
#include "base/text/utf8.h"
#include "core/dependencies/artifact_download.h"
#include "core/dependencies/dependency_environment.h"
#include "core/python_runtime/python_command.h"
#include "platform/process/child.h"
#include "platform/process/process_error.h"
#include "platform/process/stream_readers.h"

#include <deque>
#include <memory>
#include <mutex>

namespace tavro::plugins {

namespace {

// Kept per stream, so a failure text can hold up to 200 lines.
constexpr std::size_t kTailLines = 100;
// A longer line is cut; the reader keeps draining the stream.
constexpr std::size_t kMaxLineBytes = 64 * 1024;

// Escapes backslashes and quotes so that the end of each entry stays visible in a message: a"b
// becomes "a\"b".
std::string debug_quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out + "\"";
}

std::string debug_list(const std::vector<std::string>& items) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) out += (i ? ", " : "") + debug_quoted(items[i]);
  return out + "]";
}

// The separator keeps a tail of many lines on a single line of the error text.
std::string joined(const std::deque<std::string>& lines) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) out += (i ? " | " : "") + lines[i];
  return out;
}

// One of pip's streams: every trimmed, non-empty line goes to the page and to standard error, the
// last 100 are kept for the failure text. Bytes that are not UTF-8 are replaced, never a reason
// to stop reading (a stream that is not drained would stall pip).
class PipStream {
 public:
  PipStream(const PluginEnvironment& env, std::string plugin_id, std::string name)
      : env_(env), plugin_id_(std::move(plugin_id)), name_(std::move(name)) {}

  void line(std::string_view raw) {
    const std::string decoded = text::lossy_utf8(raw);
    const std::string trimmed(text::trim_unicode_space(decoded));
    if (trimmed.empty()) return;
    // Sent and logged before the lock is taken, so a slow listener never holds the mutex that
    // tail() needs.
    env_.send({plugin_id_, "pip-log", trimmed});
    env_.write_error_line("[Plugins][pip][" + name_ + "] " + trimmed);
    std::lock_guard lock(mutex_);
    tail_.push_back(trimmed);
    // The 101st line pushes out the oldest.
    if (tail_.size() > kTailLines) tail_.pop_front();
  }
  std::deque<std::string> tail() {
    std::lock_guard lock(mutex_);
    // Returned as a copy, so the caller can read it without holding the lock.
    return tail_;
  }

 private:
  // Only a reference is kept: the environment must outlive the stream, which holds here because
  // both live within one install call.
  const PluginEnvironment& env_;
  std::string plugin_id_;
  std::string name_;
  std::mutex mutex_;
  std::deque<std::string> tail_;
};

// Expects text already in lower case. The scheme counts at the start or after " @ ", as in "pkg @
// git+ssh".
bool vcs_reference(const std::string& lower) {
  for (const char* scheme : {"git+", "hg+", "svn+", "bzr+"}) {
    if (lower.starts_with(scheme)) return true;
    if (lower.find(std::string(" @ ") + scheme) != std::string::npos) return true;
  }
  return false;
}

// A direct reference names where to fetch from instead of the package index: "name @ url", a URL,
// an archive or wheel file, or a local path.
bool direct_reference(const std::string& lower) {
  // An "@" anywhere is enough, so "name@url" without spaces is caught too. Version rules such as
  // "numpy>=1.2" contain none of these marks.
  if (lower.find('@') != std::string::npos) return true;
  if (lower.find("://") != std::string::npos) return true;
  if (lower.find('/') != std::string::npos || lower.find('\\') != std::string::npos) return true;
  for (const char* ending : {".whl", ".zip", ".tar.gz", ".tgz", ".tar.bz2", ".tar.xz", ".tar"}) {
    const std::string e(ending);
    // The size test comes first because the subtraction would wrap around for an entry shorter
    // than the ending.
    if (lower.size() >= e.size() && lower.compare(lower.size() - e.size(), e.size(), e) == 0) return true;
  }
  // Catches "." and "..", local folders that contain no separator.
  return lower.rfind(".", 0) == 0;
}

}  // namespace

std::string check_requirement_entry(const std::string& entry) {
  // Trimming comes before the tests, so leading spaces cannot hide a "-", and a trailing newline
  // is dropped while one inside the entry is refused.
  const std::string t(text::trim_unicode_space(entry));
  if (t.empty()) throw PluginError("Requirement entries cannot be empty");
  if (t[0] == '-') throw PluginError("Invalid requirement '" + t + "': pip flags are not allowed in manifest.requirements");
  if (t.find('\n') != std::string::npos || t.find('\r') != std::string::npos)
    throw PluginError("Invalid requirement '" + t + "': newlines are not allowed");
  const std::string lower = text::ascii_lower(t);
  // Tested before direct_reference, which would also refuse "pkg @ git+ssh" for its "@" but with
  // the less specific message.
  if (vcs_reference(lower))
    throw PluginError("Invalid requirement '" + t +
                      "': VCS-based requirements are not supported in bundled runtime installs. Name a package from the "
                      "package index instead.");
  if (direct_reference(lower))
    throw PluginError("Invalid requirement '" + t +
                      "': direct URL, archive and path references are not allowed; name a package from the package index");
  // The entry keeps its own letter case; the lower-case copy serves only the tests.
  return t;
}

void install_plugin_requirements(const PluginEnvironment& env, const std::string& plugin_id,
                                 const std::vector<std::string>& requirements) {
  // With nothing to install, pip is neither prepared nor started, and no pip progress is sent.
  if (requirements.empty()) return;
  const RequirementSettings& settings = env.requirements;
  python_runtime::PythonRuntime runtime;
  try {
    runtime = python_runtime::ensure_runtime_pip(settings.folders, settings.pip);
  } catch (const std::exception& e) {
    throw PluginError(e.what());
  }
  std::vector<std::string> kept;
  // One bad entry throws and stops the whole install; none of the others is installed.
  for (const std::string& entry : requirements) kept.push_back(check_requirement_entry(entry));
  try {
    dependencies::ensure_https_url(settings.package_index_url);
  } catch (const std::exception& e) {
    throw PluginError(std::string("Package index refused: ") + e.what());
  }

  // --isolated: pip's configuration files and PIP_* variables cannot add other indexes or links.
  process::ChildCommand command = python_runtime::python_runtime_command(runtime.executable, runtime.home);
  // --only-binary :all: accepts wheels alone, so no package's build script runs, and a package
  // without a fitting wheel fails. --no-input and the null stdin below keep pip from waiting for
  // an answer.
  command.args({"-m", "pip", "--isolated", "install", "--disable-pip-version-check", "--no-input", "--index-url",
                settings.package_index_url, "--only-binary", ":all:"});
  if (settings.ca_bundle) {
    command.args({"--cert", *settings.ca_bundle});
    // pip's HTTP and TLS layers read these besides its own option.
    command.env("SSL_CERT_FILE", *settings.ca_bundle);
    command.env("REQUESTS_CA_BUNDLE", *settings.ca_bundle);
    command.env("CURL_CA_BUNDLE", *settings.ca_bundle);
  }
  // Each entry is passed as one argument, after all the options.
  command.args(kept);
  command.stdin_stream(process::Stdio::null());
  command.stdout_stream(process::Stdio::piped());
  command.stderr_stream(process::Stdio::piped());
  if (settings.job) command.join(settings.job);

  env.send({plugin_id, "pip-start", "Starting pip install"});
  std::optional<process::Child> child;
  try {
    child.emplace(process::spawn(command));
  } catch (const std::exception& e) {
    throw PluginError(std::string("Failed to start bundled pip for plugin dependencies: ") + e.what());
  }
  process::UniqueFd out_fd = child->take_stdout();
  process::UniqueFd err_fd = child->take_stderr();
  if (!out_fd) throw PluginError("Failed to capture pip stdout stream");
  if (!err_fd) throw PluginError("Failed to capture pip stderr stream");
  // Declared before the readers, whose callbacks refer to them, so they are destroyed after the
  // readers.
  PipStream out(env, plugin_id, "stdout");
  PipStream err(env, plugin_id, "stderr");
  process::LineOptions options;
  options.max_line_bytes = kMaxLineBytes;
  // Both streams must be read while pip runs: it would block on a full pipe, and the wait below
  // would then last until the time limit.
  process::LineReader out_reader(std::move(out_fd), options, [&out](std::string_view line) { out.line(line); });
  process::LineReader err_reader(std::move(err_fd), options, [&err](std::string_view line) { err.line(line); });

  // No value means that the limit passed; status stays empty after the kill and marks the timeout
  // further down.
  std::optional<process::ExitStatus> status = child->wait_for(settings.time_limit);
  if (!status) {
    // The whole group is stopped, because a process pip had started could keep the pipes open and
    // leave the joins below waiting.
    child->kill_group();
    child->wait();
  }
  // Lines may still be in the pipes after pip has exited, so the tails are complete only after
  // both joins.
  out_reader.join();
  err_reader.join();
  if (!status) {
    // Fractions are cut off: a limit of 1500 ms would be reported as 1 second.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(settings.time_limit).count();
    throw PluginError("pip install for plugin dependencies did not finish within " + std::to_string(seconds) +
                      " seconds and was stopped. requirements=" + debug_list(kept) + " stderr='" + joined(err.tail()) +
                      "' stdout='" + joined(out.tail()) + "'");
  }
  if (status->success()) {
    env.send({plugin_id, "pip-complete", "Finished installing plugin dependencies"});
    return;
  }
  // Thrown without a progress message; install_plugin_from_folder catches it and sends the "error"
  // phase.
  throw PluginError("Failed to install plugin dependencies with bundled Python. requirements=" + debug_list(kept) +
                    " stderr='" + joined(err.tail()) + "' stdout='" + joined(out.tail()) + "'");
}

}  // namespace tavro::plugins
