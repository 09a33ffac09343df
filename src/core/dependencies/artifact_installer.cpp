/*
 * Puts one staged download into the external runtime folder and reports the paths it now occupies.
 * install_dependency_artifact picks the target folder, then goes one of three ways: a runtime
 * folder is unpacked aside and swapped in whole, another tar archive is unpacked aside and merged
 * path by path, and a download of another kind is copied as one file. Both archive ways check for
 * a cancel after unpacking and before the target's contents move. Model cleaning, TensorRT staging
 * and the VapourSynth wheel install come last, because they work on files already in place. Errors
 * surface as DependencyError, and a replaced runtime folder can be handed to a SetAside for a
 * later undo.
 */
#include "core/dependencies/artifact_installer.h"
#include "base/text/ascii.h"
#include "platform/atomic_file.h"
#include "platform/system_info/os_text.h"
#include "core/dependencies/dependency_log.h"
#include "core/dependencies/shown_texts.h"

#include "base/runtime/log_facility.h"
#include "base/text/utf8.h"
#include "core/dependencies/python_installer.h"
#include "core/dependencies/tensorrt_staging.h"
#include "core/python_runtime/python_command.h"
#include "platform/process/process_error.h"
#include "platform/process/run_to_completion.h"

#include <boost/url/parse.hpp>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <system_error>

