#include "shell/gtk/gtk_shell.h"
#include "base/env_overrides.h"
#include "base/runtime/whole_line.h"

#include "config/app_config.h"
#include "shell/asset_server.h"
#include "shell/shell_shim.h"
#include "shell/call_message.h"

#include <gtk/gtk.h>
#include <gdk/gdkx.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <future>
#include <mutex>
#include <sstream>
#include <utility>
#include <vector>

namespace tavro::gtk {

std::string smoke_check_source();
std::string smoke_probe_source();
std::string frame_probe_source();

namespace {

using Json = nlohmann::ordered_json;

struct MainThreadTask {
  std::function<void()> fn;
  std::promise<void> done;
};

gboolean run_task(gpointer data) {
  auto* task = static_cast<MainThreadTask*>(data);
  try {
    task->fn();
    task->done.set_value();
  } catch (...) {
    task->done.set_exception(std::current_exception());
  }
  return G_SOURCE_REMOVE;
}

}  // namespace

void run_on_main_thread(std::function<void()> fn) {
  if (g_main_context_is_owner(g_main_context_default())) {
    fn();
    return;
  }
  MainThreadTask task{std::move(fn), {}};
  auto fut = task.done.get_future();
  g_main_context_invoke(nullptr, run_task, &task);
  fut.get();
}

struct GtkShell::Impl : surface::WindowOps, surface::Dialogs, surface::Opener {
  shell::ShellCore& core;
  const config::EmbeddedAssetTable& assets;
  Hooks hooks;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  bool exit_requested = false;
  std::mutex events_mutex;
  std::deque<std::string> pending_scripts;
  bool flush_scheduled = false;
  // The page is shown once the first document's scripts have run: before that it has nothing to
  // show. Until then an opaque cover lies over the view, which stays mapped and visible all along:
  // a view that was hidden keeps WebKit's frame clock throttled long after it is shown again.
  GtkWidget* cover = nullptr;
  bool page_painted = false;
  guint page_paint_limit = 0;
  guint unseen_report = 0;
  // Smoke-test mode: the first reply handed back to the page is reported on standard output.
  bool smoke = false;
  std::atomic<bool> first_reply_sent{false};

  static constexpr guint kUnseenReportDelayMs = 250;

  Impl(shell::ShellCore& c, const config::EmbeddedAssetTable& a, Hooks h) : core(c), assets(a), hooks(std::move(h)) {}

