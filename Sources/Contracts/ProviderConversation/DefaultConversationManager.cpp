/*
 * Keeps conversations in a plain vector and answers queries from copies of it, so nothing outlives
 * the process. A change is written to the stored state first and then announced synchronously to
 * observers, which can therefore read the new state back from inside their callback.
 * Per-conversation settings fall back to the manager's global values when a conversation has none
 * of its own or is not listed. The coroutine functions hop to the main actor before touching the
 * list, and many of the plain ones assert that they already run there.
 */
#include "ProviderConversation/DefaultConversationManager.hpp"

#include <algorithm>
#include <set>

#include "KitLLM/Records/LLMModelID.hpp"
#include "KitTestIsolation/IsolatedDirectoryGuard.hpp"
#include "Platform/Async/MainActor.hpp"
#include "Platform/Async/MainActorRun.hpp"
#include "Platform/Paths/StandardDirectories.hpp"
#include "Platform/Unicode/Whitespace.hpp"

namespace kivo::provider_conversation {

namespace {

using platform::async::assertMainActor;
using platform::async::runOnMainActor;
using Summaries = ConversationManaging::Summaries;
using UUID = platform::foundation::UUID;

// Shown when nothing is selected and also when the selected id is not in the list. The header
// initialises `currentTitle_` with the same text, so the two must change together.
constexpr const char* kNoConversation = "No conversation";

// Reduces blank titles to absent, so an untitled conversation has one stored form: " Plan \n"
// becomes "Plan", while "  " becomes nullopt. updateConversationTitle relies on this when it
// compares the new title with the stored one.
std::optional<std::string> trimmedTitle(const std::optional<std::string>& title) {
  if (!title) return std::nullopt;
  std::string trimmed = platform::unicode::trimWhitespaceAndNewlines(*title);
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

// Newest message first, and on equal message times the later created one first. With both times
// equal the stable sort keeps the stored order, so repeated calls give the same sequence. For
// example, two conversations last active at 10:00 and created at 9:00 and 9:30 come out with the
// 9:30 one in front.
Summaries sortedByActivity(Summaries list) {
  std::stable_sort(list.begin(), list.end(), [](const ConversationSummary& lhs, const ConversationSummary& rhs) {
    if (lhs.lastMessageAt != rhs.lastMessageAt) return lhs.lastMessageAt > rhs.lastMessageAt;
    return lhs.createdAt > rhs.createdAt;
  });
  return list;
}

}  // namespace

const std::filesystem::path& DefaultConversationManager::standardDataDirectory() {
  // The function-local static runs the lambda once, even with concurrent first calls. If the
  // lambda throws, the static stays uninitialised and the next call tries again.
  static const std::filesystem::path directory = [] {
    std::filesystem::path root;
    if (const auto support = platform::paths::applicationSupportDirectory()) {
      root = *support;
    } else {
      // The private per-user directory; when even that cannot be made the error goes to the
      // caller rather than falling back to a name in the shared /tmp.
      root = platform::paths::temporaryDirectory();
    }
    return root / "KivoMinimal" / "Conversations";
  }();
  return directory;
}

namespace {

// A handle of the manager. The manager's lists refer to handles weakly, so releasing one ends
// its registration; the handle refers to the lists weakly, so it never keeps them alive.
template <class Base, class Callback>
class ObserverHandle final : public Base {
 public:
  using Registrations = std::vector<std::weak_ptr<ObserverHandle>>;

  // A handle starts out unregistered: the code that creates it must also push it into the same
  // list that it passes here, otherwise it receives nothing.
  ObserverHandle(Callback callback, std::weak_ptr<Registrations> registrations)
      : callback(std::move(callback)), registrations_(std::move(registrations)) {}

  // Ends the registration here and in any manager it was forwarded to. Repeated calls do nothing,
  // and it still works after the manager is gone, because the list is then simply no longer
  // reachable.
  void cancel() override {
    if (cancelled) return;
    // Set before anything else, so that a delivery already under way skips this handle and a
    // nested cancel returns at once.
    cancelled = true;
    for (const auto& handle : forwarded) handle->cancel();
    forwarded.clear();
    if (const auto registrations = registrations_.lock()) {
      // Removes this handle's entry and, in the same pass, entries whose handles have been
      // released.
      std::erase_if(*registrations, [this](const std::weak_ptr<ObserverHandle>& entry) {
        const auto handle = entry.lock();
        return handle == nullptr || handle.get() == this;
      });
    }
  }
  bool isCancelled() const override { return cancelled; }

