#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KitAgentTool/ToolCall.hpp"
#include "KivoUICore/AnyView.hpp"
#include "Platform/Foundation/UUID.hpp"
#include "Platform/Observation/ObservationHandle.hpp"

namespace kivo::provider_message_rendering {

// The message that holds a tool call, as a row renderer draws it.
struct ToolCallRowMessageContext {
  platform::foundation::UUID conversationId;
  platform::foundation::UUID assistantMessageId;
  // A ResponseVerbosity raw value: the response style to draw in.
  std::optional<std::string> verbosityRawValue{};
};

// Draws the rows of certain tool calls in place of the default tool row. `id` and `priority`
// belong to the renderer's type: every instance of one type answers the same; the registry keys
// and sorts by them.
class ToolCallRowRenderer {
 public:
  virtual ~ToolCallRowRenderer() = default;
  virtual std::string id() const = 0;
  // Higher priorities are asked first.
  virtual int priority() const = 0;
  virtual bool canRender(const kit_agent_tool::ToolCall& call) const = 0;
  // Called on the main actor.
  virtual ui_core::AnyView makeView(const kit_agent_tool::ToolCall& call,
                                    const ToolCallRowMessageContext& context) const = 0;
};

enum class ToolCallRenderingEvent { renderersChanged };

// Ends a row renderer observation on cancel(); merely releasing it leaves the observation registered.
using ToolCallRenderingObserverHandle = platform::observation::ObservationHandle;

// A handle for callers that registered nothing; cancel() does nothing.
std::shared_ptr<ToolCallRenderingObserverHandle> makeNoopToolCallRenderingObserverHandle();

// The registry of tool-call row renderers. A call cannot name its renderer: the first that accepts
// it by priority draws it, and without one the caller draws its default row. Main actor only.
class ToolCallRenderingProviding {
 public:
  using Observer = std::function<void(ToolCallRenderingEvent)>;
  using RendererPtr = std::shared_ptr<const ToolCallRowRenderer>;

  virtual ~ToolCallRenderingProviding() = default;

  // By descending priority; equal priorities in the order of their latest registration.
  virtual std::vector<RendererPtr> renderers() const = 0;
  [[nodiscard]] virtual std::shared_ptr<ToolCallRenderingObserverHandle> observe(Observer callback) = 0;
  // Adds the renderer, replacing the entry with the same id.
  virtual void registerRenderer(RendererPtr renderer) = 0;
  // Removes every renderer with the id; observers hear of it even when there was none.
  virtual void unregister(const std::string& id) = 0;
  virtual RendererPtr renderer(const kit_agent_tool::ToolCall& call) const = 0;
};

}  // namespace kivo::provider_message_rendering
