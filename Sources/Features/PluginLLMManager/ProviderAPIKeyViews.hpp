#pragma once

#include <memory>

#include "KivoUICore/AnyView.hpp"
#include "ProviderMessage/Message.hpp"

namespace kivo::ui_core {
class ViewContext;
}

namespace kivo::plugin_llm_manager {

class ProviderAPIKeyViewModel;

// The chat card for a request that failed because no key is stored: the provider's name, a key
// field with a reveal button, "Save API Key" (disabled for a blank key), the saved mark, the save
// error, why no provider can take the key, and the message's raw error under "Details". Each time
// it comes into view it checks the Keychain again.
struct ProviderAPIKeyMissingView {
  provider_message::Message message;
  std::shared_ptr<ProviderAPIKeyViewModel> viewModel;
  bool operator==(const ProviderAPIKeyMissingView& other) const { return viewModel == other.viewModel; }
  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

// The chat card for a stored key that cannot be read: the same key row, "Save API Key" and
// "Recheck Keychain" (disabled while a check runs), and either the read error or, once the key
// reads again, a line that says so.
struct ProviderAPIKeyAccessFailedView {
  provider_message::Message message;
  std::shared_ptr<ProviderAPIKeyViewModel> viewModel;
  bool operator==(const ProviderAPIKeyAccessFailedView& other) const { return viewModel == other.viewModel; }
  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

}  // namespace kivo::plugin_llm_manager
