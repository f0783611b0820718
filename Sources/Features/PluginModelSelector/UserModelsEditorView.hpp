#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "KitLLM/Records/LLMModelInfo.hpp"
#include "KivoUICore/AnyView.hpp"

namespace kivo::ui_core {
class ViewContext;
}

namespace kivo::plugin_model_selector {

class ModelSelectorViewModel;

// The add form of the user models editor: what the user typed and ticked.
struct UserModelForm {
  std::string modelID;
  std::string displayName;
  std::string contextWindow;
  bool supportsVision = false;
  bool supportsTools = true;

  // The trimmed id is not empty.
  bool canAddModel() const;
  // The record the form describes: the trimmed id, the trimmed name (none when blank: the id is the
  // name), the context window when the trimmed text is a whole number, streaming on, not retired.
  kit_llm::LLMModelInfo record() const;
  bool operator==(const UserModelForm&) const = default;
};

// A whole decimal number with an optional sign ("+8192", "-4") within 64 bits; none for any other
// text (empty, a fraction, an exponent, a suffix, inner blanks, a lone sign, out of range).
std::optional<std::int64_t> wholeNumber(std::string_view text);

// The sheet in which the user edits one provider's model list: every model of the provider by
// name, the user's own marked and deletable at a click, a form that adds (or replaces) a model, and
// "Reset to Default" after a confirmation. Every change goes through the selector model, which
// tells the LLM manager and shows a toast; the lists come back through it.
struct UserModelsEditorView {
  static constexpr double width = 480;
  static constexpr double height = 520;

  std::shared_ptr<ModelSelectorViewModel> viewModel;
  std::string providerID;
  std::function<void()> dismiss;

  // The provider's records by display name, compared case-insensitively in the user's locale.
  static std::vector<kit_llm::LLMModelInfo> sortedModels(const ModelSelectorViewModel& viewModel,
                                                         const std::string& providerID);
  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

}  // namespace kivo::plugin_model_selector