  const Callback callback;
  bool cancelled = false;
  // The handles another manager returned when this registration was transferred to it.
  std::vector<std::shared_ptr<Base>> forwarded;

 private:
  std::weak_ptr<Registrations> registrations_;
};

using SelectionHandle = ObserverHandle<SelectedConversationObserverHandle, ConversationManaging::SelectionCallback>;
using EventHandle = ObserverHandle<ConversationObserverHandle, ConversationManaging::EventCallback>;

// Drops expired entries from the list, then returns strong references to the rest in registration
// order. The result is a snapshot: callbacks may add or cancel registrations without disturbing a
// loop over it, and the handles in it stay alive until it is destroyed.
template <class Handle>
std::vector<std::shared_ptr<Handle>> liveHandles(typename Handle::Registrations& registrations) {
  std::erase_if(registrations, [](const auto& entry) { return entry.expired(); });
  std::vector<std::shared_ptr<Handle>> handles;
  for (const auto& entry : registrations) {
    // The lock is what takes ownership; an entry that can no longer be locked is left out.
    if (auto handle = entry.lock()) handles.push_back(std::move(handle));
  }
  return handles;
}

// Calls, in registration order, every handle registered when the delivery starts that is still
// not cancelled when its turn comes.
template <class Handle, class Value>
void deliver(typename Handle::Registrations& registrations, const Value& value) {
  // The loop runs over the snapshot and not the list itself, because a callback that cancels or
  // registers would otherwise invalidate the iteration. A handle added during a delivery first
  // hears the next one.
  for (const auto& handle : liveHandles<Handle>(registrations)) {
    // Checked at each turn, since an earlier callback in this same delivery may have cancelled a
    // later handle.
    if (!handle->cancelled) handle->callback(value);
  }
}

}  // namespace

// Defined here so that the handle templates stay out of the header. Each list has its own
// shared_ptr because the handles need a weak_ptr to it for cancelling.
struct DefaultConversationManager::Observers {
  std::shared_ptr<SelectionHandle::Registrations> selection = std::make_shared<SelectionHandle::Registrations>();
  std::shared_ptr<EventHandle::Registrations> events = std::make_shared<EventHandle::Registrations>();
};

DefaultConversationManager::DefaultConversationManager(std::optional<std::filesystem::path> dataDirectory)
    : injectedDataDirectory_(std::move(dataDirectory)), observers_(std::make_shared<Observers>()) {}

DefaultConversationManager::~DefaultConversationManager() = default;

// Linear search by id; null for an absent or unlisted id. The pointer goes into `conversations_`,
// so inserting or erasing invalidates it. Callers finish writing through it before they post, as
// an observer may change the list.
ConversationSummary* DefaultConversationManager::listed(const std::optional<UUID>& id) {
  if (!id) return nullptr;
  const auto found = std::find_if(conversations_.begin(), conversations_.end(),
                                  [&](const ConversationSummary& summary) { return summary.id == *id; });
  return found == conversations_.end() ? nullptr : &*found;
}

// Runs the callbacks synchronously on the caller's thread before returning, so state must be fully
// updated before this is called.
void DefaultConversationManager::post(const ConversationEvent& event) {
  deliver<EventHandle>(*observers_->events, event);
}

// Recomputes the cached title from the list. A listed conversation without a title gives
// "Untitled", whereas an unlisted selection gives "No conversation".
void DefaultConversationManager::refreshCurrentTitle() {
  const ConversationSummary* selected = listed(selectedConversationID_);
  currentTitle_ = selected != nullptr ? selected->displayTitle() : kNoConversation;
}

void DefaultConversationManager::changeSelection(std::optional<UUID> selection) {
  const bool changed = selection != selectedConversationID_;
  // Stored before the observers run, so that one asking for the selection or title during its
  // callback gets the new value.
  selectedConversationID_ = selection;
  if (changed) {
    refreshCurrentTitle();
    // Passes the local parameter and not the member: if a callback selects something else, the
    // remaining observers of this delivery still receive the value it began with.
    deliver<SelectionHandle>(*observers_->selection, selection);
    post(ConversationEvent::selected(selection));
  }
  // Also reached when the selection is unchanged, and after callbacks that may have altered the
  // selection or the list, so the cached title matches the state at return.
  refreshCurrentTitle();
}

// Adds a conversation or replaces the one with the same id, which keeps ids unique in the list,
// then applies the cap. Children are turned away here, so the list holds top-level conversations
// only.
void DefaultConversationManager::insert(ConversationSummary summary) {
  if (summary.parentConversationID) return;
  if (ConversationSummary* existing = listed(summary.id)) {
    *existing = std::move(summary);
  } else {
    conversations_.push_back(std::move(summary));
  }
  // Up to the cap the list stays in insertion order. Going over it stores the list in activity
  // order, which also affects which conversation is at the front when deleteConversation picks a
  // successor.
  if (conversations_.size() <= maximumListedConversations) return;
  const ConversationSummary* selected = listed(selectedConversationID_);
  std::optional<ConversationSummary> keptSelection;
  // Copied before the list is moved and cut, because `selected` points into it and its entry may
  // be among those cut off.
  if (selected != nullptr) keptSelection = *selected;
  Summaries kept = sortedByActivity(std::move(conversations_));
  kept.resize(maximumListedConversations);
  // The selected conversation is added back at the end if the cut removed it. With 81 entries and
  // the selected one least active, 80 are kept and the selected one makes 81 again; if it is among
  // the first 80, the result is exactly 80.
  if (keptSelection && std::none_of(kept.begin(), kept.end(),
                                    [&](const ConversationSummary& entry) { return entry.id == keptSelection->id; })) {
    kept.push_back(std::move(*keptSelection));
  }
  conversations_ = std::move(kept);
}

// The steps are filter, sort, cut-off, then limit. The limit has to come last, or entries removed
// by the cut-off would use up places on the page.
Summaries DefaultConversationManager::page(std::int64_t limit, const std::optional<Date>& beforeUpdatedAt,
                                           bool includingChildConversations, const std::string& projectPath) {
  assertMainActor("DefaultConversationManager.fetchConversationPage");
  Summaries list;
  for (const ConversationSummary& summary : conversations_) {
    if (!includingChildConversations && summary.parentConversationID) continue;
    // An empty path means no filter. With a path given, a conversation that has no project is left
    // out, since an absent optional differs from any string.
    if (!projectPath.empty() && summary.projectPath != projectPath) continue;
    list.push_back(summary);
  }
  list = sortedByActivity(std::move(list));
  if (beforeUpdatedAt) {
    // Strictly earlier: a conversation updated exactly at the cut-off is excluded.
    std::erase_if(list, [&](const ConversationSummary& summary) { return !(summary.updatedAt < *beforeUpdatedAt); });
  }
  // A negative limit is raised to 0 before the cast, which would otherwise turn it into a huge
  // unsigned count. So -5 gives an empty page, and 20 with 7 matches gives all 7.
  const auto count = static_cast<std::size_t>(std::max<std::int64_t>(limit, 0));
  if (list.size() > count) list.resize(count);
  return list;
}

// A copy in stored order, which is not necessarily activity order; sortedConversations gives that.
Summaries DefaultConversationManager::conversations() {
  assertMainActor("DefaultConversationManager.conversations");
  return conversations_;
}

Summaries DefaultConversationManager::sortedConversations() { return sortedByActivity(conversations()); }

std::optional<UUID> DefaultConversationManager::selectedConversationID() { return selectedConversationID_; }

std::string DefaultConversationManager::currentTitle() { return currentTitle_; }

// The list is already in memory, so there is no loading phase to report.
bool DefaultConversationManager::isLoadingConversations() { return false; }

// Leaves out child conversations and applies no project filter. The closure holds a raw `this`,
// here and in the other coroutine functions, so the manager must outlive the returned task.
ConversationManaging::Task<Summaries> DefaultConversationManager::fetchConversationPage(
    std::int64_t limit, std::optional<Date> beforeUpdatedAt, std::optional<UUID>) {
  auto onMain = [this, limit, beforeUpdatedAt] { return page(limit, beforeUpdatedAt, false, {}); };
  co_return co_await runOnMainActor(std::move(onMain));
}

ConversationManaging::Task<Summaries> DefaultConversationManager::fetchConversationPage(
    std::int64_t limit, std::optional<Date> beforeUpdatedAt, std::optional<UUID>, bool includingChildConversations) {
  auto onMain = [this, limit, beforeUpdatedAt, includingChildConversations] {
    return page(limit, beforeUpdatedAt, includingChildConversations, {});
  };
  co_return co_await runOnMainActor(std::move(onMain));
}

ConversationManaging::Task<Summaries> DefaultConversationManager::fetchConversationPage(
    std::int64_t limit, std::optional<Date> beforeUpdatedAt, std::optional<UUID>, bool includingChildConversations,
    std::string projectPath) {
  auto onMain = [this, limit, beforeUpdatedAt, includingChildConversations, projectPath] {
    return page(limit, beforeUpdatedAt, includingChildConversations, projectPath);
  };
  co_return co_await runOnMainActor(std::move(onMain));
}

// The result is copied on the main actor, so no pointer into the list leaves it; an unlisted id,
// such as that of a child, gives nullopt.
ConversationManaging::Task<std::optional<ConversationSummary>> DefaultConversationManager::fetchConversation(UUID id) {
  auto onMain = [this, id]() -> std::optional<ConversationSummary> {
    const ConversationSummary* summary = listed(id);
    return summary != nullptr ? std::optional<ConversationSummary>(*summary) : std::nullopt;
  };
  co_return co_await runOnMainActor(std::move(onMain));
}

ConversationManaging::Task<std::int64_t> DefaultConversationManager::conversationCount(
    std::optional<std::string> projectPath) {
  co_return co_await conversationCount(std::move(projectPath), false);
}

// Without a path every project counts. With one, both optionals must hold the same text, so
// conversations lacking a project are not counted.
ConversationManaging::Task<std::int64_t> DefaultConversationManager::conversationCount(
    std::optional<std::string> projectPath, bool includingChildConversations) {
  auto onMain = [this, projectPath, includingChildConversations] {
    // Unlike pages, a present path always filters: an empty one matches only an empty path.
    return static_cast<std::int64_t>(
        std::count_if(conversations_.begin(), conversations_.end(), [&](const ConversationSummary& summary) {
          return (includingChildConversations || !summary.parentConversationID) &&
                 (!projectPath || summary.projectPath == projectPath);
        }));
  };
  co_return co_await runOnMainActor(std::move(onMain));
}

// Counts distinct paths, ignoring absent and empty ones: conversations in "/a", "/a", "/b" and one
// without a project give 2.
ConversationManaging::Task<std::int64_t> DefaultConversationManager::conversationProjectCount() {
  co_return co_await runOnMainActor([this] {
    std::set<std::string> paths;
    for (const ConversationSummary& summary : conversations_) {
      if (!summary.parentConversationID && summary.projectPath && !summary.projectPath->empty()) {
        paths.insert(*summary.projectPath);
      }
    }
    return static_cast<std::int64_t>(paths.size());
  });
}

// The default is passed as a callable, so it is left to the guard whether the standard directory
// is computed at all.
std::filesystem::path DefaultConversationManager::dataDirectory() {
  return kit_test_isolation::IsolatedDirectoryGuard::resolve(injectedDataDirectory_, "DefaultConversationManager",
                                                             "dataDirectory", [] { return standardDataDirectory(); });
}

UUID DefaultConversationManager::createConversation(std::optional<std::string> title,
                                                    std::optional<std::string> projectPath,
                                                    std::optional<std::string> providerID,
                                                    std::optional<std::string> modelName) {
  return createConversation(std::move(title), std::move(projectPath), std::move(providerID), std::move(modelName),
                            std::nullopt);
}

UUID DefaultConversationManager::createConversation(std::optional<std::string> title,
                                                    std::optional<std::string> projectPath,
                                                    std::optional<std::string> providerID,
                                                    std::optional<std::string> modelName,
                                                    std::optional<UUID> parentConversationID) {
  assertMainActor("DefaultConversationManager.createConversation");
  const UUID id = UUID::random();
  // Read once, so that the three times of a new conversation are identical.
  const Date now = Date::now();
  ConversationSummary summary;
  summary.id = id;
  summary.title = trimmedTitle(title);
  summary.createdAt = now;
  summary.updatedAt = now;
  summary.lastMessageAt = now;
  // The global values are copied, not referred to: a later change of the global verbosity leaves
  // this conversation as it is. An absent global reasoning effort is copied as absent, and this
  // one then does follow the global value.
  summary.verbosity = globalVerbosity_;
  summary.reasoningEffort = globalReasoningEffort_;
  // Must be read before the selection moves to the new conversation; an unlisted or absent
  // selection gives the global language.
  summary.language = language(selectedConversationID_);
  summary.automationLevel = globalAutomationLevel_;
  // A model needs both parts and an accepted pair; otherwise the conversation is created without
  // one, and no error is reported.
  if (providerID && modelName) {
    if (const auto model = kit_llm::LLMModelID::make(*providerID, *modelName)) summary.modelID = model->rawValue();
  }
  summary.projectPath = std::move(projectPath);
  summary.parentConversationID = parentConversationID;
  if (parentConversationID) return id;  // a child is neither listed nor selected nor announced
  // Listing comes before selecting, because changeSelection looks the id up to build the title.
  // Observers therefore hear of the selection first and of `created` last, with the conversation
  // already listed at both points.
  insert(std::move(summary));
  changeSelection(id);
  refreshCurrentTitle();
  post(ConversationEvent::created(id));
  return id;
}

// The id is not checked against the list, so a child's id can be selected too; the current title
// is then "No conversation".
void DefaultConversationManager::selectConversation(UUID id) {
  assertMainActor("DefaultConversationManager.selectConversation");
  changeSelection(id);
}

void DefaultConversationManager::deselectConversation() {
  assertMainActor("DefaultConversationManager.deselectConversation");
  changeSelection(std::nullopt);
}

std::shared_ptr<SelectedConversationObserverHandle> DefaultConversationManager::addSelectedConversationObserver(
    SelectionCallback callback) {
  assertMainActor("DefaultConversationManager.addSelectedConversationObserver");
  // The list keeps only a weak entry, so the returned handle is the sole owner: a caller that
  // discards it receives nothing.
  auto handle = std::make_shared<SelectionHandle>(std::move(callback), observers_->selection);
  observers_->selection->push_back(handle);
  return handle;
}

std::shared_ptr<ConversationObserverHandle> DefaultConversationManager::addConversationObserver(
    EventCallback callback) {
  assertMainActor("DefaultConversationManager.addConversationObserver");
  auto handle = std::make_shared<EventHandle>(std::move(callback), observers_->events);
  observers_->events->push_back(handle);
  return handle;
}

// Subscribes each live handle to `other` while callers keep the handles they already have.
// Cancelling such a handle also cancels its forwarded ones. The entries in this manager's own
// lists stay in place.
void DefaultConversationManager::transferObservers(ConversationManaging& other) {
  assertMainActor("DefaultConversationManager.transferObservers");
  const auto selectionHandles = liveHandles<SelectionHandle>(*observers_->selection);
  const auto eventHandles = liveHandles<EventHandle>(*observers_->events);
  for (const auto& handle : selectionHandles) {
    handle->forwarded.push_back(other.addSelectedConversationObserver(
        [weakHandle = std::weak_ptr(handle)](const std::optional<UUID>& selection) {
          if (const auto forwarding = weakHandle.lock(); forwarding && !forwarding->cancelled) {
            forwarding->callback(selection);
          }
        }));
  }
  for (const auto& handle : eventHandles) {
    handle->forwarded.push_back(
        other.addConversationObserver([weakHandle = std::weak_ptr(handle)](const ConversationEvent& event) {
          if (const auto forwarding = weakHandle.lock(); forwarding && !forwarding->cancelled) {
            forwarding->callback(event);
          }
        }));
  }
}

// An unlisted id is ignored without an event. If the selected conversation is deleted, observers
// hear of the new selection before `deleted`.
void DefaultConversationManager::deleteConversation(UUID id) {
  assertMainActor("DefaultConversationManager.deleteConversation");
  if (listed(id) == nullptr) return;
  // Erased before a successor is chosen, so that the front entry cannot be the one being deleted.
  std::erase_if(conversations_, [&](const ConversationSummary& summary) { return summary.id == id; });
  if (selectedConversationID_ == id) {
    changeSelection(conversations_.empty() ? std::nullopt : std::optional<UUID>(conversations_.front().id));
  }
  post(ConversationEvent::deleted(id));
}

// Returns whether the conversation is listed, not whether anything changed: an equal title after
// trimming gives true without an event. A blank title clears the stored one.
bool DefaultConversationManager::updateConversationTitle(std::string title, UUID id) {
  assertMainActor("DefaultConversationManager.updateConversationTitle");
  ConversationSummary* summary = listed(id);
  if (summary == nullptr) return false;
  std::optional<std::string> trimmed = trimmedTitle(title);
  if (trimmed == summary->title) return true;
  summary->title = std::move(trimmed);
  if (selectedConversationID_ == id) refreshCurrentTitle();
  post(ConversationEvent::updated(id));
  return true;
}

// The message time comes from the caller, while `updatedAt` is the present. The stored list is not
// reordered; the sorted views pick up the new time when next asked.
void DefaultConversationManager::markConversationActive(UUID id, Date messageDate) {
  assertMainActor("DefaultConversationManager.markConversationActive");
  ConversationSummary* summary = listed(id);
  if (summary == nullptr) return;
  summary->lastMessageAt = messageDate;
  summary->updatedAt = Date::now();
  post(ConversationEvent::markedActive(id));
}

bool DefaultConversationManager::isSending(std::optional<UUID>) { return false; }

// A model chosen through selectModel comes first, then the one in the summary. There is no global
// model to fall back to, so no id means no model.
std::optional<std::string> DefaultConversationManager::modelID(std::optional<UUID> id) {
  if (!id) return std::nullopt;
  if (const auto found = modelIDOverrides_.find(*id); found != modelIDOverrides_.end()) return found->second;
  const ConversationSummary* summary = listed(id);
  return summary != nullptr ? summary->modelID : std::nullopt;
}

// Ignores an absent id or text that does not decode. The override map lets a model be chosen for
// conversations outside the list, such as children; for a listed one the summary is updated too,
// so that copies handed out agree with modelID().
void DefaultConversationManager::selectModel(std::string modelID, std::optional<UUID> id) {
  assertMainActor("DefaultConversationManager.selectModel");
  if (!id || !kit_llm::LLMModelID::fromRawValue(modelID)) return;
  modelIDOverrides_[*id] = modelID;
  if (ConversationSummary* summary = listed(id)) summary->modelID = modelID;
  post(ConversationEvent::providerChanged(*id));
}

std::optional<std::string> DefaultConversationManager::providerID(std::optional<UUID> id) {
  const auto text = modelID(id);
  const auto parsed = text ? kit_llm::LLMModelID::fromRawValue(*text) : std::nullopt;
  return parsed ? std::optional<std::string>(parsed->providerID()) : std::nullopt;
}

std::optional<std::string> DefaultConversationManager::modelName(std::optional<UUID> id) {
  const auto text = modelID(id);
  const auto parsed = text ? kit_llm::LLMModelID::fromRawValue(*text) : std::nullopt;
  // Here `modelID()` is the model part of the decoded pair, while the manager's own modelID()
  // returns the whole encoded text.
  return parsed ? std::optional<std::string>(parsed->modelID()) : std::nullopt;
}

// Without a model nothing changes, since a provider alone cannot be encoded. A valid pair goes
// through selectModel, which does the storing and the announcing.
void DefaultConversationManager::selectProvider(std::string providerID, std::optional<std::string> model,
                                                std::optional<UUID> id) {
  if (!model) return;
  if (const auto pair = kit_llm::LLMModelID::make(std::move(providerID), std::move(*model))) {
    selectModel(pair->rawValue(), id);
  }
}

ResponseVerbosity DefaultConversationManager::globalVerbosity() { return globalVerbosity_; }

void DefaultConversationManager::setGlobalVerbosity(ResponseVerbosity verbosity) {
  if (verbosity == globalVerbosity_) return;
  globalVerbosity_ = verbosity;
  // An event with no id stands for a change of the global value; the other global setters follow
  // the same convention.
  post(ConversationEvent::verbosityChanged(std::nullopt));
}

// Without an id this sets the global value. The comparison is with the conversation's own value
// and not the effective one, so choosing the current global value still pins it for a conversation
// that has none.
void DefaultConversationManager::setVerbosity(ResponseVerbosity verbosity, std::optional<UUID> id) {
  if (!id) return setGlobalVerbosity(verbosity);
  ConversationSummary* summary = listed(id);
  if (summary == nullptr || summary->verbosity == verbosity) return;
  summary->verbosity = verbosity;
  post(ConversationEvent::verbosityChanged(id));
}

ResponseVerbosity DefaultConversationManager::verbosity(std::optional<UUID> id) {
  const ConversationSummary* summary = listed(id);
  return summary != nullptr && summary->verbosity ? *summary->verbosity : globalVerbosity_;
}

std::optional<ReasoningEffort> DefaultConversationManager::globalReasoningEffort() { return globalReasoningEffort_; }

void DefaultConversationManager::setGlobalReasoningEffort(std::optional<ReasoningEffort> effort) {
  if (effort == globalReasoningEffort_) return;
  globalReasoningEffort_ = effort;
  post(ConversationEvent::reasoningChanged(std::nullopt));
}

// Resolves in three steps: the conversation's own effort, the global one, then
// `defaultReasoningEffort`. reasoningEffortOptional stops after the second and can return nullopt.
ReasoningEffort DefaultConversationManager::reasoningEffort(std::optional<UUID> id) {
  return reasoningEffortOptional(id).value_or(defaultReasoningEffort);
}

std::optional<ReasoningEffort> DefaultConversationManager::reasoningEffortOptional(std::optional<UUID> id) {
  const ConversationSummary* summary = listed(id);
  return summary != nullptr && summary->reasoningEffort ? summary->reasoningEffort : globalReasoningEffort_;
}

void DefaultConversationManager::setReasoningEffort(ReasoningEffort effort, std::optional<UUID> id) {
  if (!id) return setGlobalReasoningEffort(effort);
  ConversationSummary* summary = listed(id);
  if (summary == nullptr) return;
  // Written and announced even if the value is the same, unlike setVerbosity.
  summary->reasoningEffort = effort;
  post(ConversationEvent::reasoningChanged(id));
}

// Removes the conversation's own effort so that it follows the global one again. Without an id the
// global effort is cleared, and conversations with none of their own then resolve to the default.
void DefaultConversationManager::clearReasoningEffort(std::optional<UUID> id) {
  if (!id) return setGlobalReasoningEffort(std::nullopt);
  ConversationSummary* summary = listed(id);
  if (summary == nullptr) return;
  summary->reasoningEffort = std::nullopt;
  post(ConversationEvent::reasoningChanged(id));
}

AutomationLevel DefaultConversationManager::globalAutomationLevel() { return globalAutomationLevel_; }

void DefaultConversationManager::setGlobalAutomationLevel(AutomationLevel level) {
  if (level == globalAutomationLevel_) return;
  globalAutomationLevel_ = level;
  post(ConversationEvent::automationChanged(std::nullopt));
}

// An unlisted id, such as a child's, gets the global level and not that of its parent.
AutomationLevel DefaultConversationManager::automationLevel(std::optional<UUID> id) {
  const ConversationSummary* summary = listed(id);
  return summary != nullptr && summary->automationLevel ? *summary->automationLevel : globalAutomationLevel_;
}

void DefaultConversationManager::setAutomationLevel(AutomationLevel level, std::optional<UUID> id) {
  if (!id) return setGlobalAutomationLevel(level);
  ConversationSummary* summary = listed(id);
  if (summary == nullptr) return;
  summary->automationLevel = level;
  post(ConversationEvent::automationChanged(id));
}

ConversationLanguage DefaultConversationManager::globalLanguage() { return globalLanguage_; }

void DefaultConversationManager::setGlobalLanguage(ConversationLanguage language) {
  if (language == globalLanguage_) return;
  globalLanguage_ = language;
  post(ConversationEvent::languageChanged(std::nullopt));
}

// Also used by createConversation, with the current selection as the id, to choose the language of
// a new conversation.
ConversationLanguage DefaultConversationManager::language(std::optional<UUID> id) {
  const ConversationSummary* summary = listed(id);
  return summary != nullptr && summary->language ? *summary->language : globalLanguage_;
}

void DefaultConversationManager::setLanguage(ConversationLanguage language, std::optional<UUID> id) {
  if (!id) return setGlobalLanguage(language);
  ConversationSummary* summary = listed(id);
  if (summary == nullptr) return;
  summary->language = language;
  post(ConversationEvent::languageChanged(id));
}

}  // namespace kivo::provider_conversation
