#include "KivoUICore/NoopObservationHandle.hpp"
#include "ProviderMessageRendering/MessageRenderingProviding.hpp"
#include "ProviderMessageRendering/ToolCallRenderingProviding.hpp"

namespace kivo::provider_message_rendering {

std::shared_ptr<MessageRenderingObserverHandle> makeNoopMessageRenderingObserverHandle() {
  return std::make_shared<ui_core::NoopObservationHandle>();
}

std::shared_ptr<ToolCallRenderingObserverHandle> makeNoopToolCallRenderingObserverHandle() {
  return std::make_shared<ui_core::NoopObservationHandle>();
}

}  // namespace kivo::provider_message_rendering