  // --- window operations (any thread) ---
  std::optional<std::string> on_window(const std::string& label, std::function<void(GtkWindow*)> op) {
    if (label != "main") return "window not found: " + label;
    run_on_main_thread([&] { op(GTK_WINDOW(window)); });
    return std::nullopt;
  }
  std::optional<std::string> close(const std::string& label) override {
    if (label != "main") return "window not found: " + label;
    schedule_exit();
    return std::nullopt;
  }
  std::optional<std::string> minimize(const std::string& label) override { return on_window(label, gtk_window_iconify); }
  std::optional<std::string> maximize(const std::string& label) override { return on_window(label, gtk_window_maximize); }
  std::optional<std::string> unmaximize(const std::string& label) override { return on_window(label, gtk_window_unmaximize); }
  bool is_maximized(const std::string& label) override {
    bool result = false;
    if (label == "main") run_on_main_thread([&] { result = gtk_window_is_maximized(GTK_WINDOW(window)); });
    return result;
  }
  std::optional<std::string> start_dragging(const std::string& label) override {
    return on_window(label, [](GtkWindow* w) {
      GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
      GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
      if (!pointer) return;
      gint x = 0, y = 0;
      gdk_device_get_position(pointer, nullptr, &x, &y);
      gtk_window_begin_move_drag(w, 1, x, y, GDK_CURRENT_TIME);
    });
  }
  bool exists(const std::string& label) override { return label == "main" && window; }
  std::optional<std::string> present(const std::string& label) override {
    if (label != "main") return "window not found: " + label;
    g_idle_add([](gpointer self) -> gboolean {
      GtkWindow* w = GTK_WINDOW(static_cast<Impl*>(self)->window);
      // Window managers that keep new windows from taking the focus judge a request by its time:
      // on X11 it carries the server's current time.
      GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w));
      if (gdk && GDK_IS_X11_WINDOW(gdk)) gtk_window_present_with_time(w, gdk_x11_get_server_time(gdk));
      else gtk_window_present(w);
      return G_SOURCE_REMOVE;
    }, this);
    return std::nullopt;
  }

  // --- dialogs (callers wait on other threads) ---
  std::optional<std::filesystem::path> pick(const surface::FileDialogOptions& o) override {
    std::optional<std::filesystem::path> result;
    run_on_main_thread([&] {
      GtkFileChooserAction action = o.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                : (o.save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN);
      GtkFileChooserNative* d = gtk_file_chooser_native_new(o.title.empty() ? nullptr : o.title.c_str(), GTK_WINDOW(window),
                                                            action, nullptr, nullptr);
      for (const auto& f : o.filters) {
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, f.name.c_str());
        for (const auto& ext : f.extensions) gtk_file_filter_add_pattern(filter, ("*." + ext).c_str());
        gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(d), filter);
      }
      if (o.default_path) gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(d), o.default_path->c_str());
      if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(d)) == GTK_RESPONSE_ACCEPT) {
        char* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(d));
        if (name) result = std::filesystem::path(name);
        g_free(name);
      }
      g_object_unref(d);
    });
    return result;
  }
  int message_dialog(const std::string& title, const std::string& text, GtkButtonsType buttons) {
    int response = 0;
    run_on_main_thread([&] {
      GtkWidget* d = gtk_message_dialog_new(GTK_WINDOW(window), GTK_DIALOG_MODAL, GTK_MESSAGE_INFO, buttons, "%s", text.c_str());
      gtk_window_set_title(GTK_WINDOW(d), title.c_str());
      response = gtk_dialog_run(GTK_DIALOG(d));
      gtk_widget_destroy(d);
    });
    return response;
  }
  void message(const std::string& title, const std::string& text) override { message_dialog(title, text, GTK_BUTTONS_OK); }
  bool confirm(const std::string& title, const std::string& text) override {
    return message_dialog(title, text, GTK_BUTTONS_OK_CANCEL) == GTK_RESPONSE_OK;
  }

  // --- opener ---
  std::optional<std::string> open(const std::string& target) override {
    std::optional<std::string> error;
    run_on_main_thread([&] {
      std::string uri = target;
      if (!target.empty() && target.front() == '/') {
        gchar* u = g_filename_to_uri(target.c_str(), nullptr, nullptr);
        if (u) uri = u;
        g_free(u);
      }
      GError* err = nullptr;
      if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &err)) {
        error = err ? err->message : "no application can open this address";
        if (err) g_error_free(err);
      }
    });
    return error;
  }

  // --- exit ---
  // Asks the main loop to run the exit path. The request goes ahead of drawing and of the page's
  // traffic: a default-idle source can wait for ever behind a busy window (an animation on a loaded
  // machine), and then a termination signal would end nothing.
  void schedule_exit() {
    g_idle_add_full(G_PRIORITY_HIGH, [](gpointer self) -> gboolean { static_cast<Impl*>(self)->request_exit(); return G_SOURCE_REMOVE; },
                    this, nullptr);
  }
  void request_exit() {
    if (exit_requested) return;
    exit_requested = true;
    if (hooks.on_exit_requested) hooks.on_exit_requested();
    gtk_main_quit();
  }

  // --- events ---
  void deliver_event(const std::string& name, const Json& payload) {
    std::string script = "window.__TAVRO_SHELL_INTERNALS__&&window.__TAVRO_SHELL_INTERNALS__.onEvent(" + Json(name).dump() +
                         "," + payload.dump(-1, ' ', false, Json::error_handler_t::replace) + ");";
    std::lock_guard lock(events_mutex);
    pending_scripts.push_back(std::move(script));
    if (!flush_scheduled) {
      flush_scheduled = true;
      g_idle_add_full(G_PRIORITY_DEFAULT, [](gpointer self) -> gboolean { static_cast<Impl*>(self)->flush_events(); return G_SOURCE_REMOVE; }, this, nullptr);
    }
  }
  void flush_events() {
    std::deque<std::string> scripts;
    {
      std::lock_guard lock(events_mutex);
      scripts.swap(pending_scripts);
      flush_scheduled = false;
    }
    for (const auto& s : scripts)
      webkit_web_view_evaluate_javascript(view, s.c_str(), static_cast<gssize>(s.size()), nullptr, nullptr, nullptr, nullptr, nullptr);
  }

  // --- file drops ---
  // WebKit asks for a drag's data when the drag enters the view and does not ask again for the
  // drop, so the files of the drag's last data are kept until its drop (or a later drag's data).
  // A drop whose data has not arrived yet takes it when it does.
  struct DragFiles {
    GdkDragContext* context = nullptr;  // held while kept
    std::vector<std::string> paths;
  };
  DragFiles drag_files;
  GdkDragContext* dropping = nullptr;  // a drop still waiting for its data (not held)

  static std::vector<std::string> paths_of(GtkSelectionData* selection) {
    std::vector<std::string> paths;
    gchar** uris = gtk_selection_data_get_uris(selection);
    if (!uris) return paths;
    for (gchar** uri = uris; *uri; ++uri) {
      gchar* file = g_filename_from_uri(*uri, nullptr, nullptr);
      if (!file) continue;
      paths.emplace_back(file);
      g_free(file);
    }
    g_strfreev(uris);
    return paths;
  }
  void keep_drag_files(GdkDragContext* context, std::vector<std::string> paths) {
    if (drag_files.context != context) {
      forget_drag_files();
      drag_files.context = GDK_DRAG_CONTEXT(g_object_ref(context));
    }
    drag_files.paths = std::move(paths);
  }
  void forget_drag_files() {
    if (drag_files.context) g_object_unref(drag_files.context);
    drag_files = {};
  }
  void on_data(GdkDragContext* context, GtkSelectionData* selection) {
    auto paths = paths_of(selection);
    if (dropping == context) {
      dropping = nullptr;
      forget_drag_files();
      take_dropped(std::move(paths));
    } else {
      keep_drag_files(context, std::move(paths));
    }
  }
  void on_drop(GdkDragContext* context) {
    if (drag_files.context == context) {
      auto paths = std::move(drag_files.paths);
      forget_drag_files();
      take_dropped(std::move(paths));
    } else {
      dropping = context;
    }
  }
  // Files dropped on the window: granted for reading, as a picked file is, and handed to the page
  // as "file-dropped" {paths}.
  void take_dropped(std::vector<std::string> files) {
    Json paths = Json::array();
    for (auto& file : files) {
      core.file_access().picked(file, files::Picked::File);
      paths.push_back(std::move(file));
    }
    if (!paths.empty() && page_is_ours()) deliver_event("file-dropped", Json{{"paths", std::move(paths)}});
  }

  void paint_page() {
    if (page_painted) return;
    page_painted = true;
    if (page_paint_limit) g_source_remove(page_paint_limit);
    page_paint_limit = 0;
    if (!smoke) return uncover();
    // Smoke-test mode reads the window's pixels under the cover first: a read of the whole window
    // that holds the main thread for tens of milliseconds. The page's first commands go out as
    // its scripts end, so the read waits a moment and then for a main loop with nothing else to
    // do, and holds none of them up.
    unseen_report = g_timeout_add_full(G_PRIORITY_LOW, kUnseenReportDelayMs, [](gpointer data) -> gboolean {
      auto* self = static_cast<Impl*>(data);
      self->unseen_report = 0;
      self->report_unseen();
      self->uncover();
      return G_SOURCE_REMOVE;
    }, this, nullptr);
  }
  void uncover() {
    if (cover) gtk_widget_destroy(cover);
    cover = nullptr;
  }

  // Smoke-test mode: whether the window showed any of the page before its scripts had run, read
  // from the window's pixels (a cover over the page leaves them all one colour).
  void report_unseen() {
    GdkWindow* w = gtk_widget_get_window(window);
    bool uniform = false;
    if (GdkPixbuf* shot = w ? gdk_pixbuf_get_from_window(w, 0, 0, gdk_window_get_width(w), gdk_window_get_height(w)) : nullptr) {
      const int n = gdk_pixbuf_get_n_channels(shot), stride = gdk_pixbuf_get_rowstride(shot);
      const int width = gdk_pixbuf_get_width(shot), height = gdk_pixbuf_get_height(shot);
      const guchar* px = gdk_pixbuf_get_pixels(shot);
      uniform = true;
      for (int y = 0; y < height && uniform; ++y)
        for (int x = 0; x < width && uniform; ++x)
          for (int c = 0; c < 3; ++c)
            if (px[y * stride + x * n + c] != px[c]) { uniform = false; break; }
      g_object_unref(shot);
    }
    std::printf("TAVRO_SMOKE_UNSEEN_DURING_SCRIPTS %s\n", uniform ? "yes" : "no");
    std::fflush(stdout);
  }

  bool page_is_ours() const {
    const char* uri = webkit_web_view_get_uri(view);
    return uri && std::string_view(uri).starts_with(std::string(config::kAppOrigin) + "/");
  }
};

