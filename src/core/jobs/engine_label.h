// The engine label of a job: the requested engine, with the backend appended in parentheses when
// the engine text does not already name it ("scunet" with "TensorRT" gives "scunet (TensorRT)";
// "scunet-tensorrt" with "TensorRT" stays as it is).
#pragma once

#include <optional>
#include <string>

namespace tavro::jobs {

// Without a detail, the text unchanged; with one, the text when its Unicode lower-case form
// contains the detail's (an empty detail always counts as contained), else text + " (" + detail + ")".
std::string label_with_detail(const std::string& text, const std::optional<std::string>& detail);

}  // namespace tavro::jobs
