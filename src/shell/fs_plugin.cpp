// File access for page script: inside the permission scopes (the application's own folders), and
// each operation asks the file access model (core/files/file_access.h) for its kind: reads reach
// also what the user picked and what the application made; a write is the page's own writer
// (FileAccess::page_write: never a picked input, never an output), a removal FileAccess::replace,
// a new folder FileAccess::create_folder.
#include "shell/shell_core.h"
#include "commands/surface/command_args.h"
#include "platform/atomic_file.h"
#include "platform/regular_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>


namespace tavro::shell {

using surface::Json;

namespace fs = std::filesystem;

namespace {

enum class Access { Read, CreateFolder, Write, Remove };

fs::path checked_path(const surface::CommandCall& call, PluginContext& ctx, Access access) {
  if (!call.payload.is_object() || !call.payload.contains("path") || !call.payload["path"].is_string())
    throw std::runtime_error("missing text argument `path`");
  const std::string text = call.payload["path"].get<std::string>();
  // The system's calls end a path at its first NUL, and other control characters have no place in
  // a file name: such a path is refused whole instead of being cut short.
  for (unsigned char c : text)
    if (c < 0x20 || c == 0x7F) {
      char code[8];
      std::snprintf(code, sizeof code, "U+%04X", c);
      throw std::runtime_error("invalid args `path` for command `" + call.name +
                               "`: a path or name must not contain control characters (found " + code + ")");
    }
  fs::path raw = text;
  std::error_code ec;
  // Links are followed before the scope check, so a link cannot lead out of an allowed folder.
  fs::path canonical = fs::weakly_canonical(raw, ec);
  bool ok = !ec && raw.is_absolute() && config::path_in_scopes(ctx.admission.scopes, canonical, ctx.folders);
  if (!ok && access == Access::Read && !ec) ok = ctx.grants.allows(canonical);
  // The back end's records are its alone, and so are the folders that hold them.
  if (ok && ctx.grants.protects(canonical, access == Access::Write || access == Access::Remove)) ok = false;
  if (ok && access != Access::Read) {
    try {
      if (access == Access::CreateFolder) ctx.grants.create_folder(text);
      else if (access == Access::Write) ctx.grants.page_write(text);
      else ctx.grants.replace(std::string_view(text).substr(0, text.find_last_not_of('/') + 1));
    } catch (const std::exception&) {
      ok = false;
    }
  }
  if (!ok) throw std::runtime_error("forbidden path: " + raw.string());
  return canonical;
}

bool recursive(const surface::CommandCall& call) {
  return surface::CommandArgs(call).optional_boolean("recursive").value_or(false);
}

Json stat_record(const fs::path& p) {
  std::error_code ec;
  auto st = fs::symlink_status(p, ec);
  if (ec || st.type() == fs::file_type::not_found) throw std::runtime_error("No such file or directory: " + p.string());
  bool is_file = fs::is_regular_file(p, ec);
  Json out{{"isFile", is_file}, {"isDirectory", fs::is_directory(p, ec)}, {"isSymlink", fs::is_symlink(st)}};
  out["size"] = is_file ? static_cast<std::uint64_t>(fs::file_size(p, ec)) : 0;
  auto mtime = fs::last_write_time(p, ec);
  if (!ec) {
    auto sys = std::chrono::file_clock::to_sys(mtime);
    out["mtime"] = std::chrono::duration_cast<std::chrono::milliseconds>(sys.time_since_epoch()).count();
  } else {
    out["mtime"] = nullptr;
  }
  return out;
}

}  // namespace

bool run_fs_command(const std::string& cmd, surface::CommandCall& call, PluginContext& ctx) {
  auto& r = *call.resolver;
  std::error_code ec;
  if (cmd == "exists") {
    r.resolve(fs::exists(checked_path(call, ctx, Access::Read), ec));
  } else if (cmd == "stat" || cmd == "lstat") {
    r.resolve(stat_record(checked_path(call, ctx, Access::Read)));
  } else if (cmd == "read_text_file" || cmd == "read_file") {
    auto p = checked_path(call, ctx, Access::Read);
    // A named pipe or a device would hold the delivering thread: only regular files are read.
    std::optional<std::string> kind;
    int fd = platform::open_regular(p, O_RDONLY, 0, ec, &kind);
    if (fd < 0) {
      if (kind) throw std::runtime_error("failed to open file " + platform::not_regular_text(p, *kind));
      throw std::runtime_error("failed to open file " + p.string() + ": " + ec.message());
    }
    std::string text;
    char buf[1 << 16];
    for (;;) {
      ssize_t n = ::read(fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      text.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    r.resolve(text);
  } else if (cmd == "write_text_file" || cmd == "write_file") {
    auto p = checked_path(call, ctx, Access::Write);
    const Json& data = call.payload.contains("data") ? call.payload["data"] : call.payload["contents"];
    if (!data.is_string()) throw std::runtime_error("missing text argument `data`");
    // Written under a temporary name and renamed, so a reader never sees half a file and a
    // failed write leaves the earlier file whole.
    try {
      platform::write_file_atomically(p, data.get<std::string>());
    } catch (const platform::FileStepError& e) {
      throw std::runtime_error("failed to write file " + p.string() + ": " + e.cause());
    }
    r.resolve(nullptr);
  } else if (cmd == "mkdir") {
    auto p = checked_path(call, ctx, Access::CreateFolder);
    if (recursive(call)) fs::create_directories(p, ec);
    else fs::create_directory(p, ec);
    if (ec) throw std::runtime_error("failed to create directory " + p.string() + ": " + ec.message());
    r.resolve(nullptr);
  } else if (cmd == "remove") {
    auto p = checked_path(call, ctx, Access::Remove);
    if (recursive(call)) fs::remove_all(p, ec);
    else fs::remove(p, ec);
    if (ec) throw std::runtime_error("failed to remove " + p.string() + ": " + ec.message());
    r.resolve(nullptr);
  } else if (cmd == "read_dir") {
    auto p = checked_path(call, ctx, Access::Read);
    Json entries = Json::array();
    for (auto& e : fs::directory_iterator(p, ec))
      entries.push_back({{"name", e.path().filename().string()},
                         {"isDirectory", e.is_directory()},
                         {"isFile", e.is_regular_file()},
                         {"isSymlink", e.is_symlink()}});
    if (ec) throw std::runtime_error("failed to read directory " + p.string() + ": " + ec.message());
    r.resolve(entries);
  } else {
    return false;
  }
  return true;
}

}  // namespace tavro::shell
