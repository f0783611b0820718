#include "Platform/Async/MainActor.hpp"
#include "ProviderMessageRendering/DefaultMessageRenderingProviding.hpp"
#include "ProviderMessageRendering/DefaultToolCallRenderingProviding.hpp"

namespace kivo::provider_message_rendering {

using platform::async::assertMainActor;

DefaultMessageRenderingProviding::DefaultMessageRenderingProviding()
    : list_([](const MessageRendererItem& item) { return item.id; },
            [](const MessageRendererItem& item) { return static_cast<long long>(item.order); }) {}

std::shared_ptr<MessageRenderingObserverHandle> DefaultMessageRenderingProviding::observe(Observer callback) {
  assertMainActor("DefaultMessageRenderingProviding.observe");
  return list_.observe(std::move(callback));
}

void DefaultMessageRenderingProviding::registerRenderer(MessageRendererItem item) {
  assertMainActor("DefaultMessageRenderingProviding.register");
  list_.add(std::move(item));
}

void DefaultMessageRenderingProviding::unregister(const std::string& id) {
  assertMainActor("DefaultMessageRenderingProviding.unregister");
  list_.remove(id);
}

std::optional<MessageRendererItem> DefaultMessageRenderingProviding::renderer(
    const provider_message::Message& message) const {
  const auto accepts = [&](const MessageRendererItem& item) { return item.canRender && item.canRender(message); };
  if (message.preferredRendererID) {
    for (const auto& item : list_.entries())
      if (item.id == *message.preferredRendererID && accepts(item)) return item;
  }
  for (const auto& item : list_.entries())
    if (accepts(item)) return item;
  return std::nullopt;
}

DefaultToolCallRenderingProviding::DefaultToolCallRenderingProviding()
    : list_([](const RendererPtr& renderer) { return renderer->id(); },
            [](const RendererPtr& renderer) { return static_cast<long long>(renderer->priority()); }) {}

std::shared_ptr<ToolCallRenderingObserverHandle> DefaultToolCallRenderingProviding::observe(Observer callback) {
  assertMainActor("DefaultToolCallRenderingProviding.observe");
  return list_.observe(std::move(callback));
}

void DefaultToolCallRenderingProviding::registerRenderer(RendererPtr renderer) {
  assertMainActor("DefaultToolCallRenderingProviding.register");
  if (!renderer) return;
  list_.add(std::move(renderer));
}

void DefaultToolCallRenderingProviding::unregister(const std::string& id) {
  assertMainActor("DefaultToolCallRenderingProviding.unregister");
  list_.remove(id);
}

ToolCallRenderingProviding::RendererPtr DefaultToolCallRenderingProviding::renderer(
    const kit_agent_tool::ToolCall& call) const {
  for (const auto& entry : list_.entries())
    if (entry->canRender(call)) return entry;
  return nullptr;
}

}  // namespace kivo::provider_message_rendering