namespace tavro::dependencies {

using namespace detail;

namespace fs = std::filesystem;
using package_registry::DependencyDef;
using types::DependencyType;

namespace {

// The folders inside the VapourSynth folder that other dependencies own: replacing the core keeps
// them, so that reinstalling it never takes the plug-ins of other packages along.
constexpr std::array<std::string_view, 2> kSharedVapourSynthFolders{"plugins", "lib"};

// Does not return, so callers undo their renames and delete the unpacked copy before calling it.
[[noreturn]] void replace_failure(const fs::path& folder, const std::error_code& e) {
  throw DependencyError("Failed to replace existing runtime directory '" + path_text(folder) + "': " + e.message() +
                        ". This usually means files are currently in use (for example python/vspipe/ffmpeg is still "
                        "running). Close active jobs and retry.");
}

// A runtime folder is unpacked in the staging folder and swapped in only once the archive was
// read to its end, so that a damaged or cut-off archive leaves the installed runtime as it was.
// The replaced folder goes to `aside` when there is one, to be put back if the package fails.
std::vector<fs::path> unpack_runtime_folder(const fs::path& archive, const fs::path& folder, const std::string& id,
                                            const DependencyEnvironment& env, SetAside* aside) {
  // concat adds to the file name without a separator: "x-1.0.tmp" becomes the sibling
  // "x-1.0.tmp.unpack".
  const fs::path incoming = fs::path(archive).concat(".unpack");
  // Without a SetAside the old folder is parked beside itself under a dotted name, "bin" as
  // ".bin.previous", so the rename stays within one parent folder.
  const fs::path previous = aside ? aside->reserve() : folder.parent_path() / ("." + folder.filename().string() + ".previous");
  std::error_code ec;
  // Leftovers of an interrupted run are cleared first. Each call overwrites ec, so the check below
  // speaks for create_directories alone.
  fs::remove_all(incoming, ec);
  fs::remove_all(previous, ec);
  fs::create_directories(incoming, ec);
  if (ec) throw DependencyError("Failed to recreate target directory after cleanup: " + ec.message());
  std::vector<fs::path> files;
  // Up to here the installed folder is untouched, so a failed unpack or a cancel only has to drop
  // the unpacked copy.
  try {
    files = unpack_tar_archive(archive, incoming);
    env.check_cancelled();
  } catch (...) {
    fs::remove_all(incoming, ec);
    throw;
  }
  std::vector<std::string> carried;
  if (id == "vapoursynth-core") {
    for (std::string_view name : kSharedVapourSynthFolders) {
      carried.emplace_back(name);
      const fs::path kept = folder / name;
      // symlink_status looks at the entry itself, so a link named "plugins" or "lib" does not
      // count as a folder and is not carried over.
      if (!fs::is_directory(fs::symlink_status(kept, ec))) continue;
      // The installed folder wins over one of the same name from the archive. That one has to go
      // first, since a rename onto a folder with content fails.
      fs::remove_all(incoming / name, ec);
      fs::rename(kept, incoming / name, ec);
      if (ec) {
        // The undo renames below write to ec too, so the cause is copied before it is lost.
        const std::error_code cause = ec;
        // The folders already carried over go back before the unpacked copy is dropped.
        for (const auto& back : carried) fs::rename(incoming / back, folder / back, ec);
        fs::remove_all(incoming, ec);
        replace_failure(folder, cause);
      }
    }
  }
  const bool had_folder = fs::exists(fs::symlink_status(folder, ec));
  // Asking for the status of a missing folder can leave "not found" in ec. Without this reset, a
  // first install would be taken for a failed rename below.
  ec.clear();
  // From here until the next rename no folder stands at the target path, so both steps are plain
  // renames rather than copies.
  if (had_folder) fs::rename(folder, previous, ec);
  if (ec) {
    const std::error_code cause = ec;
    for (const auto& back : carried) fs::rename(incoming / back, folder / back, ec);
    fs::remove_all(incoming, ec);
    replace_failure(folder, cause);
  }
  fs::rename(incoming, folder, ec);
  if (ec) {
    const std::error_code cause = ec;
    std::error_code back;
    // The undo runs backwards: the shared folders first return to the old runtime, which still
    // sits at `previous`, and then that runtime returns to its place whole. Its errors go to
    // `back`, and the message reports the cause of the failed swap.
    for (const auto& name : carried) fs::rename(incoming / name, previous / name, back);
    if (had_folder) fs::rename(previous, folder, back);
    fs::remove_all(incoming, back);
    replace_failure(folder, cause);
  }
  // With a SetAside the old folder is handed over together with the names of the shared folders,
  // as those now live in the new one. Otherwise it is deleted here.
  if (aside && had_folder) aside->adopt(id, folder, previous, carried);
  else fs::remove_all(previous, ec);
  // The list still names paths in the unpacked copy, which has just been renamed:
  // "x.tmp.unpack/bin/a" becomes "<folder>/bin/a".
  for (auto& f : files) f = folder / f.lexically_relative(incoming);
  return files;
}

// Moves the unpacked files into the target folder, merging with what is there. A folder of the
// target that is a link is never passed through.
std::vector<fs::path> merge_into(const fs::path& incoming, const fs::path& folder, const std::vector<fs::path>& files) {
  std::vector<fs::path> placed;
  for (const auto& file : files) {
    const fs::path rel = file.lexically_relative(incoming);
    fs::path at = folder;
    for (auto it = rel.begin(); it != rel.end(); ++it) {
      // The last component is the file itself and is handled after the loop. For "a/b/c.dll" the
      // loop checks or creates "a" and "a/b".
      if (std::next(it) == rel.end()) break;
      at /= *it;
      std::error_code ec;
      auto st = fs::symlink_status(at, ec);
      // Checked at every level before going deeper, since a link here would lead the rename
      // outside the target folder.
      if (fs::is_symlink(st)) throw DependencyError("Failed to unpack tar entry: " + rel.string() + " would be written through the link " + path_text(at));
      if (!fs::exists(st)) fs::create_directory(at, ec);
      else if (!fs::is_directory(st)) ec = std::make_error_code(std::errc::not_a_directory);
      if (ec) throw DependencyError("Failed to unpack tar entry: " + rel.string() + ": " + ec.message());
    }
    const fs::path to = folder / rel;
    std::error_code ec;
    // A file never replaces a folder. An existing file of that name is replaced by the rename.
    if (fs::is_directory(fs::symlink_status(to, ec))) ec = std::make_error_code(std::errc::is_a_directory);
    else fs::rename(file, to, ec);
    if (ec) throw DependencyError("Failed to unpack tar entry: " + rel.string() + ": " + ec.message());
    placed.push_back(to);
  }
  return placed;
}

// The file name of a single-file download: the asset named in the address's query when there is
// one (every runtime asset address carries it), else the address's last path segment, else the
// package name.
std::string single_file_name(const DependencyDef& d) {
  if (d.download_url) {
    if (auto parsed = boost::urls::parse_uri(*d.download_url)) {
      auto params = parsed->params();
      auto it = params.find("asset");
      if (it != params.end()) {
        // The parameter value comes percent-decoded, so "a%2Fb.bin" is "a/b.bin" here and the cut
        // below leaves "b.bin". Cutting after decoding keeps an encoded slash out of the file
        // name.
        std::string asset = (*it).value;
        auto slash = asset.find_last_of("/\\");
        if (slash != std::string::npos) asset = asset.substr(slash + 1);
        // An empty name, "." or ".." would point at a folder instead of a file, so the address
        // path is tried next.
        if (!asset.empty() && asset != "." && asset != "..") return asset;
      }
    }
    // Also reached when the address does not parse. ".../net.onnx?v=2" gives "net.onnx", and an
    // address ending in "/" gives an empty name and so the package name.
    std::string url = *d.download_url;
    auto cut = url.find_first_of("?#");
    if (cut != std::string::npos) url = url.substr(0, cut);
    auto slash = url.find_last_of("/\\");
    std::string last = slash == std::string::npos ? url : url.substr(slash + 1);
    if (!last.empty() && last != "." && last != "..") return last;
  }
  return d.package_name;
}

// Installs the wheel found in the unpacked core into the Python runtime with uv, then copies the
// rest of the core into that runtime's home folder. It must run after the core's folder is in
// place, because it reads the wheel from there.
void install_vapoursynth_core(const DependencyEnvironment& env, const fs::path& target) {
  const fs::path wheels = target / "wheel";
  std::error_code ec;
  if (!fs::exists(wheels, ec)) throw DependencyError("vapoursynth-core install is missing wheel directory at " + path_text(wheels));
  std::optional<fs::path> chosen, first;
  fs::directory_iterator it(wheels, ec);
  if (ec) throw DependencyError("Failed to read VapourSynth wheel directory: " + ec.message());
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::string name = text::ascii_lower(it->path().filename().string());
    if (!name.ends_with(".whl") || name.find("win_amd64") == std::string::npos) continue;
    // Directory order is unspecified, so with several matching wheels and no abi3 one, the pick is
    // whichever is listed first.
    if (!first) first = it->path();
    // An abi3 wheel uses Python's stable ABI and so is not bound to a single minor version. It is
    // preferred wherever it appears in the listing.
    if (name.find("abi3") != std::string::npos) {
      chosen = it->path();
      break;
    }
  }
  if (!chosen) chosen = first;
  if (!chosen) throw DependencyError("No compatible VapourSynth wheel found in " + path_text(wheels));
  python_runtime::PythonRuntime runtime = ensure_uv_available(env);
  auto command = python_child(env, runtime);
  // --reinstall makes uv install even when the same version is already present, --no-deps leaves
  // other packages alone, and --python selects the interpreter to install into.
  command.args({"-m", "uv", "pip", "install", "--no-deps", "--reinstall", "--python", runtime.executable.string(),
                chosen->string()});
  process::ChildOutput out;
  try {
    out = process::run_to_completion(std::move(command));
  } catch (const process::ProcessError& e) {
    throw DependencyError(std::string("Failed to launch uv pip for vapoursynth: ") + e.what());
  }
  // Asked before the exit status, so a cancelled run is reported as cancelled and not as a uv
  // failure.
  env.check_cancelled();
  if (!out.status.success()) throw DependencyError("uv pip failed for vapoursynth: " + text::lossy_utf8(out.err));
  python_runtime::PythonRuntime located;
  try {
    located = python_runtime::locate_python_runtime(env.folders);
  } catch (const python_runtime::PythonRuntimeError& e) {
    throw DependencyError(e.what());
  }
  // Merges into the Python home without removing what is there. The "wheel" folder is left out by
  // the copy itself.
  copy_runtime_tree(target, located.home);
  // Removes the file from the Python home only; a copy under `target` stays. A missing file is no
  // error.
  fs::remove(located.home / "VSScriptPython38.dll", ec);
}

}  // namespace