namespace {

using Impl = GtkShell::Impl;

void finish(WebKitURISchemeRequest* request, int status, const std::string& type, std::string body,
            const std::optional<std::string>& csp) {
  auto* copy = new std::string(std::move(body));
  GBytes* bytes = g_bytes_new_with_free_func(copy->data(), copy->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, copy);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
  webkit_uri_scheme_response_set_content_type(response, type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  if (csp) soup_message_headers_append(headers, "Content-Security-Policy", csp->c_str());
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", config::kAppOrigin);
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

void on_app_scheme(WebKitURISchemeRequest* request, gpointer data) {
  auto* self = static_cast<Impl*>(data);
  const char* path = webkit_uri_scheme_request_get_path(request);
  shell::AssetResponse r = shell::serve_asset(self->assets, self->core.app().config.csp, path ? path : "/");
  finish(request, r.status, r.content_type, std::move(r.body), r.csp);
}

void on_asset_scheme(WebKitURISchemeRequest* request, gpointer data) {
  auto* self = static_cast<Impl*>(data);
  const char* raw = webkit_uri_scheme_request_get_path(request);
  std::string file = text::percent_decode(raw && *raw == '/' ? raw + 1 : (raw ? raw : ""));
  std::filesystem::path p(file);
  if (!p.is_absolute() || !self->core.asset_allowed(p)) return finish(request, 403, "text/plain", "forbidden path", std::nullopt);
  std::ifstream in(std::filesystem::weakly_canonical(p), std::ios::binary);
  if (!in) return finish(request, 404, "text/plain", "not found", std::nullopt);
  std::ostringstream ss;
  ss << in.rdbuf();
  finish(request, 200, shell::content_type_for(file), ss.str(), std::nullopt);
}

class ScriptReplyResolver final : public surface::Resolver {
 public:
  ScriptReplyResolver(WebKitScriptMessageReply* reply, JSCContext* ctx, std::atomic<bool>* report_first)
      : reply_(webkit_script_message_reply_ref(reply)), ctx_(JSC_CONTEXT(g_object_ref(ctx))), report_first_(report_first) {}
  ~ScriptReplyResolver() override {
    if (!answered()) reject("The command ended without an answer");
    auto* reply = reply_;
    auto* ctx = ctx_;
    g_idle_add([](gpointer p) -> gboolean { g_object_unref(p); return G_SOURCE_REMOVE; }, ctx);
    g_idle_add([](gpointer p) -> gboolean { webkit_script_message_reply_unref(static_cast<WebKitScriptMessageReply*>(p)); return G_SOURCE_REMOVE; }, reply);
  }

 protected:
  void deliver(bool ok, Json value) override {
    Json envelope{{"ok", ok}};
    envelope[ok ? "value" : "error"] = std::move(value);
    auto* text = new std::string(envelope.dump(-1, ' ', false, Json::error_handler_t::replace));
    struct Delivery {
      WebKitScriptMessageReply* reply;
      JSCContext* ctx;
      std::string* text;
      std::atomic<bool>* report_first;
    };
    auto* d = new Delivery{webkit_script_message_reply_ref(reply_), JSC_CONTEXT(g_object_ref(ctx_)), text, report_first_};
    // On the main thread (an inline command) the reply goes out at once; else the main loop sends it.
    g_main_context_invoke(nullptr, [](gpointer p) -> gboolean {
      auto* d = static_cast<Delivery*>(p);
      JSCValue* v = jsc_value_new_string(d->ctx, d->text->c_str());
      webkit_script_message_reply_return_value(d->reply, v);
      g_object_unref(v);
      if (d->report_first && !d->report_first->exchange(true)) runtime::write_whole_line(stdout, "TAVRO_SMOKE_FIRST_REPLY");
      webkit_script_message_reply_unref(d->reply);
      g_object_unref(d->ctx);
      delete d->text;
      delete d;
      return G_SOURCE_REMOVE;
    }, d);
  }

 private:
  WebKitScriptMessageReply* reply_;
  JSCContext* ctx_;
  std::atomic<bool>* report_first_;
};

gboolean on_ipc_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
  auto* self = static_cast<Impl*>(data);
  surface::CommandCall call;
  call.resolver = std::make_shared<ScriptReplyResolver>(reply, jsc_value_get_context(value),
                                                        self->smoke ? &self->first_reply_sent : nullptr);
  char* text = jsc_value_is_string(value) ? jsc_value_to_string(value) : nullptr;
  Json msg = text ? shell::parse_call_message(text) : Json();
  g_free(text);
  if (!msg.is_object() || !msg.contains("cmd") || !msg["cmd"].is_string()) {
    call.resolver->reject("invalid message: expected {\"cmd\", \"payload\"}");
    return TRUE;
  }
  call.name = msg["cmd"];
  call.window = "main";
  if (msg.contains("bytes") && msg["bytes"].is_string()) {
    gsize len = 0;
    guchar* raw = g_base64_decode(msg["bytes"].get<std::string>().c_str(), &len);
    call.bytes = std::string(reinterpret_cast<char*>(raw), len);
    g_free(raw);
  } else if (msg.contains("payload") && !msg["payload"].is_null()) {
    call.payload = msg["payload"];
  }
  config::CallerInfo caller{"main", self->page_is_ours()};
  // Inline commands are answered here on the main thread; the rest go to the IPC thread.
  if (self->core.deliver_inline(call, caller)) return TRUE;
  self->core.submit(std::move(call), std::move(caller));
  return TRUE;
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data) {
  auto* self = static_cast<Impl*>(data);
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) return FALSE;
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  std::string target = uri ? uri : "";
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && target.starts_with(std::string(config::kAppOrigin) + "/")) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  webkit_policy_decision_ignore(decision);
  if (target.starts_with("http://") || target.starts_with("https://") || target.starts_with("mailto:") || target.starts_with("tel:"))
    self->open(target);
  return TRUE;
}

