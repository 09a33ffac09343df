// Baseline: the smallest WebKitGTK window that loads a page whose script posts one message to
// the native side. Prints "MINIMAL_READY <ms>" (time from start to the message) and exits.
// Given a page file (`bench_minimal_webkit page.html`), it shows that page instead, mirrors its
// console to standard output and runs until it is stopped.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <iostream>

static auto start = std::chrono::steady_clock::now();
static bool keep_running = false;

static void on_message(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer) {
  auto ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  std::cout << "MINIMAL_READY " << ms << std::endl;
  if (!keep_running) gtk_main_quit();
}

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1440, 900);
  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  g_signal_connect(ucm, "script-message-received::ready", G_CALLBACK(on_message), nullptr);
  webkit_user_content_manager_register_script_message_handler(ucm, "ready");
  GtkWidget* view = webkit_web_view_new_with_user_content_manager(ucm);
  gtk_container_add(GTK_CONTAINER(window), view);
  if (argc > 1) {
    keep_running = true;
    webkit_settings_set_enable_write_console_messages_to_stdout(webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)), TRUE);
    gchar* uri = g_filename_to_uri(argv[1], nullptr, nullptr);
    if (!uri) {
      std::cerr << "not an absolute path: " << argv[1] << std::endl;
      return 2;
    }
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), uri);
    g_free(uri);
  } else {
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view),
                              "<html><body><p>hello</p><script>window.webkit.messageHandlers.ready.postMessage('up')</script></body></html>",
                              "about:blank");
  }
  gtk_widget_show_all(window);
  gtk_main();
}
