// The window transport's entry in its own module: GTK and WebKitGTK start here, the rest of the
// application is the executable's.
#include "app/window_module.h"
#include "shell/gtk/notice_dialog.h"
#include "shell/gtk/window_transport.h"

using namespace tavro;

extern "C" __attribute__((visibility("default"))) int tavro_run_window(app::WindowRun* run) {
  return gtk::run_window_transport(run->start, run->argc, run->argv);
}

extern "C" __attribute__((visibility("default"))) int tavro_show_notice(app::NoticeRun* run) {
  return gtk::show_notice_dialog(run->title, run->primary, run->secondary, run->argc, run->argv);
}
