#pragma once

// Template values from and to parsed JSON (nlohmann). Kept apart from Value.hpp so that only the
// callers that hold JSON include the JSON headers.

#include <nlohmann/json_fwd.hpp>

#include "KitLocalLMTemplate/Value.hpp"

namespace kivo::kit_local_lm_template {

// Objects keep their key order (for `ordered_json` the document's order, for `json` sorted keys).
// Nesting deeper than 512 levels throws TemplateError.
Value valueFromJson(const nlohmann::json& json);
Value valueFromJson(const nlohmann::ordered_json& json);

}  // namespace kivo::kit_local_lm_template
