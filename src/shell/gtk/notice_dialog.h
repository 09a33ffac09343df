// A message shown before any window exists, on its own: for a start that cannot open the window.
#pragma once

#include <string>

namespace tavro::gtk {

// Shows a message dialog with `primary` and `secondary` text and an OK button, and returns once
// the user has closed it: 0, or 1 when there is no display to show it on.
int show_notice_dialog(const std::string& title, const std::string& primary, const std::string& secondary, int& argc,
                       char**& argv);

}  // namespace tavro::gtk
