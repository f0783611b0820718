// The five settings of a conversation (model, verbosity, reasoning effort, automation level,
// language) and the four global defaults. Reads never touch the store. A per-conversation change
// is applied in memory and announced before the setter returns and written to the store in the
// background; a global change is announced and saved in "state.json".
#include "KitLLM/Records/LLMModelID.hpp"
#include "Platform/Async/MainActorRun.hpp"
#include "PluginConversationManager/ConversationManager.hpp"
#include "PluginConversationManager/ConversationStore.hpp"
#include "PluginConversationManager/ConversationStoreSubmission.hpp"
#include "ProviderLLMManager/LLMManaging.hpp"

namespace kivo::plugin_conversation_manager {

using kit_llm::LLMModelID;
using platform::async::assertMainActor;
using platform::foundation::UUID;
using provider_conversation::ConversationEvent;

// Setters call this last, after changing memory and notifying, so the interface never waits for
// the disk. `write` gets the store and the id when it runs, so whatever else it needs must be
// captured by value.
template <class Write>
void ConversationManager::writeSettings(const UUID& id, Write write) {
  // Without a store the change lives in memory only.
  if (!store_) return;
  // Nobody reads the outcome; a failed save is logged by the store.
  (void)submitToStore(store_, [id, write = std::move(write)](ConversationStore& store) { return write(store, id); });
}

// --- Reads -----------------------------------------------------------------------------------------

const ConversationManager::OwnSettings* ConversationManager::ownSettings(const UUID& id) const {
  // The result points into the map and is valid only while the entry exists. clearReasoningEffort
  // can erase an entry, so the pointer should not be kept beyond the immediate use.
  const auto found = ownSettings_.find(id);
  return found == ownSettings_.end() ? nullptr : &found->second;
}

const std::string* ConversationManager::sharedModelID(const std::string& modelID) {
  // Equal ids share one string: insert returns the existing element when the text is already
  // there, so 200 conversations on the same model point to a single copy. No element may be
  // removed from `modelIDs_` while an entry of `ownSettings_` still points to it.
  return &*modelIDs_.insert(modelID).first;
}

std::optional<std::string> ConversationManager::modelID(std::optional<UUID> id) {
  assertMainActor("ConversationManager.modelID");
  if (!id) return std::nullopt;
  // The own setting comes first because it also exists for conversations outside the window, where
  // summary finds nothing.
  if (const OwnSettings* own = ownSettings(*id); own && own->modelID) return *own->modelID;
  if (const ConversationSummary* listed = summary(*id)) return listed->modelID;
  // Reached when the conversation is neither listed nor has an own model. The store is not asked,
  // so this means "not known in memory", not "no model was ever saved".
  return std::nullopt;
}

std::optional<std::string> ConversationManager::providerID(std::optional<UUID> id) {
  const std::optional<std::string> encoded = modelID(id);
  if (!encoded) return std::nullopt;
  const auto decoded = LLMModelID::fromRawValue(*encoded);
  // An id that cannot be decoded gives the same empty answer as a conversation without a model.
  // modelName below behaves alike.
  return decoded ? std::optional(decoded->providerID()) : std::nullopt;
}

std::optional<std::string> ConversationManager::modelName(std::optional<UUID> id) {
  const std::optional<std::string> encoded = modelID(id);
  if (!encoded) return std::nullopt;
  const auto decoded = LLMModelID::fromRawValue(*encoded);
  return decoded ? std::optional(decoded->modelID()) : std::nullopt;
}

provider_conversation::ResponseVerbosity ConversationManager::verbosity(std::optional<UUID> id) {
  assertMainActor("ConversationManager.verbosity");
  if (id) {
    // Verbosity has no copy in the own settings, so a conversation outside the window gets the
    // global value.
    if (const ConversationSummary* listed = summary(*id); listed && listed->verbosity) return *listed->verbosity;
  }
  return globalVerbosity_;
}

provider_conversation::ReasoningEffort ConversationManager::reasoningEffort(std::optional<UUID> id) {
  assertMainActor("ConversationManager.reasoningEffort");
  if (id) {
    if (const ConversationSummary* listed = summary(*id); listed && listed->reasoningEffort) {
      return *listed->reasoningEffort;
    }
  }
  // The fallback is the fixed value high, not the global effort. A caller that must tell "not set"
  // from a chosen high needs reasoningEffortOptional.
  return ReasoningEffort::high;
}

std::optional<provider_conversation::ReasoningEffort> ConversationManager::reasoningEffortOptional(
    std::optional<UUID> id) {
  assertMainActor("ConversationManager.reasoningEffortOptional");
  if (!id) return std::nullopt;
  if (const ConversationSummary* listed = summary(*id); listed && listed->reasoningEffort) {
    return listed->reasoningEffort;
  }
  // Covers a conversation that is not in the window but had its effort set while this manager was
  // running.
  if (const OwnSettings* own = ownSettings(*id); own && own->reasoningEffort) return own->reasoningEffort;
  return std::nullopt;
}

provider_conversation::AutomationLevel ConversationManager::automationLevel(std::optional<UUID> id) {
  assertMainActor("ConversationManager.automationLevel");
  if (!id) return AutomationLevel::build;
  if (const ConversationSummary* listed = summary(*id); listed && listed->automationLevel) {
    return *listed->automationLevel;
  }
  if (const OwnSettings* own = ownSettings(*id); own && own->automationLevel) return *own->automationLevel;
  // As with the effort, the last resort is a constant; the global automation level is not
  // consulted.
  return AutomationLevel::build;
}

provider_conversation::ConversationLanguage ConversationManager::language(std::optional<UUID> id) {
  assertMainActor("ConversationManager.language");
  if (!id) return globalLanguage_;
  // setLanguage writes both places, so the order matters only when one of them is missing. Unlike
  // effort and automation level, language ends at the global default.
  if (const OwnSettings* own = ownSettings(*id); own && own->language) return *own->language;
  if (const ConversationSummary* listed = summary(*id); listed && listed->language) return *listed->language;
  return globalLanguage_;
}

provider_conversation::ResponseVerbosity ConversationManager::globalVerbosity() { return globalVerbosity_; }
std::optional<provider_conversation::ReasoningEffort> ConversationManager::globalReasoningEffort() {
  return globalReasoningEffort_;
}
provider_conversation::AutomationLevel ConversationManager::globalAutomationLevel() { return globalAutomationLevel_; }
provider_conversation::ConversationLanguage ConversationManager::globalLanguage() { return globalLanguage_; }

// --- Global defaults -------------------------------------------------------------------------------

void ConversationManager::setGlobalVerbosity(ResponseVerbosity verbosity) {
  assertMainActor("ConversationManager.setGlobalVerbosity");
  // Setting the current value again causes neither an event nor a write. The other global setters
  // follow the same pattern.
  if (verbosity == globalVerbosity_) return;
  globalVerbosity_ = verbosity;
  // The flag is needed only until the saved state has been read: it lets a change made before that
  // moment be told from an initial value.
  if (!hasReadState_) earlyGlobalChanges_.verbosity = true;
  // An empty id in the event marks a global change; the setters for one conversation pass its id.
  // The new value is already in place, so an observer that reads it back gets the new one.
  notifyConversationObservers(ConversationEvent::verbosityChanged(std::nullopt));
  saveState();
}

void ConversationManager::setGlobalReasoningEffort(std::optional<ReasoningEffort> effort) {
  assertMainActor("ConversationManager.setGlobalReasoningEffort");
  // Both sides are optional, so "no default" is a value of its own. Going from high to none is a
  // change that is announced and saved, while none to none returns here.
  if (effort == globalReasoningEffort_) return;
  globalReasoningEffort_ = effort;
  if (!hasReadState_) earlyGlobalChanges_.reasoningEffort = true;
  notifyConversationObservers(ConversationEvent::reasoningChanged(std::nullopt));
  saveState();
}

void ConversationManager::setGlobalAutomationLevel(AutomationLevel level) {
  assertMainActor("ConversationManager.setGlobalAutomationLevel");
  if (level == globalAutomationLevel_) return;
  globalAutomationLevel_ = level;
  // Each default has its own flag, so an early change to one says nothing about the other three.
  if (!hasReadState_) earlyGlobalChanges_.automationLevel = true;
  notifyConversationObservers(ConversationEvent::automationChanged(std::nullopt));
  saveState();
}

void ConversationManager::setGlobalLanguage(ConversationLanguage language) {
  assertMainActor("ConversationManager.setGlobalLanguage");
  if (language == globalLanguage_) return;
  globalLanguage_ = language;
  if (!hasReadState_) earlyGlobalChanges_.language = true;
  notifyConversationObservers(ConversationEvent::languageChanged(std::nullopt));
  saveState();
}

// --- One conversation ------------------------------------------------------------------------------

void ConversationManager::selectModel(std::string encoded, std::optional<UUID> id) {
  assertMainActor("ConversationManager.selectModel");
  if (!id) return;
  // The text is checked before anything is touched. An id that cannot be decoded leaves memory,
  // observers and store as they were.
  if (!LLMModelID::fromRawValue(encoded)) return;
  // The index operator creates the entry if needed, so a model can be chosen for a conversation
  // that is not in the window. modelID will then find it here.
  ownSettings_[*id].modelID = sharedModelID(encoded);
  if (ConversationSummary* listed = summary(*id)) listed->modelID = encoded;
  // Comes after both copies are updated, because an observer may call modelID at once and must not
  // get the old value.
  notifyConversationObservers(ConversationEvent::providerChanged(*id));
  writeSettings(*id, [encoded](ConversationStore& store, const UUID& conversation) {
    return store.updateModelID(conversation, encoded);
  });
}

void ConversationManager::selectProvider(std::string providerID, std::optional<std::string> modelName,
                                         std::optional<UUID> id) {
  assertMainActor("ConversationManager.selectProvider");
  // The manager is asked for on each call and may be absent. When it knows the pair, its own form
  // of the id is used instead of the caller's text.
  if (auto manager = llmProviderManager_.current()) {
    if (auto validated = manager->resolveModelID(providerID, modelName)) {
      selectModel(validated->rawValue(), id);
      return;
    }
  }
  // A missing manager or a pair it does not resolve is not final: the given names are then used as
  // they stand. That needs a model name, so provider "p" with no name changes nothing in this
  // case.
  if (!modelName) return;
  const auto pair = LLMModelID::make(providerID, *modelName);
  if (!pair) return;
  selectModel(pair->rawValue(), id);
}

void ConversationManager::setVerbosity(ResponseVerbosity verbosity, std::optional<UUID> id) {
  assertMainActor("ConversationManager.setVerbosity");
  if (!id) return;
  // When the conversation is not listed, only the store receives the value; the event is still
  // sent.
  if (ConversationSummary* listed = summary(*id)) listed->verbosity = verbosity;
  notifyConversationObservers(ConversationEvent::verbosityChanged(*id));
  writeSettings(*id, [verbosity](ConversationStore& store, const UUID& conversation) {
    return store.updateVerbosity(conversation, verbosity);
  });
}

// The waiting form of setVerbosity. It moves to the main actor by itself, so it can be awaited
// from elsewhere and has no main actor check.
ConversationManager::Task<void> ConversationManager::setVerbosityAndWait(ResponseVerbosity verbosity,
                                                                         std::optional<UUID> id) {
  if (!id) co_return;
  // Keeps the manager alive while the task is suspended, as the closure holds only a bare `this`.
  const auto self = strongSelf();
  auto onMain = [this, verbosity, id = *id]() -> std::optional<ConversationStoreSubmission<bool>> {
    if (ConversationSummary* listed = summary(id)) listed->verbosity = verbosity;
    notifyConversationObservers(ConversationEvent::verbosityChanged(id));
    if (!store_) return std::nullopt;
    // The write is submitted in the same visit to the main actor as the change in memory, so no
    // other change made there can slip between the two. Only the wait for its result happens
    // outside.
    return submitToStore(store_, [verbosity, id](ConversationStore& s) { return s.updateVerbosity(id, verbosity); });
  };
  auto write = co_await platform::async::runOnMainActor(std::move(onMain));
  // The wait ends when the write has been carried out. Its bool is dropped, so the caller learns
  // that the save is over but not whether it succeeded.
  if (write) co_await write->result();
}

void ConversationManager::setReasoningEffort(ReasoningEffort effort, std::optional<UUID> id) {
  assertMainActor("ConversationManager.setReasoningEffort");
  if (!id) return;
  if (ConversationSummary* listed = summary(*id)) listed->reasoningEffort = effort;
  // The second copy lets reasoningEffortOptional answer after the summary has left the window.
  ownSettings_[*id].reasoningEffort = effort;
  notifyConversationObservers(ConversationEvent::reasoningChanged(*id));
  notifyConversationsChanged();
  writeSettings(*id, [effort](ConversationStore& store, const UUID& conversation) {
    return store.updateReasoningEffort(conversation, effort);
  });
}

void ConversationManager::clearReasoningEffort(std::optional<UUID> id) {
  assertMainActor("ConversationManager.clearReasoningEffort");
  if (!id) return;
  if (ConversationSummary* listed = summary(*id)) listed->reasoningEffort.reset();
  // Uses find instead of the index operator, which would create an empty entry just to clear it.
  if (auto own = ownSettings_.find(*id); own != ownSettings_.end()) {
    own->second.reasoningEffort.reset();
    const OwnSettings& left = own->second;
    // An entry with nothing left is removed, so the map does not fill up with empty ones. If only
    // the effort was set, the entry goes; if a language is set too, it stays. A field added to
    // OwnSettings must be added to this test, or its value would be lost here.
    if (!left.modelID && !left.language && !left.automationLevel) ownSettings_.erase(own);
  }
  notifyConversationObservers(ConversationEvent::reasoningChanged(*id));
  notifyConversationsChanged();
  writeSettings(*id, [](ConversationStore& store, const UUID& conversation) {
    // An empty value is written explicitly, so that the stored effort is cleared as well.
    return store.updateReasoningEffort(conversation, std::nullopt);
  });
}

void ConversationManager::setAutomationLevel(AutomationLevel level, std::optional<UUID> id) {
  assertMainActor("ConversationManager.setAutomationLevel");
  if (!id) return;
  if (ConversationSummary* listed = summary(*id)) listed->automationLevel = level;
  // Both copies are set together, because automationLevel reads the summary first and turns to
  // this one when the summary has no level.
  ownSettings_[*id].automationLevel = level;
  notifyConversationObservers(ConversationEvent::automationChanged(*id));
  writeSettings(*id, [level](ConversationStore& store, const UUID& conversation) {
    return store.updateAutomationLevel(conversation, level);
  });
}

void ConversationManager::setLanguage(ConversationLanguage language, std::optional<UUID> id) {
  assertMainActor("ConversationManager.setLanguage");
  if (!id) return;
  // Language is read from here first, so this copy has to change along with the summary. Otherwise
  // language would go on returning the previous choice.
  ownSettings_[*id].language = language;
  if (ConversationSummary* listed = summary(*id)) listed->language = language;
  notifyConversationObservers(ConversationEvent::languageChanged(*id));
  writeSettings(*id, [language](ConversationStore& store, const UUID& conversation) {
    return store.updateLanguage(conversation, language);
  });
}

}  // namespace kivo::plugin_conversation_manager
