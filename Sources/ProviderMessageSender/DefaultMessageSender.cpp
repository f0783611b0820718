#include "ProviderMessageSender/DefaultMessageSender.hpp"

#include <algorithm>
#include <exception>
#include <functional>
#include <utility>

#include "Platform/Async/WorkerPool.hpp"
#include "Platform/Unicode/Graphemes.hpp"
#include "Platform/Unicode/Whitespace.hpp"
#include "ProviderAgentLoop/AgentLoopErrorText.hpp"
#include "ProviderMessage/UserAttachmentMetadata.hpp"

namespace kivo::provider_message_sender {

using platform::async::Continuation;
using platform::async::spawn;
using platform::foundation::Date;
using platform::foundation::UUID;
using provider_agent_loop::AgentLoopEvent;
using provider_agent_loop::AgentLoopOutcome;
using provider_message::CollapsedContentBlock;
using provider_message::CollapsedContentBlockMetadata;
using provider_message::Message;
using provider_message::MessageMetadata;
using provider_message::MessageRole;
using provider_message::UserAttachmentMetadata;

namespace {

// Entries of `over` replace those of `base` with the same key.
MessageMetadata merged(MessageMetadata base, const MessageMetadata& over) {
  for (const auto& [key, value] : over) base[key] = value;
  return base;
}

MessageMetadata attachmentMetadata(const MessageSendingProviding::ImageAttachments& images,
                                   const MessageSendingProviding::FileAttachments& files) {
  return merged(UserAttachmentMetadata::encodeImageAttachments(images), UserAttachmentMetadata::encodeFileAttachments(files));
}

// The blocks that lie inside a text of `characterCount` characters, in their order.
std::vector<CollapsedContentBlock> validBlocks(std::vector<CollapsedContentBlock> blocks, std::int64_t characterCount) {
  std::erase_if(blocks, [characterCount](const CollapsedContentBlock& block) {
    return block.start < 0 || block.length <= 0 || block.start + block.length > characterCount;
  });
  return blocks;
}

bool isBlank(const std::string& text) { return platform::unicode::trimWhitespaceAndNewlines(text).empty(); }

Message userMessage(const UUID& conversationID, std::string content, MessageMetadata metadata) {
  return Message{.id = UUID::random(),
                 .conversationID = conversationID,
                 .role = MessageRole::user,
                 .content = std::move(content),
                 .createdAt = Date::now(),
                 .metadata = std::move(metadata)};
}

class DefaultMessageSenderObserverHandle final : public MessageSenderObserverHandle {
 public:
  explicit DefaultMessageSenderObserverHandle(std::function<void()> cancellation) : cancellation(std::move(cancellation)) {}

  void cancel() override {
    if (auto action = std::exchange(cancellation, nullptr)) action();
  }

  std::function<void()> cancellation;
};

}  // namespace

class SendingStateObserverHandleImpl final : public SendingStateObserverHandle {
 public:
  SendingStateObserverHandleImpl(std::weak_ptr<DefaultMessageSender> owner, MessageSendingProviding::SendingStateCallback callback)
      : owner(std::move(owner)), callback(std::move(callback)) {}

  void cancel() override {
    if (isCancelled) return;
    isCancelled = true;
    if (const auto sender = owner.lock()) sender->removeSendingStateObserver(this);
  }

