#pragma once

#include <optional>
#include <string>
#include <vector>

#include "KitLLM/Records/LLMProviderInfo.hpp"
#include "KitLLM/Records/LLMRequest.hpp"
#include "KitLLM/Records/LLMResponse.hpp"
#include "Platform/Async/Task.hpp"
#include "Platform/Foundation/Date.hpp"

namespace kivo::kit_llm {

// The one interface through which the system talks to a language-model provider: its description,
// its models, sending a request, and its API key. Providers are shared objects, held as
// std::shared_ptr<SuperLLMProvider>.
//
// Only `id`, `providerInfo` and `send` must be implemented; the rest default to: the catalogue of
// `providerInfo` as `models` (and `listedModel` looked up in it), a refresh that does nothing, no refresh support or date, a usable key
// (`hasAPIKey` true) that is empty, key changes that do nothing, and `setAPIKey` calling `saveAPIKey`
// and ignoring its failure.
//
// The key operations (`hasAPIKey` to `deleteAPIKey`) may block on the keychain: callers on the main
// actor run them elsewhere (VendorAPIKeyTools::onUserKeyQueue), so implementations take calls from
// any thread.
class SuperLLMProvider {
 public:
  virtual ~SuperLLMProvider() = default;

  virtual std::string id() const = 0;
  virtual LLMProviderInfo providerInfo() const = 0;
  virtual std::vector<LLMModelInfo> models() const { return providerInfo().models; }
  // The first entry of `models()` with exactly this id, or none. The default looks through
  // `models()`; a class that can find the entry without building the whole list overrides it, and a
  // class that overrides `models()` overrides this too, so that both always agree.
  virtual std::optional<LLMModelInfo> listedModel(const std::string& modelID) const;
  // Whether `models()` has an entry with exactly this id: `listedModel` by default; a class that can
  // tell without building the entry, or without reading every source of its list, overrides it.
  virtual bool listsModel(const std::string& modelID) const;
  // Reloads a remote model list where the provider has one.
  virtual platform::async::Task<void> refreshModels() { co_return; }
  virtual bool supportsModelRefresh() const { return false; }
  virtual std::optional<platform::foundation::Date> lastModelRefreshDate() const { return std::nullopt; }
  virtual platform::async::Task<LLMResponse> send(LLMRequest request) = 0;
  // Readies what a request's exchange would otherwise wait for first (a vendor's key read from the
  // keychain, the HTTP stack loaded), while the caller still prepares the request: sends nothing and
  // never fails (a failure is met again by the request). Nothing by default.
  virtual platform::async::Task<void> prepareForRequest() { co_return; }

  virtual bool hasAPIKey() { return true; }
  // The stored key as it is stored; empty when there is none.
  virtual std::string apiKey() { return {}; }
  // `apiKey()`, except that a keychain that could not be read throws instead of reading as no key.
  virtual std::string readAPIKey() { return apiKey(); }
  // `apiKey()` trimmed of white space and line breaks; throws VendorAPIError::missingAPIKey with the
  // provider's display name when that leaves nothing.
  virtual std::string requireAPIKey();
  virtual void saveAPIKey(const std::string& key) { (void)key; }
  virtual void setAPIKey(const std::string& key) {
    try {
      saveAPIKey(key);
    } catch (...) {
    }
  }
  virtual void deleteAPIKey() {}
};

}  // namespace kivo::kit_llm