// An id listed here is swapped instead of merged, and as a Binary it is recorded as one folder, so
// both behaviours change together when the list does.
bool is_runtime_folder_dependency(const std::string& id) {
  return id == "vapoursynth-core" || id == "python-runtime" || id == "ffmpeg-runtime";
}

// A target_subdir from the catalog wins over the type. Without one, a Model goes to "models" under
// the root and a PythonPackage to the root itself.
fs::path artifact_target_folder(const fs::path& root, const DependencyDef& d, const package_registry::CatalogTarget& target) {
  if (d.target_subdir) return root / package_registry::expand_platform_placeholders(*d.target_subdir, target);
  switch (d.dependency_type) {
    case DependencyType::VsPlugin: return root / "windows-x86" / "vapoursynth64" / "plugins";
    case DependencyType::Binary: return root / "windows-x86";
    case DependencyType::Model: return root / "models";
    case DependencyType::PythonPackage: return root;
  }
  return root;
}

bool binary_targets_vs_plugins(const DependencyDef& d, const package_registry::CatalogTarget& target) {
  if (d.dependency_type == DependencyType::VsPlugin) return true;
  if (d.dependency_type != DependencyType::Binary) return false;
  if (is_runtime_folder_dependency(d.id) || !d.target_subdir) return false;
  std::string folder = package_registry::expand_platform_placeholders(*d.target_subdir, target);
  // Separators and case are levelled before the search, so "VapourSynth64\Plugins\x" matches as
  // well.
  std::replace(folder.begin(), folder.end(), '\\', '/');
  folder = text::ascii_lower(folder);
  // "plugins" matches anywhere in the path, but "lib" only at its end: "vapoursynth64/lib/x" is
  // recorded as a folder.
  return folder.find("vapoursynth64/plugins") != std::string::npos || folder.ends_with("vapoursynth64/lib");
}

