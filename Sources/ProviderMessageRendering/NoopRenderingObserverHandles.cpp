#include "ProviderMessageRendering/MessageRenderingProviding.hpp"
#include "ProviderMessageRendering/ToolCallRenderingProviding.hpp"

namespace kivo::provider_message_rendering {

namespace {

struct NoopHandle final : platform::observation::ObservationHandle {
  void cancel() override {}
  bool isCancelled() const override { return false; }
};

}  // namespace

std::shared_ptr<MessageRenderingObserverHandle> makeNoopMessageRenderingObserverHandle() {
  return std::make_shared<NoopHandle>();
}

std::shared_ptr<ToolCallRenderingObserverHandle> makeNoopToolCallRenderingObserverHandle() {
  return std::make_shared<NoopHandle>();
}

}  // namespace kivo::provider_message_rendering
