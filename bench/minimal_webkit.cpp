// Baseline: the smallest WebKitGTK window that loads a page whose script posts one message to
// the native side. Prints "MINIMAL_READY <ms>" (time from start to the message) and exits.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <iostream>

static auto start = std::chrono::steady_clock::now();

static void on_message(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer) {
  auto ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  std::cout << "MINIMAL_READY " << ms << std::endl;
  gtk_main_quit();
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
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view),
                            "<html><body><p>hello</p><script>window.webkit.messageHandlers.ready.postMessage('up')</script></body></html>",
                            "about:blank");
  gtk_widget_show_all(window);
  gtk_main();
}