std::size_t remove_appledouble_files(const fs::path& folder) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) throw DependencyError("Failed to inspect extracted directory " + path_text(folder) + ": " + ec.message());
  std::size_t removed = 0;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    // Links are never followed: a "._" name behind a link is not this folder's file.
    auto status = it->symlink_status(ec);
    // An entry whose status cannot be read is passed over, whereas a matching file that cannot be
    // deleted ends the install.
    if (ec) continue;
    std::string name = it->path().filename().string();
    if (fs::is_directory(status)) {
      removed += remove_appledouble_files(it->path());
    } else if (fs::is_regular_file(status) && name.size() >= 2 && name.rfind("._", 0) == 0) {
      std::error_code e;
      fs::remove(it->path(), e);
      if (e)
        throw DependencyError("Failed to remove AppleDouble file from extracted dependency " + path_text(it->path()) + ": " +
                              e.message());
      ++removed;
    }
  }
  return removed;
}

// Calls itself for subfolders and deletes nothing at the destination, so files there without a
// counterpart in the source survive.
void copy_runtime_tree(const fs::path& source, const fs::path& destination) {
  std::error_code ec;
  fs::create_directories(destination, ec);
  if (ec) throw DependencyError("Failed to create runtime destination directory: " + ec.message());
  fs::directory_iterator it(source, ec);
  if (ec) throw DependencyError("Failed to read runtime source directory " + path_text(source) + ": " + ec.message());
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::string name = it->path().filename().string();
    // Applies at every depth and before the type is known, so a plain file named "wheel" is
    // skipped too.
    if ((name.size() >= 2 && name.rfind("._", 0) == 0) || text::ascii_lower(name) == "wheel") continue;
    auto status = it->symlink_status(ec);
    if (ec) continue;
    fs::path to = destination / name;
    if (fs::is_directory(status)) {
      copy_runtime_tree(it->path(), to);
    } else if (fs::is_regular_file(status)) {
      try {
        platform::copy_file_atomically(it->path(), to);
      } catch (const platform::FileStepError& e) {
        throw DependencyError("Failed to copy runtime file " + path_text(it->path()) + " -> " + path_text(to) + ": " + e.cause());
      }
    }
  }
}

