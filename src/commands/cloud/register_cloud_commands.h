// The cloud commands: r2_stream_put_presigned, r2_stream_get_presigned, hash_file_sha256,
// run_modal_cloud and kill_modal_cloud, with the events "modal-started", "modal-stdout",
// "modal-stderr" and "modal-close".
#pragma once

#include "commands/surface/command_table.h"

#include <functional>
#include <ostream>

namespace tavro::cloud_launcher {
struct ModalPythonSearch;
}

namespace tavro::cloud {

// Where the "[Cloud] ..." lines go (standard error unless a test swaps it) and the folders the
// launcher lookups start from (this process's unless a test swaps them).
struct CloudCommandHooks {
  std::function<std::ostream&()> log;
  std::function<cloud_launcher::ModalPythonSearch()> python_search;
};

void register_cloud_commands(surface::CommandTable& table, CloudCommandHooks hooks = {});

}  // namespace tavro::cloud
