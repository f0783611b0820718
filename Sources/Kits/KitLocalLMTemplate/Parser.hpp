#pragma once

#include <memory>
#include <string_view>

#include "KitLocalLMTemplate/Ast.hpp"

namespace kivo::kit_local_lm_template::detail {

// Parses a template; throws TemplateError with the line of the first syntax error. Nesting deeper
// than `maxDepth` (brackets, operators, blocks) is refused.
std::unique_ptr<Program> parseTemplate(std::string_view source, int maxDepth);

}  // namespace kivo::kit_local_lm_template::detail