// Both run before WebKit's own handlers, which still see the drag and the drop.
gboolean on_drag_drop(GtkWidget*, GdkDragContext* context, gint, gint, guint, gpointer data) {
  static_cast<Impl*>(data)->on_drop(context);
  return FALSE;
}

void on_drag_data_received(GtkWidget*, GdkDragContext* context, gint, gint, GtkSelectionData* selection, guint, guint, gpointer data) {
  static_cast<Impl*>(data)->on_data(context, selection);
}

// Posted once the page's document has been parsed and its scripts have run.
constexpr const char* kPageStartedSource =
    "window.webkit.messageHandlers.pageStarted&&window.webkit.messageHandlers.pageStarted.postMessage(null);";

// How long the window waits for the page's scripts before it paints the page anyway (a document
// that never reaches its end); a page normally gets there well within a second.
constexpr guint kPagePaintLimitMs = 5000;

void on_page_started(WebKitUserContentManager*, JSCValue*, gpointer data) { static_cast<Impl*>(data)->paint_page(); }

// A failed load or a lost web process shows what the view has.
gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer data) {
  static_cast<Impl*>(data)->paint_page();
  return FALSE;
}

void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
  static_cast<Impl*>(data)->paint_page();
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  static_cast<Impl*>(data)->request_exit();
  return TRUE;
}

}  // namespace

