/*
 * Fallbacks for registries that implement registration only: the runners finish without calling a
 * hook, so stored hooks run only where a runner is overridden.
 */
#include "ProviderLifecycleHooks/LifecycleHooksProviding.hpp"

namespace kivo::provider_lifecycle_hooks {

using platform::async::Task;

// An implementation that overrides the response runner but not this one still has its callers keep
// the request messages.
bool LifecycleHooksProviding::hasDidReceiveLLMResponseHooks() const { return true; }

Task<WillSendToLLMContext> LifecycleHooksProviding::runWillSendToLLM(WillSendToLLMContext context) {
  co_return context;
}

Task<void> LifecycleHooksProviding::runDidReceiveLLMResponse(DidReceiveLLMResponseContext) { co_return; }

Task<void> LifecycleHooksProviding::runTurnStarted(TurnLifecycleContext) { co_return; }

Task<void> LifecycleHooksProviding::runTurnFinished(TurnLifecycleContext) { co_return; }

Task<void> LifecycleHooksProviding::runWillExecuteTool(ToolExecutionContext) { co_return; }

Task<void> LifecycleHooksProviding::runDidExecuteTool(ToolExecutionContext) { co_return; }

}  // namespace kivo::provider_lifecycle_hooks
