#pragma once

#include <functional>
#include <memory>

#include "Platform/Async/Task.hpp"
#include "Platform/Observation/ObservationHandle.hpp"
#include "ProviderLifecycleHooks/LifecycleHookContexts.hpp"

namespace kivo::provider_lifecycle_hooks {

// Hooks are main-actor asynchronous functions that cannot fail. A willSendToLLM hook returns the
// context the next hook gets; the others return nothing.
using WillSendToLLMHook = std::function<platform::async::Task<WillSendToLLMContext>(WillSendToLLMContext)>;
using DidReceiveLLMResponseHook = std::function<platform::async::Task<void>(DidReceiveLLMResponseContext)>;
using TurnStartedHook = std::function<platform::async::Task<void>(TurnLifecycleContext)>;
using TurnFinishedHook = std::function<platform::async::Task<void>(TurnLifecycleContext)>;
using ToolExecutionHook = std::function<platform::async::Task<void>(ToolExecutionContext)>;

// Removes the hook it was returned for. Destroying a handle without cancel() leaves the hook in
// place; a second cancel() does nothing.
using LifecycleHookHandle = platform::observation::ObservationHandle;

// The hook registry of the process: register a hook for a point, run all hooks of a point. The
// registrations are synchronous main-actor calls; only willSendToLLM hooks can be removed again
// (through their handle), the others stay for the life of the registry.
//
// A runner calls the hooks of its point one after another, in registration order, over a snapshot
// of the list taken when the run starts, on the main actor, and returns once every hook has
// finished. The willSendToLLM runner returns the last hook's context (the input when there is none).
//
// The runners have defaults for implementations that leave them out: the willSendToLLM runner
// returns its context unchanged, the others return at once.
//
// hasDidReceiveLLMResponseHooks tells whether the didReceiveLLMResponse runner would call any hook;
// a caller keeps what only those hooks need (the request behind an answer) when it does. The
// default answers yes.
//
// Names: where other parts of the system speak of `addTurnFinishedObserver(_:)`, that is
// addTurnFinishedHook here, and in every description it returns no handle: a turn-finished hook
// stays registered for the life of the registry.
class LifecycleHooksProviding {
 public:
  virtual ~LifecycleHooksProviding() = default;

  [[nodiscard]] virtual std::shared_ptr<LifecycleHookHandle> addWillSendToLLMHook(WillSendToLLMHook hook) = 0;
  virtual void addDidReceiveLLMResponseHook(DidReceiveLLMResponseHook hook) = 0;
  virtual void addTurnStartedHook(TurnStartedHook hook) = 0;
  virtual void addTurnFinishedHook(TurnFinishedHook hook) = 0;
  virtual void addWillExecuteToolHook(ToolExecutionHook hook) = 0;
  virtual void addDidExecuteToolHook(ToolExecutionHook hook) = 0;

  virtual bool hasDidReceiveLLMResponseHooks() const;

  virtual platform::async::Task<WillSendToLLMContext> runWillSendToLLM(WillSendToLLMContext context);
  virtual platform::async::Task<void> runDidReceiveLLMResponse(DidReceiveLLMResponseContext context);
  virtual platform::async::Task<void> runTurnStarted(TurnLifecycleContext context);
  virtual platform::async::Task<void> runTurnFinished(TurnLifecycleContext context);
  virtual platform::async::Task<void> runWillExecuteTool(ToolExecutionContext context);
  virtual platform::async::Task<void> runDidExecuteTool(ToolExecutionContext context);
};

}  // namespace kivo::provider_lifecycle_hooks
