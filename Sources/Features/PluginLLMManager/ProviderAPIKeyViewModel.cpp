/*
 * Backs an API-key card: it works out which provider an error message concerns, then reads, saves
 * or rechecks that provider's key. Each operation resolves the provider anew, copies the storage
 * key into a coroutine and goes through the injected KeyOperations. The coroutines hold the model
 * weakly and report through set, which stores a field and then tells the change handler.
 */
#include "PluginLLMManager/ProviderAPIKeyViewModel.hpp"

#include "KitLLM/Keys/VendorAPIKeyTools.hpp"
#include "Platform/Async/Spawn.hpp"
#include "Platform/Async/WorkerPool.hpp"
#include "Platform/Unicode/CaseMapping.hpp"
#include "Platform/Unicode/Whitespace.hpp"
#include "PluginLLMManager/LLMProviderAPIKeyMessage.hpp"

namespace kivo::plugin_llm_manager {

using kit_llm::VendorAPIKeyTools;
using platform::async::runBlocking;
using platform::async::Task;
using platform::async::WorkPriority;
using platform::unicode::foldingCaseAndDiacritics;
using platform::unicode::trimWhitespaceAndNewlines;

namespace {

// The provider name an API-key error message carries in its detail or its description.
std::optional<std::string> providerNameIn(const provider_message::Message& message) {
  // The detail takes precedence. Once it carries the prefix, an empty name ends the search and the
  // content is not consulted. "Missing API key for: Foo" gives "Foo".
  if (message.rawErrorDetail) {
    const auto detail = trimWhitespaceAndNewlines(*message.rawErrorDetail);
    if (detail.starts_with(LLMProviderAPIKeyMessage::missingDetailPrefix)) {
      auto name = trimWhitespaceAndNewlines(
          std::string_view(detail).substr(LLMProviderAPIKeyMessage::missingDetailPrefix.size()));
      if (name.empty()) return std::nullopt;
      return name;
    }
  }
  const auto content = trimWhitespaceAndNewlines(message.content);
  const auto prefix = LLMProviderAPIKeyMessage::missingDescriptionPrefix;
  if (!content.starts_with(prefix)) return std::nullopt;
  // The prefix itself ends in a quote, so the search starts behind it. In missingAPIKey("Foo") the
  // prefix is 15 characters long, the closing quote is at index 18, and the 3 characters between
  // are the name.
  const auto end = content.find('"', prefix.size());
  if (end == std::string::npos) return std::nullopt;
  auto name = trimWhitespaceAndNewlines(std::string_view(content).substr(prefix.size(), end - prefix.size()));
  if (name.empty()) return std::nullopt;
  return name;
}

}  // namespace

ProviderAPIKeyViewModel::KeyOperations ProviderAPIKeyViewModel::KeyOperations::keychain() {
  KeyOperations operations;
  operations.read = [](std::string storageKey) -> Task<std::string> {
    // The work owns its strings because it runs on the worker pool, where the blocking key access
    // does not hold up the caller.
    auto work = [storageKey = std::move(storageKey)] { return VendorAPIKeyTools::apiKey(storageKey); };
    auto hop = runBlocking(std::move(work), WorkPriority::userInitiated);
    auto key = co_await hop;
    co_return key;
  };
  // Unlike read, this is used for whether it completes: recheckKeychain takes a return without an
  // exception as a readable key.
  operations.resolve = [](std::string storageKey, std::string providerName) -> Task<std::string> {
    auto work = [storageKey = std::move(storageKey), providerName = std::move(providerName)] {
      return VendorAPIKeyTools::requireAPIKey(storageKey, providerName);
    };
    auto hop = runBlocking(std::move(work), WorkPriority::userInitiated);
    auto key = co_await hop;
    co_return key;
  };
  operations.write = [](std::string storageKey, std::string key) -> Task<void> {
    auto work = [storageKey = std::move(storageKey), key = std::move(key)] {
      // The order is reversed here: write takes the storage key first, saveAPIKey the key. Both
      // are strings, so the compiler would not notice a swap.
      VendorAPIKeyTools::saveAPIKey(key, storageKey);
    };
    auto hop = runBlocking(std::move(work), WorkPriority::userInitiated);
    co_await hop;
  };
  return operations;
}

std::shared_ptr<ProviderAPIKeyViewModel> ProviderAPIKeyViewModel::make(std::shared_ptr<LLMManagerCapability> capability,
                                                                       provider_message::Message message,
                                                                       KeyOperations keyOperations) {
  auto model =
      std::make_shared<ProviderAPIKeyViewModel>(std::move(capability), std::move(message), std::move(keyOperations));
  // Loading cannot move into the constructor, because weak_from_this yields nothing until a
  // shared_ptr owns the model.
  model->loadKey();
  return model;
}

ProviderAPIKeyViewModel::ProviderAPIKeyViewModel(std::shared_ptr<LLMManagerCapability> capability,
                                                 provider_message::Message message, KeyOperations keyOperations)
    : capability_(std::move(capability)), message_(std::move(message)), keyOperations_(std::move(keyOperations)) {
  details_ = trimWhitespaceAndNewlines(message_.rawErrorDetail.value_or(""));
  if (details_.empty()) details_ = unknownReadErrorText;
  const auto resolved = resolveProvider();
  providerAvailable_ = resolved.provider != nullptr;
  requiresManualProviderSelection_ = resolved.requiresManualSelection;
  if (resolved.provider) {
    const auto info = resolved.provider->providerInfo();
    providerName_ = info.displayName;
    providerWebsiteURL_ = info.websiteURL;
  } else if (resolved.nameFromMessage) {
    // Without a matching provider the card can still show the name that the message gave.
    providerName_ = *resolved.nameFromMessage;
  }
}

ProviderAPIKeyViewModel::Resolution ProviderAPIKeyViewModel::resolveProvider() const {
  // An id in the message is decisive: if no provider is found under it, the name is not tried and
  // no manual selection is asked for.
  if (message_.providerID) return {capability_ ? capability_->provider(*message_.providerID) : nullptr, {}, false};
  const auto name = providerNameIn(message_);
  if (!name) return {nullptr, std::nullopt, true};
  const auto wanted = foldingCaseAndDiacritics(*name);
  provider_llm_manager::LLMManaging::ProviderPtr match;
  int candidates = 0;
  if (capability_) {
    for (const auto& provider : capability_->allProviders()) {
      if (foldingCaseAndDiacritics(provider->providerInfo().displayName) != wanted) continue;
      // The loop goes on after a match so that a second provider with the same folded name is
      // noticed.
      ++candidates;
      match = provider;
    }
  }
  // Zero matches and several are treated alike: nothing is guessed, and the user has to choose.
  if (candidates != 1) return {nullptr, name, true};
  return {match, name, false};
}

template <class T>
void ProviderAPIKeyViewModel::set(T& field, T value, Property property) {
  // The field is stored before the handler runs, so the handler sees the new value. It is called
  // even when the value did not change.
  field = std::move(value);
  if (changeHandler_) changeHandler_(property);
}

void ProviderAPIKeyViewModel::setAPIKey(std::string key) { set(apiKey_, std::move(key), Property::apiKey); }

void ProviderAPIKeyViewModel::loadKey() {
  const auto provider = resolveProvider().provider;
  if (!provider) return;
  auto storageKey = provider->providerInfo().apiKeyStorageKey;
  platform::async::spawn([weak = weak_from_this(), read = keyOperations_.read, storageKey]() -> Task<void> {
    auto reading = read(storageKey);
    const auto stored = co_await std::move(reading);
    if (const auto self = weak.lock()) {
      // Only whether a key exists is kept, not its text. A stored value of nothing but whitespace
      // counts as unreadable.
      self->set(self->keyIsReadable_, !trimWhitespaceAndNewlines(stored).empty(), Property::keyIsReadable);
    }
  });
}

void ProviderAPIKeyViewModel::saveAPIKey() {
  const auto provider = resolveProvider().provider;
  if (!provider) return;
  auto storageKey = provider->providerInfo().apiKeyStorageKey;
  // Taken at the time of the call, so edits made while the save runs do not affect what is written
  // or compared.
  auto key = trimWhitespaceAndNewlines(apiKey_);
  // The coroutine carries its own copies of the operations and strings, so a save goes through
  // even if the card and its model are gone.
  platform::async::spawn([weak = weak_from_this(), operations = keyOperations_, storageKey, key]() -> Task<void> {
    std::optional<std::string> failure;
    try {
      auto writing = operations.write(storageKey, key);
      co_await std::move(writing);
    } catch (const std::exception& error) {
      failure = error.what();
    }
    std::optional<std::string> stored;
    if (!failure) {
      try {
        auto reading = operations.read(storageKey);
        const auto readBack = co_await std::move(reading);
        stored = trimWhitespaceAndNewlines(readBack);
      } catch (const std::exception&) {
      }
      // If the read failed, stored is still empty and differs from any key, so that also ends as a
      // failed verification. An input of " abc " is written as "abc" and must read back as "abc".
      if (stored != key) failure = verificationFailedText;
    }
    const auto self = weak.lock();
    if (!self) co_return;
    // On failure the typed key stays in apiKey_, so the user can try again without entering it
    // anew.
    if (failure) {
      self->set(self->didSaveAPIKey_, false, Property::didSaveAPIKey);
      self->set(self->saveError_, failure, Property::saveError);
      co_return;
    }
    self->set(self->apiKey_, std::string(), Property::apiKey);
    // No failure means that stored equals key, so it holds a value. Saving a blank input is
    // therefore a success that leaves the key unreadable.
    self->set(self->keyIsReadable_, !stored->empty(), Property::keyIsReadable);
    self->set(self->saveError_, std::optional<std::string>(), Property::saveError);
    self->set(self->didSaveAPIKey_, true, Property::didSaveAPIKey);
  });
}

void ProviderAPIKeyViewModel::recheckKeychain() {
  const auto provider = resolveProvider().provider;
  // One check runs at a time; a further call while isChecking_ is set does nothing.
  if (!provider || isChecking_) return;
  set(isChecking_, true, Property::isChecking);
  const auto info = provider->providerInfo();
  platform::async::spawn([weak = weak_from_this(), operations = keyOperations_, storageKey = info.apiKeyStorageKey,
                          name = info.displayName]() -> Task<void> {
    bool readable = false;
    try {
      auto resolving = operations.resolve(storageKey, name);
      co_await std::move(resolving);
      readable = true;
    } catch (const std::exception&) {
      // Not shown: the card falls back to what a plain read finds.
    }
    if (!readable) {
      auto reading = operations.read(storageKey);
      const auto stored = co_await std::move(reading);
      readable = !trimWhitespaceAndNewlines(stored).empty();
    }
    if (const auto self = weak.lock()) {
      // The result is set before isChecking_ is cleared, so a handler told that the check is over
      // already finds the new value.
      self->set(self->keyIsReadable_, readable, Property::keyIsReadable);
      self->set(self->isChecking_, false, Property::isChecking);
    }
  });
}

}  // namespace kivo::plugin_llm_manager
