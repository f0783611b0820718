#pragma once

namespace kivo::provider_lifecycle_hooks {

// The six points of a turn at which plugins may take part. The registry keeps one list per point
// and does not use this enumeration itself.
enum class LifecycleHookPoint {
  willSendToLLM,
  didReceiveLLMResponse,
  turnStarted,
  turnFinished,
  willExecuteTool,
  didExecuteTool
};

}  // namespace kivo::provider_lifecycle_hooks
