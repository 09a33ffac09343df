/*
 * Binds the three JSON keys of a custom model's classification to the record's members; the
 * generic reader finds this table through RecordTraits::spec(), and only compatibleBackends is not
 * required.
 */
#include "types/custom_model_classification.h"

namespace tavro::types {

namespace {

constexpr json::Field<CustomModelClassification> kCustomModelClassificationFields[] = {
    json::required<&CustomModelClassification::operation_type>("operationType"),
    json::required<&CustomModelClassification::engine>("engine"),
    json::optional_element<&CustomModelClassification::compatible_backends>("compatibleBackends"),
};

}  // namespace

CustomModelClassification read_custom_model_classification(const Json& value) { return json::read_value<CustomModelClassification>(value); }

}  // namespace tavro::types

namespace tavro::json {

// Built on the first call and kept until the program ends, so the returned reference stays valid.
const RecordSpec<types::CustomModelClassification>& RecordTraits<types::CustomModelClassification>::spec() {
  static const RecordSpec<types::CustomModelClassification> spec{"CustomModelClassification", types::kCustomModelClassificationFields};
  return spec;
}

}  // namespace tavro::json
