#pragma once

#include "ProviderMessageRendering/RankedRendererList.hpp"
#include "ProviderMessageRendering/ToolCallRenderingProviding.hpp"

namespace kivo::provider_message_rendering {

// The tool-call row renderer registry every kernel holds; empty at start, nothing persisted.
class DefaultToolCallRenderingProviding final : public ToolCallRenderingProviding {
 public:
  DefaultToolCallRenderingProviding();

  std::vector<RendererPtr> renderers() const override { return list_.entries(); }
  [[nodiscard]] std::shared_ptr<ToolCallRenderingObserverHandle> observe(Observer callback) override;
  // A null renderer is ignored.
  void registerRenderer(RendererPtr renderer) override;
  void unregister(const std::string& id) override;
  RendererPtr renderer(const kit_agent_tool::ToolCall& call) const override;

 private:
  RankedRendererList<RendererPtr, ToolCallRenderingEvent> list_;
};

}  // namespace kivo::provider_message_rendering
