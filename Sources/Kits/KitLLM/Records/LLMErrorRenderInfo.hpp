#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kivo::kit_llm {

// Adopted by an error that tells the user interface how to show it. When a failed turn is recorded
// as an error message, its render kind and raw detail are copied from these two properties if the
// error adopts this interface (found with dynamic_cast), and stay absent otherwise.
class LLMErrorRenderInfo {
 public:
  virtual ~LLMErrorRenderInfo() = default;
  // A dedicated presentation's identifier; absent for an ordinary error.
  virtual std::optional<std::string> renderKind() const = 0;
  // Extra detail for that presentation.
  virtual std::optional<std::string> rawErrorDetail() const = 0;
};

// The known render kinds.
namespace LLMErrorRenderKind {
inline constexpr std::string_view apiKeyMissing = "llm-provider-api-key-missing";
inline constexpr std::string_view apiKeyAccessFailed = "llm-provider-api-key-access-failed";
}  // namespace LLMErrorRenderKind

}  // namespace kivo::kit_llm
