// The steps that run once the shell is ready and before it handles any call.
#pragma once

#include "shell/app_handle.h"

namespace tavro::app {

void setup_app(const shell::AppHandle& app);

}  // namespace tavro::app