  std::weak_ptr<DefaultMessageSender> owner;
  MessageSendingProviding::SendingStateCallback callback;
  bool isCancelled = false;
};

std::shared_ptr<DefaultMessageSender> DefaultMessageSender::make(
    std::shared_ptr<provider_conversation::ConversationManaging> conversations,
    std::shared_ptr<provider_message::MessageManaging> messages,
    std::shared_ptr<provider_agent_loop::AgentLoopProviding> agentLoop) {
  std::shared_ptr<DefaultMessageSender> sender(
      new DefaultMessageSender(std::move(conversations), std::move(messages), std::move(agentLoop)));
  sender->agentLoopObserver_ =
      sender->agentLoop_->addObserver([weak = std::weak_ptr(sender)](const AgentLoopEvent& event) {
        if (const auto self = weak.lock()) self->handleAgentLoopEvent(event);
      });
  return sender;
}

DefaultMessageSender::DefaultMessageSender(std::shared_ptr<provider_conversation::ConversationManaging> conversations,
                                           std::shared_ptr<provider_message::MessageManaging> messages,
                                           std::shared_ptr<provider_agent_loop::AgentLoopProviding> agentLoop)
    : conversations_(std::move(conversations)), messages_(std::move(messages)), agentLoop_(std::move(agentLoop)) {}

DefaultMessageSender::~DefaultMessageSender() = default;

// Observers

std::shared_ptr<MessageSenderObserverHandle> DefaultMessageSender::addObserver(EventCallback callback) {
  const UUID key = UUID::random();
  messageSenderObservers_.emplace(key, std::move(callback));
  return std::make_shared<DefaultMessageSenderObserverHandle>([weak = weak_from_this(), key] {
    if (const auto self = weak.lock()) self->messageSenderObservers_.erase(key);
  });
}

void DefaultMessageSender::emit(const MessageSenderEvent& event) {
  std::vector<UUID> keys;
  keys.reserve(messageSenderObservers_.size());
  for (const auto& entry : messageSenderObservers_) keys.push_back(entry.first);
  for (const UUID& key : keys) {
    const auto found = messageSenderObservers_.find(key);
    if (found == messageSenderObservers_.end()) continue;  // cancelled by an earlier callback
    const EventCallback callback = found->second;
    callback(event);
  }
}

std::shared_ptr<SendingStateObserverHandle> DefaultMessageSender::addSendingStateObserver(SendingStateCallback callback) {
  auto handle = std::make_shared<SendingStateObserverHandleImpl>(weak_from_this(), std::move(callback));
  sendingStateObservers_.push_back(handle);
  return handle;
}

void DefaultMessageSender::removeSendingStateObserver(const SendingStateObserverHandleImpl* handle) {
  std::erase_if(sendingStateObservers_, [handle](const std::weak_ptr<SendingStateObserverHandleImpl>& entry) {
    const auto live = entry.lock();
    return live == nullptr || live.get() == handle;
  });
}

void DefaultMessageSender::setSending(bool sending) {
  if (sending == isSending_) return;
  isSending_ = sending;
  std::erase_if(sendingStateObservers_, [](const auto& entry) { return entry.expired(); });
  const auto snapshot = sendingStateObservers_;
  for (const auto& entry : snapshot) {
    const auto handle = entry.lock();
    if (handle == nullptr || handle->isCancelled) continue;
    const SendingStateCallback callback = handle->callback;
    callback(sending);
  }
}

void DefaultMessageSender::recomputeSending() { setSending(!currentTasks_.empty() || !pendingTurnStarts_.empty()); }

// Staged attachments

void DefaultMessageSender::addPendingImageAttachment(provider_message::UserImageAttachment attachment) {
  pendingImageAttachments_.push_back(std::move(attachment));
  emit({MessageSenderEvent::AttachmentsChanged{}});
}

void DefaultMessageSender::removePendingImageAttachment(UUID id) {
  if (std::erase_if(pendingImageAttachments_, [&](const auto& attachment) { return attachment.id == id; }) > 0) {
    emit({MessageSenderEvent::AttachmentsChanged{}});
  }
}

void DefaultMessageSender::clearPendingImageAttachments() {
  if (pendingImageAttachments_.empty()) return;
  pendingImageAttachments_.clear();
  emit({MessageSenderEvent::AttachmentsChanged{}});
}

void DefaultMessageSender::addPendingFileAttachment(provider_message::UserFileAttachment attachment) {
  pendingFileAttachments_.push_back(std::move(attachment));
  emit({MessageSenderEvent::AttachmentsChanged{}});
}

void DefaultMessageSender::removePendingFileAttachment(UUID id) {
  if (std::erase_if(pendingFileAttachments_, [&](const auto& attachment) { return attachment.id == id; }) > 0) {
    emit({MessageSenderEvent::AttachmentsChanged{}});
  }
}

void DefaultMessageSender::clearPendingFileAttachments() {
  if (pendingFileAttachments_.empty()) return;
  pendingFileAttachments_.clear();
  emit({MessageSenderEvent::AttachmentsChanged{}});
}

void DefaultMessageSender::consumeStagedAttachments(const ImageAttachments& images, const FileAttachments& files) {
  if (!pendingImageAttachments_.empty() && pendingImageAttachments_ == images) {
    pendingImageAttachments_.clear();
    emit({MessageSenderEvent::AttachmentsChanged{}});
  }
  if (!pendingFileAttachments_.empty() && pendingFileAttachments_ == files) {
    pendingFileAttachments_.clear();
    emit({MessageSenderEvent::AttachmentsChanged{}});
  }
}

// Attachment reads

void DefaultMessageSender::beginAttachmentRead() {
  if (attachmentReadCount_ == 0) attachmentReadFailed_ = false;
  ++attachmentReadCount_;
}

void DefaultMessageSender::markAttachmentReadFailed() { attachmentReadFailed_ = true; }

void DefaultMessageSender::endAttachmentRead() {
  if (attachmentReadCount_ < 1) return;
  if (--attachmentReadCount_ > 0) return;
  const auto waiters = std::exchange(attachmentReadWaiters_, {});
  for (const auto& waiter : waiters) waiter.resume(!attachmentReadFailed_);
}

MessageSendingProviding::Task<bool> DefaultMessageSender::waitForAttachmentReads() {
  if (attachmentReadCount_ < 1) co_return true;
  co_return co_await platform::async::withContinuation<bool>(
      [this](Continuation<bool> waiter) { attachmentReadWaiters_.push_back(std::move(waiter)); });
}

// Pending queues

std::vector<PendingChatMessage> DefaultMessageSender::pendingMessages(UUID conversationID) const {
  const auto found = pendingQueues_.find(conversationID);
  return found == pendingQueues_.end() ? std::vector<PendingChatMessage>{} : found->second;
}

void DefaultMessageSender::removePendingMessage(UUID id, UUID conversationID) {
  const auto found = pendingQueues_.find(conversationID);
  if (found == pendingQueues_.end()) return;
  std::erase_if(found->second, [&](const PendingChatMessage& entry) { return entry.id == id; });
  if (found->second.empty()) pendingQueues_.erase(found);
  emit({MessageSenderEvent::PendingMessagesChanged{conversationID}});
}

// Commits

UUID DefaultMessageSender::resolveConversation(const std::optional<UUID>& conversationID) {
  if (conversationID) return *conversationID;
  if (const auto selected = conversations_->selectedConversationID()) return *selected;
  return conversations_->createConversation(std::nullopt, std::nullopt, std::nullopt, std::nullopt);
}

bool DefaultMessageSender::shouldQueue(const UUID& conversationID) const {
  if (currentTasks_.contains(conversationID) || pendingTurnStarts_.contains(conversationID)) return true;
  switch (agentLoop_->state(conversationID)) {
    case provider_agent_loop::AgentLoopState::running:
      return true;
    case provider_agent_loop::AgentLoopState::suspended: {
      // Only the agent's own question to the user lets a new message through, and only while
      // nothing older waits.
      const auto suspension = agentLoop_->pendingSuspension(conversationID);
      return !suspension || !suspension->isAskUserQuestion() || pendingQueues_.contains(conversationID);
    }
    default:
      return false;
  }
}

std::optional<MessageSendCommit> DefaultMessageSender::completeCommit(const UUID& conversationID,
                                                                      const std::string& content,
                                                                      const ImageAttachments& images,
                                                                      const FileAttachments& files,
                                                                      const CollapsedBlocks& blocks, bool select,
                                                                      const std::optional<Metadata>& precomputedMetadata) {
  std::string trimmed = platform::unicode::trimWhitespaceAndNewlines(content);
  if (trimmed.empty() && images.empty() && files.empty()) return std::nullopt;
  CollapsedBlocks rebasedBlocks;
  if (!blocks.empty()) {
    rebasedBlocks = validBlocks(CollapsedContentBlockMetadata::rebased(blocks, content),
                                static_cast<std::int64_t>(platform::unicode::graphemeCount(trimmed)));
  }
  if (select && conversations_->selectedConversationID() != conversationID) {
    conversations_->selectConversation(conversationID);
  }

  if (shouldQueue(conversationID)) {
    pendingQueues_[conversationID].push_back(PendingChatMessage{.id = UUID::random(),
                                                                .conversationID = conversationID,
                                                                .content = std::move(trimmed),
                                                                .imageAttachments = images,
                                                                .fileAttachments = files,
                                                                .collapsedBlocks = std::move(rebasedBlocks),
                                                                .attachmentMetadata = precomputedMetadata});
    emit({MessageSenderEvent::PendingMessagesChanged{conversationID}});
    consumeStagedAttachments(images, files);
    return MessageSendCommit{.conversationID = conversationID};
  }

  Message message = userMessage(
      conversationID, std::move(trimmed),
      merged(precomputedMetadata ? *precomputedMetadata : attachmentMetadata(images, files),
             CollapsedContentBlockMetadata::encodeCollapsedBlocks(rebasedBlocks)));
  const UUID messageID = message.id;
  completedOutcomes_.erase(conversationID);
  pendingTurnStarts_.insert(conversationID);
  messages_->insertMessage(std::move(message), conversationID);
  consumeStagedAttachments(images, files);
  return MessageSendCommit{.conversationID = conversationID, .userMessageID = messageID};
}

std::optional<MessageSendCommit> DefaultMessageSender::commitMessage(std::string content,
                                                                     std::optional<UUID> conversationID) {
  return commitMessage(std::move(content), pendingImageAttachments_, pendingFileAttachments_, {}, conversationID);
}

std::optional<MessageSendCommit> DefaultMessageSender::commitMessage(std::string content, ImageAttachments imageAttachments,
                                                                     FileAttachments fileAttachments,
                                                                     std::optional<UUID> conversationID) {
  return commitMessage(std::move(content), std::move(imageAttachments), std::move(fileAttachments), {}, conversationID);
}

std::optional<MessageSendCommit> DefaultMessageSender::commitMessage(std::string content, ImageAttachments imageAttachments,
                                                                     FileAttachments fileAttachments,
                                                                     CollapsedBlocks collapsedBlocks,
                                                                     std::optional<UUID> conversationID) {
  if (isBlank(content) && imageAttachments.empty() && fileAttachments.empty()) return std::nullopt;
  const UUID target = resolveConversation(conversationID);
  return completeCommit(target, content, imageAttachments, fileAttachments, collapsedBlocks, true, std::nullopt);
}

MessageSendingProviding::Task<std::optional<MessageSendCommit>> DefaultMessageSender::commitMessageInBackground(
    std::string content, ImageAttachments imageAttachments, FileAttachments fileAttachments,
    std::optional<UUID> conversationID) {
  co_return co_await commitInBackgroundChain(std::move(content), std::move(imageAttachments), std::move(fileAttachments),
                                             {}, conversationID);
}

MessageSendingProviding::Task<std::optional<MessageSendCommit>> DefaultMessageSender::commitMessageInBackground(
    std::string content, ImageAttachments imageAttachments, FileAttachments fileAttachments,
    CollapsedBlocks collapsedBlocks, std::optional<UUID> conversationID) {
  co_return co_await commitInBackgroundChain(std::move(content), std::move(imageAttachments), std::move(fileAttachments),
                                             std::move(collapsedBlocks), conversationID);
}

MessageSendingProviding::Task<std::optional<MessageSendCommit>> DefaultMessageSender::commitInBackgroundChain(
    std::string content, ImageAttachments images, FileAttachments files, CollapsedBlocks blocks,
    std::optional<UUID> conversationID) {
  using Commit = std::optional<MessageSendCommit>;
  auto commitTask = spawn([self = shared_from_this(), previous = backgroundCommitTail_, content = std::move(content),
                           images = std::move(images), files = std::move(files), blocks = std::move(blocks),
                           conversationID]() -> Task<Commit> {
    if (previous) co_await previous->value();
    const UUID target = self->resolveConversation(conversationID);
    Metadata metadata = co_await platform::async::runBlocking(
        [images, files] { return attachmentMetadata(images, files); }, platform::async::WorkPriority::utility);
    co_return self->completeCommit(target, content, images, files, blocks, conversationID.has_value(), metadata);
  });
  backgroundCommitTail_ = spawn([commitTask]() -> Task<void> {
    try {
      co_await commitTask.value();
    } catch (...) {
      // A failed link does not stop the chain.
    }
  });
  co_return co_await commitTask.value();
}

// Turns

MessageSendingProviding::Task<AgentLoopOutcome> DefaultMessageSender::waitForAgentLoop(UUID conversationID) {
  if (const auto found = completedOutcomes_.find(conversationID); found != completedOutcomes_.end()) {
    AgentLoopOutcome outcome = found->second;
    completedOutcomes_.erase(found);
    co_return outcome;
  }
  co_return co_await platform::async::withContinuation<AgentLoopOutcome>(
      [this, conversationID](Continuation<AgentLoopOutcome> waiter) {
        pendingOutcomes_[conversationID].push_back(std::move(waiter));
      });
}

void DefaultMessageSender::startTurnTask(const UUID& conversationID) {
  setSending(true);
  emit({MessageSenderEvent::Started{conversationID}});
  const std::int64_t generation = turnGenerations_[conversationID] + 1;
  turnGenerations_[conversationID] = generation;
  currentTasks_[conversationID] =
      spawn([weak = weak_from_this(), conversationID, generation]() -> Task<void> {
        auto self = weak.lock();
        if (!self) co_return;
        // The wait itself does not keep the sender alive: only its event handling resumes it.
        DefaultMessageSender* sender = self.get();
        self.reset();
        const AgentLoopOutcome outcome = co_await sender->waitForAgentLoop(conversationID);
        if (const auto owner = weak.lock()) owner->finishTurnTask(conversationID, generation, outcome);
      });
}

void DefaultMessageSender::finishTurnTask(const UUID& conversationID, std::int64_t generation,
                                          const AgentLoopOutcome& outcome) {
  const auto found = turnGenerations_.find(conversationID);
  if (found == turnGenerations_.end() || found->second != generation) return;  // a newer turn task took over
  turnGenerations_.erase(found);
  currentTasks_.erase(conversationID);
  if (outcome.kind() != AgentLoopOutcome::Kind::suspended) sendNextQueuedMessage(conversationID);
  recomputeSending();
}

MessageSendingProviding::Task<void> DefaultMessageSender::startTurn(MessageSendCommit commit) {
  if (!commit.userMessageID) co_return;
  const UUID conversationID = commit.conversationID;
  startTurnTask(conversationID);
  pendingTurnStarts_.erase(conversationID);
  const platform::async::TaskHandle<void> task = currentTasks_.at(conversationID);
  co_await task.value();
}

MessageSendingProviding::Task<void> DefaultMessageSender::sendMessage(std::string content,
                                                                      std::optional<UUID> conversationID) {
  std::optional<MessageSendCommit> commit;
  if (pendingImageAttachments_.empty() && pendingFileAttachments_.empty()) {
    commit = commitMessage(std::move(content), {}, {}, {}, conversationID);
  } else {
    commit = co_await commitInBackgroundChain(std::move(content), pendingImageAttachments_, pendingFileAttachments_, {},
                                              conversationID);
  }
  if (!commit) co_return;
  co_await startTurn(*commit);
}

MessageSendingProviding::Task<void> DefaultMessageSender::sendMessage(std::string content,
                                                                      ImageAttachments imageAttachments,
                                                                      FileAttachments fileAttachments,
                                                                      std::optional<UUID> conversationID) {
  const auto commit = co_await commitInBackgroundChain(std::move(content), std::move(imageAttachments),
                                                       std::move(fileAttachments), {}, conversationID);
  if (!commit) co_return;
  co_await startTurn(*commit);
}

void DefaultMessageSender::handleAgentLoopEvent(const AgentLoopEvent& event) {
  std::optional<AgentLoopOutcome> outcome;
  const UUID conversationID = event.conversationID();
  if (const auto* suspended = event.as<AgentLoopEvent::Suspended>()) {
    outcome = AgentLoopOutcome::suspended(suspended->suspension.suspensionID);
    emit({MessageSenderEvent::TurnCompleted{conversationID, *outcome}});
  } else if (event.as<AgentLoopEvent::Completed>() != nullptr) {
    outcome = AgentLoopOutcome::completed();
    emit({MessageSenderEvent::TurnCompleted{conversationID, *outcome}});
  } else if (event.as<AgentLoopEvent::Cancelled>() != nullptr) {
    outcome = AgentLoopOutcome::cancelled();
    emit({MessageSenderEvent::TurnCompleted{conversationID, *outcome}});
  } else if (const auto* failed = event.as<AgentLoopEvent::Failed>()) {
    emit({MessageSenderEvent::TurnFailed{conversationID, failed->reason}});
    outcome = AgentLoopOutcome::failed(failed->reason);
  } else {
    return;  // started, tool calls, model answers and resumption change nothing here
  }
  if (cancellingConversations_.contains(conversationID)) reportedWhileCancelling_.insert(conversationID);

  auto waiters = pendingOutcomes_.extract(conversationID);
  if (waiters.empty() || waiters.mapped().empty()) {
    completedOutcomes_.insert_or_assign(conversationID, *outcome);
  } else {
    for (const auto& waiter : waiters.mapped()) waiter.resume(*outcome);
  }

  if (outcome->kind() != AgentLoopOutcome::Kind::suspended && !currentTasks_.contains(conversationID) &&
      !drainingConversations_.contains(conversationID)) {
    sendNextQueuedMessage(conversationID);
  }
}

void DefaultMessageSender::sendNextQueuedMessage(const UUID& conversationID) {
  if (drainingConversations_.contains(conversationID) || currentTasks_.contains(conversationID)) return;
  const auto found = pendingQueues_.find(conversationID);
  if (found == pendingQueues_.end()) return;
  if (found->second.empty()) {
    pendingQueues_.erase(found);
    return;
  }
  drainingConversations_.insert(conversationID);
  PendingChatMessage entry = std::move(found->second.front());
  found->second.erase(found->second.begin());
  if (found->second.empty()) pendingQueues_.erase(found);
  emit({MessageSenderEvent::PendingMessagesChanged{conversationID}});

  MessageMetadata metadata =
      merged(entry.attachmentMetadata ? *entry.attachmentMetadata
                                      : attachmentMetadata(entry.imageAttachments, entry.fileAttachments),
             CollapsedContentBlockMetadata::encodeCollapsedBlocks(entry.collapsedBlocks));
  completedOutcomes_.erase(conversationID);
  messages_->insertMessage(userMessage(conversationID, std::move(entry.content), std::move(metadata)), conversationID);
  startTurnTask(conversationID);
  drainingConversations_.erase(conversationID);
}

void DefaultMessageSender::cancelCurrentSend() {
  const auto selected = conversations_->selectedConversationID();
  if (!selected) return;
  const UUID conversationID = *selected;
  const bool hadSendInFlight = currentTasks_.contains(conversationID) || pendingTurnStarts_.contains(conversationID);
  if (!agentLoop_->hasActiveTurn(conversationID) && !agentLoop_->pendingSuspension(conversationID) && !hadSendInFlight) {
    return;
  }
  if (const auto task = currentTasks_.find(conversationID); task != currentTasks_.end()) {
    task->second.cancel();
    currentTasks_.erase(task);
  }
  pendingTurnStarts_.erase(conversationID);

  cancellingConversations_.insert(conversationID);
  agentLoop_->cancel(conversationID);
  cancellingConversations_.erase(conversationID);
  const bool reported = reportedWhileCancelling_.erase(conversationID) > 0;

  // The agent loop normally reports the cancelled turn itself, from inside cancel. Only when it
  // did not is the end fed here, so the turn ends once: one turnCompleted for the observers, and
  // one queued message goes out for it.
  if (hadSendInFlight && !reported) {
    handleAgentLoopEvent({AgentLoopEvent::Cancelled{conversationID, agentLoop_->currentTurnID(conversationID)}});
  }
  if (currentTasks_.empty() && pendingTurnStarts_.empty()) setSending(false);
}

MessageSendingProviding::Task<AgentLoopOutcome> DefaultMessageSender::resume(
    UUID conversationID, provider_agent_loop::AgentTurnResumeRequest request) {
  setSending(true);
  emit({MessageSenderEvent::Started{conversationID}});
  std::optional<AgentLoopOutcome> outcome;
  std::exception_ptr error;
  try {
    outcome = co_await agentLoop_->resume(std::move(request), conversationID);
  } catch (...) {
    error = std::current_exception();
  }
  if (error) {
    emit({MessageSenderEvent::TurnFailed{conversationID, provider_agent_loop::AgentLoopErrorText::localizedDescription(error)}});
    recomputeSending();
    std::rethrow_exception(error);
  }
  emit({MessageSenderEvent::TurnCompleted{conversationID, *outcome}});
  if (outcome->kind() != AgentLoopOutcome::Kind::suspended) sendNextQueuedMessage(conversationID);
  recomputeSending();
  co_return *outcome;
}

}  // namespace kivo::provider_message_sender
