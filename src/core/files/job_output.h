// A job's output as the file access model creates it: the output file and its partial file (which
// the job writes first and renames into place, and a stop keeps for a resume) are made as new files
// together (FileAccess::create_output with the partial as companion), so a neighbour at either
// name is never written, renamed or removed: the next free " (2)" name is taken instead.
#pragma once

#include "core/files/file_access.h"

#include <string>
#include <vector>

namespace tavro::files {

// The job's new output for `output_file` reading `inputs`. In a folder still missing (which the job
// makes, so nothing can be there yet) the path is answered as given, its place checked. The output
// and partial files are the application's from their creation, so that the clean-up of a run
// killed meanwhile may act on them and its next run takes them again. A frame-sequence output (a folder the job fills) is answered as given, its place
// checked as a folder's.
NewFile create_job_output(FileAccess& access, const std::string& output_file, const std::vector<std::string>& inputs);

}  // namespace tavro::files
