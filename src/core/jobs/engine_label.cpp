/*
 * Compares lower-case copies of label and detail, while the label returned keeps the letter case
 * of its inputs.
 */
#include "core/jobs/engine_label.h"

#include "core/models/text_case.h"

namespace tavro::jobs {

std::string label_with_detail(const std::string& text, const std::optional<std::string>& detail) {
  if (!detail) return text;
  if (models::unicode_lower(text).find(models::unicode_lower(*detail)) != std::string::npos) return text;
  return text + " (" + *detail + ")";
}

}  // namespace tavro::jobs
