#pragma once

#include "ProviderMessageRendering/MessageRenderingProviding.hpp"
#include "ProviderMessageRendering/RankedRendererList.hpp"

namespace kivo::provider_message_rendering {

// The message renderer registry every kernel holds; empty at start, nothing persisted.
class DefaultMessageRenderingProviding final : public MessageRenderingProviding {
 public:
  DefaultMessageRenderingProviding();

  std::vector<MessageRendererItem> renderers() const override { return list_.entries(); }
  [[nodiscard]] std::shared_ptr<MessageRenderingObserverHandle> observe(Observer callback) override;
  void registerRenderer(MessageRendererItem item) override;
  void unregister(const std::string& id) override;
  std::optional<MessageRendererItem> renderer(const provider_message::Message& message) const override;

 private:
  RankedRendererList<MessageRendererItem, MessageRenderingEvent> list_;
};

}  // namespace kivo::provider_message_rendering
