#pragma once

// Helpers shared by the request paths of VendorLLMProvider; not part of its interface.

#include <optional>
#include <string>
#include <string_view>

#include "KitLLM/Service/ProviderHTTPRequest.hpp"
#include "Platform/Async/Cancellation.hpp"
#include "Platform/Async/MainActor.hpp"
#include "Platform/Async/Spawn.hpp"
#include "Platform/Async/Task.hpp"
#include "Platform/Http/URLRequest.hpp"

namespace kivo::kit_llm::detail {

// The address as the request URL; throws VendorAPIError::invalidBaseURL carrying the text when it
// is not a URL (the empty text included).
std::string endpointURL(std::string_view address);

// The adapter's request in the URL session's form.
platform::http::URLRequest urlRequest(const ProviderHTTPRequest& request);

// "minimal", "low", "medium", "high", "xhigh" or "max" after lower-casing and trimming; else absent.
std::optional<std::string> acceptedReasoningEffort(const std::optional<std::string>& effort);

// Runs `task` on the main actor: at once when already there, else as a child task there whose
// result is handed back (cancelling the caller cancels the child).
template <class T>
platform::async::Task<T> onMainActor(platform::async::Task<T> task) {
  if (platform::async::MainActor::isCurrent()) co_return co_await std::move(task);
  auto child = platform::async::spawn(std::move(task));
  auto registration = platform::async::onCancel([child] { child.cancel(); });
  co_return co_await child.value();
}

}  // namespace kivo::kit_llm::detail
