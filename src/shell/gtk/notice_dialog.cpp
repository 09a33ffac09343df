/*
 * Runs before any other GTK use: it initialises the toolkit, then blocks in the dialog's own
 * nested loop, so no main loop is needed.
 */
#include "shell/gtk/notice_dialog.h"

#include <gtk/gtk.h>

namespace tavro::gtk {

int show_notice_dialog(const std::string& title, const std::string& primary, const std::string& secondary, int& argc,
                       char**& argv) {
  if (!gtk_init_check(&argc, &argv)) return 1;
  // The fixed "%s" format keeps a percent sign in the text literal.
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_INFO, GTK_BUTTONS_OK, "%s", primary.c_str());
  if (!secondary.empty()) gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", secondary.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  while (gtk_events_pending()) gtk_main_iteration();
  return 0;
}

}  // namespace tavro::gtk
