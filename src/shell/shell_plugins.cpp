// The shell's own commands for page script: events, window operations, application facts,
// dialogs, opening links and path helpers.
#include "base/runtime/async_runtime.h"
#include "commands/surface/command_args.h"
#include "platform/known_folders.h"
#include "shell/shell_core.h"

#include <memory>

namespace tavro::shell {

using surface::Json;

namespace {

// Arguments are read with the command texts of every other command: "invalid args `message` for
// command `plugin:dialog|ask`: invalid type: integer `5`, expected a string".
std::string arg_text(const surface::CommandCall& call, const char* key) { return surface::CommandArgs(call).text(key); }

std::string dialog_title(const surface::CommandCall& call) {
  return surface::CommandArgs(call).optional_text("title").value_or("tavro");
}

// The label argument wins when it is a string; with a missing or differently typed one the command
// acts on the window that made the call. The checks come first because operator[] on a const JSON
// object requires the key to exist.
std::string window_label(const surface::CommandCall& call, const PluginContext& ctx) {
  if (call.payload.is_object() && call.payload.contains("label") && call.payload["label"].is_string())
    return call.payload["label"];
  return ctx.caller.window_label;
}

// An engaged optional means failure and its text becomes the rejection; an empty one resolves the
// call with null.
void answer(surface::CommandCall& call, const std::optional<std::string>& error) {
  if (error) call.resolver->reject(*error);
  else call.resolver->resolve(nullptr);
}

bool event_command(const std::string& cmd, surface::CommandCall& call, PluginContext& ctx) {
  if (cmd == "listen" || cmd == "unlisten") {
    // Handlers live in the page; the shell only admits the subscription.
    call.resolver->resolve(cmd == "listen" ? Json(0) : Json(nullptr));
    return true;
  }
  if (cmd == "emit" || cmd == "emit_to") {
    // The name is read before anything is delivered, so an argument error thrown here reaches
    // handle_plugin() with no listener called yet.
    std::string name = arg_text(call, "event");
    Json payload = call.payload.value("payload", Json(nullptr));
    ctx.app.events.deliver_from_page(name, payload);
    ctx.app.events.emit(name, payload);  // other page listeners hear it too
    call.resolver->resolve(nullptr);
    return true;
  }
  return false;
}

// Each branch answers the call itself, and true only says that the name was known: a failed window
// operation is rejected through answer() and still returns true. "title" and "get_all_windows"
// ignore the label and answer from the configured main window.
bool window_command(const std::string& cmd, surface::CommandCall& call, PluginContext& ctx) {
  auto& w = ctx.app.windows;
  std::string label = window_label(call, ctx);
  if (cmd == "minimize") answer(call, w.minimize(label));
  else if (cmd == "maximize") answer(call, w.maximize(label));
  else if (cmd == "unmaximize") answer(call, w.unmaximize(label));
  else if (cmd == "internal_toggle_maximize") answer(call, w.is_maximized(label) ? w.unmaximize(label) : w.maximize(label));
  else if (cmd == "is_maximized") call.resolver->resolve(w.is_maximized(label));
  else if (cmd == "close") answer(call, w.close(label));
  else if (cmd == "start_dragging") answer(call, w.start_dragging(label));
  else if (cmd == "title") call.resolver->resolve(ctx.app.config.main_window().title);
  else if (cmd == "get_all_windows") call.resolver->resolve(Json::array({ctx.app.config.main_window().label}));
  else return false;
  return true;
}

bool app_command(const std::string& cmd, surface::CommandCall& call, PluginContext& ctx) {
  const auto& c = ctx.app.config;
  if (cmd == "version") call.resolver->resolve(c.version);
  else if (cmd == "name") call.resolver->resolve(c.product_name);
  else if (cmd == "identifier") call.resolver->resolve(c.identifier);
  else if (cmd == "shell_version") call.resolver->resolve("1.0.0");
  else if (cmd == "bundle_type") call.resolver->resolve("deb");
  else return false;
  return true;
}

// Takes save from the command name, not from the payload. Fields that are missing or of the wrong
// type are skipped and keep the defaults of FileDialogOptions.
surface::FileDialogOptions dialog_options(const surface::CommandCall& call, bool save) {
  surface::FileDialogOptions o;
  const Json& p = call.payload;
  o.save = save;
  if (p.is_object()) {
    // The fields may be nested or flat: {"options": {"directory": true}} and {"directory": true}
    // give the same result. When "options" is an object, fields beside it are ignored.
    auto opts = p.contains("options") && p["options"].is_object() ? p["options"] : p;
    if (opts.contains("title") && opts["title"].is_string()) o.title = opts["title"];
    if (opts.contains("directory") && opts["directory"].is_boolean()) o.directory = opts["directory"];
    if (opts.contains("defaultPath") && opts["defaultPath"].is_string()) o.default_path = opts["defaultPath"].get<std::string>();
    if (opts.contains("filters") && opts["filters"].is_array())
      for (const auto& f : opts["filters"]) {
        surface::DialogFilter filter;
        if (f.contains("name") && f["name"].is_string()) filter.name = f["name"];
        if (f.contains("extensions") && f["extensions"].is_array())
          for (const auto& e : f["extensions"])
            if (e.is_string()) filter.extensions.push_back(e);
        o.filters.push_back(std::move(filter));
      }
  }
  return o;
}

bool dialog_command(const std::string& cmd, surface::CommandCall& call, PluginContext& ctx) {
  // Names are checked before the call is moved below, because after a false answer handle_plugin()
  // still uses the call to reject it.
  if (cmd != "message" && cmd != "ask" && cmd != "confirm" && cmd != "open" && cmd != "save") return false;
  // Dialogs wait for the user: never on the delivering thread.
  auto shared = std::make_shared<surface::CommandCall>(std::move(call));
  // The PluginContext is a local of handle_plugin() and may be gone when the task runs, so the
  // task keeps a pointer to the AppHandle, which belongs to the ShellCore.
  const surface::AppHandle* app = &ctx.app;
  app->services.runtime.spawn_blocking([shared, cmd, app] {
    auto& c = *shared;
    // Exceptions in the task no longer reach the catch in handle_plugin(), so argument and dialog
    // errors have to be turned into rejections here.
    try {
      if (cmd == "message") {
        app->dialogs.message(dialog_title(c), arg_text(c, "message"));
        c.resolver->resolve(nullptr);
      } else if (cmd == "ask" || cmd == "confirm") {
        c.resolver->resolve(app->dialogs.confirm(dialog_title(c), arg_text(c, "message")));
      } else {
        auto opts = dialog_options(c, cmd == "save");
        auto picked = app->dialogs.pick(opts);
        // No chosen path is an ordinary answer, null, and records no grant.
        if (!picked) {
          c.resolver->resolve(nullptr);
          return;
        }
        // The pick is recorded before the path is sent, so the page cannot use the path ahead of
        // its grant. A folder choice takes precedence over save when both flags are set.
        app->file_access.picked(*picked, opts.directory ? files::Picked::Folder : opts.save ? files::Picked::SavedFile : files::Picked::File);
        c.resolver->resolve(picked->string());
      }
    } catch (const std::exception& e) {
      c.resolver->reject(e.what());
    }
  });
  return true;
}

bool shell_command(const std::string& cmd, surface::CommandCall& call, PluginContext& ctx) {
  if (cmd != "open") return false;
  std::string target = arg_text(call, "path");
  // Links only: page script cannot start programs or open local files through this door.
  bool link = target.rfind("http://", 0) == 0 || target.rfind("https://", 0) == 0 || target.rfind("mailto:", 0) == 0 ||
              target.rfind("tel:", 0) == 0;
  if (!link) {
    call.resolver->reject("Not allowed to open this address: only http, https, mailto and tel links can be opened");
    return true;
  }
  answer(call, ctx.app.opener.open(target));
  return true;
}

// Failures are thrown as exceptions, which handle_plugin() turns into rejections; false is left
// for an unknown command name.
bool path_command(const std::string& cmd, surface::CommandCall& call, PluginContext& ctx) {
  namespace fs = std::filesystem;
  if (cmd == "resolve_directory") {
    std::string dir = arg_text(call, "directory");
    static const std::pair<const char*, const char*> names[] = {
        {"appData", "APPDATA"},   {"appLocalData", "APPLOCALDATA"}, {"appConfig", "APPCONFIG"}, {"appCache", "APPCACHE"},
        {"appLog", "APPLOG"},     {"home", "HOME"},                 {"document", "DOCUMENT"},   {"download", "DOWNLOAD"},
    };
    // Maps the page's name to a variable and the variable to a folder: "appData" becomes
    // "APPDATA", which is looked up in by_variable. A known name whose variable has no entry fails
    // with "unknown path".
    for (const auto& [name, var] : names)
      if (dir == name) {
        auto it = ctx.folders.by_variable.find(var);
        if (it == ctx.folders.by_variable.end()) throw std::runtime_error("unknown path");
        call.resolver->resolve(it->second.string());
        return true;
      }
    if (dir == "temp") {
      call.resolver->resolve(platform::temp_dir().string());
      return true;
    }
    if (dir == "resource") {
      // The application's files lie beside its executable.
      std::error_code ec;
      // The link holds the executable's full path, so "/opt/x/bin/app" answers "/opt/x/bin"
      // whatever the current directory is.
      auto exe = fs::read_symlink("/proc/self/exe", ec);
      if (ec) throw std::runtime_error("cannot locate the application's folder: " + ec.message());
      call.resolver->resolve(exe.parent_path().string());
      return true;
    }
    throw std::runtime_error("unknown base directory: " + dir);
  }
  if (cmd == "join") {
    // An absolute element replaces what was joined before it: "/a" and "b" give "/a/b", but "/a"
    // and "/b" give "/b". Elements that are not strings are skipped, and no elements give an empty
    // text.
    fs::path out;
    if (call.payload.contains("paths") && call.payload["paths"].is_array())
      for (const auto& p : call.payload["paths"])
        if (p.is_string()) out /= p.get<std::string>();
    call.resolver->resolve(out.string());
    return true;
  }
  fs::path p = arg_text(call, "path");
  // "extname" answers without the dot, "gz" for "a.tar.gz", and tests has_extension() first
  // because substr(1) throws on an empty string; ".profile" counts as having none. "normalize"
  // works on the text alone, so "/a/../b" becomes "/b" even if "/a" is a link, while "resolve"
  // first puts a relative path under the process's current directory.
  if (cmd == "basename") call.resolver->resolve(p.filename().string());
  else if (cmd == "dirname") call.resolver->resolve(p.parent_path().string());
  else if (cmd == "extname") call.resolver->resolve(p.has_extension() ? p.extension().string().substr(1) : "");
  else if (cmd == "is_absolute") call.resolver->resolve(p.is_absolute());
  else if (cmd == "normalize") call.resolver->resolve(p.lexically_normal().string());
  else if (cmd == "resolve") call.resolver->resolve(fs::absolute(p).lexically_normal().string());
  else return false;
  return true;
}

}  // namespace

// An unknown namespace answers false, which handle_plugin() turns into a rejection. "fs" has no
// branch because handle_plugin() sends it to run_fs_command() directly.
bool run_plugin_command(const std::string& ns, const std::string& cmd, surface::CommandCall& call, PluginContext& ctx) {
  if (ns == "event") return event_command(cmd, call, ctx);
  if (ns == "window") return window_command(cmd, call, ctx);
  if (ns == "app") return app_command(cmd, call, ctx);
  if (ns == "dialog") return dialog_command(cmd, call, ctx);
  if (ns == "shell") return shell_command(cmd, call, ctx);
  if (ns == "path") return path_command(cmd, call, ctx);
  if (ns == "updater") return run_updater_command(cmd, call, ctx);
  return false;
}

}  // namespace tavro::shell
