/*
 * Installs the legacy bundle: the manifest's parts are downloaded in order, hashed, joined into
 * one archive, unpacked beside the current runtime and swapped in. install_legacy_bundle drives
 * these steps, and a temporary folder next to the runtime root carries the files from one to the
 * next. PartFile and RuntimeSwap do their clean-up in destructors, so an exception removes a
 * half-written part or brings the old runtime back. Failures are reworded as ExternalBundleError,
 * while a cancelled transfer passes through as DependencyError.
 */
#include "core/external_bundle/legacy_bundle.h"
#include "base/text/hex.h"
#include "platform/atomic_file.h"

#include "base/text/http_status.h"
#include "base/runtime/log_facility.h"
#include "base/text/utf8.h"
#include "core/dependencies/artifact_download.h"
#include "core/external_bundle/bundle_extract.h"
#include "core/external_bundle/bundle_log.h"
#include "core/external_bundle/legacy_layout.h"
#include "net/http_error.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <set>
#include <system_error>

namespace tavro::external_bundle {

namespace fs = std::filesystem;
using namespace detail;

namespace {

std::string os_text(int error) { return std::error_code(error, std::system_category()).message(); }

// Whether the path's metadata can be read (links are not followed); an error counts as absent.
bool path_present(const fs::path& p) {
  std::error_code ec;
  // A dangling link counts as present here, so it is moved aside like any other old runtime.
  return fs::exists(fs::symlink_status(p, ec)) && !ec;
}

void remove_quietly(const fs::path& p) {
  std::error_code ec;
  fs::remove_all(p, ec);
}

// Exceptions must not leave this function: progress is sent from inside the download callback,
// where one would end the transfer.
void send(const AppEventSink& emit, const std::string& name, const types::OrderedJson& payload) {
  if (!emit) return;
  try {
    emit(name, payload);
  } catch (...) {
    // an event that cannot go out changes nothing in the run
  }
}

void progress(const AppEventSink& emit, std::uint64_t part, std::uint64_t total_parts, std::uint64_t downloaded,
              std::uint64_t total_bytes, const char* phase) {
  types::OrderedJson j = types::OrderedJson::object();
  j["part"] = part;
  j["total_parts"] = total_parts;
  j["bytes_downloaded"] = downloaded;
  j["total_bytes"] = total_bytes;
  j["phase"] = phase;
  send(emit, kExternalDownloadProgressEvent, j);
}

// A part's name becomes a file of the temporary folder: it must be one plain name, and neither
// the joined archive's nor another part's.
void check_part_names(const std::vector<types::PartInfo>& parts) {
  std::set<std::string> seen;
  for (const auto& p : parts) {
    const std::string& n = p.name;
    bool plain = !n.empty() && n != "." && n != ".." && n.find('/') == std::string::npos &&
                 n.find('\\') == std::string::npos && n.find('\0') == std::string::npos && n.find(':') == std::string::npos;
    // The insert comes last, so only plain names are recorded, and it fails on the second use of a
    // name, which would overwrite the first part's file.
    if (!plain || n == kCombinedArchive || !seen.insert(n).second)
      throw ExternalBundleError("Invalid bundle part name: " + n);
  }
}

// A failed step on a file of the download folder, in the texts of the runtime's download.
[[noreturn]] void throw_file_step(const platform::FileStepError& e) {
  using Step = platform::FileStepError::Step;
  switch (e.step()) {
    case Step::Create: throw ExternalBundleError("Failed to create temp file: " + os_text(e.error()));
    case Step::Write: throw ExternalBundleError("Write error: " + os_text(e.error()));
    case Step::Read: throw ExternalBundleError("Read error: " + os_text(e.error()));
    // Both leave the switch for the throw below it, which also keeps the function from ever
    // returning, as [[noreturn]] demands.
    case Step::Flush:
    case Step::Rename: break;
  }
  throw ExternalBundleError("Flush error: " + os_text(e.error()));
}

// The part's bytes from the network into its file in the download folder, chunk by chunk; the
// file stays there once closed (synced and closed, each checked) and goes on any failure.
class PartFile {
 public:
  explicit PartFile(fs::path path) : file_(std::move(path)) {}
  void open() {
    try {
      file_.open();
    } catch (const platform::FileStepError& e) {
      throw_file_step(e);
    }
  }
  void write(std::string_view bytes) {
    try {
      file_.write(bytes);
    } catch (const platform::FileStepError& e) {
      throw_file_step(e);
    }
  }
  void close() {
    if (!file_.opened()) open();  // an empty body still makes its file
    try {
      file_.flush_and_close();
    } catch (const platform::FileStepError& e) {
      throw_file_step(e);
    }
    // Follows the checked close: if that throws, file_ still owns the file and removes it.
    file_.release();
  }

