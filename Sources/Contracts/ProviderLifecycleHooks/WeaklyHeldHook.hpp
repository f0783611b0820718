#pragma once

#include <memory>
#include <utility>

#include "ProviderLifecycleHooks/LifecycleHooksProviding.hpp"

namespace kivo::provider_lifecycle_hooks {

namespace detail {

template <class Hook>
platform::async::Task<WillSendToLLMContext> injectIfAlive(std::weak_ptr<const Hook> weak,
                                                          WillSendToLLMContext context) {
  const auto held = weak.lock();
  if (!held) co_return context;
  auto injecting = held->inject(std::move(context));
  co_return co_await std::move(injecting);
}

}  // namespace detail

// The closure a registry holds for a hook object with `Task<WillSendToLLMContext> inject(context)
// const`: the object weakly, held for the length of one call, and the context passed through
// unchanged once the object is gone. Its owner keeps it alive and cancels the registration.
template <class Hook>
WillSendToLLMHook weaklyHeldWillSendToLLMHook(const std::shared_ptr<Hook>& hook) {
  return [weak = std::weak_ptr<const Hook>(hook)](WillSendToLLMContext context) {
    return detail::injectIfAlive(weak, std::move(context));
  };
}

}  // namespace kivo::provider_lifecycle_hooks
