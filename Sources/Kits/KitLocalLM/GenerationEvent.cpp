/*
 * Maps tool-call formats, rejection reasons and stop reasons to fixed lower-case names, one switch
 * per enum. The returned views point at string literals, so they stay valid for the whole run and
 * nobody has to own them.
 */
#include "KitLocalLM/GenerationEvent.hpp"

namespace kivo::kit_local_lm {

std::string_view toString(ToolCallFormat format) {
  switch (format) {
    case ToolCallFormat::json:
      return "json";
    case ToolCallFormat::xmlFunction:
      return "xml_function";
    case ToolCallFormat::llama3JSON:
      return "llama3_json";
    case ToolCallFormat::mistral:
      return "mistral";
    case ToolCallFormat::phi4:
      return "phi4";
    case ToolCallFormat::gemma:
      return "gemma";
    case ToolCallFormat::glm:
      return "glm";
    case ToolCallFormat::harmony:
      return "harmony";
  }
  // Reached only by a value outside the enumerators. With no default label, a compiler that warns
  // about unhandled enumerators can point out a newly added one, which would otherwise read as
  // "json".
  return "json";
}

std::string_view toString(RejectionReason reason) {
  switch (reason) {
    case RejectionReason::malformedSyntax:
      return "malformed_syntax";
    case RejectionReason::incompleteOutput:
      return "incomplete_output";
    case RejectionReason::missingToolName:
      return "missing_tool_name";
    case RejectionReason::undeclaredTool:
      return "undeclared_tool";
    case RejectionReason::invalidArguments:
      return "invalid_arguments";
    case RejectionReason::resourceLimitExceeded:
      return "resource_limit_exceeded";
  }
  return "malformed_syntax";
}

std::string_view toString(StopReason reason) {
  switch (reason) {
    case StopReason::stop:
      return "stop";
    case StopReason::length:
      return "length";
    case StopReason::cancelled:
      return "cancelled";
  }
  return "stop";
}

}  // namespace kivo::kit_local_lm