 private:
  platform::TempFile file_;
};

std::string header_line(const fs::path& part) {
  std::ifstream in(part, std::ios::binary);
  if (!in) return {};
  char bytes[4] = {};
  in.read(bytes, 4);
  std::string out = "[";
  // Runs over the bytes really read, so a part shorter than four bytes gives a shorter list. The
  // bytes 1f 8b 08 00 give "[1f, 8b, 08, 00]"; an unreadable part gives an empty text.
  for (std::streamsize i = 0; i < in.gcount(); ++i) {
    if (i) out += ", ";
    text::append_hex(out, static_cast<unsigned char>(bytes[i]));
  }
  return out + "]";
}

// Puts the unpacked runtime in place of the old one; the old one is kept aside until the new one
// is complete, and comes back on any failure.
class RuntimeSwap {
 public:
  RuntimeSwap(fs::path root, fs::path aside) : root_(std::move(root)), aside_(std::move(aside)) {}
  // Any exception between replace_with and commit ends here, so the caller needs no roll-back code
  // of its own.
  ~RuntimeSwap() {
    if (!done_) restore();
  }
  void replace_with(const fs::path& fresh) {
    std::error_code ec;
    if (path_present(root_)) {
      logger()->info("Moving old external bundle at {} aside", shown(root_));
      // The aside folder must not exist as a filled folder yet, and must be on the same file
      // system as the root, or the rename fails.
      fs::rename(root_, aside_, ec);
      if (ec) throw ExternalBundleError("Failed to move the old runtime aside: " + ec.message());
      // Set only after the rename worked. Were it set earlier, a failed rename would make restore
      // delete the old runtime, which is still in place.
      moved_ = true;
    }
    fs::rename(fresh, root_, ec);
    // The old runtime is already aside at this point; the throw leads to the destructor, which
    // moves it back.
    if (ec) throw ExternalBundleError("Failed to move the unpacked runtime into place: " + ec.message());
  }
  void commit() {
    // Set before the old copy is deleted, since after that there is nothing left to restore.
    done_ = true;
    remove_quietly(aside_);
  }