std::vector<std::string> install_dependency_artifact(const DependencyEnvironment& env, const fs::path& root,
                                                     const ArtifactContext& context, const DependencyDef& d,
                                                     const package_registry::CatalogTarget& target, const StagedDownload& staged) {
  const fs::path folder = artifact_target_folder(root, d, target);
  std::error_code ec;
  // A runtime folder is created here as well, so on a first install the swap finds an empty folder
  // and treats it as the previous one.
  fs::create_directories(folder, ec);
  if (ec) throw DependencyError("Failed to create target directory: " + ec.message());
  const std::string url = text::ascii_lower(staged.url);
  std::vector<std::string> installed;
  // The whole requested address is tested, query included: "get?asset=x.tar.gz" is unpacked as an
  // archive.
  if (url.ends_with(".tar.gz") || url.ends_with(".tgz") || url.ends_with(".tar")) {
    DependencyInstallProgress p;
    p.package_id = context.package_id;
    p.dependency_id = d.id;
    p.phase = "extracting";
    p.message = "Extracting " + d.display_name;
    p.current = context.current;
    p.total = context.total;
    p.bytes_downloaded = staged.bytes_downloaded;
    p.total_bytes = staged.total_bytes;
    p.bytes_written = staged.bytes_written;
    env.send(p);

    // A zip is refused before anything in the target changes.
    unsigned char magic[4] = {};
    int fd = ::open(staged.path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw DependencyError("Failed to open archive: " + std::error_code(errno, std::system_category()).message());
    (void)!::read(fd, magic, sizeof magic);
    ::close(fd);
    // These are the opening bytes of a zip entry. A file shorter than four bytes leaves zeros in
    // the buffer and does not match.
    if (magic[0] == 0x50 && magic[1] == 0x4B && magic[2] == 0x03 && magic[3] == 0x04)
      throw DependencyError("Unsupported artifact format for " + path_text(staged.path) +
                            " (zip is not supported; expected tar or tar.gz)");
    std::vector<fs::path> files;
    if (is_runtime_folder_dependency(d.id)) {
      files = unpack_runtime_folder(staged.path, folder, d.id, env, context.aside);
    } else {
      fs::create_directories(folder, ec);
      if (ec) throw DependencyError("Failed to create extraction target directory: " + ec.message());
      // Unpacked in the staging folder first: a damaged archive leaves the target untouched.
      const fs::path incoming = fs::path(staged.path).concat(".unpack");
      fs::remove_all(incoming, ec);
      try {
        fs::create_directories(incoming, ec);
        if (ec) throw DependencyError("Failed to create extraction target directory: " + ec.message());
        auto unpacked = unpack_tar_archive(staged.path, incoming);
        // Last chance to cancel before the target changes; the merge itself runs without asking.
        env.check_cancelled();
        files = merge_into(incoming, folder, unpacked);
      } catch (...) {
        fs::remove_all(incoming, ec);
        throw;
      }
      fs::remove_all(incoming, ec);
    }
    // Plug-in folders are shared between packages, so the exact files are recorded. Recording the
    // folder would claim the files of others too.
    if (binary_targets_vs_plugins(d, target)) {
      for (const auto& f : files) installed.push_back(path_text(f));
      if (installed.empty())
        throw DependencyError("Archive for dependency '" + d.id + "' contained no files under " + path_text(folder));
    } else {
      installed.push_back(path_text(folder));
    }
    if (d.dependency_type == DependencyType::Model) {
      // Walks the whole target folder, so the count can include files left by earlier installs.
      std::size_t removed = remove_appledouble_files(folder);
      if (removed > 0) logger()->warn("Removed {} AppleDouble model file(s) from {}", removed, path_text(folder));
    }
    if (d.id == "vs-mlrt-trt-plugin" || d.id == "vs-mlrt-trt-rtx-plugin" || d.id == "vsov-vsmlrt") stage_tensorrt_runtime(env);
    // The new folder is already in place when this runs. If it throws, the old one can only come
    // back through the SetAside in the context.
    if (d.id == "vapoursynth-core") install_vapoursynth_core(env, folder);
  } else {
    const fs::path destination = folder / single_file_name(d);
    try {
      platform::copy_file_atomically(staged.path, destination);
    } catch (const platform::FileStepError& e) {
      throw DependencyError("Failed to move downloaded file into place: " + e.cause() +
                            system_info::full_disk_place(e.error(), folder));
    }
    installed.push_back(path_text(destination));
  }
  // Reached only on success; after a throw the staged file is still there. A failed delete is
  // ignored, since the install itself is complete.
  fs::remove(staged.path, ec);
  return installed;
}

}  // namespace tavro::dependencies
