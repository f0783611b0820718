// Creation, deletion, the expired-conversation clean-up, titles and activity marks.
#include <algorithm>
#include <string>
#include <unordered_set>

#include "KernelCore/KernelCoreEventBus.hpp"
#include "KitLLM/Records/LLMModelID.hpp"
#include "Platform/Async/MainActorRun.hpp"
#include "Platform/Unicode/Whitespace.hpp"
#include "PluginConversationManager/ConversationEvents.hpp"
#include "PluginConversationManager/ConversationManager.hpp"
#include "PluginConversationManager/ConversationStore.hpp"
#include "PluginConversationManager/ConversationStoreSubmission.hpp"
#include "ProviderAgentLoop/AgentLoopProviding.hpp"
#include "ProviderLLMManager/LLMManaging.hpp"
#include "ProviderMessage/MessageManaging.hpp"
#include "ProviderToolManager/ToolManagerProviding.hpp"

namespace kivo::plugin_conversation_manager {

using kit_llm::LLMModelID;
using platform::async::assertMainActor;
using platform::foundation::Date;
using platform::foundation::UUID;
using platform::log::pub;
using provider_conversation::ConversationEvent;
using provider_conversation::ConversationSummary;
using provider_conversation::ProjectBinding;

namespace {

// Runs `body` on the main actor: inline when the awaiting task already runs there, else as a
// main-actor task whose end is awaited.
template <class T>
platform::async::Task<T> onMainActor(platform::async::Task<T> body) {
  if (platform::async::currentExecutor() == platform::async::MainActor::executor()) {
    co_return co_await std::move(body);
  }
  co_return co_await platform::async::spawn(std::move(body)).value();
}

std::optional<std::string> normalizedTitle(const std::string& trimmed) {
  return trimmed.empty() ? std::nullopt : std::optional(trimmed);
}

ProjectBinding bindingOf(const std::optional<std::string>& projectPath) {
  return projectPath ? ProjectBinding::project(*projectPath) : ProjectBinding::inheritCurrent();
}

std::string shortID(const UUID& id) { return id.uuidString().substr(0, 8); }

}  // namespace

// --- Creation --------------------------------------------------------------------------------------

std::optional<std::string> ConversationManager::resolveModelID(const std::optional<std::string>& providerID,
                                                               const std::optional<std::string>& modelName) const {
  const auto manager = llmProviderManager_.current();
  const auto validated = [&](const std::string& provider,
                             const std::optional<std::string>& model) -> std::optional<std::string> {
    if (!manager) return std::nullopt;
    const auto id = manager->resolveModelID(provider, model);
    return id ? std::optional(id->rawValue()) : std::nullopt;
  };
  const auto pair = [](const std::string& provider, const std::string& model) -> std::optional<std::string> {
    const auto id = LLMModelID::make(provider, model);
    return id ? std::optional(id->rawValue()) : std::nullopt;
  };
  const auto selected = [&]() -> std::optional<std::string> {
    if (!manager) return std::nullopt;
    const auto id = manager->selectedModelID();
    return id ? std::optional(id->rawValue()) : std::nullopt;
  };
  if (providerID && modelName) {
    if (auto id = validated(*providerID, modelName)) return id;
    return pair(*providerID, *modelName);
  }
  if (providerID) return validated(*providerID, std::nullopt);
  if (modelName) {
    if (!manager) return std::nullopt;
    if (const auto provider = manager->selectedProviderID()) {
      if (auto id = validated(*provider, modelName)) return id;
      return pair(*provider, *modelName);
    }
  }
  return selected();
}

ConversationManager::ConversationDraft ConversationManager::makeDraft(std::optional<std::string> title,
                                                                      const ProjectBinding& binding,
                                                                      const std::optional<std::string>& modelID,
                                                                      std::optional<UUID> parentConversationID) const {
  std::optional<std::string> canonicalModelID;
  if (modelID) {
    if (const auto decoded = LLMModelID::fromRawValue(*modelID)) canonicalModelID = decoded->rawValue();
  }
  if (!canonicalModelID) {
    if (const auto manager = llmProviderManager_.current()) {
      if (const auto selected = manager->selectedModelID()) canonicalModelID = selected->rawValue();
    }
  }
  // The current project's path as it stands, untrimmed.
  std::optional<std::string> currentProjectPath;
  if (project_) {
    if (auto current = project_->currentProject()) currentProjectPath = std::move(current->path);
  }
  return ConversationDraft{UUID::random(),
                           title ? normalizedTitle(platform::unicode::trimWhitespaceAndNewlines(*title)) : std::nullopt,
                           Date::now(),
                           binding.resolvedProjectPath(currentProjectPath),
                           std::move(canonicalModelID),
                           globalVerbosity_,
                           globalReasoningEffort_,
                           globalAutomationLevel_,
                           globalLanguage_,
                           parentConversationID};
}

ConversationSummary ConversationManager::makeSummary(const ConversationDraft& draft) {
  ConversationSummary summary;
  summary.id = draft.id;
  summary.title = draft.title;
  summary.createdAt = draft.createdAt;
  summary.updatedAt = draft.createdAt;
  summary.lastMessageAt = draft.createdAt;
  summary.verbosity = draft.verbosity;
  summary.reasoningEffort = draft.reasoningEffort;
  summary.language = draft.language;
  summary.automationLevel = draft.automationLevel;
  summary.modelID = draft.modelID;
  summary.projectPath = draft.projectPath;
  summary.parentConversationID = draft.parentConversationID;
  return summary;
}

NewConversation ConversationManager::storedRow(const ConversationDraft& draft) {
  return NewConversation{
      draft.id,       draft.title,           draft.createdAt, draft.verbosity,   draft.reasoningEffort,
      draft.language, draft.automationLevel, draft.modelID,   draft.projectPath, draft.parentConversationID};
}

// A root conversation enters the window, becomes the selection and is announced.
void ConversationManager::publishCreated(const ConversationDraft& draft) {
  upsertConversation(makeSummary(draft));
  setSelectedConversationID(draft.id);
  finishSelectionChange();
  notifyConversationObservers(ConversationEvent::created(draft.id));
}

void ConversationManager::postConversationDidCreate(const UUID& id) {
  if (!eventBus_) return;
  const ConversationDidCreateEvent event(id);
  eventBus_->post(event, ConversationDidCreateEvent::notificationName(), event.userInfo());
}

UUID ConversationManager::createConversation(std::optional<std::string> title, std::optional<std::string> projectPath,
                                             std::optional<std::string> providerID,
                                             std::optional<std::string> modelName) {
  return createConversation(std::move(title), bindingOf(projectPath), std::move(providerID), std::move(modelName),
                            std::nullopt);
}

UUID ConversationManager::createConversation(std::optional<std::string> title, std::optional<std::string> projectPath,
                                             std::optional<std::string> providerID,
                                             std::optional<std::string> modelName,
                                             std::optional<UUID> parentConversationID) {
  return createConversation(std::move(title), bindingOf(projectPath), std::move(providerID), std::move(modelName),
                            parentConversationID);
}

UUID ConversationManager::createConversation(std::optional<std::string> title, ProjectBinding binding,
                                             std::optional<std::string> providerID,
                                             std::optional<std::string> modelName) {
  return createConversation(std::move(title), std::move(binding), std::move(providerID), std::move(modelName),
                            std::nullopt);
}

UUID ConversationManager::createConversation(std::optional<std::string> title, ProjectBinding binding,
                                             std::optional<std::string> providerID,
                                             std::optional<std::string> modelName,
                                             std::optional<UUID> parentConversationID) {
  assertMainActor("ConversationManager.createConversation");
  return createConversationWithEncodedModelID(std::move(title), binding, resolveModelID(providerID, modelName),
                                              parentConversationID);
}

UUID ConversationManager::createConversationWithEncodedModelID(std::optional<std::string> title, ProjectBinding binding,
                                                               std::optional<std::string> modelID,
                                                               std::optional<UUID> parentConversationID) {
  assertMainActor("ConversationManager.createConversationWithEncodedModelID");
  const ConversationDraft draft = makeDraft(std::move(title), binding, modelID, parentConversationID);
  if (!draft.parentConversationID) publishCreated(draft);
  const UUID id = draft.id;
  if (!store_) {
    platform::async::spawn([self = strongSelf(), id]() -> Task<void> {
      self->postConversationDidCreate(id);
      self->notifyConversationsChanged();
      co_return;
    });
    return id;
  }
  auto insert = submitInsertToStore(store_, storedRow(draft));
  platform::async::spawn([self = strongSelf(), insert, id]() -> Task<void> {
    std::string failure;
    try {
      co_await insert.result();
    } catch (const std::exception& error) {
      failure = error.what();
    } catch (...) {
      failure = "unknown error";
    }
    if (!failure.empty()) {
      // The conversation stays listed for this run; a deletion of it must not be refused for want
      // of a row.
      self->unstoredConversationIDs_.insert(id);
      logger().error(pub(t()), "创建对话 ", pub(shortID(id)), " 落库失败：", pub(failure));
      co_return;
    }
    self->postConversationDidCreate(id);
    self->notifyConversationsChanged();
  });
  return id;
}

ConversationManager::Task<UUID> ConversationManager::createConversationAndWait(
    std::optional<std::string> title, std::optional<std::string> projectPath, std::optional<std::string> modelID,
    std::optional<UUID> parentConversationID) {
  co_return co_await createConversationAndWait(std::move(title), bindingOf(projectPath), std::move(modelID),
                                               parentConversationID);
}

ConversationManager::Task<UUID> ConversationManager::createConversationAndWait(
    std::optional<std::string> title, ProjectBinding binding, std::optional<std::string> modelID,
    std::optional<UUID> parentConversationID) {
  auto body = [](std::shared_ptr<ConversationManager> self, std::optional<std::string> title, ProjectBinding binding,
                 std::optional<std::string> modelID, std::optional<UUID> parent) -> Task<UUID> {
    const ConversationDraft draft = self->makeDraft(std::move(title), binding, modelID, parent);
    if (!self->store_) {
      if (!draft.parentConversationID) self->publishCreated(draft);
      co_return draft.id;
    }
    // The store's error reaches the caller; memory stays as it was.
    co_await submitInsertToStore(self->store_, storedRow(draft)).result();
    self->postConversationDidCreate(draft.id);
    if (!draft.parentConversationID) self->publishCreated(draft);
    self->notifyConversationsChanged();
    co_return draft.id;
  };
  co_return co_await onMainActor(
      body(strongSelf(), std::move(title), std::move(binding), std::move(modelID), parentConversationID));
}

// --- Deletion --------------------------------------------------------------------------------------

void ConversationManager::deleteConversation(UUID id) {
  assertMainActor("ConversationManager.deleteConversation");
  ++conversationMutationGeneration_;
  DeletionRestoreRecord record;
  auto listed = std::find_if(conversations_.begin(), conversations_.end(),
                             [&](const ConversationSummary& s) { return s.id == id; });
  if (listed != conversations_.end()) {
    record.removedSummary = *listed;
    record.removedIndex = static_cast<std::size_t>(listed - conversations_.begin());
  }
  if (const OwnSettings* own = ownSettings(id)) record.savedSettings = *own;
  record.previousSelection = selectedConversationID_;
  pendingDeletionIDs_.insert(id);
  std::erase_if(conversations_, [&](const ConversationSummary& s) { return s.id == id; });
  forgetSettings(id);
  notifyConversationObservers(ConversationEvent::deleted(id));
  record.fallbackSelection = conversations_.empty() ? std::nullopt : std::optional(conversations_.front().id);
  if (selectedConversationID_ == id) {
    setSelectedConversationID(record.fallbackSelection);
    finishSelectionChange();
  }
  platform::async::spawn([self = strongSelf(), id, record = std::move(record)]() -> Task<void> {
    co_await self->deleteConversationTask(id, record);
  });
}

platform::async::Task<void> ConversationManager::deleteConversationTask(UUID id, DeletionRestoreRecord record) {
  std::vector<UUID> ids{id};
  const std::shared_ptr<ConversationStore> store = store_;
  auto descendants = [id](ConversationStore& s) { return s.descendantConversationIDs(id); };
  if (store) ids = co_await store->perform(std::move(descendants));
  for (const UUID& each : ids) pendingDeletionIDs_.insert(each);

  bool deleted = true;
  if (store) {
    auto deleteRows = [ids](ConversationStore& s) { return s.deleteConversations(ids); };
    deleted = co_await submitToStore(store, std::move(deleteRows)).result();
    // A conversation whose own insert failed has no row to delete: with nothing below it, there is
    // nothing the store could refuse.
    if (!deleted && ids.size() == 1 && unstoredConversationIDs_.count(id)) deleted = true;
  }

  if (deleted) {
    for (const UUID& each : ids) {
      const std::optional<UUID> announced = each == id ? std::nullopt : std::optional(each);
      co_await stopWork(each, announced);
    }
    for (const UUID& each : ids) {
      pendingDeletionIDs_.erase(each);
      deletedConversationIDs_.insert(each);
      forgetSettings(each);
    }
    unstoredConversationIDs_.erase(id);
  } else {
    for (const UUID& each : ids) pendingDeletionIDs_.erase(each);
    if (record.removedSummary && !summary(id)) {
      const std::size_t index = std::min(*record.removedIndex, conversations_.size());
      conversations_.insert(conversations_.begin() + static_cast<std::ptrdiff_t>(index), *record.removedSummary);
    }
    if (record.savedSettings) {
      OwnSettings& own = ownSettings_[id];
      if (record.savedSettings->modelID) own.modelID = record.savedSettings->modelID;
      if (record.savedSettings->language) own.language = record.savedSettings->language;
      if (record.savedSettings->automationLevel) own.automationLevel = record.savedSettings->automationLevel;
      if (record.savedSettings->reasoningEffort) own.reasoningEffort = record.savedSettings->reasoningEffort;
    }
    if (record.previousSelection == id && selectedConversationID_ == record.fallbackSelection) {
      setSelectedConversationID(id);
      finishSelectionChange();
    }
    logger().error(pub(t()), "删除对话 ", pub(shortID(id)), " 落库失败，已还原内存列表");
  }
  notifyConversationsChanged();
}

void ConversationManager::forgetSettings(const UUID& id) { ownSettings_.erase(id); }

platform::async::Task<void> ConversationManager::stopWork(UUID id, std::optional<UUID> announceDeletion) {
  if (auto agent = agentTurn_.current()) agent->cancel(id);
  if (auto messages = messageManager_.current()) messages->clearMessages(id);
  if (auto tools = toolManager_.current()) co_await tools->conversationDeleted(id);
  if (announceDeletion) notifyConversationObservers(ConversationEvent::deleted(*announceDeletion));
}

// --- Expired-conversation clean-up -----------------------------------------------------------------

ConversationManager::Task<std::vector<UUID>> ConversationManager::deleteConversations(
    Date createdBefore, std::optional<std::string> projectPath, bool includingChildConversations) {
  auto body = [](std::shared_ptr<ConversationManager> self, Date cutoff, std::optional<std::string> path,
                 bool includeChildren) -> Task<std::vector<UUID>> {
    const std::shared_ptr<ConversationStore> store = self->store_;
    if (!store) co_return std::vector<UUID>{};
    auto expiredIDs = [=](ConversationStore& s) { return s.expiredConversations(cutoff, path, includeChildren); };
    const std::vector<UUID> expired = co_await store->perform(std::move(expiredIDs));
    if (expired.empty()) co_return std::vector<UUID>{};

    std::vector<UUID> working;
    std::unordered_set<UUID> seen;
    const auto add = [&](const UUID& id) {
      if (seen.insert(id).second) working.push_back(id);
    };
    for (const UUID& id : expired) add(id);
    for (const UUID& id : expired) {
      auto descendants = [id](ConversationStore& s) { return s.descendantConversationIDs(id); };
      const std::vector<UUID> family = co_await store->perform(std::move(descendants));
      for (const UUID& each : family) add(each);
    }

    // The store goes first: nothing of a conversation is stopped or cleared unless its row is gone.
    auto deleteRows = [working](ConversationStore& s) { return s.deleteConversations(working); };
    const bool deleted = co_await submitToStore(store, std::move(deleteRows)).result();
    if (!deleted) {
      logger().error(pub(t()), "批量删除 ", pub(std::to_string(working.size())), " 个过期对话落库失败，保留内存列表");
      co_return std::vector<UUID>{};
    }
    for (const UUID& id : working) co_await self->stopWork(id, std::nullopt);

    // From here to the end without a suspension point: no observer sees half of the removal.
    std::erase_if(self->conversations_, [&](const ConversationSummary& s) { return seen.count(s.id) > 0; });
    if (self->selectedConversationID_ && seen.count(*self->selectedConversationID_)) {
      self->setSelectedConversationID(self->conversations_.empty() ? std::nullopt
                                                                   : std::optional(self->conversations_.front().id));
      self->finishSelectionChange();
    }
    for (const UUID& id : working) {
      self->deletedConversationIDs_.insert(id);
      self->forgetSettings(id);
      self->notifyConversationObservers(ConversationEvent::deleted(id));
    }
    self->notifyConversationsChanged();
    co_return expired;
  };
  co_return co_await onMainActor(
      body(strongSelf(), createdBefore, std::move(projectPath), includingChildConversations));
}

// --- Titles and activity ---------------------------------------------------------------------------

void ConversationManager::applyTitle(std::optional<std::string> title, const UUID& id) {
  if (ConversationSummary* listed = summary(id)) listed->title = std::move(title);
  if (selectedConversationID_ == id) refreshCurrentTitle();
  notifyConversationsChanged();
  notifyConversationObservers(ConversationEvent::updated(id));
  if (eventBus_) {
    const ConversationTitleDidChangeEvent event(id);
    eventBus_->post(event, ConversationTitleDidChangeEvent::notificationName(), event.userInfo());
  }
}

bool ConversationManager::updateConversationTitle(std::string title, UUID id) {
  assertMainActor("ConversationManager.updateConversationTitle");
  const std::string trimmed = platform::unicode::trimWhitespaceAndNewlines(title);
  if (!summary(id) && !store_) return false;
  applyTitle(normalizedTitle(trimmed), id);
  if (store_) (void)submitToStore(store_, [id, trimmed](ConversationStore& s) { return s.updateTitle(id, trimmed); });
  return true;
}

ConversationManager::Task<bool> ConversationManager::updateConversationTitleAndWait(std::string title, UUID id) {
  auto body = [](std::shared_ptr<ConversationManager> self, std::string title, UUID id) -> Task<bool> {
    if (!self->store_) co_return self->updateConversationTitle(std::move(title), id);
    const std::string trimmed = platform::unicode::trimWhitespaceAndNewlines(title);
    auto saveTitle = [id, trimmed](ConversationStore& s) { return s.updateTitle(id, trimmed); };
    const bool saved = co_await submitToStore(self->store_, std::move(saveTitle)).result();
    if (!saved) {
      logger().error(pub(t()),
                     "updateConversationTitleAndWait: failed to persist title for conversation=", pub(shortID(id)));
      co_return false;
    }
    self->applyTitle(normalizedTitle(trimmed), id);
    co_return true;
  };
  co_return co_await onMainActor(body(strongSelf(), std::move(title), id));
}

void ConversationManager::markConversationActive(UUID id, Date lastMessageAt) {
  assertMainActor("ConversationManager.markConversationActive");
  if (ConversationSummary* listed = summary(id)) {
    ++conversationMutationGeneration_;
    listed->lastMessageAt = lastMessageAt;
    listed->updatedAt = Date::now();
    scheduleConversationsChanged();
    notifyConversationObservers(ConversationEvent::markedActive(id));
  }
  if (!store_) return;
  {
    std::lock_guard guard(queuedLastMessageTimes_->mutex);
    // A write already queued takes the time given last when it runs.
    if (auto [queued, added] = queuedLastMessageTimes_->times.try_emplace(id, lastMessageAt); !added) {
      queued->second = lastMessageAt;
      return;
    }
  }
  (void)submitToStore(store_, [id, queued = queuedLastMessageTimes_](ConversationStore& s) {
    std::optional<Date> time;
    {
      std::lock_guard guard(queued->mutex);
      if (auto entry = queued->times.extract(id); !entry.empty()) time = entry.mapped();
    }
    return !time || s.updateLastMessageAt(id, *time);
  });
}

}  // namespace kivo::plugin_conversation_manager