GtkShell::GtkShell(shell::ShellCore& core, const config::EmbeddedAssetTable& assets, Hooks hooks)
    : impl_(std::make_unique<Impl>(core, assets, std::move(hooks))) {
  auto* self = impl_.get();
  const auto& cfg = core.app().config.main_window();
  g_set_prgname(core.app().config.identifier.c_str());

  WebKitWebsiteDataManager* data_manager = nullptr;
  if (auto base = core.folders().by_variable.find("APPDATA"); base != core.folders().by_variable.end()) {
    std::string data_dir = (base->second / "webview").string();
    std::string cache_dir = (base->second / "webview-cache").string();
    data_manager = webkit_website_data_manager_new("base-data-directory", data_dir.c_str(), "base-cache-directory",
                                                   cache_dir.c_str(), nullptr);
  }
  WebKitWebContext* context = data_manager ? webkit_web_context_new_with_website_data_manager(data_manager) : webkit_web_context_new();
  if (data_manager) g_object_unref(data_manager);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  for (const char* scheme : {config::kAppScheme, "asset"}) {
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
  }
  webkit_web_context_register_uri_scheme(context, config::kAppScheme, on_app_scheme, self, nullptr);
  webkit_web_context_register_uri_scheme(context, "asset", on_asset_scheme, self, nullptr);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  std::string shim = shell::shell_shim_source("webkit");
  WebKitUserScript* script = webkit_user_script_new(shim.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  WebKitUserScript* started = webkit_user_script_new(kPageStartedSource, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                     WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, started);
  webkit_user_script_unref(started);
  const bool smoke = base::env_flag(base::EnvVar::SmokeTest);
  self->smoke = smoke;
  if (smoke) {
    // The probe goes right after the shell script, at document start; the self-check once the
    // document has been parsed.
    const std::pair<std::string, WebKitUserScriptInjectionTime> checks[] = {
        {smoke_probe_source(), WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START},
        {smoke_check_source(), WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END},
    };
    for (const auto& [source, when] : checks) {
      WebKitUserScript* s =
          webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, when, nullptr, nullptr);
      webkit_user_content_manager_add_script(content, s);
      webkit_user_script_unref(s);
    }
  }
  const bool frame_probe = base::env_flag(base::EnvVar::FrameProbe);
  if (frame_probe) {
    std::string source = frame_probe_source();
    WebKitUserScript* s = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                 WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, s);
    webkit_user_script_unref(s);
  }
  g_signal_connect(content, "script-message-received::pageStarted", G_CALLBACK(on_page_started), self);
  webkit_user_content_manager_register_script_message_handler(content, "pageStarted");
  g_signal_connect(content, "script-message-with-reply-received::ipc", G_CALLBACK(on_ipc_message), self);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "ipc", nullptr);

  self->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
  g_object_unref(content);
  g_object_unref(context);
  WebKitSettings* settings = webkit_web_view_get_settings(self->view);
  webkit_settings_set_enable_developer_extras(settings, cfg.devtools);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, smoke || frame_probe);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  g_signal_connect(self->view, "decide-policy", G_CALLBACK(on_decide_policy), self);
  g_signal_connect(self->view, "drag-drop", G_CALLBACK(on_drag_drop), self);
  g_signal_connect(self->view, "drag-data-received", G_CALLBACK(on_drag_data_received), self);
  g_signal_connect(self->view, "load-failed", G_CALLBACK(on_load_failed), self);
  g_signal_connect(self->view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), self);
  g_signal_connect(self->view, "create", G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction*, gpointer) -> GtkWidget* { return nullptr; }), nullptr);

  self->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* win = GTK_WINDOW(self->window);
  gtk_window_set_title(win, cfg.title.c_str());
  gtk_window_set_default_size(win, cfg.width, cfg.height);
  gtk_window_set_resizable(win, cfg.resizable);
  gtk_window_set_decorated(win, cfg.decorations);
  if (cfg.transparent) {
    GdkScreen* screen = gtk_widget_get_screen(self->window);
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(self->window, visual);
    gtk_widget_set_app_paintable(self->window, TRUE);
    GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(self->view, &clear);
  }
  // The cover paints the window's background over the view until the page is shown.
  GtkWidget* overlay = gtk_overlay_new();
  gtk_container_add(GTK_CONTAINER(overlay), GTK_WIDGET(self->view));
  self->cover = gtk_event_box_new();
  g_signal_connect(self->cover, "draw", G_CALLBACK(+[](GtkWidget* w, cairo_t* cr, gpointer) -> gboolean {
    gtk_render_background(gtk_widget_get_style_context(gtk_widget_get_toplevel(w)), cr, 0, 0, gtk_widget_get_allocated_width(w), gtk_widget_get_allocated_height(w));
    return TRUE;
  }), nullptr);
  gtk_overlay_add_overlay(GTK_OVERLAY(overlay), self->cover);
  // Under the opaque cover the view's frames are not seen: drawing them would only keep this
  // thread (which answers the page's calls) busy while the page starts.
  g_signal_connect(self->view, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t*, gpointer data) -> gboolean {
    return static_cast<Impl*>(data)->cover != nullptr;
  }), self);
  gtk_container_add(GTK_CONTAINER(self->window), overlay);
  g_signal_connect(self->window, "delete-event", G_CALLBACK(on_delete), self);
}

