#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Platform/Foundation/UUID.hpp"
#include "ProviderLifecycleHooks/LifecycleHooksProviding.hpp"

namespace kivo::provider_lifecycle_hooks {

// The in-memory hook registry, the one every plugin and agent loop of the process shares. Always
// held by std::shared_ptr (handles refer to it weakly). Main actor only; a runner called from
// another executor does its run on the main actor.
class DefaultLifecycleHooksProvider final : public LifecycleHooksProviding,
                                            public std::enable_shared_from_this<DefaultLifecycleHooksProvider> {
 public:
  DefaultLifecycleHooksProvider() = default;
  DefaultLifecycleHooksProvider(const DefaultLifecycleHooksProvider&) = delete;
  DefaultLifecycleHooksProvider& operator=(const DefaultLifecycleHooksProvider&) = delete;

  // Grows by one at every registration and every removal through a handle; never goes back.
  std::int64_t revision() const noexcept { return revision_; }

  [[nodiscard]] std::shared_ptr<LifecycleHookHandle> addWillSendToLLMHook(WillSendToLLMHook hook) override;
  void addDidReceiveLLMResponseHook(DidReceiveLLMResponseHook hook) override;
  void addTurnStartedHook(TurnStartedHook hook) override;
  void addTurnFinishedHook(TurnFinishedHook hook) override;
  void addWillExecuteToolHook(ToolExecutionHook hook) override;
  void addDidExecuteToolHook(ToolExecutionHook hook) override;

  bool hasDidReceiveLLMResponseHooks() const override { return !didReceiveLLMResponseHooks_.empty(); }

  platform::async::Task<WillSendToLLMContext> runWillSendToLLM(WillSendToLLMContext context) override;
  platform::async::Task<void> runDidReceiveLLMResponse(DidReceiveLLMResponseContext context) override;
  platform::async::Task<void> runTurnStarted(TurnLifecycleContext context) override;
  platform::async::Task<void> runTurnFinished(TurnLifecycleContext context) override;
  platform::async::Task<void> runWillExecuteTool(ToolExecutionContext context) override;
  platform::async::Task<void> runDidExecuteTool(ToolExecutionContext context) override;

 private:
  struct RegisteredWillSendToLLMHook {
    platform::foundation::UUID id;
    WillSendToLLMHook hook;
  };

  void removeWillSendToLLMHook(const platform::foundation::UUID& id);
  template <class Hook, class Context>
  platform::async::Task<void> runPoint(std::vector<Hook> DefaultLifecycleHooksProvider::*list, Context context);

  std::int64_t revision_ = 0;
  std::vector<RegisteredWillSendToLLMHook> willSendToLLMHooks_;
  std::vector<DidReceiveLLMResponseHook> didReceiveLLMResponseHooks_;
  std::vector<TurnStartedHook> turnStartedHooks_;
  std::vector<TurnFinishedHook> turnFinishedHooks_;
  std::vector<ToolExecutionHook> willExecuteToolHooks_;
  std::vector<ToolExecutionHook> didExecuteToolHooks_;
};

}  // namespace kivo::provider_lifecycle_hooks
