/*
 * Keeps a conversation's tool state, authorization state and activity in step with the tool
 * manager. Call events go through process() straight to provider updates; job events go through
 * processJobEvent() to apply(), which files the job in a table per conversation and derives the
 * update from that table. Both paths share authorizationTurnByConversation_: process() maintains
 * it, and apply() reads it so that a job event does not hide an open approval request. They also
 * meet in the provider's snapshot, whose turn id decides which jobs apply() ignores.
 */
#include "PluginConversationState/ToolManagerStateObserver.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include "Platform/Async/MainActor.hpp"
#include "ProviderToolManager/ToolJobLifecycle.hpp"

namespace kivo::plugin_conversation_state {

using provider_tool_manager::BatchToolResult;
using provider_tool_manager::ToolJob;
using provider_tool_manager::ToolJobEvent;
using provider_tool_manager::ToolJobStatus;
using provider_tool_manager::ToolManagerEvent;
using Activity = ConversationStateProvider::Activity;
using AuthorizationState = ConversationStateProvider::AuthorizationState;
using JobActivity = ConversationStateProvider::JobActivity;
using ToolState = ConversationStateProvider::ToolState;
using Update = ConversationStateProvider::Update;

// The dates compare in reverse, so begin() of a set is the newest job. The id breaks ties: without
// it, two jobs with equal dates would be one key and the set would refuse the second.
bool ToolManagerStateObserver::Recency::operator<(const Recency& other) const {
  if (updatedAt != other.updatedAt) return updatedAt > other.updatedAt;
  if (createdAt != other.createdAt) return createdAt > other.createdAt;
  return id < other.id;
}

void ToolManagerStateObserver::TurnJobs::clear() {
  byID.clear();
  all.clear();
  unfinished.clear();
  waitingForUser = 0;
}

// The set keys are rebuilt from the dates stored in byID, so this must run before that entry is
// replaced; a key made from a job's new dates would miss the old one. An unknown id changes
// nothing.
void ToolManagerStateObserver::TurnJobs::forget(const std::string& id) {
  const auto found = byID.find(id);
  if (found == byID.end()) return;
  const Recency key{found->second.updatedAt, found->second.createdAt, id};
  all.erase(key);
  unfinished.erase(key);
  if (found->second.status == ToolJobStatus::waitingForUser) --waitingForUser;
  byID.erase(found);
}

// Removes the job's earlier entry first, so a repeated event is not counted twice. When one of two
// unfinished jobs reaches a terminal status, all stays at 2 and unfinished falls to 1.
void ToolManagerStateObserver::TurnJobs::put(const ToolJob& job) {
  forget(job.id);
  const Recency key{job.updatedAt, job.createdAt, job.id};
  all.insert(key);
  if (!provider_tool_manager::isTerminal(job.status)) unfinished.insert(key);
  if (job.status == ToolJobStatus::waitingForUser) ++waitingForUser;
  byID.emplace(job.id, TrackedJob{job.status, job.updatedAt, job.createdAt,
                                  job.toolCall.displayDescription.value_or(job.toolCall.name)});
}

std::shared_ptr<ToolManagerStateObserver> ToolManagerStateObserver::make(
    provider_tool_manager::ToolManagerProviding& toolManager, std::shared_ptr<ConversationStateProvider> provider) {
  auto observer = std::make_shared<ToolManagerStateObserver>(std::move(provider));
  std::weak_ptr<ToolManagerStateObserver> weak = observer;
  observer->handle_ = toolManager.addObserver([weak](const ToolManagerEvent& event) {
    if (auto self = weak.lock()) self->process(event);
  });
  observer->jobHandle_ = toolManager.addJobObserver([weak](const ToolJobEvent& event) {
    if (auto self = weak.lock()) self->processJobEvent(event);
  });
  return observer;
}

void ToolManagerStateObserver::stop() {
  if (auto handle = std::exchange(handle_, nullptr)) handle->cancel();
  if (auto handle = std::exchange(jobHandle_, nullptr)) handle->cancel();
}

// Clears the observer's own tables alone; the provider's snapshot is left as it is.
void ToolManagerStateObserver::forgetConversation(UUID conversationID) {
  jobsByConversation_.erase(conversationID);
  turnByConversation_.erase(conversationID);
  authorizationTurnByConversation_.erase(conversationID);
  jobTableOrder_.erase(conversationID);
}

void ToolManagerStateObserver::dropIdleJobTables() {
  // Decides whether a table may go. The snapshot is asked as well as the table, because a loop can
  // still be busy when all the jobs recorded here have ended.
  const auto idle = [this](const UUID& conversationID) {
    if (authorizationTurnByConversation_.contains(conversationID)) return false;
    if (provider_->snapshot(conversationID).isBusy()) return false;
    const auto jobs = jobsByConversation_.find(conversationID);
    return jobs == jobsByConversation_.end() || jobs->second.unfinished.empty();
  };
  // The authorization table needs no erase here, since idle refuses a conversation that has an
  // entry in it.
  for (const auto& conversationID : jobTableOrder_.overflow(keptJobTables, idle)) {
    jobsByConversation_.erase(conversationID);
    turnByConversation_.erase(conversationID);
    jobTableOrder_.erase(conversationID);
  }
}

// A conversation can be in several maps at once, so the ids are pooled, sorted and stripped of
// duplicates: one found in all three maps counts once.
std::size_t ToolManagerStateObserver::trackedConversationCount() const {
  std::vector<UUID> ids;
  for (const auto& [id, jobs] : jobsByConversation_) ids.push_back(id);
  for (const auto& [id, turn] : turnByConversation_) ids.push_back(id);
  for (const auto& [id, turn] : authorizationTurnByConversation_) ids.push_back(id);
  std::sort(ids.begin(), ids.end());
  return static_cast<std::size_t>(std::unique(ids.begin(), ids.end()) - ids.begin());
}

void ToolManagerStateObserver::process(const ToolManagerEvent& event) {
  if (const auto* started = event.as<ToolManagerEvent::Started>()) {
    // A call starting in another turn makes the remembered approval obsolete; one starting in the
    // same turn leaves it outstanding.
    const auto found = authorizationTurnByConversation_.find(started->conversationID);
    if (found != authorizationTurnByConversation_.end() && found->second != started->turnID) {
      authorizationTurnByConversation_.erase(found);
    }
    provider_->update(
        started->conversationID,
        Update{.turnID = started->turnID, .toolState = ToolState::executing, .activity = Activity::executingTool});
  } else if (const auto* required = event.as<ToolManagerEvent::AuthorizationRequired>()) {
    // Remembered for hasPendingAuthorization(), so that a later job event of this turn keeps the
    // activity at waitingForUser.
    authorizationTurnByConversation_.insert_or_assign(required->conversationID, required->turnID);
    provider_->update(required->conversationID, Update{.turnID = required->turnID,
                                                       .authorizationState = AuthorizationState::required,
                                                       .activity = Activity::waitingForUser});
  } else if (const auto* completed = event.as<ToolManagerEvent::Completed>()) {
    // Names no activity, so the current one stays after a single call; AuthorizedCompleted and
    // BatchCompleted are the call events that can clear it.
    provider_->update(completed->conversationID,
                      Update{.turnID = completed->turnID, .toolState = ToolState::completed});
  } else if (const auto* authorized = event.as<ToolManagerEvent::AuthorizedCompleted>()) {
    authorizationTurnByConversation_.erase(authorized->conversationID);
    provider_->update(authorized->conversationID, Update{.turnID = authorized->turnID,
                                                         .toolState = ToolState::completed,
                                                         .authorizationState = AuthorizationState::none,
                                                         .clearActivity = true});
  } else if (const auto* batch = event.as<ToolManagerEvent::BatchCompleted>()) {
    // One result that needs the user is enough to keep both the activity and the remembered
    // approval. An empty result list counts as needing nobody, so both are cleared.
    const bool waitsForUser = std::any_of(batch->results.begin(), batch->results.end(), [](const auto& result) {
      return result.kind() == BatchToolResult::Kind::needsUserResponse;
    });
    if (!waitsForUser) authorizationTurnByConversation_.erase(batch->conversationID);
    provider_->update(
        batch->conversationID,
        Update{.turnID = batch->turnID, .toolState = ToolState::completed, .clearActivity = !waitsForUser});
  }
}

void ToolManagerStateObserver::processJobEvent(const ToolJobEvent& event) {
  std::visit(
      [this](const auto& payload) {
        using Case = std::decay_t<decltype(payload)>;
        // The branch is chosen at compile time from the payload's type: Restored carries a list,
        // some payloads carry the job as snapshot, the others as job. A new payload type that fits
        // none of these does not build.
        if constexpr (std::is_same_v<Case, ToolJobEvent::Restored>) {
          for (const auto& job : payload.jobs) apply(job);
        } else if constexpr (requires { payload.snapshot; }) {
          apply(payload.snapshot);
        } else {
          apply(payload.job);
        }
      },
      event.payload);
}

// Compares the turn as well as the conversation, so a request made in one turn does not make a job
// of another turn look as if it waits. Two absent turn ids compare equal.
bool ToolManagerStateObserver::hasPendingAuthorization(const ToolJob& job) const {
  const auto found = authorizationTurnByConversation_.find(job.conversationID);
  return found != authorizationTurnByConversation_.end() && found->second == job.turnID;
}

void ToolManagerStateObserver::apply(const ToolJob& job) {
  platform::async::assertMainActor("ToolManagerStateObserver::apply");
  const auto conversationID = job.conversationID;
  if (job.turnID) {
    // Checked before any table is touched, so a job of another turn cannot empty the current
    // turn's table. If either the job or the snapshot has no turn id, the job is accepted.
    const auto current = provider_->snapshot(conversationID).turnID;
    if (current && *current != *job.turnID) return;
  }
  const auto turn = turnByConversation_.find(conversationID);
  auto& jobs = jobsByConversation_[conversationID];
  // A missing entry means that no turn was recorded, while an entry holding no value records a job
  // without a turn id; the lookup result keeps the two apart.
  if (turn == turnByConversation_.end() || turn->second != job.turnID) {
    jobs.clear();
    turnByConversation_.insert_or_assign(conversationID, job.turnID);
  }
  // From here on the table holds at least this job, so all.begin() can be read below when
  // unfinished is empty.
  jobs.put(job);

  // The most recent unfinished job, else the most recent one.
  const Recency& recentKey = jobs.unfinished.empty() ? *jobs.all.begin() : *jobs.unfinished.begin();
  const TrackedJob& recent = jobs.byID.at(recentKey.id);
  const auto running = jobs.unfinished.size();
  const bool waiting = jobs.waitingForUser > 0;
  const bool active = running > 0;
  const bool approval = hasPendingAuthorization(job);

  // With three jobs of which one is unfinished, this reads 3 and 1 with the title and date of the
  // unfinished job, even if a finished one changed later.
  const JobActivity activity{static_cast<std::int64_t>(jobs.all.size()), static_cast<std::int64_t>(running),
                             recent.title, recent.updatedAt};
  // Waiting outranks executing: of two unfinished jobs, one waiting for the user is enough to give
  // suspended.
  Update change{.turnID = job.turnID,
                .toolState = waiting ? ToolState::suspended : (active ? ToolState::executing : ToolState::completed),
                .jobActivity = activity};
  // An outstanding approval affects the activity but not the tool state, so a turn whose jobs have
  // all ended while an approval is open reads completed together with waitingForUser.
  if (waiting || approval) {
    change.activity = Activity::waitingForUser;
  } else if (active) {
    change.activity = Activity::executingTool;
  } else {
    change.clearActivity = true;
  }
  provider_->update(conversationID, change);
  // The order matters: dropIdleJobTables() asks the provider which snapshots are busy, so this
  // job's update has to be stored first, and the touch makes this conversation the latest before
  // the oldest are looked at.
  jobTableOrder_.touch(conversationID);
  dropIdleJobTables();
}

}  // namespace kivo::plugin_conversation_state