GtkShell::~GtkShell() {
  if (impl_->page_paint_limit) g_source_remove(impl_->page_paint_limit);
  if (impl_->unseen_report) g_source_remove(impl_->unseen_report);
  impl_->forget_drag_files();
}

surface::WindowOps& GtkShell::windows() { return *impl_; }
surface::Dialogs& GtkShell::dialogs() { return *impl_; }
surface::Opener& GtkShell::opener() { return *impl_; }

void GtkShell::deliver_event(const std::string& name, const nlohmann::ordered_json& payload) { impl_->deliver_event(name, payload); }

void GtkShell::start() {
  const auto& cfg = impl_->core.app().config.main_window();
  std::string start = std::string(config::kAppOrigin) + "/" + cfg.url;
  webkit_web_view_load_uri(impl_->view, start.c_str());
  gtk_widget_show_all(impl_->window);
  // The web process takes a few hundred milliseconds to start, and this thread waits for its first
  // request meanwhile: the start page is served once now (the answer thrown away), so that the
  // page's first request finds the asset path warm (its first fresh nonce loads the crypto library,
  // which is opened on first use: milliseconds).
  (void)shell::serve_asset(impl_->assets, impl_->core.app().config.csp, cfg.url);
  impl_->page_paint_limit = g_timeout_add(kPagePaintLimitMs, [](gpointer data) -> gboolean {
    auto* self = static_cast<Impl*>(data);
    self->page_paint_limit = 0;
    self->paint_page();
    return G_SOURCE_REMOVE;
  }, impl_.get());
}

void GtkShell::run() { gtk_main(); }

void GtkShell::quit() {
  impl_->schedule_exit();
}

}  // namespace tavro::gtk
