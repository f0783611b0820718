#pragma once

#include <functional>
#include <memory>
#include <string>

#include "Platform/Observation/WeakObserverList.hpp"
#include "ProviderConversation/ConversationManaging.hpp"
#include "KivoUICore/AnyView.hpp"

namespace kivo::ui_core {
class ViewContext;
}

namespace kivo::plugin_conversation_title {

// The text of the chat header: the selected conversation's display title. Watchers are told of
// every change; writing the same text again is no change. Main actor only.
class ConversationTitleViewModel {
 public:
  const std::string& title() const noexcept { return title_; }
  void setTitle(std::string title);

  [[nodiscard]] std::shared_ptr<platform::observation::ObservationHandle> observe(std::function<void()> callback) {
    return watchers_.add(std::move(callback));
  }

 private:
  std::string title_;
  platform::observation::WeakObserverList<> watchers_;
};

// Keeps the view model equal to the conversation manager's current title: once at creation and
// after every conversation event.
class ConversationTitleHeaderObserver final : public std::enable_shared_from_this<ConversationTitleHeaderObserver> {
 public:
  static std::shared_ptr<ConversationTitleHeaderObserver> make(
      std::shared_ptr<provider_conversation::ConversationManaging> conversations,
      std::shared_ptr<ConversationTitleViewModel> viewModel);

  ConversationTitleHeaderObserver(std::shared_ptr<provider_conversation::ConversationManaging> conversations,
                                  std::shared_ptr<ConversationTitleViewModel> viewModel)
      : conversations_(std::move(conversations)), viewModel_(std::move(viewModel)) {}

  void refresh();
  // Ends the subscription.
  void cancel();

 private:
  std::shared_ptr<provider_conversation::ConversationManaging> conversations_;
  std::shared_ptr<ConversationTitleViewModel> viewModel_;
  std::shared_ptr<provider_conversation::ConversationObserverHandle> handle_;
};

// The header's title line: the view model's title on one line in caption2 medium, drawn again
// whenever the title changes.
struct HeaderView {
  std::shared_ptr<ConversationTitleViewModel> viewModel;
  bool operator==(const HeaderView&) const = default;
  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

}  // namespace kivo::plugin_conversation_title