 private:
  void restore() {
    // Nothing was moved aside: either there was no old runtime or it still stands at root_, so
    // root_ must not be touched.
    if (!moved_) return;
    std::error_code ec;
    // A folder cannot be renamed onto one that has content, so the new runtime goes first. The
    // rename then overwrites ec, and its result alone picks the log line.
    fs::remove_all(root_, ec);
    fs::rename(aside_, root_, ec);
    if (ec)
      logger()->error("Could not restore the previous runtime from {}: {}", shown(aside_), ec.message());
    else
      logger()->warn("Restored the previous runtime at {}", shown(root_));
  }
  fs::path root_, aside_;
  bool moved_ = false;
  bool done_ = false;
};

}  // namespace

std::string legacy_bundle_manifest_url(const std::string& asset_host) {
  // The address already holds a query, which lets install_legacy_bundle append "&part=" to it.
  return asset_host + "/api/external-bundle?platform=" + kLegacyBundlePlatform + "&version=" + kLegacyBundleVersion;
}

// Reads the digits after the first ".part": "x.part012" gives 12, and "x.part2.sig" gives 2
// because what follows the digits is ignored. No ".part", no digit or a number beyond 64 bits
// gives nothing.
std::optional<std::uint64_t> bundle_part_index(std::string_view name) {
  auto at = name.find(".part");
  if (at == std::string_view::npos) return std::nullopt;
  std::uint64_t value = 0;
  std::size_t i = at + 5, digits = 0;
  for (; i < name.size() && name[i] >= '0' && name[i] <= '9'; ++i, ++digits) {
    std::uint64_t d = static_cast<std::uint64_t>(name[i] - '0');
    // Tests before multiplying, so the value cannot wrap. With value 1844674407370955161 a next
    // digit 5 just reaches the maximum, while 6 is refused.
    if (value > (UINT64_MAX - d) / 10) return std::nullopt;
    value = value * 10 + d;
  }
  if (!digits) return std::nullopt;
  return value;
}

std::vector<types::PartInfo> order_bundle_parts(std::vector<types::PartInfo> parts) {
  // The sort by name settles the order of parts that the second sort treats as equal; that works
  // only because the second one is stable.
  std::stable_sort(parts.begin(), parts.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
  // Compares numbers, not text: "x.part10", "x.part2", "notes" and "x.part1" end up as part1,
  // part2, part10, notes. By name alone part10 would come before part2 and the joined archive
  // would be scrambled.
  std::stable_sort(parts.begin(), parts.end(), [](const auto& a, const auto& b) {
    auto x = bundle_part_index(a.name), y = bundle_part_index(b.name);
    if (x && y) return *x < *y;
    // Numbered parts go before unnumbered ones; two unnumbered parts compare equal and keep their
    // order by name.
    return x.has_value() && !y.has_value();
  });
  return parts;
}

types::BundleManifest fetch_bundle_manifest(const BundleHttpClient& client, const std::string& url) {
  HttpReply reply;
  // Only send and body failures are reworded here; a cancel arrives as DependencyError and goes
  // through to the caller.
  try {
    reply = client.get(url);
  } catch (const net::HttpSendError& e) {
    throw ExternalBundleError(std::string("Failed to fetch manifest: ") + e.what());
  } catch (const net::HttpBodyError& e) {
    throw ExternalBundleError(std::string("Failed to read manifest response: ") + e.what());
  }
  if (reply.status < 200 || reply.status > 299)
    throw ExternalBundleError("External bundle API returned HTTP " + text::http_status_text(reply.status) + ": " +
                              text::lossy_utf8(reply.body));
  if (!text::is_valid_utf8(reply.body)) throw ExternalBundleError("Failed to read manifest response: the body is not UTF-8 text");
  logger()->info("Manifest response ({} bytes)", reply.body.size());
  try {
    return types::parse_bundle_manifest(reply.body);
  } catch (const std::exception& e) {
    throw ExternalBundleError(types::bundle_manifest_failure(e.what(), reply.body));
  }
}

void combine_part_files(const std::vector<fs::path>& parts, const fs::path& output) {
  auto append_parts = [&parts](platform::TempFile& out) {
    // One 8 MiB buffer on the heap serves the reads of every part.
    std::vector<char> buffer(8 * 1024 * 1024);
    for (const auto& part : parts) {
      int fd = ::open(part.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) throw ExternalBundleError("Open part error: " + os_text(errno));
      for (;;) {
        ssize_t n = ::read(fd, buffer.data(), buffer.size());
        // A signal interrupted the read before any data came; the same read is tried again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
          // Saved first, because close may overwrite errno.
          int err = errno;
          ::close(fd);
          throw ExternalBundleError("Read error: " + os_text(err));
        }
        if (n == 0) break;
        try {
          out.write(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
        } catch (const platform::FileStepError&) {
          ::close(fd);
          // Rethrown as it is once the descriptor is closed; the handler around
          // write_file_atomically turns it into the reported text.
          throw;
        }
      }
      ::close(fd);
    }
  };
  try {
    platform::write_file_atomically(output, append_parts);
  } catch (const platform::FileStepError& e) {
    // Creating the file has its own text here, since throw_file_step would call it a temp file;
    // the remaining steps share the download's texts.
    if (e.step() == platform::FileStepError::Step::Create) throw ExternalBundleError("Create combined file error: " + os_text(e.error()));
    throw_file_step(e);
  }
}

void install_legacy_bundle(const dependencies::DependencyEnvironment& env, const BundleHttpClient& client, const std::string& manifest_url,
                           const types::BundleManifest& manifest, const AppEventSink& emit) {
  std::vector<types::PartInfo> parts = order_bundle_parts(manifest.parts);
  if (parts.size() != manifest.parts.size()) throw ExternalBundleError("Internal error while ordering bundle parts");
  // Nothing to download would only remove the runtime there is.
  if (parts.empty()) throw ExternalBundleError("External bundle manifest lists no parts");
  check_part_names(parts);
  const std::uint64_t total_parts = parts.size();
  const std::uint64_t total_bytes = manifest.total_size;

  const fs::path root = env.external_root();
  // The temporary folder lies beside the runtime root, so putting the new runtime in place is a
  // rename and not a copy.
  const fs::path base = root.has_parent_path() ? root.parent_path() : root;
  const fs::path temp = base / kDownloadTempFolder;
  // Clears what an earlier run left behind, including a "previous-runtime" folder that would block
  // the swap.
  remove_quietly(temp);
  {
    std::error_code ec;
    fs::create_directories(temp, ec);
    if (ec) throw ExternalBundleError("Failed to create temp directory: " + ec.message());
  }

  // Counts the bytes of finished parts; the running part's bytes are added on top. With parts of
  // 100 and 50 bytes, 20 bytes into the second the progress shows 120.
  std::uint64_t completed = 0;
  std::vector<fs::path> verified;
  for (std::uint64_t i = 1; i <= total_parts; ++i) {
    const types::PartInfo& part = parts[i - 1];
    progress(emit, i, total_parts, completed, total_bytes, "downloading");
    // The name is encoded so that characters such as "&" in it cannot split the query.
    const std::string refresh_url = manifest_url + "&part=" + percent_encode(part.name);
    logger()->info("Fetching fresh URL for part {}/{}: {}", i, total_parts, part.name);
    types::BundleManifest refreshed = fetch_bundle_manifest(client, refresh_url);
    // Found by name, as the refreshed list may have another order. Only the URL is taken from it;
    // the size and hash stay those of the first manifest.
    auto fresh = std::find_if(refreshed.parts.begin(), refreshed.parts.end(), [&](const auto& p) { return p.name == part.name; });
    if (fresh == refreshed.parts.end()) throw ExternalBundleError("Part " + part.name + " not found in refreshed manifest");
    if (!fresh->url) throw ExternalBundleError("No download URL for part " + part.name);
    logger()->info("Downloading part {}/{}: {} ({} bytes)", i, total_parts, part.name, part.size);

    const fs::path file = temp / part.name;
    // Lives for one pass of the loop, so a throw before close() has succeeded removes the
    // unfinished file.
    PartFile out(file);
    std::uint64_t received = 0;
    long status = 0;
    try {
      status = client.stream(
          *fresh->url, [&] { out.open(); },
          [&](std::string_view chunk) {
            out.write(chunk);
            received += chunk.size();
            progress(emit, i, total_parts, completed + received, total_bytes, "downloading");
          });
    } catch (const net::HttpSendError& e) {
      throw ExternalBundleError("Failed to download part " + part.name + ": " + e.what());
    } catch (const net::HttpBodyError& e) {
      throw ExternalBundleError(std::string("Download stream error: ") + e.what());
    }
    // Must come before close(), which would otherwise create an empty file for a failed answer.
    if (status < 200 || status > 299) throw ExternalBundleError("Download failed for " + part.name + ": HTTP " + text::http_status_text(status));
    out.close();
    completed += received;
    if (i == 1) logger()->info("Part 1 ({}): header {} (downloaded {} bytes)", part.name, header_line(file), received);

    progress(emit, i, total_parts, completed, total_bytes, "verifying");
    logger()->info("Verifying SHA256 for {}", part.name);
    std::string actual;
    try {
      // Hashes the file as read back from the disk, the same bytes combine_part_files reads later,
      // and not the chunks in memory.
      actual = dependencies::sha256_file_hex(file, "Open error: ", "Hash error: ");
    } catch (const dependencies::DependencyError& e) {
      throw ExternalBundleError(e.what());
    }
    if (actual != part.sha256) {
      // A mismatch discards the whole temporary folder, including parts that had already passed.
      remove_quietly(temp);
      throw ExternalBundleError("SHA256 mismatch for " + part.name + ": expected " + part.sha256 + ", got " + actual);
    }
    // Collected in download order, which is the order the archive is joined in.
    verified.push_back(file);
  }

  progress(emit, total_parts, total_parts, completed, total_bytes, "extracting");
  logger()->info("Extracting external bundle to {}", shown(root));
  logger()->info("Concatenating {} parts into single archive...", verified.size());
  const fs::path combined = temp / kCombinedArchive;
  combine_part_files(verified, combined);
  // Deleted before unpacking, so the disk need not hold the parts, the archive and the unpacked
  // files at once.
  for (const auto& p : verified) remove_quietly(p);

  // The archive holds the runtime folder under its own name; it is unpacked beside the old one
  // and swapped in only once it is there.
  const fs::path unpacked = temp / "unpacked";
  std::error_code ec;
  // The size is only for the log; if it cannot be read, 0 is shown and the run goes on.
  const auto size = fs::file_size(combined, ec);
  logger()->info("Extracting combined archive ({} bytes) to {} using built-in extractor", ec ? 0 : size, shown(unpacked));
  // The result is not tested here, because extract_bundle_archive creates the folder again and
  // reports a failure.
  fs::create_directories(unpacked, ec);
  extract_bundle_archive(combined, unpacked);
  const fs::path fresh_root = unpacked / root.filename();
  // The status is taken without following links, so a link of that name in the archive does not
  // pass for the runtime folder.
  if (!fs::is_directory(fs::symlink_status(fresh_root, ec)))
    throw ExternalBundleError("External bundle archive does not contain the folder " + shown(root.filename()));

  // From here until commit, leaving the function by an exception brings the old runtime back.
  RuntimeSwap swap(root, temp / "previous-runtime");
  swap.replace_with(fresh_root);
  try {
    // Written between swap and commit: the marker belongs in the new folder, and if writing it
    // fails the old runtime, with its own marker, can still return.
    platform::write_file_atomically(root / kBundleVersionMarker, kLegacyBundleVersion);
  } catch (const platform::FileStepError& e) {
    throw ExternalBundleError("Failed to write version marker: " + os_text(e.error()));
  }
  swap.commit();
  // Done after commit, since until then this folder holds the old runtime.
  remove_quietly(temp);
  // Sent once the runtime is in place and the old one gone; nullptr becomes a JSON null payload.
  send(emit, kExternalDownloadDoneEvent, nullptr);
  logger()->info("External bundle download and extraction complete");
}

}  // namespace tavro::external_bundle
