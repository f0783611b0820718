/*
 * Keeps one list of hooks per point and runs a list in order, one hook at a time. A runner called
 * off the main actor spawns a job that calls the same runner again, and the list is copied there
 * before the first hook runs. Registrations may therefore change a list while a hook is suspended.
 * The willSendToLLM hooks pass a context along a chain, while the other five points share
 * runPoint, whose hooks return nothing.
 */
#include "ProviderLifecycleHooks/DefaultLifecycleHooksProvider.hpp"

#include <algorithm>
#include <functional>
#include <utility>

#include "Platform/Async/MainActor.hpp"
#include "Platform/Async/Spawn.hpp"
#include "Platform/Observation/CancelOnceHandle.hpp"

namespace kivo::provider_lifecycle_hooks {

using platform::async::MainActor;
using platform::async::Task;
using platform::foundation::UUID;

namespace {

using DefaultLifecycleHookHandle = platform::observation::CancelOnceHandle;

}  // namespace

std::shared_ptr<LifecycleHookHandle> DefaultLifecycleHooksProvider::addWillSendToLLMHook(WillSendToLLMHook hook) {
  const auto id = UUID::random();
  willSendToLLMHooks_.push_back({id, std::move(hook)});
  ++revision_;
  // The weak reference lets a handle outlive the registry without keeping it alive; cancelling
  // after the registry is gone does nothing.
  return std::make_shared<DefaultLifecycleHookHandle>([registry = weak_from_this(), id] {
    if (auto self = registry.lock()) self->removeWillSendToLLMHook(id);
  });
}

void DefaultLifecycleHooksProvider::removeWillSendToLLMHook(const UUID& id) {
  platform::async::assertMainActor("DefaultLifecycleHooksProvider.removeWillSendToLLMHook");
  std::erase_if(willSendToLLMHooks_, [&](const RegisteredWillSendToLLMHook& entry) { return entry.id == id; });
  // Counts the call even if no entry matched, so one add and one cancel leave a fresh registry at
  // revision 2.
  ++revision_;
}

void DefaultLifecycleHooksProvider::addDidReceiveLLMResponseHook(DidReceiveLLMResponseHook hook) {
  didReceiveLLMResponseHooks_.push_back(std::move(hook));
  ++revision_;
}

void DefaultLifecycleHooksProvider::addTurnStartedHook(TurnStartedHook hook) {
  turnStartedHooks_.push_back(std::move(hook));
  ++revision_;
}

void DefaultLifecycleHooksProvider::addTurnFinishedHook(TurnFinishedHook hook) {
  turnFinishedHooks_.push_back(std::move(hook));
  ++revision_;
}

void DefaultLifecycleHooksProvider::addWillExecuteToolHook(ToolExecutionHook hook) {
  willExecuteToolHooks_.push_back(std::move(hook));
  ++revision_;
}

void DefaultLifecycleHooksProvider::addDidExecuteToolHook(ToolExecutionHook hook) {
  didExecuteToolHooks_.push_back(std::move(hook));
  ++revision_;
}

Task<WillSendToLLMContext> DefaultLifecycleHooksProvider::runWillSendToLLM(WillSendToLLMContext context) {
  if (!MainActor::isCurrent()) {
    // The job owns the registry and a copy of the context, so both last until the spawned run has
    // finished.
    auto job = [self = shared_from_this(), context]() -> Task<WillSendToLLMContext> {
      co_return co_await self->runWillSendToLLM(context);
    };
    co_return co_await platform::async::spawn(std::move(job)).value();
  }
  // If hook A cancels hook B during this run, B is still called with A's result and is skipped
  // from the next run on.
  auto snapshot = willSendToLLMHooks_;
  for (const auto& entry : snapshot) context = co_await entry.hook(std::move(context));
  co_return context;
}

// The list is passed as a pointer to member, so a call from another executor does not touch the
// vector before it is on the main actor.
template <class Hook, class Context>
Task<void> DefaultLifecycleHooksProvider::runPoint(std::vector<Hook> DefaultLifecycleHooksProvider::*list,
                                                   Context context) {
  if (!MainActor::isCurrent()) {
    auto job = [self = shared_from_this(), list, context]() -> Task<void> { co_await self->runPoint(list, context); };
    co_await platform::async::spawn(std::move(job)).value();
    co_return;
  }
  auto snapshot = this->*list;
  // Each hook gets its own copy of the context, so a change made by one is not seen by the next.
  for (const auto& hook : snapshot) co_await hook(context);
}

Task<void> DefaultLifecycleHooksProvider::runDidReceiveLLMResponse(DidReceiveLLMResponseContext context) {
  return runPoint(&DefaultLifecycleHooksProvider::didReceiveLLMResponseHooks_, std::move(context));
}

Task<void> DefaultLifecycleHooksProvider::runTurnStarted(TurnLifecycleContext context) {
  return runPoint(&DefaultLifecycleHooksProvider::turnStartedHooks_, std::move(context));
}

Task<void> DefaultLifecycleHooksProvider::runTurnFinished(TurnLifecycleContext context) {
  return runPoint(&DefaultLifecycleHooksProvider::turnFinishedHooks_, std::move(context));
}

Task<void> DefaultLifecycleHooksProvider::runWillExecuteTool(ToolExecutionContext context) {
  return runPoint(&DefaultLifecycleHooksProvider::willExecuteToolHooks_, std::move(context));
}

Task<void> DefaultLifecycleHooksProvider::runDidExecuteTool(ToolExecutionContext context) {
  return runPoint(&DefaultLifecycleHooksProvider::didExecuteToolHooks_, std::move(context));
}

}  // namespace kivo::provider_lifecycle_hooks
