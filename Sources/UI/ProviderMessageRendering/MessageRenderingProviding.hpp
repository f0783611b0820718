#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KivoUICore/AnyView.hpp"
#include "Platform/Observation/ObservationHandle.hpp"
#include "ProviderConversation/ResponseVerbosity.hpp"
#include "ProviderMessage/Message.hpp"

namespace kivo::provider_message_rendering {

// One way of drawing chat messages. Entries with a higher order are asked first.
struct MessageRendererItem {
  std::string id;
  std::int64_t order = 0;
  // True when this renderer can draw the message.
  std::function<bool(const provider_message::Message&)> canRender{};
  // Builds the message's view for a response style; called on the main actor.
  std::function<ui_core::AnyView(const provider_message::Message&, provider_conversation::ResponseVerbosity)> render{};
};

enum class MessageRenderingEvent { renderersChanged };

// Ends a renderer observation on cancel(); merely releasing it leaves the observation registered.
using MessageRenderingObserverHandle = platform::observation::ObservationHandle;

// A handle for callers that registered nothing; cancel() does nothing.
std::shared_ptr<MessageRenderingObserverHandle> makeNoopMessageRenderingObserverHandle();

// The registry of message renderers. Whoever draws the message list asks it for each message's
// renderer; a message may name the renderer it wants. Main actor only; nothing fails.
class MessageRenderingProviding {
 public:
  using Observer = std::function<void(MessageRenderingEvent)>;

  virtual ~MessageRenderingProviding() = default;

  // By descending order; equal orders in the order of their latest registration.
  virtual std::vector<MessageRendererItem> renderers() const = 0;
  // Called after every registration and removal until the handle is cancelled.
  [[nodiscard]] virtual std::shared_ptr<MessageRenderingObserverHandle> observe(Observer callback) = 0;
  // Adds the item, replacing an entry with the same id.
  virtual void registerRenderer(MessageRendererItem item) = 0;
  // Removes every entry with the id; observers hear of it even when there was none.
  virtual void unregister(const std::string& id) = 0;
  // The message's preferred renderer when it is registered and accepts it; otherwise the first
  // entry that accepts it; none when nothing does.
  virtual std::optional<MessageRendererItem> renderer(const provider_message::Message& message) const = 0;
};

}  // namespace kivo::provider_message_rendering
