/*
 * Carries the current conversation title to the header: an event calls refresh(), which passes the
 * manager's title to setTitle(), which in turn wakes the watchers.
 */
#include "PluginConversationTitle/ConversationTitleHeader.hpp"

#include <utility>

namespace kivo::plugin_conversation_title {

void ConversationTitleViewModel::setTitle(std::string title) {
  // Keeps an event that left the title alone from redrawing the header.
  if (title == title_) return;
  title_ = std::move(title);
  // Comes after the assignment, so a callback that reads title() gets the new text.
  watchers_.notify();
}

std::shared_ptr<ConversationTitleHeaderObserver> ConversationTitleHeaderObserver::make(
    std::shared_ptr<provider_conversation::ConversationManaging> conversations,
    std::shared_ptr<ConversationTitleViewModel> viewModel) {
  auto observer = std::make_shared<ConversationTitleHeaderObserver>(std::move(conversations), std::move(viewModel));
  // Fills the title at once, without waiting for a first event.
  observer->refresh();
  std::weak_ptr<ConversationTitleHeaderObserver> weak = observer;
  observer->handle_ =
      observer->conversations_->addConversationObserver([weak](const provider_conversation::ConversationEvent&) {
        if (auto self = weak.lock()) self->refresh();
      });
  return observer;
}

void ConversationTitleHeaderObserver::refresh() { viewModel_->setTitle(conversations_->currentTitle()); }

void ConversationTitleHeaderObserver::cancel() {
  if (auto handle = std::exchange(handle_, nullptr)) handle->cancel();
}

}  // namespace kivo::plugin_conversation_title
